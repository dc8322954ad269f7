#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ansi.h"
#include "compiler.h"
#include "shared.h"
#include "support.h"

using namespace testing_support;

namespace {

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMemoryScreen();
    ansi::ResetInterpreter();
    shared::ResetSharedState();
    compiler::SetRunDisplay({[&] { calls += "nothing;"; }, [&] { calls += "start;"; },
                             [&](std::string_view m) { calls += "failed:" + std::string(m) + ";"; },
                             [&] { calls += "sorting;"; }, [&] { calls += "done;"; }});
  }
  void TearDown() override { compiler::SetRunDisplay({}); }

  void Tag(const std::vector<std::string>& names) {
    int n = 0;
    for (const std::string& name : names) {
      shared::SetName(shared::Entry(++n), name);
      shared::Entry(n).tagged = 1;
    }
    shared::SetFoundCount(n);
    shared::SetTaggedCount(n);
  }

  TempDir dir;
  std::string calls;
};

TEST_F(Run, NothingTaggedTouchesNothing) {
  compiler::CompilationRun();
  EXPECT_EQ(calls, "nothing;");
  EXPECT_FALSE(Exists(".vkd"));
}

TEST_F(Run, DisplayPointsInOrder) {
  WriteText("A.ANS", "a");
  Tag({"A"});
  shared::SetDataFilesName("OUT");
  compiler::CompilationRun();
  EXPECT_EQ(calls, "start;sorting;done;");
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 8u);
}

TEST_F(Run, CreateFailureLeavesNoFile) {
  WriteText("A.ANS", "a");
  Tag({"A"});
  shared::SetDataFilesName("missing\\OUT");
  compiler::CompilationRun();
  EXPECT_EQ(calls, "start;failed:Fatal Error - Can Not Create Data Files !!!;");
  EXPECT_EQ(ReadBytes("A.ANS"), ToBytes("a"));
}

TEST_F(Run, IndexCreateFailureRemovesTheDataFile) {
  WriteText("A.ANS", "a");
  ASSERT_EQ(::mkdir("OUT.vki", 0755), 0);  // a directory where the index goes
  Tag({"A"});
  shared::SetDataFilesName("OUT");
  compiler::CompilationRun();
  EXPECT_EQ(calls, "start;failed:Fatal Error - Can Not Create Data Files !!!;");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);  // A.ANS alone
}

TEST_F(Run, WalkEndsWhenFewerEntriesAreTaggedThanCounted) {
  WriteText("A.ANS", "a");
  WriteText("B.ANS", "b");
  Tag({"A", "B"});
  shared::Entry(2).tagged = 0;
  shared::Entry(3).tagged = 1;  // beyond the entries in use: never compiled
  shared::SetDataFilesName("OUT");
  compiler::CompilationRun();
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 8u);
  EXPECT_EQ(ReadBytes("B.ANS"), ToBytes("b"));
}

}  // namespace
