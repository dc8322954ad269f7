/*
 * Reports what in a screen file will not draw as meant, and divides a directory's *.ANS entries
 * into those a compilation takes and those it leaves out. LintScreen sends one span of content
 * through separate passes: stamp and size, the parsed sequences, SAUCE, a trial drawing that
 * watches for scrolling, line ends and SAUCE drawing. The passes share nothing but the list they
 * append to, which is sorted by byte offset at the end. LintDirectory works on names instead: it
 * groups them by upper-cased stem, then asks the file layer which entry each stem leads to.
 */
#include "lint/lint.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "ansi/parser.h"
#include "base/upper_case.h"
#include "dosfs/dosfs.h"
#include "format/format.h"
#include "lint/checks.h"
#include "screen/screen.h"

namespace vk::lint {
namespace {

using ansi::kEsc;
constexpr std::size_t kSauceBytes = 128;
constexpr std::size_t kLargest = 65535;  // what a 16-bit length holds

// Bytes for a person: ESC by name, other control and non-ASCII bytes in hex.
std::string Shown(std::span<const std::uint8_t> bytes, std::size_t limit = 40) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The limit is tested before a byte is added, and one byte can add four characters. With limit
    // 40 the text can therefore reach 43 characters, plus the dots.
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    std::uint8_t b = bytes[i];
    if (b == kEsc) {
      out += "ESC";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

// The bytes of a sequence the interpreter does not take, as its author meant it: up to and
// including a final byte (0x40-0x7E), for the report only.
std::size_t MeantEnd(std::span<const std::uint8_t> content, std::size_t from) {
  // Looks at 32 bytes at most, so a sequence that never ends cannot pull the rest of the file into
  // the report.
  std::size_t i = from;
  while (i < content.size() && i - from < 32) {
    std::uint8_t b = content[i];
    // The final byte belongs to the sequence, while a control byte or ESC does not and stops the
    // scan in front of itself. Started at the '?' of "?25h", the result is four bytes further on.
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b < 0x20 || b == kEsc) return i;
    ++i;
  }
  return i;
}

// A palette (ESC ] P and seven hex digits, or ESC ] R) or another command string (up to BEL
// or ESC \\), for the report only.
std::size_t CommandStringEnd(std::span<const std::uint8_t> content, std::size_t from) {
  // These two forms have no terminator, so they are settled before the search for one. A palette
  // cut off by the end of the file is clipped to what is there.
  if (from < content.size() && content[from] == 'P') return std::min(content.size(), from + 8);
  if (from < content.size() && content[from] == 'R') return from + 1;
  for (std::size_t i = from; i < content.size() && i - from < 64; ++i) {
    if (content[i] == 7) return i + 1;
    // ESC with a backslash closes the string and is included. Any other ESC may start the next
    // sequence, so the string ends in front of it.
    if (content[i] == kEsc) return i + 1 < content.size() && content[i + 1] == '\\' ? i + 2 : i;
  }
  // No terminator within 64 bytes: the report shows that much and no more.
  return std::min(content.size(), from + 64);
}

// The sequences of a screen as the interpreter's parser hands them over: each one it runs
// is checked for what it ignores or shows as text, each one it shows as text is named.
class SequenceCheck {
 public:
  SequenceCheck(std::span<const std::uint8_t> content, std::vector<Finding>& out)
      : content_(content), out_(out) {}

  void Scan() {
    ansi::Parser parser;
    // The loop variable is a member because Feed calls Run and AsText back, and both work out
    // where a sequence starts from the byte being fed.
    for (at_ = 0; at_ < content_.size(); ++at_) parser.Feed(content_[at_], *this);
  }

  // Plain characters and control bytes give no finding; the parser still needs something to call
  // for them.
  void Text(std::uint8_t) {}
  void Control(std::uint8_t) {}

