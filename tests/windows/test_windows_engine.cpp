// The Windows executable (exam_engine.exe under wine) against the Linux one on
// the same inputs: each command runs once with each, in two folders laid out
// alike, and gives the same result line and exit status (paths aside: CR LF
// line ends, backslash separators and each run's own folder are read back to
// the Linux form) and the same pixels in every PNG it writes.
//
// EXAM_ENGINE_BIN names the Linux executable, EXAM_ENGINE_WINDOWS_EXE the
// Windows one and EXAM_ENGINE_WINE the wine that runs it;
// scripts/windows_engine_check.sh sets them and a wine prefix of its own.
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ee {
namespace {

namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string linux_engine() { return env_or_empty("EXAM_ENGINE_BIN"); }
std::string windows_engine() { return env_or_empty("EXAM_ENGINE_WINDOWS_EXE"); }
std::string wine() { return env_or_empty("EXAM_ENGINE_WINE"); }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The drive-letter form under which wine shows a Linux path (Z: is "/").
std::string drive_path(const std::string& posix) { return "Z:" + replace_all(posix, "/", "\\"); }

// A folder of its own for each engine's run of one case.
struct Side {
  bool windows = false;
  std::string dir;  // absolute, Linux form
};

struct Outcome {
  int status = -1;
  std::string out;  // standard output in the Linux form, the side's folder as <D>
  std::string err;
};

// Runs the engine of `side` in its folder with `args`.
Outcome run_side(const Side& side, const std::vector<std::string>& args) {
  const fs::path before = fs::current_path();
  fs::current_path(fs_path(side.dir));
  test::RunResult r;
  if (side.windows) {
    std::vector<std::string> argv{windows_engine()};
    argv.insert(argv.end(), args.begin(), args.end());
    r = test::run_program(wine(), argv, 600);
  } else {
    r = test::run_program(linux_engine(), args, 600);
  }
  fs::current_path(before);
  EXPECT_FALSE(r.timed_out);
  Outcome o;
  o.status = r.status;
  o.err = r.err;
  if (side.windows) {
    std::string fault;
    o.out = test::windows_output_as_posix(r.out, &fault);
    EXPECT_EQ(fault, "") << "standard output of exam_engine.exe";
    // Progress lines are plain text: a separator there is one backslash.
    std::istringstream in(o.out);
    std::string line, all;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] != '{' && line[0] != '[') line = replace_all(line, "\\", "/");
      all += line + "\n";
    }
    o.out = replace_all(replace_all(all, "Z:" + side.dir, "<D>"), side.dir, "<D>");
  } else {
    o.out = replace_all(r.out, side.dir, "<D>");
  }
  return o;
}

// A string of the Windows side in the Linux form: its own folder (as a
// drive path or as the Linux path) replaced by <D>, separators as '/'.
std::string windows_string_as_posix(const std::string& s, const Side& side) {
  std::string r = replace_all(s, drive_path(side.dir), "<D>");
  r = replace_all(r, side.dir, "<D>");
  return replace_all(r, "\\", "/");
}

// The same JSON value, member by member in the same order; a string of the
// Windows side matches as itself or as a path in the Linux form (so a
// backslash that is no separator, as in "x \\leq 2", must match as itself).
bool same_json(const Json& x, const Json& y, const Side& a, const Side& b, const std::string& at,
               std::string& where) {
  where = at.empty() ? "/" : at;
  if (x.type() != y.type()) return false;
  if (x.is_object()) {
    if (x.size() != y.size()) return false;
    auto i = x.begin();
    auto j = y.begin();
    for (; i != x.end(); ++i, ++j) {
      const std::string key_b = windows_string_as_posix(j.key(), b);
      if (i.key() != j.key() && replace_all(i.key(), a.dir, "<D>") != key_b) {
        where = at + "/" + i.key();
        return false;
      }
      if (!same_json(i.value(), j.value(), a, b, at + "/" + i.key(), where)) return false;
    }
    return true;
  }
  if (x.is_array()) {
    if (x.size() != y.size()) return false;
    for (std::size_t k = 0; k < x.size(); ++k)
      if (!same_json(x[k], y[k], a, b, at + "/" + std::to_string(k), where)) return false;
    return true;
  }
  if (x.is_string()) {
    const std::string sx = x.get<std::string>(), sy = y.get<std::string>();
    return sx == sy || replace_all(sx, a.dir, "<D>") == windows_string_as_posix(sy, b);
  }
  return x == y;
}

