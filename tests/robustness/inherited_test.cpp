// What the real program inherits from whoever starts it, at its worst: a log nobody reads any
// more (a pipe whose reader has gone, as when a scheduler's logger dies or the output is cut
// short by head), and a limit on the size of the files it may write (ulimit -f). Neither
// ends a run by a signal half done: lost lines are let go, a file over the limit is a
// runtime error, and every screen and the earlier pair stay whole, with no temporary left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "robustness/live_board.h"
#include "robustness/output_check.h"
#include "support/child_process.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

// The program over the test's directory, started as start says.
ProcessResult StartRun(const StartAs& start) {
  return RunProcess(VK_VURNAKEL, {"MENUS", "ansi", "LIST"}, ".", start);
}

// Two screens and a missing one between them, whose notice comes mid-run.
struct SmallBoard {
  Bytes first = ToBytes("\x1b[2J\x1b[1;33mFirst"), last = ToBytes("\x1b[2J\x1b[44mLast");
  SmallBoard() {
    std::filesystem::create_directory("ansi");
    WriteBytes("ansi/FIRST.ANS", first);
    WriteBytes("ansi/LAST.ANS", last);
    WriteBytes("LIST", ListFile({"FIRST", "GONE", "LAST"}));
  }
  static constexpr const char* kReport =
      "2 screens compiled into MENUS.vkd and MENUS.vki; 1 passed over\n"
      "Thanks For Using Vurnakel !!!\n\n";
  static constexpr const char* kNotice = "Passed over GONE.ANS (ansi/GONE.ans): not found\n";
  // The run finished: a whole pair, both screens stamped, nothing hidden left.
  void ExpectCompiled() const;
};

// Hidden entries beside the screens or the outputs: a run's temporaries.
std::set<std::string> Temporaries() {
  std::set<std::string> hidden = robust::HiddenIn(".");
  for (const std::string& name : robust::HiddenIn("ansi")) hidden.insert("ansi/" + name);
  return hidden;
}

void SmallBoard::ExpectCompiled() const {
  EXPECT_EQ(robust::CheckOutputs(ReadBytes("MENUS.vkd"), ReadBytes("MENUS.vki")), "");
  EXPECT_EQ(robust::CheckAnsiFile(first, ReadBytes("ansi/FIRST.ANS")), robust::AnsiState::Stamped);
  EXPECT_EQ(robust::CheckAnsiFile(last, ReadBytes("ansi/LAST.ANS")), robust::AnsiState::Stamped);
  EXPECT_EQ(Temporaries(), std::set<std::string>{}) << "temporaries left behind";
}

TEST(ClosedLog, TheRunFinishesWholeAndItsStatusSaysWhatWasLost) {
  struct Case {
    bool outClosed, errClosed;
    int exitCode;
    const char* read;  // what reached the stream still read
  };
  const Case cases[] = {
      {.outClosed = false, .errClosed = true, .exitCode = 0, .read = SmallBoard::kReport},
      {.outClosed = true, .errClosed = false, .exitCode = 1, .read = SmallBoard::kNotice},
      {.outClosed = true, .errClosed = true, .exitCode = 1, .read = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "out " << (c.outClosed ? "closed" : "read") << ", err "
                                    << (c.errClosed ? "closed" : "read"));
    TempDir dir;
    SmallBoard board;
    ProcessResult e = StartRun({.readerGone = (c.outClosed ? 2u : 0u) | (c.errClosed ? 4u : 0u)});
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, c.exitCode);
    EXPECT_EQ(e.out + e.err, c.read);
    board.ExpectCompiled();
  }
}

