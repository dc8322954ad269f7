// What the terminal sends, as keystrokes: sequences, curses key codes and the lone Esc.
#include "terminal/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keys.h"

// Inside the project namespace: there `screen` is ours, not the tag <curses.h> declares.
namespace vk::terminal {
namespace {

using screen::Keystroke;

// One step of input: characters, a curses key code, or time passing.
struct Step {
  // Decode applies the fields in this order; an empty or zero one is skipped.
  std::u32string chars;
  int code = 0;
  unsigned waitMs = 0;
};
Step Chars(std::u32string s) {
  return {std::move(s), 0, 0};
}
Step Code(int code) {
  return {{}, code, 0};
}
Step Wait(unsigned ms) {
  return {{}, 0, ms};
}

// The keys decoded, by name, blank-separated.
std::string Decode(KeyDecoder& decoder, const std::vector<Step>& steps) {
  // All steps go in before the first key is taken out, so the result shows the order in which the
  // decoder queued its keys. The decoder belongs to the caller, so half a sequence or a pending
  // Esc lives on into the next call.
  for (const Step& s : steps) {
    for (char32_t c : s.chars) decoder.AddChar(c);
    if (s.code != 0) decoder.AddKeyCode(s.code);
    if (s.waitMs != 0) decoder.Elapsed(s.waitMs);
  }
  std::string names;
  Keystroke key;
  while (decoder.Next(key)) names += (names.empty() ? "" : " ") + screen::FormatKey(key);
  return names;
}

// Starts from a new decoder, so that no case inherits pending input from the one before.
std::string Decode(const std::vector<Step>& steps) {
  KeyDecoder decoder;
  return Decode(decoder, steps);
}

struct Case {
  const char* what;
  std::vector<Step> steps;
  const char* keys;
};

// The label goes into the trace, since the loop gives every failure the same source position.
void ExpectKeys(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.steps), c.keys);
  }
}

// Characters beyond ASCII become their byte in code page 437, such as 130 for an accented e; one
// that has no byte there yields no key at all. The NUL case builds its string by count, because a
// literal would end at the zero and test empty input.
TEST(KeyDecoder, PlainCharacters) {
  ExpectKeys({
      {"letters", {Chars(U"aZ7")}, "a Z 7"},
      {"Enter", {Chars(U"\r")}, "Enter"},
      {"Tab", {Chars(U"\t")}, "Tab"},
      {"Backspace as DEL", {Chars(U"\x7f")}, "Backspace"},
      {"Backspace as Ctrl-H", {Chars(U"\b")}, "Backspace"},
      {"Space", {Chars(U" ")}, "Space"},
      {"Ctrl-A", {Chars(U"\x01")}, "Char1"},
      {"NUL is dropped", {Chars(std::u32string(1, U'\0'))}, ""},
      {"accented letter as its code page byte", {Chars(U"é")}, "Char130"},
      {"box glyph typed", {Chars(U"╔")}, "Char201"},
      {"character outside the code page", {Chars(U"一")}, ""},
  });
}

// A sequence that is complete but unknown or carries a modifier disappears as a whole: Ctrl-Left
// must neither turn into Left nor leave "5D" behind as typed characters. When a control or
// non-ASCII character interrupts a sequence, the part read so far is lost but the interrupting
// character counts: ESC [ 1 and then CR gives just Enter.
TEST(KeyDecoder, EscapeSequences) {
  ExpectKeys({
      {"CSI arrows", {Chars(U"\x1b[A\x1b[B\x1b[C\x1b[D")}, "Up Down Right Left"},
      {"SS3 arrows", {Chars(U"\x1bOA\x1bOB\x1bOC\x1bOD")}, "Up Down Right Left"},
      {"Home End", {Chars(U"\x1b[H\x1b[F\x1bOH\x1bOF")}, "Home End Home End"},
      {"tilde editing keys",
       {Chars(U"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~")},
       "Home Ins Del End PgUp PgDn Home End"},
      {"SS3 F1-F4", {Chars(U"\x1bOP\x1bOQ\x1bOR\x1bOS")}, "F1 F2 F3 F4"},
      {"tilde F1-F5", {Chars(U"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~")}, "F1 F2 F3 F4 F5"},
      {"tilde F6-F10", {Chars(U"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~")}, "F6 F7 F8 F9 F10"},
      {"Linux console F1-F5", {Chars(U"\x1b[[A\x1b[[E")}, "F1 F5"},
      {"keypad Enter", {Chars(U"\x1bOM")}, "Enter"},
      {"explicit no modifier", {Chars(U"\x1b[1;1D")}, "Left"},
      {"Ctrl-Left is dropped", {Chars(U"\x1b[1;5D")}, ""},
      {"Shift-F5 is dropped", {Chars(U"\x1b[15;2~")}, ""},
      {"F11 is dropped", {Chars(U"\x1b[23~")}, ""},
      {"private sequence is dropped", {Chars(U"\x1b[?1;2c")}, ""},
      {"unknown SS3 is dropped", {Chars(U"\x1bOz")}, ""},
      {"Alt-x is dropped", {Chars(U"\x1bx")}, ""},
      {"keys between characters", {Chars(U"x\x1b[Dy")}, "x Left y"},
      {"control byte cuts a sequence", {Chars(U"\x1b[1\r")}, "Enter"},
      {"non-ASCII cuts a sequence", {Chars(U"\x1b[é")}, "Char130"},
  });
}

