#pragma once
// Readers the item readers share: reference blocks, column ranges, boxes and
// the PDF a table or option is cut from.
#include "common/json.h"
#include "figure_generator/item_requests.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace ee {

// The _vector_crop of `obj` when it is set (nullptr otherwise). A block that
// is set but not an object stops the run: `where` names it in the error.
const Json* set_reference_block(const Json& obj, const std::string& where);

// Why a set reference block names no PDF to cut from ("has no pdf_path",
// "names pdf_path \"x\", which does not exist"); nothing when it names one
// that exists, or there is no block.
std::optional<std::string> block_pdf_trouble(const Json* block);

// The reference blocks of a table (its own, the question's, the first
// figure's) and of an option (its own, its figure's, the question's), with
// the words that name whose it is ("its", "the question's", ...).
struct ReferenceBlock {
  const Json* block = nullptr;
  std::string whose;
};
ReferenceBlock table_reference_block(const Json& table, const Json& question, const std::string& q_num,
                                     std::size_t t_idx);
ReferenceBlock option_reference_block(const Json& option, const Json& question, const std::string& q_num,
                                      std::size_t k);

// The member when it is set, else nullptr.
const Json* set_member(const Json& obj, const char* key);

// The block's column range, each edge as read: column_x0_pt and column_x1_pt
// when present (a present edge that is not a number fails where it is used),
// absent edges (and no block) as nothing.
std::pair<Checked<std::optional<double>>, Checked<std::optional<double>>> read_column_range(const Json* block);

// Whether the block says split left its page whole: is_column_split present
// and false (false or 0). Absent, or any other value, says nothing.
bool read_one_column_page(const Json* block);

// A box_2d as four numbers. Fails for a value that is not a list, an item
// that is not a number (the first such), or a count other than four, in that
// order.
Checked<Box2d> read_box(const Json& box);

// The four numbers of a box_2d when it is one, without failing: for showing
// an item's box, never for cutting it.
std::optional<Box2d> box_if_four_numbers(const Json* box);

// The PDF a table or option is cut from and the page chosen with it (not yet
// fitted): the block's usable pdf_path at the block's page (raised to 0 when
// `raise_negative`); the question's page_image_path when it is set and names
// a PDF; the document's usable pdf_path; both of the latter at the question's
// _sourcePage. Nothing when none applies. A page value that is not a whole
// number stops the run.
struct ItemPdf {
  std::string path;
  long long page = 0;
};
std::optional<ItemPdf> choose_item_pdf(const Json* block, const Json& question, const Json& doc, bool raise_negative);

}  // namespace ee
