// End-to-end runs on hostile inputs: FIFOs, devices and folders named as
// input files, document values naming a file with a NUL inside, documents
// that are not UTF-8, read-only or reached through a link, a run terminated
// while it rewrites its document, a decompression bomb and PDFs whose page
// tree cannot be read.
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "common/text.h"
#include "figure_generator/figure_steps.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostile_pdf.h"
#include "pdf_fixture.h"
#include "stalled_run.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

namespace ee {
namespace {

namespace fs = std::filesystem;
using test::run_engine;

constexpr double kLimitS = 60;

std::string last_line(const std::string& out) {
  std::string s = out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  const auto nl = s.find_last_of('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

std::string sample_pdf(const std::string& dir, const std::string& name = "exam.pdf") {
  test::PdfFixture f;
  f.add_page(test::Content(842).rect_fill(100, 100, 300, 260).text(72, 80, "1. Look at the figure."));
  return f.save(path_join(dir, name));
}

std::string sample_png(const std::string& dir, const std::string& name) {
  RgbImage img(60, 90, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(img, cv::Point(20, 10), cv::Point(70, 50), cv::Scalar(0, 0, 0), 3);
  const std::string p = path_join(dir, name);
  write_image_file(p, img);
  return p;
}

void write_text(const std::string& path, const std::string& text) { write_file_bytes(path, text.data(), text.size()); }

#ifndef _WIN32

// Every command that reads a file, handed a FIFO, a device, a link to a
// device or a folder in its place: a prompt failure in the command's own
// form that names the path and what it is. (A FIFO used to stall the run
// for ever; a device was read until memory ran out.)
TEST(HostileInputs, CommandsRefuseInputsThatAreNotRegularFiles) {
  const std::string dir = test::make_temp_dir("hostile_inputs");
  const std::string fifo = path_join(dir, "in.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = path_join(dir, "folder.pdf");
  make_dirs(folder);
  const std::string link = path_join(dir, "random.png");
  fs::create_symlink("/dev/urandom", fs_path(link));
  const std::string pdf = sample_pdf(dir);
  struct Kind {
    std::string path, words;
  };
  const Kind kinds[] = {{fifo, "is a FIFO"}, {"/dev/zero", "is a device"}, {link, "is a device"},
                        {folder, "is a folder"}};
  struct Command {
    std::string name;
    std::function<std::vector<std::string>(const std::string&)> args;
  };
  const std::string out = path_join(dir, "out");
  const Command commands[] = {
      {"split", [&](const std::string& in) { return std::vector<std::string>{"split", in, out}; }},
      {"split-image", [&](const std::string& in) { return std::vector<std::string>{"split-image", in, out}; }},
      {"crop", [&](const std::string& in) { return std::vector<std::string>{"crop", in, "0", path_join(out, "c.png")}; }},
      {"crop-meta",
       [&](const std::string& in) {
         return std::vector<std::string>{"crop", pdf, "0", path_join(out, "c.png"), "--box2d", "100,100,300,500",
                                         "--vector-meta", in, "--image-path", "page_1.png"};
       }},
      {"autocrop", [&](const std::string& in) { return std::vector<std::string>{"autocrop", in, path_join(out, "a.png")}; }},
      {"deskew-image",
       [&](const std::string& in) { return std::vector<std::string>{"deskew-image", in, path_join(out, "d.png")}; }},
      {"generate-figures",
       [&](const std::string& in) { return std::vector<std::string>{"generate-figures", in, path_join(out, "figs")}; }},
      {"detect-table-box",
       [&](const std::string& in) {
         return std::vector<std::string>{"detect-table-box", in, "0", "0", "300", "100", "100", "300", "500"};
       }},
  };
  for (const Command& c : commands) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(c.name + " " + k.path);
      const auto start = std::chrono::steady_clock::now();
      const auto r = run_engine(c.args(k.path), kLimitS);
      ASSERT_FALSE(r.timed_out) << "the run never ended";
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
      if (c.name == "detect-table-box") {  // no table found in what cannot be read
        EXPECT_EQ(r.out, "null\n");
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      const std::string said = c.name == "generate-figures" ? r.err : last_line(r.out);
      EXPECT_NE(said.find(json_quote(k.path).substr(1, json_quote(k.path).size() - 2)), std::string::npos) << said;
      EXPECT_NE(said.find(k.words), std::string::npos) << said;
    }
  }
}

// The figure pass over documents whose path values hold a NUL: the text
// before it names a real file, which must never be opened (a NUL cuts a C
// file name short: the value would silently name another file).
TEST(HostileInputs, ADocumentPathWithANulInsideNamesNothing) {
  if (!test::stall_shim_available()) GTEST_SKIP() << "no preload shim on this platform";
  const std::string dir = test::make_temp_dir("hostile_nul");
  const std::string pic = sample_png(dir, "nul_target.png");
  const std::string pdf = sample_pdf(dir, "nul_target.pdf");
  const std::string page = sample_png(dir, "page.png");
  const std::string real_pdf = sample_pdf(dir, "exam.pdf");
  const std::string nul_png = pic + std::string(1, '\0') + "x.png";
  const std::string nul_pdf = pdf + std::string(1, '\0') + "x.pdf";
  const Json box = Json::array({100, 100, 500, 600});
  auto vc = [&](const std::string& p) {
    Json b = Json::object();
    b["pdf_path"] = p;
    b["page_idx"] = 0;
    return b;
  };
  struct Place {
    const char* name;
    std::function<void(Json& doc, Json& q)> set;
  };
  const Place places[] = {
      {"figure image_path", [&](Json&, Json& q) { q["figures"] = Json::array({{{"image_path", nul_png}}}); }},
      {"figure path", [&](Json&, Json& q) { q["figures"] = Json::array({{{"path", nul_png}}}); }},
      {"figure restored_image_path",
       [&](Json&, Json& q) { q["figures"] = Json::array({{{"restored_image_path", nul_png}}}); }},
      {"figure source_image",
       [&](Json&, Json& q) { q["figures"] = Json::array({{{"source_image", nul_png}, {"box_2d", box}}}); }},
      {"figure image_path of a PDF",
       [&](Json&, Json& q) { q["figures"] = Json::array({{{"image_path", nul_pdf}, {"box_2d", box}}}); }},
      {"figure _vector_crop",
       [&](Json&, Json& q) { q["figures"] = Json::array({{{"_vector_crop", vc(nul_pdf)}, {"box_2d", box}}}); }},
      {"question page_image_path",
       [&](Json&, Json& q) {
         q["page_image_path"] = nul_png;
         q["figures"] = Json::array({{{"box_2d", box}}});
       }},
      {"question page_image_path of a PDF",
       [&](Json&, Json& q) {
         q["page_image_path"] = nul_pdf;
         q["figures"] = Json::array({{{"box_2d", box}}});
       }},
      {"document pdf_path",
       [&](Json& d, Json& q) {
         d["pdf_path"] = nul_pdf;
         q["page_image_path"] = "page_1_left.png";
         q["figures"] = Json::array({{{"box_2d", box}}});
       }},
      {"question _vector_crop",
       [&](Json&, Json& q) {
         q["_vector_crop"] = vc(nul_pdf);
         q["options"] = Json::array({{{"box_2d", box}}});
       }},
      {"table _vector_crop",
       [&](Json&, Json& q) { q["tables"] = Json::array({{{"box_2d", box}, {"_vector_crop", vc(nul_pdf)}}}); }},
      {"option _vector_crop",
       [&](Json&, Json& q) { q["options"] = Json::array({{{"box_2d", box}, {"_vector_crop", vc(nul_pdf)}}}); }},
      {"option source_image",
       [&](Json&, Json& q) { q["options"] = Json::array({{{"box_2d", box}, {"source_image", nul_png}}}); }},
      {"option figure source_image",
       [&](Json&, Json& q) {
         q["options"] = Json::array({{{"figure", {{"box_2d", box}, {"source_image", nul_png}}}}});
       }},
      {"option figure _vector_crop",
       [&](Json&, Json& q) {
         q["options"] = Json::array({{{"figure", {{"box_2d", box}, {"_vector_crop", vc(nul_pdf)}}}}});
       }},
  };
  for (const char* mode : {"publisher", "scanned"}) {
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(p.name) + ", " + mode);
      Json doc = Json::object();
      Json q = Json::object();
      q["number"] = 1;
      p.set(doc, q);
      doc["questions"] = Json::array({q});
      const std::string json = path_join(dir, "exam.json");
      write_text(json, doc.dump());
      test::StalledRun run({"generate-figures", json, path_join(dir, "figs"), "--engine-mode", mode},
                           {.on_write = false, .path_match = "nul_target"});
      if (run.wait_until_stalled()) {
        ADD_FAILURE() << "the file before the NUL was opened";
        run.resume();
      }
      const auto r = run.finish();
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.out << r.err;
    }
  }
}

// A document that is not UTF-8: the failure line quotes the bytes where the
// parser stopped, escaped, so the line itself is UTF-8.
TEST(HostileInputs, MessagesQuotingInputThatIsNotUtf8AreEscaped) {
  const std::string dir = test::make_temp_dir("hostile_utf8");
  const std::string json = path_join(dir, "exam.json");
  write_text(json, "{\"questions\": [\xff\xfe]}");
  const auto r = run_engine({"generate-figures", json, path_join(dir, "figs")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(is_valid_utf8(r.err)) << r.err;
  EXPECT_NE(r.err.find("last read: '\"questions\": [\\xff'"), std::string::npos) << r.err;
  EXPECT_EQ(read_file_text(json), "{\"questions\": [\xff\xfe]}");
}

std::string one_figure_document(const std::string& dir) {
  Json doc = Json::object();
  doc["questions"] = Json::array({{{"number", 1}, {"figures", Json::array({{{"type", "triangle"}}})}}});
  const std::string json = path_join(dir, "exam.json");
  write_text(json, doc.dump(2));
  return json;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs_path(dir), ec)) out.push_back(utf8_path(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// A read-only document is refused before any image is made, and stays as it
// was, read-only (it used to be replaced and come back writable).
TEST(DocumentWriteBack, AReadOnlyDocumentIsRefusedBeforeAnyImage) {
  const std::string dir = test::make_temp_dir("wb_readonly");
  const std::string json = one_figure_document(dir);
  const std::string before = read_file_text(json);
  fs::permissions(fs_path(json), fs::perms(0444));
  const std::string figs = path_join(dir, "figs");
  const auto r = run_engine({"generate-figures", json, figs});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error in generate-figures: Cannot rewrite " + json +
                       ": the file is read-only; it was left as it was\n");
  EXPECT_EQ(read_file_text(json), before);
  EXPECT_EQ(fs::status(fs_path(json)).permissions(), fs::perms(0444));
  EXPECT_TRUE(names_in(figs).empty()) << "an image was written";
}

// A document reached through a link: the link stays, its target is
// rewritten in its own folder and keeps its permission bits.
TEST(DocumentWriteBack, ALinkedDocumentIsRewrittenThroughItsLink) {
  const std::string dir = test::make_temp_dir("wb_link");
  const std::string store = path_join(dir, "store");
  make_dirs(store);
  const std::string target = one_figure_document(store);
  fs::permissions(fs_path(target), fs::perms(0600));
  const std::string link = path_join(dir, "exam.json");
  fs::create_symlink(fs_path(target), fs_path(link));
  const auto r = run_engine({"generate-figures", link, path_join(dir, "figs")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fs_path(link))));
  EXPECT_NE(read_file_text(target).find("\"image_path\""), std::string::npos);
  EXPECT_EQ(fs::status(fs_path(target)).permissions(), fs::perms(0600));
  EXPECT_EQ(names_in(store), std::vector<std::string>{"exam.json"});
}

// Terminated while the new document is being written: the document stays
// as it was and the temporary file goes with the run (it used to stay).
TEST(DocumentWriteBack, ARunTerminatedWhileWritingLeavesNoTemporaryFile) {
  if (!test::stall_shim_available()) GTEST_SKIP() << "no preload shim on this platform";
  const std::string dir = test::make_temp_dir("wb_kill");
  const std::string json = one_figure_document(dir);
  const std::string before = read_file_text(json);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    test::StalledRun run({"generate-figures", json, path_join(dir, "figs")},
                         {.on_write = true, .path_match = "/.exam.json.tmp"});
    ASSERT_TRUE(run.wait_until_stalled()) << "the run never opened a temporary document";
    EXPECT_EQ(read_file_text(json), before);
    run.send(sig);
    const auto r = run.finish();
    EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
    EXPECT_EQ(read_file_text(json), before);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"exam.json", "figs"}));
  }
}

