#pragma once
// Pages of the screens to come, drawn on other cores while the run opens, stamps and
// flushes the screens in list order. A file's page depends on the state the files before
// it left, so each screen is drawn from the state the screen before it left on the same
// worker, and the first of a worker's screens from a guess: the state the run has now,
// carried over the ends of the screens before them. The run takes a page only where the
// state it was drawn from is the run's own at that screen and draws the screen itself
// otherwise: the pages are those of one interpreter drawing every file in turn.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "base/workers.h"
#include "format/format.h"
#include "screen/screen.h"

namespace vk::compiler {

// A drawn page's id and its packed record.
struct PageRecord {
  format::Plane chars;
  format::Plane attrs;
  format::PackedPlane packedChars;
  format::PackedPlane packedAttrs;
  std::array<std::uint8_t, format::kRecordHeaderBytes + 2 * format::kMaxPacked> bytes;
  std::size_t length = 0;
  std::uint32_t id = 0;

  // The page's id (the record is not made yet).
  void Identify(const screen::ScreenImage& page);
  // The record of the page identified last.
  void Pack(bool cleared);
};

// A screen's bytes, read whole.
struct Content {
  explicit Content(std::size_t n) : bytes(new std::uint8_t[n]), size(n) {}  // read over, not zeroed
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
  std::span<const std::uint8_t> Span() const { return {bytes.get(), size}; }
};
using SharedContent = std::shared_ptr<const Content>;

// One screen's content, and once drawn ahead its page and the states it was drawn from and
// left.
struct AheadPage {
  SharedContent content;
  // Copies of the worker's interpreter: only their state is used, never the worker's page
  // they name.
  std::optional<ansi::Interpreter> from;
  std::uint8_t fromAttr = 0;
  std::optional<ansi::Interpreter> to;
  std::unique_ptr<screen::Page> page;  // as the drawing left it
  std::uint32_t scrolled = 0;
  std::uint32_t id = 0;
  std::vector<std::uint8_t> record;
  std::atomic<bool> drawn{false};

  // Whether the page was drawn from the state interpreter is in now (on its page).
  bool DrawnFrom(const ansi::Interpreter& interpreter) const;
};

class DrawAhead {
 public:
  // The bytes of the screens before a worker's first drawn for its guess, at most: a few
  // KB, and up to the size of that screen itself, which a wrong guess has drawn again in
  // its turn; never more than 128 KB, which would hold that page up longer than it saves.
  static std::size_t GuessBytes(const AheadPage& first) {
    return std::clamp<std::size_t>(first.content->size, 4096, 128 * 1024);
  }

  // Up to threads workers, started as screens are given.
  explicit DrawAhead(unsigned threads) : workers_(threads) {}

  // Draws the screens in order on one worker: the first from start (on its page), carried
  // over the screens before them first (their pages not wanted; nearest last, the earlier
  // ones as far as the guess reaches). The pages must stay until drawn.
  void Draw(std::vector<AheadPage*> screens, const ansi::Interpreter& start,
            std::vector<SharedContent> before);
  // Waits until the page is drawn.
  void Wait(const AheadPage& page);

 private:
  struct Job {
    std::vector<AheadPage*> screens;
    std::optional<ansi::Interpreter> start;
    std::uint8_t startAttr = 0;
    std::vector<SharedContent> before;
  };
  static void Run(const Job& job);
  base::Workers workers_;
};

}  // namespace vk::compiler
