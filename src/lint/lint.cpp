#include "lint/lint.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "base/upper_case.h"
#include "dosfs/dosfs.h"
#include "format/format.h"
#include "screen/screen.h"

namespace vk::lint {
namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::size_t kMaxParameterChars = 48;  // ESC, '[' and these make the longest pending
constexpr std::size_t kSauceBytes = 128;
constexpr std::size_t kLargest = 65535;  // what a 16-bit length holds

bool IsDigit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}

// The interpreter's command letters and how many parameters each reads (-1: all of them).
int ParametersRead(std::uint8_t letter) {
  switch (letter) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'J':
      return 1;
    case 'H':
    case 'f':
      return 2;
    case 'm':
      return -1;
    case 'K':
    case 's':
    case 'u':
      return 0;
    default:
      return -2;  // not a command letter
  }
}

// Bytes for a person: ESC by name, other control and non-ASCII bytes in hex.
std::string Shown(std::span<const std::uint8_t> bytes, std::size_t limit = 40) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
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

// The parameters of a pending sequence as the interpreter takes them: an empty one is 0 while
// a digit follows somewhere, three digits or more end the reading.
class Parameters {
 public:
  static constexpr int kNone = -1;
  static constexpr int kLong = -2;
  explicit Parameters(std::span<const std::uint8_t> chars) : chars_(chars) {}
  int Next() {
    bool digitFollows = false;
    for (std::size_t i = at_; i < chars_.size(); ++i)
      digitFollows = digitFollows || IsDigit(chars_[i]);
    if (!digitFollows) return kNone;
    if (chars_[at_] == ';') {
      ++at_;
      return 0;
    }
    int value = 0, digits = 0;
    const std::size_t first = at_;
    while (digits < 3 && at_ < chars_.size() && IsDigit(chars_[at_])) {
      value = value * 10 + (chars_[at_++] - '0');
      ++digits;
    }
    if (digits == 3) {
      // Up to 48 digits may follow: the number as text, and its value where an int holds it.
      while (at_ < chars_.size() && IsDigit(chars_[at_])) ++at_;
      std::size_t from = first;
      while (from + 1 < at_ && chars_[from] == '0') ++from;
      long_.assign(chars_.begin() + static_cast<std::ptrdiff_t>(from),
                   chars_.begin() + static_cast<std::ptrdiff_t>(at_));
      longValue_ = long_.size() <= 9 ? std::stoi(long_) : -1;
      return kLong;
    }
    if (at_ < chars_.size() && chars_[at_] == ';') ++at_;
    return value;
  }
  // The long parameter's value, or -1 when it has more than nine digits.
  int LongValue() const { return longValue_; }
  // As a number, or its digits when it is too long for one.
  const std::string& LongText() const { return long_; }

 private:
  std::span<const std::uint8_t> chars_;
  std::size_t at_ = 0;
  int longValue_ = 0;
  std::string long_;
};

void CheckCommand(std::span<const std::uint8_t> content, std::size_t start, std::size_t end,
                  std::vector<Finding>& out) {
  std::uint8_t letter = content[end];
  std::span<const std::uint8_t> sequence = content.subspan(start, end + 1 - start);
  Parameters p(content.subspan(start + 2, end - start - 2));
  int reads = ParametersRead(letter);
  bool extended = false, bright = false;
  for (int n = 0; reads < 0 || n < reads; ++n) {
    int v = p.Next();
    if (v == Parameters::kNone) break;
    if (v == Parameters::kLong) {
      int value = p.LongValue();
      if (letter == 'm' && value >= 100 && value <= 107)
        out.push_back({Kind::BrightColour, start,
                       Shown(sequence) + ": SGR " + std::to_string(value) +
                           " (a bright background) has three digits: the sequence is shown "
                           "as text"});
      else
        out.push_back({Kind::LongParameter, start,
                       Shown(sequence) + ": the parameter " + p.LongText() +
                           " has three digits or more: the sequence is shown as text"});
      break;
    }
    if (letter != 'm') continue;
    if ((v == 38 || v == 48) && !extended) {
      extended = true;
      out.push_back({Kind::ExtendedColour, start,
                     Shown(sequence) + ": SGR " + std::to_string(v) +
                         " (an extended colour) is ignored; the numbers after it count as SGR "
                         "codes of their own"});
    } else if (v >= 90 && v <= 97 && !bright) {
      bright = true;
      out.push_back(
          {Kind::BrightColour, start,
           Shown(sequence) + ": SGR " + std::to_string(v) + " (a bright foreground) is ignored"});
    }
  }
}

