#pragma once
// A page as the text grids that the page dump tool prints, vkview dumps and the golden
// files hold: 25 rows of the 80 characters, a blank line, 25 rows of the 80 attributes.
#include <string>

#include "screen/screen.h"

namespace vk::screen {

// Each row ends in a line feed. The characters as UTF-8 of the code page with the null
// character as a blank, or, raw, as the bytes they are.
std::string CharacterRows(const ScreenImage& page, bool raw = false);
// Two upper-case hex digits a cell.
std::string AttributeRows(const ScreenImage& page);
// CharacterRows, a blank line, AttributeRows.
std::string PageGrids(const ScreenImage& page);

}  // namespace vk::screen
