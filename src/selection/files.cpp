#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "dosfs.h"
#include "screen.h"
#include "selection.h"
#include "shared.h"
#include "windowkit.h"

namespace selection {
namespace {

constexpr int kFieldLength = 60;
constexpr int kFieldWidth = 24;

// Names as a search delivers them, put into the table only when the search has gone far
// enough: a search with more matches than the table holds must leave the table alone.
std::array<shared::FileEntry, shared::kMaxEntries> found{};

// Only the first length bytes of a name count.
// Byte by byte as unsigned values; a name that begins another is the smaller.
int CompareNames(std::string_view a, std::string_view b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  if (int c = std::memcmp(a.data(), b.data(), common); c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The tags stay with their entry numbers.
void ExchangeNames(shared::FileEntry& a, shared::FileEntry& b) {
  std::swap(a.length, b.length);
  std::swap(a.name, b.name);
}

// The base name: the part before the first '.'.
std::string_view BaseName(std::string_view fileName) {
  return fileName.substr(0, fileName.find('.'));
}

bool AlreadyFound(int count, std::string_view base) {
  for (int i = 0; i < count; ++i)
    if (shared::NameView(found[i]) == base) return true;
  return false;
}

// The first count names of the search into entries 1 to count; tags are left alone.
void StoreFound(int count) {
  for (int i = 0; i < count; ++i) {
    shared::FileEntry& e = shared::Entry(i + 1);
    e.length = found[i].length;
    std::memcpy(e.name, found[i].name, sizeof e.name);
  }
  shared::SetFoundCount(count);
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

void FilesCommand() {
  windowkit::OpenWindow(3, 5, 76, 11, "[ FILES ]");
  windowkit::ShowCursor();
  screen::GotoXY(3, 3);
  screen::Write("Enter Full Data Files Name - No Extension : " +
                shared::DataFilesName().substr(0, kFieldWidth));
  screen::GotoXY(3, 5);
  screen::Write("Enter Path In Which All Ansi Files Are    : " +
                shared::AnsiPath().substr(0, kFieldWidth));

  screen::GotoXY(47, 3);
  std::string dataFilesName = shared::DataFilesName();
  windowkit::EditLine(kFieldLength, kFieldWidth, windowkit::EditableChars(), dataFilesName);
  if (windowkit::EscapePressed()) {
    windowkit::PopScreen();
    windowkit::HideCursor();
    return;
  }
  shared::SetDataFilesName(dataFilesName);

  // Esc here only takes back this field's edit.
  screen::GotoXY(47, 5);
  std::string ansiPath = shared::AnsiPath();
  windowkit::EditLine(kFieldLength, kFieldWidth, windowkit::EditableChars(), ansiPath);
  shared::SetAnsiPath(ansiPath);

  windowkit::PopScreen();
  windowkit::HideCursor();
  shared::BuildSearchMask();
  SearchAnsiFiles();
  shared::SetTaggedCount(shared::FoundCount());
}

void SearchAnsiFiles() {
  windowkit::OpenWindow(20, 9, 60, 13, "[ SEARCHING ]");
  screen::GotoXY(3, 3);
  screen::Write("Searching...");

  dosfs::DirSearch search;
  std::string fileName;
  int result = search.Start(shared::SearchMask(), fileName);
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
    if (count == shared::kMaxEntries) {
      SearchMessage("Too Many Files !!!", true);
      return;
    }
    shared::SetName(found[count++], base);
  }
  StoreFound(count);
  if (result != dosfs::kNoMoreFiles) {
    SearchMessage("Dos Error !!!", false);
    return;
  }
  for (int i = 1; i <= shared::kMaxEntries; ++i) shared::Entry(i).tagged = 1;
  SortFileTable(1, static_cast<std::uint16_t>(count));
  windowkit::PopScreen();
}

void SortFileTable(std::uint16_t first, std::uint16_t last) {
  if (first < 1 || last < first || last > shared::kMaxEntries) return;
  std::uint16_t i = first;
  std::uint16_t j = last;
  // A copy: the entry it comes from may be exchanged while the scans run.
  const shared::FileEntry pivot = shared::Entry((first + last) / 2);
  const std::string_view pivotName = shared::NameView(pivot);
  do {
    while (CompareNames(shared::NameView(shared::Entry(i)), pivotName) < 0) ++i;
    while (CompareNames(shared::NameView(shared::Entry(j)), pivotName) > 0) --j;
    if (i <= j) {
      if (i != j) ExchangeNames(shared::Entry(i), shared::Entry(j));
      ++i;
      if (j != 0) --j;
    }
  } while (i <= j);
  if (i < last) SortFileTable(i, last);
  if (first < j) SortFileTable(first, j);
}

}  // namespace selection