// The bytes of a sequence the interpreter does not take, as its author meant it: up to and
// including a final byte (0x40-0x7E), for the report only.
std::size_t MeantEnd(std::span<const std::uint8_t> content, std::size_t from) {
  std::size_t i = from;
  while (i < content.size() && i - from < 32) {
    std::uint8_t b = content[i];
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b < 0x20 || b == kEsc) return i;
    ++i;
  }
  return i;
}

// A palette (ESC ] P and seven hex digits, or ESC ] R) or another command string (up to BEL
// or ESC \\), for the report only.
std::size_t CommandStringEnd(std::span<const std::uint8_t> content, std::size_t from) {
  if (from < content.size() && content[from] == 'P') return std::min(content.size(), from + 8);
  if (from < content.size() && content[from] == 'R') return from + 1;
  for (std::size_t i = from; i < content.size() && i - from < 64; ++i) {
    if (content[i] == 7) return i + 1;
    if (content[i] == kEsc) return i + 1 < content.size() && content[i + 1] == '\\' ? i + 2 : i;
  }
  return std::min(content.size(), from + 64);
}

// Sequences, as the interpreter's three states meet them.
void ScanSequences(std::span<const std::uint8_t> content, std::vector<Finding>& out) {
  enum class State { Idle, Escape, Sequence } state = State::Idle;
  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    std::uint8_t b = content[i];
    switch (state) {
      case State::Idle:
        if (b == kEsc) {
          start = i;
          state = State::Escape;
        }
        break;
      case State::Escape:
        state = State::Idle;
        if (b == '[') {
          state = State::Sequence;
        } else if (b == ']') {
          std::size_t end = CommandStringEnd(content, i + 1);
          out.push_back({Kind::NotControl, start,
                         Shown(content.subspan(start, end - start)) +
                             ": ESC ] (a palette or a title) is shown as text"});
          i = std::max(i, end - 1);  // its own ESC \ is part of it
        } else {
          out.push_back({Kind::NotControl, start,
                         Shown(content.subspan(start, 2)) + ": ESC without '[' is shown as text"});
        }
        break;
      case State::Sequence:
        if (ParametersRead(b) != -2) {
          CheckCommand(content, start, i, out);
          state = State::Idle;
        } else if (IsDigit(b) || b == ';') {
          if (i - start - 1 > kMaxParameterChars) {
            out.push_back({Kind::LongSequence, start,
                           Shown(content.subspan(start, i + 1 - start)) +
                               ": more than 48 parameter characters: shown as text"});
            state = State::Idle;
          }
        } else {
          state = State::Idle;
          if (i == start + 2 && (b == '?' || b == '=' || b == '>' || b == '<')) {
            out.push_back({Kind::PrivateMode, start,
                           Shown(content.subspan(start, MeantEnd(content, i) - start)) +
                               ": a private mode, shown as text"});
          } else if (b >= 0x40 && b <= 0x7E && b != '[') {
            out.push_back({Kind::OtherSequence, start,
                           Shown(content.subspan(start, i + 1 - start)) + ": '" +
                               static_cast<char>(b) +
                               "' is not one of the interpreter's commands: shown as text"});
          } else {
            // A second ESC or '[' is shown too; no new sequence starts with it.
            out.push_back(
                {Kind::OtherSequence, start,
                 Shown(content.subspan(start, i + 1 - start)) + ": broken off, shown as text"});
          }
        }
        break;
    }
  }
}

std::string Field(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == 0)) --end;
  return Shown(bytes.first(end), 64);
}

