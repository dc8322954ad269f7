// The real program on a board in use: callers reading screens while the event runs, a
// writer in flight, hard-link backups, a second run over the same screens under another
// data files name, leftovers of a killed run, and what a run leaves beside its outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/program_end.h"
#include "compiler/compiler.h"
#include "format/format.h"
#include "robustness/live_board.h"
#include "robustness/made_screens.h"
#include "selection/selection.h"
#include "selection/typing.h"
#include "session/session.h"
#include "support/child_process.h"
#include "support/reset.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

namespace fs = std::filesystem;
using robust::Board;
using robust::CountLine;
using robust::Holder;
using robust::PairMatches;
using robust::ReadStamps;
using robust::Stamps;

const std::string kFarewell = "Thanks For Using Vurnakel !!!\n\n";

// The names in the current directory that a download pattern "STEM*" offers, case as DOS
// ignores it.
std::set<std::string> Matching(const std::string& stem) {
  std::set<std::string> out;
  for (const std::string& n : robust::NamesIn(".")) {
    std::string upper = n;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper.rfind(stem, 0) == 0) out.insert(n);
  }
  return out;
}

Bytes Stamped(std::uint32_t id, std::string_view body) {
  auto s = format::BuildStamp(id);
  Bytes out(s.begin(), s.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Three screens: one plain, one behind the stamp of an earlier page, one set-user-ID.
Board ThreeScreens() {
  Board b;
  b.screens["BULL.ANS"] = {Stamped(0x01020304, "\x1b[2J\x1b[1;32mBulletins\r\n"), 0664};
  b.screens["FILES.ANS"] = {ToBytes("\x1b[2J\x1b[0;36m [F]iles  [D]ownload\r\n"), 04755};
  b.screens["MAIN.ANS"] = {ToBytes("\x1b[2J\x1b[1;33;44m MAIN MENU \x1b[0m\r\n"), 0644};
  return b;
}

class LiveBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = ThreeScreens();
    board_.Lay();
    WriteBytes("LIST", board_.List());
  }
  ProcessResult Run(const std::string& name = "MENUS") {
    return RunProcess(VK_VURNAKEL, {name, "ansi", "LIST"}, dir_.path());
  }

  TempDir dir_;
  Board board_;
};

// Another process with a screen open while the run commits it: one that only reads (a
// caller being sent the screen) is no reason to pass it over; one that may write is.
struct OpenBy {
  const char* what;
  int flags;
  bool passedOver;
};

void PrintTo(const OpenBy& c, std::ostream* os) {
  *os << c.what;
}

class OpenedByAnother : public LiveBoard, public ::testing::WithParamInterface<OpenBy> {};

TEST_P(OpenedByAnother, OnlyAWriterMakesTheScreenPassedOver) {
  const OpenBy& c = GetParam();
  ProcessResult r;
  for (const std::string name : {"MAIN.ANS", "BULL.ANS"}) {
    SCOPED_TRACE(name);
    board_.Lay();
    {
      Holder holder("ansi/" + name, c.flags);
      ASSERT_TRUE(holder.Open());
      r = Run();
    }
    Stamps after = ReadStamps(board_);
    EXPECT_EQ(after.damage, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.passedOver) {
      EXPECT_EQ(r.out, CountLine(2, 1) + kFarewell);
      EXPECT_EQ(r.err,
                "Passed over " + name + " (ansi/" + name + "): kept open by another process\n");
      EXPECT_EQ(after.original, std::set<std::string>{name});
    } else {
      EXPECT_EQ(r.out, CountLine(3, 0) + kFarewell);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(after.ids.size(), 3u) << name << " not stamped";
    }
    EXPECT_EQ(PairMatches(after), "");
  }
}

INSTANTIATE_TEST_SUITE_P(LiveBoard, OpenedByAnother,
                         ::testing::Values(OpenBy{"Reader", O_RDONLY, false},
                                           OpenBy{"Writer", O_WRONLY, true},
                                           OpenBy{"ReaderAndWriter", O_RDWR, true}),
                         [](const auto& p) { return std::string(p.param.what); });

