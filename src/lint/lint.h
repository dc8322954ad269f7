#pragma once
// What in a screen file will not draw as its author meant: sequences the interpreter shows
// as text or ignores, records and content that land on or scroll the page, and, for a
// directory, the screens its Files search leaves out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vk::lint {

enum class Kind {
  PrivateMode,     // ESC[? ... and the like: shown as text
  OtherSequence,   // ESC[ with a final letter outside the set, or broken off: shown as text
  NotControl,      // ESC not followed by '[' (ESC ] palettes, ESC(...): shown as text
  LongParameter,   // a parameter of three digits or more: the sequence shown as text
  LongSequence,    // more than 48 parameter characters: shown as text
  ExtendedColour,  // SGR 38 and 48 (256 and true colours): ignored, their numbers misread
  BrightColour,    // SGR 90-97 and 100-107 (bright colours): ignored or shown as text
  Sauce,           // a SAUCE record after the end-of-file mark: its text lands on the page
  Scrolls,         // content past row 25: the page scrolls and its top is lost
  Stamped,         // a stamp is already there
  Large,           // over 64 KB
  NotDosName,      // a *.ANS name DOS could not hold: the Files search does not find it
  Directory,       // a directory named *.ANS: found, never compiled
  CaseTwin,        // another spelling of a name already found: never compiled
  PassedOver,      // found, but cannot be opened for reading and writing: passed over
  LfWithoutCr,     // a line feed without a carriage return: the next line starts further right
  SauceDrawn,      // the SAUCE record (and its mark and comments) drawn on the page, and where
  Ice,             // the record asks for iCE colours and the page blinks: bright backgrounds meant
};
inline constexpr int kKinds = 18;

// A short name for each kind, as the report counts them ("private-mode").
std::string_view KindName(Kind kind);

struct Finding {
  Kind kind;
  std::size_t offset;  // byte offset in the file (0 for the directory kinds)
  std::string text;    // what was found, for a person
};

// The findings in one screen's content, in file order, as if it were the first file drawn.
std::vector<Finding> LintScreen(std::span<const std::uint8_t> content);

// The SAUCE record at the end of a file: its fields, and where the metadata that follows
// the drawing begins (the end-of-file mark before the comments and the record, else the
// comments, else the record).
struct Sauce {
  std::string title, author, group, date;  // blank- and NUL-trimmed, as in the file
  std::uint32_t fileSize = 0;
  std::uint8_t dataType = 0, fileType = 0;
  std::uint16_t tInfo[4] = {};  // for a character file: width and height first
  std::uint8_t comments = 0;    // lines of the comment block
  std::uint8_t flags = 0;       // bit 0: iCE colours
  std::string font;             // TInfoS
  std::vector<std::string> commentLines;
  std::size_t recordAt = 0;  // offset of "SAUCE00"
  std::size_t tailAt = 0;    // where the metadata begins
  bool IceColours() const { return flags & 1; }
};
inline constexpr std::size_t kSauceRecordBytes = 128;
inline constexpr std::size_t kSauceFileSizeAt = 90;  // within the record, 4 bytes
std::optional<Sauce> ReadSauce(std::span<const std::uint8_t> content);

// The line feeds not behind a carriage return in the drawing (the metadata of a SAUCE
// record left out), as offsets in the content.
std::vector<std::size_t> LineFeedsWithoutCr(std::span<const std::uint8_t> content);
// The content with a carriage return before each of those line feeds; a stamp and the
// metadata stay as they are, but for the SAUCE record's file size, which grows by as many
// bytes (a size of 0, unknown, stays 0). added says how many were put in.
std::vector<std::uint8_t> WithDosLineEnds(std::span<const std::uint8_t> content,
                                          std::size_t& added);

// A directory as the Files search and a compilation see it.
struct DirectoryReport {
  struct LeftOut {
    std::string name;  // as the disk spells it
    Finding finding;
  };
  std::vector<LeftOut> leftOut;      // the *.ANS names (any case) that are never compiled
  std::vector<std::string> screens;  // the files a compilation opens, by name, in code page 437
};
// 0, or the DOS error of a directory that cannot be listed.
int LintDirectory(std::string_view dir, DirectoryReport& report);

}  // namespace vk::lint
