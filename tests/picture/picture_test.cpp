// Pictures of pages: the text forms, the fonts, and PNGs decoded back with the PNG library
// (pixels of a few cells in their colours and glyph shapes; the second phase of an animated
// picture).
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "picture/picture.h"
#include "support/support.h"

using namespace vk;

namespace {

using testing_support::Bytes;

screen::ScreenImage BlankPage(std::uint8_t attr = 0x07) {
  screen::ScreenImage page;
  for (int k = 0; k < screen::kImageBytes; k += 2) {
    page[k] = ' ';
    page[k + 1] = attr;
  }
  return page;
}

void Put(screen::ScreenImage& page, int column, int row, std::uint8_t ch, std::uint8_t attr) {
  page[((row - 1) * 80 + column - 1) * 2] = ch;
  page[((row - 1) * 80 + column - 1) * 2 + 1] = attr;
}

// A PSF1 font of 256 empty glyphs, except 'A', whose row r has the single pixel r mod 8
// from the left, and 0xDB, which is solid.
Bytes TestFont() {
  Bytes f = {0x36, 0x04, 0x00, 16};
  f.resize(4 + 256 * 16, 0);
  for (int r = 0; r < 16; ++r) {
    f[4 + 'A' * 16 + r] = static_cast<std::uint8_t>(0x80 >> (r % 8));
    f[4 + 0xDB * 16 + r] = 0xFF;
  }
  return f;
}

picture::Font Parsed(const Bytes& file) {
  picture::Font font;
  EXPECT_EQ(picture::ParseFont(file, font), "");
  return font;
}

struct Rgb {
  Bytes pixels;  // width x height (640 x 400 unless asked otherwise), three bytes each
  std::size_t width = 640;
  std::uint32_t At(int x, int y) const {
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    return std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2];
  }
};

Rgb Decode(const Bytes& png, unsigned width = 640, unsigned height = 400) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  image.format = PNG_FORMAT_RGB;
  Rgb rgb;
  rgb.width = image.width;
  rgb.pixels.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.pixels.data(), 0, nullptr));
  png_image_free(&image);
  return rgb;
}

// The 128 pixels of a cell as 16 rows of '#' (foreground) and '.' (the other colour).
std::string CellShape(const Rgb& rgb, int column, int row, std::uint32_t foreground) {
  std::string out;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x)
      out += rgb.At((column - 1) * 8 + x, (row - 1) * 16 + y) == foreground ? '#' : '.';
    out += '\n';
  }
  return out;
}

std::string Diagonal() {
  std::string out;
  for (int y = 0; y < 16; ++y) {
    std::string line(8, '.');
    line[y % 8] = '#';
    out += line + '\n';
  }
  return out;
}

const std::string kSolid = [] {
  std::string out;
  for (int y = 0; y < 16; ++y) out += "########\n";
  return out;
}();
const std::string kEmpty = [] {
  std::string out;
  for (int y = 0; y < 16; ++y) out += "........\n";
  return out;
}();

TEST(Png, CellsHaveTheirColoursAndGlyphShapes) {
  picture::Font font = Parsed(TestFont());
  screen::ScreenImage page = BlankPage();
  Put(page, 1, 1, 'A', 0x1E);     // yellow on blue
  Put(page, 80, 25, 'A', 0x4F);   // white on red, the last cell
  Put(page, 40, 12, 0xDB, 0x06);  // brown
  Put(page, 41, 12, 0xDB, 0x70);  // black on light grey
  Rgb rgb = Decode(picture::EncodePng(page, font, picture::Blink::On));

  EXPECT_EQ(CellShape(rgb, 1, 1, 0xFFFF55), Diagonal());
  EXPECT_EQ(
      CellShape(rgb, 1, 1, 0x0000AA), "" + [] {
        std::string out;
        for (int y = 0; y < 16; ++y) {
          std::string line(8, '#');
          line[y % 8] = '.';
          out += line + '\n';
        }
        return out;
      }());
  EXPECT_EQ(CellShape(rgb, 80, 25, 0xFFFFFF), Diagonal());
  EXPECT_EQ(rgb.At(639, 399), 0xFFFFFFu);  // the picture's last pixel
  EXPECT_EQ(rgb.At(632, 399), 0xAA0000u);
  EXPECT_EQ(CellShape(rgb, 40, 12, 0xAA5500), kSolid);
  EXPECT_EQ(CellShape(rgb, 41, 12, 0x000000), kSolid);
  EXPECT_EQ(CellShape(rgb, 2, 1, 0x000000), kSolid);  // a blank on black
}

