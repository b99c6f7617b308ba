// The examples of README.md are the engine's real output: every ```console
// block there is run, in order, in one fresh folder, and each command's output
// is compared line by line with the lines that follow it in the block.
//
// The folder holds two links, `build` (the folder of the built executables)
// and `tools` (the repository's tools folder), so the commands run as written
// from the repository root. A block understands these commands only:
//   $ build/<program> <args...> [2>&1]   (exam_engine, build_exam_document,
//                                          make_sample_figure; 2>&1 adds
//                                          standard error after standard output)
//   $ mutool <args...>
//   $ echo $?                              (the status of the last program)
//   $ echo <text> > <file>
//   $ cat > <file> <<'EOF'                 (the lines up to EOF are the file)
//   $ cat <file>
//   $ mkdir -p <dir>
//   $ ls -1 <dir>                          (names sorted)
// Arguments are split at blanks; "double quotes" keep blanks inside one. In
// what a command prints, $PWD stands for the folder the block runs in (the
// absolute paths the engine writes into a document).
#include "common/files.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ee {
namespace {

namespace fs = std::filesystem;

struct Step {
  int line = 0;  // of the command in README.md
  std::string command;
  std::vector<std::string> expected;
  std::vector<std::string> input;  // the here-document of `cat > <file> <<'EOF'`
};

bool is_here_document(const std::string& command) {
  return command.rfind("cat > ", 0) == 0 && command.size() > 14 && command.compare(command.size() - 8, 8, " <<'EOF'") == 0;
}

std::vector<Step> readme_steps(const std::string& readme) {
  std::vector<Step> steps;
  std::istringstream in(readme);
  std::string l;
  bool in_block = false, in_here = false;
  int n = 0;
  while (std::getline(in, l)) {
    ++n;
    if (!in_block) {
      in_block = l == "```console";
      continue;
    }
    if (in_here) {
      if (l == "EOF") in_here = false;
      else steps.back().input.push_back(l);
      continue;
    }
    if (l == "```") {
      in_block = false;
    } else if (l.rfind("$ ", 0) == 0) {
      steps.push_back({n, l.substr(2), {}, {}});
      in_here = is_here_document(steps.back().command);
    } else if (!steps.empty()) {
      steps.back().expected.push_back(l);
    } else {
      ADD_FAILURE() << "README.md:" << n << ": output before any command";
    }
  }
  return steps;
}

std::vector<std::string> split_args(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !cur.empty()) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  if (any || !cur.empty()) out.push_back(cur);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Runs one step in the current folder; returns its output lines.
std::vector<std::string> run_step(const Step& step, int& last_status) {
  const std::string& command = step.command;
  if (is_here_document(command)) {
    std::string text;
    for (const auto& l : step.input) text += l + "\n";
    atomic_write_file(command.substr(6, command.size() - 6 - 8), text);
    return {};
  }
  std::vector<std::string> args = split_args(command);
  if (args.empty()) throw std::runtime_error("empty command");
  const std::string prog = args[0];
  args.erase(args.begin());
  if (prog == "echo" && args.size() == 1 && args[0] == "$?") return {std::to_string(last_status)};
  if (prog == "echo" && args.size() >= 3 && args[args.size() - 2] == ">") {
    std::string text;
    for (std::size_t i = 0; i + 2 < args.size(); ++i) text += (i ? " " : "") + args[i];
    atomic_write_file(args.back(), text + "\n");
    return {};
  }
  // A document the engine rewrote, in the Linux form when the engine is the
  // Windows one.
  if (prog == "cat" && args.size() == 1) return lines_of(test::read_engine_text(args[0]));
  if (prog == "mkdir" && args.size() == 2 && args[0] == "-p") {
    make_dirs(args[1]);
    return {};
  }
  if (prog == "ls" && args.size() == 2 && args[0] == "-1") {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs_path(args[1]))) names.push_back(utf8_path(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  if (prog.rfind("build/", 0) == 0 || prog == "mutool") {
    bool merge = !args.empty() && args.back() == "2>&1";
    if (merge) args.pop_back();
    // The Windows executable runs through the runner (under wine); the
    // repository's tools stay the Linux ones.
    const bool windows = prog == "build/exam_engine" && !test::engine_wine().empty();
    auto r = windows ? test::run_engine(args, 300)
                     : test::run_program(prog.rfind("build/", 0) == 0 ? "./" + prog : prog, args, 300);
    if (windows) {
      // Paths aside: a separator in a plain progress line is one backslash.
      for (std::string* text : {&r.out, &r.err}) {
        std::string fixed, l;
        std::istringstream in(*text);
        while (std::getline(in, l)) {
          if (!l.empty() && l[0] != '{' && l[0] != '[') std::replace(l.begin(), l.end(), '\\', '/');
          fixed += l + "\n";
        }
        *text = fixed;
      }
    }
    if (r.timed_out) throw std::runtime_error("did not finish within 300 s");
    last_status = r.status;
    std::vector<std::string> out = lines_of(r.out);
    if (merge) {
      for (const auto& e : lines_of(r.err)) out.push_back(e);
    } else if (!r.err.empty() && prog != "mutool") {
      // Diagnostics that a block does not show would make it lie about the run.
      ADD_FAILURE() << command << " wrote to standard error:\n" << r.err;
    }
    return out;
  }
  throw std::runtime_error("README examples cannot run '" + prog + "'");
}

// The names of a scan-fonts line.
std::vector<std::string> font_names(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const auto& l : lines)
    for (std::size_t at = l.find('"'); at != std::string::npos; at = l.find('"', at)) {
      const std::size_t end = l.find('"', at + 1);
      if (end == std::string::npos) break;
      names.push_back(l.substr(at + 1, end - at - 1));
      at = end + 1;
    }
  return names;
}

TEST(ReadmeExamples, EveryConsoleBlockPrintsWhatItShows) {
  const std::string root = EXAM_ENGINE_SOURCE_DIR;
  const std::vector<Step> steps = readme_steps(read_file_text(path_join(root, "README.md")));
  ASSERT_GT(steps.size(), 10u) << "README.md has lost its examples";

  const std::string dir = test::make_temp_dir("readme");
  // Under wine the executable is the Windows one; `build` is still the folder
  // of the Linux build, whose tools the examples run.
  const char* linux_bin = std::getenv("EXAM_ENGINE_LINUX_BIN");
  const std::string tools_bin =
      !test::engine_wine().empty() && linux_bin && *linux_bin ? linux_bin : test::engine_binary();
  const fs::path bin_dir = fs_path(absolute_path(tools_bin)).parent_path();
  fs::create_directory_symlink(bin_dir, fs_path(dir) / "build");
  fs::create_directory_symlink(fs_path(root) / "tools", fs_path(dir) / "tools");
  const fs::path before = fs::current_path();
  fs::current_path(fs_path(dir));
  int status = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("README.md:" + std::to_string(s.line) + ": $ " + s.command);
    std::vector<std::string> got;
    try {
      got = run_step(s, status);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    const std::string here = utf8_path(fs::current_path());
    for (std::string& l : got)
      for (std::size_t at = l.find(here); at != std::string::npos; at = l.find(here, at + 4)) l.replace(at, here.size(), "$PWD");
    if (!test::engine_wine().empty() && s.command == "build/exam_engine scan-fonts") {
      // On Windows the list holds the registry's fonts too: the README's
      // names (the standard ones) are all in it.
      const auto all = font_names(got);
      for (const auto& name : font_names(s.expected))
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
      continue;
    }
    EXPECT_EQ(got, s.expected);
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace ee
