#include "compiler/commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "compiler/compiler.h"
#include "session/session.h"
#include "support/support.h"
#include "windowkit/windowkit.h"

using namespace vk;

using namespace testing_support;

namespace {

class Remove : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    int n = 0;
    for (const char* name : {"ONE", "two", "THREE"}) {
      session::SetName(session::Current().FileTable[++n], name);
      session::Current().FileTable[n].tagged = 1;
    }
    session::Current().FoundCount = 3;
    session::Current().TaggedCount = 3;
    WriteBytes("ONE.ANS", Stamped("one"));
    WriteBytes("TWO.ANS", Stamped("two"));
    WriteText("THREE.ANS", "three has none");
  }
  static Bytes Stamped(const std::string& body) {
    auto s = compiler::BuildStamp(0x12345678);
    Bytes out(s.begin(), s.end());
    Bytes b = ToBytes(body);
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  TempDir dir;
};

TEST_F(Remove, YesStripsTheStampedFilesOnly) {
  screen::MemoryBackend& mem = UseMemoryScreen({"y"});
  compiler::RemoveCommand();
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
  EXPECT_EQ(ReadBytes("TWO.ANS"), ToBytes("two"));
  EXPECT_EQ(ReadBytes("THREE.ANS"), ToBytes("three has none"));
  const screen::ScreenImage& asked = mem.ShownPages().at(0).page;
  EXPECT_NE(RegionText(asked, 11, 7, 70, 7).find("[ REMOVE CODE ]"), std::string::npos);
  EXPECT_EQ(RegionText(asked, 13, 9, 63, 9), "Remove The Code From All Tagged Ansi Files ? Yes No");
  EXPECT_EQ(RegionAttrs(asked, 58, 9, 63, 9), "070707077070");  // No highlighted first
  EXPECT_EQ(windowkit::SaveDepth(), 0);
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
}

TEST_F(Remove, NoChangesNothing) {
  for (const char* keys : {"Enter", "Esc", "n", "Right Left Enter"}) {
    UseMemoryScreen({keys});
    screen::ScreenImage before = screen::VisiblePage();
    compiler::RemoveCommand();
    EXPECT_EQ(ReadBytes("ONE.ANS"), Stamped("one")) << keys;
    EXPECT_EQ(ReadBytes("THREE.ANS"), ToBytes("three has none")) << keys;
    EXPECT_EQ(screen::VisiblePage(), before) << keys;
  }
}

TEST_F(Remove, MissingTaggedFileEndsWithTheReportWhileTheLineNamesIt) {
  std::filesystem::remove("TWO.ANS");
  UseMemoryScreen({"Right Enter"});
  try {
    compiler::RemoveCommand();
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 2);
    EXPECT_EQ(end.lines, std::vector<std::string>{"Runtime error 2 at opening TWO.ans."});
  }
  EXPECT_EQ(RegionText(13, 9, 44, 9), "Removing Code From: TWO         ");
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
}

}  // namespace
