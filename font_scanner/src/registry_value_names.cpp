#include "font_scanner/registry.h"

namespace ee {

std::vector<std::string> read_registry_value_names(RegistryReader& reader, RegistryRoot root,
                                                   const std::string& subkey) {
  std::vector<std::string> names;
  std::unique_ptr<RegistryKey> key = reader.open_key(root, subkey);
  if (!key) return names;
  std::optional<std::size_t> count = key->value_count();
  if (!count) return names;
  for (std::size_t i = 0; i < *count; ++i) {
    std::optional<std::string> name = key->value_name(i);
    // A key that changes or breaks while it is read keeps what was read so far.
    if (!name) break;
    names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace ee