TEST(Png, EachDosColourHasItsVgaValue) {
  picture::Font font = Parsed(TestFont());
  screen::ScreenImage page = BlankPage();
  for (int c = 0; c < 16; ++c) Put(page, c + 1, 1, 0xDB, static_cast<std::uint8_t>(c));
  for (int c = 0; c < 8; ++c) Put(page, c + 1, 2, ' ', static_cast<std::uint8_t>(c << 4));
  Rgb rgb = Decode(picture::EncodePng(page, font, picture::Blink::On));
  const std::uint32_t vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(rgb.At(c * 8 + 3, 7), vga[c]) << "foreground " << c;
  for (int c = 0; c < 8; ++c) EXPECT_EQ(rgb.At(c * 8 + 3, 16 + 7), vga[c]) << "background " << c;
}

TEST(Png, BlinkPicksAPhase) {
  picture::Font font = Parsed(TestFont());
  screen::ScreenImage page = BlankPage();
  Put(page, 5, 3, 0xDB, 0x9E);  // blinking yellow on blue
  Rgb on = Decode(picture::EncodePng(page, font, picture::Blink::On));
  Rgb off = Decode(picture::EncodePng(page, font, picture::Blink::Off));
  EXPECT_EQ(CellShape(on, 5, 3, 0xFFFF55), kSolid);
  EXPECT_EQ(CellShape(off, 5, 3, 0x0000AA), kSolid);
}

struct Chunk {
  std::string type;
  Bytes data;
};

std::vector<Chunk> Chunks(const Bytes& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::size_t n = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      Bytes(png.begin() + at + 8, png.begin() + at + 8 + n)});
    at += 12 + n;
  }
  return chunks;
}

std::string Types(const std::vector<Chunk>& chunks) {
  std::string out;
  for (const Chunk& c : chunks) {
    if (!out.empty() && out.substr(out.size() - 4) == c.type) continue;  // IDAT runs
    out += (out.empty() ? "" : " ") + c.type;
  }
  return out;
}

TEST(Png, AnimateGivesBothPhasesAtTheVgaRate) {
  picture::Font font = Parsed(TestFont());
  screen::ScreenImage page = BlankPage();
  Put(page, 5, 3, 0xDB, 0x9E);
  Bytes png = picture::EncodePng(page, font, picture::Blink::Animate);
  std::vector<Chunk> chunks = Chunks(png);
  EXPECT_EQ(Types(chunks), "IHDR PLTE acTL fcTL IDAT fcTL fdAT IEND");
  // The still picture (for viewers without animation) is the visible phase.
  EXPECT_EQ(CellShape(Decode(png), 5, 3, 0xFFFF55), kSolid);

  const Chunk* actl = nullptr;
  std::vector<const Chunk*> fctl;
  const Chunk* fdat = nullptr;
  for (const Chunk& c : chunks) {
    if (c.type == "acTL") actl = &c;
    if (c.type == "fcTL") fctl.push_back(&c);
    if (c.type == "fdAT") fdat = &c;
  }
  ASSERT_TRUE(actl && fdat);
  ASSERT_EQ(fctl.size(), 2u);
  EXPECT_EQ(testing_support::Hex(actl->data), "00 00 00 02 00 00 00 00");  // two frames, looped
  // Sequence 0 and 1; 640x400 at 0,0; 16/70 s; no disposal, no blending.
  EXPECT_EQ(testing_support::Hex(fctl[0]->data),
            "00 00 00 00 00 00 02 80 00 00 01 90 00 00 00 00 00 00 00 00 00 10 00 46 00 00");
  EXPECT_EQ(testing_support::Hex(fctl[1]->data),
            "00 00 00 01 00 00 02 80 00 00 01 90 00 00 00 00 00 00 00 00 00 10 00 46 00 00");
  EXPECT_EQ(testing_support::Hex(Bytes(fdat->data.begin(), fdat->data.begin() + 4)), "00 00 00 02");

  // The second frame: rows of a filter byte and 320 bytes of two pixels each.
  Bytes raster(400 * 321);
  uLongf length = raster.size();
  ASSERT_EQ(uncompress(raster.data(), &length, fdat->data.data() + 4, fdat->data.size() - 4), Z_OK);
  ASSERT_EQ(length, raster.size());
  for (int y = 32; y < 48; ++y) {
    EXPECT_EQ(raster[y * 321], 0);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(raster[y * 321 + 1 + 16 + b], 0x11) << y;  // blue
  }

  // A page without blinking cells stays a still picture.
  page = BlankPage();
  EXPECT_EQ(Types(Chunks(picture::EncodePng(page, font, picture::Blink::Animate))),
            "IHDR PLTE IDAT IEND");
}

