#pragma once
// The readers the fuzz run feeds, each reading one input the way the engine
// does. Every target returns true when the input was read and false when a
// reader refused it with an exception (the engine's failure path); a crash, a
// sanitizer report or a hang is the fault the run looks for.
#include "fuzz/mutator.h"

#include <string>

namespace ee::fuzz {

// Opens the PDF (written to `scratch_path` first: the page model opens paths)
// and, for its first three pages, reads the size, drawings, plain text, words,
// spans, image placements and the probes over them, and renders the page and a
// region at a small scale.
bool fuzz_pdf(const Bytes& data, const std::string& scratch_path);
// Decodes an image file's bytes to RGB (every format the engine reads). A
// refusal must be an EngineError, whose message goes to `refusal` when given;
// any other exception, or a decoded image that is not 8-bit RGB, aborts.
bool fuzz_image(const Bytes& data, std::string* refusal = nullptr);
// Reads vector_meta.json text: the record of kMetaImagePath as crop reads it
// (the result), and every record whole; what reads whole must write out and
// read back the same (a difference aborts).
bool fuzz_vector_meta(const Bytes& data);
// Parses an exam document; one that parses must write out and read back the
// same (a difference aborts: it would be a document damaged by the rewrite).
bool fuzz_exam_document(const Bytes& data);

}  // namespace ee::fuzz
