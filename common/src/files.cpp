#include "common/files.h"

#include "common/errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

namespace {

// No file name holds a NUL: cut there, the text would name another file.
bool names_nothing(const std::string& path) { return path.empty() || path.find('\0') != std::string::npos; }

}  // namespace

bool path_exists(const std::string& path) {
  std::error_code ec;
  return !names_nothing(path) && fs::exists(fs_path(path), ec);
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return !names_nothing(path) && fs::is_regular_file(fs_path(path), ec);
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

std::string entry_key(const std::string& path) {
  if (path.empty()) return std::string();
  std::string key = utf8_path(resolved_entry(path));
#ifdef _WIN32
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  return key;
}

bool same_entry_name(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  return entry_key(a) == entry_key(b);
}

void refuse_input_named_like_output(const std::string& input) {
  throw EngineError("The input file " + input + " is also one of this command's output files; nothing was written");
}

void make_dirs(const std::string& dir) {
  if (dir.empty()) return;
  if (names_nothing(dir)) throw EngineError("Cannot create directory " + dir + ": a name cannot hold a NUL character");
  std::error_code ec;
  fs::path p = fs_path(dir);
  if (fs::is_directory(p, ec)) return;
  fs::create_directories(p, ec);
  if (ec && !fs::is_directory(p)) throw EngineError("Cannot create directory " + dir + ": " + ec.message());
}

void make_parent_dirs(const std::string& path) { make_dirs(parent_dir_of(path)); }

namespace {

[[noreturn]] void refuse_kind(const std::string& path, EntryKind kind) {
  throw EngineError("Not a regular file: " + path + " " + entry_kind_text(kind));
}

[[noreturn]] void refuse_size(const std::string& path, std::uint64_t size, const ReadLimit& limit) {
  throw EngineError("File too large: " + path + " holds " + std::to_string(size) + " bytes, more than the " +
                    std::to_string(limit.max_bytes) + " bytes read for " + limit.kind);
}

std::string errno_text(int err) { return std::generic_category().message(err); }

#ifndef _WIN32
EntryKind kind_of_mode(mode_t m) {
  if (S_ISREG(m)) return EntryKind::kRegular;
  if (S_ISDIR(m)) return EntryKind::kFolder;
  if (S_ISFIFO(m)) return EntryKind::kFifo;
  if (S_ISCHR(m) || S_ISBLK(m)) return EntryKind::kDevice;
  if (S_ISSOCK(m)) return EntryKind::kSocket;
  return EntryKind::kOther;
}
#endif

EntryKind kind_of_type(fs::file_type t) {
  switch (t) {
    case fs::file_type::regular: return EntryKind::kRegular;
    case fs::file_type::directory: return EntryKind::kFolder;
    case fs::file_type::fifo: return EntryKind::kFifo;
    case fs::file_type::character:
    case fs::file_type::block: return EntryKind::kDevice;
    case fs::file_type::socket: return EntryKind::kSocket;
    case fs::file_type::none:
    case fs::file_type::not_found: return EntryKind::kNothing;
    default: return EntryKind::kOther;
  }
}

}  // namespace

EntryKind entry_kind(const std::string& path) {
  if (names_nothing(path)) return EntryKind::kNothing;
  std::error_code ec;
  const fs::file_status st = fs::status(fs_path(path), ec);
  if (ec) return EntryKind::kNothing;
  return kind_of_type(st.type());
}

const char* entry_kind_text(EntryKind kind) {
  switch (kind) {
    case EntryKind::kNothing: return "names nothing";
    case EntryKind::kRegular: return "is a file";
    case EntryKind::kFolder: return "is a folder";
    case EntryKind::kFifo: return "is a FIFO";
    case EntryKind::kDevice: return "is a device";
    case EntryKind::kSocket: return "is a socket";
    case EntryKind::kOther: break;
  }
  return "is not a regular file";
}

std::FILE* open_regular_file(const std::string& path, const ReadLimit& limit, std::uint64_t* size_out) {
  if (names_nothing(path)) throw EngineError("File not found: " + path);
#ifdef _WIN32
  std::error_code ec;
  const fs::path p = fs_path(path);
  const fs::file_status st = fs::status(p, ec);
  if (ec || !fs::exists(st)) throw EngineError("File not found: " + path);
  if (st.type() != fs::file_type::regular) refuse_kind(path, kind_of_type(st.type()));
  const std::uintmax_t size = fs::file_size(p, ec);
  if (ec) throw EngineError("Cannot open file: " + path + ": " + ec.message());
  if (size > limit.max_bytes) refuse_size(path, size, limit);
  std::FILE* f = _wfopen(p.c_str(), L"rb");
  if (!f) throw EngineError("Cannot open file: " + path + ": " + errno_text(errno));
  if (size_out) *size_out = size;
  return f;
#else
  // Looked at before the open: opening a device can have effects of its own
  // (a tape rewinds), and a FIFO's open would wait for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) throw EngineError("File not found: " + path);
    throw EngineError("Cannot open file: " + path + ": " + errno_text(err));
  }
  if (!S_ISREG(st.st_mode)) refuse_kind(path, kind_of_mode(st.st_mode));
  // Without waiting, and checked again on what was opened: the name may have
  // been given to something else in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) throw EngineError("File not found: " + path);
    throw EngineError("Cannot open file: " + path + ": " + errno_text(err));
  }
  struct stat ost {};
  const bool stated = ::fstat(fd, &ost) == 0;
  if (!stated || !S_ISREG(ost.st_mode)) {
    ::close(fd);
    refuse_kind(path, stated ? kind_of_mode(ost.st_mode) : EntryKind::kOther);
  }
  const auto size = static_cast<std::uint64_t>(ost.st_size);
  if (size > limit.max_bytes) {
    ::close(fd);
    refuse_size(path, size, limit);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    throw EngineError("Cannot open file: " + path + ": " + errno_text(err));
  }
  if (size_out) *size_out = size;
  return f;
