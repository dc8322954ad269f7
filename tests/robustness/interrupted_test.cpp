// The real program interrupted where a crash or a stop hurts most, each time followed by
// what comes next: a rerun must flush every stamp its pair relies on (also the ones an
// earlier run left already right) and the renames an earlier run made, before the pair; a
// pair split by a kill between its two renames is repaired before anyone reads it; a failed
// change of a temporary's mode, a full disk at the outputs and an output directory renamed
// away leave every screen as it was. The system calls are watched and steered with strace
// (skipped without it), so the program runs unchanged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "format/format.h"
#include "robustness/live_board.h"
#include "robustness/made_screens.h"
#include "support/child_process.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

namespace fs = std::filesystem;
using robust::Board;
using robust::CountLine;
using robust::PairMatches;
using robust::ReadStamps;
using robust::Stamps;

const std::string kFarewell = "Thanks For Using Vurnakel !!!\n\n";
const char* const kStrace = "/usr/bin/strace";
const std::vector<std::string> kRun = {"MENUS", "ansi", "LIST"};

// --- strace -----------------------------------------------------------------------------

// One system call of a trace: the thread, the call's name, the path of its first
// descriptor (strace -y), its quoted strings.
struct Call {
  long pid = 0;
  std::string name;
  std::string fdPath;
  std::vector<std::string> strings;
};

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The calls of an strace -f -o file, in the order they began.
std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Call c;
    std::size_t at = 0;
    c.pid = std::strtol(line.c_str(), nullptr, 10);
    at = line.find(' ');  // strace pads the thread's number with blanks
    if (at == std::string::npos) continue;
    while (at + 1 < line.size() && line[at + 1] == ' ') ++at;
    std::size_t open = line.find('(', at);
    if (open == std::string::npos || line.compare(at + 1, 4, "<...") == 0 ||
        line.compare(at + 1, 3, "---") == 0 || line.compare(at + 1, 3, "+++") == 0)
      continue;
    c.name = line.substr(at + 1, open - at - 1);
    if (line.size() > open + 1 && std::isdigit(static_cast<unsigned char>(line[open + 1]))) {
      std::size_t lt = line.find('<', open), gt = line.find('>', lt);
      if (lt != std::string::npos && gt != std::string::npos)
        c.fdPath = line.substr(lt + 1, gt - lt - 1);
    }
    for (std::size_t q = line.find('"', open); q != std::string::npos;) {
      std::string s;
      std::size_t i = q + 1;
      for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        s += line[i];
      }
      c.strings.push_back(s);
      q = line.find('"', i + 1);
    }
    calls.push_back(std::move(c));
  }
  return calls;
}

bool IsRename(const Call& c) {
  return c.name == "rename" || c.name == "renameat" || c.name == "renameat2";
}
bool IsFlush(const Call& c) {
  return c.name == "fsync" || c.name == "fdatasync";
}

struct Traced {
  ProcessResult result;
  std::vector<Call> calls;
};

// strace's arguments before the program's: the trace into file, these options. The leak
// checker of a sanitizer build cannot work under a tracer, and is left out there.
std::vector<std::string> StraceArgs(const std::string& file,
                                    const std::vector<std::string>& options,
                                    const std::vector<std::string>& args) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> argv = {
      "-f",
      "-qq",
      "-o",
      file,
      "-s",
      "4096",
      "-y",
      "-E",
      "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.push_back(VK_VURNAKEL);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The program in dir under strace with these options; what it did and how it ended.
Traced RunTraced(const std::string& dir, const std::vector<std::string>& options,
                 const std::vector<std::string>& args = kRun) {
  static int n = 0;
  const std::string trace =
      "/tmp/vurnakel-trace-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
  Traced t;
  t.result = RunProcess(kStrace, StraceArgs(trace, options, args), dir);
  t.calls = ReadTrace(trace);
  fs::remove(trace);
  if (t.calls.empty()) ADD_FAILURE() << "strace traced nothing: " << t.result.err;
  return t;
}

// Where in the calls the pair is put in place: the first rename onto NAME.vkd or NAME.vki
// (which = 1) or the second (which = 2); calls.size() when there is none.
std::size_t PairRename(const std::vector<Call>& calls, int which) {
  int seen = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!IsRename(calls[i]) || calls[i].strings.empty()) continue;
    std::string to = BaseName(calls[i].strings.back());
    if ((to == "MENUS.vkd" || to == "MENUS.vki") && ++seen == which) return i;
  }
  return calls.size();
}

