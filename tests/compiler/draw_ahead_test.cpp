#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "compiler/compiler.h"
#include "dosfs/failures.h"
#include "format/format.h"
#include "formats/formats.h"
#include "session/session.h"
#include "support/reset.h"
#include "support/support.h"
#include "tagged_session.h"

using namespace vk;
using namespace testing_support;

namespace {

// A screen of random bytes a board might hold: text, line ends, colours, cursor moves and
// saves, erases, the controls that blank or clear, and now and then a sequence left
// unfinished at the end, which the next file takes over.
Bytes RandomScreen(std::mt19937& random, std::size_t length, bool colours) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string s;
  while (s.size() < length) {
    switch (pick(colours ? 9 : 7)) {
      case 0:
      case 1:
        for (int k = pick(40); k >= 0; --k) s += static_cast<char>(32 + pick(224));
        break;
      case 2:
        s += pick(3) == 0 ? "\n" : "\r\n";
        break;
      case 3: {
        static const char* const moves[] = {"s", "u", "2J", "K", "A", "3B", "10C", "D", "H"};
        s += std::string("\x1b[") + moves[pick(9)];
        break;
      }
      case 4:
        s += "\x1b[" + std::to_string(1 + pick(25)) + ";" + std::to_string(1 + pick(80)) + "f";
        break;
      case 5:
        s += static_cast<char>("\x06\x0b\x0c\x09\x1a"[pick(5)]);
        break;
      case 6:
        s += "\x1b" + std::string(pick(2) ? "[" : "x");  // a sequence that falls back to text
        break;
      default: {
        static const int sgr[] = {0,  1,  5,  7,  30, 31, 32, 33, 34, 35,
                                  36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
        s += "\x1b[";
        for (int k = pick(3); k >= 0; --k) s += std::to_string(sgr[pick(20)]) + (k ? ";" : "");
        s += "m";
      }
    }
  }
  static const char* const tails[] = {"\x1b", "\x1b[", "\x1b[1;3", "\x1b[12", "\x1b[5;"};
  if (pick(4) == 0) s += tails[pick(5)];
  return ToBytes(s);
}

class DrawAhead : public ::testing::Test {
 protected:
  void SetUp() override { ResetModules(); }

  // Compiles the screens as listed; the pages of the data file in list order.
  std::vector<formats::Page> Compile(const std::vector<std::string>& names) {
    session::Session s;
    TagAll(s, names);
    s.DataFilesName = "OUT";
    compiler::CompilationRun(Inputs(s), {});
    const Bytes data = ReadBytes("OUT.vkd");
    std::vector<formats::Page> pages;
    for (std::size_t at = 0; at < data.size();) {
      auto header = formats::ReadHeader(data, at);
      auto page = formats::ReadPage(data, at);
      if (!header || !page) break;
      pages.push_back(*page);
      at += header->Size();
    }
    return pages;
  }

  // The pages of one interpreter drawing every file in turn, as they are on disk now. Its
  // state carries on into the next run, as the program's does.
  std::vector<ansi::DrawnPage> DrawnInTurn(const std::vector<std::string>& names) {
    std::vector<ansi::DrawnPage> pages(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      ansi::DrawScreenBytes(interpreter, ReadBytes(names[i] + ".ANS"), pages[i]);
    return pages;
  }

  TempDir dir;
  screen::Page referencePage;
  ansi::Interpreter interpreter{referencePage};
};

// Screens are drawn on several cores from guessed states; where a guess was wrong (a
// screen without colours of its own, a sequence left open) the page is drawn again. Either
// way every page, of a first compile and of a recompile, is the page of one interpreter.
TEST_F(DrawAhead, PagesAreThoseOfOneInterpreterDrawingEveryFileInTurn) {
  std::mt19937 random(20261226);
  std::vector<std::string> names;
  for (int i = 1; i <= 240; ++i) {
    // Mostly small screens; some of several reading pieces, one too large to read ahead.
    std::size_t length = 20 + random() % 400;
    if (i % 37 == 0) length = 70 * 1024 + random() % 1000;
    if (i == 150) length = 600 * 1024;
    const std::string name = "S" + std::to_string(1000 + i);
    WriteBytes(name + ".ANS", RandomScreen(random, length, i % 5 != 0));
    names.push_back(name);
  }
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run == 1 ? "first compile" : "recompile");
    const std::vector<ansi::DrawnPage> expected = DrawnInTurn(names);
    const std::vector<formats::Page> pages = Compile(names);
    ASSERT_EQ(pages.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(RegionText(pages[i].image, 1, 1, 80, 25),
                RegionText(expected[i].page, 1, 1, 80, 25))
          << names[i];
      ASSERT_EQ(RegionAttrs(pages[i].image, 1, 1, 80, 25),
                RegionAttrs(expected[i].page, 1, 1, 80, 25))
          << names[i];
      ASSERT_EQ(pages[i].cleared, expected[i].cleared) << names[i];
    }
  }
}