  void Run(const ansi::Sequence& s) {
    // The byte being fed is the last of the sequence, hence the 1: four bytes ending at offset 9
    // start at 6.
    const std::size_t start = at_ + 1 - s.extent;
    std::span<const std::uint8_t> sequence = content_.subspan(start, s.extent);
    if (s.letter == 'm') {
      // One finding of each sort per sequence, however many parameters would earn it. ESC[38;5;91m
      // gives two: 38 as an extended colour, then 91 as a bright one, since the numbers behind 38
      // are looked at as codes of their own.
      bool extended = false, bright = false;
      for (int n = 0; n < s.count; ++n) {
        const int v = s.Parameter(n);
        if ((v == 38 || v == 48) && !extended) {
          extended = true;
          out_.push_back({Kind::ExtendedColour, start,
                          Shown(sequence) + ": SGR " + std::to_string(v) +
                              " (an extended colour) is ignored; the numbers after it count as "
                              "SGR codes of their own"});
        } else if (v >= 90 && v <= 97 && !bright) {
          bright = true;
          out_.push_back({Kind::BrightColour, start,
                          Shown(sequence) + ": SGR " + std::to_string(v) +
                              " (a bright foreground) is ignored"});
        }
      }
    }
    // What follows is only for a sequence with an overlong parameter; the findings above may
    // already have been added for the same sequence.
    if (s.longDigits.empty()) return;
    // Up to 48 digits: the number as text, and its value where an int holds it.
    std::size_t from = 0;
    while (from + 1 < s.longDigits.size() && s.longDigits[from] == '0') ++from;
    // Leading zeros are gone by now, but one digit stays: "007" gives "7" and "000" gives "0".
    const std::string digits(s.longDigits.begin() + static_cast<std::ptrdiff_t>(from),
                             s.longDigits.end());
    // Nine digits fit an int, so stoi cannot throw. A longer number becomes -1, which falls
    // outside the colour range below and is reported as a long parameter, with its digits taken
    // from the text.
    const int value = digits.size() <= 9 ? std::stoi(digits) : -1;
    // The letter matters as well as the number: 104 before 'm' is a bright background, while
    // before another letter it is just a long parameter.
    if (s.letter == 'm' && value >= 100 && value <= 107)
      out_.push_back({Kind::BrightColour, start,
                      Shown(sequence) + ": SGR " + std::to_string(value) +
                          " (a bright background) has three digits: the sequence is shown "
                          "as text"});
    else
      out_.push_back({Kind::LongParameter, start,
                      Shown(sequence) + ": the parameter " + digits +
                          " has three digits or more: the sequence is shown as text"});
  }

  void AsText(const ansi::Fallback& f) {
    // The refused text includes the byte being fed, so two bytes ending at offset 5 start at 4.
    const std::size_t start = at_ + 1 - f.text.size();
    const std::uint8_t b = content_[at_];
    switch (f.why) {
      case ansi::Why::NoBracket:
        if (b == ']') {
          // The parser gives up at the ']', but the finding should show the whole command, so the
          // end is looked for further on in the content. This does not move at_: the bytes behind
          // the ']' are still fed one by one.
          std::size_t end = CommandStringEnd(content_, at_ + 1);
          out_.push_back({Kind::NotControl, start,
                          Shown(content_.subspan(start, end - start)) +
                              ": ESC ] (a palette or a title) is shown as text"});
        } else {
          out_.push_back(
              {Kind::NotControl, start,
               Shown(content_.subspan(start, 2)) + ": ESC without '[' is shown as text"});
        }
        break;
      case ansi::Why::TooLong:
        out_.push_back({Kind::LongSequence, start,
                        Shown(f.text) + ": more than 48 parameter characters: shown as text"});
        break;
      case ansi::Why::NotCommand:
        // The mark counts as a private mode only right behind ESC and '['. In ESC[?25h the parser
        // stops at the '?', and MeantEnd reaches on to the 'h' so that the report shows all of it.
        // In ESC[1? the mark comes too late, and the sequence is reported as broken off.
        if (at_ == start + 2 && (b == '?' || b == '=' || b == '>' || b == '<')) {
          out_.push_back({Kind::PrivateMode, start,
                          Shown(content_.subspan(start, MeantEnd(content_, at_) - start)) +
                              ": a private mode, shown as text"});
        } else if (b >= 0x40 && b <= 0x7E && b != '[') {
          // The byte is a final one, so the refused text is already the complete sequence and no
          // look ahead is needed.
          out_.push_back({Kind::OtherSequence, start,
                          Shown(f.text) + ": '" + static_cast<char>(b) +
                              "' is not one of the interpreter's commands: shown as text"});
        } else {
          // A second ESC or '[' is shown too; no new sequence starts with it.
          out_.push_back(
              {Kind::OtherSequence, start, Shown(f.text) + ": broken off, shown as text"});
        }
        break;
    }
  }