// A question whose figure, table and option are all cut from one PDF.
Json cut_question(const std::string& pdf) {
  Json block = Json::object();
  block["pdf_path"] = pdf;
  block["page_idx"] = 0;
  Json q = Json::object();
  q["number"] = 1;
  q["_vector_crop"] = block;
  q["figures"] = Json::array({{{"box_2d", Json::array({100, 150, 330, 520})}, {"_vector_crop", block}}});
  q["tables"] = Json::array({{{"box_2d", Json::array({90, 140, 340, 530})}}});
  q["options"] = Json::array({{{"box_2d", Json::array({110, 160, 320, 510})}}});
  return q;
}

std::string figure_output_name(const Json& figure) {
  return figure_file_name(0, 0, figure_name_text(0, 0, "", "", &figure["box_2d"], ""));
}

std::string refusal(const std::string& input) {
  return "Error in generate-figures: The input file " + input +
         " is also one of this command's output files; nothing was written\n";
}

// The document named like one of the pass's own outputs: refused before
// anything is written (it used to be overwritten by the image).
TEST(InputsNamedLikeOutputs, TheDocumentNamedLikeAnOutputIsRefused) {
  const std::string dir = test::make_temp_dir("named_doc");
  const std::string pdf = sample_pdf(dir);
  const std::string figs = path_join(dir, "figs");
  make_dirs(figs);
  Json q = cut_question(pdf);
  const std::string fig_name = figure_output_name(q["figures"][0]);
  Json paged = Json::object();
  paged["number"] = 2;
  paged["page_image_path"] = pdf;
  paged["figures"] = Json::array({{{"box_2d", Json::array({100, 150, 330, 520})}}});
  for (const std::string& name : {fig_name, std::string("q1_table_0.png"), std::string("q1_opt_1.png"),
                                  std::string("_temp_pdf_render_q2_0.png")}) {
    SCOPED_TRACE(name);
    Json doc = Json::object();
    doc["questions"] = Json::array({q, paged});
    const std::string json = path_join(figs, name);
    write_text(json, doc.dump(2));
    const std::string before = read_file_text(json);
    for (const char* mode : {"publisher", "scanned"}) {
      if (name == "q1_table_0.png" && std::string(mode) == "scanned") continue;  // no table pass there
      const auto r = run_engine({"generate-figures", json, figs, "--engine-mode", mode});
      EXPECT_EQ(r.status, 1) << mode << "\n" << r.out;
      EXPECT_EQ(r.err, refusal(json)) << mode;
      EXPECT_EQ(r.out, "") << mode;
      EXPECT_EQ(read_file_text(json), before) << mode;
      EXPECT_EQ(names_in(figs), std::vector<std::string>{name}) << mode << ": something was written";
    }
    fs::remove(fs_path(json));
  }
}