// 9px: cells 9 pixels wide, whose 9th column continues the line-drawing characters
// (0xC0-0xDF) and is background for the others.
TEST(Png, NinePixelCellsContinueOnlyLineDrawing) {
  picture::Font font = Parsed(TestFont());
  screen::ScreenImage page = BlankPage();
  Put(page, 1, 1, 'A', 0x1E);     // yellow on blue: row 7 sets its 8th pixel
  Put(page, 2, 1, 0xDB, 0x1E);    // the full block, a line-drawing character
  Put(page, 80, 25, 0xDB, 0x4F);  // white on red, the last cell
  EXPECT_EQ(picture::ImageWidth(picture::Aspect::NinePixel), 720);
  Rgb rgb =
      Decode(picture::EncodePng(page, font, picture::Blink::On, false, picture::Aspect::NinePixel),
             720, 400);
  for (int y = 0; y < 16; ++y) {
    SCOPED_TRACE(y);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(rgb.At(x, y), x == y % 8 ? 0xFFFF55u : 0x0000AAu);
    EXPECT_EQ(rgb.At(8, y), 0x0000AAu);  // 'A' is no line: its 9th column is background
    for (int x = 9; x < 18; ++x) EXPECT_EQ(rgb.At(x, y), 0xFFFF55u);  // the block, 9 wide
    EXPECT_EQ(rgb.At(18, y), 0x000000u);                              // the next cell
  }
  EXPECT_EQ(rgb.At(79 * 9, 399), 0xFFFFFFu);
  EXPECT_EQ(rgb.At(719, 399), 0xFFFFFFu);
  EXPECT_EQ(rgb.At(79 * 9 - 1, 399), 0x000000u);
}

// dos: 1.35 times as high, each row of the picture the nearest row of the page's.
TEST(Png, DosAspectRepeatsRowsByTheNearest) {
  picture::Font font = Parsed(TestFont());
  screen::ScreenImage page = BlankPage();
  Put(page, 1, 2, 0xDB, 0x0E);  // page rows 16 to 31
  Put(page, 2, 1, 'A', 0x0F);   // row r has pixel r mod 8
  EXPECT_EQ(picture::ImageHeight(picture::Aspect::Dos), 540);
  Rgb rgb =
      Decode(picture::EncodePng(page, font, picture::Blink::Animate, false, picture::Aspect::Dos),
             640, 540);
  for (int y = 0; y < 540; ++y) {
    const int from = (2 * y + 1) * 400 / 1080;
    SCOPED_TRACE(y);
    EXPECT_EQ(rgb.At(0, y), from >= 16 && from < 32 ? 0xFFFF55u : 0x000000u);
    if (from < 16) {
      EXPECT_EQ(rgb.At(8 + from % 8, y), 0xFFFFFFu);
    }
  }
  // Rows 0 to 2 show page rows 0, 1 and 1; the last shows page row 399.
  EXPECT_EQ(rgb.At(8, 0), 0xFFFFFFu);
  EXPECT_EQ(rgb.At(9, 1), 0xFFFFFFu);
  EXPECT_EQ(rgb.At(9, 2), 0xFFFFFFu);
}

