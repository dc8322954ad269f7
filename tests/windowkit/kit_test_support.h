#pragma once
// Helpers of the window kit tests: box glyphs written as they look, attribute grids drawn
// with a legend, filled pages, and a back-end that keeps the page seen at every wait.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "screen/memory_backend.h"
#include "screen/screen.h"
#include "windowkit/windowkit.h"

namespace vk::kit_test {

// The picture with the frame and shadow glyphs (UTF-8 in the source) as CP437 bytes.
std::string Glyphs(std::string_view picture);
// Each picture character through the legend, as the two hex digits of RegionAttrs.
std::string Attrs(std::string_view picture, const std::map<char, std::uint8_t>& legend);

// The whole page of one character in one attribute.
void FillPage(char ch, std::uint8_t attr);
// A page whose every cell differs from its neighbours, for exact restore checks.
void PatternPage();

// The characters and attributes of a region of a page image, as RegionText/RegionAttrs.
std::string ImageText(const screen::ScreenImage& image, int x1, int y1, int x2, int y2);
std::string ImageAttrs(const screen::ScreenImage& image, int x1, int y1, int x2, int y2);

// What the user saw whenever the program waited (for a key or a delay).
struct Seen {
  screen::ScreenImage page;
  int column, row;  // page coordinates
  bool cursorVisible;
  unsigned long long clockMs;
};

class RecordingBackend : public screen::MemoryBackend {
 public:
  void Present(const screen::ScreenImage& page, int column, int row, bool visible) override {
    seen_.push_back({page, column, row, visible, ClockMs()});
  }
  const std::vector<Seen>& seen() const { return seen_; }

 private:
  std::vector<Seen> seen_;
};

// A fresh recording back-end with these key batches (names as screen::ParseKeys reads).
RecordingBackend& UseRecordingScreen(const std::vector<std::string>& batches = {});

// A scheme whose every setting differs, FrameFg with the blink bit: 0x1A window, 0xAB
// frame, 0x3C title, 0x4D shadow, 0x5E selection, 0x19 hot key.
constexpr windowkit::ColourScheme kDistinct{10, 1, 27, 10, 12, 3, 13, 4, 14, 5, 9, 2};

}  // namespace vk::kit_test
