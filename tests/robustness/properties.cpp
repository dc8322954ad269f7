/*
 * Turns arbitrary bytes into input for the escape-sequence interpreter, the list file reader, the
 * colour scheme loader and the plane packer, and compares what they leave behind with what the
 * bytes themselves predict. A property answers with an empty string when its checks pass,
 * otherwise with a description of the first mismatch. Interpreter, screen and colours are state
 * shared by the whole process, so a property sets its own starting point before it acts. A
 * ProgramEnd is caught inside the property and judged there, while a failure to prepare the input
 * files escapes as std::runtime_error.
 */
#include "robustness/properties.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "base/program_end.h"
#include "compiler/compiler.h"
#include "driver/driver.h"
#include "robustness/output_check.h"
#include "screen/memory_backend.h"
#include "screen/screen.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

using namespace vk;

namespace vk::robust {
namespace {

// Calls f as the program's driver sees it: a file operation that failed untested comes out
// as the runtime-error end.
template <typename F>
void AsTheProgram(F&& f) {
  // ProgramEnd and other exceptions pass through unchanged; IoError alone is converted. The
  // callers below catch ProgramEnd, so without this step an untested file error would leave the
  // property instead of being judged by it.
  try {
    f();
  } catch (const dosfs::IoError& e) {
    throw driver::RuntimeError(e);
  }
}

// Mode "wb" cuts an existing file to nothing first, so a short input is not followed by the tail
// of a longer one from an earlier call. With size 0 nothing is written and data is not touched,
// which leaves an empty file.
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    std::fclose(f);
    throw std::runtime_error("cannot write " + path);
  }
  std::fclose(f);
}

// Exit code 100 with the one line "X" becomes "program ended (100) X"; several lines are joined by
// blanks.
std::string Describe(const ProgramEnd& end) {
  std::string s = "program ended (" + std::to_string(end.exitCode) + ")";
  for (const std::string& line : end.lines) s += " " + line;
  return s;
}

// What must hold between any two bytes fed to the interpreter.
std::string CheckInterpreterState(const char* when) {
  // The caller's text for the moment of the check goes in front of the message, because the same
  // checks run after different feeds. The first violated rule is returned.
  std::string w = std::string(when) + ": ";
  ansi::State s = ansi::Snapshot();
  // 50 bytes are ESC, '[' and at most 48 parameter characters.
  if (s.pendingSequence.size() > 50)
    return w + "pending sequence of " + std::to_string(s.pendingSequence.size());
  for (std::size_t i = 0; i < s.pendingSequence.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s.pendingSequence[i]);
    // Byte 0 must be ESC, byte 1 '[', and the rest digits or semicolons. ESC "[1;3" may wait for
    // more input; a letter still pending after the '[' is reported.
    bool fits = i == 0 ? c == 27 : i == 1 ? c == '[' : (c >= '0' && c <= '9') || c == ';';
    if (!fits) return w + "pending sequence holds byte " + std::to_string(c);
  }
  if (s.foreground < 0 || s.foreground > 31)
    return w + "foreground " + std::to_string(s.foreground);
  if (s.background < 0 || s.background > 31)
    return w + "background " + std::to_string(s.background);
  // -1 stands for "nothing saved"; otherwise positions count from 1 on a page of 25 rows and 80
  // columns. Row and column must be set or unset together, which is checked after the ranges.
  if (!(s.savedRow == -1 || (s.savedRow >= 1 && s.savedRow <= 25)))
    return w + "saved row " + std::to_string(s.savedRow);
  if (!(s.savedColumn == -1 || (s.savedColumn >= 1 && s.savedColumn <= 80)))
    return w + "saved column " + std::to_string(s.savedColumn);
  if ((s.savedRow == -1) != (s.savedColumn == -1)) return w + "half a saved position";
  // The window must still be the whole page, with both corners inclusive.
  screen::Rect r = screen::CurrentWindow();
  if (r.x1 != 1 || r.y1 != 1 || r.x2 != 80 || r.y2 != 25) return w + "window is not the page";
  if (screen::WhereX() < 1 || screen::WhereX() > 80)
    return w + "WhereX " + std::to_string(screen::WhereX());
  if (screen::WhereY() < 1 || screen::WhereY() > 25)
    return w + "WhereY " + std::to_string(screen::WhereY());
  return {};
}