// Every file under `dir`, by path relative to it.
std::set<std::string> files_under(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(fs_path(dir)))
    if (e.is_regular_file()) out.insert(utf8_path(fs::relative(e.path(), fs_path(dir))));
  return out;
}

// The same files in both folders, the same pixels in each PNG and the same
// JSON text (paths aside).
// Returns the number of PNGs compared.
int expect_same_files(const Side& a, const Side& b, const std::set<std::string>& skip = {}) {
  const auto fa = files_under(a.dir), fb = files_under(b.dir);
  EXPECT_EQ(fa, fb) << "the two engines wrote different files";
  int pngs = 0;
  for (const std::string& rel : fa) {
    if (!fb.count(rel) || skip.count(rel)) continue;
    SCOPED_TRACE(rel);
    const std::string pa = path_join(a.dir, rel), pb = path_join(b.dir, rel);
    const std::string ext = file_extension_lower(rel);
    if (ext == ".png") {
      ++pngs;
      const RgbImage ia = decode_image_file(pa), ib = decode_image_file(pb);
      EXPECT_EQ(ia.size(), ib.size());
      if (ia.size() == ib.size()) {
        EXPECT_EQ(cv::norm(ia, ib, cv::NORM_INF), 0.0) << "pixels differ";
      }
    } else if (ext == ".json") {
      std::string fault;
      test::windows_output_as_posix(read_file_text(pb), &fault);
      EXPECT_EQ(fault, "") << "the Windows file's lines end in CR LF";
      std::string where;
      EXPECT_TRUE(same_json(parse_json(read_file_text(pa)), parse_json(read_file_text(pb)), a, b, "", where))
          << "first difference at " << where;
    }
  }
  ::testing::Test::RecordProperty("pngs_compared", pngs);
  return pngs;
}

class WindowsEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (windows_engine().empty() || wine().empty() || linux_engine().empty())
      GTEST_SKIP() << "EXAM_ENGINE_WINDOWS_EXE, EXAM_ENGINE_WINE and EXAM_ENGINE_BIN are not all set "
                      "(scripts/windows_engine_check.sh sets them)";
    const std::string base = test::make_temp_dir("win");
    a_ = {false, path_join(base, "linux")};
    b_ = {true, path_join(base, "windows")};
    make_dirs(a_.dir);
    make_dirs(b_.dir);
  }

  // The same file in both folders.
  void put(const std::string& rel, const std::vector<std::uint8_t>& bytes) {
    for (const Side* s : {&a_, &b_}) {
      make_parent_dirs(path_join(s->dir, rel));
      write_file_bytes(path_join(s->dir, rel), bytes);
    }
  }

  // One command with each engine: the Windows one gets `win_args` where
  // given (a path written the Windows way), else the same arguments.
  Outcome both(const std::vector<std::string>& args, std::vector<std::string> win_args = {}) {
    if (win_args.empty()) win_args = args;
    const Outcome oa = run_side(a_, args), ob = run_side(b_, win_args);
    EXPECT_EQ(oa.status, ob.status) << "Linux: " << oa.out << oa.err << "\nWindows: " << ob.out << ob.err;
    EXPECT_EQ(oa.out, ob.out);
    return ob;
  }

  Side a_, b_;
};