// A picture or page image named like an output: refused before anything is
// written (a crop used to replace it, and later questions were cut from the
// crop). A picture that is its figure's own output, as in a document the
// pass rewrote, is adopted onto itself as before.
TEST(InputsNamedLikeOutputs, APageImageOrPictureNamedLikeAnOutputIsRefused) {
  const std::string dir = test::make_temp_dir("named_inputs");
  const std::string pdf = sample_pdf(dir);
  const std::string figs = path_join(dir, "figs");
  make_dirs(figs);
  const Json box = Json::array({100, 150, 330, 520});
  const std::string page = sample_png(figs, "q1_opt_1.png");
  const std::string page_bytes = read_file_text(page);
  Json own = Json::object();
  own["box_2d"] = box;
  own["source_image"] = path_join(figs, figure_output_name(own));
  struct Case {
    const char* what;
    Json questions;
    std::string refused;
  };
  const Json option = {{"box_2d", box}};
  const Case cases[] = {
      {"a page image named like the question's option",
       Json::array({{{"number", 1}, {"page_image_path", page}, {"figures", Json::array({{{"box_2d", box}}})},
                     {"options", Json::array({option})}}}),
       page},
      {"a figure traced from its own output", Json::array({{{"number", 1}, {"figures", Json::array({own})}}}),
       own["source_image"].get<std::string>()},
      {"a later question's page image that an earlier question writes",
       Json::array({{{"number", 1}, {"_vector_crop", {{"pdf_path", pdf}, {"page_idx", 0}}},
                     {"options", Json::array({option})}},
                    {{"number", 2}, {"page_image_path", path_join(figs, "q1_opt_1.png")},
                     {"figures", Json::array({{{"box_2d", box}}})}}}),
       path_join(figs, "q1_opt_1.png")},
      {"a picture that another item's output replaces",
       Json::array({{{"number", 1}, {"figures", Json::array({{{"image_path", page}}})},
                     {"options", Json::array({{{"box_2d", box}, {"source_image", pdf}}})},
                     {"_vector_crop", {{"pdf_path", pdf}, {"page_idx", 0}}}}}),
       page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json doc = Json::object();
    doc["questions"] = c.questions;
    const std::string json = path_join(dir, "exam.json");
    write_text(json, doc.dump(2));
    const std::string before = read_file_text(json);
    const auto r = run_engine({"generate-figures", json, figs});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, refusal(c.refused));
    EXPECT_EQ(read_file_text(json), before);
    EXPECT_EQ(read_file_text(page), page_bytes);
    EXPECT_EQ(names_in(figs), std::vector<std::string>{"q1_opt_1.png"}) << "something was written";
  }

  // Run twice: the second run reads a document whose figure names its own
  // output, and adopts that image onto itself, byte for byte.
  fs::remove(fs_path(page));
  Json doc = Json::object();
  doc["questions"] = Json::array({{{"number", 1}, {"figures", Json::array({{{"type", "triangle"}}})}}});
  const std::string json = path_join(dir, "again.json");
  write_text(json, doc.dump(2));
  ASSERT_EQ(run_engine({"generate-figures", json, figs}).status, 0);
  const std::string first = read_file_text(json);
  const std::vector<std::string> made = names_in(figs);
  ASSERT_EQ(made.size(), 1u);
  const std::string image = read_file_text(path_join(figs, made[0]));
  const auto again = run_engine({"generate-figures", json, figs});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Existing physical diagram adopted"), std::string::npos) << again.out;
  EXPECT_EQ(parse_json(read_file_text(json))["questions"][0]["figures"][0]["image_path"],
            parse_json(first)["questions"][0]["figures"][0]["image_path"]);
  EXPECT_EQ(names_in(figs), made);
  EXPECT_EQ(read_file_text(path_join(figs, made[0])), image);
}