void Feed(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) ansi::FeedByte(data[i]);
}

// Everything compared between a split feed and a whole one. Interpreter state added here must also
// be added to Capture and to the comparison in InterpreterProperty, or a difference in it goes
// unnoticed.
struct Drawn {
  screen::ScreenImage page;
  int x, y;
  std::uint8_t attr;
  std::string pending;
  int foreground, background;
};

// The values are given in the order in which Drawn declares its members, so reordering one side
// means reordering the other.
Drawn Capture() {
  ansi::State s = ansi::Snapshot();
  return {screen::VisiblePage(), screen::WhereX(), screen::WhereY(), screen::TextAttr(),
          s.pendingSequence,     s.foreground,     s.background};
}

// Begins a run with an empty memory screen and a reset interpreter, so nothing carries over from
// an earlier input. The flag is set after the reset and so holds whatever the reset does.
void StartRun(bool clearOnErase) {
  screen::UseBackend(std::make_unique<screen::MemoryBackend>());
  ansi::ResetInterpreter();
  ansi::SetClearOnErase(clearOnErase);
}

}  // namespace

// Kept as plain characters: the clean-up at exit runs after static strings are gone.
static char scratchPath[] = "/tmp/vurnakel-robust-XXXXXX";

const std::string& ScratchDir() {
  // The static runs this once. mkdtemp replaces the X characters in scratchPath itself, so the
  // exit handler, which can capture nothing, finds the real name there. The error_code form of
  // remove_all reports a failed removal without throwing during exit.
  static const std::string dir = [] {
    if (!::mkdtemp(scratchPath)) throw std::runtime_error("mkdtemp failed");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratchPath, ec);
    });
    return std::string(scratchPath);
  }();
  return dir;
}

std::string InterpreterProperty(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return {};
  // Bit 0 of the first byte selects clear-on-erase, bit 1 selects files on disk. The next two
  // bytes are the split, low byte first, taken modulo rest + 1 so that either part may be empty.
  // With 5 bytes left, 3 gives parts of 3 and 2 bytes, and 6 gives 0 and 5.
  const std::uint8_t flags = data[0];
  std::size_t rest = size - 3;
  std::size_t split =
      (static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8)) % (rest + 1);
  const std::uint8_t* first = data + 3;
  const std::uint8_t* second = first + split;
  std::size_t secondSize = rest - split;
  bool clearOnErase = flags & 1;
  try {
    if (flags & 2) {
      // Two files of one run, drawn from disk as the run draws them.
      const std::string a = ScratchDir() + "/A.ANS", b = ScratchDir() + "/B.ANS";
      WriteFile(a, first, split);
      WriteFile(b, second, secondSize);
      StartRun(clearOnErase);
      ansi::DrawnPage drawn;
      if (!ansi::DrawScreenFile(a, drawn)) return "first file not drawn";
      if (std::string e = CheckInterpreterState("after the first file"); !e.empty()) return e;
      if (!ansi::DrawScreenFile(b, drawn)) return "second file not drawn";
      if (std::string e = CheckInterpreterState("after the second file"); !e.empty()) return e;
      return {};
    }
    // Two feeds of one file: the same page as one feed of the whole.
    StartRun(clearOnErase);
    ansi::PreparePage();
    ansi::StartFile();
    Feed(first, split);
    if (std::string e = CheckInterpreterState("after the first feed"); !e.empty()) return e;
    Feed(second, secondSize);
    if (std::string e = CheckInterpreterState("after the second feed"); !e.empty()) return e;
    // Must be taken before the next StartRun, which replaces the screen it reads.
    Drawn split2 = Capture();

    StartRun(clearOnErase);
    ansi::PreparePage();
    ansi::StartFile();
    // The two parts lie next to each other in data, so feeding rest bytes from first covers both.
    Feed(first, rest);
    Drawn whole = Capture();
    if (split2.page != whole.page) return "a split write draws another page";
    if (split2.x != whole.x || split2.y != whole.y) return "a split write leaves another cursor";
    if (split2.attr != whole.attr || split2.pending != whole.pending ||
        split2.foreground != whole.foreground || split2.background != whole.background)
      return "a split write leaves another state";

    // The same bytes as two files: the second starts on a fresh page.
    StartRun(clearOnErase);
    ansi::DrawnPage drawn;
    ansi::DrawScreenBytes({first, split}, drawn);
    ansi::DrawScreenBytes({second, secondSize}, drawn);
    // There is no whole page to compare with here, so the ranges alone are checked.
    if (std::string e = CheckInterpreterState("after the second file"); !e.empty()) return e;
  } catch (const ProgramEnd& end) {
    return Describe(end);
  }
  return {};
}

