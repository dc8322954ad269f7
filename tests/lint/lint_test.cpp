// Lint: a small fixture per kind of finding, and what the binary makes of files and
// directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include <sys/stat.h>

#include "dosfs/dosfs.h"
#include "format/format.h"
#include "lint/lint.h"
#include "support/support.h"

using namespace vk;

namespace {

using testing_support::Bytes;
using testing_support::ToBytes;

// One screen and all that lint is expected to say of it, in order. The lists are compared whole,
// so a missing finding, an extra one or a changed order fails the case; an empty list means that
// lint must stay silent.
struct LintCase {
  // Only printed, never made part of a test name, so it may hold blanks.
  const char* name;
  Bytes content;
  std::vector<std::string> expected;  // "offset kind: text"
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LintCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LintCase& c, std::ostream* os) {
  *os << c.name;
}

// Findings become plain strings in the form LintCase::expected uses, so that a mismatch prints as
// readable text. The order lint gave them in is kept.
std::vector<std::string> Lines(const std::vector<lint::Finding>& findings) {
  std::vector<std::string> out;
  for (const lint::Finding& f : findings)
    out.push_back(std::to_string(f.offset) + " " + std::string(lint::KindName(f.kind)) + ": " +
                  f.text);
  return out;
}

using testing_support::Concat;
using testing_support::SauceTail;

// The unit n times over; zero gives an empty screen.
Bytes Times(std::string_view unit, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out = Concat(out, ToBytes(unit));
  return out;
}

// A bare record without the end-of-file mark, which the caller puts before it. The 7 bytes of
// identifier and version, 35 of title and 20 of author make 62; the zeros up to 128 leave the
// remaining fields unset.
Bytes Sauce() {
  Bytes s = ToBytes("SAUCE00");
  Bytes title = ToBytes("My Menu");
  // Text fields have a fixed width and are padded with blanks. The expected finding quotes "My
  // Menu" without them, so the padding must not reach the message.
  title.resize(35, ' ');
  Bytes author = ToBytes("Me");
  author.resize(20, ' ');
  s = Concat(Concat(s, title), author);
  s.resize(128, 0);
  return s;
}

// The stamp goes first, and its finding is expected at offset 0. The id is one whose eight hex
// digits are easy to recognise in the message.
Bytes Stamped() {
  auto stamp = format::BuildStamp(0x12345678u);
  return Concat(Bytes(stamp.begin(), stamp.end()), ToBytes("\x1b[1mMenu"));
}

class Lint : public ::testing::TestWithParam<LintCase> {};

TEST_P(Lint, FindsWhatWillNotDrawAsMeant) {
  EXPECT_EQ(Lines(lint::LintScreen(GetParam().content)), GetParam().expected);
}

// Has to stand above the cases: they append it to their literals, and strings of one source file
// are initialised in the order they are defined.
const std::string kShown = " is shown as text";

// Offsets count bytes from 0. In "scrolls" each line takes 3 bytes and the 25th line feed, at
// 24*3+2 = 74, is the first to leave row 25; the 26th and 27th make it 3 lines. In "a full row
// wraps" the 80th y, at 72+79 = 151, does so without a line feed. Limits are tried from both sides
// where 48 and 49 semicolons meet, and 21846*3 = 65538 is just over 65536. "\x1b" and "7" are
// separate literals because a hex escape would swallow the digit.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Lint,
    ::testing::Values(
        LintCase{
            "clean", ToBytes("\x1b[2J\x1b[1;33mMenu\x1b[0m\r\n\x1b[5;10H\x1b[K\x1b[s\x1b[u"), {}},
        LintCase{"private mode",
                 ToBytes("\x1b[?7hHi"),
                 {"0 private-mode: ESC[?7h: a private mode, shown as text"}},
        LintCase{"other final letter",
                 ToBytes("ab\x1b[0;1;40t"),
                 {"2 other-sequence: ESC[0;1;40t: 't' is not one of the interpreter's commands: "
                  "shown as text"}},
        LintCase{"broken off",
                 ToBytes("\x1b[0;40 D"),
                 {"0 other-sequence: ESC[0;40 : broken off, shown as text"}},
        LintCase{"palette",
                 ToBytes("\x1b]P0000000x"),
                 {"0 not-a-sequence: ESC]P0000000: ESC ] (a palette or a title)" + kShown}},
        LintCase{"title",
                 ToBytes("\x1b]0;title\x07\x1b\\"),
                 {"0 not-a-sequence: ESC]0;title\\x07: ESC ] (a palette or a title)" + kShown,
                  "10 not-a-sequence: ESC\\: ESC without '['" + kShown}},
        LintCase{"escape without bracket",
                 ToBytes("\x1b"
                         "7"),
                 {"0 not-a-sequence: ESC7: ESC without '['" + kShown}},
        LintCase{"extended colour",
                 ToBytes("\x1b[38;5;208m"),
                 {"0 extended-colour: ESC[38;5;208m: SGR 38 (an extended colour) is ignored; the "
                  "numbers after it count as SGR codes of their own",
                  "0 long-parameter: ESC[38;5;208m: the parameter 208 has three digits or more: "
                  "the sequence is shown as text"}},
        LintCase{"bright foreground",
                 ToBytes("x\x1b[1;97mX\x1b[90;91m"),
                 {"1 bright-colour: ESC[1;97m: SGR 97 (a bright foreground) is ignored",
                  "9 bright-colour: ESC[90;91m: SGR 90 (a bright foreground) is ignored"}},
        LintCase{"bright background",
                 ToBytes("\x1b[104m"),
                 {"0 bright-colour: ESC[104m: SGR 104 (a bright background) has three digits: "
                  "the sequence is shown as text"}},
        LintCase{"long parameter",
                 ToBytes("\x1b[100C\x1b[123K\x1b[5;100A"),
                 {"0 long-parameter: ESC[100C: the parameter 100 has three digits or more: the "
                  "sequence is shown as text"}},
        // More digits than an int holds (found by fuzz_lint: the value overflowed).
        LintCase{
            "thirty digits",
            Concat(Concat(ToBytes("\x1b[1;0"), Times("7", 30)), ToBytes("m")),
            {"0 long-parameter: ESC[1;0777777777777777777777777777777m: the parameter " +
             std::string(30, '7') + " has three digits or more: the sequence is shown as text"}},
        LintCase{"long sequence",
                 Concat(ToBytes("\x1b["), Times(";", 49)),
                 {"0 long-sequence: ESC[" + std::string(36, ';') +
                  "...: more than 48 parameter characters: shown as text"}},
        LintCase{
            "longest sequence", Concat(Concat(ToBytes("\x1b["), Times(";", 48)), ToBytes("m")), {}},
        LintCase{
            "sauce",
            Concat(ToBytes("Hi\x1a"), Sauce()),
            {"2 sauce-drawn: the SAUCE record with its end-of-file mark (129 bytes) is drawn as "
             "text on rows 1 to 2",
             "3 sauce: a SAUCE record \"My Menu\" by \"Me\" after the end-of-file mark at byte "
             "2: its text is drawn on the page"}},
        LintCase{"scrolls",
                 Times("x\r\n", 27),
                 {"74 scrolls: content past row 25: the page scrolls 3 lines from here, and as "
                  "many rows at its top are lost"}},
        LintCase{"a full row wraps",
                 Concat(Times("x\r\n", 24), Times("y", 80)),
                 {"151 scrolls: content past row 25: the page scrolls 1 line from here, and as "
                  "many rows at its top are lost"}},
        LintCase{"stamped",
                 Stamped(),
                 {"0 stamped: already stamped with ScreenId 12345678: a compilation replaces the "
                  "stamp"}},
        LintCase{"over 64 KB",
                 Times("\x1b[K", 21846),
                 {"0 over-64k: 65538 bytes: over 64 KB, more than a 16-bit length holds"}}));

