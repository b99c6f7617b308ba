// Reading items into requests: the boxes a question's request carries for its
// items' neighbours, the page each kind of item is cut from, the failures a
// request holds until its cut needs the value, and the sink that keeps an
// item's lines for later.
#include "figure_generator/item_requests.h"
#include "figure_generator/pass_lines.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/line_sink.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ee {
namespace {

TEST(QuestionRequest, CarriesTheBoxesOfEveryItemAndNamesEachItemsNeighbours) {
  const Json question = Json::parse(R"({
    "number": 7,
    "figures": [{"box_2d": [10, 20, 30, 40]}, {"box_2d": [1, 2, 3]}, {"box_2d": [50, 60, 70, 80.5]}],
    "tables": [{"box_2d": [100, 0, 200, 1000]}, "not an object", {"box_2d": ["a", 0, 1, 1]}],
    "options": [{"box_2d": [300, 10, 320, 90]}, {"figure": {"box_2d": [400, 10, 420, 90]}},
                {"number_line": true}, {"box_2d": null, "figure": {"box_2d": [500, 0, 510, 9]}}]
  })");
  const QuestionRequest q = read_question_request(question, 3, "/figs", "publisher");
  EXPECT_EQ(q.q_num, "7");
  EXPECT_EQ(q.q_idx, 3u);

  struct Want {
    ItemKind kind;
    std::size_t index;
    Box2d box;
  };
  const std::vector<Want> want = {
      {ItemKind::kFigure, 0, {10, 20, 30, 40}}, {ItemKind::kFigure, 2, {50, 60, 70, 80.5}},
      {ItemKind::kTable, 0, {100, 0, 200, 1000}}, {ItemKind::kOption, 0, {300, 10, 320, 90}},
      {ItemKind::kOption, 1, {400, 10, 420, 90}}, {ItemKind::kOption, 3, {500, 0, 510, 9}},
  };
  ASSERT_EQ(q.items.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(q.items[k].kind, want[k].kind);
    EXPECT_EQ(q.items[k].index, want[k].index);
    EXPECT_EQ(q.items[k].box, want[k].box);
  }

  // A figure's neighbours are every other item: its question's table among them.
  const std::vector<ItemBox> n = q.neighbours_of(ItemKind::kFigure, 0);
  ASSERT_EQ(n.size(), want.size() - 1);
  EXPECT_EQ(n[0].index, 2u);
  EXPECT_EQ(n[1].kind, ItemKind::kTable);
  // Figure 0 and option 0 share an index, not a kind: each keeps the other.
  EXPECT_EQ(q.neighbours_of(ItemKind::kOption, 0).size(), want.size() - 1);
  EXPECT_EQ(q.neighbours_of(ItemKind::kOption, 0)[0].kind, ItemKind::kFigure);

  // Without a number the question is numbered by its position.
  EXPECT_EQ(read_question_request(Json::object(), 3, "/figs", "publisher").q_num, "4");
}

TEST(FitPage, EachKindOfItemFitsItsPageAsItShould) {
  struct Case {
    long long page;
    PageFit fit;
    std::optional<int> want;
  };
  const Case cases[] = {
      {7, PageFit::kClampToDocument, 2},  {-4, PageFit::kClampToDocument, 0}, {1, PageFit::kClampToDocument, 1},
      {7, PageFit::kZeroWhenOutside, 0},  {-1, PageFit::kZeroWhenOutside, 0}, {2, PageFit::kZeroWhenOutside, 2},
      {3, PageFit::kSkipWhenOutside, {}}, {-1, PageFit::kSkipWhenOutside, {}}, {0, PageFit::kSkipWhenOutside, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " fit " + std::to_string(static_cast<int>(c.fit)));
    EXPECT_EQ(fit_page(c.page, 3, c.fit), c.want);
  }
}

// A document whose figures, table and option name a PDF that exists.
struct RequestFixture {
  std::string dir = test::make_temp_dir("requests");
  std::string pdf = test::PdfFixture().add_page("").add_page("").save(path_join(dir, "exam.pdf"));
  QuestionRequest q(const Json& question, const std::string& mode = "publisher") const {
    return read_question_request(question, 0, dir, mode);
  }
  Json block(const char* extra) const {
    Json b = Json::parse(std::string("{") + extra + "}");
    b["pdf_path"] = pdf;
    return b;
  }
};

