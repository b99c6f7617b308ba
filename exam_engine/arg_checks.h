#pragma once
// Checks every command makes on the paths it is given, before it reads or
// writes anything.
#include <string>
#include <vector>

namespace ee::cli {

// Throws EngineError naming the argument (`what`) when `value` is not valid
// UTF-8: no result line could name such a file, and every path is UTF-8 text
// at this engine's interfaces.
void require_utf8_argument(const std::string& value, const std::string& what);

// Throws EngineError when the input file `input` is named like one of the
// files the command writes (`outputs`), so that writing them would replace the
// input. Compared by folder (symbolic links resolved) and file name.
void refuse_input_among_outputs(const std::string& input, const std::vector<std::string>& outputs);

// The same for a command that writes numbered page images into `output_dir`:
// "page_{N}.png", "page_{N}_left.png" and "page_{N}_right.png" for any page
// number N, and, when `with_meta`, "vector_meta.json".
void refuse_input_among_page_images(const std::string& input, const std::string& output_dir, bool with_meta);

}  // namespace ee::cli
