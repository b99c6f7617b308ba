// The figure, table and crop passes on real exam papers of the shared corpus,
// judged against boxes measured by hand (truth/csat_figures.json, described in
// truth/README.md).
//
// Each paper is split once (`split --source-columns 2`, publisher mode); every
// item gets a loose, a shifted and a cut rough box on its column image, and
//   - generate-figures runs once per paper and variant on the document a host
//     would write: each question with its figures and tables, each with its
//     rough box and the `_vector_crop` record of its column image;
//   - crop --box2d runs once per item and variant with the split's own
//     vector_meta.json and the item's column image as --image-path.
// Every crop is found on its page and scored (real_paper_truth.h); the table
// of all crops is printed, known failures are measured but not asserted.
#include "real_paper_truth.h"

#include "cut/crop_check.h"
#include "record/review.h"

#include "common/files.h"
#include "common/image_io.h"
#include "figure_generator/exam_document.h"
#include "pdf_fixture.h"
#include "pdf_splitter/pdf_page.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <iostream>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ee {
namespace {

using namespace truth;
using test::run_engine;

// A crop may miss or overreach the item's ink by this much before it counts as
// cut or as holding foreign ink: the crops are found on a 150 dpi rendering of
// the page to within a quarter point, and anti-aliased edges of thin rules and
// glyphs differ by up to a pixel between that rendering and the 600 DPI crop.
// Foreign text or rules nearer than this to an item are not in these papers.
constexpr double kTolerancePt = 1.5;
// Crops are found on renderings of their pages at this resolution, and
// again at twice it where they fit poorly there: pictures that look alike
// (rows of answer options) differ only in details that half the resolution
// blurs.
constexpr double kFindDpi = 150.0;
constexpr double kCropDpi = 600.0;

class RealPapers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!corpus_present()) GTEST_SKIP() << "the corpus of real papers is not at " << corpus_dir();
  }
};

// One paper split into column images, with the split's own metadata.
struct Split {
  std::string pdf, dir, meta_path;
  Json meta;
};

// Where an item's PDF is.
using PdfOf = std::function<std::string(const Item&)>;

std::string corpus_pdf(const Item& it) { return absolute_path(path_join(corpus_dir(), it.corpus_file)); }

// Splits each PDF of the items once, into `columns` column images per page.
std::map<std::string, Split> split_papers(const std::vector<Item>& items, const std::string& dir, const PdfOf& pdf_of,
                                          int columns = 2) {
  std::map<std::string, Split> out;
  std::vector<std::string> files;
  for (const Item& it : items)
    if (!out.count(it.corpus_file)) {
      Split& s = out[it.corpus_file];
      s.pdf = pdf_of(it);
      s.dir = path_join(dir, "split_" + std::to_string(out.size()));
      s.meta_path = path_join(s.dir, "vector_meta.json");
      files.push_back(it.corpus_file);
    }
  std::vector<std::function<void()>> tasks;
  std::mutex m;
  std::vector<std::string> failures;
  for (const std::string& f : files)
    tasks.push_back([&, f] {
      Split& s = out.at(f);
      const auto r = run_engine({"split", s.pdf, s.dir, "--source-columns", std::to_string(columns)});
      std::lock_guard<std::mutex> lock(m);
      if (r.status != 0) failures.push_back(f + ": " + r.out + r.err);
    });
  run_parallel(std::move(tasks));
  for (const std::string& f : failures) ADD_FAILURE() << "split failed: " << f;
  for (auto& [f, s] : out)
    if (path_exists(s.meta_path)) s.meta = parse_json(read_file_text(s.meta_path));
  return out;
}

// The record of the column image that holds an item, and the frame its box_2d
// is measured in (x across the column range, y down the whole page).
struct Column {
  std::string key;
  Json record;
  Box frame;
};

Column column_of(const Split& s, const Item& it) {
  Column c;
  const std::string page = "page_" + std::to_string(it.page_idx + 1);
  c.key = path_join(s.dir, page + ".png");
  if (!s.meta.contains(c.key)) {
    const bool left = (it.truth.x0 + it.truth.x1) / 2 < number_value(s.meta.begin().value().at("page_w_pt"), "w") / 2;
    c.key = path_join(s.dir, page + (left ? "_left.png" : "_right.png"));
  }
  c.record = s.meta.at(c.key);
  c.frame = {number_value(c.record.at("column_x0_pt"), "x0"), 0.0, number_value(c.record.at("column_x1_pt"), "x1"),
             number_value(c.record.at("page_h_pt"), "h")};
  return c;
}

// What a page holds: its rendering for finding crops and its words, drawings
// and pictures for telling what a crop took in or left out.
struct PageFacts {
  PageImage image;
  PageModel model;
};

PageFacts facts_of(const PdfPage& page) {
  PageFacts f;
  const PdfPixmap pix = page.render_page(kFindDpi / 72.0);
  f.image = page_image_of(pix.image, kFindDpi / 72.0);
  f.model = model_of(page);
  return f;
}

