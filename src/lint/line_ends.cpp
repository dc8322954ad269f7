// Line ends from Unix editors: on a DOS page a line feed only moves down, so every line
// behind a bare one starts in the column where the line before it ended.
#include <algorithm>
#include <string>

#include "lint/checks.h"

namespace vk::lint {

// Offsets of the bare line feeds in ascending order, which the copying in WithDosLineEnds relies
// on. The scan stops at tailAt, so feeds in the SAUCE tail are neither reported nor changed.
// "a\n\r\n\n" gives 1 and 4.
std::vector<std::size_t> LineFeedsWithoutCr(std::span<const std::uint8_t> content) {
  std::optional<Sauce> sauce = ReadSauce(content);
  const std::size_t end = sauce ? sauce->tailAt : content.size();
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < end; ++i)
    if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r')) found.push_back(i);
  return found;
}

std::vector<std::uint8_t> WithDosLineEnds(std::span<const std::uint8_t> content,
                                          std::size_t& added) {
  std::vector<std::size_t> bare = LineFeedsWithoutCr(content);
  added = bare.size();
  std::vector<std::uint8_t> out;
  out.reserve(content.size() + bare.size());
  std::size_t from = 0;
  for (std::size_t at : bare) {
    // Copies up to the feed but not the feed itself, which opens the next stretch behind the new
    // carriage return.
    out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(from),
               content.begin() + static_cast<std::ptrdiff_t>(at));
    out.push_back('\r');
    from = at;
  }
  out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(from), content.end());
  // SAUCE is read again from out because the added bytes have moved the record. A file size of 0
  // is left at 0.
  if (std::optional<Sauce> sauce = ReadSauce(out); sauce && sauce->fileSize != 0 && added > 0) {
    const std::uint64_t grown = std::uint64_t{sauce->fileSize} + added;
    // Summed in 64 bits and capped, so a size near the 32-bit limit does not wrap to a small one.
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(grown, 0xFFFFFFFFu));
    // Low byte first: 0x1234 is stored as 34 12 00 00.
    for (int i = 0; i < 4; ++i)
      out[sauce->recordAt + kSauceFileSizeAt + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(size >> (8 * i));
  }
  return out;
}

void CheckLineEnds(std::span<const std::uint8_t> content, std::vector<Finding>& out) {
  std::vector<std::size_t> bare = LineFeedsWithoutCr(content);
  if (bare.empty()) return;
  std::size_t line = 1;
  // Counts each line feed before the first bare one, with or without a carriage return, so lines
  // number from 1.
  for (std::size_t i = 0; i < bare.front(); ++i) line += content[i] == '\n';
  std::string text =
      "line " + std::to_string(line) + " ends in a line feed without a carriage return";
  if (bare.size() == 2) text += ", and 1 more line does";
  if (bare.size() > 2) text += ", and " + std::to_string(bare.size() - 1) + " more lines do";
  text +=
      ": the page draws each following line one row lower from the column where the last one "
      "ended (vkview crlf gives the file DOS line ends)";
  out.push_back({Kind::LfWithoutCr, bare.front(), text});
}

}  // namespace vk::lint
