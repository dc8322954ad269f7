// Two runs of the real program started together into the same data files, as when a slow
// event overlaps the next or the SysOp runs it by hand during the event. Whatever the
// order they end in, the pair left behind is whole and is the index of every screen's
// stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "robustness/made_screens.h"
#include "robustness/output_check.h"
#include "support/child_process.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

constexpr int kScreens = 25;
constexpr int kRounds = 50;

const std::string kFinished = std::to_string(kScreens) +
                              " screens compiled into MENUS.vkd and MENUS.vki; 0 passed over\n"
                              "Thanks For Using Vurnakel !!!\n\n";
const std::string kInUse = "Fatal Error - Data Files In Use By Another Run !!!\n\n";
constexpr int kInUseExit = 33;

TEST(Overlap, TwoRunsAtOnceLeaveOneWholePairMatchingTheStamps) {
  TempDir dir;
  std::filesystem::create_directory("ansi");
  std::map<int, Bytes> originals;
  std::vector<std::string> names;
  for (int n = 1; n <= kScreens; ++n) {
    originals[n] = robust::MakeScreen(n);
    names.push_back(robust::ScreenName(n));
  }
  WriteBytes("LIST", ListFile(names));
  const std::vector<std::string> parameters = {"MENUS", "ansi", "LIST"};

  int bothRan = 0, oneRefused = 0, brokenPairs = 0, strayStamps = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Unstamped screens each round, so that both runs insert stamps.
    for (auto& [n, bytes] : originals) WriteBytes("ansi/" + robust::ScreenName(n) + ".ANS", bytes);
    std::optional<ChildProcess> runs[2];
    for (auto& run : runs) run.emplace(VK_VURNAKEL, parameters, dir.path());
    int finished = 0;
    for (auto& run : runs) {
      ProcessResult o = run->Wait();
      if (o.exitCode == 0) {
        EXPECT_EQ(o.out, kFinished) << o.err;
        ++finished;
      } else {
        // The one that found the data files taken, and gave up: a message and its own
        // exit code.
        EXPECT_EQ(o.exitCode, kInUseExit) << o.out << o.err;
        EXPECT_EQ(o.err, kInUse);
        EXPECT_EQ(o.out, "");
      }
    }
    EXPECT_GE(finished, 1);
    bothRan += finished == 2;
    oneRefused += finished == 1;

    std::vector<std::uint32_t> index, stamps;
    std::string pair = robust::CheckOutputs(ReadBytes("MENUS.vkd"), ReadBytes("MENUS.vki"), &index);
    for (auto& [n, original] : originals) {
      std::uint32_t id = 0;
      robust::AnsiState s =
          robust::CheckAnsiFile(original, ReadBytes("ansi/" + robust::ScreenName(n) + ".ANS"), &id);
      EXPECT_EQ(s, robust::AnsiState::Stamped) << robust::ScreenName(n);
      stamps.push_back(id);
    }
    std::sort(index.begin(), index.end());
    std::sort(stamps.begin(), stamps.end());
    if (!pair.empty()) {
      ++brokenPairs;
      ADD_FAILURE() << "the pair is not whole: " << pair;
    } else if (index != stamps) {
      ++strayStamps;
      ADD_FAILURE() << "a stamp outside the final index";
    }
  }
  std::cout << "[ robustness ] " << kRounds << " rounds of two runs at once: both ran in "
            << bothRan << ", one gave up in " << oneRefused << "; broken pairs " << brokenPairs
            << ", stamps outside the index " << strayStamps << "\n";
}

}  // namespace
