// Console fonts in the PSF formats of the Linux console: version 1 (a 4-byte header, 256 or
// 512 glyphs, 8 pixels wide) and version 2 (a header with its own sizes), either of them
// usually gzip-compressed.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "dosfs/dosfs.h"
#include "picture/picture.h"

namespace vk::picture {
namespace {

// More than any console font needs; a compressed file claiming more is refused.
constexpr std::size_t kMaxFontBytes = 1 << 20;

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string Gunzip(const Bytes& in, Bytes& out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "cannot start decompressing";
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  // The room grows as the stream fills it: a console font is a few KB, and zeroing the
  // whole limit would cost more than drawing a page.
  std::size_t room = 64 * 1024, produced = 0;
  int r = Z_OK;
  for (;;) {
    out.resize(room);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(room - produced);
    r = inflate(&z, Z_FINISH);
    produced = room - z.avail_out;
    if (r == Z_STREAM_END || z.avail_out != 0 || room > kMaxFontBytes) break;
    room = std::min(2 * room, kMaxFontBytes + 1);
  }
  inflateEnd(&z);
  if (r != Z_STREAM_END)
    return produced > kMaxFontBytes ? "larger than 1 MB" : "not a whole gzip stream";
  out.resize(produced);
  return {};
}

}  // namespace

std::string ParseFont(const Bytes& file, Font& font) {
  Bytes inflated;
  const Bytes* bytes = &file;
  if (file.size() >= 2 && file[0] == 0x1F && file[1] == 0x8B) {
    if (std::string e = Gunzip(file, inflated); !e.empty()) return e;
    bytes = &inflated;
  }
  const Bytes& b = *bytes;
  std::size_t glyphs = 0, header = 0, charSize = 0;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    glyphs = (b[2] & 0x01) ? 512 : 256;
    charSize = b[3];
    header = 4;
    if (charSize != kGlyphHeight)
      return "glyphs are " + std::to_string(charSize) + " pixels high, not 16";
  } else if (b.size() >= 32 && Le32(b.data()) == 0x864AB572u) {
    header = Le32(b.data() + 8);
    glyphs = Le32(b.data() + 16);
    charSize = Le32(b.data() + 20);
    std::uint32_t height = Le32(b.data() + 24), width = Le32(b.data() + 28);
    if (width != kGlyphWidth || height != kGlyphHeight || charSize != kGlyphHeight)
      return "glyphs are " + std::to_string(width) + "x" + std::to_string(height) + ", not 8x16";
  } else {
    return "not a PSF font";
  }
  if (glyphs < 256) return "holds " + std::to_string(glyphs) + " glyphs, fewer than 256";
  if (header > b.size() || (b.size() - header) / charSize < 256) return "cut short";
  std::memcpy(font.rows, b.data() + header, sizeof font.rows);
  return {};
}

std::string LoadFont(std::string_view name, Font& font) {
  dosfs::File file;
  if (int error = file.Open(name, dosfs::Mode::Read); error != 0)
    return error == dosfs::kAccessDenied ? "access denied" : "not found";
  Bytes content;
  try {
    if (file.Size() > kMaxFontBytes) return "larger than 1 MB";
    content = file.ReadAll();
    file.Close();
  } catch (const dosfs::IoError& failed) {
    return failed.operation + ": " + failed.cause;
  }
  return ParseFont(content, font);
}

}  // namespace vk::picture
