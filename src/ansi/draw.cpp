#include "ansi/draw.h"

#include "ansi/ansi.h"

namespace vk::ansi {
namespace {

void Capture(DrawnPage& drawn) {
  drawn.page = screen::VisiblePage();
  drawn.cleared = ScreenCleared();
}

}  // namespace

void PreparePage() {
  // The interpreter's erase commands leave the window as the whole page, so setting it
  // again before each file changes nothing in a run; it makes the first file of a tool
  // start as the run's does.
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  screen::TextBackground(0);
  screen::ClrScr();
  SetScreenCleared(false);
}

bool DrawScreenFile(std::string_view dosName, DrawnPage& drawn, dosfs::Refusal* refused) {
  PreparePage();
  if (!RenderFile(dosName, refused)) return false;
  Capture(drawn);
  return true;
}

void BeginDrawing() {
  PreparePage();
  screen::ClrScr();  // as RenderFile
  StartFile();
}

void DrawPiece(std::span<const std::uint8_t> piece) {
  for (std::uint8_t b : piece) FeedByte(b);
}

void EndDrawing(DrawnPage& drawn) {
  Capture(drawn);
}

void DrawScreenBytes(std::span<const std::uint8_t> content, DrawnPage& drawn) {
  PreparePage();
  RenderBytes(content);
  Capture(drawn);
}

}  // namespace vk::ansi