// A passed-over screen leaves no page in the index and is counted once, as passed over.
TEST_F(LiveBoard, APassedOverScreenHasNoPageInTheIndexAndIsCountedOnce) {
  ProcessResult r;
  {
    Holder writer("ansi/MAIN.ANS", O_WRONLY | O_APPEND);
    ASSERT_TRUE(writer.Open());
    r = Run();
  }
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, CountLine(2, 1) + kFarewell);
  Stamps after = ReadStamps(board_);
  EXPECT_EQ(after.damage, "");
  EXPECT_EQ(after.original, std::set<std::string>{"MAIN.ANS"});
  EXPECT_EQ(ReadBytes("MENUS.vki").size(), 2u * 8);
  EXPECT_EQ(PairMatches(after), "");
}

// A backup made of hard links (cp -al, rsnapshot, --link-dest) shares each screen's inode:
// whatever the run does to a screen, the backup's names keep the old bytes.
TEST_F(LiveBoard, AHardLinkBackupKeepsTheOldBytes) {
  fs::create_directory("backup");
  for (const auto& [name, s] : board_.screens)
    fs::create_hard_link("ansi/" + name, "backup/" + name);
  ProcessResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const auto& [name, s] : board_.screens) {
    EXPECT_EQ(ReadBytes("backup/" + name), s.bytes) << "backup/" << name << " changed";
    EXPECT_EQ(robust::ModeOf("backup/" + name), s.mode) << name;
  }
  // Each live screen is stamped, or passed over with its notice and kept as it was.
  Stamps after = ReadStamps(board_);
  EXPECT_EQ(after.damage, "");
  for (const std::string& name : after.original)
    EXPECT_NE(r.err.find("Passed over " + name + " (ansi/" + name + "): "), std::string::npos)
        << name << " neither stamped nor passed over: " << r.err;
  EXPECT_EQ(r.out,
            CountLine(static_cast<int>(after.ids.size()), static_cast<int>(after.original.size())) +
                kFarewell);
  EXPECT_EQ(PairMatches(after), "");
}

