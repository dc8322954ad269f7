/*
 * Gives tests a screen they can read back, a directory of their own and byte-exact files. The
 * region and cell readers take 1-based coordinates and look at the visible page unless a page is
 * passed in, so UseMemoryScreen comes before whatever draws on it. The file helpers take paths as
 * they are, which makes relative names land in the TempDir that is alive at the time. Failed reads
 * and writes throw, while the attribute helpers report failure through their result.
 */
#include "support/support.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>

#include "screen/keys.h"

using namespace vk;

namespace vk::testing_support {

std::string RegionText(int x1, int y1, int x2, int y2) {
  return RegionText(screen::VisiblePage(), x1, y1, x2, y2);
}

std::string RegionText(const screen::ScreenImage& page, int x1, int y1, int x2, int y2) {
  std::string out;
  for (int y = y1; y <= y2; ++y) {
    if (y > y1) out += '\n';
    // A cell takes two bytes, the character and then its attribute, and x and y count from 1: cell
    // (3, 2) has its character at (kColumns + 2) * 2 and its attribute one byte later.
    for (int x = x1; x <= x2; ++x)
      out += static_cast<char>(page[((y - 1) * screen::kColumns + (x - 1)) * 2]);
  }
  return out;
}

std::string RegionAttrs(int x1, int y1, int x2, int y2) {
  return RegionAttrs(screen::VisiblePage(), x1, y1, x2, y2);
}

std::string RegionAttrs(const screen::ScreenImage& page, int x1, int y1, int x2, int y2) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int y = y1; y <= y2; ++y) {
    if (y > y1) out += '\n';
    for (int x = x1; x <= x2; ++x) {
      std::uint8_t a = page[((y - 1) * screen::kColumns + (x - 1)) * 2 + 1];
      // High nibble first, so background and blink precede the foreground: 0x1E becomes "1E".
      out += digits[a >> 4];
      out += digits[a & 15];
    }
  }
  return out;
}

std::uint8_t CharAt(int x, int y) {
  return screen::VisiblePage()[((y - 1) * screen::kColumns + (x - 1)) * 2];
}

std::uint8_t AttrAt(int x, int y) {
  return screen::VisiblePage()[((y - 1) * screen::kColumns + (x - 1)) * 2 + 1];
}

screen::MemoryBackend& UseMemoryScreen(const std::vector<std::string>& batches) {
  auto backend = std::make_unique<screen::MemoryBackend>();
  for (const std::string& b : batches) backend->AddBatch(screen::ParseKeys(b));
  // Taken before the move empties the pointer. The object keeps its address, and the screen module
  // owns it from then on.
  screen::MemoryBackend& ref = *backend;
  screen::UseBackend(std::move(backend));
  return ref;
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/vurnakel-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  // Saved before the switch, because the destructor has to find its way back.
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leave the directory before deleting it. Calls given ec report failure there instead of
  // throwing, so the later steps still run. Symlinks are skipped below because chmod follows them
  // and would change the mode of their target.
  std::filesystem::current_path(previous_, ec);
  // Give back write bits that a test took away, so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
  ::chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Checked once at the end: a failed open leaves the stream in a failed state, so it is caught
  // here too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, std::string_view text) {
  WriteBytes(path, ToBytes(text));
}

Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

Bytes ListRecord(std::string_view name, std::uint8_t tag) {
  // Ten bytes, zero-filled, so a short name is padded with zeros: "LIST" gives 04 4C 49 53 54 00
  // 00 00 00 01. Of a longer name 8 characters are stored, while the length byte still holds its
  // full size.
  Bytes r(10, 0);
  r[0] = static_cast<std::uint8_t>(name.size());
  for (std::size_t i = 0; i < name.size() && i < 8; ++i)
    r[1 + i] = static_cast<std::uint8_t>(name[i]);
  r[9] = tag;
  return r;
}

Bytes ListFile(const std::vector<std::string>& names) {
  Bytes out;
  for (const std::string& n : names) {
    Bytes r = ListRecord(n);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

Bytes FromHex(std::string_view hex) {
  Bytes out;
  // Collects digits across blanks and line feeds, so "8 9" reads as 0x89 just as "89" does. A
  // single digit left at the end is dropped.
  std::string digits;
  for (char c : hex) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      out.push_back(static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

// The first argument is a copy, so Concat(x, x) works and leaves x as it was.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes SauceTail(std::uint32_t fileSize, std::uint8_t flags) {
  // Fixed-width text field: short text is padded with blanks, longer text is cut.
  auto field = [](std::string text, std::size_t size) {
    text.resize(size, ' ');
    return ToBytes(text);
  };
  Bytes r = Concat(ToBytes("\x1a"
                           "SAUCE00"),
                   field("Main Menu", 35));
  r = Concat(Concat(Concat(r, field("Sysop", 20)), field("Board", 20)), ToBytes("20260101"));
  // Low byte first: a size of 300 (0x12C) is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(fileSize >> (8 * i)));
  r = Concat(r, {1, 1, 80, 0, 25, 0, 0, 0, 0, 0, 0, flags});
  r = Concat(r, ToBytes("IBM VGA"));
  // 114 bytes are in place by now; 15 zeros fill up the field that starts with the font name,
  // giving the mark plus a 128-byte record.
  r.resize(1 + 128, 0);
  return r;
}

bool GiveAttributes(const std::string& path) {
  // The kernel's form: version 2, then tag, permissions and id, sorted by tag and id.
  const std::uint32_t kAll = 0xFFFFFFFF;
  // Entries that name no particular user carry kAll as their id.
  const struct {
    std::uint16_t tag, perm;
    std::uint32_t id;
  } entries[] = {
      {0x01, 6, kAll}, {0x02, 4, 1234}, {0x04, 4, kAll}, {0x10, 4, kAll}, {0x20, 0, kAll}};
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  std::string acl("\x02\0\0\0", 4);
  for (const auto& e : entries) {
    // Written byte by byte, low byte first, whatever the host's order: id 1234 (0x4D2) becomes D2
    // 04 00 00. Five entries of 8 bytes behind the 4-byte version make 44.
    const std::uint8_t b[8] = {
        static_cast<std::uint8_t>(e.tag),      static_cast<std::uint8_t>(e.tag >> 8),
        static_cast<std::uint8_t>(e.perm),     0,
        static_cast<std::uint8_t>(e.id),       static_cast<std::uint8_t>(e.id >> 8),
        static_cast<std::uint8_t>(e.id >> 16), static_cast<std::uint8_t>(e.id >> 24)};
    acl.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  // Stops at the first refusal, so true means that the mode and both attributes were set.
  return ::chmod(path.c_str(), 0640) == 0 &&
         ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0 &&
         ::setxattr(path.c_str(), "user.board", "kept", 4, 0) == 0;
}

std::string AttributesOf(const std::string& path) {
  char names[4096];
  // The names come back to back, each ended by a zero byte, hence the step of strlen + 1. A
  // failure returns -1, the loop does not run and the result is empty.
  const ssize_t n = ::listxattr(path.c_str(), names, sizeof names);
  std::set<std::string> lines;
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[1024];
    const ssize_t v = ::getxattr(path.c_str(), names + at, value, sizeof value);
    // A value that cannot be read shows as empty, "name=", not as an error.
    Bytes bytes(value, value + (v > 0 ? v : 0));
    lines.insert(std::string(names + at) + "=" + Hex(bytes));
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace vk::testing_support