std::string ListFileProperty(const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir() + "/LIST";
  WriteFile(path, data, size);
  screen::UseBackend(std::make_unique<screen::MemoryBackend>());
  auto owned = std::make_unique<session::Session>();
  session::Session& s = *owned;
  s.ListFileName = path;
  // A record is 10 bytes: the name length, eight name bytes and one more byte. Bytes after the
  // last whole record are judged separately, by size % 10.
  const std::size_t whole = size / 10;
  // The first record that a reader must refuse, counting from 1; 0 if none.
  std::size_t bad = 0;
  // The search stops at 3000 records, so a bad record 3001 does not count as bad: the expected end
  // is then the one for too many names.
  for (std::size_t r = 0; r < whole && r < 3000 && bad == 0; ++r) {
    const std::uint8_t* rec = data + 10 * r;
    // A length above 8 fails before the character loop starts, so the loop stays inside the name
    // bytes. Characters past the stated length are not examined.
    bool ok = rec[0] <= 8;
    for (int i = 0; ok && i < rec[0]; ++i) {
      std::uint8_t c = rec[1 + i];
      ok = !(c == '/' || c == '\\' || c == ':' || c == '.' || c < 32 || c == 127);
    }
    if (!ok) bad = r + 1;
  }
  try {
    AsTheProgram([&] { driver::ReadListFile(s); });
  } catch (const ProgramEnd& end) {
    if (end.lines.size() != 1) return Describe(end);
    const std::string& line = end.lines[0];
    // The order of these tests is the order in which the reader must notice faults: a bad record
    // first, then too many records, then a record cut short. The first two must end with exit code
    // 0, the last with 100.
    if (bad != 0) {
      std::string n = std::to_string(bad);
      if (end.exitCode == 0 &&
          (line == "Fatal Error - List File Record " + n + " Has A Name Longer Than 8 !!!" ||
           line ==
               "Fatal Error - List File Record " + n + " Has A Name That Is Not A File Name !!!"))
        return {};
      return "record " + n + " is bad, but: " + Describe(end);
    }
    if (whole > 3000) {
      if (end.exitCode == 0 && line == "Fatal Error - List File Holds More Than 3000 Names !!!")
        return {};
      return "more than 3000 records, but: " + Describe(end);
    }
    if (size % 10 != 0) {
      if (end.exitCode == 100 && line.rfind("Runtime error 100 at ", 0) == 0) return {};
      return "a record cut short, but: " + Describe(end);
    }
    return "a good list file, but: " + Describe(end);
  }
  // Reached when the reader returned normally, which is right only for a list with none of the
  // three faults.
  if (bad != 0 || whole > 3000 || size % 10 != 0) return "a bad list file was taken";
  if (s.FoundCount != static_cast<int>(whole) || s.TaggedCount != static_cast<int>(whole))
    return "counts " + std::to_string(s.FoundCount) + "/" + std::to_string(s.TaggedCount) +
           " for " + std::to_string(whole) + " records";
  // The table counts from 1, so record r lands in entry r + 1, and all 10 bytes must match. With
  // fewer than 3000 records the following entry must be empty too; at 3000 there is none to look
  // at.
  for (std::size_t r = 0; r < whole; ++r)
    if (std::memcmp(&s.FileTable[static_cast<int>(r + 1)], data + 10 * r, 10) != 0)
      return "entry " + std::to_string(r + 1) + " differs from its record";
  if (whole < 3000) {
    const session::FileEntry& next = s.FileTable[static_cast<int>(whole + 1)];
    if (next.length != 0 || next.tagged != 0) return "the entry after the last is not empty";
  }
  return {};
}

