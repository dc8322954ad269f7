// vk_floor DIR LIST OUT DATA_BYTES INDEX_BYTES [EXT [nosync]]: the plain file work of a
// compilation run of the listed screens, one file after the other, to time the program against.
//
// For each listed screen DIR/NAME.ANS (or NAME + EXT, spelled as on disk): read it whole, write 12
// bytes more than it held to a temporary in the same directory, fsync it, rename it over the
// screen. Then one fsync of the screen directory, and OUT.vkd (DATA_BYTES) and OUT.vki
// (INDEX_BYTES) the same way: temporaries beside them, each written in one go and fsynced, both
// renamed, then the directory fsynced. No rendering, no lookup without regard to case, no sort:
// only the I/O. With "nosync", the same without any fsync: what the disk work costs when none of
// it waits for the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "paths.h"

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void WriteAll(int fd, const std::uint8_t* p, std::size_t n, const std::string& what) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) Die(what);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

bool syncing = true;

void Sync(int fd, const std::string& what) {
  if (syncing && ::fsync(fd) != 0) Die("fsync " + what);
}

void SyncDirectory(int dirFd, const std::string& dir) {
  Sync(dirFd, dir);
}

// Writes content to a temporary beside target, fsyncs and renames it over target.
void Replace(const std::string& target, const std::uint8_t* content, std::size_t size) {
  std::string pattern = DirOf(target) + "/." + BaseOf(target) + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) Die("mkostemp " + pattern);
  WriteAll(fd, content, size, temp.data());
  Sync(fd, target);
  if (::close(fd) != 0) Die("close " + target);
  if (::rename(temp.data(), target.c_str()) != 0) Die("rename " + target);
}

int OpenDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Die("open " + dir);
  return fd;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) Die("open " + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Die("fstat " + path);
  // Room for the stamp in front, so the content is read once and written from one buffer.
  std::vector<std::uint8_t> bytes(12 + static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(st.st_size)) {
    ssize_t n = ::read(fd, bytes.data() + 12 + done, st.st_size - done);
    if (n <= 0) Die("read " + path);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 8) {
    std::fprintf(stderr, "usage: %s DIR LIST OUT DATA_BYTES INDEX_BYTES [EXT [nosync]]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  std::vector<std::uint8_t> list = ReadFile(argv[2]);
  std::string out = argv[3];
  std::size_t dataBytes = std::strtoull(argv[4], nullptr, 10);
  std::size_t indexBytes = std::strtoull(argv[5], nullptr, 10);
  std::string ext = argc >= 7 ? argv[6] : ".ANS";
  syncing = !(argc == 8 && std::strcmp(argv[7], "nosync") == 0);

  int screenDir = OpenDirectory(dir);
  for (std::size_t r = 12; r + 10 <= list.size(); r += 10) {  // past ReadFile's 12 spare bytes
    int length = list[r] > 8 ? 8 : list[r];
    std::string name(reinterpret_cast<const char*>(&list[r + 1]), static_cast<std::size_t>(length));
    std::string path = dir + "/" + name + ext;
    std::vector<std::uint8_t> content = ReadFile(path);
    std::memset(content.data(), 0x08, 12);
    Replace(path, content.data(), content.size());
  }
  SyncDirectory(screenDir, dir);  // once: the renames durable before the outputs are
  ::close(screenDir);

  int outDir = OpenDirectory(DirOf(out));
  std::vector<std::uint8_t> data(dataBytes, 0x20);
  std::vector<std::uint8_t> index(indexBytes, 0);
  // As the program does: both temporaries complete and fsynced before either is renamed.
  std::vector<std::string> temps;
  for (const std::string& target : {out + ".vkd", out + ".vki"}) {
    const auto& bytes = target.back() == 'd' ? data : index;
    std::string pattern = DirOf(target) + "/." + BaseOf(target) + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) Die("mkostemp " + pattern);
    WriteAll(fd, bytes.data(), bytes.size(), target);
    Sync(fd, target);
    if (::close(fd) != 0) Die("close " + target);
    temps.emplace_back(temp.data());
  }
  // Both renames, then one directory flush makes both durable.
  for (int i = 0; i < 2; ++i) {
    std::string target = out + (i == 0 ? ".vkd" : ".vki");
    if (::rename(temps[i].c_str(), target.c_str()) != 0) Die("rename " + target);
  }
  SyncDirectory(outDir, DirOf(out));
  ::close(outDir);
  return 0;
}
