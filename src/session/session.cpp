#include "session/session.h"

namespace vk::session {

Session& Current() {
  static Session program;
  return program;
}

std::string UpperCased(std::string_view name) {
  std::string copy(name);
  for (char& c : copy)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return copy;
}

}  // namespace vk::session
