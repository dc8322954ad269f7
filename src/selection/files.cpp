#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "dosfs/dosfs.h"
#include "screen/screen.h"
#include "selection/internal.h"
#include "selection/selection.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::selection {
namespace {

constexpr int kFieldLength = 60;
constexpr int kFieldWidth = 24;

struct State {
  // Names as a search delivers them, put into the table only when the search has gone far
  // enough: a search with more matches than the table holds must leave the table alone.
  std::array<session::FileEntry, session::kMaxEntries> found{};
};

State state;

// Only the first length bytes of a name count.
// Byte by byte as unsigned values; a name that begins another is the smaller.
int CompareNames(std::string_view a, std::string_view b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  if (int c = std::memcmp(a.data(), b.data(), common); c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The tags stay with their entry numbers.
void ExchangeNames(session::FileEntry& a, session::FileEntry& b) {
  std::swap(a.length, b.length);
  std::swap(a.name, b.name);
}

// The base name: the part before the first '.'.
std::string_view BaseName(std::string_view fileName) {
  return fileName.substr(0, fileName.find('.'));
}

bool AlreadyFound(int count, std::string_view base) {
  for (int i = 0; i < count; ++i)
    if (session::NameView(state.found[i]) == base) return true;
  return false;
}

// The first count names of the search into entries 1 to count; tags are left alone.
void StoreFound(int count) {
  session::Session& s = session::Current();
  for (int i = 0; i < count; ++i) {
    session::FileEntry& e = s.FileTable[i + 1];
    e.length = state.found[i].length;
    std::memcpy(e.name, state.found[i].name, sizeof e.name);
  }
  s.FoundCount = count;
}

// A message behind "Searching..." until a key is pressed; the key is discarded.
void SearchMessage(const char* text, bool high) {
  if (high) screen::HighVideo();
  screen::Write(text);
  if (high) screen::LowVideo();
  screen::Notice(text);
  screen::ReadKey();
  windowkit::PopScreen();
}

}  // namespace

void ResetSelection() {
  state = {};
  detail::ResetTagState();
}

void FilesCommand() {
  session::Session& s = session::Current();
  windowkit::OpenWindow(3, 5, 76, 11, "[ FILES ]");
  windowkit::ShowCursor();
  screen::GotoXY(3, 3);
  screen::Write("Enter Full Data Files Name - No Extension : " +
                s.DataFilesName.substr(0, kFieldWidth));
  screen::GotoXY(3, 5);
  screen::Write("Enter Path In Which All Ansi Files Are    : " + s.AnsiPath.substr(0, kFieldWidth));

  screen::GotoXY(47, 3);
  std::string dataFilesName = s.DataFilesName;
  windowkit::EditLine(kFieldLength, kFieldWidth, windowkit::EditableChars(), dataFilesName);
  if (windowkit::EscapePressed()) {
    windowkit::PopScreen();
    windowkit::HideCursor();
    return;
  }
  s.DataFilesName = dataFilesName;

  // Esc here only takes back this field's edit.
  screen::GotoXY(47, 5);
  std::string ansiPath = s.AnsiPath;
  windowkit::EditLine(kFieldLength, kFieldWidth, windowkit::EditableChars(), ansiPath);
  s.AnsiPath = ansiPath;

  windowkit::PopScreen();
  windowkit::HideCursor();
  session::BuildSearchMask();
  SearchAnsiFiles();
  s.TaggedCount = s.FoundCount;
}

void SearchAnsiFiles() {
  windowkit::OpenWindow(20, 9, 60, 13, "[ SEARCHING ]");
  screen::GotoXY(3, 3);
  screen::Write("Searching...");
  screen::Show();  // a large or slow directory takes a while

  dosfs::DirSearch search;
  std::string fileName;
  int result = search.Start(session::Current().SearchMask, fileName);
  if (result == dosfs::kNoMoreFiles) {
    SearchMessage("No Files Found !!!", true);
    return;
  }
  if (result != 0) {
    SearchMessage("Dos Error !!!", true);
    return;
  }

  int count = 0;
  for (; result == 0; result = search.Next(fileName)) {
    std::string_view base = BaseName(fileName);
    // Two spellings of one name, where case counts, lead to one file.
    if (AlreadyFound(count, base)) continue;
    if (count == session::kMaxEntries) {
      SearchMessage("Too Many Files !!!", true);
      return;
    }
    session::SetName(state.found[count++], base);
  }
  StoreFound(count);
  if (result != dosfs::kNoMoreFiles) {
    SearchMessage("Dos Error !!!", false);
    return;
  }
  for (int i = 1; i <= session::kMaxEntries; ++i) session::Current().FileTable[i].tagged = 1;
  SortFileTable(1, static_cast<std::uint16_t>(count));
  windowkit::PopScreen();
}

void SortFileTable(std::uint16_t first, std::uint16_t last) {
  if (first < 1 || last < first || last > session::kMaxEntries) return;
  session::FileTable& table = session::Current().FileTable;
  std::uint16_t i = first;
  std::uint16_t j = last;
  // A copy: the entry it comes from may be exchanged while the scans run.
  const session::FileEntry pivot = table[(first + last) / 2];
  const std::string_view pivotName = session::NameView(pivot);
  do {
    while (CompareNames(session::NameView(table[i]), pivotName) < 0) ++i;
    while (CompareNames(session::NameView(table[j]), pivotName) > 0) --j;
    if (i <= j) {
      if (i != j) ExchangeNames(table[i], table[j]);
      ++i;
      if (j != 0) --j;
    }
  } while (i <= j);
  if (i < last) SortFileTable(i, last);
  if (first < j) SortFileTable(first, j);
}

}  // namespace vk::selection