// The sample exam of README.md (two pages: figures, a table, number-line
// options), made with mutool as the README makes it.
std::vector<std::uint8_t> sample_exam_pdf() {
  static std::vector<std::uint8_t> bytes = [] {
    const std::string dir = test::make_temp_dir("winpdf");
    const std::string root = EXAM_ENGINE_SOURCE_DIR;
    const std::string pdf = path_join(dir, "sample_exam.pdf");
    const auto r = test::run_program("mutool", {"create", "-o", pdf,
                                                path_join(root, "tools/sample_exam/page1.txt"),
                                                path_join(root, "tools/sample_exam/page2.txt")});
    if (r.status != 0) throw std::runtime_error("mutool create failed: " + r.err);
    return read_file_bytes(pdf);
  }();
  return bytes;
}

std::vector<std::string> parse_name_array(const std::string& line);

// --- every command of README.md ----------------------------------------------

struct Step {
  int line = 0;
  std::string command;
  std::string input;  // the here-document of `cat > <file> <<'EOF'`
};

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

std::vector<Step> readme_steps() {
  std::vector<Step> steps;
  std::istringstream in(read_file_text(path_join(EXAM_ENGINE_SOURCE_DIR, "README.md")));
  std::string l;
  bool in_block = false, in_here = false;
  int n = 0;
  while (std::getline(in, l)) {
    ++n;
    if (in_here) {
      if (l == "EOF") in_here = false;
      else steps.back().input += l + "\n";
    } else if (!in_block) {
      in_block = l == "```console";
    } else if (l == "```") {
      in_block = false;
    } else if (l.rfind("$ ", 0) == 0) {
      steps.push_back({n, l.substr(2), ""});
      in_here = l.rfind("$ cat > ", 0) == 0 && l.size() > 8 && l.compare(l.size() - 7, 7, "<<'EOF'") == 0;
    }
  }
  return steps;
}

TEST_F(WindowsEngine, EveryReadmeCommandGivesTheLinuxResultAndPixels) {
  const std::string root = EXAM_ENGINE_SOURCE_DIR;
  const std::string tools_dir = utf8_path(fs_path(absolute_path(linux_engine())).parent_path());
  const std::vector<Step> steps = readme_steps();
  ASSERT_GT(steps.size(), 10u);
  int engine_runs = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("README.md:" + std::to_string(s.line) + ": $ " + s.command);
    std::vector<std::string> args = split_args(s.command);
    const std::string prog = args[0];
    args.erase(args.begin());
    if (!args.empty() && args.back() == "2>&1") args.pop_back();
    if (prog == "build/exam_engine" && args == std::vector<std::string>{"scan-fonts"}) {
      // Linux has no registry: its list is the standard names alone, all of
      // which the Windows list holds beside the registry's fonts
      // (ScanFontsReadsTheRegistry checks that list).
      const Outcome oa = run_side(a_, args), ob = run_side(b_, args);
      EXPECT_EQ(ob.status, 0);
      const auto all = parse_name_array(ob.out);
      for (const auto& name : parse_name_array(oa.out))
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
      ++engine_runs;
      continue;
    }
    if (prog == "build/exam_engine") {
      both(args);
      ++engine_runs;
      continue;
    }
    if (prog == "echo" || prog == "ls") continue;  // shown by the Linux README test
    // The review sheet is a Linux tool that opens the files a document names:
    // on the Windows side those are drive paths it cannot open, so what it
    // draws there says nothing of the engine (tests/cli checks the sheet).
    if (prog == "build/review_sheet") continue;
    if (prog == "cat" && args.size() == 1) continue;  // the files are compared below
    if (prog == "cat") {
      // A document the host writes: the same on both sides.
      for (const Side* side : {&a_, &b_}) atomic_write_file(path_join(side->dir, args[1]), s.input);
      continue;
    }
    for (const Side* side : {&a_, &b_}) {
      const fs::path before = fs::current_path();
      fs::current_path(fs_path(side->dir));
      if (prog == "mkdir") {
        make_dirs(args.back());
      } else if (prog == "mutool") {
        for (auto& a : args)
          if (a.rfind("tools/", 0) == 0) a = path_join(root, a);
        const auto r = test::run_program("mutool", args, 120);
        EXPECT_EQ(r.status, 0) << r.err;
      } else if (prog.rfind("build/", 0) == 0) {
        // The repository's own tools (build_exam_document, make_sample_figure)
        // are Linux programs: both sides run them alike.
        for (auto& a : args)
          if (a.rfind("tools/", 0) == 0) a = path_join(root, a);
        const auto r = test::run_program(path_join(tools_dir, prog.substr(6)), args, 120);
        EXPECT_EQ(r.status, 0) << r.err;
      } else {
        ADD_FAILURE() << "no way to run " << prog;
      }
      fs::current_path(before);
    }
  }
  EXPECT_GT(engine_runs, 15);
  EXPECT_GT(expect_same_files(a_, b_), 20);
}

