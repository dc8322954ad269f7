#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfs/dosfs.h"
#include "screen/screen.h"
#include "selection/selection.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::selection {
namespace {

constexpr int kFieldLength = 60;
constexpr int kFieldWidth = 24;

// Names as a search delivers them, put into the table only when the search has gone far
// enough: a search with more matches than the table holds must leave the table alone.
using Found = std::vector<session::FileEntry>;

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

bool AlreadyFound(const Found& found, std::string_view base) {
  for (const session::FileEntry& entry : found)
    if (session::NameView(entry) == base) return true;
  return false;
}

// The names of the search into entries 1 to their count; tags are left alone.
void StoreFound(session::Session& s, const Found& found) {
  const int count = static_cast<int>(found.size());
  for (int i = 0; i < count; ++i) {
    session::FileEntry& e = s.FileTable[i + 1];
    e.length = found[i].length;
    std::memcpy(e.name, found[i].name, sizeof e.name);
  }
  s.FoundCount = count;
}

// A message behind "Searching..." until a key is pressed; the key is discarded.
// A failed search names the directory, as the disk has it, and the cause in the log.
void SearchMessage(const char* text, bool high, const dosfs::IoError* why = nullptr) {
  if (why != nullptr) screen::Notice(why->LogLine());
  if (high) screen::HighVideo();
  screen::Write(text);
  if (high) screen::LowVideo();
  screen::Notice(text);
  screen::ReadKey();
  windowkit::PopScreen();
}

dosfs::IoError SearchFailure(const session::Session& s, int error) {
  return dosfs::Explain(error, "searching", session::AnsiDirectoryPrefix(s), dosfs::Intent::Search);
}

}  // namespace

void FilesCommand(session::Session& s) {
  windowkit::OpenWindow(3, 5, 76, 11, "[ FILES ]");
  windowkit::ShowCursor();
  screen::GotoXY(3, 3);
  screen::Write("Enter Full Data Files Name - No Extension : " +
                s.DataFilesName.substr(0, kFieldWidth));
  screen::GotoXY(3, 5);
  screen::Write("Enter Path In Which All Ansi Files Are    : " + s.AnsiPath.substr(0, kFieldWidth));

  screen::GotoXY(47, 3);
  std::string dataFilesName = s.DataFilesName;
  if (windowkit::EditLine(kFieldLength, kFieldWidth, windowkit::EditableChars(), dataFilesName) ==
      windowkit::EditEnd::Esc) {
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
  session::BuildSearchMask(s);
  SearchAnsiFiles(s);
  s.TaggedCount = s.FoundCount;
}

void SearchAnsiFiles(session::Session& s) {
  windowkit::OpenWindow(20, 9, 60, 13, "[ SEARCHING ]");
  screen::GotoXY(3, 3);
  screen::Write("Searching...");
  screen::Show();  // a large or slow directory takes a while

  dosfs::DirSearch search;
  std::string fileName;
  int result = search.Start(s.SearchMask, fileName);
  if (result == dosfs::kNoMoreFiles) {
    SearchMessage("No Files Found !!!", true);
    return;
  }
  if (result != 0) {
    const dosfs::IoError why = SearchFailure(s, result);
    SearchMessage("Dos Error !!!", true, &why);
    return;
  }

  Found found;
  for (; result == 0; result = search.Next(fileName)) {
    std::string_view base = BaseName(fileName);
    // Two spellings of one name, where case counts, lead to one file.
    if (AlreadyFound(found, base)) continue;
    if (found.size() == std::size_t{session::kMaxEntries}) {
      SearchMessage("Too Many Files !!!", true);
      return;
    }
    session::SetName(found.emplace_back(), base);
  }
  StoreFound(s, found);
  if (result != dosfs::kNoMoreFiles) {
    const dosfs::IoError why = SearchFailure(s, result);
    SearchMessage("Dos Error !!!", false, &why);
    return;
  }
  for (int i = 1; i <= session::kMaxEntries; ++i) s.FileTable[i].tagged = 1;
  SortFileTable(s.FileTable, 1, static_cast<std::uint16_t>(found.size()));
  windowkit::PopScreen();
}

void SortFileTable(session::FileTable& table, std::uint16_t first, std::uint16_t last) {
  if (first < 1 || last < first || last > session::kMaxEntries) return;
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
  if (i < last) SortFileTable(table, i, last);
  if (first < j) SortFileTable(table, first, j);
}

}  // namespace vk::selection
