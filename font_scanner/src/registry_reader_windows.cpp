// The Windows registry through the wide-character API; names cross this file's
// boundary as UTF-8.
#ifdef _WIN32
#include "font_scanner/registry.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace ee {
namespace {

// Value names are at most 16383 characters; a buffer of this size holds any.
constexpr DWORD kMaxValueNameChars = 32767;

// Converts in two calls: the first, with no buffer, returns the length needed and the second fills
// the string. Invalid UTF-8 gives nullopt. Empty input is answered up front because the API treats
// a zero length as an error.
std::optional<std::wstring> utf8_to_wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                          w.data(), n) != n)
    return std::nullopt;
  return w;
}

std::optional<std::string> wide_to_utf8(const wchar_t* w, std::size_t len) {
  // A key's default value has an empty name. Returning an empty string rather than nullopt
  // matters, as nullopt would make read_registry_value_names stop there.
  if (len == 0) return std::string();
  // Without WC_ERR_INVALID_CHARS a stray surrogate becomes U+FFFD instead of
  // failing, so one odd name does not end the list.
  int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string s(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr) != n)
    return std::nullopt;
  return s;
}

// Owns the open handle and closes it on destruction; copying is deleted because two copies would
// close the same handle twice.
class WindowsRegistryKey final : public RegistryKey {
 public:
  explicit WindowsRegistryKey(HKEY key) : key_(key) {}
  ~WindowsRegistryKey() override { RegCloseKey(key_); }
  WindowsRegistryKey(const WindowsRegistryKey&) = delete;
  WindowsRegistryKey& operator=(const WindowsRegistryKey&) = delete;

  std::optional<std::size_t> value_count() override {
    DWORD values = 0;
    DWORD max_name_chars = 0;
    LONG rc = RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               &max_name_chars, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The longest name, without its terminator; fonts installed meanwhile are
    // caught by the retry in value_name.
    buffer_.assign(static_cast<std::size_t>(max_name_chars) + 1, L'\0');
    return static_cast<std::size_t>(values);
  }

  std::optional<std::string> value_name(std::size_t index) override {
    // Keeps the cast to DWORD below from wrapping a large index round to a small, valid one.
    if (index > 0xFFFFFFFEu) return std::nullopt;
    // The buffer is still empty if value_count was not called first, so reading a name does not
    // depend on that order.
    if (buffer_.size() < 256) buffer_.assign(256, L'\0');
    for (;;) {
      // In and out parameter: it goes in as the capacity with room for the terminator and comes
      // back as the name's length without it, so it is set afresh on every round.
      DWORD chars = static_cast<DWORD>(buffer_.size());
      LONG rc = RegEnumValueW(key_, static_cast<DWORD>(index), buffer_.data(), &chars, nullptr,
                              nullptr, nullptr, nullptr);
      if (rc == ERROR_SUCCESS) return wide_to_utf8(buffer_.data(), chars);
      // The buffer grows at most once. After that its size equals the limit tested here, so
      // another ERROR_MORE_DATA falls through to nullopt and the loop ends.
      if (rc == ERROR_MORE_DATA && buffer_.size() < kMaxValueNameChars + 1) {
        buffer_.assign(static_cast<std::size_t>(kMaxValueNameChars) + 1, L'\0');
        continue;
      }
      return std::nullopt;
    }
  }

 private:
  HKEY key_;
  // Kept between calls so that reading many names reuses one allocation.
  std::wstring buffer_;
};

class WindowsRegistryReader final : public RegistryReader {
 public:
  std::unique_ptr<RegistryKey> open_key(RegistryRoot root, const std::string& subkey) override {
    std::optional<std::wstring> wide = utf8_to_wide(subkey);
    // A subkey that is not valid UTF-8 is reported like a missing key.
    if (!wide) return nullptr;
    HKEY base = root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key = nullptr;
    if (RegOpenKeyExW(base, wide->c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    // The handle passes to the key object here, which closes it from now on.
    return std::make_unique<WindowsRegistryKey>(key);
  }
};

}  // namespace

std::unique_ptr<RegistryReader> make_system_registry_reader() {
  return std::make_unique<WindowsRegistryReader>();
}

}  // namespace ee
#endif
