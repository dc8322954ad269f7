#include "dosfs/encoding.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "dosfs/sys.h"

namespace vk::dosfs {
namespace {

// The byte of the code page for character c; false when it has none.
bool ByteOf(const sys::NameRule& rule, char32_t c, char& b) {
  if (c < 0x80) {
    b = static_cast<char>(c);
    return true;
  }
  auto it = std::lower_bound(rule.bytes.begin(), rule.bytes.end(), std::pair(c, std::uint8_t{0}));
  if (it == rule.bytes.end() || it->first != c) return false;
  b = static_cast<char>(it->second);
  return true;
}

bool Utf8Codeset(const char* codeset) {
  return codeset != nullptr &&
         (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0);
}

}  // namespace

void UseUtf8Names(const std::array<char32_t, 256>& codePage) {
  sys::NameRule& rule = sys::Current().names;
  rule.utf8 = true;
  rule.codePage = codePage;
  rule.bytes.clear();
  for (int b = 0x80; b <= 0xFF; ++b)
    if (codePage[b] >= 0x80) rule.bytes.emplace_back(codePage[b], static_cast<std::uint8_t>(b));
  std::sort(rule.bytes.begin(), rule.bytes.end());
}

void UseByteNames() {
  sys::Current().names = {};
}

bool Utf8Names() {
  return sys::Current().names.utf8;
}

bool LocaleIsUtf8() {
  locale_t mine = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (mine != static_cast<locale_t>(0)) {
    bool utf8 = Utf8Codeset(::nl_langinfo_l(CODESET, mine));
    ::freelocale(mine);
    return utf8;
  }
  // A locale named but not installed: its name still says how the shell encodes.
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* v = std::getenv(var); v != nullptr && *v != '\0') {
      name = v;
      break;
    }
  if (name == nullptr) return false;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string codeset(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return Utf8Codeset(codeset.c_str());
}

std::string ToLocale(std::string_view text) {
  const sys::NameRule& rule = sys::Current().names;
  if (!rule.utf8) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    base::AppendUtf8(out, b < 0x80 ? b : rule.codePage[b]);
  }
  return out;
}

namespace {

// The code page's spelling of a name read in the locale's encoding; with mark, '?' for
// each character or stray byte that has none, else nothing at the first of them.
std::optional<std::string> Spelled(std::string_view text, bool mark) {
  const sys::NameRule& rule = sys::Current().names;
  if (!rule.utf8) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    char b = 0;
    if (base::NextUtf8(text, i, c) && ByteOf(rule, c, b))
      out += b;
    else if (mark)
      out += '?';
    else
      return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> FromLocale(std::string_view text) {
  return Spelled(text, false);
}

std::string FromLocaleMarked(std::string_view text) {
  return *Spelled(text, true);
}

}  // namespace vk::dosfs