// --- paths the Windows host gives --------------------------------------------

// Folder and file names with Korean letters and blanks.
const std::string kInDir = "시험 자료";
const std::string kPdf = "시험 자료/수학 문제 1.pdf";

TEST_F(WindowsEngine, KoreanFolderAndFileNamesWithBlanks) {
  put(kPdf, sample_exam_pdf());
  for (const Side* s : {&a_, &b_}) make_dirs(path_join(s->dir, "그림 결과"));
  both({"split", kPdf, "출력 폴더/쪽 이미지", "--source-columns", "2"});
  both({"crop", kPdf, "0", "그림 결과/문항 1.png", "--box2d", "140,130,360,460", "--vector-meta",
        "출력 폴더/쪽 이미지/vector_meta.json", "--image-path", "출력 폴더/쪽 이미지/page_1_left.png"});
  both({"split-image", "출력 폴더/쪽 이미지/page_1_left.png", "반쪽 나눔"});
  both({"autocrop", "그림 결과/문항 1.png", "그림 결과/다듬은 그림.png"});
  both({"deskew-image", "그림 결과/다듬은 그림.png", "그림 결과/바로 세운 그림.png"});
  // A failure names the Korean path as the Linux engine does (\u escapes).
  const Outcome miss = both({"split", "시험 자료/없는 파일.pdf", "출력"});
  EXPECT_EQ(miss.status, 1);
  EXPECT_NE(miss.out.find("\\uc5c6\\ub294"), std::string::npos) << miss.out;
  EXPECT_EQ(expect_same_files(a_, b_), 9);
}

TEST_F(WindowsEngine, BackslashAndDriveLetterPaths) {
  put(kPdf, sample_exam_pdf());
  for (const Side* s : {&a_, &b_}) make_dirs(path_join(s->dir, "드라이브"));
  // Relative, with backslashes.
  both({"split", kPdf, "쪽/역슬래시", "--source-columns", "1", "--dpi", "100"},
       {"split", replace_all(kPdf, "/", "\\"), "쪽\\역슬래시", "--source-columns", "1", "--dpi", "100"});
  // Absolute, with the drive letter: the result names the path as given.
  const std::string pdf_a = path_join(a_.dir, kPdf), pdf_b = path_join(b_.dir, kPdf);
  const Outcome o = both({"crop", pdf_a, "1", path_join(a_.dir, "드라이브/그림.png")},
                         {"crop", drive_path(pdf_b), "1", drive_path(path_join(b_.dir, "드라이브/그림.png"))});
  EXPECT_EQ(o.status, 0) << o.out;
  both({"split-image", path_join(a_.dir, "쪽/역슬래시/page_1.png"), path_join(a_.dir, "드라이브/반쪽")},
       {"split-image", drive_path(path_join(b_.dir, "쪽/역슬래시/page_1.png")),
        drive_path(path_join(b_.dir, "드라이브/반쪽"))});
  expect_same_files(a_, b_);
}

