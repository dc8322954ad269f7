#pragma once
// What in a screen file will not draw as its author meant: sequences the interpreter shows
// as text or ignores, records and content that land on or scroll the page, and, for a
// directory, the screens its Files search leaves out.
#include <cstddef>
#include <cstdint>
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
};
inline constexpr int kKinds = 15;

// A short name for each kind, as the report counts them ("private-mode").
std::string_view KindName(Kind kind);

struct Finding {
  Kind kind;
  std::size_t offset;  // byte offset in the file (0 for the directory kinds)
  std::string text;    // what was found, for a person
};

// The findings in one screen's content, in file order, as if it were the first file drawn.
std::vector<Finding> LintScreen(std::span<const std::uint8_t> content);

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
