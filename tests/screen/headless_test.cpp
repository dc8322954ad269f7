#include "screen/headless_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

}  // namespace
