#pragma once
// Diagram label classifier: tells a figure's own labels (axis letters, numbers,
// units, quantity names with units, signs, Greek letters, chemical formulas,
// "(가)" tags, apparatus names) from the words of the question around it.
#include <string_view>

namespace ee {

// The verdict together with the rule (1..21, in the order they are tried)
// that gave it; the first rule that fires decides.
struct DiagramTextVerdict {
  bool is_protected = false;
  int rule = 0;
};

// Pure function of the word's text; leading and trailing Unicode white space
// is ignored.
DiagramTextVerdict classify_diagram_text(std::string_view text);

// True when the word is a label that belongs to a figure and may be pulled
// into the figure's box; false for question text.
inline bool is_protected_diagram_text(std::string_view text) {
  return classify_diagram_text(text).is_protected;
}

}  // namespace ee
