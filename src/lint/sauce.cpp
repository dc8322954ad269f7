// The SAUCE record: read for its fields, and drawn as the interpreter draws any byte, to
// say where its text lands.
#include <algorithm>
#include <string>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "lint/checks.h"
#include "screen/screen.h"

namespace vk::lint {
namespace {

constexpr std::size_t kCommentBytes = 64;
constexpr std::uint8_t kEndOfFile = 0x1A;

// Cuts only the padding at the end; blanks inside the text stay, and a field of nothing but
// padding gives an empty string.
std::string Text(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == 0)) --end;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// Little-endian: the last byte is taken first, so 0x90 0x01 gives 0x0190, 400. The result holds
// four bytes at most; a longer span would lose its high ones.
std::uint32_t Le(std::span<const std::uint8_t> bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = v << 8 | bytes[i];
  return v;
}

}  // namespace

std::optional<Sauce> ReadSauce(std::span<const std::uint8_t> content) {
  // Checked first, since the subtraction below is unsigned and would wrap round for a shorter
  // file.
  if (content.size() < kSauceRecordBytes) return std::nullopt;
  Sauce s;
  s.recordAt = content.size() - kSauceRecordBytes;
  std::span<const std::uint8_t> r = content.subspan(s.recordAt);
  static constexpr std::uint8_t kId[] = {'S', 'A', 'U', 'C', 'E', '0', '0'};
  if (!std::equal(std::begin(kId), std::end(kId), r.begin())) return std::nullopt;
  s.title = Text(r.subspan(7, 35));
  s.author = Text(r.subspan(42, 20));
  s.group = Text(r.subspan(62, 20));
  s.date = Text(r.subspan(82, 8));
  s.fileSize = Le(r.subspan(kSauceFileSizeAt, 4));
  s.dataType = r[94];
  s.fileType = r[95];
  for (int i = 0; i < 4; ++i) s.tInfo[i] = static_cast<std::uint16_t>(Le(r.subspan(96 + 2 * i, 2)));
  s.comments = r[104];
  s.flags = r[105];
  s.font = Text(r.subspan(106, 22));
  s.tailAt = s.recordAt;
  // The comment block stands right before the record when its id is there.
  const std::size_t block = 5 + kCommentBytes * s.comments;
  static constexpr std::uint8_t kComment[] = {'C', 'O', 'M', 'N', 'T'};
  // The size test comes before the subtraction in the iterator, which would otherwise point before
  // the content. Without the id, comments keeps the record's count while commentLines stays empty
  // and tailAt stays at the record.
  if (s.comments > 0 && s.recordAt >= block &&
      std::equal(std::begin(kComment), std::end(kComment),
                 content.begin() + static_cast<std::ptrdiff_t>(s.recordAt - block))) {
    s.tailAt = s.recordAt - block;
    for (std::size_t i = 0; i < s.comments; ++i)
      s.commentLines.push_back(
          Text(content.subspan(s.tailAt + 5 + kCommentBytes * i, kCommentBytes)));
  }
  // Runs after the comment block is settled, as the mark stands before both. In a file of 1000
  // bytes with two comment lines the record is at 872, the block (5 + 128 bytes) at 739, and a
  // mark at 738 becomes tailAt.
  if (s.tailAt > 0 && content[s.tailAt - 1] == kEndOfFile) --s.tailAt;
  return s;
}

void CheckSauceDrawing(std::span<const std::uint8_t> content, std::vector<Finding>& out) {
  std::optional<Sauce> sauce = ReadSauce(content);
  if (!sauce) return;
  // Drawn on a page of its own, as the first file of a run.
  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::PreparePage(interpreter);
  interpreter.RenderBytes({});  // the start of a file: page cleared, no blank pending
  interpreter.Feed(content.first(sauce->tailAt));
  // Taken after the drawing is fed, so that lines the drawing itself scrolled are not put down to
  // the record.
  const std::uint32_t scrolledBefore = page.ScrolledLines();
  int top = page.WhereY(), bottom = top;
  // Fed byte by byte, because the cursor's row has to be seen after each one: text that wraps or
  // moves the cursor may touch rows other than the last.
  for (std::size_t i = sauce->tailAt; i < content.size(); ++i) {
    interpreter.FeedByte(content[i]);
    top = std::min(top, page.WhereY());
    bottom = std::max(bottom, page.WhereY());
  }
  const std::uint32_t scrolled = page.ScrolledLines() - scrolledBefore;
  std::string what = "the SAUCE record";
  // True when a mark, comments or both come before the record.
  if (sauce->tailAt < sauce->recordAt) {
    what += " with";
    if (content[sauce->tailAt] == kEndOfFile) what += " its end-of-file mark";
    if (!sauce->commentLines.empty())
      what += std::string(content[sauce->tailAt] == kEndOfFile ? " and" : "") + " " +
              std::to_string(sauce->commentLines.size()) + " comment line" +
              (sauce->commentLines.size() == 1 ? "" : "s");
  }
  std::string text =
      what + " (" + std::to_string(content.size() - sauce->tailAt) +
      " bytes) is drawn as text on " +
      (top == bottom ? "row " + std::to_string(top)
                     : "rows " + std::to_string(top) + " to " + std::to_string(bottom));
  if (scrolled > 0)
    text +=
        ", scrolling the page " + std::to_string(scrolled) + (scrolled == 1 ? " line" : " lines");
  out.push_back({Kind::SauceDrawn, sauce->tailAt, text});

  if (!sauce->IceColours()) return;
  const screen::ScreenImage& drawn = page.Cells();
  std::size_t blinking = 0;
  // Attributes are the odd bytes, with blink in the top bit. The page is counted as it stands
  // after the record was drawn, so cells scrolled off are not included.
  for (int k = 1; k < screen::kImageBytes; k += 2) blinking += (drawn[k] & 0x80) != 0;
  if (blinking > 0)
    out.push_back({Kind::Ice, sauce->recordAt + 105,
                   "the SAUCE record asks for iCE colours: the " + std::to_string(blinking) +
                       " blinking cells are meant as bright backgrounds (vkview png --ice draws "
                       "them so)"});
}

}  // namespace vk::lint
