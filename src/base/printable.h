#pragma once
// Text from outside (a name from the disk, a parameter) as a terminal or a log may show it:
// a name can hold any byte, and one holding ESC or a C1 code would otherwise drive the
// terminal that shows the line.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace vk::base {

// In UTF-8 text, printable ASCII and whole characters from U+00A0 stay and every other
// byte is written as \xHH. In text of a single-byte encoding (utf8 false) only the
// control bytes 0x00-0x1F and 0x7F are written so; the other bytes are the encoding's.
inline std::string Printable(std::string_view text, bool utf8 = true) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    char32_t c = 0;
    bool keep;
    if (utf8) {
      keep = NextUtf8(text, i, c) && (c < 0x80 ? c >= 0x20 && c < 0x7F : c >= 0xA0);
    } else {
      auto b = static_cast<unsigned char>(text[i++]);
      keep = b >= 0x20 && b != 0x7F;
    }
    if (keep) {
      out.append(text.substr(start, i - start));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[start]));
      out += hex;
      i = start + 1;
    }
  }
  return out;
}

}  // namespace vk::base
