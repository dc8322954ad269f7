#pragma once
// Choosing the screens to compile: the Files dialog and the directory search that fill the
// file table, the tag screen, and the List command that saves the tagged names.
#include <cstdint>

namespace vk::selection {

// The module's own state to its start values (the search's names, the tag screen's
// entries). For test sessions in one process.
void ResetSelection();

// Asks for the data files name and the ANSI directory, then searches that directory.
void FilesCommand();
// Refills the table from the directory of SearchMask: on a complete search the base names
// (upper case, as the search reports them) in ascending order, every tag of the table set,
// FoundCount their number. Nothing found, an unreadable directory or more matches than the
// table holds (the last shown as "Too Many Files !!!") leave the table as it was; a search
// that fails part-way keeps the names stored so far, untagged as they were and unsorted.
// Names that DOS could not hold are not found; one base name is stored once.
void SearchAnsiFiles();
// Sorts the names of entries first to last in place, ascending byte by byte; tags stay
// with their entry numbers.
void SortFileTable(std::uint16_t first, std::uint16_t last);

// Shows the table on the tag screen over the main frame, which drawMainFrame draws on the
// whole-page window, then counts the tagged entries into TaggedCount.
void TagFilesCommand(void (*drawMainFrame)());
// The tag screen for entries 1 to n (n >= 1) until Esc; it changes only tags.
void TagScreen(int n);
// The entry at list column col, row row of the running tag screen, in the selection or the
// window colours.
void DrawTagEntry(int col, int row, bool highlighted);
// The 75 places of the page beginning with list column firstCol, in the window colours;
// places past the last entry are blanked.
void DrawTagPage(int firstCol);

// Saves the tagged entries, in table order, as the list file named in the dialog. The file
// is put in place whole or not at all; an empty name is a file that cannot be created.
void ListCommand();

}  // namespace vk::selection