// Killed while a publisher-mode crop is being written: the output's name
// holds the earlier complete image or nothing, never a truncated one (each
// crop used to be opened under its final name, which a kill left empty).
TEST(ImageWrites, AKilledRunLeavesNoTruncatedImage) {
  if (!test::stall_shim_available()) GTEST_SKIP() << "no preload shim on this platform";
  const std::string dir = test::make_temp_dir("killed_crop");
  const std::string pdf = sample_pdf(dir);
  const std::string figs = path_join(dir, "figs");
  Json doc = Json::object();
  const Json q = cut_question(pdf);
  doc["questions"] = Json::array({q});
  const std::string json = path_join(dir, "exam.json");
  write_text(json, doc.dump(2));
  const std::string fig = figure_output_name(q["figures"][0]);
  for (const std::string& name : {fig, std::string("q1_table_0.png"), std::string("q1_opt_1.png")}) {
    SCOPED_TRACE(name);
    const std::string out = path_join(figs, name);
    for (const bool earlier : {false, true}) {
      std::error_code ec;
      fs::remove_all(fs_path(figs), ec);
      std::string previous;
      if (earlier) {
        ASSERT_EQ(run_engine({"generate-figures", json, figs}).status, 0);
        write_text(json, doc.dump(2));
        previous = read_file_text(out);
      }
      test::StalledRun run({"generate-figures", json, figs}, {.on_write = true, .path_match = name});
      ASSERT_TRUE(run.wait_until_stalled()) << "the run never wrote " << name;
      run.send(SIGKILL);
      EXPECT_EQ(run.finish().status, 128 + SIGKILL);
      if (!earlier) {
        EXPECT_FALSE(path_exists(out)) << "a half-written " << name << " was left";
      } else {
        ASSERT_TRUE(path_exists(out));
        EXPECT_TRUE(read_file_text(out) == previous) << "the earlier image was replaced by a part of the new one";
      }
      EXPECT_EQ(read_file_text(json), doc.dump(2));
    }
  }
}

