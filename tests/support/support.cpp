#include "support/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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
  screen::MemoryBackend& ref = *backend;
  screen::UseBackend(std::move(backend));
  return ref;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/vurnakel-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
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
  return ::lstat(path.c_str(), &st) == 0;
}

Bytes ListRecord(std::string_view name, std::uint8_t tag) {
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

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes SauceTail(std::uint32_t fileSize, std::uint8_t flags) {
  auto field = [](std::string text, std::size_t size) {
    text.resize(size, ' ');
    return ToBytes(text);
  };
  Bytes r = Concat(ToBytes("\x1a"
                           "SAUCE00"),
                   field("Main Menu", 35));
  r = Concat(Concat(Concat(r, field("Sysop", 20)), field("Board", 20)), ToBytes("20260101"));
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(fileSize >> (8 * i)));
  r = Concat(r, {1, 1, 80, 0, 25, 0, 0, 0, 0, 0, 0, flags});
  r = Concat(r, ToBytes("IBM VGA"));
  r.resize(1 + 128, 0);
  return r;
}

}  // namespace vk::testing_support