 private:
  // Both the bytes and the list belong to the caller and must outlive the check.
  std::span<const std::uint8_t> content_;
  std::vector<Finding>& out_;
  std::size_t at_ = 0;  // the byte being fed
};

std::string Field(std::span<const std::uint8_t> bytes) {
  // SAUCE text fields have a fixed width and are padded with blanks or zeros. Only the padding at
  // the end goes; a field of nothing else comes back empty, and CheckSauce then leaves it out of
  // its sentence.
  std::size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == 0)) --end;
  return Shown(bytes.first(end), 64);
}

void CheckSauce(std::span<const std::uint8_t> content, std::vector<Finding>& out) {
  if (content.size() < kSauceBytes) return;
  // The record is looked for only in the last 128 bytes; the length test above keeps this from
  // wrapping.
  std::size_t at = content.size() - kSauceBytes;
  std::span<const std::uint8_t> sauce = content.subspan(at);
  static constexpr std::uint8_t kId[] = {'S', 'A', 'U', 'C', 'E', '0', '0'};
  if (!std::equal(std::begin(kId), std::end(kId), sauce.begin())) return;
  // Finds the first end-of-file mark before the record. With none, mark stops at the record's own
  // offset, which is how the text below tells the two cases apart.
  std::size_t mark = 0;
  while (mark < at && content[mark] != 0x1A) ++mark;
  std::string text = "a SAUCE record";
  // Fixed places in the record: the title takes 35 bytes from 7, so the author starts at 42.
  std::string title = Field(sauce.subspan(7, 35)), author = Field(sauce.subspan(42, 20));
  if (!title.empty()) text += " \"" + title + "\"";
  if (!author.empty()) text += " by \"" + author + "\"";
  text += mark < at ? " after the end-of-file mark at byte " + std::to_string(mark)
                    : " without an end-of-file mark before it";
  text += ": its text is drawn on the page";
  out.push_back({Kind::Sauce, at, text});
}

// Draws the content on a page of its own, byte by byte, to find where it first scrolls.
void CheckScrolling(std::span<const std::uint8_t> content, std::vector<Finding>& out) {
  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::PreparePage(interpreter);
  interpreter.RenderBytes({});  // the start of a file: page cleared, no blank pending
  // Holds the offset plus one, so that 0 can mean "not scrolled yet" even though offsets start at
  // 0. A first scroll at byte 2000 is kept as 2001, and the finding takes the 1 off again.
  std::size_t first = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Drawing goes on after the first scroll, because the finding also gives the total number of
    // lines lost.
    interpreter.FeedByte(content[i]);
    if (first == 0 && page.ScrolledLines() > 0) first = i + 1;
  }
  if (std::uint32_t lines = page.ScrolledLines(); lines > 0)
    out.push_back({Kind::Scrolls, first - 1,
                   "content past row 25: the page scrolls " + std::to_string(lines) +
                       (lines == 1 ? " line" : " lines") +
                       " from here, and as many rows at "
                       "its top are lost"});
}

