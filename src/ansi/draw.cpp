#include "ansi/draw.h"

namespace vk::ansi {
namespace {

void Capture(const Interpreter& interpreter, DrawnPage& drawn) {
  drawn.page = interpreter.OnPage().Cells();
  drawn.cleared = interpreter.ScreenCleared();
}

}  // namespace

void PreparePage(Interpreter& interpreter) {
  // The interpreter's erase commands leave the window as the whole page, so setting it
  // again before each file changes nothing in a run; it makes the first file of a tool
  // start as the run's does.
  screen::Page& page = interpreter.OnPage();
  page.Window(1, 1, screen::kColumns, screen::kRows);
  page.TextBackground(0);
  page.ClrScr();
  interpreter.SetScreenCleared(false);
}

bool DrawScreenFile(Interpreter& interpreter, std::string_view dosName, DrawnPage& drawn,
                    dosfs::Refusal* refused) {
  PreparePage(interpreter);
  if (!interpreter.RenderFile(dosName, refused)) return false;
  Capture(interpreter, drawn);
  return true;
}

bool DrawScreenFile(std::string_view dosName, DrawnPage& drawn, dosfs::Refusal* refused) {
  return DrawScreenFile(ProgramInterpreter(), dosName, drawn, refused);
}

void BeginDrawing(Interpreter& interpreter) {
  PreparePage(interpreter);
  interpreter.OnPage().ClrScr();  // as RenderFile
  interpreter.StartFile();
}

void DrawPiece(Interpreter& interpreter, std::span<const std::uint8_t> piece) {
  interpreter.Feed(piece);
}

void DrawPiece(std::span<const std::uint8_t> piece) {
  DrawPiece(ProgramInterpreter(), piece);
}

void EndDrawing(Interpreter& interpreter, DrawnPage& drawn) {
  Capture(interpreter, drawn);
}

void EndDrawing(DrawnPage& drawn) {
  EndDrawing(ProgramInterpreter(), drawn);
}

void DrawScreenBytes(Interpreter& interpreter, std::span<const std::uint8_t> content,
                     DrawnPage& drawn) {
  PreparePage(interpreter);
  interpreter.RenderBytes(content);
  Capture(interpreter, drawn);
}

void DrawScreenBytes(std::span<const std::uint8_t> content, DrawnPage& drawn) {
  DrawScreenBytes(ProgramInterpreter(), content, drawn);
}

}  // namespace vk::ansi
