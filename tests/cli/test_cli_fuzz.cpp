// The fuzz run through the executable: mutated seed files (the same mutations
// as the in-process run) handed to every command that reads a file. Each run
// must end, within its time limit, in the command's result or its own failure
// output with status 0 or 1; a crash, a sanitizer report or a hang fails.
#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "common/text.h"
#include "fuzz/mutator.h"
#include "fuzz/seeds.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdf_fixture.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ee::fuzz {
namespace {

// Generous: a sanitizer build on a small machine is several times slower than
// a release build, and no case here takes more than a few seconds there.
constexpr double kRunLimitS = 90.0;

std::string last_line(const std::string& out) {
  std::string s = out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  const auto nl = s.find_last_of('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The result line of a command that answers with an object: success true with
// status 0, or the failure object with status 1.
void expect_object_result(const test::RunResult& r) {
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
  Json j;
  ASSERT_NO_THROW(j = parse_json(last_line(r.out))) << r.out;
  ASSERT_TRUE(j.is_object() && j.contains("success")) << r.out;
  EXPECT_EQ(j["success"] == true, r.status == 0) << r.out;
  if (r.status == 1) {
    EXPECT_TRUE(j.contains("error") && j["error"].is_string()) << r.out;
  }
}

// The files of one run: the mutated input and the folder the run writes in.
struct CaseFiles {
  std::string input, dir;
};

struct Command {
  std::string name;
  Bytes seed;
  SeedKind kind;
  std::string file_name;  // the mutated input's name in the case folder
  // Arguments for the input path and the case folder.
  std::function<std::vector<std::string>(const std::string& input, const std::string& dir)> args;
  std::function<void(const test::RunResult&, const CaseFiles&)> check = [](const test::RunResult& r,
                                                                           const CaseFiles&) {
    expect_object_result(r);
  };
};

struct Outcomes {
  int succeeded = 0, failed = 0;
};

// Counts the outcomes into `tally` when given.
void run_command_cases(const Command& c, std::uint64_t run_seed, int cases, Outcomes* tally = nullptr) {
  const std::string base = test::make_temp_dir(std::string("fuzz_cli_") + c.name);
  for (int i = -1; i < cases; ++i) {
    const std::string dir = path_join(base, std::to_string(i + 1));
    make_dirs(dir);
    const std::string input = path_join(dir, c.file_name);
    write_file_bytes(input, i < 0 ? c.seed : mutate(c.seed, c.kind, run_seed, static_cast<std::uint64_t>(i)));
    const auto args = c.args(input, dir);
    SCOPED_TRACE(c.name + " case " + std::to_string(i));
    const auto r = test::run_engine(args, kRunLimitS);
    ASSERT_FALSE(r.timed_out) << "no answer within " << kRunLimitS << " s";
    ASSERT_FALSE(test::has_sanitizer_report(r.err));
    c.check(r, {input, dir});
    if (i < 0) {
      EXPECT_EQ(r.status, 0) << "the unmutated seed must succeed: " << r.out;
    }
    if (tally && i >= 0) (r.status == 0 ? tally->succeeded : tally->failed) += 1;
  }
}

std::string seed_pdf_file(const std::string& dir) {
  const std::string p = path_join(dir, "exam.pdf");
  write_file_bytes(p, seed_pdf());
  return p;
}

TEST(FuzzCommands, Split) {
  run_command_cases({"split", seed_pdf(), SeedKind::kPdf, "in.pdf",
                     [](const std::string& in, const std::string& dir) {
                       return std::vector<std::string>{"split", in, path_join(dir, "out"), "--source-columns", "2",
                                                       "--dpi", "72"};
                     }},
                    0x5B1, 12);
}

TEST(FuzzCommands, Crop) {
  run_command_cases({"crop", seed_pdf(), SeedKind::kPdf, "in.pdf",
                     [](const std::string& in, const std::string& dir) {
                       return std::vector<std::string>{"crop", in, "0", path_join(dir, "crop.png"), "--box2d",
                                                       "200,50,400,500", "--dpi", "150"};
                     }},
                    0xC409, 12);
}

TEST(FuzzCommands, CropWithVectorMeta) {
  const std::string pdf = seed_pdf_file(test::make_temp_dir("fuzz_cli_meta_pdf"));
  run_command_cases({"crop-meta", to_bytes(seed_vector_meta()), SeedKind::kJson, "vector_meta.json",
                     [pdf](const std::string& in, const std::string& dir) {
                       return std::vector<std::string>{"crop", pdf, "0", path_join(dir, "crop.png"), "--box2d",
                                                       "200,50,400,500", "--dpi", "150", "--vector-meta", in,
                                                       "--image-path", kMetaImagePath};
                     }},
                    0x3E7A, 16);
}

TEST(FuzzCommands, DetectTableBox) {
  Command c{"detect-table-box", seed_pdf(), SeedKind::kPdf, "in.pdf",
            [](const std::string& in, const std::string&) {
              return std::vector<std::string>{"detect-table-box", in, "0", "0", "300", "150", "50", "400", "900"};
            }};
  c.check = [](const test::RunResult& r, const CaseFiles&) {
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
    Json j;
    ASSERT_NO_THROW(j = parse_json(last_line(r.out))) << r.out;
    EXPECT_TRUE(j.is_null() || (j.is_array() && j.size() == 4)) << r.out;
    if (r.status == 1) {
      EXPECT_TRUE(j.is_null()) << r.out;
    }
  };
  run_command_cases(c, 0x7AB, 12);
}

// generate-figures over mutated exam documents that point at the seed PDF:
// progress lines then its success line, or its error line on standard error.
TEST(FuzzCommands, GenerateFigures) {
  const std::string pdf = seed_pdf_file(test::make_temp_dir("fuzz_cli_figures_pdf"));
  std::string doc = seed_exam_document();
  const std::string quoted = json_quote(pdf, false);
  for (std::size_t at = 0; (at = doc.find("\"exam.pdf\"", at)) != std::string::npos; at += quoted.size())
    doc.replace(at, 10, quoted);
  Command c{"generate-figures", to_bytes(doc), SeedKind::kJson, "exam.json",
            [](const std::string& in, const std::string& dir) {
              return std::vector<std::string>{"generate-figures", in, path_join(dir, "figs")};
            }};
  c.check = [](const test::RunResult& r, const CaseFiles&) {
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
    if (r.status == 0)
      EXPECT_EQ(last_line(r.out), "Successfully processed exam figures.") << r.out;
    else
      EXPECT_NE(r.err.find("Error in generate-figures: "), std::string::npos) << r.err;
  };
  run_command_cases(c, 0x6F16, 10);
}

// The image commands take every image seed (each format and layout the
// decoders read on paths of their own): the seed itself, then a few of its
// mutations, each run seed of its own. The in-process run goes deep into the
// decoders; these runs show that each command turns whatever the decoder
// makes of a file into its own result or failure. Both must occur among the
// mutations: files that still read and files that are refused.
void run_image_command_cases(const Command& base, std::uint64_t run_seed, int cases_per_seed) {
  Outcomes all;
  for (const ImageSeed& seed : image_seeds()) {
    Command c = base;
    c.name = base.name + "_" + seed.file_name;
    c.seed = seed.bytes;
    c.kind = seed.kind;
    c.file_name = seed.file_name;
    run_command_cases(c, run_seed++, cases_per_seed, &all);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(all.succeeded, 0);
  EXPECT_GT(all.failed, 0);
  std::printf("%s: %d mutated files read, %d refused\n", base.name.c_str(), all.succeeded, all.failed);
}

// The engine decodes what the library decodes: an input the command read
// must read in process too, to the same size.
RgbImage decode_in_process(const std::string& path) {
  RgbImage img;
  try {
    img = decode_image_file(path);
  } catch (const EngineError& e) {
    ADD_FAILURE() << "the command read " << path << " but the library refuses it: " << e.what();
  }
  return img;
}

// A written output file that must decode.
RgbImage decode_output(const std::string& path) {
  RgbImage img;
  try {
    img = decode_image_file(path);
  } catch (const EngineError& e) {
    ADD_FAILURE() << "output " << path << " does not decode: " << e.what();
  }
  return img;
}

// The result object of a command that writes one image to `out`: on a
// failure nothing may stand there; on success the result names it. Returns
// the parsed success object, or nothing when the command failed.
std::optional<Json> written_result(const test::RunResult& r, const std::string& out, const char* what) {
  expect_object_result(r);
  if (::testing::Test::HasFatalFailure()) return std::nullopt;
  if (r.status != 0) {
    EXPECT_FALSE(path_exists(out)) << "a failed " << what << " wrote its output";
    return std::nullopt;
  }
  Json j = parse_json(last_line(r.out));
  EXPECT_EQ(j["output_path"], out);
  return j;
}

// split-image: both column images written where the result names them, as
// tall as the page (up to its size limit) and together covering it; the
// output folder exists whatever became of the image.
TEST(FuzzCommands, SplitImage) {
  Command c{"split-image", {}, SeedKind::kPng, "", [](const std::string& in, const std::string& dir) {
              return std::vector<std::string>{"split-image", in, path_join(dir, "out")};
            }};
  c.check = [](const test::RunResult& r, const CaseFiles& f) {
    ASSERT_NO_FATAL_FAILURE(expect_object_result(r));
    const std::string out = path_join(f.dir, "out");
    EXPECT_TRUE(std::filesystem::is_directory(out)) << "the output folder is made before the image is read";
    if (r.status != 0) return;
    const Json j = parse_json(last_line(r.out));
    ASSERT_TRUE(j["pages"].is_array() && j["pages"].size() == 2) << r.out;
    EXPECT_EQ(j["pages"][0], path_join(out, "page_1_left.png"));
    EXPECT_EQ(j["pages"][1], path_join(out, "page_1_right.png"));
    ASSERT_TRUE(j["split_ratio"].is_number_float()) << r.out;
    EXPECT_GE(j["split_ratio"].get<double>(), 0.0);
    EXPECT_LE(j["split_ratio"].get<double>(), 1.0);
    const RgbImage page = decode_in_process(f.input);
    const RgbImage left = decode_output(j["pages"][0].get<std::string>());
    const RgbImage right = decode_output(j["pages"][1].get<std::string>());
    ASSERT_FALSE(page.empty() || left.empty() || right.empty());
    EXPECT_EQ(left.rows, right.rows);
    if (std::max(page.cols, page.rows) <= 2500) {  // larger pages are scaled down first
      EXPECT_EQ(left.rows, page.rows);
      EXPECT_LE(left.cols, page.cols);
      EXPECT_LE(right.cols, page.cols);
      EXPECT_GE(left.cols + right.cols, page.cols) << "the columns overlap at the gutter";
    }
  };
  run_image_command_cases(c, 0x5B11, 3);
}

// autocrop: the trimmed image written to the given path at the size the
// result reports, no larger than the input; nothing written on a failure.
TEST(FuzzCommands, Autocrop) {
  Command c{"autocrop", {}, SeedKind::kPng, "", [](const std::string& in, const std::string& dir) {
              return std::vector<std::string>{"autocrop", in, path_join(dir, "trimmed.png")};
            }};
  c.check = [](const test::RunResult& r, const CaseFiles& f) {
    const std::string out = path_join(f.dir, "trimmed.png");
    const std::optional<Json> result = written_result(r, out, "trim");
    if (!result) return;
    const Json& j = *result;
    for (const char* key : {"orig_width", "orig_height", "new_width", "new_height"})
      ASSERT_TRUE(j[key].is_number_integer()) << key << ": " << r.out;
    const RgbImage in = decode_in_process(f.input), trimmed = decode_output(out);
    ASSERT_FALSE(in.empty() || trimmed.empty());
    EXPECT_EQ(j["orig_width"], in.cols);
    EXPECT_EQ(j["orig_height"], in.rows);
    EXPECT_EQ(j["new_width"], trimmed.cols);
    EXPECT_EQ(j["new_height"], trimmed.rows);
    EXPECT_LE(trimmed.cols, in.cols);
    EXPECT_LE(trimmed.rows, in.rows);
    EXPECT_NEAR(j["ratio_w"].get<double>(), static_cast<double>(trimmed.cols) / in.cols, 5e-7);
    EXPECT_NEAR(j["ratio_h"].get<double>(), static_cast<double>(trimmed.rows) / in.rows, 5e-7);
  };
  run_image_command_cases(c, 0xA7C, 3);
}

// deskew-image: the output written where the result says, in the input's
// frame; an angle of 0.0 means the decoded input written unchanged, any other
// lies past the deadband. A file that was not read or written is a failure
// here, and leaves no output behind.
TEST(FuzzCommands, DeskewImage) {
  Command c{"deskew-image", {}, SeedKind::kPng, "", [](const std::string& in, const std::string& dir) {
              return std::vector<std::string>{"deskew-image", in, path_join(dir, "straight.png")};
            }};
  c.check = [](const test::RunResult& r, const CaseFiles& f) {
    const std::string out = path_join(f.dir, "straight.png");
    const std::optional<Json> result = written_result(r, out, "straightening");
    if (!result) return;
    const Json& j = *result;
    ASSERT_TRUE(j["deskew_angle"].is_number_float()) << r.out;
    const double angle = j["deskew_angle"].get<double>();
    const RgbImage in = decode_in_process(f.input), straight = decode_output(out);
    ASSERT_FALSE(in.empty() || straight.empty());
    EXPECT_EQ(straight.size(), in.size());
    if (angle == 0.0) {
      EXPECT_EQ(cv::norm(straight, in, cv::NORM_INF), 0.0) << "an unchanged image must be written as decoded";
    } else {
      EXPECT_GE(std::abs(angle), 0.4) << r.out;
      EXPECT_LE(std::abs(angle), 45.0) << r.out;
    }
  };
  run_image_command_cases(c, 0xDE5, 3);
}

#ifndef _WIN32

// Every path place of the exam document (13 of them, two read both as a
// picture and as a PDF) handed every kind of hostile path: what is not a
// regular file, a name with a NUL inside, links that lead nowhere, files of
// the wrong kind. Each run ends promptly in the pass's success line or its
// error line, in UTF-8, without much memory, and leaves every input as it was.
TEST(FuzzCommands, GenerateFiguresWithHostilePathsInEveryPlace) {
  const std::string dir = test::make_temp_dir("fuzz_cli_paths");
  const std::string pdf = seed_pdf_file(dir);
  const std::string png = path_join(dir, "page.png");
  write_file_bytes(png, image_seeds().front().bytes);
  const std::string fifo = path_join(dir, "pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = path_join(dir, "folder.pdf");
  make_dirs(folder);
  auto link = [&](const std::string& name, const std::string& to) {
    const std::string p = path_join(dir, name);
    std::filesystem::create_symlink(to, p);
    return p;
  };
  const std::string empty = path_join(dir, "empty.png");
  write_file_bytes(empty, "", 0);
  const std::string json_as_picture = path_join(dir, "doc.png");
  write_file_bytes(json_as_picture, "{}", 2);
  const std::vector<std::string> kinds = {
      fifo,
      "/dev/zero",
      link("random.png", "/dev/urandom"),
      link("zero.pdf", "/dev/zero"),
      folder,
      png + std::string(1, '\0') + "x.png",
      pdf + std::string(1, '\0') + "x.pdf",
      link("dangling.png", path_join(dir, "nothing.png")),
      link("loop.pdf", path_join(dir, "loop.pdf")),
      empty,
      json_as_picture,
      png,  // a picture where a PDF belongs, and the other way round
      pdf,
  };
  const Json box = Json::array({100, 100, 500, 600});
  auto block = [](const std::string& p) { return Json{{"pdf_path", p}, {"page_idx", 0}}; };
  using Setter = std::function<void(Json& doc, Json& q, const std::string& v)>;
  const std::vector<std::pair<const char*, Setter>> places = {
      {"figure image_path", [&](Json&, Json& q, const std::string& v) { q["figures"] = Json::array({{{"image_path", v}}}); }},
      {"figure path", [&](Json&, Json& q, const std::string& v) { q["figures"] = Json::array({{{"path", v}}}); }},
      {"figure restored_image_path",
       [&](Json&, Json& q, const std::string& v) { q["figures"] = Json::array({{{"restored_image_path", v}}}); }},
      {"figure source_image",
       [&](Json&, Json& q, const std::string& v) { q["figures"] = Json::array({{{"source_image", v}, {"box_2d", box}}}); }},
      {"figure _vector_crop",
       [&](Json&, Json& q, const std::string& v) { q["figures"] = Json::array({{{"_vector_crop", block(v)}, {"box_2d", box}}}); }},
      {"question page_image_path",
       [&](Json&, Json& q, const std::string& v) {
         q["page_image_path"] = v;
         q["figures"] = Json::array({{{"box_2d", box}}});
       }},
      {"document pdf_path",
       [&](Json& d, Json& q, const std::string& v) {
         d["pdf_path"] = v;
         q["figures"] = Json::array({{{"box_2d", box}}});
         q["options"] = Json::array({{{"box_2d", box}}});
       }},
      {"question _vector_crop",
       [&](Json&, Json& q, const std::string& v) {
         q["_vector_crop"] = block(v);
         q["options"] = Json::array({{{"box_2d", box}}});
       }},
      {"table _vector_crop",
       [&](Json&, Json& q, const std::string& v) { q["tables"] = Json::array({{{"box_2d", box}, {"_vector_crop", block(v)}}}); }},
      {"option _vector_crop",
       [&](Json&, Json& q, const std::string& v) { q["options"] = Json::array({{{"box_2d", box}, {"_vector_crop", block(v)}}}); }},
      {"option source_image",
       [&](Json&, Json& q, const std::string& v) { q["options"] = Json::array({{{"box_2d", box}, {"source_image", v}}}); }},
      {"option figure source_image",
       [&](Json&, Json& q, const std::string& v) {
         q["options"] = Json::array({{{"figure", {{"box_2d", box}, {"source_image", v}}}}});
       }},
      {"option figure _vector_crop",
       [&](Json&, Json& q, const std::string& v) {
         q["options"] = Json::array({{{"figure", {{"box_2d", box}, {"_vector_crop", block(v)}}}}});
       }},
  };
  const std::string png_bytes = read_file_text(png), pdf_bytes = read_file_text(pdf);
  int runs = 0, succeeded = 0;
  for (const auto& [place, set] : places) {
    for (const std::string& kind : kinds) {
      for (const char* mode : {"publisher", "scanned"}) {
        SCOPED_TRACE(std::string(place) + " = " + escape_unprintable(kind) + ", " + mode);
        Json doc = Json::object();
        Json q = Json::object();
        q["number"] = 1;
        set(doc, q, kind);
        doc["questions"] = Json::array({q});
        const std::string json = path_join(dir, "exam.json");
        const std::string text = doc.dump();
        write_file_bytes(json, text.data(), text.size());
        const auto r = test::run_engine({"generate-figures", json, path_join(dir, "figs"), "--engine-mode", mode},
                                        kRunLimitS);
        ++runs;
        ASSERT_FALSE(r.timed_out) << "no answer within " << kRunLimitS << " s";
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
        EXPECT_TRUE(is_valid_utf8(r.out) && is_valid_utf8(r.err)) << r.out << r.err;
        if (r.status == 0) {
          ++succeeded;
          EXPECT_EQ(last_line(r.out), "Successfully processed exam figures.") << r.out;
        } else {
          EXPECT_EQ(r.err.rfind("Error in generate-figures: ", 0), 0u) << r.err;
          EXPECT_EQ(read_file_text(json), text) << "a failed pass rewrote its document";
        }
        struct stat st {};
        ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(read_file_text(png), png_bytes);
        EXPECT_EQ(read_file_text(pdf), pdf_bytes);
      }
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "KB: a run took a device's endless bytes into memory";
  std::printf("hostile paths: %d runs, %d succeeded, %d failed cleanly; largest run %ld MB\n", runs, succeeded,
              runs - succeeded, usage.ru_maxrss / 1024);
}

// The document named like each file the pass writes (figures, the table,
// options, the rendering of a PDF page): refused before anything is written,
// the document left as it was.
TEST(FuzzCommands, GenerateFiguresOverADocumentNamedLikeItsOutputs) {
  const std::string pdf = seed_pdf_file(test::make_temp_dir("fuzz_cli_names_pdf"));
  std::string doc = seed_exam_document();
  const std::string quoted = json_quote(pdf, false);
  for (std::size_t at = 0; (at = doc.find("\"exam.pdf\"", at)) != std::string::npos; at += quoted.size())
    doc.replace(at, 10, quoted);
  // A second question cut from the PDF page rendered whole.
  Json j = parse_json(doc);
  j["questions"][1]["page_image_path"] = pdf;
  j["questions"][1]["figures"] = Json::array({{{"box_2d", Json::array({100, 100, 400, 600})}}});
  doc = j.dump(2);
  const std::string dir = test::make_temp_dir("fuzz_cli_names");
  for (const char* mode : {"publisher", "scanned"}) {
    // What a plain run writes.
    const std::string plain = path_join(dir, std::string("plain_") + mode);
    make_dirs(plain);
    const std::string plain_json = path_join(plain, "exam.json");
    write_file_bytes(plain_json, doc.data(), doc.size());
    const std::string figs = path_join(plain, "figs");
    ASSERT_EQ(test::run_engine({"generate-figures", plain_json, figs, "--engine-mode", mode}, kRunLimitS).status, 0);
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(fs_path(figs))) written.push_back(utf8_path(e.path().filename()));
    ASSERT_GE(written.size(), 3u) << mode;
    for (const std::string& name : written) {
      SCOPED_TRACE(std::string(mode) + ": " + name);
      const std::string out = path_join(dir, std::string("named_") + mode + "_" + name);
      make_dirs(out);
      const std::string json = path_join(out, name);
      write_file_bytes(json, doc.data(), doc.size());
      const auto r = test::run_engine({"generate-figures", json, out, "--engine-mode", mode}, kRunLimitS);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(r.err, "Error in generate-figures: The input file " + json +
                           " is also one of this command's output files; nothing was written\n");
      EXPECT_EQ(read_file_text(json), doc);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fs_path(out)), std::filesystem::directory_iterator()),
                1);
    }
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace ee::fuzz
