// Test-only: shows a page of code page 437 glyphs and colours through the terminal back-end,
// reads keys until Esc and then prints their codes ("KEYS 0 75 27"). Driven in tmux by
// tests/e2e/terminal.sh.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/program_end.h"
#include "screen/screen.h"
#include "terminal/terminal_backend.h"

using namespace vk;

namespace {

// Fills a row from its first column; row counts from 1. Nothing clips, so more than kColumns bytes
// would run on into the next row.
void PutBytes(screen::ScreenImage& page, int row, const std::vector<int>& bytes,
              std::uint8_t attr) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    page[((row - 1) * screen::kColumns + i) * 2] = static_cast<std::uint8_t>(bytes[i]);
    page[((row - 1) * screen::kColumns + i) * 2 + 1] = attr;
  }
}

void DrawPage() {
  // Rows 1 and 2 are built in this copy and shown together. They bypass screen::Write, which could
  // act on control bytes instead of showing their glyphs.
  screen::ScreenImage page = screen::VisiblePage();
  std::vector<int> controls;
  for (int b = 0x01; b < 0x20; ++b) controls.push_back(b);
  // 0x00 and 0xFF look blank, so the bar makes the end of the row visible.
  controls.insert(controls.end(), {0x7F, 0x00, 0xFF, '|'});
  PutBytes(page, 1, controls, 0x07);
  std::vector<int> boxes;
  for (int b = 0xB0; b < 0xE0; ++b) boxes.push_back(b);
  boxes.insert(boxes.end(), {0xFE, '|'});
  PutBytes(page, 2, boxes, 0x1E);
  screen::SetVisiblePage(page);

  screen::GotoXY(1, 3);
  const int colours[] = {0x1E, 0x4F, 0x8C, 0x70, 0x0A};
  for (int attr : colours) {
    screen::SetTextAttr(static_cast<std::uint8_t>(attr));
    screen::Write("Colour");
  }
  screen::SetTextAttr(0x07);
  screen::GotoXY(1, 4);
  // Comes after the other text, so whoever sees READY knows that the rows above were written
  // first.
  screen::Write("READY " + std::to_string(::getpid()));
  screen::SetCursorShape(screen::kHiddenCursor);
}

}  // namespace

int main() {
  auto backend = terminal::MakeTerminalBackend();
  if (!backend) {
    std::fprintf(stderr, "terminal_probe: no usable terminal\n");
    return 2;
  }
  screen::UseBackend(std::move(backend));
  std::vector<int> codes;
  int status = 0;
  // A ProgramEnd thrown while drawing or reading still leads to the shutdown and the report below,
  // with its exit code as status.
  try {
    DrawPage();
    for (;;) {
      int code = screen::ReadKey();
      // Stored before the test for Esc, so a normal run ends its list with 27.
      codes.push_back(code);
      if (code == 27) break;
    }
  } catch (const ProgramEnd& end) {
    status = end.exitCode;
  }
  // The back-end has to give up the terminal before the result is printed.
  screen::Shutdown();
  std::string line = "KEYS";
  for (int code : codes) line += " " + std::to_string(code);
  std::printf("%s\n", line.c_str());
  return status;
}