// Needs a file system that tells upper from lower case, since MENU.ANS and menu.ans must exist
// side by side.
TEST(LintDirectory, NamesWhatTheFilesSearchLeavesOutAndWhy) {
  testing_support::TempDir dir;
  // Makes D as well, which the files below need, and gives a directory a name that the search
  // matches.
  std::filesystem::create_directories("D/SUB.ANS");
  testing_support::WriteText("D/MENU.ANS", "x");
  testing_support::WriteText("D/menu.ans", "y");
  // Mixed case alone is no reason to leave a file out: with no other spelling beside it, this one
  // is expected among the screens.
  testing_support::WriteText("D/Main.Ans", "z");
  testing_support::WriteText("D/LONGNAME1.ANS", "z");
  testing_support::WriteText("D/A.B.ANS", "z");
  testing_support::WriteText("D/.ANS", "z");
  // Written before its mode is changed, as it could not be opened for writing afterwards.
  testing_support::WriteText("D/RO.ANS", "z");
  testing_support::WriteText("D/TRAIL .ANS", "z");
  // Expected in neither list: a file with another extension is not reported as left out.
  testing_support::WriteText("D/NOTES.TXT", "z");
  ::chmod("D/RO.ANS", 0444);
  lint::DirectoryReport report;
  ASSERT_EQ(lint::LintDirectory("D", report), 0);
  std::vector<std::string> lines;
  // The expected order is that of the bytes in the names, not of creation: '.' sorts before the
  // capitals, and menu.ans comes after them all.
  for (const auto& l : report.leftOut)
    lines.push_back(l.name + " " + std::string(lint::KindName(l.finding.kind)) + ": " +
                    l.finding.text);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                ".ANS not-a-dos-name: not a DOS name (it has no base name): the Files search does "
                "not find it",
                "A.B.ANS not-a-dos-name: not a DOS name (it has more than one '.'): the Files "
                "search does not find it",
                "LONGNAME1.ANS not-a-dos-name: not a DOS name (its base has 9 characters, more "
                "than 8): the Files search does not find it",
                "RO.ANS passed-over: cannot be opened for reading and writing: the compilation "
                "passes it over",
                "SUB.ANS directory: a directory: found by the Files search, never compiled",
                "TRAIL .ANS not-a-dos-name: not a DOS name (it holds a blank): the Files search "
                "does not find it",
                "menu.ans case-twin: another spelling of MENU: the compilation draws MENU.ANS in "
                "its place"}));
  // Paths carry the directory as it was passed in. MENU.ANS precedes Main.Ans because 'E' sorts
  // before 'a'.
  EXPECT_EQ(report.screens, (std::vector<std::string>{"D/MENU.ANS", "D/Main.Ans"}));
  // A missing directory is told by the return value, a DOS error code, where success gave 0.
  EXPECT_EQ(lint::LintDirectory("NODIR", report), dosfs::kPathNotFound);
}

