#pragma once
// File-system helpers over UTF-8 path strings.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ee {

// UTF-8 string -> filesystem path (correct for non-ASCII on Windows too).
std::filesystem::path fs_path(const std::string& utf8);
// filesystem path -> UTF-8 string.
std::string utf8_path(const std::filesystem::path& p);

// Joins a directory and a name by the platform rule: a separator is added
// unless `dir` is empty or already ends with one; an absolute `name` replaces
// `dir`. Backslash on Windows, slash elsewhere.
std::string path_join(const std::string& dir, const std::string& name);

bool path_exists(const std::string& path);
bool is_regular_file(const std::string& path);
// Absolute form of a path (no symlink resolution), UTF-8.
std::string absolute_path(const std::string& path);
// Parent directory of the absolute form of `path`.
std::string parent_dir_of(const std::string& path);
// True when both paths name the same directory entry: their folders resolved
// (symbolic links followed, as far as they exist) and the file names equal
// (ignoring ASCII case on Windows). The entries themselves need not exist.
bool same_entry_name(const std::string& a, const std::string& b);
// Creates `dir` with all missing parents; an existing directory is fine.
void make_dirs(const std::string& dir);
// Creates the directory that holds `path` (taken as absolute).
void make_parent_dirs(const std::string& path);

// Whole-file read / write; both throw EngineError with a one-line cause.
std::vector<std::uint8_t> read_file_bytes(const std::string& path);
std::string read_file_text(const std::string& path);
void write_file_bytes(const std::string& path, const void* data, std::size_t size);
inline void write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& b) {
  write_file_bytes(path, b.data(), b.size());
}
// Writes to a temporary file in the same directory, then renames it over
// `path`, so readers never see a half-written file.
void atomic_write_file(const std::string& path, std::string_view data);
inline void atomic_write_file(const std::string& path, const std::vector<std::uint8_t>& b) {
  atomic_write_file(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Lower-cased extension with the dot (".png"), or "" when there is none.
std::string file_extension_lower(const std::string& path);

}  // namespace ee
