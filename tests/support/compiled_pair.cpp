/*
 * Writes a fixed set of screens to disk, compiles them with an in-process run and loads the
 * result. CompileFixture has to succeed before LoadFixture is of use, and both work on relative
 * paths, so the current directory must stay the same between them.
 */
#include "support/compiled_pair.h"

#include <filesystem>

#include "support/in_process.h"

namespace vk::testing_support {

const std::vector<Screen>& FixtureScreens() {
  static const std::vector<Screen> screens = {
      {"HELLO", "\x1b[1;33mHello\r\n\x1b[0;36mWorld \xdb\xb1\xb0\x1b[5;31m!"},
      {"ERASE", "\x1b[2J\x1b[44m Blue \x1b[0m\x1b[3;10Hrow 3"},
      {"EMPTY", ""},
  };
  return screens;
}

bool CompileFixture() {
  // A directory left from an earlier call is no error here.
  std::filesystem::create_directory("ANSI");
  std::vector<std::string> names;
  for (const Screen& s : FixtureScreens()) {
    testing_support::WriteText("ANSI/" + s.name + ".ANS", s.content);
    names.push_back(s.name);
  }
  testing_support::WriteBytes("LIST", testing_support::ListFile(names));
  testing_support::SessionResult r = testing_support::RunSession({"MENUS", "ANSI", "LIST"});
  return r.exitCode == 0 && testing_support::Exists("MENUS.vkd");
}

formats::Pair LoadFixture() {
  base::Result<formats::Pair, dosfs::IoError> loaded = formats::LoadPair("MENUS");
  // A failed load gives a default-constructed pair, not an error.
  return loaded ? loaded.value() : formats::Pair{};
}

}  // namespace vk::testing_support
