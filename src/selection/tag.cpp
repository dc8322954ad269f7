/*
 * Runs a full-page list in which a moving highlight picks entries and toggles their tags. Entries
 * run down columns of fifteen, five columns to a page, so column and row together give the entry
 * number. The command saves the screen, has the main frame drawn, hands control to the key loop,
 * and afterwards recounts the tags for the session. The loop keeps its place in three locals:
 * highlighted column, highlighted row and the first column of the page shown.
 */
#include <string>

#include "screen/keys.h"
#include "screen/screen.h"
#include "selection/selection.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::selection {
namespace {

constexpr int kListRows = 15;  // entries in one list column
constexpr int kPageCols = 5;   // list columns on one page
constexpr int kPlaces = kListRows * kPageCols;
using screen::code::kEnter;
using screen::code::kEsc;
using screen::code::kSpace;
constexpr std::uint8_t kTagMark = 254;

// Takes a list column of the whole table and wraps it to the page: columns 2 and 7 both start at
// cell 24.
int PlaceColumn(int col) {
  return ((col - 1) % kPageCols) * 12 + 12;
}
int PlaceRow(int row) {
  return row + 2;
}

// Marker, name, blanks up to eight characters: ten cells.
void WriteEntry(const session::FileEntry& entry) {
  if (entry.tagged != 0) {
    screen::Write(kTagMark);
    screen::Write(' ');
  } else {
    screen::Write("  ");
  }
  std::string name = session::NameOf(entry);
  screen::Write(name + std::string(session::kMaxNameLength - name.size(), ' '));
}

}  // namespace

void TagFilesCommand(session::Session& s, void (*drawMainFrame)()) {
  if (s.FoundCount == 0) {
    windowkit::ShowNoFiles("No Files To Tag !!!");
    return;
  }
  int n = s.FoundCount < session::kMaxEntries ? s.FoundCount : session::kMaxEntries;
  windowkit::PushScreen();
  // The frame is drawn in whole-page coordinates, so any smaller window left active has to be
  // widened first.
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  drawMainFrame();
  TagScreen(s.FileTable, n);

  // Recounted from the table because the tag screen changes only tags; ForEachTagged takes its
  // number of steps from this count.
  int untagged = 0;
  for (int e = 1; e <= n; ++e)
    if (s.FileTable[e].tagged == 0) ++untagged;
  s.TaggedCount = n - untagged;

  screen::Window(2, 4, 76, 23);
  screen::ClrScr();
  if (s.TaggedCount == 0) {
    screen::HighVideo();
    screen::GotoXY(6, 18);
    screen::Write("No Files Selected !!!");
    screen::LowVideo();
    screen::Notice("No Files Selected !!!");
    screen::ReadKey();
  }
  windowkit::PopScreen();
}