// The place of call i among the calls of its thread of the same system call, from 1: what
// an strace injection's when= counts.
int Ordinal(const std::vector<Call>& calls, std::size_t i) {
  int n = 0;
  for (std::size_t k = 0; k <= i; ++k)
    n += calls[k].pid == calls[i].pid && calls[k].name == calls[i].name;
  return n;
}

class Interrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Exists(kStrace)) GTEST_SKIP() << "no strace here to watch the program's system calls";
  }
  TempDir dir_;
};

// Eight screens: the first three behind the stamp of another page (restamped in place),
// the others plain (stamped through a temporary).
Board EightScreens(int seed = 0) {
  Board b;
  for (int n = 1; n <= 8; ++n) {
    std::string body = "\x1b[2J\x1b[1;3" + std::to_string(n % 8) + "mScreen " +
                       std::to_string(n + seed) + "\r\n" +
                       std::string(static_cast<std::size_t>(50 * n), '#');
    Bytes bytes = ToBytes(body);
    if (n <= 3) {
      auto s = format::BuildStamp(0x0A0B0C00u + static_cast<std::uint32_t>(n));
      bytes.insert(bytes.begin(), s.begin(), s.end());
    }
    b.screens[robust::ScreenName(n) + ".ANS"] = {bytes, n == 5 ? 04755u : 0644u};
  }
  return b;
}

// --- a rerun flushes what it relies on ----------------------------------------------------

// How the run before the rerun ended.
enum class Before { Finished, StoppedAfterItsInPlaceStamps, KilledAfterItsScreenRenames };

struct EarlierRun {
  const char* what;
  Before before;
};
void PrintTo(const EarlierRun& c, std::ostream* os) {
  *os << c.what;
}

class RerunFlushes : public Interrupted, public ::testing::WithParamInterface<EarlierRun> {};

// Whatever the run before left in the page cache (stamps written in place and never
// flushed, renames whose directory was never flushed), the rerun finds it already right
// and must still make it durable before the pair that names those stamps.
TEST_P(RerunFlushes, EveryStampThePairNamesAndTheDirectoryBeforeThePair) {
  Board board = EightScreens();
  board.Lay();
  WriteBytes("LIST", board.List());
  ProcessResult earlier;
  switch (GetParam().before) {
    case Before::Finished:
      earlier = RunProcess(VK_VURNAKEL, kRun, dir_.path());
      ASSERT_EQ(earlier.exitCode, 0) << earlier.err;
      break;
    case Before::StoppedAfterItsInPlaceStamps:
      // SIGTERM at the third stamp written in place: the run stops cleanly, unflushed.
      earlier = RunTraced(dir_.path(),
                          {"-e", "trace=pwrite64", "-e", "inject=pwrite64:signal=TERM:when=3"})
                    .result;
      break;
    case Before::KilledAfterItsScreenRenames: {
      // Killed as it puts the pair in place: its screens are renamed, the pair is not. The
      // same run done first elsewhere tells which rename that is.
      int k = 0;
      std::string name;
      {
        TempDir dry;
        board.Lay();
        WriteBytes("LIST", board.List());
        Traced t = RunTraced(dry.path(), {"-e", "trace=rename,renameat,renameat2"});
        ASSERT_EQ(t.result.exitCode, 0) << t.result.err;
        std::size_t at = PairRename(t.calls, 1);
        ASSERT_LT(at, t.calls.size()) << "no rename of the pair seen";
        k = Ordinal(t.calls, at);
        name = t.calls[at].name;
      }
      earlier =
          RunTraced(dir_.path(), {"-e", "trace=rename,renameat,renameat2", "-e",
                                  "inject=" + name + ":signal=KILL:when=" + std::to_string(k)})
              .result;
      EXPECT_EQ(earlier.signal, SIGKILL) << earlier.out << earlier.err;
      break;
    }
  }
  std::cout << "[ robustness ] " << GetParam().what << ": the earlier run ended "
            << (earlier.signal ? "by signal " + std::to_string(earlier.signal)
                               : "with " + std::to_string(earlier.exitCode))
            << ", " << ReadStamps(board).ids.size() << " of 8 screens then carried a stamp\n";

  Traced rerun =
      RunTraced(dir_.path(), {"-e", "trace=fsync,fdatasync,syncfs,sync,rename,renameat,renameat2"});
  EXPECT_EQ(rerun.result.exitCode, 0) << rerun.result.err;
  EXPECT_EQ(rerun.result.out, CountLine(8, 0) + kFarewell) << rerun.result.err;
  Stamps after = ReadStamps(board);
  EXPECT_EQ(after.damage, "");
  EXPECT_EQ(after.ids.size(), 8u);
  EXPECT_EQ(PairMatches(after), "");
  // Nothing of the earlier run is left for the next to trip on.
  EXPECT_EQ(robust::LeftBehind("ansi"), std::set<std::string>{});
  EXPECT_EQ(robust::LeftBehind("."), std::set<std::string>{});

  // The rerun's own pair is the last one put in place (a pair left by the killed run may be
  // finished first).
  int renames = 0;
  while (PairRename(rerun.calls, renames + 1) < rerun.calls.size()) ++renames;
  ASSERT_GE(renames, 2) << "the rerun put no pair in place";
  const std::size_t pair = PairRename(rerun.calls, renames - 1);
  const std::string ansi = dir_.path() + "/ansi";
  bool everything = false;  // a syncfs or sync covers every file
  std::set<std::string> flushed;
  for (std::size_t i = 0; i < pair; ++i) {
    const Call& c = rerun.calls[i];
    if (c.name == "syncfs" || c.name == "sync") everything = true;
    if (IsFlush(c)) flushed.insert(c.fdPath);
  }
  if (everything) return;
  EXPECT_TRUE(flushed.count(ansi)) << "the ANSI directory is not flushed before the pair";
  for (const auto& [name, s] : board.screens) {
    bool done = flushed.count(ansi + "/" + name) > 0;
    for (const std::string& p : flushed)  // or the temporary renamed over it
      done = done || (p.rfind(ansi + "/." + name + ".", 0) == 0);
    EXPECT_TRUE(done) << name << " is not flushed before the pair that names its stamp";
  }
}

