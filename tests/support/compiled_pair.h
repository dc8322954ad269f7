#pragma once
// A small compiled pair: three screens compiled in-process by the program itself, in the
// current directory (ANSI/ and MENUS.vkd, MENUS.vki).
#include <string>
#include <vector>

#include "formats/formats.h"
#include "support/support.h"

namespace vk::testing_support {

// Contents of the fixture screens, in list order: a coloured text, one that erases the
// screen, an empty one.
struct Screen {
  std::string name;
  std::string content;
};
const std::vector<Screen>& FixtureScreens();

// Writes the screens into ANSI/ and compiles them into MENUS; false if the run failed.
bool CompileFixture();

// The pair as the current directory holds it.
formats::Pair LoadFixture();

}  // namespace vk::testing_support