TEST_F(WindowsEngine, AnOutputReplacesTheFileThatWasThere) {
  put(kPdf, sample_exam_pdf());
  const std::vector<std::uint8_t> old_bytes = {'o', 'l', 'd'};
  put("결과/그림.png", old_bytes);
  put("결과/다듬은 그림.png", old_bytes);
  both({"crop", kPdf, "0", "결과/그림.png", "--box2d", "140,130,360,460"});
  both({"autocrop", "결과/그림.png", "결과/다듬은 그림.png"});
  // And once more over the files just written.
  both({"crop", kPdf, "0", "결과/그림.png", "--box2d", "100,100,400,500"});
  for (const Side* s : {&a_, &b_}) {
    SCOPED_TRACE(s->windows ? "windows" : "linux");
    EXPECT_NE(read_file_bytes(path_join(s->dir, "결과/그림.png")), old_bytes);
    // Nothing left behind by the replacing write.
    EXPECT_EQ(files_under(path_join(s->dir, "결과")),
              (std::set<std::string>{"그림.png", "다듬은 그림.png"}));
  }
  expect_same_files(a_, b_);
}

TEST_F(WindowsEngine, GenerateFiguresIntoAKoreanFolder) {
  put("ex/sample_exam.pdf", sample_exam_pdf());
  const std::string root = EXAM_ENGINE_SOURCE_DIR;
  const std::string tools_dir = utf8_path(fs_path(absolute_path(linux_engine())).parent_path());
  both({"split", "ex/sample_exam.pdf", "ex/pages", "--source-columns", "2"});
  for (const Side* s : {&a_, &b_}) {
    const fs::path before = fs::current_path();
    fs::current_path(fs_path(s->dir));
    const auto r = test::run_program(path_join(tools_dir, "build_exam_document"),
                                     {"ex/pages/vector_meta.json",
                                      path_join(root, "tools/sample_exam/reading.json"), "ex/시험지.json"});
    fs::current_path(before);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const Outcome o = both({"generate-figures", "ex/시험지.json", "ex/그림 폴더"});
  EXPECT_EQ(o.status, 0) << o.err;
  expect_same_files(a_, b_);
}

// --- the real papers of the corpus ------------------------------------------

// Every corpus paper split in two columns (the scans in scanned mode, which
// straightens each page), and a 600 dpi crop snapped to the first diagram
// cluster recorded for its first column image: the same lines and pixels.
TEST_F(WindowsEngine, CorpusPapersSplitAndCropAlike) {
  const fs::path corpus = fs_path(EXAM_ENGINE_SOURCE_DIR "/../shared/corpus");
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus folder beside the repository";
  int papers = 0, crops = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".pdf") continue;
    const std::string pdf = utf8_path(entry.path());
    const std::string name = utf8_path(entry.path().stem());
    SCOPED_TRACE(name);
    const bool scan = name.find("scan") != std::string::npos;
    std::vector<std::string> args = {"split", pdf, "종이/" + name, "--source-columns", "2", "--dpi", "60"};
    if (scan) args.insert(args.end(), {"--engine-mode", "scanned"});
    const Outcome o = both(args);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    ++papers;
    const Json meta = parse_json(read_file_text(path_join(a_.dir, "종이/" + name + "/vector_meta.json")));
    const std::string key = path_join("종이/" + name, "page_1_left.png");
    if (!meta.contains(key) || !meta[key].contains("vector_bboxes_pt") || meta[key]["vector_bboxes_pt"].empty())
      continue;
    // The rough box: the first cluster on the page's 0..1000 scale, a little loose.
    const Json& rec = meta[key];
    const Json& bb = rec["vector_bboxes_pt"][0];
    const double w = rec["page_w_pt"].get<double>(), h = rec["page_h_pt"].get<double>();
    auto scale = [](double v, double full) { return std::to_string(std::lround(std::clamp(v / full * 1000.0, 0.0, 1000.0))); };
    const std::string box = scale(bb[1].get<double>() - 10, h) + "," + scale(bb[0].get<double>() - 10, w) + "," +
                            scale(bb[3].get<double>() + 10, h) + "," + scale(bb[2].get<double>() + 10, w);
    const std::string out = "그림/" + name + ".png";
    for (const Side* s : {&a_, &b_}) make_dirs(path_join(s->dir, "그림"));
    // The Windows side names the record by its own key (with a backslash).
    const Outcome c = both({"crop", pdf, "0", out, "--box2d", box, "--vector-meta",
                            "종이/" + name + "/vector_meta.json", "--image-path", key},
                           {"crop", pdf, "0", out, "--box2d", box, "--vector-meta",
                            "종이/" + name + "/vector_meta.json", "--image-path",
                            replace_all(key, "/", "\\")});
    EXPECT_EQ(c.status, 0) << c.out;
    ++crops;
  }
  EXPECT_GT(papers, 0);
  EXPECT_GT(crops, 0);
  EXPECT_GT(expect_same_files(a_, b_), 2 * papers);
}