// A crop to score: which item, how it was asked for, and the image that came
// back (empty when none did).
struct Made {
  const Item* item;
  std::string pipeline;
  Variant variant;
  Box rough;
  std::string image;  // path, empty when nothing was written or recorded
  std::string note;
  std::vector<std::string> review;  // the codes the pass gave the item
  std::string review_text;          // and its notes, for the failure messages
};

// Finds every crop on its page and scores it, one page at a time.
std::vector<Row> score_all(const std::vector<Made>& made, const PdfOf& pdf_of) {
  std::map<std::pair<std::string, int>, std::vector<const Made*>> by_page;
  for (const Made& m : made) by_page[{pdf_of(*m.item), m.item->page_idx}].push_back(&m);
  std::vector<Row> rows(made.size());
  std::vector<std::function<void()>> tasks;
  for (const auto& [key, list] : by_page)
    tasks.push_back([&, key = key, list = list] {
      PdfDocument doc = PdfDocument::open(key.first);
      const PdfPage page = doc.page(key.second);
      const PageFacts facts = facts_of(page);
      PageImage fine;  // made when a crop needs it
      for (const Made* m : list) {
        Row& r = rows[std::size_t(m - made.data())];
        r.item = m->item;
        r.pipeline = m->pipeline;
        r.variant = m->variant;
        r.rough = m->rough;
        if (const std::string* k = m->item->known(m->pipeline, m->variant)) r.known = *k;
        if (m->image.empty() || !path_exists(m->image)) {
          r.score.note = m->note.empty() ? "no image written" : m->note;
          continue;
        }
        std::string why;
        const std::optional<RgbImage> read = read_crop(m->image, why);
        if (!read) {
          r.score.note = why;
          continue;
        }
        const RgbImage& crop = *read;
        PlaceOptions opt;
        opt.crop_px_per_unit = kCropDpi / 72.0;
        // Near its item first, then on the whole page (a crop may reach far
        // past its item); where it fits poorly, the same at twice the
        // resolution.
        auto find = [&](const PageImage& page) {
          opt.search = grown(m->item->outer, 60.0);
          Placement p = place_crop(page, crop, opt);
          if (!p.found || p.score < 0.9) {
            opt.search = {};
            const Placement q = place_crop(page, crop, opt);
            if (q.found && q.score > p.score) p = q;
          }
          return p;
        };
        Placement p = find(facts.image);
        if (!p.found || p.score < 0.9) {
          if (fine.grey.empty()) {
            const PdfPixmap pix = page.render_page(2 * kFindDpi / 72.0);
            fine = page_image_of(pix.image, 2 * kFindDpi / 72.0);
          }
          const Placement q = find(fine);
          if (q.found && q.score > p.score) p = q;
        }
        r.score = score_crop(p, m->item->truth, kTolerancePt);
        if (r.score.produced && r.score.where.found && r.score.where.score < 0.5) {
          r.score.where.found = false;
          r.score.note = "not found on its page (best fit " + std::to_string(r.score.where.score) + ")";
        }
        r.seen = seen_on_page(facts.model, r.score, m->item->truth, kTolerancePt);
      }
    });
  run_parallel(std::move(tasks));
  return rows;
}

// The items of a truth file with the corpus path checked.
std::vector<Item> items_of(const Json& truth) {
  std::vector<Item> items = read_items(truth);
  for (const Item& it : items)
    EXPECT_TRUE(path_exists(path_join(corpus_dir(), it.corpus_file))) << it.id << ": " << it.corpus_file;
  return items;
}

