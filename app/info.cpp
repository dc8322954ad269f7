/*
 * Decides from the parameter list alone whether a text answers the call. A returned string is what
 * the caller prints before it ends; an empty optional lets the run go on.
 */
#include "app/info.h"

namespace vk::app {
namespace {

// Goes out through fputs as it stands, so the text carries its own final newline.
constexpr const char* kUsage =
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

}  // namespace

std::optional<std::string> InfoText(const std::vector<std::string>& parameters) {
  // The count comes first: parameters[0] exists below, and --help beside a second parameter is
  // left to the run as an ordinary parameter.
  if (parameters.size() != 1) return std::nullopt;
  if (parameters[0] == "--help") return kUsage;
  // The std::string in front makes each + an append, since two bare literals cannot be added.
  if (parameters[0] == "--version") return std::string("vurnakel ") + VK_VERSION + "\n";
  return std::nullopt;
}

}  // namespace vk::app
