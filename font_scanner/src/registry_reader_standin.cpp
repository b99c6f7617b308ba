// Systems without a Windows registry: every key is missing, so the font list
// holds the standard names only.
#ifndef _WIN32
#include "font_scanner/registry.h"

namespace ee {
namespace {

class NoRegistryReader final : public RegistryReader {
 public:
  std::unique_ptr<RegistryKey> open_key(RegistryRoot, const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<RegistryReader> make_system_registry_reader() {
  return std::make_unique<NoRegistryReader>();
}

}  // namespace ee
#endif
