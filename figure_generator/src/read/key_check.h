#pragma once
// Keys of the exam document that look like keys the pass reads but are not
// ("box2d", "bbox", "tabels", a question's "figure", "vector_crop"): the pass
// would pass them over without a word. Any other key is the host's own and
// is never questioned (a document carries many: confidence, answer, ...).
#include "common/json.h"

#include <string>
#include <vector>

namespace ee {

// The kinds of object the pass reads keys of.
enum class KeyPlace { kDocument, kQuestion, kFigure, kBlock, kTable, kOption, kOptionFigure, kNumberLine };

struct NearMiss {
  std::string key;    // as the document has it
  std::string meant;  // the key the pass reads that it resembles
};

// The keys of `obj` that are near misses of a key the pass reads in that
// place: the same but for case, underscores, hyphens, spaces or a plural s;
// one letter off (or two swapped) in a key of five letters or more; or a
// common other name of the box ("bbox"). A key the pass reads there is
// never one, nor is a key it writes.
std::vector<NearMiss> near_miss_keys(const Json& obj, KeyPlace place);

// "key \"box2d\" is not one the pass reads: did you mean \"box_2d\"?", with
// `whose` ("its _vector_crop's ") before the key when it is not the item's own.
std::string near_miss_message(const NearMiss& m, const std::string& whose = "");

}  // namespace ee
