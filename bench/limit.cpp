// vk_limit first|recompile DIR LIST OUT DATA_BYTES INDEX_BYTES EXT [SYNC] [PAIR] [CLOSE]
//
// The durable disk work of a compilation run done the fastest way this machine allows, and
// nothing else: no drawing, no lookup without regard to case, no checks. What the program is
// timed against.
//
// first: every listed screen DIR/NAME+EXT is opened and read (one read while it fills the
// buffer), and a temporary beside it is written with 12 bytes more (the stamp's room) in one
// write. Its old descriptor stays open. Then every temporary is made durable at once, all are
// renamed over their screens, the screen directory is fsynced once, and the old files (their
// last reference: the blocks are freed here) are closed from 16 threads while the pair is
// written: OUT.vkd (DATA_BYTES) and OUT.vki (INDEX_BYTES) as temporaries, each in one write,
// flushed, renamed, and the output directory fsynced once.
//
// recompile: every listed screen is read, then the pair is written as above.
//
// SYNC: "syncfs" (default, one syncfs of the file system: it flushes other processes' dirty
// data too) or "fdatasync:N" (each temporary flushed by fdatasync from N threads).
// PAIR: "after" (default: the pair is written and flushed after the screens' directory fsync,
// as a run must know every page first) or "early" (the pair's temporaries are written before
// the screens' flush and made durable with it: one flush less).
// CLOSE: "closers:N" (default 16) threads close the old files after the renames; "closers:0"
// closes each right after its rename instead, to see what that costs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "paths.h"

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

constexpr std::size_t kStamp = 12;

struct Options {
  bool first = true;
  std::string dir, list, out, ext;
  std::size_t dataBytes = 0, indexBytes = 0;
  bool syncfs = true;
  unsigned flushThreads = 64;
  bool pairEarly = false;
  unsigned closers = 16;
};

// Runs work(i) for i in 0..n from `threads` threads (the caller is one of them).
template <typename Work>
void Parallel(std::size_t n, unsigned threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  auto loop = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) work(i);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads && t < n; ++t) helpers.emplace_back(loop);
  loop();
  for (auto& t : helpers) t.join();
}

void WriteAll(int fd, const std::uint8_t* p, std::size_t n, const char* what) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) Die(what);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Reads the file into buf from offset `at`, growing it; returns the bytes read. A short read
// of a regular file is its end, so a file that fits takes one call.
std::size_t ReadWhole(int fd, std::vector<std::uint8_t>& buf, std::size_t at, const char* what) {
  std::size_t done = 0;
  for (;;) {
    if (buf.size() < at + done + 4096) buf.resize(2 * buf.size() + 4096);
    std::size_t room = buf.size() - at - done;
    ssize_t n = ::read(fd, buf.data() + at + done, room);
    if (n < 0) Die(what);
    done += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < room) return done;
  }
}

std::vector<std::string> ListedNames(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("open " + path);
  std::vector<std::uint8_t> bytes;
  std::size_t n = ReadWhole(fd, bytes, 0, path.c_str());
  ::close(fd);
  std::vector<std::string> names;
  for (std::size_t r = 0; r + 10 <= n; r += 10) {  // length byte, 8 name bytes, tag
    std::size_t length = bytes[r] > 8 ? 8 : bytes[r];
    names.emplace_back(reinterpret_cast<const char*>(&bytes[r + 1]), length);
  }
  return names;
}

int OpenDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Die("open " + dir);
  return fd;
}

// The pair's two temporaries, written in one go each.
struct Pair {
  int dir = -1;
  std::string names[2], temps[2];
  int fds[2] = {-1, -1};