#endif
}

std::vector<std::uint8_t> read_file_bytes(const std::string& path, const ReadLimit& limit) {
  std::uint64_t size = 0;
  std::FILE* f = open_regular_file(path, limit, &size);
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  // Read in large blocks into a buffer sized from the file's length (a
  // byte-wise read costs tens of milliseconds for a page scan); a file that
  // grows while it is read reads on in blocks, up to the limit.
  std::vector<std::uint8_t> data;
  try {
    data.reserve(static_cast<std::size_t>(size) + 1);
    for (;;) {
      const std::size_t old = data.size();
      const std::size_t want = std::max<std::size_t>(data.capacity() - old, std::size_t{1} << 16);
      data.resize(old + want);
      const std::size_t got = std::fread(data.data() + old, 1, want, f);
      data.resize(old + got);
      if (data.size() > limit.max_bytes) refuse_size(path, data.size(), limit);
      if (got < want) break;
    }
  } catch (const std::bad_alloc&) {
    throw EngineError("Cannot read file: " + path + ": out of memory");
  }
  if (std::ferror(f)) throw EngineError("Cannot read file: " + path);
  return data;
}

std::string read_file_text(const std::string& path, const ReadLimit& limit) {
  auto b = read_file_bytes(path, limit);
  return std::string(b.begin(), b.end());
}

void write_file_bytes(const std::string& path, const void* data, std::size_t size) {
  if (names_nothing(path)) throw EngineError("Cannot write file: " + path);
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw EngineError("Cannot write file: " + path);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw EngineError("Cannot write file: " + path);
}

namespace {

#ifndef _WIN32
// Temporary files being written, removed by the handler of the signals that
// end a process by request (SIGINT, SIGTERM, SIGHUP) before it ends the
// process as it would have. The handler may only make system calls, so the
// names are kept in fixed slots: 0 free, 1 being filled, 2 armed.
struct PendingTemps {
  static constexpr int kSlots = 64;
  static constexpr std::size_t kMaxName = 4096;
  std::atomic<int> state[kSlots] = {};
  char name[kSlots][kMaxName] = {};
};

PendingTemps& pending_temps() {
  static PendingTemps* p = new PendingTemps;  // never destroyed: a handler may run during exit
  return *p;
}

void remove_pending_temps(int sig) {
  PendingTemps& p = pending_temps();
  for (int i = 0; i < PendingTemps::kSlots; ++i)
    if (p.state[i].load() == 2) ::unlink(p.name[i]);
  // Then the signal's own action, as if no handler had been installed.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_temp_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)pending_temps();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0) continue;
      // A signal the parent chose to ignore stays ignored; one with a
      // handler of someone else's is left to it.
      if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
      struct sigaction sa {};
      sa.sa_handler = remove_pending_temps;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}
#endif

// A temporary file's name, registered for removal before the file is made,
// so that no moment of its life escapes the handler. The file is made only
// when no entry of that name exists, so the handler can only remove what
// this process made (unless another made the very same random name in the
// instant between, which a 32-bit random suffix makes unlikely).
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
#ifdef _WIN32
    if (f_) std::fclose(f_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
    if (made_ && armed_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
    disarm_slot();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates a new file at `p` for writing; false when an entry of that name
  // exists already.
  bool create(const fs::path& p, const std::string& what) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) return false;
    path_ = p;
    arm_slot();
#ifdef _WIN32
    f_ = _wfopen(p.c_str(), L"wbx");
    if (!f_) {
      disarm_slot();
      if (fs::exists(p, ec)) return false;
      throw EngineError("Cannot write file: " + what);
    }
#else
    fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) {
      const int err = errno;
      disarm_slot();
      if (err == EEXIST) return false;
      throw EngineError("Cannot write file: " + what);
    }
#endif
    made_ = true;
    return true;
  }
  // The file has been renamed into place: nothing to remove.
  void done() { armed_ = false; }
  const fs::path& path() const { return path_; }
#ifdef _WIN32
  std::FILE* f_ = nullptr;
#else
  int fd_ = -1;
