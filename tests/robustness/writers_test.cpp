// Another process appending to a screen while the real program compiles it: a writer that
// reopens the screen for each line loses no line over many runs; one that keeps it open
// finds the screen passed over, with every line it wrote in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/child_process.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

constexpr int kScreens = 120;
const std::string kOriginal = "\x1b[2J\x1b[1;33mBulletin\r\n";

// A child that appends numbered lines to the file, reopening it for each line or keeping it
// open, until the file STOP exists or it has written `lines` lines.
pid_t StartWriter(const std::string& path, bool keepOpen, int lines, int pauseMicros) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int fd = -1;
  for (int i = 0; i < lines && ::access("STOP", F_OK) != 0; ++i) {
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) ::_exit(2);
    char line[32];
    int n = std::snprintf(line, sizeof line, "line %06d\r\n", i);
    if (::write(fd, line, static_cast<std::size_t>(n)) != n) ::_exit(3);
    if (!keepOpen) {
      ::close(fd);
      fd = -1;
    }
    ::usleep(static_cast<useconds_t>(pauseMicros));
  }
  ::_exit(0);
}

int WaitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The numbers of the lines in the file, each once; a number seen twice fails the test.
std::set<int> Lines(const Bytes& content) {
  std::string text(content.begin(), content.end());
  std::set<int> seen;
  for (std::size_t at = text.find("line "); at != std::string::npos;
       at = text.find("line ", at + 1)) {
    int n = std::stoi(text.substr(at + 5, 6));
    EXPECT_TRUE(seen.insert(n).second) << "line " << n << " twice";
  }
  return seen;
}

class Writers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("ansi");
    std::vector<std::string> names;
    for (int n = 1; n <= kScreens; ++n) {
      std::string name = "S" + std::to_string(1000 + n);
      std::string body = "\x1b[2J";
      for (int i = 0; i < 40; ++i)
        body += "\x1b[" + std::to_string(1 + i % 25) + ";1H\x1b[3" + std::to_string(i % 8) +
                "mScreen " + name + " row " + std::to_string(i);
      WriteText("ansi/" + name + ".ANS", body);
      names.push_back(name);
      if (n == kScreens / 2) names.push_back("BULL");
    }
    WriteText("ansi/BULL.ANS", kOriginal);
    WriteBytes("LIST", ListFile(names));
  }

  ProcessResult Run() { return RunProcess(VK_VURNAKEL, {"MENUS", "ansi", "LIST"}, dir_.path()); }

  TempDir dir_;
};

TEST_F(Writers, OneThatReopensForEachLineLosesNoLine) {
  pid_t writer = StartWriter("ansi/BULL.ANS", false, 1000000, 200);
  for (int run = 0; run < 20; ++run) {
    ProcessResult r = Run();
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  WriteText("STOP", "");
  ASSERT_EQ(WaitFor(writer), 0);
  std::set<int> lines = Lines(ReadBytes("ansi/BULL.ANS"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(static_cast<int>(lines.size()), *lines.rbegin() + 1) << "lines were lost";
}

TEST_F(Writers, OneThatKeepsTheFileOpenFindsThePassedOverScreenWhole) {
  constexpr int kLines = 600;
  pid_t writer = StartWriter("ansi/BULL.ANS", true, kLines, 1000);
  while (ReadBytes("ansi/BULL.ANS").size() == kOriginal.size()) ::usleep(1000);
  ProcessResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Passed over BULL.ANS (ansi/BULL.ANS): kept open by another process"),
            std::string::npos)
      << r.err;
  ASSERT_EQ(WaitFor(writer), 0);
  Bytes content = ReadBytes("ansi/BULL.ANS");
  ASSERT_GE(content.size(), kOriginal.size());
  EXPECT_EQ(std::string(content.begin(), content.begin() + kOriginal.size()), kOriginal);
  EXPECT_EQ(Lines(content).size(), static_cast<std::size_t>(kLines));
}

}  // namespace
