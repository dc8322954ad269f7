// The parser alone: bytes in, events out, one line per event.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ansi/parser.h"

using namespace vk;

namespace {

// Kept apart from what follows it because a hex escape takes in every hex digit after it: "\x1b7"
// would be read as one escape, while E + "7" is ESC and the digit.
const std::string E = "\x1b";

// Each event as a line: "text a", "control 0A", "run m 1 31", "run A | 100 ESC[100A",
// "as text not-command ESC[?".
struct Recorder {
  std::string lines;
  // Spells the ESC byte as three letters so that expected strings stay readable. Other bytes are
  // copied raw, so a line feed inside a fallback breaks the line, as the ControlInASequence case
  // expects.
  static std::string Bytes(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (std::uint8_t b : bytes)
      s += b == ansi::kEsc ? std::string("ESC") : std::string(1, char(b));
    return s;
  }
  void Text(std::uint8_t b) { lines += "text " + std::string(1, char(b)) + "\n"; }
  void Control(std::uint8_t b) {
    // Two digits and the terminator; a byte is at most FF, so nothing is cut off.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    lines += "control " + std::string(hex) + "\n";
  }
  // The number in brackets is the extent in bytes, ESC and letter included: ESC[1;31m gives 7. The
  // part after the bar appears only when a long parameter ended the reading.
  void Run(const ansi::Sequence& s) {
    lines += "run " + std::string(1, char(s.letter));
    if (s.bare) lines += " bare";
    for (int n = 0; n < s.count; ++n) lines += " " + std::to_string(s.Parameter(n));
    if (!s.longDigits.empty()) lines += " | " + Bytes(s.longDigits) + " " + Bytes(s.text);
    lines += " (" + std::to_string(s.extent) + ")\n";
  }
  void AsText(const ansi::Fallback& f) {
    // Indexed by the numeric value of the reason, so the order here must follow the enum's, and a
    // new reason needs its own entry.
    static const char* const kWhy[] = {"no-bracket", "not-command", "too-long"};
    lines += "as text " + std::string(kWhy[static_cast<int>(f.why)]) + " " + Bytes(f.text) + "\n";
  }
};

struct ParserCase {
  const char* name;
  std::string input;
  std::string events;
  std::string pending = "";  // left at the end
};
// GoogleTest finds this by its name and prints the case name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const ParserCase& c, std::ostream* os) {
  *os << c.name;
}

class Parse : public ::testing::TestWithParam<ParserCase> {};

TEST_P(Parse, Events) {
  const ParserCase& c = GetParam();
  ansi::Parser parser;
  Recorder r;
  // One byte per call, so the parser has to carry an unfinished sequence from call to call.
  // ParseSplit covers the span form of Feed.
  for (char ch : c.input) parser.Feed(static_cast<std::uint8_t>(ch), r);
  EXPECT_EQ(r.lines, c.events);
  EXPECT_EQ(Recorder::Bytes(parser.Pending()), c.pending);
}

// 48 parameter bytes: 46 semicolons leave 46 empty parameters, read as 0, and the digits add a
// 47th value of 12. With ESC, the bracket and the letter the extent is 51. One parameter byte more
// and the sequence becomes text before any letter arrives.
const std::string kParams48 = std::string(46, ';') + "12";
std::string Zeros(int n) {
  std::string s;
  while (n-- > 0) s += " 0";
  return s;
}
const std::string kZeros46 = Zeros(46);

// The expected lines fix how much each letter reads: K nothing, A and J one value, H two, m the
// whole list. Three digits make a parameter long, but it is reported only where the command would
// still read it: ESC[5;100H stops at 100, while ESC[1;999A already has its one value. A trailing
// empty parameter adds no value, so ESC[0;m gives a single 0. The last argument turns case names
// into test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    ::testing::Values(
        ParserCase{"TextAndControls", "a\r\n\x7f", "text a\ncontrol 0D\ncontrol 0A\ntext \x7f\n"},
        ParserCase{"Colours", E + "[1;31m", "run m 1 31 (7)\n"},
        ParserCase{"BareAndEmpty", E + "[m" + E + "[;m" + E + "[0;m",
                   "run m bare (3)\nrun m (4)\nrun m 0 (5)\n"},
        ParserCase{"EmptyBeforeADigitIsZero", E + "[5;;7H" + E + "[;5H",
                   "run H 5 0 (7)\nrun H 0 5 (5)\n"},
        ParserCase{"EachCommandReadsItsOwn", E + "[1;2;3A" + E + "[4;5K" + E + "[2;123J",
                   "run A 1 (8)\nrun K (6)\nrun J 2 (8)\n"},
        ParserCase{"LongParameterEndsTheReading", E + "[31;0100;5m" + E + "[5;100H",
                   "run m 31 | 0100 ESC[0100;5m (12)\nrun H 5 | 100 ESC[100H (8)\n"},
        ParserCase{"LongParameterNotRead", E + "[123K" + E + "[1;999A", "run K (6)\nrun A 1 (8)\n"},
        ParserCase{"NoBracket", E + E + "x" + E + "7",
                   "as text no-bracket ESCESC\ntext x\nas text no-bracket ESC7\n"},
        ParserCase{"NotACommand", E + "[?7h" + E + "[1M" + E + "[2;2h",
                   "as text not-command ESC[?\ntext 7\ntext h\nas text not-command ESC[1M\n"
                   "as text not-command ESC[2;2h\n"},
        ParserCase{"EscOrBracketInASequenceStartsNone", E + "[1" + E + "[m" + E + "[1[2",
                   "as text not-command ESC[1ESC\ntext [\ntext m\nas text not-command "
                   "ESC[1[\ntext 2\n"},
        ParserCase{"ControlInASequence", E + "[1\n", "as text not-command ESC[1\n\n"},
        ParserCase{"FortyEightRun", E + "[" + kParams48 + "m", "run m" + kZeros46 + " 12 (51)\n"},
        ParserCase{"FortyNineAreText", E + "[" + std::string(49, ';'),
                   "as text too-long ESC[" + std::string(49, ';') + "\n"},
        ParserCase{"PendingAtTheEnd", "a" + E + "[1;2", "text a\n", "ESC[1;2"},
        ParserCase{"EscPendingAtTheEnd", E, "", "ESC"}),
    [](const auto& c) { return std::string(c.param.name); });

// A sequence cut anywhere gives the events of the whole, the pending text between the
// parts (as between two files).
TEST(ParseSplit, AtEveryCutTheSameEvents) {
  // Mixes a run, a long parameter, both kinds of short fallback and plain text after them, so cuts
  // fall inside each kind of event.
  const std::string input = "x" + E + "[1;31mA" + E + "[100C" + E + "[?7h" + E + "]0" + E + "[s";
  ansi::Parser whole;
  Recorder all;
  for (char ch : input) whole.Feed(static_cast<std::uint8_t>(ch), all);
  // Both ends are included, so an empty first part and an empty second part are fed too.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    ansi::Parser parser;
    Recorder r;
    // Named strings, because the spans below only point into them.
    std::string first = input.substr(0, cut), second = input.substr(cut);
    parser.Feed(std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size()), r);
    parser.Feed(std::span(reinterpret_cast<const std::uint8_t*>(second.data()), second.size()), r);
    EXPECT_EQ(r.lines, all.lines) << "cut at " << cut;
  }
}

}  // namespace