// A table the host lists among the figures is cut as a table by the vector
// crop: typed "table" (in any case) or marked _is_table_crop. A description
// holding 표 ("표시", "표면") makes no table.
TEST(FigureRequest, ATableGivenAsAFigureIsSnappedAsATable) {
  const RequestFixture f;
  struct Case {
    const char* members;
    bool unified;
  };
  const Case cases[] = {
      {R"("type": "table")", true},
      {R"("type": "Table")", true},
      {R"("type": "diagram", "_is_table_crop": true)", true},
      {R"("type": "diagram", "_is_table_crop": false)", false},
      {R"("type": "graph", "description": "눈금이 표시된 그래프")", false},
      {R"("type": "table_beside_graph")", false},
      {R"("type": "diagram", "is_unified_table_figure": true)", true},
  };
  const Json question = Json::parse(R"({"figures": []})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    Json fig = Json::parse(std::string(R"({"box_2d": [0, 0, 100, 100], )") + c.members + "}");
    fig["_vector_crop"] = f.block(R"("page_idx": 0)");
    const FigureRequest r = read_figure_request(Json::object(), question, fig, f.q(question), 0, "out.png");
    ASSERT_TRUE(r.pdf);
    EXPECT_EQ(r.pdf->unified, c.unified);
  }
}