std::string ColourBlockProperty(const std::uint8_t* data, std::size_t size) {
  // The loader takes no path, so the file goes into the current directory and replaces one of that
  // name. Call this from a directory made for the purpose.
  WriteFile("vizurare.cfg", data, size);
  // A scheme unlike the defaults, so that "unchanged" can be told from "reset".
  const windowkit::ColourScheme before{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  windowkit::SetColours(before);
  try {
    AsTheProgram([] { windowkit::LoadColourScheme(); });
  } catch (const ProgramEnd& end) {
    return Describe(end);
  }
  const windowkit::ColourScheme& c = windowkit::Colours();
  // 9246 is the offset 9234 plus 12 colour bytes. At 9245 bytes the scheme must stay as it was;
  // bytes beyond 9246 are ignored.
  if (size < 9246) return c == before ? "" : "a short file changed the scheme";
  const std::uint8_t* b = data + 9234;
  windowkit::ColourScheme expected{b[0], b[1], b[2], b[3], b[4],  b[5],
                                   b[6], b[7], b[8], b[9], b[10], b[11]};
  return c == expected ? "" : "the scheme is not the colour block";
}

std::string PackProperty(const std::uint8_t* data, std::size_t size) {
  // No input at all leaves a plane of zeros. A single byte fills the whole plane; with more, bit 0
  // of the first byte chooses between runs and plain repetition.
  format::Plane plane{};
  if (size > 0) {
    const std::uint8_t* p = data + 1;
    std::size_t n = size - 1;
    std::size_t filled = 0;
    if (n == 0) {
      plane.fill(data[0]);
    } else if (data[0] & 1) {
      // Value/count pairs, so that long runs and runs at the limits come easily.
      for (std::size_t i = 0; filled < plane.size(); i = (i + 2) % (n + (n & 1))) {
        // The modulus is n rounded up to even, so i stays even and below n. With n = 3 it goes 0,
        // 2, 0, and at 2 the missing count is read as 0.
        std::uint8_t v = p[i % n];
        // A count byte c gives c + 1 cells, 1 to 256, so the plane fills up even from zero counts
        // and runs pass the limit of 252. 0xFB gives exactly 252.
        std::size_t count = (i + 1 < n ? p[i + 1] : 0) + 1u;
        for (std::size_t k = 0; k < count && filled < plane.size(); ++k) plane[filled++] = v;
      }
    } else {
      for (; filled < plane.size(); ++filled) plane[filled] = p[filled % n];
    }
  }
  auto packed = std::make_unique<format::PackedPlane>();
  format::PackPlane(plane, *packed);
  // 24 is the least possible: 2000 equal cells need eight runs of three bytes, seven of 252 and
  // one of 236.
  if (packed->length < 24 || packed->length > format::kMaxPacked)
    return "packed length " + std::to_string(packed->length);
  format::Plane back{};
  // Only the first length bytes are handed over, so the unpacker must find a complete plane in
  // them.
  if (format::PlaneResult r = format::UnpackPlane({packed->bytes.data(), packed->length}, back);
      r.fault != format::PlaneFault::None)
    return "unpacking: " + format::DescribeFault(r);
  if (back != plane) return "unpacks to another plane";
  return {};
}

}  // namespace vk::robust