// A sequence split between reads decodes as the whole.
TEST(KeyDecoder, SplitSequencesDecodeAsTheWhole) {
  // Eight characters, cut at each of the nine positions including both ends. The pause is one
  // millisecond short of the timeout, the longest that must not break a sequence.
  const std::u32string whole = U"\x1b[15~\x1bOB";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Decode({Chars(whole.substr(0, cut)), Wait(KeyDecoder::kEscapeTimeoutMs - 1),
                      Chars(whole.substr(cut))}),
              "F5 Down");
  }
}

// Codes that curses has already recognised. A code straight after a lone Esc is taken as Alt with
// that key and both vanish, whereas after ESC [ only the unfinished sequence is dropped and the
// key remains.
TEST(KeyDecoder, CursesKeyCodes) {
  ExpectKeys({
      {"arrows",
       {Code(KEY_UP), Code(KEY_DOWN), Code(KEY_LEFT), Code(KEY_RIGHT)},
       "Up Down Left Right"},
      {"editing keys",
       {Code(KEY_HOME), Code(KEY_END), Code(KEY_PPAGE), Code(KEY_NPAGE), Code(KEY_IC),
        Code(KEY_DC)},
       "Home End PgUp PgDn Ins Del"},
      {"keypad corners",
       {Code(KEY_A1), Code(KEY_A3), Code(KEY_C1), Code(KEY_C3)},
       "Home PgUp End PgDn"},
      {"function keys", {Code(KEY_F(1)), Code(KEY_F(2)), Code(KEY_F(10))}, "F1 F2 F10"},
      {"F11 and mouse are dropped", {Code(KEY_F(11)), Code(KEY_MOUSE), Code(KEY_B2)}, ""},
      {"Backspace and Enter", {Code(KEY_BACKSPACE), Code(KEY_ENTER)}, "Backspace Enter"},
      {"Alt and a key is dropped", {Chars(U"\x1b"), Code(KEY_LEFT), Chars(U"a")}, "a"},
      {"a key code cuts a sequence", {Chars(U"\x1b["), Code(KEY_DOWN)}, "Down"},
  });
}

TEST(KeyDecoder, LoneEscWaitsForTheThreshold) {
  // The same decoder runs through all the steps, so the waits add up: at t - 1 the Esc is still
  // undecided with 1 ms to go, and exactly t releases it.
  const unsigned t = KeyDecoder::kEscapeTimeoutMs;
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, {Chars(U"\x1b")}), "");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.MsUntilTimeout(), t);
  EXPECT_EQ(Decode(decoder, {Wait(t - 1)}), "");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.MsUntilTimeout(), 1u);
  EXPECT_EQ(Decode(decoder, {Wait(1)}), "Esc");
  EXPECT_FALSE(decoder.Pending());
}

// From the key press to the keystroke: curses hands the Esc on after its own delay, then
// the decoder waits out its timeout. One wait, not two.
TEST(KeyDecoder, EscArrivesOneTimeoutAfterItIsPressed) {
  KeyDecoder decoder;
  // Starts at the curses delay, which has passed before the decoder sees the Esc. The decoder then
  // waits its full kEscapeTimeoutMs, so the final sum is right only if that delay adds nothing.
  unsigned clock = KeyDecoder::kCursesEscapeDelayMs;
  decoder.AddChar(27);
  Keystroke key;
  while (!decoder.Next(key)) {
    // With no key and nothing pending the loop would never end, so the test stops here instead.
    ASSERT_TRUE(decoder.Pending());
    clock += decoder.MsUntilTimeout();
    decoder.Elapsed(decoder.MsUntilTimeout());
  }
  EXPECT_EQ(screen::FormatKey(key), "Esc");
  EXPECT_EQ(clock, KeyDecoder::kEscapeTimeoutMs);
}

// Just a lone Esc turns into a key when time runs out; a longer unfinished sequence is discarded.
// Each new character starts the wait afresh, so ESC [ 1 ~ with two pauses of t - 1 is still Home
// although their sum is beyond t. Once Esc has been released, the characters after it are plain:
// "[D" reads as two keys, not as Left.
TEST(KeyDecoder, EscTimings) {
  const unsigned t = KeyDecoder::kEscapeTimeoutMs;
  ExpectKeys({
      {"at the threshold at once", {Chars(U"\x1b"), Wait(t)}, "Esc"},
      {"long after", {Chars(U"\x1b"), Wait(10 * t)}, "Esc"},
      {"time adds up", {Chars(U"\x1b"), Wait(t / 2), Wait(t - t / 2)}, "Esc"},
      {"just below: still a sequence", {Chars(U"\x1b"), Wait(t - 1), Chars(U"[D")}, "Left"},
      {"just below then the threshold",
       {Chars(U"\x1b"), Wait(t - 1), Wait(1), Chars(U"[D")},
       "Esc [ D"},
      {"input restarts the wait",
       {Chars(U"\x1b["), Wait(t - 1), Chars(U"1"), Wait(t - 1), Chars(U"~")},
       "Home"},
      {"Esc twice", {Chars(U"\x1b\x1b"), Wait(t)}, "Esc Esc"},
      {"Esc then a key after the threshold", {Chars(U"\x1b"), Wait(t), Code(KEY_LEFT)}, "Esc Left"},
      {"a cut-off sequence is dropped", {Chars(U"\x1b[1"), Wait(t), Chars(U"a")}, "a"},
      {"time without input does nothing", {Wait(t), Chars(U"a"), Wait(t)}, "a"},
  });
}

}  // namespace
}  // namespace vk::terminal
