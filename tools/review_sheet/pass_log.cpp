// The figure pass's standard output read back: each question's lines, and
// how many figures went through each branch of the source cascade.
#include "review_sheet.h"

#include "common/files.h"

namespace review_sheet {
namespace {

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// The question a line names: "  Q{n}: ...", "Warning: Check Q{n} {item} {k}: ..." (the notes
// on an item, after its own lines), or "... for Q{n}: ..." / "... for Q{n} opt k: ...".
std::optional<std::string> question_of(const std::string& line) {
  if (starts_with(line, "  Q")) {
    const auto end = line.find(": ", 3);
    if (end != std::string::npos) return line.substr(3, end - 3);
  }
  static const std::string check = "Warning: Check Q";
  if (starts_with(line, check)) {
    // "{n} {item} {k}": the question number is all before the last two words.
    const auto end = line.find(": ", check.size());
    if (end != std::string::npos) {
      const std::string head = line.substr(check.size(), end - check.size());
      const auto k = head.rfind(' ');
      const auto item = k == std::string::npos || k == 0 ? std::string::npos : head.rfind(' ', k - 1);
      if (item != std::string::npos && item > 0) return head.substr(0, item);
    }
  }
  if (starts_with(line, "Warning: ")) {
    const auto at = line.find(" for Q");
    if (at != std::string::npos) {
      const auto from = at + 6;
      auto end = line.find(": ", from);
      const auto opt = line.find(" opt ", from);
      if (opt != std::string::npos && (end == std::string::npos || opt < end)) end = opt;
      if (end != std::string::npos) return line.substr(from, end - from);
    }
  }
  return std::nullopt;
}

}  // namespace

PassLog read_pass_log(const std::string& path) {
  PassLog log;
  std::istringstream in(ee::read_file_text(path));
  std::string line;
  std::vector<std::string> pending;  // tracer lines come before the line that names their question
  std::string last_q, trace_fallback_q;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Successfully processed exam figures.") log.finished = true;
    const auto q = question_of(line);
    const std::string body = q ? line.substr(line.find(": ") + 2) : line;
    if (starts_with(line, "Warning: ")) ++log.warnings;
    if (q && starts_with(line, "  Q")) {
      if (starts_with(body, "600 DPI PDF vector crop (")) ++log.vector_crop;
      else if (starts_with(body, "Existing physical diagram adopted")) ++log.adopted;
      else if (starts_with(body, "AI SOTA Restored figure adopted")) ++log.restored;
      else if (starts_with(body, "Minimal Ravix geometric diagram generated")) ++log.placeholder;
      else if (starts_with(body, "[Publisher Mode] 600 DPI PDF vector crop (") ||
               starts_with(body, "[Publisher Mode] Vector crop failed (") ||
               starts_with(body, "[Publisher Mode] OpenCV visual trace crop fallback") ||
               starts_with(body, "[Scanned Mode] OpenCV visual trace crop"))
        ++log.page_image;
      // After a failed PDF crop the trace runs and may fail too: one figure, counted once.
      trace_fallback_q = starts_with(body, "[Publisher Mode] Vector crop failed (") ? *q : std::string();
    } else if (q && starts_with(line, "Warning: Vector crop failed for Q")) {
      ++log.vector_crop;
    } else if (q && starts_with(line, "Warning: Minimal Ravix render failed for Q")) {
      ++log.placeholder;
    } else if (q && starts_with(line, "Warning: Visual trace crop failed for Q")) {
      if (trace_fallback_q != *q) ++log.page_image;
      trace_fallback_q.clear();
    }
    if (q) {
      auto& lines = log.by_question[*q];
      lines.insert(lines.end(), pending.begin(), pending.end());
      pending.clear();
      lines.push_back(line);
      last_q = *q;
    } else if (line == "Updated exam JSON with rendered figures successfully." ||
               line == "Successfully processed exam figures." ||
               starts_with(line, "Warning: Unread key of the document: ")) {
      log.other.push_back(line);
    } else {
      pending.push_back(line);
    }
  }
  // Lines after the last question's own lines belong to it.
  if (!pending.empty()) {
    auto& lines = last_q.empty() ? log.other : log.by_question[last_q];
    lines.insert(lines.end(), pending.begin(), pending.end());
  }
  return log;
}

std::string summary_line(const Counts& c, const PassLog& log, const std::string& seconds) {
  std::string s = "Summary: " + plural(c.figures_made, "figure", "figures") + " (vector crop " +
                  std::to_string(log.vector_crop) + ", adopted " + std::to_string(log.adopted) +
                  ", restored " + std::to_string(log.restored) + ", page image " +
                  std::to_string(log.page_image) + ", placeholder " + std::to_string(log.placeholder) +
                  "), " + plural(c.tables_made, "table", "tables") + ", " +
                  plural(c.options_made, "option", "options") + " produced";
  const int missing = c.figures + c.tables + c.options - c.figures_made - c.tables_made - c.options_made;
  if (missing > 0) s += ", " + std::to_string(missing) + " without an image";
  s += "; " + plural(log.warnings, "warning", "warnings");
  if (!log.finished) s += "; the pass did not finish";
  if (!seconds.empty()) s += "; " + seconds + " s";
  return s;
}

}  // namespace review_sheet
