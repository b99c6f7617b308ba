#pragma once
// The page rules of the figure pass, side by side: where each kind of item
// takes its 0-based PDF page from. They differ on purpose (the host fills
// figures', tables' and options' blocks at different times), and each is kept
// exactly.
#include "common/json.h"
#include "figure_generator/item_requests.h"

namespace ee {

// A figure's own vector crop: the block's page_idx; when that is absent or
// null, its page_num - 1 (at least 0) when page_num is present and not null;
// else the question's _sourcePage (unset: 0). A number beyond 64 bits is
// still a page index, of the first or last page (fitted kClampToDocument).
Checked<long long> figure_vector_crop_page(const Json& block, const Json& question);

// A figure cut from a PDF page (its page image, or the PDF of publisher mode
// when no block names one): the figure's page_idx when the key is present,
// else the question's _sourcePage; a value that is not set gives 0.
Checked<long long> figure_source_page(const Json& figure, const Json& question);

// A figure in publisher mode whose block names the PDF: the block's page_idx
// used as it stands (absent: 0); a long integer is beyond any page (page 0
// once fitted), and anything but a whole number fails the crop.
Checked<long long> figure_block_page(const Json& block);

// Tables and options: the block's page_idx; when that is absent or null,
// page_num - 1 (at least 0) when present and not null; else the question's
// page. Throws EngineError (the run stops) for a value that is not a whole
// number.
long long item_block_page(const Json& block, const Json& question);

// The question's _sourcePage through integer conversion; absent, null or
// unset values give 0. Throws EngineError like item_block_page.
long long question_source_page(const Json& question);

}  // namespace ee
