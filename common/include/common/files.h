#pragma once
// File-system helpers over UTF-8 path strings.
#include <cstdint>
#include <cstdio>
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

// Both false for a path that names nothing (empty, or holding a NUL).
// is_regular_file follows symbolic links.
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
// The text that two paths share exactly when same_entry_name holds for them:
// for comparing one name with many.
std::string entry_key(const std::string& path);
// Throws EngineError "The input file P is also one of this command's output
// files; nothing was written": what every command answers when writing its
// outputs would replace one of its inputs.
[[noreturn]] void refuse_input_named_like_output(const std::string& input);
// Creates `dir` with all missing parents; an existing directory is fine.
void make_dirs(const std::string& dir);
// Creates the directory that holds `path` (taken as absolute).
void make_parent_dirs(const std::string& path);

// What a path names once symbolic links are followed. An empty path, or one
// that holds a NUL character (no file name can), names nothing.
enum class EntryKind { kNothing, kRegular, kFolder, kFifo, kDevice, kSocket, kOther };
EntryKind entry_kind(const std::string& path);
// "is a folder", "is a FIFO", "is a device", "is a socket", "is not a regular
// file" ("names nothing" for kNothing, "is a file" for kRegular).
const char* entry_kind_text(EntryKind kind);

// How much of a kind of file the engine reads: a larger file is refused
// before it is read ("File too large: ...").
struct ReadLimit {
  std::uint64_t max_bytes;
  const char* kind;  // "an image file", ...
};
// Every raster whose pixels fit the decoders' limit, even stored uncompressed.
inline constexpr ReadLimit kImageFileLimit{std::uint64_t{512} << 20, "an image file"};
// Exam documents and vector_meta.json: a few megabytes at most in practice.
inline constexpr ReadLimit kJsonFileLimit{std::uint64_t{64} << 20, "a JSON file"};
// TrueType fonts and collections (the largest CJK collections are about 30 MB).
inline constexpr ReadLimit kFontFileLimit{std::uint64_t{64} << 20, "a font file"};
inline constexpr ReadLimit kAnyFileLimit{std::uint64_t{1} << 30, "a file"};
// PDFs are read piece by piece by MuPDF, never whole.
inline constexpr ReadLimit kPdfFileLimit{~std::uint64_t{0}, "a PDF file"};

// Opens a regular file (symbolic links followed) for reading in binary mode;
// the caller closes it. Throws EngineError naming the path: "File not found:
// P", "Not a regular file: P is a FIFO" (a folder, a device, ...), "File too
// large: ...", "Cannot open file: P: <cause>". The kind is checked before
// the open and again on the open file, and the open never waits, so a FIFO
// or a device put in the file's place cannot stall or feed the reader.
std::FILE* open_regular_file(const std::string& path, const ReadLimit& limit, std::uint64_t* size = nullptr);

// Whole-file read / write; both throw EngineError with a one-line cause. A
// read fails as open_regular_file does, and when the file grows past the
// limit while it is read.
std::vector<std::uint8_t> read_file_bytes(const std::string& path, const ReadLimit& limit = kAnyFileLimit);
std::string read_file_text(const std::string& path, const ReadLimit& limit = kAnyFileLimit);
void write_file_bytes(const std::string& path, const void* data, std::size_t size);
inline void write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& b) {
  write_file_bytes(path, b.data(), b.size());
}
// Writes to a temporary file in the same directory, then renames it over
// `path`, so readers never see a half-written file. A symbolic link standing
// at `path` is replaced, not followed. The temporary file is removed on every
// failure, and when the process is ended by SIGINT, SIGTERM or SIGHUP while
// it exists (only SIGKILL and the like can leave it behind).
void atomic_write_file(const std::string& path, std::string_view data);
inline void atomic_write_file(const std::string& path, const std::vector<std::uint8_t>& b) {
  atomic_write_file(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Throws EngineError unless the file at `path` (links followed) may be
// rewritten by atomic_rewrite_file: "Cannot rewrite P: the file is read-only".
// A missing file passes (it is written anew).
void require_rewritable_file(const std::string& path);
// Replaces the content of an existing file the way an editor saving it would:
// a symbolic link is followed and its target replaced (through a temporary
// file in the target's folder, renamed over it); the target keeps its
// permission bits (and, where the process may set them, its owner); a
// read-only file is refused as require_rewritable_file says and left as it
// was; the data reaches the disk before the rename. Temporary files are
// removed as atomic_write_file says.
void atomic_rewrite_file(const std::string& path, std::string_view data);

// Lower-cased extension with the dot (".png"), or "" when there is none.
std::string file_extension_lower(const std::string& path);

}  // namespace ee