// A screen changed on disk after it was read ahead is read and drawn again in its turn.
// The change is made before each counted file operation of the run in turn: one made
// before the run wrote anything ends stamped as changed; a screen stamped before the
// change carries the id of the page of the bytes behind its stamp; one left without a
// stamp is as it was or as changed.
TEST_F(DrawAhead, AScreenChangedAfterItWasReadGetsThePageOfWhatItHolds) {
  const Bytes one = ToBytes("\x1b[1;33mfirst screen");
  const Bytes two = ToBytes("\x1b[36msecond screen, as read");
  const std::string tail = "CHANGED!";
  Bytes changed = two;
  std::copy(tail.begin(), tail.end(), changed.end() - static_cast<std::ptrdiff_t>(tail.size()));
  auto lay = [&] {
    std::filesystem::remove("OUT.vkd");
    std::filesystem::remove("OUT.vki");
    WriteBytes("S1.ANS", one);
    WriteBytes("S2.ANS", two);
  };
  lay();
  dosfs::ResetOperationCount();
  Compile({"S1", "S2"});
  const std::uint64_t operations = dosfs::OperationCount();
  ASSERT_GT(operations, 4u);
  int drawnChanged = 0;
  for (std::uint64_t k = 1; k <= operations; ++k) {
    SCOPED_TRACE("changed before operation " + std::to_string(k));
    ResetModules();
    lay();
    std::uint64_t seen = 0;
    bool afterStamp = false;
    bool beforeTurns = false;  // nothing of the first screen written yet
    dosfs::SetOperationHook([&] {
      // The end of the file written over in place, as another program would; not at all
      // while the run holds a lease on it (this process would wait on itself).
      if (++seen != k) return;
      beforeTurns = !format::PassesStampTest(ReadBytes("S1.ANS"));
      for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().rfind(".S1.ANS.", 0) == 0) beforeTurns = false;
      const int fd = ::open("S2.ANS", O_RDWR | O_NONBLOCK);
      if (fd < 0) return;
      std::uint8_t start[format::kStampBytes] = {};
      afterStamp =
          ::pread(fd, start, sizeof start, 0) == sizeof start && format::PassesStampTest(start);
      const off_t end = ::lseek(fd, 0, SEEK_END);
      EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), end - static_cast<off_t>(tail.size())),
                static_cast<ssize_t>(tail.size()));
      ::close(fd);
    });
    Compile({"S1", "S2"});
    dosfs::ClearFailure();
    const Bytes now = ReadBytes("S2.ANS");
    // Changed before the run wrote anything: read again in its turn and stamped as changed.
    if (beforeTurns) {
      EXPECT_TRUE(format::PassesStampTest(now));
      EXPECT_EQ(
          Bytes(now.begin() + std::min<std::size_t>(now.size(), format::kStampBytes), now.end()),
          changed);
    }
    if (now.size() < format::kStampBytes || !format::PassesStampTest(now)) {
      EXPECT_TRUE(now == two || now == changed);
      continue;
    }
    const Bytes behind(now.begin() + format::kStampBytes, now.end());
    ASSERT_TRUE(behind == two || behind == changed);
    if (afterStamp) continue;  // changed once the run was done with it
    screen::Page page;
    ansi::Interpreter fresh(page);
    ansi::DrawnPage drawn;
    ansi::DrawScreenBytes(fresh, one, drawn);
    ansi::DrawScreenBytes(fresh, behind, drawn);
    format::Plane chars, attrs;
    format::SplitPage(drawn.page, chars, attrs);
    EXPECT_EQ(format::StampedId(now), format::ComputeScreenId(chars, attrs));
    if (behind == changed) ++drawnChanged;
  }
  EXPECT_GT(drawnChanged, 0);
}

}  // namespace
