#pragma once
// The in-memory back-end: scripted keys arriving in batches, a virtual clock, and a record
// of the bells and notices. Tests drive whole sessions with it.
#include <deque>
#include <string>
#include <vector>

#include "screen/screen.h"

namespace vk::screen {

class MemoryBackend : public Backend {
 public:
  // Each batch arrives when the program waits for a key and none has arrived: its keys are
  // then all typed ahead at once. After the last batch every wait reads Esc.
  void AddBatch(std::vector<Keystroke> keys) { batches_.push_back(std::move(keys)); }

  Keystroke WaitKey() override;
  bool PollKey(Keystroke& key) override;
  void Delay(unsigned ms) override {
    shown_.push_back(presented_);
    clockMs_ += ms;
  }
  void Bell() override { ++bells_; }
  void Notice(std::string_view line) override { notices_.emplace_back(line); }
  void Present(const ScreenImage& page, int column, int row, bool cursorVisible) override {
    presented_ = {page, column, row, cursorVisible};
  }

  // The page as a person saw it at each real wait, in order: a delay, or a key read when
  // no key had been typed ahead.
  struct Shown {
    ScreenImage page;
    int column, row;  // cursor, page coordinates
    bool cursorVisible;
  };
  const std::vector<Shown>& ShownPages() const { return shown_; }

  unsigned long long ClockMs() const { return clockMs_; }
  int Bells() const { return bells_; }
  // Waits that found the script used up.
  int WaitsPastScript() const { return waitsPastScript_; }
  // Virtual time of each key wait, in order.
  const std::vector<unsigned long long>& WaitTimes() const { return waitTimes_; }
  const std::vector<std::string>& Notices() const { return notices_; }

 private:
  std::deque<std::vector<Keystroke>> batches_;
  std::deque<Keystroke> arrived_;
  unsigned long long clockMs_ = 0;
  int bells_ = 0;
  int waitsPastScript_ = 0;
  std::vector<unsigned long long> waitTimes_;
  std::vector<std::string> notices_;
  Shown presented_{};
  std::vector<Shown> shown_;
};

}  // namespace vk::screen
