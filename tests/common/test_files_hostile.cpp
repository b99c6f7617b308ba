// Reading and writing files where the path is hostile: a FIFO, a device, a
// folder or a socket where a file was expected, links to them, names with a
// NUL inside, files past their kind's size, and the rewrite of a document
// through a link, over a read-only file, and on a failing write.
#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ee {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

// Runs `body` in a child process that is ended after `limit_s` seconds: a
// read that never ends, or one that takes the machine's memory, fails the
// test instead of taking it down. The child's exit status is body's result.
int in_child(const std::function<int()>& body, unsigned limit_s = 20) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(limit_s);
    int rc = 3;
    try {
      rc = body();
    } catch (...) {
      rc = 4;
    }
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// 0 when reading `path` fails with an EngineError whose text holds `path`
// and `words`.
int read_fails_naming(const std::string& path, const std::string& words) {
  try {
    read_file_bytes(path);
    std::fprintf(stderr, "read of %s succeeded\n", escape_unprintable(path).c_str());
    return 1;
  } catch (const EngineError& e) {
    const std::string what = e.what();
    if (what.find(path) == std::string::npos || what.find(words) == std::string::npos) {
      std::fprintf(stderr, "message for %s: %s\n", escape_unprintable(path).c_str(), escape_unprintable(what).c_str());
      return 2;
    }
    return 0;
  }
}

std::string make_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  return path;  // the socket file stays after the descriptor is gone
}

