// The Files dialog, the directory search that fills the table, and the sort.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "screen/screen.h"
#include "selection/selection.h"
#include "selection/typing.h"
#include "session/session.h"
#include "support/reset.h"
#include "support/support.h"
#include "windowkit/windowkit.h"

using namespace vk;

using namespace testing_support;

namespace {

// Both prompts are padded to 44 characters. Drawn from column 5, they end in column 48, so each
// input field begins in column 49.
const std::string kDataPrompt = "Enter Full Data Files Name - No Extension : ";
const std::string kPathPrompt = "Enter Path In Which All Ansi Files Are    : ";

// Both ends are included, and entries count from 1. Tests often read one entry past the last name
// expected, to see that it is still empty.
std::vector<std::string> Names(const session::Session& s, int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back(session::NameOf(s.FileTable[i]));
  return names;
}

std::string Repeat(std::string_view cell, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += cell;
  return out;
}

// Looks at the whole table and not just at the entries found, because a completed search tags all
// of them. Session's TaggedCount is a separate number that covers the found entries only.
int TaggedInTable(const session::Session& s) {
  int n = 0;
  for (int i = 1; i <= session::kMaxEntries; ++i) n += s.FileTable[i].tagged != 0;
  return n;
}

// Fills the table from entry 1 and sets names only; a test that needs tags or counts sets them
// itself.
void SetEntries(session::Session& s, const std::vector<std::string>& names) {
  int i = 0;
  for (const std::string& n : names) session::SetName(s.FileTable[++i], n);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    ::mkdir("ansi", 0755);
  }
  void TearDown() override { dosfs::ClearFailure(); }
  // Runs the search without the dialog. The order matters: the mask is built from AnsiPath, and
  // the search then works from the session, so a path stored later would not be the one searched.
  void Search(const std::string& path) {
    session_.AnsiPath = path;
    session::BuildSearchMask(session_);
    selection::SearchAnsiFiles(session_);
  }
  TempDir dir;
  session::Session session_;
};