// A crop that comes back broken is one crop that failed, never the end of the
// run: an empty or undecodable file is not read, and one a pixel across (a
// mend switched off, a render of nothing) is found nowhere, without OpenCV
// being asked to shrink it to nothing; either is scored as a crop that failed.
TEST(TruthHarness, BrokenCropsAreFailuresNotCrashes) {
  const std::string dir = test::make_temp_dir("brokencrops");
  RgbImage page_rgb(200, 300, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(page_rgb, cv::Rect(40, 50, 80, 60), cv::Scalar(0, 0, 0), cv::FILLED);
  const PageImage page = page_image_of(page_rgb, 150.0 / 72.0);
  PlaceOptions opt;  // a 600 DPI crop on a 150 dpi page: a quarter of its pixels across

  const std::string empty = path_join(dir, "empty.png");
  write_file_bytes(empty, nullptr, 0);
  std::string why;
  EXPECT_FALSE(read_crop(empty, why).has_value());
  EXPECT_NE(why.find("does not decode"), std::string::npos) << why;

  for (const cv::Size size : {cv::Size(1, 1), cv::Size(1, 400), cv::Size(3, 3)}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const std::string path = path_join(dir, "thin.png");
    write_image_file(path, RgbImage(size, CV_8UC3, cv::Scalar(0, 0, 0)));
    why.clear();
    const std::optional<RgbImage> crop = read_crop(path, why);
    ASSERT_TRUE(crop.has_value()) << why;
    Placement p;
    EXPECT_NO_THROW(p = place_crop(page, *crop, opt));
    EXPECT_FALSE(p.found);
    const Score s = score_crop(p, {10, 10, 40, 40}, 1.5);
    EXPECT_TRUE(s.cuts(1.5));
  }
}

// The truth set itself: every true box is the ink of its item (ink reaches
// each of its sides) and no ink lies between it and its outer bound, so a crop
// reaching to the bound takes nothing foreign. Catches a box measured on the
// wrong page, a region that held foreign ink, or a bound drawn past a neighbour.
TEST_F(RealPapers, TrueBoxesAreTheirItemsInkAndTheBoundsAreClear) {
  const Json truth = read_exam_document(truth_path("csat_figures.json"));
  const std::vector<Item> items = items_of(truth);
  ASSERT_GE(items.size(), 60u);
  std::map<std::string, PdfDocument> docs;
  std::set<std::string> ids;
  constexpr double kDpi = 200.0, s = kDpi / 72.0;
  for (const Item& it : items) {
    EXPECT_TRUE(ids.insert(it.id).second) << it.id << " is listed twice";
    EXPECT_TRUE(it.outer.contains(it.truth)) << it.id << ": bound " << show(it.outer) << " true " << show(it.truth);
    if (!docs.count(it.corpus_file)) docs.emplace(it.corpus_file, PdfDocument::open(path_join(corpus_dir(), it.corpus_file)));
    const PdfPage page = docs.at(it.corpus_file).page(it.page_idx);
    const Box area{std::max(0.0, it.outer.x0), std::max(0.0, it.outer.y0), std::min(page.width(), it.outer.x1),
                   std::min(page.height(), it.outer.y1)};
    const PdfPixmap pix = page.render_region({area.x0, area.y0, area.x1, area.y1}, s);
    const PageImage img = page_image_of(pix.image, s);
    const double ox = std::floor(area.x0 * s), oy = std::floor(area.y0 * s);
    auto px = [&](const Box& b) {
      return cv::Rect(int(std::lround(b.x0 * s - ox)), int(std::lround(b.y0 * s - oy)), int(std::lround(b.w() * s)),
                      int(std::lround(b.h() * s))) &
             cv::Rect(0, 0, img.ink.cols, img.ink.rows);
    };
    const cv::Rect t = px(it.truth);
    ASSERT_GT(t.area(), 0) << it.id;
    const cv::Rect b = cv::boundingRect(img.ink(t));
    const Box ink{(ox + t.x + b.x) / s, (oy + t.y + b.y) / s, (ox + t.x + b.x + b.width) / s,
                  (oy + t.y + b.y + b.height) / s};
    // A pixel at 200 dpi and the difference of the 600 DPI measurement.
    constexpr double kTight = 0.8;
    EXPECT_TRUE(ink.x0 - it.truth.x0 <= kTight && ink.y0 - it.truth.y0 <= kTight && it.truth.x1 - ink.x1 <= kTight &&
                it.truth.y1 - ink.y1 <= kTight)
        << it.id << ": the ink inside the true box " << show(it.truth) << " spans only " << show(ink);
    // The strips between the true box and the bound, each as long as the true
    // box's side, clear of the item's own edge and of the bound's pixel.
    const Box T = it.truth, O = it.outer;
    const Box strips[4] = {{O.x0 + 0.5, T.y0, T.x0 - kTight, T.y1},
                           {T.x0, O.y0 + 0.5, T.x1, T.y0 - kTight},
                           {T.x1 + kTight, T.y0, O.x1 - 0.5, T.y1},
                           {T.x0, T.y1 + kTight, T.x1, O.y1 - 0.5}};
    const char* names[4] = {"left", "top", "right", "bottom"};
    for (int k = 0; k < 4; ++k) {
      if (strips[k].w() <= 0 || strips[k].h() <= 0) continue;
      const cv::Rect r = px(strips[k]);
      if (r.area() <= 0) continue;
      const int n = cv::countNonZero(img.ink(r));
      EXPECT_EQ(n, 0) << it.id << ": ink between the true box and the bound on the " << names[k] << " ("
                      << show(strips[k]) << ")";
    }
  }
}

// The lists of a question an item goes into, by its role; with
// `tables_as_figures` a table goes among the figures, as some hosts list it.
const char* list_of(const Item& it, bool tables_as_figures = false) {
  if (it.is_table()) return tables_as_figures ? "figures" : "tables";
  if (it.role == "option") return "options";
  return "figures";
}

// The host's document for one paper and one kind of miss: each question with
// its figures, tables and options, each with its rough box on its column image
// and that image's `_vector_crop` record; `slots` receives, list by list in
// document order, the item and rough box of each entry.
using Slots = std::map<std::string, std::vector<std::pair<const Item*, Box>>>;

Json document_for(const Split& s, const std::vector<const Item*>& items, Variant v, Slots& slots,
                  bool tables_as_figures = false) {
  std::map<std::pair<int, int>, std::vector<const Item*>> questions;
  for (const Item* it : items) questions[{it->page_idx, it->question}].push_back(it);
  Json doc = Json::object();
  doc["subject"] = "science";
  doc["questions"] = Json::array();
  for (const auto& [key, list] : questions) {
    Json q = Json::object();
    q["number"] = key.second;
    q["_sourcePage"] = key.first;
    q["stem"] = list.front()->description;
    for (const char* name : {"figures", "tables", "options"}) q[name] = Json::array();
    for (const Item* it : list) {
      const Column c = column_of(s, *it);
      const Box rough = rough_box(it->id, v, it->truth);
      Json vc = c.record;
      vc["page_num"] = it->page_idx + 1;
      Json block = Json::object();
      block["box_2d"] = box2d_in(rough, c.frame);
      const std::string list = list_of(*it, tables_as_figures);
      if (list == "figures") {
        block["type"] = it->is_table() ? "table" : "diagram";
        block["description"] = it->description;
      }
      block["_vector_crop"] = vc;
      q[list].push_back(block);
      slots[list].push_back({it, rough});
    }
    doc["questions"].push_back(q);
  }
  return doc;
}

// generate-figures in publisher mode, once per PDF and variant, on the
// documents a host writes for them; scored as `pipeline`.
std::vector<Made> generated_figures(const std::vector<Item>& items, const std::map<std::string, Split>& splits,
                                    const std::string& pipeline = "figures", bool tables_as_figures = false) {
  std::vector<Made> made;
  std::mutex m;
  std::vector<std::function<void()>> tasks;
  for (const auto& [file, s] : splits) {
    if (s.meta.empty()) continue;
    std::vector<const Item*> mine;
    for (const Item& it : items)
      if (it.corpus_file == file) mine.push_back(&it);
    for (const Variant v : kVariants)
      tasks.push_back([&, v, mine, sp = &s] {
        Slots slots;
        const Json doc = document_for(*sp, mine, v, slots, tables_as_figures);
        const std::string base = path_join(sp->dir, pipeline + "_" + variant_name(v));
        const std::string doc_path = base + ".json";
        write_exam_document(doc_path, doc);
        const auto r = run_engine({"generate-figures", doc_path, base, "--engine-mode", "publisher"});
        const std::string failed = r.status != 0 ? "generate-figures failed: " + r.out + r.err : "";
        // The figures, then the tables, then the options.
        std::vector<Made> got;
        std::map<std::string, std::size_t> first;
        for (const char* name : {"figures", "tables", "options"}) {
          first[name] = got.size();
          for (const auto& [it, rough] : slots[name]) got.push_back({it, pipeline, v, rough, "", failed, {}, ""});
        }
        if (r.status == 0) {
          // Back in document order, list by list, question by question, as
          // document_for wrote them.
          const Json done = read_exam_document(doc_path);
          auto take = [](const Json& block, Made& x) {
            if (is_usable_path(member(block, "image_path"))) x.image = block.at("image_path").get<std::string>();
            else x.note = "no image recorded";
            if (const Json* r = member(block, "review"))
              for (const Json& n : *r) {
                x.review.push_back(n.at("code").get<std::string>());
                x.review_text += "\n    " + x.review.back() + ": " + n.at("message").get<std::string>();
              }
          };
          for (const char* name : {"figures", "tables", "options"}) {
            std::size_t k = 0;
            for (const Json& q : done.at("questions"))
              if (const Json* list = member(q, name))
                for (const Json& b : *list)
                  if (k < slots[name].size()) take(b, got[first[name] + k++]);
            EXPECT_EQ(k, slots[name].size()) << name << " were merged or lost in " << doc_path;
          }
        }
        std::lock_guard<std::mutex> lock(m);
        made.insert(made.end(), got.begin(), got.end());
      });
  }
  run_parallel(std::move(tasks));
  return made;
}

// crop --box2d once per item and variant, snapped to the clusters of the
// split's own vector_meta.json for the item's page image.
std::vector<Made> snapped_crops(const std::vector<Item>& items, const std::map<std::string, Split>& splits,
                                const std::string& dir) {
  std::vector<Made> made;
  for (const Item& it : items)
    for (const Variant v : kVariants) made.push_back({&it, "crop", v, rough_box(it.id, v, it.truth), "", "", {}, ""});
  std::vector<std::function<void()>> tasks;
  for (Made& x : made)
    tasks.push_back([&x, &splits, &dir] {
      const Split& s = splits.at(x.item->corpus_file);
      if (s.meta.empty()) return;
      const Column c = column_of(s, *x.item);
      const Box page{0, 0, number_value(c.record.at("page_w_pt"), "w"), number_value(c.record.at("page_h_pt"), "h")};
      const Json b = box2d_in(x.rough, page);
      std::ostringstream box;
      box << b[0].get<long long>() << "," << b[1].get<long long>() << "," << b[2].get<long long>() << ","
          << b[3].get<long long>();
      const std::string out = path_join(dir, x.item->id + "_" + variant_name(x.variant) + ".png");
      const auto r = run_engine({"crop", s.pdf, std::to_string(x.item->page_idx), out, "--box2d", box.str(),
                                 "--vector-meta", s.meta_path, "--image-path", c.key});
      if (r.status == 0) x.image = out;
      else x.note = "crop failed: " + r.out + r.err;
    });
  run_parallel(std::move(tasks), 4);
  return made;
}

bool said(const std::vector<std::string>& codes, const std::string& code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The pass's own doubts about its crops against what the scoring found: a
// crop that cuts its item is to be called "cut", one that holds foreign ink
// "neighbour_in", and a clean one neither (figures, tables and answer
// options alike). A clean crop with any note fails;
// a fault that goes unsaid is listed, and the share said may not fall below
// what the checks say today (`min_said`). Prints the counts per code.
void expect_doubts_said(const std::vector<Made>& made, const std::vector<Row>& rows, const std::string& title,
                        double min_said) {
  struct Tally {
    int faulty = 0, said = 0, clean = 0, said_of_clean = 0;
  };
  std::map<std::string, Tally> tally;
  std::map<std::string, int> codes;
  int scored = 0, clean = 0, clean_flagged = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    for (const std::string& c : made[i].review) ++codes[c];
    if (!r.score.produced || !r.score.where.found) continue;
    ++scored;
    const std::string where = r.item->id + " " + r.pipeline + "/" + variant_name(r.variant) + ": ";
    const bool cut = r.score.cuts(kTolerancePt), foreign = r.score.holds_foreign(kTolerancePt);
    for (const auto& [code, faulty] : {std::pair<std::string, bool>{"cut", cut}, {"neighbour_in", foreign}}) {
      Tally& t = tally[code];
      if (faulty) {
        ++t.faulty;
        if (said(made[i].review, code)) ++t.said;
        else std::cout << "[doubts] not said: " << where << code << " (" << r.seen << ")\n";
      } else if (!cut && !foreign) {
        ++t.clean;
        if (said(made[i].review, code)) {
          ++t.said_of_clean;
          ADD_FAILURE() << where << code << " said of a clean crop:" << made[i].review_text;
        }
      }
    }
    if (!cut && !foreign) {
      ++clean;
      if (!made[i].review.empty()) {
        ++clean_flagged;
        // Nor any other note: a clean crop of the truth set is not doubtful.
        ADD_FAILURE() << where << "a note on a clean crop:" << made[i].review_text;
      }
    }
  }
  std::cout << "[doubts] " << title << ": " << rows.size() << " images, " << scored << " found on their pages, "
            << clean << " clean (" << clean_flagged << " with any note)\n";
  for (const auto& [code, t] : tally)
    std::cout << "[doubts]   " << code << ": " << t.said << " of " << t.faulty << " faulty crops said, "
              << t.said_of_clean << " of " << t.clean << " clean crops said\n";
  std::string all;
  for (const auto& [c, n] : codes) all += (all.empty() ? "" : ", ") + c + " " + std::to_string(n);
  std::cout << "[doubts]   notes given: " << (all.empty() ? "none" : all) << "\n";
  for (const auto& [code, t] : tally)
    if (t.faulty > 0) {
      EXPECT_GE(double(t.said) / t.faulty, min_said) << code << ": share of faulty crops said";
    }
}

TEST_F(RealPapers, GeneratedFiguresAndTablesHoldTheirItems) {
  const Json truth = read_exam_document(truth_path("csat_figures.json"));
  const std::vector<Item> items = items_of(truth);
  const std::string dir = test::make_temp_dir("realpapers");
  const std::vector<Made> made = generated_figures(items, split_papers(items, dir, corpus_pdf));
  const std::vector<Row> rows = score_all(made, corpus_pdf);
  print_report("generate-figures in publisher mode on the CSAT truth set", rows, kTolerancePt, "pt");
  dump_failures(rows, kTolerancePt, "pt");
  expect_rows(rows, kTolerancePt, 0.95, "pt");
  // Measured: 128 of 143 cuts and 66 of 77 crops holding foreign ink said.
  expect_doubts_said(made, rows, "generate-figures on the CSAT truth set", 0.85);
}

// The truth set's tables listed among their questions' figures with type
// "table", as some hosts give them: each is cut by the figure pass's vector
// crop, and taken as a table there, whole.
TEST_F(RealPapers, TablesGivenAsFiguresHoldTheirItems) {
  const Json truth = read_exam_document(truth_path("csat_figures.json"));
  std::vector<Item> tables;
  for (const Item& it : items_of(truth))
    if (it.is_table()) tables.push_back(it);
  ASSERT_GE(tables.size(), 30u);
  const std::string dir = test::make_temp_dir("realtables");
  const std::vector<Made> made =
      generated_figures(tables, split_papers(tables, dir, corpus_pdf), "as_figure", /*tables_as_figures=*/true);
  const std::vector<Row> rows = score_all(made, corpus_pdf);
  print_report("generate-figures on the CSAT truth set's tables given as figures", rows, kTolerancePt, "pt");
  dump_failures(rows, kTolerancePt, "pt");
  expect_rows(rows, kTolerancePt, 0.95, "pt");
}

TEST_F(RealPapers, CropsSnappedToTheSplitsClustersHoldTheirItems) {
  const Json truth = read_exam_document(truth_path("csat_figures.json"));
  const std::vector<Item> items = items_of(truth);
  const std::string dir = test::make_temp_dir("realcrops");
  const std::vector<Row> rows =
      score_all(snapped_crops(items, split_papers(items, dir, corpus_pdf), dir), corpus_pdf);
  print_report("crop --box2d with the split's vector_meta.json on the CSAT truth set", rows, kTolerancePt, "pt");
  dump_failures(rows, kTolerancePt, "pt");
  expect_rows(rows, kTolerancePt, 0.95, "pt");
}

// Boxes a vision model gets wrong in form rather than place, over the truth
// set's figures: a box of two numbers is said to be one ("bad_box", and the
// vector crop fails with its warning), and a figure boxed as its two halves
// is cut as one, said to be merged.
TEST_F(RealPapers, BoxesOfTwoNumbersAndFiguresInHalvesAreSaid) {
  const Json truth = read_exam_document(truth_path("csat_figures.json"));
  std::vector<Item> items;
  for (const Item& it : items_of(truth))
    if (!it.is_table() && items.size() < 12) items.push_back(it);
  const std::string dir = test::make_temp_dir("realforms");
  const std::map<std::string, Split> splits = split_papers(items, dir, corpus_pdf);
  Json doc = {{"subject", "science"}, {"questions", Json::array()}};
  for (const Item& it : items) {
    const Split& s = splits.at(it.corpus_file);
    const Column c = column_of(s, it);
    const Json four = box2d_in(it.truth, c.frame);
    const double mid = (it.truth.x0 + it.truth.x1) / 2;
    const Json left = box2d_in({it.truth.x0 - 3, it.truth.y0 - 3, mid, it.truth.y1 + 3}, c.frame);
    const Json right = box2d_in({mid, it.truth.y0 - 3, it.truth.x1 + 3, it.truth.y1 + 3}, c.frame);
    auto fig = [&](const Json& box) { return Json{{"box_2d", box}, {"type", "diagram"}, {"_vector_crop", c.record}}; };
    doc["questions"].push_back({{"number", doc["questions"].size() + 1},
                                {"figures", Json::array({fig(Json::array({four[0], four[1]}))})}});
    doc["questions"].push_back({{"number", doc["questions"].size() + 1}, {"figures", Json::array({fig(left), fig(right)})}});
  }
  const std::string doc_path = path_join(dir, "exam.json");
  write_exam_document(doc_path, doc);
  const auto r = run_engine({"generate-figures", doc_path, path_join(dir, "figures")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Json done = read_exam_document(doc_path);
  int two = 0, halves = 0;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const std::string id = items[n].id;
    const Json& bad = done["questions"][2 * n]["figures"][0];
    ASSERT_TRUE(bad.contains("review")) << id;
    EXPECT_EQ(bad["review"][0]["code"], "bad_box") << id;
    EXPECT_FALSE(bad.contains("image_path")) << id;
    const std::string q = std::to_string(2 * n + 1);
    EXPECT_NE(r.out.find("Warning: Vector crop failed for Q" + q + ": "), std::string::npos) << id;
    EXPECT_NE(r.out.find("Warning: Check Q" + q + " figure 0: bad_box: "), std::string::npos) << id;
    two += bad["review"][0]["code"] == "bad_box";
    const Json& figs = done["questions"][2 * n + 1]["figures"];
    ASSERT_EQ(figs.size(), 1u) << id << ": the halves were not merged";
    std::vector<std::string> codes;
    for (const Json& note : figs[0]["review"]) codes.push_back(note["code"]);
    EXPECT_TRUE(said(codes, "merged")) << id << ": " << testing::PrintToString(codes);
    halves += said(codes, "merged");
  }
  std::cout << "[doubts] " << items.size() << " boxes of two numbers: " << two << " said bad_box; " << items.size()
            << " figures in halves: " << halves << " said merged\n";
}

// The checks of a crop on the pages of the truth set, with crops cut by hand
// from each item's measured boxes: the item with a little paper round it
// (clean), each side in turn pulled 7 pt into the item (a cut), and each side
// whose bound is foreign ink pushed 5 pt past that bound (foreign ink taken
// in). The clean crop must be called neither cut nor neighbour_in; the others
// are counted by what they are called.
TEST_F(RealPapers, CropChecksNameHandMadeCutsAndBleeds) {
  const Json truth = read_exam_document(truth_path("csat_figures.json"));
  const std::vector<Item> items = items_of(truth);
  std::map<std::string, PdfDocument> docs;
  struct Tally {
    int made = 0, right = 0, other_code = 0, unsaid = 0;
  };
  std::map<std::string, Tally> tally;  // "clean", "cut", "neighbour_in"
  std::vector<std::string> unsaid;
  std::vector<std::string> wrong;
  std::string text;  // the notes of the crop judged last
  auto codes_of = [&](const CropCheck& check) {
    std::vector<std::string> codes;
    text.clear();
    for (const ReviewNote& n : crop_notes(check))
      if (n.code == "cut" || n.code == "neighbour_in") codes.push_back(n.code), text += "\n    " + n.message;
    return codes;
  };
  for (const Item& it : items) {
    if (!docs.count(it.corpus_file)) docs.emplace(it.corpus_file, PdfDocument::open(path_join(corpus_dir(), it.corpus_file)));
    const PdfPage page = docs.at(it.corpus_file).page(it.page_idx);
    const Box T = it.truth, O = it.outer;
    const double side_gap[4] = {T.x0 - O.x0, T.y0 - O.y0, O.x1 - T.x1, O.y1 - T.y1};
    const Box clean{T.x0 - std::min(1.0, side_gap[0] / 2), T.y0 - std::min(1.0, side_gap[1] / 2),
                    T.x1 + std::min(1.0, side_gap[2] / 2), T.y1 + std::min(1.0, side_gap[3] / 2)};
    const PdfRect rough(T.x0 - 0.05 * T.w(), T.y0 - 0.05 * T.h(), T.x1 + 0.05 * T.w(), T.y1 + 0.05 * T.h());
    auto check = [&](const Box& b) {
      const PdfRect placed(b.x0, b.y0, b.x1, b.y1);
      return check_pdf_crop(page, placed, rough, page.render_region(placed, 150.0 / 72.0).image, it.is_table(),
                            it.role == "option");
    };
    auto judge = [&](const std::string& want, const std::string& what, const Box& b) {
      const std::vector<std::string> codes = codes_of(check(b));
      Tally& t = tally[want];
      ++t.made;
      if (want == "clean") {
        if (codes.empty()) ++t.right;
        else ADD_FAILURE() << it.id << ": the clean crop " << show(b) << " is called " << testing::PrintToString(codes);
        return;
      }
      if (said(codes, want)) ++t.right;
      else if (!codes.empty()) ++t.other_code, wrong.push_back(it.id + " " + what + " (" + want + "):" + text);
      else ++t.unsaid, unsaid.push_back(it.id + " " + what);
    };
    judge("clean", "", clean);
    const char* names[4] = {"left", "top", "right", "bottom"};
    const double page_edge[4] = {0.0, 0.0, page.width(), page.height()};
    for (int k = 0; k < 4; ++k) {
      const bool across = k == 0 || k == 2;
      if ((across ? T.w() : T.h()) < 20) continue;
      Box cut = clean;
      double* edge[4] = {&cut.x0, &cut.y0, &cut.x1, &cut.y1};
      *edge[k] = (k < 2 ? 1 : -1) * 7.0 + (k == 0 ? T.x0 : k == 1 ? T.y0 : k == 2 ? T.x1 : T.y1);
      judge("cut", std::string("cut at the ") + names[k], cut);
      // A bound at the page's edge has nothing foreign past it.
      const double bound = k == 0 ? O.x0 : k == 1 ? O.y0 : k == 2 ? O.x1 : O.y1;
      if (std::abs(bound - page_edge[k]) < 1.0) continue;
      Box bleed = clean;
      double* b_edge[4] = {&bleed.x0, &bleed.y0, &bleed.x1, &bleed.y1};
      *b_edge[k] = bound + (k < 2 ? -5.0 : 5.0);
      judge("neighbour_in", std::string("past the bound at the ") + names[k], bleed);
    }
  }
  std::cout << "[doubts] crop checks on hand-cut crops of " << items.size() << " truth items:\n";
  for (const auto& [want, t] : tally)
    std::cout << "[doubts]   " << want << ": " << t.made << " crops, " << t.right << " called so, " << t.other_code
              << " called otherwise, " << t.unsaid << " not called doubtful\n";
  for (const std::string& u : wrong) std::cout << "[doubts]   called otherwise: " << u << "\n";
  for (const std::string& u : unsaid) std::cout << "[doubts]   not called doubtful: " << u << "\n";
  // Measured: 492 of 506 cuts called cut and 431 of 433 bleeds neighbour_in;
  // the rest are a caption or a rule lost or taken in whole, where no ink
  // crosses the edge.
  for (const auto& [want, floor] : {std::pair<const char*, double>{"cut", 0.95}, {"neighbour_in", 0.97}}) {
    const Tally& t = tally[want];
    EXPECT_GE(double(t.right) / std::max(1, t.made), floor) << want << ": " << t.right << " of " << t.made;
  }
}

// A one-column statistical report of the engine's own making: three tables
// one above another, each ruled only above and below its header and under its
// last row (the body unruled), with report text between them; the second has a
// unit line above it on the right. Boxes of truth/one_column_tables.json are
// measured on this page.
std::string one_column_report(const std::string& path) {
  test::Content c(842.0);
  c.text(56, 60, "Regional statistics of the 2024 survey", 14);
  const char* para[] = {
      "The survey covers five regions. Table 1 lists the households counted in each region and year,",
      "in thousands, with the total over all regions in its last row. The figures of 2024 are provisional",
      "and may change when the last returns arrive."};
  for (int i = 0; i < 3; ++i) c.text(56, 90 + 14 * i, para[i], 10);
  struct Table {
    double top;
    std::vector<std::vector<std::string>> rows;  // the first row is the header
  };
  const double cols[5] = {60, 230, 310, 390, 470};
  auto table = [&](const Table& t) {
    c.line(56, t.top, 539, t.top, 1.0);
    double y = t.top + 14;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      for (std::size_t k = 0; k < t.rows[r].size(); ++k) c.text(cols[k], y, t.rows[r][k], 10);
      if (r == 0) c.line(56, y + 6, 539, y + 6, 0.6);
      y += r == 0 ? 20 : 14;
    }
    c.line(56, y - 7, 539, y - 7, 1.0);
    return y - 7;
  };
  const double end1 = table({140, {{"Region", "2021", "2022", "2023", "2024"},
                                   {"North", "412", "418", "421", "430"},
                                   {"East", "388", "391", "397", "402"},
                                   {"South", "507", "512", "515", "521"},
                                   {"West", "296", "301", "299", "305"},
                                   {"Centre", "644", "650", "661", "668"},
                                   {"Total", "2247", "2272", "2293", "2326"}}});
  const double p2 = end1 + 28;
  c.text(56, p2, "Table 2 gives the share of households with a member under 18. It fell in every region", 10);
  c.text(56, p2 + 14, "but the Centre, where new housing drew young families.", 10);
  c.text(490, p2 + 38, "(Unit: %)", 9);
  const double end2 = table({p2 + 44, {{"Region", "2021", "2022", "2023", "2024"},
                                       {"North", "31.2", "30.8", "30.1", "29.7"},
                                       {"East", "28.4", "28.0", "27.9", "27.1"},
                                       {"South", "33.5", "33.1", "32.6", "32.0"},
                                       {"West", "26.9", "26.5", "26.2", "25.8"},
                                       {"Centre", "29.7", "30.2", "30.9", "31.6"}}});
  const double p3 = end2 + 28;
  c.text(56, p3, "Table 3 shows the mean size of a household and the change from the year before.", 10);
  c.text(56, p3 + 14, "Sizes are rounded to two decimals.", 10);
  table({p3 + 30, {{"Region", "Size 2023", "Size 2024", "Change", "Rank"},
                   {"North", "2.41", "2.38", "-0.03", "3"},
                   {"East", "2.35", "2.33", "-0.02", "4"},
                   {"South", "2.52", "2.49", "-0.03", "1"},
                   {"West", "2.28", "2.27", "-0.01", "5"},
                   {"Centre", "2.44", "2.46", "0.02", "2"},
                   {"All", "2.42", "2.41", "-0.01", ""}}});
  c.text(56, 700, "The regions follow the boundaries of 2020. Households that moved during the year", 10);
  c.text(56, 714, "are counted where they lived at the end of it.", 10);
  c.text(290, 800, "- 1 -", 9);
  test::PdfFixture pdf;
  pdf.add_page(c, 595, 842);
  return pdf.save(path);
}

TEST(OneColumnReport, ThreeTablesRuledOnlyAtHeaderAndFootAreCutWhole) {
  const std::string dir = test::make_temp_dir("onecolumn");
  const std::string pdf = one_column_report(path_join(dir, "one_column_tables.pdf"));
  const Json truth = read_exam_document(truth_path("one_column_tables.json"));
  const std::vector<Item> items = read_items(truth);
  ASSERT_EQ(items.size(), 3u);
  // The stored boxes are this page's: the ink inside each bound is the true box.
  {
    PdfDocument doc = PdfDocument::open(pdf);
    const PdfPage page = doc.page(0);
    constexpr double s = 600.0 / 72.0;
    for (const Item& it : items) {
      const Box in = grown(it.outer, -0.5);
      const PdfPixmap pix = page.render_region({in.x0, in.y0, in.x1, in.y1}, s);
      const PageImage img = page_image_of(pix.image, s);
      const cv::Rect b = cv::boundingRect(img.ink);
      const double ox = std::floor(in.x0 * s) / s, oy = std::floor(in.y0 * s) / s;
      const Box ink{ox + b.x / s, oy + b.y / s, ox + (b.x + b.width) / s, oy + (b.y + b.height) / s};
      EXPECT_LT(std::max({std::abs(ink.x0 - it.truth.x0), std::abs(ink.y0 - it.truth.y0), std::abs(ink.x1 - it.truth.x1),
                          std::abs(ink.y1 - it.truth.y1)}),
                0.3)
          << it.id << ": the page's ink inside the bound is " << show(ink) << ", the stored true box " << show(it.truth);
    }
  }
  const PdfOf pdf_of = [&](const Item&) { return pdf; };
  const std::map<std::string, Split> splits = split_papers(items, dir, pdf_of, 1);
  ASSERT_EQ(splits.size(), 1u);
  const Json& rec = splits.begin()->second.meta.begin().value();
  ASSERT_FALSE(rec.at("is_column_split").get<bool>());
  std::vector<Made> made = generated_figures(items, splits);
  const std::vector<Made> crops = snapped_crops(items, splits, dir);
  made.insert(made.end(), crops.begin(), crops.end());
  const std::vector<Row> rows = score_all(made, pdf_of);
  print_report("a one-column report of three tables ruled at header and foot", rows, kTolerancePt, "pt");
  dump_failures(rows, kTolerancePt, "pt");
  expect_rows(rows, kTolerancePt, 0.95, "pt");
}

}  // namespace
}  // namespace ee
