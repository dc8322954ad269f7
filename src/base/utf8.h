#pragma once
// UTF-8 for a character and back: the one encoder for the page's glyphs and the disk's
// names, and the one strict decoder for names and the text that prints them.
#include <cstddef>
#include <string>
#include <string_view>

namespace vk::base {

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of UTF-8 text at i, strictly: no overlong form, no surrogate, nothing
// above U+10FFFF. False for a sequence that is none; i is then past its lead byte and the
// continuation bytes that fitted, so that a byte which starts afresh is read next.
inline bool NextUtf8(std::string_view text, std::size_t& i, char32_t& c) {
  auto lead = static_cast<unsigned char>(text[i++]);
  int more = 0;
  if (lead < 0x80) {
    c = lead;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    c = lead & 0x07;
  } else {
    return false;
  }
  for (int k = 0; k < more; ++k) {
    if (i == text.size()) return false;
    auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
    ++i;
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  return c >= kLeast[more] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace vk::base