// Two runs into one figure folder: one reads its option crop back while the
// other is writing the same name. The reader must see a whole image (it used
// to meet the other run's truncated file: "Cannot decode image file").
TEST(ImageWrites, RunsIntoOneFolderNeverReadHalfWrittenCrops) {
  if (!test::stall_shim_available()) GTEST_SKIP() << "no preload shim on this platform";
  const std::string dir = test::make_temp_dir("two_runs");
  const std::string pdf = sample_pdf(dir);
  const std::string figs = path_join(dir, "figs");
  Json doc = Json::object();
  doc["questions"] = Json::array({cut_question(pdf)});
  const std::string a_json = path_join(dir, "a.json"), b_json = path_join(dir, "b.json");
  write_text(a_json, doc.dump(2));
  write_text(b_json, doc.dump(2));
  const std::string crop = "q1_opt_1.png";
  test::StalledRun a({"generate-figures", a_json, figs}, {.on_write = false, .path_match = crop});
  ASSERT_TRUE(a.wait_until_stalled()) << "run A never read its option crop back";
  test::StalledRun b({"generate-figures", b_json, figs}, {.on_write = true, .path_match = crop});
  ASSERT_TRUE(b.wait_until_stalled()) << "run B never wrote the option crop";
  a.resume();
  const auto ra = a.finish();
  EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
  EXPECT_NE(ra.out.find("Q1: [Option 1] Vector/Raster crop success"), std::string::npos) << ra.out;
  b.resume();
  const auto rb = b.finish();
  EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
  EXPECT_NO_THROW(decode_image_file(path_join(figs, crop)));
  for (const std::string& name : names_in(figs)) EXPECT_NE(name[0], '.') << "a temporary file was left: " << name;
}