// --- the installed fonts, from a registry written here ----------------------

bool has_hangul(const std::string& s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    const auto c0 = static_cast<unsigned char>(s[i]);
    if ((c0 & 0xF0) != 0xE0) continue;
    const unsigned cp = ((c0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    if (cp >= 0xAC00 && cp <= 0xD7A3) return true;
  }
  return false;
}

std::vector<std::string> parse_name_array(const std::string& line) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = line.find('"', at)) != std::string::npos) {
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    names.push_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

TEST_F(WindowsEngine, ScanFontsReadsTheRegistry) {
  const std::string key = "HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  for (const std::string v : {"Arial (TrueType)", "맑은 고딕 (TrueType)", "Malgun Gothic Bold (TrueType)",
                              "@Malgun Gothic (TrueType)", "Sample Face (TrueType) (Extra)", "Rhythm Sans"}) {
    const auto r = test::run_program(wine(), {"reg", "add", key, "/v", v, "/t", "REG_SZ", "/d", "x.ttf", "/f"}, 120);
    ASSERT_EQ(r.status, 0) << "wine reg add failed: " << r.err;
  }
  const Outcome o = run_side(b_, {"scan-fonts"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> names = parse_name_array(o.out);
  const std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size()) << "a name is listed twice";
  for (const std::string want : {"Arial", "맑은 고딕", "Malgun Gothic Bold", "Sample Face", "Rhythm Sans",
                                 "나눔고딕", "Pretendard SemiBold"})
    EXPECT_TRUE(unique.count(want)) << want << " missing from " << o.out;
  for (const auto& n : names) EXPECT_NE(n.rfind("@", 0), 0u) << n;
  // Korean names first (Hangul ones, then the others), each group in code-point order.
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  auto korean = [&](const std::string& n) {
    if (has_hangul(n)) return true;
    for (const char* m : {"kopub", "nanum", "pretendard", "hancom", "hanyang", "hy", "yoon", "sandoll",
                          "malgun", "batang", "dotum", "gulim", "gungsuh", "human"})
      if (lower(n).find(m) != std::string::npos) return true;
    return false;
  };
  auto rank = [&](const std::string& n) { return has_hangul(n) ? 0 : korean(n) ? 1 : 2; };
  std::vector<std::string> sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& x, const std::string& y) {
    return rank(x) != rank(y) ? rank(x) < rank(y) : x < y;
  });
  EXPECT_EQ(names, sorted);
  // Non-ASCII names as themselves, not escaped.
  EXPECT_NE(o.out.find("맑은 고딕"), std::string::npos);
}

}  // namespace
}  // namespace ee
