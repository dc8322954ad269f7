#pragma once
// One rule for names between the program and the disk. Inside the program every name is
// bytes of the page's code page, as on DOS: what the page shows, what the line editor
// holds, what a list file record stores. At the disk, on the command line and in the lines
// left behind on the terminal, names are in the encoding of the locale:
// - under a UTF-8 locale the bytes 0x80-0xFF are the code page's characters in UTF-8, and
//   the bytes 0x00-0x7F are ASCII both ways (the pictures the page shows for the control
//   codes are the page's own: a control code in a name stays that control code, and no
//   name may hold one anyway);
// - under any other locale the bytes pass through unchanged both ways.
// A name on disk that is not valid UTF-8, or holds a character the code page cannot spell,
// has no spelling inside the program.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vk::dosfs {

// The rule in force: bytes until told otherwise.
void UseUtf8Names(const std::array<char32_t, 256>& codePage);
void UseByteNames();
bool Utf8Names();

// Whether the environment's locale (LC_ALL, else LC_CTYPE, else LANG) encodes in UTF-8.
// The program's own locale is left as it is.
bool LocaleIsUtf8();

// A name (or any text) of the program as the locale writes it; every byte has a spelling.
std::string ToLocale(std::string_view text);
// Text in the locale's encoding as the program's bytes; nothing when it has no spelling.
std::optional<std::string> FromLocale(std::string_view text);
// The same, with '?' for each character or stray byte that has no spelling: for naming
// something that was refused.
std::string FromLocaleMarked(std::string_view text);

}  // namespace vk::dosfs
