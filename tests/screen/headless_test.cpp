#include "screen/headless_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "screen/screen.h"

using namespace vk;

namespace {

struct Pipe {
  int fd[2];
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void Send(const std::string& bytes) {
    EXPECT_EQ(::write(fd[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    ::close(fd[1]);
    fd[1] = -1;
  }
  std::string Drain() {
    CloseWriter();
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fd[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }
};

TEST(Headless, InputBytesAreKeysAndItsEndIsEscForEver) {
  Pipe keys, log;
  keys.Send(std::string("a\0\x3bq", 4));
  keys.CloseWriter();
  screen::UseBackend(screen::MakeHeadlessBackend(keys.fd[0], log.fd[1]));
  EXPECT_FALSE(screen::KeyPressed());  // a script is never typed ahead
  EXPECT_EQ(screen::ReadKey(), 'a');
  EXPECT_EQ(screen::ReadKey(), 0);
  EXPECT_TRUE(screen::KeyPressed());  // the scan code of F1 waits
  EXPECT_EQ(screen::ReadKey(), 59);
  EXPECT_EQ(screen::ReadKey(), 'q');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(screen::ReadKey(), 27);
  EXPECT_FALSE(screen::KeyPressed());
  screen::Delay(60000);  // skipped: the test would hang otherwise
  screen::Notice("Fatal Error - Can Not Create Data Files !!!");
  screen::Notice("second");
  screen::UseBackend(screen::MakeHeadlessBackend(-1, -1));
  EXPECT_EQ(log.Drain(), "Fatal Error - Can Not Create Data Files !!!\nsecond\n");
}

TEST(Headless, NoticesGoToTheLogAndReportsToTheOutput) {
  Pipe log, out;
  screen::UseBackend(screen::MakeHeadlessBackend(-1, log.fd[1], false, out.fd[1]));
  screen::Notice("Passed over MAIN.ANS (ansi/main.ans): no write permission");
  screen::Report("1 screen compiled into MENUS.vkd and MENUS.vki; 1 passed over");
  screen::Show();  // nothing to draw, nothing written
  screen::UseBackend(screen::MakeHeadlessBackend(-1, -1));
  EXPECT_EQ(log.Drain(), "Passed over MAIN.ANS (ansi/main.ans): no write permission\n");
  EXPECT_EQ(out.Drain(), "1 screen compiled into MENUS.vkd and MENUS.vki; 1 passed over\n");
}

// Descriptors shared with a process that made them non-blocking: a key not come yet is
// waited for, not taken for the end of input, and a full log is waited on, not dropped.
TEST(Headless, NonBlockingDescriptorsAreWaitedOn) {
  Pipe keys, log, out;
  for (int fd : {keys.fd[0], log.fd[1], out.fd[1]})
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    keys.Send("q");
    keys.CloseWriter();
  });
  screen::UseBackend(screen::MakeHeadlessBackend(keys.fd[0], log.fd[1], false, out.fd[1]));
  EXPECT_EQ(screen::ReadKey(), 'q');
  EXPECT_EQ(screen::ReadKey(), 27);
  typist.join();
  // More than a pipe holds, read while it is written.
  const std::string line(200000, 'x');
  std::string drained;
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(out.fd[0], buf, sizeof buf);
      if (n > 0) drained.append(buf, static_cast<std::size_t>(n));
      if (n == 0) break;
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  screen::Report(line);
  screen::UseBackend(screen::MakeHeadlessBackend(-1, -1));
  ::close(out.fd[1]);
  out.fd[1] = -1;
  reader.join();
  EXPECT_EQ(drained.size(), line.size() + 1);
  EXPECT_TRUE(drained == line + "\n");
}

}  // namespace
