// Pages as PNG: libpng writes the picture (4-bit palette, 16 colours); the chunks of an
// animated PNG, which libpng does not know, are written beside its own with zlib.
#include <png.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "picture/picture.h"

namespace vk::picture {

const std::uint32_t kPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

constexpr int kRowBytes = kImageWidth / 2;  // two pixels a byte
// A VGA text mode shows each blink phase for 16 of its 70 frames a second.
constexpr std::uint16_t kPhaseFrames = 16;
constexpr std::uint16_t kFramesPerSecond = 70;
// Pages are large flat areas and short runs of glyph rows: the fastest level packs them
// nearly as tight as the default (a few per cent) in a third of the time.
constexpr int kCompression = 1;

// Each of the 8 pixel bits of a glyph row as a nibble mask, leftmost pixel first in memory.
constexpr std::array<std::uint32_t, 256> MakeSpread() {
  std::array<std::uint32_t, 256> t{};
  for (int bits = 0; bits < 256; ++bits) {
    std::uint32_t v = 0;
    for (int p = 0; p < 8; ++p) {
      if (!(bits & (0x80 >> p))) continue;
      int byte = p / 2;
      int shift = (p % 2 == 0) ? 4 : 0;  // the left pixel of a byte is its high nibble
      v |= 0xFu << (byte * 8 + shift);
    }
    t[bits] = v;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kSpread = MakeSpread();
// The spread words are stored as they lie in memory.
static_assert(std::endian::native == std::endian::little);

// The picture's pixels, one row after another, each behind its filter byte (none), as
// the image data of a PNG holds them before compression.
struct Raster {
  int width = kImageWidth;
  int height = kImageHeight;
  std::vector<std::uint8_t> data;
  std::size_t Stride() const { return static_cast<std::size_t>(width) / 2 + 1; }
};

// A cell's foreground and background in the blink phase shown: a blinking character hidden
// is its background. With iCE colours the blink bit is the fourth bit of the background.
struct CellColours {
  std::uint8_t fg, bg;
};
CellColours ColoursOf(std::uint8_t attr, bool blinkVisible, bool ice) {
  const std::uint8_t bg = (attr >> 4) & (ice ? 0x0F : 0x07);
  const bool hidden = !ice && (attr & 0x80) && !blinkVisible;
  return {hidden ? bg : static_cast<std::uint8_t>(attr & 0x0F), bg};
}

Raster Draw(const screen::ScreenImage& page, const Font& font, bool blinkVisible, bool ice) {
  Raster raster;
  std::vector<std::uint8_t>& r = raster.data;
  r.assign(static_cast<std::size_t>(kImageHeight) * (kRowBytes + 1), 0);
  for (int row = 0; row < screen::kRows; ++row) {
    for (int line = 0; line < kGlyphHeight; ++line) {
      std::uint8_t* out =
          r.data() + static_cast<std::size_t>(row * kGlyphHeight + line) * (kRowBytes + 1);
      *out++ = 0;  // filter: none
      for (int column = 0; column < screen::kColumns; ++column) {
        std::uint8_t ch = page[(row * screen::kColumns + column) * 2];
        const CellColours c =
            ColoursOf(page[(row * screen::kColumns + column) * 2 + 1], blinkVisible, ice);
        std::uint32_t mask = kSpread[font.rows[ch * kGlyphHeight + line]];
        std::uint32_t v = (mask & (c.fg * 0x11111111u)) | (~mask & (c.bg * 0x11111111u));
        std::memcpy(out, &v, 4);
        out += 4;
      }
    }
  }
  return raster;
}

// Cells 9 pixels wide, as a VGA text mode draws them: the 9th column repeats the 8th for
// the line-drawing characters 0xC0-0xDF, so their lines join, and is background otherwise.
Raster DrawNinePixels(const screen::ScreenImage& page, const Font& font, bool blinkVisible,
                      bool ice) {
  Raster raster;
  raster.width = screen::kColumns * 9;
  raster.data.assign(static_cast<std::size_t>(kImageHeight) * raster.Stride(), 0);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(raster.width));
  for (int y = 0; y < kImageHeight; ++y) {
    const int row = y / kGlyphHeight, line = y % kGlyphHeight;
    for (int column = 0; column < screen::kColumns; ++column) {
      const std::uint8_t ch = page[(row * screen::kColumns + column) * 2];
      const CellColours c =
          ColoursOf(page[(row * screen::kColumns + column) * 2 + 1], blinkVisible, ice);
      const std::uint8_t bits = font.rows[ch * kGlyphHeight + line];
      std::uint8_t* cell = &pixels[static_cast<std::size_t>(column) * 9];
      for (int p = 0; p < 8; ++p) cell[p] = (bits & (0x80 >> p)) ? c.fg : c.bg;
      cell[8] = ch >= 0xC0 && ch <= 0xDF ? cell[7] : c.bg;
    }
    std::uint8_t* out = raster.data.data() + static_cast<std::size_t>(y) * raster.Stride();
    *out++ = 0;  // filter: none
    for (int x = 0; x < raster.width; x += 2)
      *out++ = static_cast<std::uint8_t>(pixels[x] << 4 | pixels[x + 1]);
  }
  return raster;
}

// The picture 1.35 times as high, each row repeated as the nearest source row falls: the
// page as a 4:3 screen showed it.
Raster Stretched(const Raster& source) {
  Raster r;
  r.width = source.width;
  r.height = source.height * 27 / 20;
  const std::size_t stride = source.Stride();
  r.data.resize(static_cast<std::size_t>(r.height) * stride);
  for (int y = 0; y < r.height; ++y) {
    const int from = (2 * y + 1) * source.height / (2 * r.height);
    std::memcpy(r.data.data() + static_cast<std::size_t>(y) * stride,
                source.data.data() + static_cast<std::size_t>(from) * stride, stride);
  }
  return r;
}

Raster Drawn(const screen::ScreenImage& page, const Font& font, bool blinkVisible, bool ice,
             Aspect aspect) {
  switch (aspect) {
    case Aspect::None:
      break;
    case Aspect::NinePixel:
      return DrawNinePixels(page, font, blinkVisible, ice);
    case Aspect::Dos:
      return Stretched(Draw(page, font, blinkVisible, ice));
  }
  return Draw(page, font, blinkVisible, ice);
}

bool HasBlink(const screen::ScreenImage& page) {
  for (int k = 1; k < screen::kImageBytes; k += 2)
    if (page[k] & 0x80) return true;
  return false;
}

void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Frame control: the whole picture, shown for one blink phase, no disposal or blending.
std::array<std::uint8_t, 26> FrameControl(std::uint32_t sequence, const Raster& raster) {
  std::array<std::uint8_t, 26> c{};
  PutBe32(c.data(), sequence);
  PutBe32(c.data() + 4, static_cast<std::uint32_t>(raster.width));
  PutBe32(c.data() + 8, static_cast<std::uint32_t>(raster.height));
  c[20] = kPhaseFrames >> 8;
  c[21] = kPhaseFrames & 0xFF;
  c[22] = kFramesPerSecond >> 8;
  c[23] = kFramesPerSecond & 0xFF;
  return c;
}

// The second frame's data chunk: its sequence number, then the compressed raster.
Bytes FrameData(std::uint32_t sequence, const Raster& raster) {
  uLongf length = compressBound(static_cast<uLong>(raster.data.size()));
  Bytes chunk(4 + length);
  PutBe32(chunk.data(), sequence);
  compress2(chunk.data() + 4, &length, raster.data.data(), static_cast<uLong>(raster.data.size()),
            kCompression);
  chunk.resize(4 + length);
  return chunk;
}

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void Flush(png_structp) {}

struct Frames {
  const Raster* first;
  const Raster* second;  // null for a still picture
  const Bytes* secondData;
};

// libpng reports failures by longjmp: nothing with a destructor lives in this frame.
bool WritePng(Bytes& out, const Frames& frames) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, Append, Flush);
  const Raster& first = *frames.first;
  png_set_IHDR(png, info, static_cast<png_uint_32>(first.width),
               static_cast<png_uint_32>(first.height), 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i)
    palette[i] = {static_cast<png_byte>(kPalette[i] >> 16), static_cast<png_byte>(kPalette[i] >> 8),
                  static_cast<png_byte>(kPalette[i])};
  png_set_PLTE(png, info, palette, 16);
  png_set_compression_level(png, kCompression);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  if (frames.second) {
    std::uint8_t control[8] = {};
    PutBe32(control, 2);      // frames
    PutBe32(control + 4, 0);  // played without end
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("acTL"), control, sizeof control);
    auto control0 = FrameControl(0, first);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("fcTL"), control0.data(),
                    control0.size());
  }
  for (int y = 0; y < first.height; ++y)
    png_write_row(png, first.data.data() + static_cast<std::size_t>(y) * first.Stride() + 1);
  if (frames.second) {
    auto second = FrameControl(1, *frames.second);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("fcTL"), second.data(), second.size());
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("fdAT"), frames.secondData->data(),
                    frames.secondData->size());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int ImageWidth(Aspect aspect) {
  return aspect == Aspect::NinePixel ? screen::kColumns * 9 : kImageWidth;
}

int ImageHeight(Aspect aspect) {
  return aspect == Aspect::Dos ? kImageHeight * 27 / 20 : kImageHeight;
}

Bytes EncodePng(const screen::ScreenImage& page, const Font& font, Blink blink, bool ice,
                Aspect aspect) {
  Raster first = Drawn(page, font, blink != Blink::Off, ice, aspect);
  Raster second;
  Bytes secondData;
  Frames frames{&first, nullptr, nullptr};
  if (blink == Blink::Animate && !ice && HasBlink(page)) {
    second = Drawn(page, font, false, false, aspect);
    secondData = FrameData(2, second);
    frames = {&first, &second, &secondData};
  }
  Bytes out;
  out.reserve(32 * 1024);
  if (!WritePng(out, frames)) throw std::bad_alloc();
  return out;
}

}  // namespace vk::picture
