#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ansi/ansi.h"
#include "compiler/compiler.h"
#include "session/session.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    display = {[&] { calls += "nothing;"; }, [&] { calls += "start;"; },
               [&](std::string_view m) { calls += "failed:" + std::string(m) + ";"; },
               [&] { calls += "sorting;"; }, [&] { calls += "done;"; }};
  }

  void Tag(const std::vector<std::string>& names) {
    int n = 0;
    for (const std::string& name : names) {
      session::SetName(session::Current().FileTable[++n], name);
      session::Current().FileTable[n].tagged = 1;
    }
    session::Current().FoundCount = n;
    session::Current().TaggedCount = n;
  }

  TempDir dir;
  std::string calls;
  compiler::RunDisplay display;
};

TEST_F(Run, NothingTaggedTouchesNothing) {
  compiler::CompilationRun(display);
  EXPECT_EQ(calls, "nothing;");
  EXPECT_FALSE(Exists(".vkd"));
}

TEST_F(Run, DisplayPointsInOrder) {
  WriteText("A.ANS", "a");
  Tag({"A"});
  session::Current().DataFilesName = "OUT";
  compiler::CompilationRun(display);
  EXPECT_EQ(calls, "start;sorting;done;");
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 8u);
}

TEST_F(Run, CreateFailureLeavesNoFile) {
  WriteText("A.ANS", "a");
  Tag({"A"});
  session::Current().DataFilesName = "missing\\OUT";
  compiler::CompilationRun(display);
  EXPECT_EQ(calls, "start;failed:Fatal Error - Can Not Create Data Files !!!;");
  EXPECT_EQ(ReadBytes("A.ANS"), ToBytes("a"));
}

TEST_F(Run, IndexCreateFailureRemovesTheDataFile) {
  WriteText("A.ANS", "a");
  ASSERT_EQ(::mkdir("OUT.vki", 0755), 0);  // a directory where the index goes
  Tag({"A"});
  session::Current().DataFilesName = "OUT";
  compiler::CompilationRun(display);
  EXPECT_EQ(calls, "start;failed:Fatal Error - Can Not Create Data Files !!!;");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);  // A.ANS alone
}

TEST_F(Run, WalkEndsWhenFewerEntriesAreTaggedThanCounted) {
  WriteText("A.ANS", "a");
  WriteText("B.ANS", "b");
  Tag({"A", "B"});
  session::Current().FileTable[2].tagged = 0;
  session::Current().FileTable[3].tagged = 1;  // beyond the entries in use: never compiled
  session::Current().DataFilesName = "OUT";
  compiler::CompilationRun(display);
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 8u);
  EXPECT_EQ(ReadBytes("B.ANS"), ToBytes("b"));
}

}  // namespace
