// pagedump: draws ANSI screen files with the program's own interpreter onto a page of
// its own, one after the other as a compilation run does (interpreter state carries over),
// and prints the resulting page: 25 rows of text, then with --attrs a blank line and 25
// rows of attributes as two hex digits per cell. For looking at screens and for making
// golden files on purpose. The files are opened as the run opens them but never changed.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "dosfs/io_error.h"
#include "screen/page_text.h"
#include "screen/screen.h"

using namespace vk;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: pagedump [--raw] [--attrs] FILE.ANS...\n"
               "  Draws the files in order on one page and prints its 25 rows.\n"
               "  --raw    print the character bytes as they are (CP437), not as UTF-8\n"
               "  --attrs  then print a blank line and 25 rows of attributes in hex\n");
}

void PrintPage(const screen::ScreenImage& page, bool raw, bool attrs) {
  std::string out = screen::CharacterRows(page, raw);
  if (attrs) out += '\n' + screen::AttributeRows(page);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool raw = false;
  bool attrs = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--raw") {
      raw = true;
    } else if (arg == "--attrs") {
      attrs = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Usage();
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    Usage();
    return 2;
  }

  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::DrawnPage drawn;
  try {
    for (const std::string& name : files) {
      if (!ansi::DrawScreenFile(interpreter, name, drawn)) {
        std::fprintf(stderr, "pagedump: cannot open %s for reading and writing\n", name.c_str());
        return 1;
      }
    }
  } catch (const dosfs::IoError& failed) {
    std::fprintf(stderr, "%s\n", failed.Report().c_str());
    return failed.dosNumber != 0 ? failed.dosNumber : 1;
  }
  PrintPage(drawn.page, raw, attrs);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
