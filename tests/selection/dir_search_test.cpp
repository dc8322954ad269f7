// The directory search of the file layer: DOS names only, case-free matching, errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "dosfs/dosfs.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  bool matches;
};

// Two things are tested at once: the name must be one DOS can hold, and it must fit the pattern
// whatever its case. A.B.ANS ends in .ANS and would fit a plain wildcard, but fails on the first
// count.
TEST(DosPattern, MatchesAsDosDoes) {
  const MatchCase cases[] = {
      {.name = "MENU.ANS", .pattern = "*.ANS", .matches = true},
      {.name = "menu.ans", .pattern = "*.ANS", .matches = true},
      {.name = "Menu.AnS", .pattern = "*.ans", .matches = true},
      {.name = "LONGNAM8.ANS", .pattern = "*.ANS", .matches = true},
      {.name = "A.ANS", .pattern = "*.ANS", .matches = true},
      {.name = "MENU.ANSI", .pattern = "*.ANS", .matches = false},
      {.name = "MENU.AN", .pattern = "*.ANS", .matches = false},
      {.name = "MENU", .pattern = "*.ANS", .matches = false},
      {.name = "ANS", .pattern = "*.ANS", .matches = false},
      {.name = ".ANS", .pattern = "*.ANS", .matches = false},  // no base name
      {.name = "LONGNAME9.ANS",
       .pattern = "*.ANS",
       .matches = false},  // nine before the dot: not a DOS name
      {.name = "A.B.ANS", .pattern = "*.ANS", .matches = false},  // two dots
      {.name = "ME:NU.ANS", .pattern = "*.ANS", .matches = false},
      {.name = "ME\\NU.ANS", .pattern = "*.ANS", .matches = false},
      {.name = "ME\x01NU.ANS", .pattern = "*.ANS", .matches = false},
      {.name = "ME\x7FNU.ANS", .pattern = "*.ANS", .matches = false},
      {.name = "M\xC9NU.ANS", .pattern = "*.ANS", .matches = true},  // other bytes stay
      {.name = "TRAIL .ANS", .pattern = "*.ANS", .matches = false},
      {.name = " .ANS", .pattern = "*.ANS", .matches = false},  // blanks: DOS pads
      {.name = "MENU.A S", .pattern = "*.A*", .matches = false},
      {.name = "MAIN.ANS", .pattern = "M*.ANS", .matches = true},
      {.name = "XMAIN.ANS", .pattern = "M*.ANS", .matches = false},
      {.name = "A.ANS", .pattern = "?.ANS", .matches = true},
      {.name = "AB.ANS", .pattern = "?.ANS", .matches = false},
      {.name = "AB.ANS", .pattern = "A?.A*", .matches = true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(dosfs::MatchesDosPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

class DirSearchTest : public ::testing::Test {
 protected:
  // An injected failure belongs to the file layer and not to the test, so it is cleared here even
  // when an ASSERT ends a test early. Left armed, it would strike the next one.
  void TearDown() override { dosfs::ClearFailure(); }

  // All names a search delivers, and the result that ended it.
  static std::multiset<std::string> All(std::string_view mask, int& end) {
    // A multiset keeps duplicates, so a name delivered twice fails the comparison instead of
    // vanishing.
    std::multiset<std::string> names;
    dosfs::DirSearch search;
    std::string name;
    // Start delivers the first name itself and Next goes on from there. The first result other
    // than 0 ends the loop, and nothing is inserted for it.
    for (end = search.Start(mask, name); end == 0; end = search.Next(name)) names.insert(name);
    return names;
  }
  TempDir dir;
};

TEST_F(DirSearchTest, EveryKindOfMatchingEntryUpperCased) {
  ::mkdir("Ansi", 0755);
  for (const char* f : {"Ansi/C.ANS", "Ansi/a.ans", "Ansi/note.txt", "Ansi/LONGNAME9.ANS",
                        "Ansi/x.b.ans", "Ansi/menu.ansi"})
    WriteText(f, "x");
  ::mkdir("Ansi/Sub.Ans", 0755);
  int end = -1;
  // The mask's ANSI finds the directory Ansi. The subdirectory Sub.Ans counts like a file, while
  // the nine-letter base, the second dot and the other extensions drop out.
  EXPECT_EQ(All("C:ANSI\\*.ANS", end), (std::multiset<std::string>{"A.ANS", "C.ANS", "SUB.ANS"}));
  EXPECT_EQ(end, dosfs::kNoMoreFiles);
  EXPECT_EQ(All("ansi\\\\*.ANS", end).size(), 3u);  // a path given with its own '\'
  EXPECT_EQ(All("ansi/*.ANS", end).size(), 3u);
}

TEST_F(DirSearchTest, CurrentDirectoryForAnEmptyPrefixOrABareDrive) {
  WriteText("MAIN.ANS", "x");
  int end = -1;
  EXPECT_EQ(All("*.ANS", end), std::multiset<std::string>{"MAIN.ANS"});
  EXPECT_EQ(All("C:*.ANS", end), std::multiset<std::string>{"MAIN.ANS"});
}

TEST_F(DirSearchTest, NoMoreFilesAtOnceAndAfterTheLast) {
  ::mkdir("empty", 0755);
  WriteText("empty/READ.ME", "x");
  dosfs::DirSearch search;
  // A marker: a search that finds nothing must leave the caller's string alone, in Start and in
  // Next.
  std::string name = "untouched";
  EXPECT_EQ(search.Start("empty\\*.ANS", name), dosfs::kNoMoreFiles);
  EXPECT_EQ(search.Next(name), dosfs::kNoMoreFiles);
  EXPECT_EQ(name, "untouched");

  WriteText("ONE.ANS", "x");
  // An object whose search has ended can be started again. After the last name, though, Next keeps
  // reporting the end and does not begin anew.
  ASSERT_EQ(search.Start("*.ANS", name), 0);
  EXPECT_EQ(name, "ONE.ANS");
  EXPECT_EQ(search.Next(name), dosfs::kNoMoreFiles);
  EXPECT_EQ(search.Next(name), dosfs::kNoMoreFiles);
}

TEST_F(DirSearchTest, MissingDirectoryOrAFileAsDirectory) {
  WriteText("plain", "x");
  dosfs::DirSearch search;
  std::string name;
  // A missing directory, a missing parent and a plain file in the directory's place share one
  // error. An existing directory without a match gives kNoMoreFiles instead.
  for (const char* mask : {"missing\\*.ANS", "missing\\deeper\\*.ANS", "plain\\*.ANS"})
    EXPECT_EQ(search.Start(mask, name), dosfs::kPathNotFound) << mask;
}

TEST_F(DirSearchTest, InjectedFailuresAtTheStartAndPartWay) {
  for (const char* f : {"A.ANS", "B.ANS", "C.ANS"}) WriteText(f, "x");
  struct Case {
    dosfs::FailKind kind;
    int error;  // what a failed step through the directory reports
  };
  // AccessDenied comes back as itself; the other two kinds both come back as a read fault.
  for (Case c : {Case{dosfs::FailKind::AccessDenied, dosfs::kAccessDenied},
                 Case{dosfs::FailKind::DiskFull, dosfs::kReadFault},
                 Case{dosfs::FailKind::ShortRead, dosfs::kReadFault}}) {
    dosfs::DirSearch search;
    std::string name;
    // Operation 1 opens the directory, 2 is its first step.
    dosfs::InjectFailure(2, c.kind);
    EXPECT_EQ(search.Start("*.ANS", name), c.error);
    // No ClearFailure is needed in between: an injected failure strikes once, so the same call now
    // succeeds.
    ASSERT_EQ(search.Start("*.ANS", name), 0);
    // The count runs from this call, so 1 is the step that Next is about to take.
    dosfs::InjectFailure(1, c.kind);
    EXPECT_EQ(search.Next(name), c.error);
    EXPECT_EQ(search.Next(name), dosfs::kNoMoreFiles);  // the search is over
    dosfs::ClearFailure();
  }
  dosfs::DirSearch search;
  std::string name;
  // Here the open itself fails, and the caller sees the access error, not kPathNotFound.
  dosfs::InjectFailure(1, dosfs::FailKind::AccessDenied);
  EXPECT_EQ(search.Start("*.ANS", name), dosfs::kAccessDenied);
}

TEST_F(DirSearchTest, EachStepIsOneOperation) {
  for (const char* f : {"A.ANS", "B.ANS"}) WriteText(f, "x");
  // Counting starts here, so the files written above do not enter into it.
  dosfs::ResetOperationCount();
  int end = -1;
  All("*.ANS", end);
  // The open, one step per entry (".", "..", A, B) and the step that finds no more.
  EXPECT_EQ(dosfs::OperationCount(), 6u);
}

}  // namespace
