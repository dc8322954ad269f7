#pragma once
// Test helpers: the in-memory screen, page regions as text, temporary directories, files
// as bytes. They need the page alone, so that a module's tests link only the modules below
// it; support/reset.h resets every module, support/in_process.h runs the whole program.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_end.h"
#include "dosfs/io_error.h"
#include "screen/memory_backend.h"
#include "screen/screen.h"

namespace vk::testing_support {

using Bytes = std::vector<std::uint8_t>;

// Calls f as the program's driver sees it: a file operation that failed untested comes out
// as the runtime-error end the driver makes of it (driver::RuntimeError).
template <typename F>
void AsTheProgram(F&& f) {
  try {
    f();
  } catch (const dosfs::IoError& e) {
    throw ProgramEnd{e.dosNumber, {e.Report()}, EndStream::Err};
  }
}

// The characters of a page region, rows joined by '\n', bytes as they are.
std::string RegionText(int x1, int y1, int x2, int y2);
std::string RegionText(const screen::ScreenImage& page, int x1, int y1, int x2, int y2);
// The attributes of a region, two hex digits per cell, rows joined by '\n'.
std::string RegionAttrs(int x1, int y1, int x2, int y2);
std::string RegionAttrs(const screen::ScreenImage& page, int x1, int y1, int x2, int y2);
std::uint8_t CharAt(int x, int y);
std::uint8_t AttrAt(int x, int y);

// A fresh in-memory back-end with these key batches (see MemoryBackend::AddBatch), and so a
// fresh page and keyboard; nothing else is touched.
screen::MemoryBackend& UseMemoryScreen(const std::vector<std::string>& batches = {});

// A temporary directory that is the current directory while the object lives.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
  std::string previous_;
};

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, std::string_view text);
Bytes ToBytes(std::string_view text);
// a followed by b.
Bytes Concat(Bytes a, const Bytes& b);
// A SAUCE record of a character file, 80 columns and 25 rows, behind its end-of-file mark.
Bytes SauceTail(std::uint32_t fileSize, std::uint8_t flags);
bool Exists(const std::string& path);

// A list file record: length, name padded to 8, tag byte.
Bytes ListRecord(std::string_view name, std::uint8_t tag = 1);
Bytes ListFile(const std::vector<std::string>& names);

// Hex bytes "89 08 8D" and back.
std::string Hex(const Bytes& bytes);
Bytes FromHex(std::string_view hex);

// Extended attributes as a board may give its files: a POSIX ACL that lets user 1234 read
// (mode 0640 with it), and a user attribute. False where the file system takes none.
bool GiveAttributes(const std::string& path);
// Every extended attribute of the file, "name=hex" one per line, sorted.
std::string AttributesOf(const std::string& path);

}  // namespace vk::testing_support
