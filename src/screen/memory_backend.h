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
  void Report(std::string_view line) override { reports_.emplace_back(line); }
  std::uint64_t NowMs() override { return clockMs_; }
  void Present(const ScreenImage& page, int column, int row, bool cursorVisible) override {
    presented_ = {page, column, row, cursorVisible};
    presentations_.push_back(presented_);
    presentTimes_.push_back(clockMs_);
  }

  // The page as a person saw it at each real wait, in order: a delay, or a key read when
  // no key had been typed ahead.
  struct Shown {
    ScreenImage page;
    int column, row;  // cursor, page coordinates
    bool cursorVisible;
  };
  const std::vector<Shown>& ShownPages() const { return shown_; }

  // Each page handed over to be seen (at a wait, or before long work), in order, and the
  // virtual time of each.
  const std::vector<Shown>& Presentations() const { return presentations_; }
  const std::vector<unsigned long long>& PresentTimes() const { return presentTimes_; }
  // The last of them: what a person sees now.
  const Shown& Presented() const { return presented_; }

  unsigned long long ClockMs() const { return clockMs_; }
  // Time passing while the program works (a slow disk, say).
  void Advance(unsigned ms) { clockMs_ += ms; }
  int Bells() const { return bells_; }
  // Waits that found the script used up.
  int WaitsPastScript() const { return waitsPastScript_; }
  // Virtual time of each key wait, in order.
  const std::vector<unsigned long long>& WaitTimes() const { return waitTimes_; }
  const std::vector<std::string>& Notices() const { return notices_; }
  const std::vector<std::string>& Reports() const { return reports_; }

 private:
  std::deque<std::vector<Keystroke>> batches_;
  std::deque<Keystroke> arrived_;
  unsigned long long clockMs_ = 0;
  int bells_ = 0;
  int waitsPastScript_ = 0;
  std::vector<unsigned long long> waitTimes_;
  std::vector<std::string> notices_;
  std::vector<std::string> reports_;
  Shown presented_{};
  std::vector<Shown> presentations_;
  std::vector<unsigned long long> presentTimes_;
  std::vector<Shown> shown_;
};

}  // namespace vk::screen
