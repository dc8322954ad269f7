/*
 * Creates the shared Session on first call; later calls return it.
 */
#include "session/session.h"

namespace vk::session {

Session& Current() {
  static Session program;
  return program;
}

}  // namespace vk::session
