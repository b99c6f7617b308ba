#pragma once
// The figure pass over an exam document: every figure, table and option of
// every question gets an image in the figure directory, and its path and print
// size are written back into the document.
//
// Each item goes read -> cut -> record: item_requests.h reads it into a typed
// request, the cuts (src/cut) make its image from that request alone, and the
// record step (src/record) writes the path and print size back and prints the
// item's lines through one sink (pass_lines.h).
#include "common/json.h"
#include "figure_generator/pass_print_sizes.h"

#include <string>

namespace ee {

// Runs the whole pass and rewrites the document at json_path. engine_mode is
// "publisher", "scanned" or any other text. Failures outside the guarded steps
// propagate (the document is then left as it was).
void process_exam_json(const std::string& json_path, const std::string& out_dir,
                       const std::string& engine_mode = "publisher");

// q_num as it may stand in a file name: '/', '\', ':', '*', '?', '"', '<',
// '>', '|' and control characters become '_'.
std::string file_name_component(const std::string& q_num);

}  // namespace ee
