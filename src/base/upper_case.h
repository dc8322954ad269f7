#pragma once
// Upper-casing as names are compared on DOS: 'a' to 'z' become the byte 32 below; every
// other byte stays, the code page's accented letters included. The one rule for names,
// paths, the directory search and menu keys.
#include <string>
#include <string_view>

namespace vk::base {

// For a char of a name or an int key code alike.
template <typename C>
constexpr C UpperCase(C c) {
  return (c >= 'a' && c <= 'z') ? static_cast<C>(c - 32) : c;
}

// On a copy.
inline std::string UpperCased(std::string_view name) {
  std::string copy(name);
  for (char& c : copy) c = UpperCase(c);
  return copy;
}

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperCase(a[i]) != UpperCase(b[i])) return false;
  return true;
}

}  // namespace vk::base
