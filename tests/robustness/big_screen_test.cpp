// Screens of any size: a half-gigabyte screen compiles in small memory, and one that the disk
// cannot hold twice ends the run with the full disk's report naming it, its content
// untouched, when stamped and when its stamp is removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/program_end.h"
#include "compiler/compiler.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBigScreen = 512ull << 20;
#ifdef __SANITIZE_ADDRESS__
// The sanitizer's runtime and shadow memory alone take about as much as the whole limit;
// a screen held whole (512 MB) still stands far above this.
constexpr long kMemoryLimitKb = 64 * 1024;
#else
constexpr long kMemoryLimitKb = 16 * 1024;
#endif

struct Ended {
  int exitCode = -1;
  long peakKb = 0;
};

// The real program over "MENUS ansi LIST" in the current directory, and its peak resident
// memory; its standard error into errFile.
Ended RunMeasured(const std::string& errFile) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::unsetenv("TERM");
    ::execl(VK_VURNAKEL, VK_VURNAKEL, "MENUS", "ansi", "LIST", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

std::string ReadText(const std::string& path) {
  Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> Hidden(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

TEST(BigScreens, HalfAGigabyteScreenCompilesInSmallMemory) {
  TempDir dir;
  fs::create_directory("ansi");
  const std::string start = "\x1b[2J\x1b[1;32mHello";
  WriteText("ansi/BIG.ANS", start);
  ASSERT_EQ(::truncate("ansi/BIG.ANS", static_cast<off_t>(kBigScreen)), 0);  // sparse
  WriteBytes("LIST", ListFile({"BIG"}));
  Ended r = RunMeasured(dir.path() + "/err.txt");
  EXPECT_EQ(r.exitCode, 0) << ReadText("err.txt");
  EXPECT_LT(r.peakKb, kMemoryLimitKb);
  EXPECT_EQ(fs::file_size("ansi/BIG.ANS"), kBigScreen + format::kStampBytes);
  Bytes head(format::kStampBytes + start.size());
  int fd = ::open("ansi/BIG.ANS", O_RDONLY);
  ASSERT_EQ(::read(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ::close(fd);
  EXPECT_TRUE(format::PassesStampTest(head));
  EXPECT_EQ(std::string(head.begin() + format::kStampBytes, head.end()), start);
  EXPECT_EQ(fs::file_size("MENUS.vki"), 8u);
  EXPECT_TRUE(Hidden("ansi").empty());
}

// A small file system of its own, where a screen of most of its size cannot be copied.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory("small");
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=3m") != 0)
      GTEST_SKIP() << "no tmpfs of our own here (needs root): " << std::strerror(errno);
    mounted_ = true;
    fs::create_directory("small/ansi");
    for (std::size_t i = 0; i < 2000 * 1024; ++i)
      screen_.push_back(static_cast<std::uint8_t>(i % 251 == 0 ? '\n' : 'A' + i % 26));
  }
  void TearDown() override {
    if (mounted_) ::umount2("small", MNT_DETACH);
  }

  // The program's end with its report, thrown by the call.
  template <typename F>
  ProgramEnd EndOf(F f) {
    try {
      testing_support::AsTheProgram(f);
    } catch (const ProgramEnd& end) {
      return end;
    }
    return {};
  }

  TempDir dir_;
  bool mounted_ = false;
  Bytes screen_;
};

TEST_F(FullDisk, ScreenThatCannotBeCopiedEndsTheRunNamingItUntouched) {
  WriteBytes("small/ansi/BIG.ANS", screen_);
  WriteBytes("small/LIST", ListFile({"BIG"}));
  ASSERT_EQ(::chdir("small"), 0);
  Ended r = RunMeasured(dir_.path() + "/err.txt");
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(
      ReadText("err.txt"),
      "Runtime error 101 at writing ansi\\BIG.ans (ansi/BIG.ANS: No space left on device).\n");
  EXPECT_EQ(ReadBytes("small/ansi/BIG.ANS"), screen_);
  EXPECT_TRUE(Hidden("small/ansi").empty());
  EXPECT_FALSE(fs::exists("small/MENUS.vkd"));
  EXPECT_FALSE(fs::exists("small/MENUS.vki"));
}

TEST_F(FullDisk, StampThatCannotBeRemovedEndsNamingTheScreenUntouched) {
  Bytes stamped = ToBytes("\x91\x08\xD5\x08\x81\x08\xE2\x08\x88\x08 \x08");
  stamped.insert(stamped.end(), screen_.begin(), screen_.end());
  WriteBytes("small/ansi/BIG.ANS", stamped);
  ProgramEnd end = EndOf([] { compiler::RemoveStamp("small\\ansi\\BIG.ans"); });
  EXPECT_EQ(end.exitCode, 101);
  EXPECT_EQ(end.lines, std::vector<std::string>{"Runtime error 101 at writing small\\ansi\\BIG.ans "
                                                "(small/ansi/BIG.ANS: No space left on device)."});
  EXPECT_EQ(ReadBytes("small/ansi/BIG.ANS"), stamped);
  EXPECT_TRUE(Hidden("small/ansi").empty());
}

}  // namespace