INSTANTIATE_TEST_SUITE_P(Interrupted, RerunFlushes,
                         ::testing::Values(EarlierRun{"AfterAFinishedRun", Before::Finished},
                                           EarlierRun{"AfterSigtermOnceItsStampsWereWrittenInPlace",
                                                      Before::StoppedAfterItsInPlaceStamps},
                                           EarlierRun{"AfterAKillOnceItsScreensWereRenamed",
                                                      Before::KilledAfterItsScreenRenames}),
                         [](const auto& p) { return std::string(p.param.what); });

// --- a split pair is repaired before it is read ---------------------------------------------

// Who looks at the pair first after the kill.
enum class Reader { VkviewCheck, RunWithoutItsList };
struct FirstReader {
  const char* what;
  Reader reader;
};
void PrintTo(const FirstReader& c, std::ostream* os) {
  *os << c.what;
}

class SplitPair : public Interrupted, public ::testing::WithParamInterface<FirstReader> {};

TEST_P(SplitPair, AKillBetweenThePairsRenamesIsRepairedBeforeTheFirstReader) {
  // The earlier pair, of other screens than the run to be killed compiles.
  Board earlierBoard = EightScreens(100);
  earlierBoard.screens.erase("S0008.ANS");
  earlierBoard.Lay();
  WriteBytes("LIST", earlierBoard.List());
  ASSERT_EQ(RunProcess(VK_VURNAKEL, kRun, dir_.path()).exitCode, 0);
  const Bytes oldData = ReadBytes("MENUS.vkd"), oldIndex = ReadBytes("MENUS.vki");

  Board board = EightScreens();
  // The same run done first elsewhere: its pair, and which rename is the pair's second.
  Bytes newData, newIndex;
  int k = 0;
  std::string name;
  {
    TempDir dry;
    board.Lay();
    WriteBytes("LIST", board.List());
    WriteBytes("MENUS.vkd", oldData);
    WriteBytes("MENUS.vki", oldIndex);
    Traced t = RunTraced(dry.path(), {"-e", "trace=rename,renameat,renameat2"});
    ASSERT_EQ(t.result.exitCode, 0) << t.result.err;
    std::size_t at = PairRename(t.calls, 2);
    ASSERT_LT(at, t.calls.size()) << "no second rename of the pair seen";
    k = Ordinal(t.calls, at);
    name = t.calls[at].name;
    newData = ReadBytes("MENUS.vkd");
    newIndex = ReadBytes("MENUS.vki");
  }
  ASSERT_NE(newData, oldData);
  ASSERT_NE(newIndex, oldIndex);
  fs::remove_all("ansi");
  board.Lay();
  WriteBytes("LIST", board.List());
  Traced killed =
      RunTraced(dir_.path(), {"-e", "trace=rename,renameat,renameat2", "-e",
                              "inject=" + name + ":signal=KILL:when=" + std::to_string(k)});
  ASSERT_EQ(killed.result.signal, SIGKILL) << killed.result.out << killed.result.err;

  ProcessResult reader;
  switch (GetParam().reader) {
    case Reader::VkviewCheck:
      reader = RunProcess(VK_VKVIEW, {"check", "MENUS"}, dir_.path());
      break;
    case Reader::RunWithoutItsList:
      reader = RunProcess(VK_VURNAKEL, {"MENUS", "ansi", "NOLIST"}, dir_.path());
      EXPECT_EQ(reader.err,
                "Error 2 at opening NOLIST (NOLIST: not found).\n"
                "Fatal Error - Can Not Open List File !!!\n\n");
      break;
  }
  EXPECT_EQ(reader.exitCode, 0) << reader.out << reader.err;
  const Bytes data = ReadBytes("MENUS.vkd"), index = ReadBytes("MENUS.vki");
  const bool oldPair = data == oldData && index == oldIndex;
  const bool newPair = data == newData && index == newIndex;
  EXPECT_TRUE(oldPair || newPair) << "the pair is split: data "
                                  << (data == oldData   ? "old"
                                      : data == newData ? "new"
                                                        : "other")
                                  << ", index "
                                  << (index == oldIndex   ? "old"
                                      : index == newIndex ? "new"
                                                          : "other");
  // Every screen whole; a pair rolled forward names exactly the screens' stamps.
  Stamps after = ReadStamps(board);
  EXPECT_EQ(after.damage, "");
  if (newPair) {
    EXPECT_EQ(PairMatches(after), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Interrupted, SplitPair,
                         ::testing::Values(FirstReader{"VkviewCheck", Reader::VkviewCheck},
                                           FirstReader{"ARunThatCannotOpenItsList",
                                                       Reader::RunWithoutItsList}),
                         [](const auto& p) { return std::string(p.param.what); });

// --- a change that cannot be made whole leaves the screen as it was --------------------------

// A temporary whose mode cannot be set would put the screen in place with other bits: the
// screen is passed over with its notice instead, its bytes and mode kept.
class ModeNotSet : public Interrupted, public ::testing::WithParamInterface<const char*> {};

TEST_P(ModeNotSet, TheScreenIsPassedOverWithItsBytesAndMode) {
  const std::string screen = GetParam();
  Board board = EightScreens();
  board.Lay();
  WriteBytes("LIST", board.List());
  // The same run done first elsewhere tells which call sets the mode of that screen's
  // temporary.
  std::string call;
  int k = 0;
  {
    TempDir dry;
    board.Lay();
    WriteBytes("LIST", board.List());
    Traced t = RunTraced(dry.path(), {"-e", "trace=fchmod,fchmodat"});
    ASSERT_EQ(t.result.exitCode, 0) << t.result.err;
    const std::string temp = dry.path() + "/ansi/." + screen + ".";
    for (std::size_t i = 0; i < t.calls.size() && k == 0; ++i) {
      const Call& c = t.calls[i];
      std::string path = c.name == "fchmod" ? c.fdPath : c.strings.empty() ? "" : c.strings[0];
      if (path.rfind(temp, 0) == 0 || BaseName(path).rfind("." + screen + ".", 0) == 0) {
        k = Ordinal(t.calls, i);
        call = c.name;
      }
    }
    if (k == 0) GTEST_SKIP() << "no mode is set on a temporary of " << screen;
  }
  Traced r = RunTraced(dir_.path(), {"-e", "trace=fchmod,fchmodat", "-e",
                                     "inject=" + call + ":error=EPERM:when=" + std::to_string(k)});
  EXPECT_EQ(r.result.exitCode, 0) << r.result.err;
  EXPECT_EQ(r.result.out, CountLine(7, 1) + kFarewell) << r.result.err;
  EXPECT_NE(r.result.err.find("Passed over " + screen + " (ansi/" + screen + "): "),
            std::string::npos)
      << r.result.err;
  Stamps after = ReadStamps(board);
  EXPECT_EQ(after.damage, "");
  EXPECT_EQ(after.original, std::set<std::string>{screen});
  EXPECT_EQ(PairMatches(after), "");
  EXPECT_EQ(robust::LeftBehind("ansi"), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Interrupted, ModeNotSet, ::testing::Values("S0004.ANS", "S0005.ANS"),
                         [](const auto& p) {
                           return std::string(p.param).substr(0, 5) +
                                  (std::string(p.param) == "S0005.ANS" ? "SetUserId" : "Plain");
                         });

// The outputs on a small file system of their own that holds the data file and nothing
// more: the disk fills between the data file and the index. Every screen stays as it
// was, and so does the earlier pair.
TEST_F(Interrupted, TheDiskFullAtTheIndexLeavesEveryScreenAsItWas) {
  fs::create_directory("small");
  if (::mount("tmpfs", "small", "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "no tmpfs of our own here (needs root): " << std::strerror(errno);
  struct Unmount {
    ~Unmount() { ::umount2("small", MNT_DETACH); }
  } unmount;
  Board board;
  for (int n = 1; n <= 30; ++n)
    board.screens[robust::ScreenName(n) + ".ANS"] = {robust::MakeScreen(n), 0644};
  board.Lay();
  WriteBytes("LIST", board.List());
  const std::vector<std::string> run = {"small\\MENUS", "ansi", "LIST"};
  ProcessResult first = RunProcess(VK_VURNAKEL, run, dir_.path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const Bytes oldData = ReadBytes("small/MENUS.vkd"), oldIndex = ReadBytes("small/MENUS.vki");
  board.Lay();  // unstamped again: the run to come compiles the same pages anew

  // Room for exactly the data file: the same pages give the same data file.
  struct statvfs fsInfo {};
  ASSERT_EQ(::statvfs("small", &fsInfo), 0);
  const std::uint64_t block = fsInfo.f_frsize;
  const std::uint64_t free = fsInfo.f_bavail * block;
  const std::uint64_t need = (oldData.size() + block - 1) / block * block;
  ASSERT_GT(free, need);
  {
    std::ofstream filler("small/filler", std::ios::binary);
    std::string piece(block, 'F');
    for (std::uint64_t done = 0; done < free - need; done += block) filler << piece;
  }
  ProcessResult r = RunProcess(VK_VURNAKEL, run, dir_.path());
  std::cout << "[ robustness ] the disk full at the outputs: exit " << r.exitCode << ", " << r.err;
  EXPECT_EQ(r.out.find("screens compiled"), std::string::npos) << r.out;
  Stamps after = ReadStamps(board);
  EXPECT_EQ(after.damage, "");
  EXPECT_EQ(after.original.size(), board.screens.size())
      << after.ids.size() << " screens stamped for a pair that was never put in place";
  EXPECT_EQ(ReadBytes("small/MENUS.vkd"), oldData);
  EXPECT_EQ(ReadBytes("small/MENUS.vki"), oldIndex);
  EXPECT_EQ(robust::LeftBehind("ansi"), std::set<std::string>{});
  EXPECT_EQ(robust::LeftBehind("small"), std::set<std::string>{});
}

// The directory of the outputs renamed away while the run works: the run ends with the
// number for a path not found (never the full disk's), or finishes in the directory it
// opened, and leaves no temporary in it either way.
TEST_F(Interrupted, TheOutputsDirectoryRenamedAwayMidRunLeavesNoTemporary) {
  Board board = EightScreens();
  board.Lay();
  WriteBytes("LIST", board.List());
  fs::create_directory("out");
  // Every flush slowed down, so that the directory goes while the run is inside it.
  ChildProcess child(
      kStrace,
      StraceArgs("/dev/null",
                 {"-e", "trace=fsync,fdatasync", "-e", "inject=fsync,fdatasync:delay_enter=200000"},
                 {"out\\MENUS", "ansi", "LIST"}),
      dir_.path());
  ProcessResult r;
  bool ended = false, moved = false;
  while (!moved && !(ended = child.Poll(r))) {
    bool data = false, index = false;
    for (const std::string& n : robust::HiddenIn("out")) {
      data = data || n.rfind(".MENUS.vkd.", 0) == 0;
      index = index || n.rfind(".MENUS.vki.", 0) == 0;
    }
    if ((moved = data && index))
      fs::rename("out", "moved");
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(moved) << "the run ended before both temporaries were seen: " << r.out << r.err;
  r = child.Wait();
  std::cout << "[ robustness ] the outputs' directory renamed away: exit " << r.exitCode << ", "
            << r.err;
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.out << r.err;
  if (r.exitCode == 3) {
    EXPECT_EQ(r.err.rfind("Runtime error 3 at ", 0), 0u) << r.err;
  } else if (r.exitCode == 0) {
    EXPECT_EQ(r.out, CountLine(8, 0, "out\\MENUS") + kFarewell) << r.err;
    EXPECT_EQ(robust::CheckOutputs(ReadBytes("moved/MENUS.vkd"), ReadBytes("moved/MENUS.vki")), "");
  }
  EXPECT_EQ(robust::LeftBehind("moved"), std::set<std::string>{});
  if (fs::exists("out")) {
    EXPECT_EQ(robust::LeftBehind("out"), std::set<std::string>{});
  }
  EXPECT_EQ(ReadStamps(board).damage, "");
}

}  // namespace
