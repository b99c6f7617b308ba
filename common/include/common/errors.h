#pragma once
#include <stdexcept>
#include <string>

namespace ee {

// Base of every failure the engine raises itself. Handlers catch it (and any
// other std::exception) at the top and turn it into their failure output.
struct EngineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace ee