bool EndsInAns(std::string_view name) {
  return name.size() >= 4 && base::SameIgnoringCase(name.substr(name.size() - 4), ".ANS");
}

// Why DOS could not hold a *.ANS name.
std::string NotDosWhy(std::string_view name) {
  // The name must be known to end in .ANS, here as in Stem: below four bytes the unsigned length
  // would wrap.
  std::string_view stem = name.substr(0, name.size() - 4);
  // The first reason that fits is the one given. The length is not tested but is what remains when
  // the others do not apply: "LONGFILENAME.ANS" comes out with 12 characters.
  if (stem.empty()) return "it has no base name";
  if (stem.find('.') != std::string_view::npos) return "it has more than one '.'";
  for (char c : stem)
    if (dosfs::ForbiddenInName(c)) return "it holds a control byte";
  if (stem.find(' ') != std::string_view::npos) return "it holds a blank";
  return "its base has " + std::to_string(stem.size()) + " characters, more than 8";
}

// The name the search stores for a *.ANS entry.
std::string Stem(std::string_view name) {
  // "sunset.ans" and "Sunset.ANS" both give "SUNSET", which brings them into one Group.
  return base::UpperCased(name.substr(0, name.size() - 4));
}

}  // namespace

int LintDirectory(std::string_view dir, DirectoryReport& report) {
  std::vector<dosfs::DirEntry> entries;
  // A failed listing leaves report untouched. Otherwise entries are added to what it already
  // holds, and the sorting at the end covers both.
  if (int error = dosfs::ListDirectory(dir, entries); error != 0) return error;
  std::string prefix(dir);
  // An empty dir keeps an empty prefix, as a slash would turn the current directory into the root.
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  // The DOS names among the entries, each spelled in the program's code page once
  // (dosfs/encoding.h), grouped by the upper-cased stem the search stores, in the order it
  // finds them.
  struct Spelling {
    // Points into entries, which is filled before the first Spelling is made and must not change
    // while the groups are in use.
    const dosfs::DirEntry* entry;
    std::string spelled;
  };
  struct Group {
    std::string stem;
    std::vector<Spelling> spellings;
  };
  std::vector<Group> groups;
  // Maps a stem to its index in groups, not to an address, because the vector moves its elements
  // as it grows. The vector is what keeps the order of finding; the map alone would sort the
  // stems.
  std::map<std::string, std::size_t> groupOf;
  for (const dosfs::DirEntry& e : entries) {
    if (!EndsInAns(e.name)) continue;
    std::optional<std::string> spelled = dosfs::FromLocale(e.name);
    // Two ways to fail: no code page spelling at all, or a spelling the DOS pattern refuses.
    // NotDosWhy can only explain the second, as it needs the spelling.
    if (!spelled || !dosfs::MatchesDosPattern(*spelled, "*.ANS")) {
      std::string why = spelled ? NotDosWhy(*spelled) : "it has no code page 437 spelling";
      report.leftOut.push_back(
          {e.name,
           {Kind::NotDosName, 0,
            "not a DOS name (" + why + "): the Files search does not find it"}});
      continue;
    }
    std::string stem = Stem(*spelled);
    // Offers the next free index. A known stem keeps the one it has; a new one takes it, and its
    // group must be added at once for the index to hold.
    auto [at, added] = groupOf.try_emplace(stem, groups.size());
    if (added) groups.push_back({stem, {}});
    groups[at->second].spellings.push_back({&e, std::move(*spelled)});
  }
  for (const Group& g : groups) {
    // The file the compilation opens for this name, and the other spellings of it.
    std::string path = prefix + g.stem + ".ans";
    dosfs::Lookup chosen = dosfs::Resolve(path);
    // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole path is
    // taken as the name.
    std::string chosenName = chosen.path.substr(chosen.path.find_last_of('/') + 1);
    for (const Spelling& sp : g.spellings) {
      const dosfs::DirEntry& e = *sp.entry;
      // This test must come first. The open below goes by path and so reaches the chosen file; a
      // twin tested that way would be judged by another file's access. If sunset.ans is chosen,
      // SUNSET.ANS is reported here.
      if (e.name != chosenName) {
        report.leftOut.push_back({e.name,
                                  {Kind::CaseTwin, 0,
                                   "another spelling of " + g.stem + ": the compilation draws " +
                                       dosfs::FromLocaleMarked(chosenName) + " in its place"}});
      } else if (e.kind == dosfs::DirEntry::Kind::Directory) {
        report.leftOut.push_back({e.name,
                                  {Kind::Directory, 0,
                                   "a directory: found by the Files search, never "
                                   "compiled"}});
      } else if (dosfs::File file; e.kind != dosfs::DirEntry::Kind::File ||
                                   file.Open(path, dosfs::Mode::ReadWrite) != 0) {
        // Reached by entries that are neither file nor directory, for which no open is tried, and
        // by files that refuse to open for both reading and writing.
        report.leftOut.push_back({e.name,
                                  {Kind::PassedOver, 0,
                                   "cannot be opened for reading and writing: the "
                                   "compilation passes it over"}});
      } else {
        // The open was only a test; nothing is read or written.
        file.Close();
        report.screens.push_back(prefix + sp.spelled);  // as the program names it
      }
    }
  }
  // As the Files dialog lists them: by name.
  std::sort(report.leftOut.begin(), report.leftOut.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::sort(report.screens.begin(), report.screens.end());
  return 0;
}

// With no default in the switch, a compiler can warn about a Kind added without a name. The "?"
// answers for values outside the list.
std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::PrivateMode:
      return "private-mode";
    case Kind::OtherSequence:
      return "other-sequence";
    case Kind::NotControl:
      return "not-a-sequence";
    case Kind::LongParameter:
      return "long-parameter";
    case Kind::LongSequence:
      return "long-sequence";
    case Kind::ExtendedColour:
      return "extended-colour";
    case Kind::BrightColour:
      return "bright-colour";
    case Kind::Sauce:
      return "sauce";
    case Kind::Scrolls:
      return "scrolls";
    case Kind::Stamped:
      return "stamped";
    case Kind::Large:
      return "over-64k";
    case Kind::NotDosName:
      return "not-a-dos-name";
    case Kind::Directory:
      return "directory";
    case Kind::CaseTwin:
      return "case-twin";
    case Kind::PassedOver:
      return "passed-over";
    case Kind::LfWithoutCr:
      return "lf-without-cr";
    case Kind::SauceDrawn:
      return "sauce-drawn";
    case Kind::Ice:
      return "ice";
  }
  return "?";
}

std::vector<Finding> LintScreen(std::span<const std::uint8_t> content) {
  std::vector<Finding> out;
  if (format::PassesStampTest(content)) {
    char id[9];
    // The stamp bytes are cut out only after the test has passed; id has room for eight digits and
    // the closing zero.
    std::snprintf(id, sizeof id, "%08X", format::StampedId(content.first(format::kStampBytes)));
    out.push_back({Kind::Stamped, 0,
                   "already stamped with ScreenId " + std::string(id) +
                       ": a compilation replaces the stamp"});
  }
  // 65535 bytes still pass; 65536 are reported.
  if (content.size() > kLargest)
    out.push_back(
        {Kind::Large, 0,
         std::to_string(content.size()) + " bytes: over 64 KB, more than a 16-bit length holds"});
  SequenceCheck(content, out).Scan();
  CheckSauce(content, out);
  CheckScrolling(content, out);
  CheckLineEnds(content, out);
  CheckSauceDrawing(content, out);
  // The sort is stable, so findings at one offset keep the order of the passes: at offset 0 the
  // stamp comes before the size.
  std::stable_sort(out.begin(), out.end(),
                   [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
  return out;
}

}  // namespace vk::lint