TEST(HostilePaths, WhatIsNotARegularFileIsRefusedNamingWhatItIs) {
  const std::string dir = test::make_temp_dir("hostile_read");
  const std::string fifo = path_join(dir, "exam.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = path_join(dir, "page.png");
  make_dirs(folder);
  const std::string socket = make_socket(path_join(dir, "s.png"));
  auto link = [&](const std::string& name, const std::string& to) {
    const std::string p = path_join(dir, name);
    fs::create_symlink(to, p);
    return p;
  };
  struct Case {
    std::string path, words;
  };
  std::vector<Case> cases = {
      {fifo, "is a FIFO"},
      {link("fifo_link.json", fifo), "is a FIFO"},
      {"/dev/zero", "is a device"},
      {"/dev/urandom", "is a device"},
      {link("zero_link.png", "/dev/zero"), "is a device"},
      {folder, "is a folder"},
      {link("folder_link.png", folder), "is a folder"},
      {link("dangling.png", path_join(dir, "nothing.png")), "File not found"},
      {link("loop_a.png", path_join(dir, "loop_b.png")), "Cannot open file"},
  };
  link("loop_b.png", path_join(dir, "loop_a.png"));
  if (!socket.empty()) cases.push_back({socket, "is a socket"});

  // Were the FIFO opened, this writer would let the open go through after a
  // moment and the read would deliver its byte: it never gets a reader.
  std::thread writer([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        (void)!::write(fd, "x", 1);
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(in_child([&] { return read_fails_naming(c.path, c.words); }), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the read waited";
    EXPECT_FALSE(is_regular_file(c.path));
  }
  writer.join();
  EXPECT_EQ(entry_kind(fifo), EntryKind::kFifo);
  EXPECT_EQ(entry_kind("/dev/zero"), EntryKind::kDevice);
  EXPECT_EQ(entry_kind(folder), EntryKind::kFolder);
}

#endif  // !_WIN32

// A NUL cuts a C file name short: "a\0b" would name "a". It names nothing.
TEST(HostilePaths, ANameWithANulInsideNamesNothing) {
  const std::string dir = test::make_temp_dir("hostile_nul");
  const std::string real = path_join(dir, "a.png");
  write_file_bytes(real, "real", 4);
  const std::string cut = real + std::string(1, '\0') + "b.png";
  EXPECT_TRUE(path_exists(real));
  EXPECT_FALSE(path_exists(cut));
  EXPECT_FALSE(is_regular_file(cut));
  EXPECT_EQ(entry_kind(cut), EntryKind::kNothing);
  try {
    read_file_bytes(cut);
    ADD_FAILURE() << "the file before the NUL was read";
  } catch (const EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("File not found"), std::string::npos) << e.what();
  }
  EXPECT_THROW(atomic_write_file(cut, "new"), EngineError);
  EXPECT_THROW(write_file_bytes(cut, "new", 3), EngineError);
  EXPECT_THROW(make_dirs(path_join(dir, std::string("d\0e", 3))), EngineError);
  EXPECT_EQ(read_file_text(real), "real");
  EXPECT_FALSE(path_exists(path_join(dir, "d")));
}

TEST(HostilePaths, AFileLargerThanItsKindIsRefusedBeforeItIsRead) {
  const std::string dir = test::make_temp_dir("hostile_size");
  const std::string p = path_join(dir, "doc.json");
  write_file_bytes(p, std::string(1001, ' ').data(), 1001);
  const ReadLimit small{1000, "a test file"};
  try {
    read_file_bytes(p, small);
    ADD_FAILURE() << "read past the limit";
  } catch (const EngineError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("File too large: " + p + " holds 1001 bytes"), std::string::npos) << what;
    EXPECT_NE(what.find("1000 bytes read for a test file"), std::string::npos) << what;
  }
  EXPECT_EQ(read_file_bytes(p, ReadLimit{1001, "a test file"}).size(), 1001u);
  // A sparse file of the kind's size plus one is refused from its length
  // alone: no memory is spent on it.
  const std::string big = path_join(dir, "big.json");
  write_file_bytes(big, "", 0);
  fs::resize_file(fs_path(big), kJsonFileLimit.max_bytes + 1);
  EXPECT_THROW(read_file_bytes(big, kJsonFileLimit), EngineError);
}

#ifndef _WIN32

fs::perms mode_of(const std::string& p) { return fs::status(fs_path(p)).permissions(); }

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs_path(dir))) out.push_back(utf8_path(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DocumentRewrite, KeepsPermissionsAndWritesThroughALinkToItsTarget) {
  const std::string dir = test::make_temp_dir("rewrite");
  const std::string docs = path_join(dir, "docs"), links = path_join(dir, "links");
  make_dirs(docs);
  make_dirs(links);
  const std::string target = path_join(docs, "exam.json");
  atomic_write_file(target, "old");
  fs::permissions(fs_path(target), fs::perms(0640));
  const std::string link = path_join(links, "exam.json");
  fs::create_symlink("../docs/exam.json", fs_path(link));

  atomic_rewrite_file(link, "new content");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fs_path(link)))) << "the link was replaced by a file";
  EXPECT_EQ(read_file_text(target), "new content");
  EXPECT_EQ(mode_of(target), fs::perms(0640));
  // Nothing else in either folder: the temporary file stood beside the target.
  EXPECT_EQ(names_in(docs), std::vector<std::string>{"exam.json"});
  EXPECT_EQ(names_in(links), std::vector<std::string>{"exam.json"});

  atomic_rewrite_file(target, "direct");
  EXPECT_EQ(read_file_text(link), "direct");
  EXPECT_EQ(mode_of(target), fs::perms(0640));
}

TEST(DocumentRewrite, ARefusedOrFailedRewriteLeavesTheFileAndNoTemporary) {
  const std::string dir = test::make_temp_dir("rewrite_fail");
  const std::string doc = path_join(dir, "exam.json");
  atomic_write_file(doc, "as read");
  fs::permissions(fs_path(doc), fs::perms(0444));
  try {
    atomic_rewrite_file(doc, "rewritten");
    ADD_FAILURE() << "a read-only document was replaced";
  } catch (const EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(doc), std::string::npos) << e.what();
  }
  EXPECT_THROW(require_rewritable_file(doc), EngineError);
  EXPECT_EQ(read_file_text(doc), "as read");
  EXPECT_EQ(mode_of(doc), fs::perms(0444));

  // A write that fails part-way (the file-size limit of the process, as a
  // full disk would) leaves the document and no temporary file behind.
  fs::permissions(fs_path(doc), fs::perms(0644));
  const int rc = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    try {
      atomic_rewrite_file(doc, std::string(100000, 'x'));
      return 1;
    } catch (const EngineError&) {
      return 0;
    }
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file_text(doc), "as read");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"exam.json"});
}

#endif  // !_WIN32

}  // namespace
}  // namespace ee
