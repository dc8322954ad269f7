// --help and --version as the only parameter answer at once; every other call runs the
// program (with empty standard input, one parameter ends in the farewell of the menus).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/support.h"

using namespace vk;

namespace {

using testing_support::RunProcess;

const char* const kUsage =
    "Usage: vurnakel <data files name> <path to ansi files> <list file name>\n"
    "   or: vurnakel                          (the menus)\n"
    "   or: vurnakel --help | --version\n"
    "\n"
    "Compiles the ANSI menu screens (*.ANS) of a QuickBBS board into a data file\n"
    "<data files name>.vkd of packed pages and an index file <data files name>.vki,\n"
    "and stamps each compiled screen with the identity of its page.\n"
    "\n"
    "With exactly three parameters it compiles the screens named in the list file\n"
    "from the directory of the ANSI files and ends, as a scheduled event (cron).\n"
    "With any other number of parameters it starts the menus: Files, Tag Files,\n"
    "Compile, Remove, List, Help and Quit. Without a terminal the keys come from\n"
    "standard input, and its end reads as Esc.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 at every orderly end, fatal messages included; N after\n"
    "\"Runtime error N\" (2, 3, 5, 100, 101); 33 when another run held the same\n"
    "data files all through the wait; 1 when the terminal cannot show the menus;\n"
    "128 + N when ended by signal N.\n"
    "\n"
    "More in the manual page vurnakel(1).\n";

const std::string kFarewell = "Thanks For Using Vurnakel !!!\n\n";
// What the menus say on standard error when they start without a terminal.
std::string Menus(int parameters) {
  return "vurnakel: " + std::to_string(parameters) +
         (parameters == 1 ? " parameter given" : " parameters given") +
         ", not 3: running the menus with keys from standard input\n";
}

struct InfoCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  std::set<std::string> made = {};  // files the run leaves in its directory
};

TEST(InfoRequests, AnswerAloneOrRunTheProgram) {
  const InfoCase cases[] = {
      {{"--help"}, kUsage, ""},
      {{"--version"}, std::string("vurnakel ") + VK_VERSION + "\n", ""},
      // Any other single parameter starts the menus.
      {{"-h"}, kFarewell, Menus(1)},
      {{"--HELP"}, kFarewell, Menus(1)},
      {{"--help="}, kFarewell, Menus(1)},
      {{"-V"}, kFarewell, Menus(1)},
      {{"help"}, kFarewell, Menus(1)},
      // Not alone: the count decides, as for any parameters.
      {{"--help", "--version"}, kFarewell, Menus(2)},
      {{"--version", "x", "y", "z"}, kFarewell, Menus(4)},
      // A run's lock is taken before its list is read, on the directory: no file stays.
      {{"--help", "ansi", "LIST"},
       "",
       "Error 2 at opening LIST (LIST: not found).\n"
       "Fatal Error - Can Not Open List File !!!\n\n",
       {}},
  };
  for (const InfoCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE("vurnakel" + shown);
    testing_support::TempDir dir;
    auto result = RunProcess(VK_VURNAKEL, c.args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    std::set<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      made.insert(e.path().filename());
    EXPECT_EQ(made, c.made);
  }
}

}  // namespace