#endif  // !_WIN32

// A PDF of 2 KB whose page expands to 1.6 GB when drawn: split and crop
// fail promptly with the memory limit named (they used to take the memory);
// the figure pass warns and goes on.
TEST(PdfLimitsCli, ADecompressionBombFailsAtTheMemoryLimit) {
  const std::string dir = test::make_temp_dir("bomb_cli");
  const std::string pdf = path_join(dir, "bomb.pdf");
  const std::string bytes = test::decompression_bomb_pdf();
  write_text(pdf, bytes);
  const std::string limit = "cannot render PDF page 0: the page needs more memory than the limit of 1536 MB";
  const auto split = run_engine({"split", pdf, path_join(dir, "out")}, kLimitS);
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.out, "{\"success\": false, \"error\": \"" + limit + "\"}\n");
  const auto crop = run_engine({"crop", pdf, "0", path_join(dir, "c.png")}, kLimitS);
  EXPECT_EQ(crop.status, 1);
  EXPECT_NE(crop.out.find("needs more memory than the limit of 1536 MB"), std::string::npos) << crop.out;
  EXPECT_FALSE(path_exists(path_join(dir, "c.png")));

  // The figure cut from the whole page drawn at 300 dpi.
  Json doc = Json::object();
  doc["questions"] = Json::array(
      {{{"number", 1}, {"page_image_path", pdf}, {"figures", Json::array({{{"box_2d", Json::array({100, 100, 900, 900})}}})}}});
  const std::string json = path_join(dir, "exam.json");
  write_text(json, doc.dump());
  const auto figs = run_engine({"generate-figures", json, path_join(dir, "figs")}, kLimitS);
  EXPECT_EQ(figs.status, 0) << figs.err;
  EXPECT_NE(figs.out.find("Warning: Visual trace crop failed for Q1: " + limit), std::string::npos) << figs.out;
}

// split of a PDF whose page tree cannot be read fails naming the cause
// instead of answering success with no pages; an impossible page count is
// refused (it used to end in "std::bad_alloc"); an empty tree is no failure.
TEST(PdfLimitsCli, SplitOfAPdfWithoutReadablePagesFails) {
  const std::string dir = test::make_temp_dir("tree_cli");
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
  };
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
  const Case cases[] = {
      {"no_tree.pdf", test::raw_pdf({"<< /Type /Catalog >>"}),
       "{\"success\": false, \"error\": \"cannot read PDF DIR/no_tree.pdf: no page can be read, it has no page "
       "tree\"}"},
      {"billions.pdf",
       test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1400000000 /Kids [3 0 R] >>", page}),
       "{\"success\": false, \"error\": \"cannot read PDF DIR/billions.pdf: its page tree claims 1400000000 pages, "
       "more than the 4 objects of the file can hold\"}"},
      {"empty.pdf", test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>"}),
       "{\"success\": true, \"pages\": []}"},
  };
  for (const Case& c : cases) {
    const std::string pdf = path_join(dir, c.name);
    write_text(pdf, c.bytes);
    const auto r = run_engine({"split", pdf, path_join(dir, "out")}, kLimitS);
    std::string line = c.line;
    if (const auto at = line.find("DIR"); at != std::string::npos) line.replace(at, 3, dir);
    EXPECT_EQ(last_line(r.out), line);
    EXPECT_EQ(r.status, line.find("true") != std::string::npos ? 0 : 1);
  }
}

}  // namespace
}  // namespace ee