void CheckSauce(std::span<const std::uint8_t> content, std::vector<Finding>& out) {
  if (content.size() < kSauceBytes) return;
  std::size_t at = content.size() - kSauceBytes;
  std::span<const std::uint8_t> sauce = content.subspan(at);
  static constexpr std::uint8_t kId[] = {'S', 'A', 'U', 'C', 'E', '0', '0'};
  if (!std::equal(std::begin(kId), std::end(kId), sauce.begin())) return;
  std::size_t mark = 0;
  while (mark < at && content[mark] != 0x1A) ++mark;
  std::string text = "a SAUCE record";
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
  screen::ScopedPage page;
  ansi::ScopedInterpreter interpreter;
  ansi::PreparePage();
  ansi::RenderBytes({});  // the start of a file: page cleared, no blank pending
  std::size_t first = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    ansi::FeedByte(content[i]);
    if (first == 0 && screen::ScrolledLines() > 0) first = i + 1;
  }
  if (std::uint32_t lines = screen::ScrolledLines(); lines > 0)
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
  std::string_view stem = name.substr(0, name.size() - 4);
  if (stem.empty()) return "it has no base name";
  if (stem.find('.') != std::string_view::npos) return "it has more than one '.'";
  for (char c : stem)
    if (dosfs::ForbiddenInName(c)) return "it holds a control byte";
  if (stem.find(' ') != std::string_view::npos) return "it holds a blank";
  return "its base has " + std::to_string(stem.size()) + " characters, more than 8";
}

// The name the search stores for a *.ANS entry.
std::string Stem(std::string_view name) {
  return base::UpperCased(name.substr(0, name.size() - 4));
}

}  // namespace

int LintDirectory(std::string_view dir, DirectoryReport& report) {
  std::vector<dosfs::DirEntry> entries;
  if (int error = dosfs::ListDirectory(dir, entries); error != 0) return error;
  std::string prefix(dir);
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  // The DOS names among the entries, each spelled in the program's code page once
  // (dosfs/encoding.h), grouped by the upper-cased stem the search stores, in the order it
  // finds them.
  struct Spelling {
    const dosfs::DirEntry* entry;
    std::string spelled;
  };
  struct Group {
    std::string stem;
    std::vector<Spelling> spellings;
  };
  std::vector<Group> groups;
  std::map<std::string, std::size_t> groupOf;
  for (const dosfs::DirEntry& e : entries) {
    if (!EndsInAns(e.name)) continue;
    std::optional<std::string> spelled = dosfs::FromLocale(e.name);
    if (!spelled || !dosfs::MatchesDosPattern(*spelled, "*.ANS")) {
      std::string why = spelled ? NotDosWhy(*spelled) : "it has no code page 437 spelling";
      report.leftOut.push_back(
          {e.name,
           {Kind::NotDosName, 0,
            "not a DOS name (" + why + "): the Files search does not find it"}});
      continue;
    }
    std::string stem = Stem(*spelled);
    auto [at, added] = groupOf.try_emplace(stem, groups.size());
    if (added) groups.push_back({stem, {}});
    groups[at->second].spellings.push_back({&e, std::move(*spelled)});
  }
  for (const Group& g : groups) {
    // The file the compilation opens for this name, and the other spellings of it.
    std::string path = prefix + g.stem + ".ans";
    dosfs::Lookup chosen = dosfs::Resolve(path);
    std::string chosenName = chosen.path.substr(chosen.path.find_last_of('/') + 1);
    for (const Spelling& sp : g.spellings) {
      const dosfs::DirEntry& e = *sp.entry;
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
        report.leftOut.push_back({e.name,
                                  {Kind::PassedOver, 0,
                                   "cannot be opened for reading and writing: the "
                                   "compilation passes it over"}});
      } else {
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
  }
  return "?";
}

std::vector<Finding> LintScreen(std::span<const std::uint8_t> content) {
  std::vector<Finding> out;
  if (format::PassesStampTest(content)) {
    char id[9];
    std::snprintf(id, sizeof id, "%08X", format::StampedId(content.first(format::kStampBytes)));
    out.push_back({Kind::Stamped, 0,
                   "already stamped with ScreenId " + std::string(id) +
                       ": a compilation replaces the stamp"});
  }
  if (content.size() > kLargest)
    out.push_back(
        {Kind::Large, 0,
         std::to_string(content.size()) + " bytes: over 64 KB, more than a 16-bit length holds"});
  ScanSequences(content, out);
  CheckSauce(content, out);
  CheckScrolling(content, out);
  std::stable_sort(out.begin(), out.end(),
                   [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
  return out;
}

}  // namespace vk::lint