#endif

 private:
  void arm_slot() {
#ifndef _WIN32
    install_temp_cleanup();
    const std::string name = path_.string();
    if (name.size() >= PendingTemps::kMaxName) return;
    PendingTemps& p = pending_temps();
    for (int i = 0; i < PendingTemps::kSlots; ++i) {
      int expected = 0;
      if (p.state[i].compare_exchange_strong(expected, 1)) {
        std::memcpy(p.name[i], name.c_str(), name.size() + 1);
        p.state[i].store(2);
        slot_ = i;
        return;
      }
    }
#endif
  }
  void disarm_slot() {
#ifndef _WIN32
    if (slot_ >= 0) pending_temps().state[slot_].store(0);
    slot_ = -1;
#endif
  }

  fs::path path_;
  bool made_ = false;
  bool armed_ = true;
  int slot_ = -1;
};

// Creates a new temporary file beside `target` (a hidden name derived from
// the target's, never one that exists).
void create_temp_beside(TempFile& t, const fs::path& target, const std::string& what) {
  const fs::path dir = target.parent_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::ostringstream name;
    name << "." << utf8_path(target.filename()) << ".tmp" << std::hex << rd();
    if (t.create(dir / fs_path(name.str()), what)) return;
  }
  throw EngineError("Cannot write file: " + what);
}

// What a rewritten file keeps of the one it replaces.
struct KeptAttributes {
  unsigned mode = 0;  // permission bits
  long long uid = -1, gid = -1;
};

// Writes all of `data` to the temporary file and closes it; false on failure.
// With `sync` the data reaches the disk first.
bool fill_and_close(TempFile& t, std::string_view data, bool sync, const std::optional<KeptAttributes>& kept) {
#ifdef _WIN32
  (void)sync;
  (void)kept;
  const bool ok = std::fwrite(data.data(), 1, data.size(), t.f_) == data.size();
  const bool closed = std::fclose(t.f_) == 0;
  t.f_ = nullptr;
  return closed && ok;
#else
  bool ok = true;
  const char* p = data.data();
  std::size_t left = data.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(t.fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && kept) {
    // The owner first (only a privileged process may give a file away): a
    // change of owner may clear set-id bits.
    if (::geteuid() == 0 && kept->uid >= 0)
      (void)!::fchown(t.fd_, static_cast<uid_t>(kept->uid), static_cast<gid_t>(kept->gid));
    if (::fchmod(t.fd_, static_cast<mode_t>(kept->mode)) != 0) ok = false;
  }
  if (ok && sync && ::fsync(t.fd_) != 0) ok = false;
  if (::close(t.fd_) != 0) ok = false;
  t.fd_ = -1;
  return ok;
#endif
}

void write_through_temp(const fs::path& target, const std::string& what, std::string_view data, bool sync,
                        const std::optional<KeptAttributes>& kept) {
  TempFile t;
  create_temp_beside(t, target, what);
  if (!fill_and_close(t, data, sync, kept)) throw EngineError("Cannot write file: " + what);
  std::error_code ec;
  fs::rename(t.path(), target, ec);
  if (ec) throw EngineError("Cannot replace file " + what + ": " + ec.message());
  t.done();
}

}  // namespace

void atomic_write_file(const std::string& path, std::string_view data) {
  if (names_nothing(path)) throw EngineError("Cannot write file: " + path);
  write_through_temp(fs_path(path), path, data, false, std::nullopt);
}

namespace {

// The file a rewrite of `path` replaces: the final target of a symbolic link,
// else the path itself.
fs::path rewrite_target(const std::string& path) {
  const fs::path p = fs_path(path);
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
  const fs::path target = fs::canonical(p, ec);
  if (ec) throw EngineError("Cannot rewrite " + path + ": its symbolic link leads to no file (" + ec.message() + ")");
  return target;
}

[[noreturn]] void refuse_read_only(const std::string& path) {
  throw EngineError("Cannot rewrite " + path + ": the file is read-only; it was left as it was");
}

}  // namespace

void require_rewritable_file(const std::string& path) {
  if (names_nothing(path)) throw EngineError("Cannot write file: " + path);
  const fs::path target = rewrite_target(path);
  std::error_code ec;
  const fs::file_status st = fs::status(target, ec);
  if (ec || !fs::exists(st)) return;
  if (st.type() != fs::file_type::regular) refuse_kind(path, kind_of_type(st.type()));
#ifdef _WIN32
  if ((st.permissions() & fs::perms::owner_write) == fs::perms::none) refuse_read_only(path);
#else
  // No write bit at all is read-only even for a process that could write it
  // anyway (root): the owner marked it so.
  if ((st.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
          fs::perms::none ||
      ::access(target.c_str(), W_OK) != 0)
    refuse_read_only(path);
#endif
}

void atomic_rewrite_file(const std::string& path, std::string_view data) {
  require_rewritable_file(path);
  const fs::path target = rewrite_target(path);
  std::optional<KeptAttributes> kept;
#ifndef _WIN32
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) kept = KeptAttributes{st.st_mode & 07777u, st.st_uid, st.st_gid};
#endif
  write_through_temp(target, path, data, true, kept);
}

// The dot is kept, so a.tar.GZ gives ".gz"; a name that is only a dot and a suffix, such as .png,
// has no extension and gives an empty string.
std::string file_extension_lower(const std::string& path) {
  std::string ext = utf8_path(fs_path(path).extension());
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace ee