TEST(Png, TheConsoleFontDrawsCodePage437) {
  if (!std::filesystem::exists(std::string(picture::kDefaultFont)))
    GTEST_SKIP() << "console-data is not installed";
  picture::Font font;
  ASSERT_EQ(picture::LoadFont(picture::kDefaultFont, font), "");
  screen::ScreenImage page = BlankPage();
  Put(page, 1, 1, 0xDB, 0x0F);  // full block
  Put(page, 2, 1, 0xB3, 0x0F);  // vertical line, two pixels wide in the middle
  Put(page, 3, 1, 0xDF, 0x0F);  // upper half block
  Rgb rgb = Decode(picture::EncodePng(page, font, picture::Blink::On));
  EXPECT_EQ(CellShape(rgb, 1, 1, 0xFFFFFF), kSolid);
  std::string line;
  for (int y = 0; y < 16; ++y) line += "...##...\n";
  EXPECT_EQ(CellShape(rgb, 2, 1, 0xFFFFFF), line);
  EXPECT_EQ(CellShape(rgb, 3, 1, 0xFFFFFF), kSolid.substr(0, 9 * 7) + kEmpty.substr(9 * 7));
}

struct FontCase {
  const char* name;
  Bytes file;
  std::string problem;
};
void PrintTo(const FontCase& c, std::ostream* os) {
  *os << c.name;
}

Bytes Psf2(std::uint32_t glyphs, std::uint32_t width, std::uint32_t height) {
  auto le = [](Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  Bytes f;
  for (std::uint32_t v :
       {0x864AB572u, 0u, 32u, 0u, glyphs, height * ((width + 7) / 8), height, width})
    le(f, v);
  f.resize(32 + glyphs * height * ((width + 7) / 8), 0);
  f[32 + 'A' * 16 + 5] = 0x80;
  return f;
}

Bytes Gzip(const Bytes& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, in.size()) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

class Fonts : public ::testing::TestWithParam<FontCase> {};

TEST_P(Fonts, AreReadOrRefusedWithAReason) {
  const FontCase& c = GetParam();
  picture::Font font;
  EXPECT_EQ(picture::ParseFont(c.file, font), c.problem);
  if (c.problem.empty()) {
    EXPECT_NE(font.rows['A' * 16 + 5] | font.rows['A' * 16 + 7], 0);
  }
}

Bytes Cut(Bytes b, std::size_t n) {
  b.resize(b.size() - n);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Fonts,
    ::testing::Values(
        FontCase{"psf1", TestFont(), ""}, FontCase{"psf1 gzip", Gzip(TestFont()), ""},
        FontCase{"psf2 gzip", Gzip(Psf2(512, 8, 16)), ""},
        FontCase{"psf1 8x14", Bytes{0x36, 0x04, 0x00, 14}, "glyphs are 14 pixels high, not 16"},
        FontCase{"psf2 9x16", Psf2(256, 9, 16), "glyphs are 9x16, not 8x16"},
        FontCase{"psf2 128 glyphs", Psf2(128, 8, 16), "holds 128 glyphs, fewer than 256"},
        FontCase{"psf1 cut", Cut(TestFont(), 1), "cut short"},
        FontCase{"gzip cut", Cut(Gzip(TestFont()), 8), "not a whole gzip stream"},
        FontCase{"text", testing_support::ToBytes("hello"), "not a PSF font"}));

TEST(Text, PlainDumpAndColour) {
  screen::ScreenImage page = BlankPage();
  Put(page, 1, 1, 'H', 0x1E);
  Put(page, 2, 1, 0xB0, 0x1E);
  Put(page, 3, 1, 0x01, 0x8C);
  Put(page, 80, 2, 0xC4, 0x07);
  std::string plain = picture::PlainText(page);
  EXPECT_EQ(plain, "H░☺\n" + std::string(79, ' ') + "─\n" + std::string(23, '\n'));

  std::string dump = picture::DumpText(page);
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "H░☺" + std::string(77, ' '));
  std::size_t attrs = dump.find("\n\n") + 2;
  EXPECT_EQ(dump.substr(attrs, 8), "1E1E8C07");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 51);

  std::string colour = picture::ColourText(page);
  // One sequence per change of attribute; blink as 5; every line reset at its end.
  EXPECT_EQ(colour.substr(0, colour.find('\n')),
            "\x1b[0;93;44mH░\x1b[0;91;40;5m☺\x1b[0;37;40m" + std::string(77, ' ') + "\x1b[0m");
}

}  // namespace