TEST_F(Files, CompleteSearchSortsTheNamesAndTagsTheWholeTable) {
  for (const char* f : {"ansi/C.ANS", "ansi/A.ANS", "ansi/B.ANS"}) WriteText(f, "x");
  // The whole input is one batch, typed ahead, so the dialog has to wait only at its first field.
  screen::MemoryBackend& mem =
      UseMemoryScreen({Typed("MENUS") + " Enter " + Typed("ansi") + " Enter"});
  const screen::ScreenImage before = screen::VisiblePage();
  selection::FilesCommand(session_);

  EXPECT_EQ(Names(session_, 1, 3), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(session_.FoundCount, 3);
  // The count covers the three names found, but the tags cover every entry, used or not.
  EXPECT_EQ(session_.TaggedCount, 3);
  EXPECT_EQ(TaggedInTable(session_), session::kMaxEntries);
  EXPECT_EQ(session_.DataFilesName, "MENUS");
  EXPECT_EQ(session_.AnsiPath, "ansi");
  EXPECT_EQ(session_.SearchMask, "ansi\\*.ANS");

  // The one wait: the first field, before anything is typed.
  ASSERT_EQ(mem.ShownPages().size(), 1u);
  const auto& asked = mem.ShownPages()[0];
  EXPECT_NE(RegionText(asked.page, 3, 5, 76, 5).find("[ FILES ]"), std::string::npos);
  EXPECT_EQ(RegionText(asked.page, 5, 7, 48, 7), kDataPrompt);
  // The field is 24 columns wide, 49 to 72, and blank because the session has no path yet.
  EXPECT_EQ(RegionText(asked.page, 5, 9, 72, 9), kPathPrompt + std::string(24, ' '));
  EXPECT_TRUE(asked.cursorVisible);
  EXPECT_EQ(asked.column, 49);
  EXPECT_EQ(asked.row, 7);

  // The windows must put back what they covered, leave no saved screen on the stack, and hide the
  // cursor that the input field had shown.
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
}

TEST_F(Files, EscInTheFirstFieldChangesNothingAndSearchesNothing) {
  // Both values have 30 characters, more than the 24 that the path field shows. Esc must keep them
  // whole, not cut to what was displayed.
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const std::string longPath = "abcdefghijklmnopqrstuvwxyz9876";
  session_.DataFilesName = longName;
  session_.AnsiPath = longPath;
  SetEntries(session_, {"KEEP"});
  session_.FoundCount = 1;
  session_.TaggedCount = 1;
  screen::MemoryBackend& mem = UseMemoryScreen({"x y Esc"});
  const screen::ScreenImage before = screen::VisiblePage();
  selection::FilesCommand(session_);

  EXPECT_EQ(session_.DataFilesName, longName);
  EXPECT_EQ(session_.AnsiPath, longPath);
  // AnsiPath holds a path but the mask has none, which shows that the mask was not built again.
  EXPECT_EQ(session_.SearchMask, "*.ANS");
  EXPECT_EQ(session_.FoundCount, 1);
  EXPECT_EQ(session_.TaggedCount, 1);
  EXPECT_EQ(Names(session_, 1, 1), std::vector<std::string>{"KEEP"});
  // A completed search would have tagged the whole table, so 0 shows that none ran.
  EXPECT_EQ(TaggedInTable(session_), 0);
  ASSERT_EQ(mem.ShownPages().size(), 1u);  // no searching window waited
  // A value longer than the field shows its first 24 characters after the prompt.
  EXPECT_EQ(RegionText(mem.ShownPages()[0].page, 5, 9, 73, 9),
            kPathPrompt + longPath.substr(0, 24) + " ");
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
}

TEST_F(Files, EscInTheSecondFieldKeepsThePathAndSearches) {
  for (const char* f : {"ansi/ONE.ANS", "ansi/TWO.ANS"}) WriteText(f, "x");
  session_.AnsiPath = "ansi";
  // Enter accepts NAME. Esc then drops the two letters typed into the second field but not the
  // first field's new value, and the search goes ahead with the old path.
  UseMemoryScreen({"N A M E Enter z z Esc"});
  selection::FilesCommand(session_);
  EXPECT_EQ(session_.DataFilesName, "NAME");
  EXPECT_EQ(session_.AnsiPath, "ansi");
  EXPECT_EQ(session_.SearchMask, "ansi\\*.ANS");
  EXPECT_EQ(Names(session_, 1, 2), (std::vector<std::string>{"ONE", "TWO"}));
  EXPECT_EQ(session_.TaggedCount, 2);
}

// A search that does not run to its end: the message behind "Searching...", the table as
// it was.
struct MessageCase {
  const char* name;
  // Puts the case's files in place; called after ansi has been made, so that it can write there.
  std::function<void()> lay;
  std::string path;
  std::string message;
};

TEST_F(Files, SearchesThatFindNothingUsableLeaveTheTableAsItWas) {
  const MessageCase cases[] = {
      {"no ANSI file", [] { WriteText("ansi/READ.ME", "x"); }, "ansi", "No Files Found !!!"},
      {"only names DOS cannot hold", [] { WriteText("ansi/LONGNAME9.ANS", "x"); }, "ansi",
       "No Files Found !!!"},
      {"missing directory", [] {}, "nodir", "Dos Error !!!"},
      {"a file as directory", [] { WriteText("plain", "x"); }, "plain", "Dos Error !!!"},
      {"more than the table holds",
       [] {
         // The loop includes both ends, so it writes one file more than the table has entries.
         for (int i = 0; i <= session::kMaxEntries; ++i)
           WriteText("ansi/F" + std::to_string(i) + ".ANS", "x");
       },
       "ansi", "Too Many Files !!!"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    ::mkdir("ansi", 0755);
    c.lay();
    // The outcome of an earlier search, one entry untagged on the tag screen since.
    session_ = {};
    SetEntries(session_, {"OLD1", "OLD2"});
    session_.FileTable[1].tagged = 1;
    session_.FoundCount = 2;
    // The key answers the wait that follows the message; without that wait no page would be
    // recorded.
    screen::MemoryBackend& mem = UseMemoryScreen({"x"});
    const screen::ScreenImage before = screen::VisiblePage();
    Search(c.path);

    ASSERT_EQ(mem.ShownPages().size(), 1u);
    const screen::ScreenImage& shown = mem.ShownPages()[0].page;
    // "Searching..." takes 12 columns, 22 to 33, and the message starts in column 34. "No Files
    // Found !!!" has 18 characters and so ends at 33 + 18 = 51.
    const int end = 33 + static_cast<int>(c.message.size());
    EXPECT_EQ(RegionText(shown, 22, 11, end, 11), "Searching..." + c.message);
    EXPECT_EQ(RegionAttrs(shown, 34, 11, end, 11), Repeat("0F", c.message.size()));  // high
    EXPECT_NE(RegionText(shown, 20, 9, 60, 9).find("[ SEARCHING ]"), std::string::npos);
    EXPECT_EQ(Names(session_, 1, 3), (std::vector<std::string>{"OLD1", "OLD2", ""}));
    EXPECT_EQ(session_.FoundCount, 2);
    // The one tag set above is still the only one: the search neither cleared the table nor tagged
    // it.
    EXPECT_EQ(session_.FileTable[1].tagged, 1);
    EXPECT_EQ(TaggedInTable(session_), 1);
    EXPECT_EQ(screen::VisiblePage(), before);
    EXPECT_EQ(windowkit::SaveDepth(), 0);
  }
}

TEST_F(Files, FailurePartWayKeepsTheNamesStoredSoFarUntaggedInSearchOrder) {
  for (const char* f : {"ansi/E.ANS", "ansi/D.ANS", "ansi/C.ANS", "ansi/B.ANS", "ansi/A.ANS"})
    WriteText(f, "x");
  // Where a clean search has delivered its second name.
  std::vector<std::string> delivered(2);
  // The order in which a directory delivers its entries is not fixed. A clean run therefore finds
  // out which two names come first and how many operations that takes, wherever "." and ".."
  // happen to fall.
  dosfs::DirSearch clean;
  dosfs::ResetOperationCount();
  ASSERT_EQ(clean.Start("ansi\\*.ANS", delivered[0]), 0);
  ASSERT_EQ(clean.Next(delivered[1]), 0);
  const std::uint64_t afterSecond = dosfs::OperationCount();
  // The table holds names without their extension, so cut the delivered ones at the dot before
  // comparing.
  for (std::string& d : delivered) d = d.substr(0, d.find('.'));

  screen::MemoryBackend& mem = UseMemoryScreen({"x"});
  // Counted from here, the search repeats the clean run's operations: afterSecond of them succeed,
  // and the next one, the step after the second name, fails.
  dosfs::InjectFailure(afterSecond + 1, dosfs::FailKind::AccessDenied);
  Search("ansi");
  dosfs::ClearFailure();

  ASSERT_EQ(mem.ShownPages().size(), 1u);
  const screen::ScreenImage& shown = mem.ShownPages()[0].page;
  EXPECT_EQ(RegionText(shown, 22, 11, 46, 11), "Searching...Dos Error !!!");
  // A search that cannot start shows this same message in 0F; a failure on the way leaves it in
  // 07. It has 13 characters, columns 34 to 46.
  EXPECT_EQ(RegionAttrs(shown, 34, 11, 46, 11), Repeat("07", 13));  // normal intensity
  EXPECT_EQ(session_.FoundCount, 2);
  EXPECT_EQ(Names(session_, 1, 3), (std::vector<std::string>{delivered[0], delivered[1], ""}));
  // Names are stored as they arrive, but sorting and tagging wait for a clean end, so a broken
  // search leaves them undone.
  EXPECT_EQ(TaggedInTable(session_), 0);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

TEST_F(Files, NewSearchReplacesNamesUpToItsCountOnly) {
  SetEntries(session_, {"P1", "P2", "P3", "P4", "P5"});
  session_.FoundCount = 5;
  for (const char* f : {"ansi/b.ans", "ansi/A.ANS"}) WriteText(f, "x");
  screen::MemoryBackend& mem = UseMemoryScreen();
  Search("ansi");
  // P3 to P5 stay behind the new names, so FoundCount, and not an empty name, tells where the list
  // ends.
  EXPECT_EQ(Names(session_, 1, 6), (std::vector<std::string>{"A", "B", "P3", "P4", "P5", ""}));
  EXPECT_EQ(session_.FoundCount, 2);
  EXPECT_EQ(TaggedInTable(session_), session::kMaxEntries);
  EXPECT_TRUE(mem.ShownPages().empty());  // nothing waited for a key
  EXPECT_EQ(mem.WaitsPastScript(), 0);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

TEST_F(Files, DosNamesOfEveryKindOnceEach) {
  for (const char* f : {"ansi/main.ans", "ansi/MAIN.ANS", "ansi/Menu.Ans", "ansi/LONGNAME9.ANS",
                        "ansi/x.y.ans", "ansi/note.txt"})
    WriteText(f, "x");
  ::mkdir("ansi/Sub.ans", 0755);
  UseMemoryScreen();
  Search("ansi");
  // main.ans and MAIN.ANS are one DOS name and count once; with MENU and the directory SUB that
  // makes three. LONGNAME9 is too long, x.y.ans has two dots, and note.txt has another extension.
  EXPECT_EQ(session_.FoundCount, 3);
  EXPECT_EQ(Names(session_, 1, 4), (std::vector<std::string>{"MAIN", "MENU", "SUB", ""}));
}

TEST_F(Files, AFullTableIsNotTooMany) {
  for (int i = 1; i <= session::kMaxEntries; ++i) {
    char name[16];
    // Counts down while i counts up: i = 1 gives 3000.ANS and i = 3000 gives 0001.ANS, so the
    // files are created in the reverse of the sorted order. The leading zeros make byte order
    // agree with number order.
    std::snprintf(name, sizeof name, "ansi/%04d.ANS", session::kMaxEntries + 1 - i);
    WriteText(name, "x");
  }
  WriteText("ansi/0001.ans", "x");  // a second spelling is no further entry
  UseMemoryScreen();
  Search("ansi");
  ASSERT_EQ(session_.FoundCount, session::kMaxEntries);
  EXPECT_EQ(session::NameOf(session_.FileTable[1]), "0001");
  EXPECT_EQ(session::NameOf(session_.FileTable[session::kMaxEntries]), "3000");
  for (int i = 1; i < session::kMaxEntries; ++i)
    ASSERT_LT(session::NameOf(session_.FileTable[i]), session::NameOf(session_.FileTable[i + 1]))
        << i;
}

class SortFileTable : public ::testing::Test {
 protected:
  session::Session session_;
};

struct SortCase {
  std::vector<std::string> names;
  std::vector<std::string> sorted;
};

TEST_F(SortFileTable, AscendingByUnsignedBytesTagsStay) {
  std::vector<std::string> descending, ascending;
  // Runs from N199 down to N100. Adding 100 keeps each number at three digits; without it N10
  // would sort before N9.
  for (int i = 99; i >= 0; --i) descending.push_back("N" + std::to_string(100 + i));
  ascending.assign(descending.rbegin(), descending.rend());
  // The E9 case needs unsigned bytes: as a signed char E9 is -23 and would sort before Z. The
  // second case puts a name before a longer one that starts with it.
  const SortCase cases[] = {
      {{"C", "A", "B"}, {"A", "B", "C"}},
      {{"B", "ABC", "AB"}, {"AB", "ABC", "B"}},
      {{"Z", "9", "A", "0"}, {"0", "9", "A", "Z"}},
      {{"\xE9T", "zz", "ZZ", "Z"}, {"Z", "ZZ", "zz", "\xE9T"}},
      {{"B", "A", "B", "A"}, {"A", "A", "B", "B"}},
      {{"ONE"}, {"ONE"}},
      {descending, ascending},
  };
  for (const SortCase& c : cases) {
    session_ = {};
    SetEntries(session_, c.names);
    const int n = static_cast<int>(c.names.size());
    // Tags go by place: 1, 2, 0, 1 and so on. The sort moves names only, so entry i must still
    // hold i % 3 afterwards.
    for (int i = 1; i <= n; ++i) session_.FileTable[i].tagged = static_cast<std::uint8_t>(i % 3);
    selection::SortFileTable(session_.FileTable, 1, static_cast<std::uint16_t>(n));
    EXPECT_EQ(Names(session_, 1, n), c.sorted) << c.names[0] << " ...";
    for (int i = 1; i <= n; ++i) EXPECT_EQ(session_.FileTable[i].tagged, i % 3) << i;
  }
}

TEST_F(SortFileTable, OnlyTheRangeGiven) {
  session_ = {};
  // D and 0 stand outside the range and in the wrong places for a full sort: one that reached past
  // either end would move them.
  SetEntries(session_, {"D", "C", "B", "A", "0"});
  selection::SortFileTable(session_.FileTable, 2, 4);
  EXPECT_EQ(Names(session_, 1, 5), (std::vector<std::string>{"D", "A", "B", "C", "0"}));
  selection::SortFileTable(session_.FileTable, 1, 0);  // an empty range touches nothing
  EXPECT_EQ(Names(session_, 1, 5), (std::vector<std::string>{"D", "A", "B", "C", "0"}));
}

}  // namespace

// The page keeps its "Dos Error !!!"; the log names the directory as the disk has it and
// what is in the way, once.
TEST_F(Files, ADosErrorNamesTheDirectoryAndTheCauseInTheLog) {
  WriteText("plain", "x");
  WriteText("ansi/A.ANS", "x");
  const struct {
    const char* path;
    std::uint64_t failAt;  // 0: no failure injected
    // A missing directory and a plain file both give DOS error 3; the words in brackets tell them
    // apart.
    const char* line;
  } cases[] = {
      {"nodir", 0, "Error 3 at searching nodir\\ (nodir: not found)."},
      {"plain", 0, "Error 3 at searching plain\\ (plain: not a directory)."},
      {"ansi", 2, "Error 5 at searching ansi\\ (ansi: access denied)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new backend for each case, so that Notices holds the lines of that case alone.
    screen::MemoryBackend& mem = UseMemoryScreen({"x"});
    // With 2, the directory opens and its first step fails, so the search ends before it has
    // delivered a name.
    if (c.failAt != 0) dosfs::InjectFailure(c.failAt, dosfs::FailKind::AccessDenied);
    Search(c.path);
    dosfs::ClearFailure();
    // The detailed line comes before the page's message, and each appears exactly once.
    EXPECT_EQ(mem.Notices(), (std::vector<std::string>{c.line, "Dos Error !!!"}));
  }
}
