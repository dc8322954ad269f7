// The end signals: recorded and answered later, a repeated hang-up never counted twice, a
// second signal from a person ending the program at once with the first one's status.
#include "screen/end_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <vector>

using namespace vk;

namespace {

void SayLastWords() {
  const char words[] = "last words\n";
  ssize_t n = ::write(STDERR_FILENO, words, sizeof words - 1);
  (void)n;
}

class EndSignals : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(screen::InstallEndSignals(false)); }
  void TearDown() override { screen::RemoveEndSignals(); }
};

TEST_F(EndSignals, ASignalIsRecordedAnsweredOnceAndWakes) {
  EXPECT_EQ(screen::TakeEndSignal(), 0);
  std::raise(SIGTERM);
  pollfd wake = {screen::WakeFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&wake, 1, 0), 1);
  screen::DrainWake();
  EXPECT_EQ(::poll(&wake, 1, 0), 0);
  EXPECT_EQ(screen::TakeEndSignal(), SIGTERM);
  EXPECT_EQ(screen::TakeEndSignal(), 0);
  ProgramEnd end = screen::SignalEnd(SIGTERM);
  EXPECT_EQ(end.exitCode, 143);
  EXPECT_EQ(end.lines, std::vector<std::string>{"Vurnakel stopped by signal 15."});
  EXPECT_EQ(end.stream, EndStream::Err);
}

// Closing a terminal window: the shell forwards a SIGHUP and the kernel sends its own,
// before the first is answered and again while the program cleans up.
TEST_F(EndSignals, AHangUpOnceMoreIsNotASecondSignal) {
  for (int first : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(first);
    ASSERT_TRUE(screen::InstallEndSignals(false));
    screen::SetLastWords(SayLastWords);
    std::raise(first);
    std::raise(SIGHUP);
    EXPECT_EQ(screen::TakeEndSignal(), first);
    std::raise(SIGHUP);  // during the clean-up
    EXPECT_EQ(screen::TakeEndSignal(), 0);
  }
}

TEST_F(EndSignals, AHangUpFoundByTheBackEndCountsAsTheFirst) {
  screen::RecordEndSignal(SIGHUP);
  std::raise(SIGHUP);
  EXPECT_EQ(screen::TakeEndSignal(), SIGHUP);
}

// A person insisting, before the first signal is answered or during the clean-up after
// it: the last words, then the end with the first signal's status.
TEST(EndSignalsDeathTest, ASecondSignalFromAPersonEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int first, second;
    bool answeredBetween;
    int exitCode;
  };
  const Case cases[] = {
      {.first = SIGINT, .second = SIGINT, .answeredBetween = false, .exitCode = 130},
      {.first = SIGINT, .second = SIGINT, .answeredBetween = true, .exitCode = 130},
      {.first = SIGHUP, .second = SIGINT, .answeredBetween = false, .exitCode = 129},
      {.first = SIGHUP, .second = SIGTERM, .answeredBetween = true, .exitCode = 129},
      {.first = SIGTERM, .second = SIGQUIT, .answeredBetween = false, .exitCode = 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second
                                    << (c.answeredBetween ? ", answered between" : ""));
    EXPECT_EXIT(
        {
          screen::InstallEndSignals(false);
          screen::SetLastWords(SayLastWords);
          std::raise(c.first);
          if (c.answeredBetween) screen::TakeEndSignal();
          std::raise(c.second);
          std::_Exit(0);
        },
        testing::ExitedWithCode(c.exitCode), "^last words\n$");
  }
}

// Once the handlers are gone the program is printing its closing lines: a hang-up then,
// with or without one before, must let it end with its own status.
TEST(EndSignalsDeathTest, AHangUpAfterTheHandlersAreGoneLetsTheProgramEndItsWay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int before : {0, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(before);
    EXPECT_EXIT(
        {
          screen::InstallEndSignals(false);
          if (before != 0) std::raise(before);
          screen::RemoveEndSignals();
          std::raise(SIGHUP);
          std::_Exit(7);
        },
        testing::ExitedWithCode(7), "");
  }
}

// Started under nohup, or as a background job of a script: what was ignored stays so.
TEST(EndSignalsDeathTest, ASignalIgnoredByWhoeverStartedTheProgramStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          std::signal(sig, SIG_IGN);
          screen::InstallEndSignals(false);
          screen::RemoveEndSignals();  // a terminal that could not be used, then no terminal
          screen::InstallEndSignals(false);
          std::raise(sig);
          const int taken = screen::TakeEndSignal();
          std::raise(SIGTERM);  // the others still end it
          std::_Exit(taken == 0 && screen::TakeEndSignal() == SIGTERM ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
  }
}

}  // namespace