  void Write(const Options& o) {
    dir = OpenDirectory(DirOf(o.out));
    names[0] = BaseOf(o.out) + ".vkd";
    names[1] = BaseOf(o.out) + ".vki";
    std::vector<std::uint8_t> bytes(o.dataBytes > o.indexBytes ? o.dataBytes : o.indexBytes, 0x20);
    for (int i = 0; i < 2; ++i) {
      temps[i] = "." + names[i] + ".tmp";
      fds[i] = ::openat(dir, temps[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fds[i] < 0) Die("create " + temps[i]);
      WriteAll(fds[i], bytes.data(), i == 0 ? o.dataBytes : o.indexBytes, temps[i].c_str());
    }
  }
  // Both flushed at once.
  void Flush() {
    Parallel(2, 2, [&](std::size_t i) {
      if (::fdatasync(fds[i]) != 0) Die("fdatasync " + temps[i]);
    });
  }
  // Both renamed, then one directory fsync.
  void PutInPlace() {
    for (int i = 0; i < 2; ++i) {
      ::close(fds[i]);
      if (::renameat(dir, temps[i].c_str(), dir, names[i].c_str()) != 0) Die("rename " + names[i]);
    }
    if (::fsync(dir) != 0) Die("fsync " + DirOf(names[0]));
    ::close(dir);
  }
};

void Recompile(const Options& o) {
  int dir = OpenDirectory(o.dir);
  std::vector<std::uint8_t> buf(1 << 20);
  for (const std::string& name : ListedNames(o.list)) {
    std::string file = name + o.ext;
    int fd = ::openat(dir, file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die("open " + file);
    ReadWhole(fd, buf, 0, file.c_str());
    ::close(fd);
  }
  ::close(dir);
  Pair pair;
  pair.Write(o);
  pair.Flush();
  pair.PutInPlace();
}

void First(const Options& o) {
  int dir = OpenDirectory(o.dir);
  std::vector<std::string> names = ListedNames(o.list);
  std::vector<int> old(names.size(), -1), temps(names.size(), -1);
  std::vector<std::string> tempNames(names.size());
  std::vector<std::uint8_t> buf(1 << 20);
  std::memset(buf.data(), 0x08, kStamp);
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] += o.ext;
    const char* file = names[i].c_str();
    old[i] = ::openat(dir, file, O_RDONLY | O_CLOEXEC);
    if (old[i] < 0) Die(std::string("open ") + file);
    std::size_t n = ReadWhole(old[i], buf, kStamp, file);
    tempNames[i] = "." + names[i] + ".tmp";
    temps[i] = ::openat(dir, tempNames[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (temps[i] < 0) Die("create " + tempNames[i]);
    WriteAll(temps[i], buf.data(), kStamp + n, file);
    if (o.syncfs) {  // a new file's close costs nothing; syncfs needs no descriptor
      ::close(temps[i]);
      temps[i] = -1;
    }
  }
  Pair pair;
  if (o.pairEarly) pair.Write(o);
  if (o.syncfs) {
    if (::syncfs(dir) != 0) Die("syncfs " + o.dir);
  } else {
    std::vector<int> fds = temps;
    if (o.pairEarly) fds.insert(fds.end(), pair.fds, pair.fds + 2);
    Parallel(fds.size(), o.flushThreads, [&](std::size_t i) {
      if (::fdatasync(fds[i]) != 0) Die("fdatasync");
    });
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (::renameat(dir, tempNames[i].c_str(), dir, names[i].c_str()) != 0)
      Die("rename " + names[i]);
    if (o.closers == 0) {
      ::close(old[i]);
      old[i] = -1;
    }
  }
  // The old files go from their threads while the directory and the pair are made durable.
  std::thread closer([&] {
    Parallel(names.size(), o.closers == 0 ? 1 : o.closers, [&](std::size_t i) {
      if (old[i] >= 0) ::close(old[i]);
      if (temps[i] >= 0) ::close(temps[i]);
    });
  });
  if (::fsync(dir) != 0) Die("fsync " + o.dir);
  ::close(dir);
  if (!o.pairEarly) {
    pair.Write(o);
    pair.Flush();
  }
  pair.PutInPlace();
  closer.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || (std::strcmp(argv[1], "first") != 0 && std::strcmp(argv[1], "recompile") != 0)) {
    std::fprintf(stderr,
                 "usage: %s first|recompile DIR LIST OUT DATA_BYTES INDEX_BYTES EXT "
                 "[syncfs|fdatasync:N] [after|early] [closers:N]\n",
                 argv[0]);
    return 2;
  }
  Options o;
  o.first = std::strcmp(argv[1], "first") == 0;
  o.dir = argv[2];
  o.list = argv[3];
  o.out = argv[4];
  o.dataBytes = std::strtoull(argv[5], nullptr, 10);
  o.indexBytes = std::strtoull(argv[6], nullptr, 10);
  o.ext = argv[7];
  for (int a = 8; a < argc; ++a) {
    std::string knob = argv[a];
    if (knob == "syncfs") {
      o.syncfs = true;
    } else if (knob.rfind("fdatasync:", 0) == 0) {
      o.syncfs = false;
      o.flushThreads =
          static_cast<unsigned>(std::max(1ul, std::strtoul(knob.c_str() + 10, nullptr, 10)));
    } else if (knob == "after" || knob == "early") {
      o.pairEarly = knob == "early";
    } else if (knob.rfind("closers:", 0) == 0) {
      o.closers = static_cast<unsigned>(std::strtoul(knob.c_str() + 8, nullptr, 10));
    } else {
      std::fprintf(stderr, "unknown %s\n", argv[a]);
      return 2;
    }
  }

  // Every old screen stays open until the renames are done.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (o.first)
    First(o);
  else
    Recompile(o);
  return 0;
}
