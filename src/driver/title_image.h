#pragma once
// The built-in title page: a 4000-byte page image made at build time by drawing
// title/TITLE.ANS with the program's own interpreter, and its checksum taken at the same
// time. The page is copied onto the screen whole, never interpreted at run time.
#include <array>
#include <cstdint>
#include <span>

namespace vk::driver {

// 25 rows of 80 cells, each a CP437 character byte then an attribute byte.
extern const std::array<std::uint8_t, 4000> kTitleScreen;
// TitleChecksum of kTitleScreen as it was made.
extern const std::uint32_t kTitleChecksum;

// CRC-32 as zip and PNG use it: reflected polynomial 0xEDB88320, starting at 0xFFFFFFFF,
// inverted at the end ("123456789" gives 0xCBF43926).
std::uint32_t TitleChecksum(std::span<const std::uint8_t> bytes);

// Copies kTitleScreen into page and tells whether the bytes copied have the checksum it
// was made with. The bytes are read from the image itself, one by one, so that the check
// and the page see the same bytes: an optimiser may not put a copy of its own (which
// the check would not see) in their place.
bool CopyTitleScreen(std::array<std::uint8_t, 4000>& page);

// Whether kTitleScreen still has the checksum it was made with.
bool TitleScreenIntact();

}  // namespace vk::driver
