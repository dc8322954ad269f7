// The real program hung up twice in the middle of a run, as closing its terminal window
// does (the shell forwards a SIGHUP, the kernel sends its own): it still ends cleanly,
// with 129 and its line, every screen whole, the earlier outputs in place and no
// temporary left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "robustness/output_check.h"
#include "support/child_process.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

constexpr int kScreens = 400;
constexpr int kPoints = 8;

std::string Name(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "H%04d", n);
  return buf;
}

Bytes MakeScreen(int n) {
  std::string s = "\x1b[2J";
  for (int row = 1; row <= 20; ++row)
    s += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + (n + row) % 50) + "H\x1b[1;" +
         std::to_string(31 + (n + row) % 7) + "m\xC9\xCD\xBB Item " + std::to_string(n) + "-" +
         std::to_string(row);
  return Bytes(s.begin(), s.end());
}

std::vector<std::string> HiddenNames() {
  std::vector<std::string> names;
  for (const char* d : {".", "ansi"})
    for (auto& e : std::filesystem::directory_iterator(d))
      if (e.path().filename().string()[0] == '.') names.push_back(e.path().string());
  return names;
}

// How many screens carry a stamp now.
int Stamped(const std::map<int, Bytes>& originals) {
  int stamped = 0;
  for (auto& [n, original] : originals) {
    robust::AnsiState s = robust::CheckAnsiFile(original, ReadBytes("ansi/" + Name(n) + ".ANS"));
    EXPECT_NE(s, robust::AnsiState::Damaged) << Name(n);
    stamped += s == robust::AnsiState::Stamped;
  }
  return stamped;
}

TEST(HangUp, TwiceMidRunStillEndsCleanly) {
  TempDir dir;
  std::filesystem::create_directory("ansi");
  std::map<int, Bytes> originals;
  std::vector<std::string> names;
  for (int n = 1; n <= kScreens; ++n) {
    originals[n] = MakeScreen(n);
    names.push_back(Name(n));
  }
  WriteBytes("LIST", ListFile(names));
  auto lay = [&] {
    for (auto& [n, bytes] : originals) WriteBytes("ansi/" + Name(n) + ".ANS", bytes);
  };
  lay();
  ASSERT_EQ(RunProcess(VK_VURNAKEL, {"MENUS", "ansi", "LIST"}, dir.path()).exitCode, 0);
  const Bytes data = ReadBytes("MENUS.vkd"), index = ReadBytes("MENUS.vki");

  int landed = 0;
  for (int i = 0; i < kPoints; ++i) {
    SCOPED_TRACE("hang-up point " + std::to_string(i + 1));
    lay();
    // Points by progress (screens stamped), spread over the run.
    const int threshold = 1 + kScreens * i / kPoints;
    ChildProcess child(VK_VURNAKEL, {"MENUS", "ansi", "LIST"}, dir.path());
    ProcessResult o;
    bool ended = false;
    while (!(ended = child.Poll(o))) {
      int stamped = 0;
      for (int n = 1; n <= threshold && stamped < threshold; ++n)
        stamped += ReadBytes("ansi/" + Name(n) + ".ANS") != originals[n];
      if (stamped >= threshold) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (ended) continue;  // finished before the point: nothing to learn here
    ::kill(child.pid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    ::kill(child.pid(), SIGHUP);
    o = child.Wait();
    if (o.exitCode == 0) continue;  // the hang-up came after the last wait
    ++landed;
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exitCode, 129);
    EXPECT_EQ(o.err, "Vurnakel stopped by signal 1.\n");
    EXPECT_EQ(HiddenNames(), std::vector<std::string>{}) << "temporaries left behind";
    EXPECT_EQ(ReadBytes("MENUS.vkd"), data);
    EXPECT_EQ(ReadBytes("MENUS.vki"), index);
    Stamped(originals);
    for (const std::string& name : HiddenNames()) std::filesystem::remove(name);
    if (HasFailure()) break;
  }
  EXPECT_GE(landed, kPoints - 2) << "too few hang-ups landed mid-run to show anything";
}

}  // namespace