TEST(LintScreen, NamesBareLineFeedsAndWhereASauceRecordIsDrawn) {
  std::vector<std::string> lines;
  // Three of the four line feeds are bare, those after one, three and four. They are gathered into
  // one finding at the first, byte 3, which counts the other two.
  for (const lint::Finding& f : lint::LintScreen(ToBytes("one\ntwo\r\nthree\nfour\n")))
    lines.push_back(std::to_string(f.offset) + " " + std::string(lint::KindName(f.kind)) + ": " +
                    f.text);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "3 lf-without-cr: line 1 ends in a line feed without a carriage return, and "
                "2 more lines do: the page draws each following line one row lower from the "
                "column where the last one ended (vkview crlf gives the file DOS line ends)"}));

  // Twenty-five rows, a blinking one among them, then the record: drawn on row 25, it
  // scrolls the page; the record asks for iCE colours.
  Bytes screen = ToBytes("\r\n\x1b[5mblink\x1b[0m");
  // The blinking text is on row 2, so 23 more line ends put the cursor at the start of row 25
  // without scrolling. The 129 bytes drawn from there pass column 80 once, hence the one line of
  // scrolling expected.
  for (int i = 0; i < 23; ++i) screen = Concat(screen, ToBytes("\r\n"));
  screen = Concat(screen, SauceTail(0, 1));
  // The vector still holds the line feed finding from the first half.
  lines.clear();
  // Other kinds may be found on this screen too; only these two are compared here.
  for (const lint::Finding& f : lint::LintScreen(screen))
    if (f.kind == lint::Kind::SauceDrawn || f.kind == lint::Kind::Ice)
      lines.push_back(std::to_string(f.offset) + " " + std::string(lint::KindName(f.kind)) + ": " +
                      f.text);
  // The tail is the end-of-file mark and a 128-byte record, so the mark is 129 bytes from the end.
  const std::size_t mark = screen.size() - 129;
  // The screen before the tail is 15+23*2 = 61 bytes, so the mark is at 61. The iCE finding points
  // into the record, at its byte 105: 61+1+105 = 167. Its 5 cells are the letters of "blink".
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                std::to_string(mark) +
                    " sauce-drawn: the SAUCE record with its end-of-file mark (129 bytes) is "
                    "drawn as text on row 25, scrolling the page 1 line",
                std::to_string(mark + 1 + 105) +
                    " ice: the SAUCE record asks for iCE colours: the 5 blinking cells are "
                    "meant as bright backgrounds (vkview png --ice draws them so)"}));
}

}  // namespace
