#pragma once
// The files one run of the figure pass reads and writes, known before the
// first image is cut.
#include "common/json.h"

#include <string>

namespace ee {

// Throws EngineError ("The input file P is also one of this command's output
// files; nothing was written") when a file the pass reads is named like one
// it writes: the document itself, a picture to adopt, a page image, a PDF.
// Writing would destroy that input, or a later item would be cut from an
// earlier item's output. Names compare as every command compares them (the
// folder with its links resolved, then the file name), whether or not the
// file exists yet. A figure's picture that is its own output file is no
// conflict: a document the pass rewrote names its images so, and adopting
// one copies it onto itself.
//
// The items are read as the pass reads them (figures merged, on a copy of
// the document); where reading fails the pass stops too, so the items read
// before that point are the ones checked.
void refuse_inputs_named_like_outputs(const Json& doc, const std::string& json_path, const std::string& out_dir,
                                      const std::string& engine_mode);

}  // namespace ee
