// The real program compiling 1000 screens, killed with SIGKILL at points spread over its
// run. After each kill every screen is whole (as it was, or behind one good stamp) and the
// outputs are those of the run before or complete; a rerun then finishes with outputs that
// match the screens.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "robustness/made_screens.h"
#include "robustness/output_check.h"
#include "support/child_process.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

using robust::AnsiState;
using robust::MakeScreen;
using robust::ScreenName;

constexpr int kScreens = 1000;
constexpr int kKills = 20;

class Kill : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("ansi");
    std::vector<std::string> names;
    for (int n = 1; n <= kScreens; ++n) {
      originals_[n] = MakeScreen(n);
      names.push_back(ScreenName(n));
    }
    WriteBytes("LIST", ListFile(names));
    LayScreens();
  }

  void LayScreens() {
    for (auto& [n, bytes] : originals_) WriteBytes("ansi/" + ScreenName(n) + ".ANS", bytes);
  }

  ProcessResult RunToEnd() {
    return RunProcess(VK_VURNAKEL, {"MENUS", "ansi", "LIST"}, dir_.path());
  }

  // The screens: none damaged. Returns how many carry a new stamp, and their ids.
  int CheckScreens(std::vector<std::uint32_t>* ids) {
    int stamped = 0;
    for (auto& [n, original] : originals_) {
      std::uint32_t id = 0;
      AnsiState s =
          robust::CheckAnsiFile(original, ReadBytes("ansi/" + ScreenName(n) + ".ANS"), &id);
      EXPECT_NE(s, AnsiState::Damaged) << ScreenName(n);
      if (s == AnsiState::Stamped) {
        ++stamped;
        if (ids) ids->push_back(id);
      }
    }
    return stamped;
  }

  // A finished run: farewell, outputs matching every screen's stamp.
  void CheckFinished(const ProcessResult& o) {
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, std::to_string(kScreens) +
                         " screens compiled into MENUS.vkd and MENUS.vki; 0 passed over\n"
                         "Thanks For Using Vurnakel !!!\n\n");
    std::vector<std::uint32_t> index, stamps;
    EXPECT_EQ(robust::CheckOutputs(ReadBytes("MENUS.vkd"), ReadBytes("MENUS.vki"), &index), "");
    EXPECT_EQ(CheckScreens(&stamps), kScreens);
    std::sort(index.begin(), index.end());
    std::sort(stamps.begin(), stamps.end());
    EXPECT_EQ(index, stamps) << "the index is not the screens' stamps";
  }

  // Hidden files a killed run left beside its targets.
  int Leftovers() {
    int n = 0;
    for (const char* d : {".", "ansi"})
      for (auto& e : std::filesystem::directory_iterator(d))
        n += e.path().filename().string()[0] == '.';
    return n;
  }

  TempDir dir_;
  std::map<int, Bytes> originals_;
};

// How much of the data file a running program has written: the size of its temporary
// beside MENUS.vkd (not one that a killed run left), 0 before it exists.
std::uintmax_t DataWritten(const std::set<std::string>& leftBefore) {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(".", ec)) {
    std::string name = e.path().filename();
    if (name.rfind(".MENUS.vkd.", 0) == 0 && name.size() == 17 && !leftBefore.count(name))
      return e.file_size(ec);
  }
  return 0;
}

std::set<std::string> HiddenNames() {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string()[0] == '.') names.insert(e.path().filename());
  return names;
}

TEST_F(Kill, EveryScreenSurvivesAndARerunFinishes) {
  CheckFinished(RunToEnd());
  ASSERT_FALSE(HasFailure());
  const std::uintmax_t fullData = ReadBytes("MENUS.vkd").size();

  // Kill points by progress, not by time, so that a loaded machine moves them not: the
  // first at once (start-up, list), the last once the data is whole (sort, commit), the
  // others spread over the pages written.
  int killedMidRun = 0;
  std::vector<int> progress;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill point " + std::to_string(i + 1));
    LayScreens();  // every run starts from unstamped screens, so stamps are inserted
    Bytes dataBefore = ReadBytes("MENUS.vkd"), indexBefore = ReadBytes("MENUS.vki");
    const std::uintmax_t threshold = fullData * static_cast<std::uintmax_t>(i) / (kKills - 1);
    const std::set<std::string> leftBefore = HiddenNames();
    ChildProcess child(VK_VURNAKEL, {"MENUS", "ansi", "LIST"}, dir_.path());
    ProcessResult o;
    bool ended = false;
    while (!(ended = child.Poll(o)) && DataWritten(leftBefore) < threshold)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!ended) {
      ::kill(child.pid(), SIGKILL);
      o = child.Wait();
    }
    killedMidRun += o.signal == SIGKILL;

    int stamped = CheckScreens(nullptr);
    progress.push_back(stamped);
    Bytes data = ReadBytes("MENUS.vkd"), index = ReadBytes("MENUS.vki");
    bool old = data == dataBefore && index == indexBefore;
    if (!old) {
      EXPECT_EQ(robust::CheckOutputs(data, index), "") << "outputs neither old nor whole";
    }

    CheckFinished(RunToEnd());
    if (HasFailure()) break;
  }
  std::string p;
  for (int s : progress) p += " " + std::to_string(s);
  std::cout << "[ robustness ] " << killedMidRun << " of " << kKills
            << " kills landed mid-run; screens stamped at each kill:" << p << "; " << Leftovers()
            << " leftover temporaries\n";
  RecordProperty("kills_mid_run", killedMidRun);
  // Nearly every kill must land inside the run, or the test proves little.
  EXPECT_GE(killedMidRun, kKills - 2);
}

}  // namespace