// Two runs under different data files names over one board at once: the second waits for
// the first, neither passes a screen over, and the index of the one that ends last holds
// exactly the stamps the screens carry. (The second may rightly restamp some screens: a
// screen that ends inside a sequence draws the next one differently once that one carries
// a stamp.)
TEST(LiveBoardTwoNames, TwoDataNamesOverOneBoardDoNotFightOverTheStamps) {
  constexpr int kScreens = 40;
  constexpr int kRounds = 8;
  TempDir dir;
  Board board;
  for (int n = 1; n <= kScreens; ++n)
    board.screens[robust::ScreenName(n) + ".ANS"] = {robust::MakeScreen(n), 0644};
  WriteBytes("LIST", board.List());
  int fought = 0;
  std::string first;  // what went wrong in the first round that went wrong
  for (int round = 1; round <= kRounds; ++round) {
    board.Lay();  // unstamped each round, so that both runs would insert stamps
    const std::string names[2] = {"ONE", "TWO"};
    std::optional<ChildProcess> runs[2];
    for (int i = 0; i < 2; ++i)
      runs[i].emplace(VK_VURNAKEL, std::vector<std::string>{names[i], "ansi", "LIST"}, dir.path());
    // Which ends last.
    ProcessResult ended[2];
    bool done[2] = {false, false};
    int last = -1;
    while (!done[0] || !done[1]) {
      for (int i = 0; i < 2; ++i)
        if (!done[i] && runs[i]->Poll(ended[i])) {
          done[i] = true;
          last = i;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string wrong;
    for (int i = 0; i < 2; ++i) {
      const ProcessResult& o = ended[i];
      if (o.exitCode != 0 || o.out != CountLine(kScreens, 0, names[i]) + kFarewell)
        wrong += names[i] + " ended " + std::to_string(o.exitCode) + ": " + o.out + o.err;
      std::vector<std::uint32_t> ids;
      std::string pair =
          robust::CheckOutputs(ReadBytes(names[i] + ".vkd"), ReadBytes(names[i] + ".vki"), &ids);
      if (!pair.empty() || ids.size() != kScreens)
        wrong += names[i] + "'s pair: " + pair + std::to_string(ids.size()) + " pages; ";
    }
    Stamps after = ReadStamps(board);
    wrong += after.damage;
    if (after.ids.size() != kScreens)
      wrong += std::to_string(kScreens - static_cast<int>(after.ids.size())) +
               " screens left unstamped; ";
    if (std::string m = PairMatches(after, names[last]); !m.empty())
      wrong += names[last] + ", which ended last: " + m + "; ";
    if (!wrong.empty() && fought++ == 0) first = "round " + std::to_string(round) + ": " + wrong;
  }
  std::cout << "[ robustness ] two data names at once: " << fought << " of " << kRounds
            << " rounds fought\n";
  EXPECT_EQ(fought, 0) << first;
}

// Leftovers of a killed run are the program's own: hidden temporaries beside the screens
// (with the screens' set-user-ID bits) and beside the outputs, and the link to the data
// file it was replacing. The next run removes them, and nothing else.
TEST_F(LiveBoard, LeftoversOfAKilledRunAreRemovedByTheNext) {
  ASSERT_EQ(Run().exitCode, 0);
  board_.Lay();
  WriteText("keep.txt", "not the program's");
  const std::vector<std::string> leftovers = {"ansi/.MAIN.ANS.aB3xYz", "ansi/.FILES.ANS.Q9w8E7",
                                              ".MENUS.vkd.Tq81Lm", ".MENUS.vki.pO0iUy"};
  for (const std::string& p : leftovers) WriteText(p, "half a file");
  ::chmod("ansi/.FILES.ANS.Q9w8E7", 04755);
  fs::create_hard_link("MENUS.vkd", ".MENUS.vkd.Tq81Lm.old");
  // Not the program's: another hidden file, a link of the pattern's shape, a directory.
  WriteText("ansi/.notes", "the SysOp's");
  fs::create_symlink("../keep.txt", "ansi/.BULL.ANS.zZ9yY8");
  fs::create_directory("ansi/.MAIN.ANS.dIr123");

  ProcessResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, CountLine(3, 0) + kFarewell);
  for (const std::string& p : leftovers) EXPECT_FALSE(Exists(p)) << p << " left";
  EXPECT_FALSE(Exists(".MENUS.vkd.Tq81Lm.old"));
  EXPECT_EQ(ReadBytes("ansi/.notes"), ToBytes("the SysOp's"));
  EXPECT_EQ(ReadBytes("keep.txt"), ToBytes("not the program's"));
  EXPECT_TRUE(fs::is_directory("ansi/.MAIN.ANS.dIr123"));
  Stamps after = ReadStamps(board_);
  EXPECT_EQ(after.damage, "");
  EXPECT_EQ(PairMatches(after), "");
}

// An ANSI directory without write permission whose screens are writable, as an ordinary
// user finds it: nothing can be made beside the screens, so they are stamped in place, and
// nothing the run made is left anywhere.
TEST_F(LiveBoard, AReadOnlyDirectoryOfWritableScreensIsStampedInPlace) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay the board out as another user";
  if (!Exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
  for (const std::string& p : {std::string("."), std::string("LIST"), std::string("ansi")})
    ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
  for (const auto& [name, s] : board_.screens) {
    ASSERT_EQ(::chown(("ansi/" + name).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(("ansi/" + name).c_str(), s.mode), 0);
  }
  ASSERT_EQ(::chmod("ansi", 0555), 0);
  ProcessResult r = RunProcess(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", VK_VURNAKEL, "MENUS", "ansi", "LIST"},
      dir_.path());
  ::chmod("ansi", 0755);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, CountLine(3, 0) + kFarewell) << r.err;
  Stamps after = ReadStamps(board_);
  EXPECT_EQ(after.damage, "");
  EXPECT_EQ(after.ids.size(), 3u);
  EXPECT_EQ(PairMatches(after), "");
  std::set<std::string> screens;
  for (const auto& [name, s] : board_.screens) screens.insert(name);
  EXPECT_EQ(robust::NamesIn("ansi"), screens);
  EXPECT_EQ(robust::LeftBehind("."), std::set<std::string>{});
}

// A link that stays inside the directory through a ".." step is opened beneath it; the
// kernel may ask for such a lookup to be tried again whenever anything on the system
// renames a file meanwhile. Many links over many runs, beside a process that renames all
// the time: none may be passed over for it, in a compilation or in stamp removal.
TEST(LiveBoardLinks, ALinkThroughADotDotStepIsOpenedWhileFilesAreRenamed) {
  constexpr int kLinks = 40;
  constexpr int kRounds = 15;
  TempDir dir;
  fs::create_directories("ansi/sub");
  fs::create_directory("elsewhere");
  Board targets;
  std::vector<std::string> links;
  for (int n = 1; n <= kLinks; ++n) {
    std::string name = robust::ScreenName(n);
    targets.screens[name + ".ANS"] = {robust::MakeScreen(n), 0644};
    fs::create_symlink("sub/../" + name + ".ANS", "ansi/L" + name.substr(1) + ".ANS");
    links.push_back("L" + name.substr(1));
  }
  WriteBytes("LIST", ListFile(links));
  WriteText("elsewhere/a", "");
  struct Renamer {
    pid_t pid = ::fork();
    Renamer() {
      if (pid != 0) return;
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) {
        ::rename("elsewhere/a", "elsewhere/b");
        ::rename("elsewhere/b", "elsewhere/a");
      }
    }
    ~Renamer() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } renamer;
  int runsHit = 0, passedOver = 0, removalsRefused = 0;
  std::string first;
  for (int round = 1; round <= kRounds; ++round) {
    targets.Lay();
    ProcessResult r = RunProcess(VK_VURNAKEL, {"MENUS", "ansi", "LIST"}, dir.path());
    if (r.exitCode != 0 || r.out != CountLine(kLinks, 0) + kFarewell) {
      ++runsHit;
      if (first.empty()) first = r.out + r.err;
    }
    for (std::size_t at = r.err.find("Passed over"); at != std::string::npos;
         at = r.err.find("Passed over", at + 1))
      ++passedOver;
    for (const std::string& link : links) {
      dosfs::Refusal refused;
      std::string why;
      try {
        if (!compiler::RemoveStamp("ansi\\" + link + ".ans", &refused))
          why = refused.path + ": " + refused.reason;
      } catch (const ProgramEnd& end) {
        why = end.lines.empty() ? "ended" : end.lines[0];
      }
      if (!why.empty()) {
        ++removalsRefused;
        if (first.empty()) first = "removal: " + why;
      }
    }
  }
  std::cout << "[ robustness ] " << kRounds << " runs over " << kLinks
            << " links through \"..\" beside a renamer: " << runsHit << " runs passed over "
            << passedOver << " links; " << removalsRefused << " of " << kRounds * kLinks
            << " removals refused\n";
  EXPECT_EQ(runsHit, 0) << first;
  EXPECT_EQ(removalsRefused, 0) << first;
  for (const auto& [name, t] : targets.screens)
    EXPECT_TRUE(robust::CheckRemoved(t.bytes, ReadBytes("ansi/" + name))) << name;
}