TEST(FigureRequest, VectorCropPageRuleAndValuesThatFailOnlyWhereTheCutNeedsThem) {
  const RequestFixture f;
  struct Case {
    const char* block;     // members besides pdf_path
    const char* question;  // the question's members besides figures
    std::optional<long long> page;  // nothing: the page fails to read
  };
  const Case cases[] = {
      {R"("page_idx": 7)", "", 7},
      {R"("page_num": 1)", R"("_sourcePage": 5,)", 0},
      {R"("page_num": -3)", "", 0},
      {R"("page_idx": null, "page_num": null)", R"("_sourcePage": 2,)", 2},
      {R"("page_idx": 123456789012345678901234567890)", "", 9223372036854775807LL},
      {R"("page_idx": "x")", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Json question = Json::parse(std::string("{") + c.question + R"("figures": []})");
    Json fig = Json::parse(R"({"box_2d": [0, 0, 100, 100], "column_x0_pt": 1})");
    fig["_vector_crop"] = f.block(c.block);
    const FigureRequest r = read_figure_request(Json::object(), question, fig, f.q(question), 0, "out.png");
    ASSERT_EQ(r.source, FigureSource::kVectorCrop);
    ASSERT_TRUE(r.pdf);
    EXPECT_EQ(r.pdf->fit, PageFit::kClampToDocument);
    EXPECT_EQ(r.pdf->page.ok(), c.page.has_value());
    if (c.page) {
      EXPECT_EQ(r.pdf->page.get(), *c.page);
    } else {
      EXPECT_THROW(r.pdf->page.get(), EngineError);
    }
  }

  // A column edge and a box that are not numbers are kept as their failures.
  Json fig = Json::parse(R"({"box_2d": [0, "y", 100, 100]})");
  fig["_vector_crop"] = f.block(R"("column_x1_pt": "wide", "is_unified_table_figure": true)");
  const Json question = Json::parse(R"({"figures": []})");
  const FigureRequest r = read_figure_request(Json::object(), question, fig, f.q(question), 0, "out.png");
  ASSERT_TRUE(r.pdf);
  EXPECT_TRUE(r.pdf->unified);
  EXPECT_EQ(r.pdf->column_x0.get(), std::nullopt);
  EXPECT_FALSE(r.pdf->column_x1.ok());
  EXPECT_EQ(r.pdf->column_x1.why(), "column_x1_pt is not a number: wide");
  EXPECT_EQ(r.box.why(), "box_2d value is not a number: y");
}

TEST(FigureRequest, PublisherPageImageTakesTheBlocksPageAsItStands) {
  const RequestFixture f;
  Json question = Json::parse(R"({"page_image_path": "", "_sourcePage": 1, "figures": []})");
  question["page_image_path"] = f.pdf;
  struct Case {
    const char* block;
    std::optional<long long> page;
  };
  const Case cases[] = {
      {R"("page_num": 2)", 0},  // page_num is not consulted here
      {R"("page_idx": 1)", 1},
      {R"("page_idx": null)", std::nullopt},
      {R"("page_idx": 1.0)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    question["_vector_crop"] = f.block(c.block);
    const Json fig = Json::parse(R"({"box_2d": [0, 0, 500, 500], "description": "좌표평면"})");
    const FigureRequest r = read_figure_request(Json::object(), question, fig, f.q(question), 0, "out.png");
    ASSERT_EQ(r.source, FigureSource::kPageImage);
    ASSERT_TRUE(r.page_image);
    const PageImageRequest& p = *r.page_image;
    EXPECT_TRUE(p.raster.is_pdf);
    EXPECT_EQ(p.raster.pdf_page.get(), 1);  // the question's _sourcePage
    EXPECT_TRUE(p.is_table);  // "표" inside a longer word
    EXPECT_TRUE(p.wide);
    ASSERT_TRUE(p.vector_pdf.get());
    const PdfSource& pdf = *p.vector_pdf.get();
    EXPECT_TRUE(pdf.unified);
    EXPECT_EQ(pdf.fit, PageFit::kZeroWhenOutside);
    EXPECT_EQ(pdf.page.ok(), c.page.has_value());
    if (c.page) {
      EXPECT_EQ(pdf.page.get(), *c.page);
    }
  }

  // The same figure in scanned mode: no vector crop, straightened, trimmed at 210.
  question.erase("_vector_crop");
  const Json fig = Json::parse(R"({"box_2d": [0, 0, 500, 500]})");
  const FigureRequest r =
      read_figure_request(Json::object(), question, fig, f.q(question, "scanned"), 0, "out.png");
  ASSERT_TRUE(r.page_image);
  EXPECT_FALSE(r.page_image->publisher);
  EXPECT_TRUE(r.page_image->noisy);
  EXPECT_TRUE(r.page_image->straighten);
  EXPECT_EQ(r.page_image->trim_bg_thresh, 210);
}

TEST(TableAndOptionRequests, PagesAreRaisedOrSkippedAndBadBlocksStopTheRun) {
  const RequestFixture f;
  Json question = Json::parse(R"({"_sourcePage": 1, "figures": []})");
  question["_vector_crop"] = f.block(R"("page_idx": -2, "column_x0_pt": 10, "column_x1_pt": 300)");
  const Json doc = Json::object();

  const Json table = Json::parse(R"({"box_2d": [0, 0, 100, 100]})");
  const std::optional<TableRequest> t = read_table_request(doc, question, table, f.q(question), 2);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->pdf.page.get(), 0);  // raised to 0
  EXPECT_TRUE(t->pdf.unified);
  EXPECT_EQ(t->pdf.column_x0.get(), 10.0);
  EXPECT_EQ(t->pdf.column_x1.get(), 300.0);
  EXPECT_EQ(t->out_file, path_join(f.dir, "q1_table_2.png"));
  // A box that is not four items long is skipped without a word.
  EXPECT_FALSE(read_table_request(doc, question, Json::parse(R"({"box_2d": [0, 0, 1]})"), f.q(question), 0));

  const Json option = Json::parse(R"({"box_2d": [0, 0, 100, 100]})");
  const OptionRequest o = read_option_request(doc, question, option, f.q(question), 3);
  ASSERT_TRUE(o.crop);
  ASSERT_TRUE(o.crop->pdf);
  EXPECT_EQ(o.crop->pdf->page.get(), -2);  // not raised: the option's crop is skipped
  EXPECT_EQ(o.crop->pdf->fit, PageFit::kSkipWhenOutside);
  EXPECT_FALSE(o.number_line);

  // A block that is set but not an object, and a page that is not a whole
  // number, stop the run while the request is read.
  Json bad = question;
  bad["_vector_crop"] = "block";
  EXPECT_THROW(read_table_request(doc, bad, table, f.q(bad), 0), EngineError);
  EXPECT_THROW(read_option_request(doc, bad, option, f.q(bad), 1), EngineError);
  bad["_vector_crop"] = f.block(R"("page_idx": "two")");
  EXPECT_THROW(read_option_request(doc, bad, option, f.q(bad), 1), EngineError);
}

// A block that split wrote for a page it left whole says so, and every kind
// of item's PDF source carries it to the snapper; any other block does not.
TEST(ItemRequests, ABlockOfAPageSplitLeftWholeKeepsItsColumnAsRecorded) {
  const RequestFixture f;
  struct Case {
    const char* member;
    bool one_column;
  };
  const Case cases[] = {
      {R"("is_column_split": false)", true}, {R"("is_column_split": 0)", true},
      {R"("is_column_split": true)", false}, {R"("is_column_split": null)", false},
      {R"("is_column_split": "no")", false}, {R"("split_ratio": 1.0)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const std::string members = std::string(R"("page_idx": 0, "column_x0_pt": 0.0, "column_x1_pt": 595.0, )") + c.member;
    Json question = Json::parse(R"({"figures": []})");
    question["_vector_crop"] = f.block(members.c_str());
    Json fig = Json::parse(R"({"box_2d": [0, 0, 100, 100]})");
    fig["_vector_crop"] = f.block(members.c_str());
    const FigureRequest r = read_figure_request(Json::object(), question, fig, f.q(question), 0, "out.png");
    ASSERT_TRUE(r.pdf);
    EXPECT_EQ(r.pdf->one_column_page, c.one_column);
    const std::optional<TableRequest> t =
        read_table_request(Json::object(), question, Json::parse(R"({"box_2d": [0, 0, 100, 100]})"), f.q(question), 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pdf.one_column_page, c.one_column);
    const OptionRequest o = read_option_request(Json::object(), question,
                                                Json::parse(R"({"box_2d": [0, 0, 100, 100]})"), f.q(question), 1);
    ASSERT_TRUE(o.crop && o.crop->pdf);
    EXPECT_EQ(o.crop->pdf->one_column_page, c.one_column);
  }
}

// Each item's box comes with its place in the PDF, read from its own block,
// else the question's, else the first figure's; a block without a usable PDF,
// or with a page or column edge that does not read, gives none.
TEST(QuestionRequest, EachItemsBoxKnowsItsPlace) {
  const RequestFixture f;
  Json question = Json::parse(R"({"figures": [{"box_2d": [0, 0, 10, 10]}, {"box_2d": [20, 0, 30, 10]}],
                                  "tables": [{"box_2d": [40, 0, 50, 10]}, {"box_2d": [60, 0, 70, 10]}]})");
  question["figures"][0]["_vector_crop"] = f.block(R"("page_idx": 1, "column_x0_pt": 300, "column_x1_pt": 595)");
  question["tables"][1]["_vector_crop"] = f.block(R"("page_idx": 0, "column_x1_pt": "wide")");
  const QuestionRequest q = f.q(question);
  ASSERT_EQ(q.items.size(), 4u);
  for (std::size_t k : {0u, 1u, 2u}) {
    SCOPED_TRACE(k);  // the figure's own block, then the first figure's for the others
    ASSERT_TRUE(q.items[k].place);
    EXPECT_EQ(q.items[k].place->pdf_path, f.pdf);
    EXPECT_EQ(q.items[k].place->page, 1);
    EXPECT_EQ(q.items[k].place->column_x0, 300.0);
    EXPECT_EQ(q.items[k].place->column_x1, 595.0);
  }
  EXPECT_FALSE(q.items[3].place);  // its own block's column edge is no number
  // The question's block comes before the first figure's.
  question["_vector_crop"] = f.block(R"("page_idx": 0)");
  const QuestionRequest q2 = f.q(question);
  ASSERT_TRUE(q2.items[1].place);
  EXPECT_EQ(q2.items[1].place->page, 0);
  EXPECT_EQ(q2.items[1].place->column_x0, std::nullopt);
}

TEST(OptionRequest, NumberLineValuesAreReadAsDrawn) {
  const Json question = Json::parse(R"({"figures": []})");
  const Json option = Json::parse(
      R"({"figure": {"type": "number_line", "point": 3, "is_closed": false, "direction": "이하"}})");
  const OptionRequest o = read_option_request(Json::object(), question, option,
                                              read_question_request(question, 0, "/f", "scanned"), 1);
  EXPECT_FALSE(o.crop);
  ASSERT_TRUE(o.number_line);
  EXPECT_EQ(o.number_line->tick, "3");
  EXPECT_EQ(o.number_line->marker, "open");
  EXPECT_EQ(o.number_line->direction, "left");
  // An option that already has its image gets neither a crop nor a drawing.
  Json done = option;
  done["image_path"] = "x.png";
  done["box_2d"] = Json::parse("[0, 0, 10, 10]");
  const OptionRequest d = read_option_request(Json::object(), question, done,
                                              read_question_request(question, 0, "/f", "scanned"), 1);
  EXPECT_FALSE(d.crop);
  EXPECT_FALSE(d.number_line);
}

TEST(PassLines, AnItemsLinesAreCapturedWithItsModulesLinesAndReplayedInItemOrder) {
  PassLines pass;
  CapturedLines first, second;
  {
    LineCapture capture;
    pass.line("  Q2: b");
    second = capture.take();
    pass.line("  Q1: a");
    write_output_line("Warning: a module's own line");
    pass.line("Warning: two\nlines");
    first = capture.take();
  }
  LineCapture all;
  first.replay();
  second.replay();
  EXPECT_EQ(all.take().text(LineStream::output),
            "  Q1: a\nWarning: a module's own line\nWarning: two lines\n  Q2: b\n");
}

}  // namespace
}  // namespace ee
