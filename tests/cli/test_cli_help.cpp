// Help, version, and the warnings about arguments a command ignores: none of
// them may change what a run prints on standard output or its exit status.
#include "cli.h"
#include "common/files.h"
#include "common/regex.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"

namespace ee {
namespace {

using test::run_engine;

const char* const kWords[] = {"split",            "split-image", "crop",         "detect-table-box",
                              "generate-figures", "scan-fonts",  "deskew-image", "autocrop"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

TEST(Help, EngineHelpListsEveryCommandOfTheTable) {
  const auto help = run_engine({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : kWords) {
    // Each command word starts a row of the command list.
    bool found = false;
    for (const auto& line : lines_of(help.out)) found |= line.rfind(std::string("  ") + word + "  ", 0) == 0;
    EXPECT_TRUE(found) << word << " is not listed:\n" << help.out;
  }
  EXPECT_NE(help.out.find("Usage: exam_engine <command>"), std::string::npos);
  for (const char* same : {"-h", "help"}) {
    const auto r = run_engine({same});
    EXPECT_EQ(r.out, help.out) << same;
    EXPECT_EQ(r.status, 0) << same;
  }
  // No line of the help is wider than the terminal it is read in.
  for (const auto& line : lines_of(help.out)) EXPECT_LE(line.size(), 100u) << line;
}

TEST(Help, EachCommandPrintsItsUsageAndDefaults) {
  for (const char* word : kWords) {
    for (const char* flag : {"--help", "-h"}) {
      const auto r = run_engine({word, flag});
      EXPECT_EQ(r.status, 0) << word;
      EXPECT_EQ(r.err, "") << word;
      EXPECT_EQ(r.out.rfind(std::string("Usage: exam_engine ") + word, 0), 0u) << r.out;
      for (const auto& line : lines_of(r.out)) EXPECT_LE(line.size(), 100u) << line;
    }
    // "help <command>" is the same text.
    EXPECT_EQ(run_engine({"help", word}).out, run_engine({word, "--help"}).out) << word;
  }
  // The defaults a run uses stand beside their options.
  const std::string split = run_engine({"split", "--help"}).out;
  EXPECT_NE(split.find("Usage: exam_engine split <pdf_path> <output_dir> [--source-columns N] [--dpi N] "
                       "[--engine-mode M]\n"),
            std::string::npos)
      << split;
  for (const char* def : {"(default: 1)", "(default: 150)", "(default: publisher)"})
    EXPECT_NE(split.find(def), std::string::npos) << def << " missing from:\n" << split;
  const std::string autocrop = run_engine({"autocrop", "--help"}).out;
  EXPECT_NE(autocrop.find("(default: 248)"), std::string::npos) << autocrop;
  EXPECT_NE(autocrop.find("(default: 8)"), std::string::npos) << autocrop;
  EXPECT_NE(run_engine({"crop", "--help"}).out.find("(default: 600)"), std::string::npos);
  // An unknown command after "help" is the unmatched-command line.
  const auto bad = run_engine({"help", "Split"});
  EXPECT_EQ(bad.out, "{\"error\": \"Unknown command: Split\"}\n");
  EXPECT_EQ(bad.status, 1);
}

TEST(Help, HelpRunsNothing) {
  const std::string dir = test::make_temp_dir("help_nothing");
  const std::string out = path_join(dir, "out");
  // --help counts only in the first place after the command word; nothing is
  // created either way.
  EXPECT_EQ(run_engine({"split", "--help", out}).status, 0);
  EXPECT_FALSE(path_exists(out));
  EXPECT_EQ(run_engine({"split", "--detect-table-box", "--help"}).out.rfind("Usage: exam_engine detect-table-box", 0),
            0u);
}

TEST(Help, VersionNamesTheReleaseAndTheCommit) {
  const auto r = run_engine({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Regex("exam_engine [0-9]+\\.[0-9]+\\.[0-9]+( \\(commit [0-9a-f]{7,40}\\))?\n").full_match(r.out)) << r.out;
  EXPECT_EQ(run_engine({}).out.find("--version"), std::string::npos);  // the no-command line is unchanged
}

std::string small_pdf(const std::string& dir) {
  test::PdfFixture fx;
  test::Content c;
  c.rect_fill(48, 100, 280, 300);
  fx.add_page(c, 200, 300);
  return fx.save(path_join(dir, "a.pdf"));
}

// An argument a command does not use is still ignored as before, but says so
// on standard error: the result line, the files and the status are those of
// the same run without it.
TEST(IgnoredArguments, WarnOnStandardErrorAndChangeNothingElse) {
  const std::string dir = test::make_temp_dir("ignored");
  const std::string pdf = small_pdf(dir);
  struct Case {
    std::vector<std::string> extra;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {{"--colums", "2"},
       {"Warning: exam_engine split: unknown option \"--colums\" (with \"2\") is ignored; did you mean "
        "--source-columns? --source-columns stays 1"}},
      {{"--source-columns=2"},
       {"Warning: exam_engine split: unknown option \"--source-columns=2\" is ignored; write \"--source-columns 2\" "
        "with a blank; --source-columns stays 1"}},
      {{"--engine-mod", "scanned"},
       {"Warning: exam_engine split: unknown option \"--engine-mod\" (with \"scanned\") is ignored; did you mean "
        "--engine-mode? --engine-mode stays publisher"}},
      {{"--frobnicate"},
       {"Warning: exam_engine split: unknown option \"--frobnicate\" is ignored; its options are --source-columns, "
        "--dpi, --engine-mode"}},
      {{"stray"},
       {"Warning: exam_engine split: extra argument \"stray\" is ignored; it takes <pdf_path> <output_dir> and "
        "options"}},
      {{"--dpi"}, {"Warning: exam_engine split: option --dpi has no value after it and is ignored; --dpi stays 150"}},
      // The value given elsewhere on the line is what the run uses.
      {{"--engine-mod", "x", "--engine-mode", "publisher"},
       {"Warning: exam_engine split: unknown option \"--engine-mod\" (with \"x\") is ignored; did you mean "
        "--engine-mode? --engine-mode is \"publisher\" as given"}},
      // A line break in an argument stays out of the warning's line.
      {{"a\nb"},
       {"Warning: exam_engine split: extra argument \"a b\" is ignored; it takes <pdf_path> <output_dir> and "
        "options"}},
  };
  const std::string plain_out = path_join(dir, "plain");
  const auto plain = run_engine({"split", pdf, plain_out});
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(plain.err, "");
  for (const auto& c : cases) {
    std::vector<std::string> args{"split", pdf, plain_out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run_engine(args);
    EXPECT_EQ(r.out, plain.out) << c.extra[0];
    EXPECT_EQ(r.status, plain.status) << c.extra[0];
    EXPECT_EQ(lines_of(r.err), c.warnings) << c.extra[0];
  }
}

TEST(IgnoredArguments, ValuesACommandDoesNotKnow) {
  const std::string dir = test::make_temp_dir("ignored_values");
  const std::string pdf = small_pdf(dir);
  const std::string out = path_join(dir, "out");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> same_as;  // the run whose output it must match
    std::string warning;
  };
  const Case cases[] = {
      {{"split", pdf, out, "--source-columns", "3"},
       {"split", pdf, out},
       "Warning: exam_engine split: --source-columns \"3\" is not 1 or 2; each page is written whole, as with 1"},
      {{"split", pdf, out, "--engine-mode", "bogus"},
       {"split", pdf, out},
       "Warning: exam_engine split: --engine-mode \"bogus\" is not publisher or scanned; each page is taken as "
       "digital or scanned by its content, and none is straightened"},
  };
  for (const auto& c : cases) {
    const auto expected = run_engine(c.same_as);
    const auto r = run_engine(c.args);
    EXPECT_EQ(r.out, expected.out) << c.warning;
    EXPECT_EQ(r.status, expected.status) << c.warning;
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{c.warning});
  }
  // Failures stay failures, with the warning before them.
  const auto missing = run_engine({"deskew-image", path_join(dir, "none.png"), path_join(dir, "o.png"), "x"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.rfind("{\"success\": false, \"error\": ", 0), 0u);
  EXPECT_EQ(lines_of(missing.err),
            std::vector<std::string>{"Warning: exam_engine deskew-image: extra argument \"x\" is ignored; it takes "
                                     "<image_path> [<out_path>]"});
  const auto figures = run_engine({"generate-figures", path_join(dir, "none.json"), path_join(dir, "figs"),
                                   "--engine-mode", "bogus"});
  EXPECT_EQ(figures.status, 1);
  EXPECT_EQ(figures.out, "");
  EXPECT_EQ(lines_of(figures.err)[0],
            "Warning: exam_engine generate-figures: --engine-mode \"bogus\" is not publisher or scanned; tables get no "
            "image, and figures without a usable _vector_crop are traced from the page images without the "
            "scanned-page settings");
  // Arguments are taken by place: an option put first is taken for a path,
  // and the warning says where options go.
  const auto early = run_engine({"split", "--dpi", "300", pdf, out});
  EXPECT_EQ(early.status, 1);
  EXPECT_EQ(lines_of(early.err)[0],
            "Warning: exam_engine split: <pdf_path> is \"--dpi\", one of its options: options go after <pdf_path> "
            "<output_dir>");
}

TEST(OptionScanning, SkippedArgumentsAreListedInOrder) {
  using Kind = SkippedArgument::Kind;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<Kind, std::string>> skipped;
  };
  const Case cases[] = {
      {{"a", "b", "--dpi", "300"}, {}},
      {{"a", "b", "x", "--dpi"}, {{Kind::kStray, "x"}, {Kind::kMissingValue, "--dpi"}}},
      {{"a", "b", "--x", "1", "--dpi", "2"}, {{Kind::kUnknownOption, "--x"}}},
      // A number is a stray value, not an option; an option name after an
      // unknown option is not its value.
      {{"a", "b", "-5", "--x", "--dpi", "2"}, {{Kind::kStray, "-5"}, {Kind::kUnknownOption, "--x"}}},
      {{"a", "b", "--x=1", "2"}, {{Kind::kUnknownOption, "--x=1"}, {Kind::kStray, "2"}}},
  };
  for (const auto& c : cases) {
    const ScannedArgs s = scan_args(c.args, {"p", "q"}, {"--dpi"});
    std::vector<std::pair<Kind, std::string>> got;
    for (const auto& k : s.skipped) got.push_back({k.kind, k.text});
    EXPECT_EQ(got, c.skipped) << c.args.size();
  }
}

}  // namespace
}  // namespace ee