// The lock leaves nothing that the outputs' pattern NAME.* offers for download beside
// them: only the pair itself, and nothing at all when the list cannot be read.
struct LeftBeside {
  const char* what;
  bool listReadable;
};

void PrintTo(const LeftBeside& c, std::ostream* os) {
  *os << c.what;
}

class BesideTheOutputs : public LiveBoard, public ::testing::WithParamInterface<LeftBeside> {};

TEST_P(BesideTheOutputs, OnlyThePairMatchesTheDataFilesName) {
  if (!GetParam().listReadable) fs::remove("LIST");
  ProcessResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> matching = Matching("MENUS."), list = Matching("LIST.");
  matching.insert(list.begin(), list.end());
  if (GetParam().listReadable)
    EXPECT_EQ(matching, (std::set<std::string>{"MENUS.vkd", "MENUS.vki"}));
  else
    EXPECT_EQ(matching, std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(LiveBoard, BesideTheOutputs,
                         ::testing::Values(LeftBeside{"AfterARun", true},
                                           LeftBeside{"WhenTheListCannotBeRead", false}),
                         [](const auto& p) { return std::string(p.param.what); });

// The List command's lock leaves nothing beside the list that its name's pattern LIST.*
// would offer with it.
TEST(LiveBoardList, TheListCommandLeavesNothingBesideTheList) {
  TempDir dir;
  ResetModules();
  session::Session session;
  session::SetName(session.FileTable[1], "MAIN");
  session.FileTable[1].tagged = 1;
  session.FoundCount = 1;
  session.TaggedCount = 1;
  UseMemoryScreen({Typed("LIST") + " Enter"});
  selection::ListCommand(session);
  EXPECT_EQ(ReadBytes("LIST"), ListFile({"MAIN"}));
  EXPECT_EQ(Matching("LIST."), std::set<std::string>{});
}

}  // namespace
