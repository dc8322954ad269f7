/*
 * Turns hand-drawn pictures and page images into strings that tests can compare, and prepares the
 * screen they run on. Glyphs and Attrs build the expected side, ImageText and ImageAttrs read the
 * same form back from a stored page. UseRecordingScreen installs a back-end that the tests query
 * after the run.
 */
#include "windowkit/kit_test_support.h"

#include <stdexcept>
#include <utility>

#include "screen/keys.h"

using namespace vk;

namespace vk::kit_test {
namespace {

constexpr std::pair<std::string_view, char> kGlyphs[] = {
    {"╒", '\xD5'}, {"═", '\xCD'}, {"╕", '\xB8'}, {"│", '\xB3'},
    {"╘", '\xD4'}, {"╛", '\xBE'}, {"░", '\xB0'},
};

// Page coordinates start at 1 and a cell takes two bytes, character then attribute. With 80
// columns, x 3, y 2 gives (80 + 2) * 2 = 164.
std::size_t Cell(int x, int y) {
  return static_cast<std::size_t>(((y - 1) * screen::kColumns + (x - 1)) * 2);
}

}  // namespace

std::string Glyphs(std::string_view picture) {
  std::string out;
  std::size_t i = 0;
  while (i < picture.size()) {
    bool matched = false;
    for (const auto& [utf8, byte] : kGlyphs)
      if (picture.substr(i, utf8.size()) == utf8) {
        out += byte;
        i += utf8.size();
        matched = true;
        break;
      }
    if (!matched) {
      // ASCII, line breaks included, passes through unchanged; an unlisted UTF-8 glyph throws
      // rather than leaking several bytes into a one-byte-per-cell string.
      if (static_cast<unsigned char>(picture[i]) >= 0x80)
        throw std::invalid_argument("glyph without a CP437 byte in picture");
      out += picture[i++];
    }
  }
  return out;
}

std::string Attrs(std::string_view picture, const std::map<char, std::uint8_t>& legend) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char c : picture) {
    if (c == '\n') {
      out += '\n';
      continue;
    }
    auto it = legend.find(c);
    if (it == legend.end()) throw std::invalid_argument(std::string("no legend for ") + c);
    out += digits[it->second >> 4];
    out += digits[it->second & 15];
  }
  return out;
}

void FillPage(char ch, std::uint8_t attr) {
  screen::ScreenImage page;
  for (std::size_t i = 0; i < page.size(); i += 2) {
    page[i] = static_cast<std::uint8_t>(ch);
    page[i + 1] = attr;
  }
  screen::SetVisiblePage(page);
}

void PatternPage() {
  screen::ScreenImage page;
  for (int y = 1; y <= screen::kRows; ++y)
    for (int x = 1; x <= screen::kColumns; ++x) {
      // The cast wraps modulo 256: at x 80, y 25 the sum 635 is stored as 123.
      page[Cell(x, y)] = static_cast<std::uint8_t>(x * 7 + y * 3);
      page[Cell(x, y) + 1] = static_cast<std::uint8_t>(x + y * 5);
    }
  screen::SetVisiblePage(page);
}

std::string ImageText(const screen::ScreenImage& image, int x1, int y1, int x2, int y2) {
  std::string out;
  for (int y = y1; y <= y2; ++y) {
    if (y > y1) out += '\n';
    for (int x = x1; x <= x2; ++x) out += static_cast<char>(image[Cell(x, y)]);
  }
  return out;
}

std::string ImageAttrs(const screen::ScreenImage& image, int x1, int y1, int x2, int y2) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int y = y1; y <= y2; ++y) {
    if (y > y1) out += '\n';
    for (int x = x1; x <= x2; ++x) {
      std::uint8_t a = image[Cell(x, y) + 1];
      out += digits[a >> 4];
      out += digits[a & 15];
    }
  }
  return out;
}

RecordingBackend& UseRecordingScreen(const std::vector<std::string>& batches) {
  auto backend = std::make_unique<RecordingBackend>();
  for (const std::string& b : batches) backend->AddBatch(screen::ParseKeys(b));
  // Taken before the move, which leaves the unique_ptr null; the reference is good only while the
  // screen keeps this back-end.
  RecordingBackend& ref = *backend;
  screen::UseBackend(std::move(backend));
  return ref;
}

}  // namespace vk::kit_test
