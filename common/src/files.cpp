/*
 * Converts between UTF-8 strings and filesystem paths, and reads and writes whole files on top of
 * that. Paths stay UTF-8 std::string at the interface and pass through fs_path just before a
 * filesystem call. Failed opens, reads and writes are reported as EngineError with the path in the
 * message, while the existence queries take an error as false.
 */
#include "common/files.h"

#include "common/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace ee {

namespace fs = std::filesystem;

// The char8_t string makes the path constructor read the bytes as UTF-8; a plain char string would
// be taken in the system's narrow encoding on Windows.
fs::path fs_path(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8_path(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string path_join(const std::string& dir, const std::string& name) {
#ifdef _WIN32
  auto is_sep = [](char c) { return c == '\\' || c == '/'; };
  // A rooted name, or one with a drive such as C:x, replaces dir altogether. A dir ending in ':'
  // gets no separator below, since C:x and C:\x are different places.
  if (!name.empty() && (is_sep(name[0]) || (name.size() > 1 && name[1] == ':'))) return name;
  if (dir.empty() || is_sep(dir.back()) || dir.back() == ':') return dir + name;
  return dir + "\\" + name;
#else
  if (!name.empty() && name[0] == '/') return name;
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
#endif
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs_path(path), ec);
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(fs_path(path), ec);
}

// Folds "." and ".." by text alone, without following links, so the path need not exist. On an
// error the path comes back unchanged.
std::string absolute_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs_path(path), ec);
  if (ec) return path;
  return utf8_path(p.lexically_normal());
}

// Going through the absolute path gives a bare name such as a.txt the current folder as its parent
// instead of an empty string.
std::string parent_dir_of(const std::string& path) {
  return utf8_path(fs_path(absolute_path(path)).parent_path());
}

namespace {

// The absolute folder of `path` with its symbolic links resolved (as far as it
// exists), followed by the file name as given.
fs::path resolved_entry(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs_path(path), ec).lexically_normal();
  if (ec) abs = fs_path(path);
  fs::path name = abs.filename();
  fs::path folder = fs::weakly_canonical(abs.parent_path(), ec);
  if (ec) folder = abs.parent_path();
  return folder / name;
}

}  // namespace

// Compares directory entries, not the files behind them: a symbolic link and its target differ,
// while one entry reached through a linked folder and directly is equal. An empty path matches
// nothing, not even another empty one.
bool same_entry_name(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::string ra = utf8_path(resolved_entry(a)), rb = utf8_path(resolved_entry(b));
#ifdef _WIN32
  for (auto* s : {&ra, &rb})
    for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  return ra == rb;
}

void make_dirs(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::path p = fs_path(dir);
  if (fs::is_directory(p, ec)) return;
  fs::create_directories(p, ec);
  // An error counts only if the folder is still absent, so another process creating it at the same
  // moment does not cause a failure.
  if (ec && !fs::is_directory(p)) throw EngineError("Cannot create directory " + dir + ": " + ec.message());
}

void make_parent_dirs(const std::string& path) { make_dirs(parent_dir_of(path)); }

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  // A folder opens as a stream on some systems and fails only on the first
  // read, with a message that names no path.
  std::error_code ec;
  if (fs::is_directory(fs_path(path), ec)) throw EngineError("Not a file but a folder: " + path);
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) {
    if (!path_exists(path)) throw EngineError("File not found: " + path);
    throw EngineError("Cannot open file: " + path);
  }
  // Read in large blocks into a buffer sized from the file's length (a
  // stream iterator costs a call per byte: tens of milliseconds for a page
  // scan); a file without a length, or one that grows, reads on in blocks.
  std::vector<std::uint8_t> data;
  const std::uintmax_t size = fs::file_size(fs_path(path), ec);
  // The extra byte makes the first read ask for more than the file holds, so it meets the end at
  // once: a 100,000-byte file is read in one pass. The cap keeps an absurd reported length from
  // driving the reservation.
  if (!ec && size < (std::uintmax_t{1} << 40)) data.reserve(static_cast<std::size_t>(size) + 1);
  try {
    for (;;) {
      const std::size_t old = data.size();
      const std::size_t want = std::max<std::size_t>(data.capacity() - old, std::size_t{1} << 16);
      data.resize(old + want);
      in.read(reinterpret_cast<char*>(data.data() + old), static_cast<std::streamsize>(want));
      // A short read sets the stream's fail bit as well as its end bit, so the loop ends here
      // after keeping the bytes that arrived; only bad() below means a real error.
      data.resize(old + static_cast<std::size_t>(in.gcount()));
      if (!in) break;
    }
  } catch (const std::ios_base::failure&) {
    throw EngineError("Cannot read file: " + path);
  }
  if (in.bad()) throw EngineError("Cannot read file: " + path);
  return data;
}

std::string read_file_text(const std::string& path) {
  auto b = read_file_bytes(path);
  return std::string(b.begin(), b.end());
}

void write_file_bytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw EngineError("Cannot write file: " + path);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes what is still buffered, so a full disk shows up in the check below instead of
  // being lost in the destructor.
  out.close();
  if (!out) throw EngineError("Cannot write file: " + path);
}

// Writes a temporary file beside the target and renames it over the target, so the old content
// stays in place until the new is complete. Both share a folder because a rename cannot cross file
// systems.
void atomic_write_file(const std::string& path, std::string_view data) {
  fs::path target = fs_path(path);
  fs::path dir = target.parent_path();
  std::random_device rd;
  fs::path tmp;
  for (int attempt = 0;; ++attempt) {
    std::ostringstream name;
    name << "." << utf8_path(target.filename()) << ".tmp" << std::hex << rd();
    tmp = dir / fs_path(name.str());
    std::error_code ec;
    if (!fs::exists(tmp, ec) || attempt > 8) break;
  }
  {
    // The stream lives in its own scope so that it is closed before the rename; Windows normally
    // refuses to rename an open file.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw EngineError("Cannot write file: " + path);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      throw EngineError("Cannot write file: " + path);
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ec2;
    fs::remove(tmp, ec2);
    throw EngineError("Cannot replace file " + path + ": " + ec.message());
  }
}

// The dot is kept, so a.tar.GZ gives ".gz"; a name that is only a dot and a suffix, such as .png,
// has no extension and gives an empty string.
std::string file_extension_lower(const std::string& path) {
  std::string ext = utf8_path(fs_path(path).extension());
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace ee
