#pragma once
// Read access to the Windows registry, as much as the font scanner needs:
// open a key, count its values, read value names by index, close the key.
//
// This header and the readers behind it use the standard library and the
// Windows API only, so the Windows reader can be cross-compiled on its own.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ee {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

// An open key, closed when the object is destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Number of values under the key; nullopt when it cannot be read.
  virtual std::optional<std::size_t> value_count() = 0;
  // UTF-8 name of the value at `index`; nullopt when the read fails
  // (including an index past the last value).
  virtual std::optional<std::string> value_name(std::size_t index) = 0;
};

class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // Opens root\subkey (UTF-8, backslash-separated) for reading; nullptr when
  // the key is missing or cannot be opened.
  virtual std::unique_ptr<RegistryKey> open_key(RegistryRoot root, const std::string& subkey) = 0;
};

// The registry of this machine: the Windows registry when built for Windows;
// elsewhere a stand-in on which no key exists.
std::unique_ptr<RegistryReader> make_system_registry_reader();

// Where Windows registers installed fonts, in the order they are read.
struct RegistrySource {
  RegistryRoot root;
  const char* subkey;
};
inline constexpr RegistrySource kFontRegistrySources[] = {
    {RegistryRoot::kLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"},
    {RegistryRoot::kCurrentUser, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"},
};

// The value names of one key in index order. A key that does not open gives
// nothing; a read that fails ends the list there, keeping what came before.
// Never throws because of the registry.
std::vector<std::string> read_registry_value_names(RegistryReader& reader, RegistryRoot root,
                                                   const std::string& subkey);

}  // namespace ee