void TagScreen(session::FileTable& table, int n) {
  // Entries on the tag screen: 1 to listCount.
  const int listCount = n < session::kMaxEntries ? n : session::kMaxEntries;
  windowkit::OpenWindow(1, 1, 75, 22, "[ TAG FILES ]");
  screen::GotoXY(3, 19);
  screen::Write(" <\x18> <\x19> <\x1A> <\x1B> <PgDn> <PgUp> <Home> <End> - Move");
  screen::GotoXY(3, 20);
  screen::Write(" <CR> <Space> - Toggle  <Esc> - Finish");

  // The last entry's place: 32 entries give column 3, row 2, while 30 give column 2, row 15. With
  // n below 1 the row would come out as 0.
  const int lastCol = (listCount - 1) / kListRows + 1;
  const int lastRow = (listCount - 1) % kListRows + 1;
  int col = 1, row = 1, firstCol = 1;
  DrawTagPage(table, listCount, 1);

  int key;
  do {
    DrawTagEntry(table, col, row, true);
    key = screen::ReadKey();
    // A first code of 0 announces a second read that holds the scan code; other keys leave move at
    // 0.
    int move = key == 0 ? screen::ReadKey() : 0;
    DrawTagEntry(table, col, row, false);

    if (key == kSpace || key == kEnter) {
      session::FileEntry& entry = table[(col - 1) * kListRows + row];
      entry.tagged = entry.tagged != 0 ? 0 : 1;
      // Redrawn before the highlight moves on, since a step within the page repaints only single
      // entries and the new marker would not show.
      DrawTagEntry(table, col, row, false);
      move = screen::scan::kDown;
    }

    switch (move) {
      case screen::scan::kHome:
        col = row = 1;
        if (firstCol != 1) {
          firstCol = 1;
          DrawTagPage(table, listCount, 1);
        }
        break;
      case screen::scan::kEnd:
        col = lastCol;
        row = lastRow;
        // Pages start at columns 1, 6, 11 and so on; last column 7 gives 6.
        firstCol = (lastCol - 1) / kPageCols * kPageCols + 1;
        DrawTagPage(table, listCount, firstCol);
        break;
      case screen::scan::kUp:
        if (--row < 1) {
          row = kListRows;
          // Going up from the very first entry lands in column 0 and is put back to column 1, row
          // 1.
          if (--col < 1) col = row = 1;
          if (col < firstCol) {
            firstCol -= kPageCols;
            DrawTagPage(table, listCount, firstCol);
          }
        }
        break;
      case screen::scan::kDown:
        ++row;
        // Keeps the highlight on an existing entry: the last column may be partly filled.
        if (col == lastCol && row > lastRow) row = lastRow;
        if (row > kListRows && col < lastCol) {
          row = 1;
          ++col;
          if (col - firstCol > kPageCols - 1) {
            firstCol = col;
            DrawTagPage(table, listCount, firstCol);
          }
        }
        break;
      case screen::scan::kLeft:
        if (col > 1) --col;
        if (col < firstCol) {
          firstCol -= kPageCols;
          DrawTagPage(table, listCount, firstCol);
        }
        break;
      case screen::scan::kRight:
        if (col < lastCol) ++col;
        // Moving right keeps the row, which may lie below the end of a shorter last column.
        if (col == lastCol && row > lastRow) row = lastRow;
        if (col - firstCol > kPageCols - 1) {
          firstCol = col;
          DrawTagPage(table, listCount, firstCol);
        }
        break;
      // PgUp turns forward, to higher entry numbers; PgDn back.
      case screen::scan::kPgUp:
        // On the last page the start stays put, but the highlight still returns to its first
        // entry.
        if (firstCol + kPageCols <= lastCol) firstCol += kPageCols;
        DrawTagPage(table, listCount, firstCol);
        col = firstCol;
        row = 1;
        break;
      case screen::scan::kPgDn:
        firstCol = firstCol - kPageCols < 1 ? 1 : firstCol - kPageCols;
        DrawTagPage(table, listCount, firstCol);
        col = firstCol;
        row = 1;
        break;
      default:
        break;
    }
  } while (key != kEsc);
  windowkit::PopScreen();
}

void DrawTagEntry(const session::FileTable& table, int col, int row, bool highlighted) {
  if (highlighted)
    windowkit::UseSelectColours();
  else
    windowkit::UseWindowColours();
  screen::GotoXY(PlaceColumn(col), PlaceRow(row));
  WriteEntry(table[(col - 1) * kListRows + row]);
}

void DrawTagPage(const session::FileTable& table, int listCount, int firstCol) {
  windowkit::UseWindowColours();
  for (int p = 1; p <= kPlaces; ++p) {
    // With firstCol 6, place 17 is entry 92, drawn in the second column, second row.
    int entry = (firstCol - 1) * kListRows + p;
    screen::GotoXY(PlaceColumn((p - 1) / kListRows + 1), PlaceRow((p - 1) % kListRows + 1));
    // Places past the list are overwritten with ten blanks, the width of an entry, so nothing of
    // the previous page remains.
    if (entry <= listCount)
      WriteEntry(table[entry]);
    else
      screen::Write(std::string(10, ' '));
  }
}

}  // namespace vk::selection
