#pragma once
// A screen file drawn as the compilation run draws each one. The run, the page dump and
// title tools, the benchmarks and the checks all draw through here, so a golden page and a
// compiled page cannot come from two preparations. The interpreter's state carries over
// from one call to the next, as it does between the files of a run. Each call draws with
// the interpreter given (on its page), or with the program's.
#include <cstdint>
#include <span>
#include <string_view>

#include "ansi/ansi.h"
#include "dosfs/file.h"
#include "screen/screen.h"

namespace vk::ansi {

struct DrawnPage {
  screen::ScreenImage page{};
  bool cleared = false;  // an ESC[2J was met while drawing
};

// What the run does to the page before each file: the whole page as the window,
// background 0, the page cleared (its blanks keep the current foreground and blink), and
// the cleared flag off.
void PreparePage(Interpreter& interpreter = ProgramInterpreter());

// PreparePage, RenderFile, then the page and the cleared flag captured into drawn. False
// when the file cannot be opened for reading and writing; drawn is then unchanged, and
// refused (when given) says why.
bool DrawScreenFile(Interpreter& interpreter, std::string_view dosName, DrawnPage& drawn,
                    dosfs::Refusal* refused = nullptr);
bool DrawScreenFile(std::string_view dosName, DrawnPage& drawn, dosfs::Refusal* refused = nullptr);

// The same for a file read piece by piece by the caller: BeginDrawing, the pieces in
// order, EndDrawing.
void BeginDrawing(Interpreter& interpreter = ProgramInterpreter());
void DrawPiece(std::span<const std::uint8_t> piece);
void DrawPiece(Interpreter& interpreter, std::span<const std::uint8_t> piece);
void EndDrawing(DrawnPage& drawn);
void EndDrawing(Interpreter& interpreter, DrawnPage& drawn);

// The same for a file's content already in memory.
void DrawScreenBytes(Interpreter& interpreter, std::span<const std::uint8_t> content,
                     DrawnPage& drawn);
void DrawScreenBytes(std::span<const std::uint8_t> content, DrawnPage& drawn);

}  // namespace vk::ansi
