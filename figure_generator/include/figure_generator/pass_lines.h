#pragma once
// The one sink of the figure pass's progress and warning lines ("  Q{n}: ...",
// "Warning: "). Every line of an item goes through the sink the item is given,
// and the sink writes through common's line sink: a LineCapture open on the
// thread that cuts an item collects the item's own lines together with those
// of the modules its cut calls, in the order written, to be replayed in item
// order (items cut side by side, for instance).
#include <string>

namespace ee {

class PassLines {
 public:
  // One line on standard output; line breaks inside a message (a library's,
  // say) are folded so that it stays one line.
  void line(const std::string& text);
};

}  // namespace ee