// Standard descriptors left closed: the program's own files and signal pipe do not take
// their numbers, and a closed standard output is a lost one.
TEST(ClosedLog, StandardDescriptorsClosedFromTheStart) {
  const std::string report = SmallBoard::kReport, notice = SmallBoard::kNotice;
  struct Case {
    unsigned closed;
    int exitCode;
    std::string out, err;
  };
  const Case cases[] = {
      {.closed = 1, .exitCode = 0, .out = report, .err = notice},
      {.closed = 2, .exitCode = 1, .out = "", .err = notice},
      {.closed = 4, .exitCode = 0, .out = report, .err = ""},
      {.closed = 7, .exitCode = 1, .out = "", .err = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "closed " << c.closed);
    TempDir dir;
    SmallBoard board;
    ProcessResult e = StartRun({.closed = c.closed});
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, c.exitCode);
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err, c.err);
    board.ExpectCompiled();
  }
}

// A screen over the limit is not stamped, and a data file over it leaves the earlier one;
// a limit above what a run writes is no limit to it.
TEST(FileSizeLimit, AFileOverItIsARuntimeErrorAndNothingIsLost) {
  TempDir dir;
  std::filesystem::create_directory("ansi");
  std::string big = "\x1b[2J";
  for (int i = 0; big.size() < 40000; ++i)
    big += "\x1b[" + std::to_string(31 + i % 7) + "m" + std::to_string(i) + " ";
  std::vector<std::string> names;
  std::map<std::string, Bytes> originals;
  for (int n = 0; n < 6; ++n) {
    std::string text = "\x1b[2J";
    for (int row = 1; row <= 24; ++row)
      text += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + (n * 7 + row) % 60) +
              "H\x1b[" + std::to_string(40 + (n + row) % 8) + "mScreen " + std::to_string(n);
    names.push_back("S" + std::to_string(n));
    originals[names.back()] = ToBytes(text);
  }
  for (auto& [name, bytes] : originals) WriteBytes("ansi/" + name + ".ANS", bytes);
  WriteBytes("LIST", ListFile(names));
  ASSERT_EQ(StartRun({}).exitCode, 0);
  const std::size_t firstData = ReadBytes("MENUS.vkd").size();

  // Over what is written, under the room a run reserves for its pair: nothing is over it.
  ProcessResult e = StartRun({.fileSizeLimit = 4 * firstData});
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 0) << e.err;
  // A recompile's pages hold the blank its stamp draws at the top left.
  const Bytes data = ReadBytes("MENUS.vkd"), index = ReadBytes("MENUS.vki");
  EXPECT_EQ(robust::CheckOutputs(data, index), "");

  // The screens stamped already, the pair over the limit.
  constexpr rlim_t kSmall = 1024;
  ASSERT_GT(data.size(), kSmall);
  for (auto& [name, bytes] : originals) ASSERT_LT(bytes.size() + 12, kSmall) << name;
  e = StartRun({.fileSizeLimit = kSmall});
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 101);
  EXPECT_EQ(e.err, "Runtime error 101 at writing MENUS.vkd (MENUS.vkd: File too large).\n");
  EXPECT_EQ(ReadBytes("MENUS.vkd"), data);
  EXPECT_EQ(ReadBytes("MENUS.vki"), index);
  EXPECT_EQ(Temporaries(), std::set<std::string>{}) << "temporaries left behind";

  // A new screen over it.
  originals["BIG"] = ToBytes(big);
  WriteBytes("ansi/BIG.ANS", originals["BIG"]);
  names.insert(names.begin() + 2, "BIG");
  WriteBytes("LIST", ListFile(names));
  e = StartRun({.fileSizeLimit = 32768});
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 101);
  EXPECT_EQ(e.err, "Runtime error 101 at writing ansi\\BIG.ans (ansi/BIG.ANS: File too large).\n");
  for (auto& [name, original] : originals)
    EXPECT_NE(robust::CheckAnsiFile(original, ReadBytes("ansi/" + name + ".ANS")),
              robust::AnsiState::Damaged)
        << name;
  EXPECT_EQ(ReadBytes("ansi/BIG.ANS"), originals["BIG"]);
  EXPECT_EQ(ReadBytes("MENUS.vkd"), data);
  EXPECT_EQ(Temporaries(), std::set<std::string>{}) << "temporaries left behind";
}

}  // namespace
