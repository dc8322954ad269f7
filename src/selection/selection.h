#pragma once
// Choosing the screens to compile: the Files dialog and the directory search that fill the
// file table, the tag screen, and the List command that saves the tagged names.
#include <cstdint>

#include "session/session.h"

namespace vk::selection {

// Asks for the data files name and the ANSI directory, then searches that directory.
void FilesCommand(session::Session& session);
// Refills the table from the directory of SearchMask: on a complete search the base names
// (upper case, as the search reports them) in ascending order, every tag of the table set,
// FoundCount their number. Nothing found, an unreadable directory or more matches than the
// table holds (the last shown as "Too Many Files !!!") leave the table as it was; a search
// that fails part-way keeps the names stored so far, untagged as they were and unsorted.
// Names that DOS could not hold are not found; one base name is stored once.
void SearchAnsiFiles(session::Session& session);
// Sorts the names of entries first to last in place, ascending byte by byte; tags stay
// with their entry numbers.
void SortFileTable(session::FileTable& table, std::uint16_t first, std::uint16_t last);

// Shows the table on the tag screen over the main frame, which drawMainFrame draws on the
// whole-page window, then counts the tagged entries into TaggedCount.
void TagFilesCommand(session::Session& session, void (*drawMainFrame)());
// The tag screen for entries 1 to n (n >= 1) of table until Esc; it changes only tags.
void TagScreen(session::FileTable& table, int n);
// The entry at list column col, row row of the tag screen, in the selection or the window
// colours.
void DrawTagEntry(const session::FileTable& table, int col, int row, bool highlighted);
// The 75 places of the page beginning with list column firstCol, in the window colours;
// places past entry listCount are blanked.
void DrawTagPage(const session::FileTable& table, int listCount, int firstCol);

// Saves the tagged entries, in table order, as the list file named in the dialog. The file
// is put in place whole or not at all; an empty name is a file that cannot be created.
void ListCommand(session::Session& session);

}  // namespace vk::selection
