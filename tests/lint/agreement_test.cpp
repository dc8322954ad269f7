// Lint and the interpreter on random bytes: every sequence lint calls "shown as text" is
// drawn as text by the interpreter, and every sequence the interpreter draws as text is one
// lint names. The interpreter is watched on its page alone: before each byte the cells are
// set to a mark, and an ESC glyph after it is an ESC the byte made the interpreter draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "lint/lint.h"
#include "screen/screen.h"
#include "support/support.h"

using namespace vk;
using testing_support::Bytes;

namespace {

constexpr std::uint32_t kSeed = 20;
constexpr int kCases = 4000;
constexpr std::size_t kLongest = 120;

// Bytes of which sequences are made, and their near misses, far more often than the rest.
Bytes RandomScreen(std::mt19937& rng) {
  static const std::string kLetters = "ABCDHfJKmsuabcdhFjkMSUtxz?=<>]P\\ ";
  auto pick = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  Bytes out;
  auto digits = [&](std::size_t n) {
    for (; n > 0; --n) out.push_back(static_cast<std::uint8_t>('0' + pick(10)));
  };
  const std::size_t length = 1 + pick(kLongest);
  while (out.size() < length) {
    const std::size_t kind = pick(100);
    if (kind < 14) {
      // A sequence as an author writes one: parameters of one to three digits (SGR 90-107
      // among them), a letter that mostly is a command.
      out.push_back(ansi::kEsc);
      out.push_back('[');
      for (std::size_t n = pick(4); n > 0; --n) {
        if (pick(5) == 0)
          out.push_back(static_cast<std::uint8_t>(pick(2) ? '9' : '1')), digits(pick(2) + 1);
        else
          digits(1 + pick(3));
        if (n > 1 || pick(6) == 0) out.push_back(';');
      }
      const std::size_t letter = pick(3) ? pick(11) : pick(kLetters.size());
      out.push_back(pick(3) == 0 ? 'm' : static_cast<std::uint8_t>(kLetters[letter]));
    } else if (kind < 28) {
      out.push_back(ansi::kEsc);
    } else if (kind < 36) {
      out.push_back('[');
    } else if (kind < 54) {
      digits(1);
    } else if (kind < 62) {
      out.push_back(';');
    } else if (kind < 82) {
      out.push_back(static_cast<std::uint8_t>(kLetters[pick(kLetters.size())]));
    } else if (kind < 84) {
      // A run of parameter characters near the longest a sequence may hold.
      if (pick(2)) out.insert(out.end(), {ansi::kEsc, '['});
      for (std::size_t n = 44 + pick(8); n > 0; --n)
        if (pick(4) == 0)
          out.push_back(';');
        else
          digits(1);
    } else {
      // Any byte but those that blank or clear what was just drawn (6, 11 and 12).
      std::uint8_t b;
      do b = static_cast<std::uint8_t>(pick(256));
      while (b == 6 || b == 11 || b == 12);
      out.push_back(b);
    }
  }
  return out;
}

std::string Hex(const Bytes& bytes) {
  std::string s;
  char h[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(h, sizeof h, "%02X ", b);
    s += h;
  }
  return s;
}

// Where the sequences start whose ESC the interpreter draws as a glyph. At each byte the
// ESCs not yet drawn or dropped are those since the last one resolved; those left pending
// stay, the others are drawn (together, as the text of one sequence: the first starts it)
// or were run.
std::set<std::size_t> DrawnAsText(const Bytes& content, std::string& trouble) {
  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::PreparePage(interpreter);
  interpreter.RenderBytes({});
  screen::ScreenImage mark;
  for (std::size_t i = 0; i < mark.size(); i += 2) {
    mark[i] = 0xFE;
    mark[i + 1] = 0x5A;
  }
  std::set<std::size_t> starts;
  std::vector<std::size_t> open;  // ESCs met, neither drawn nor dropped yet
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == ansi::kEsc) open.push_back(i);
    page.SetCells(mark);
    interpreter.FeedByte(content[i]);
    std::size_t glyphs = 0;
    for (std::size_t c = 0; c < mark.size(); c += 2) glyphs += page.Cells()[c] == ansi::kEsc;
    const std::size_t pending = interpreter.Snapshot().pendingSequence.size();
    std::vector<std::size_t> resolved, kept;
    for (std::size_t at : open)
      (pending > 0 && at == i + 1 - pending ? kept : resolved).push_back(at);
    if (glyphs != 0 && glyphs != resolved.size()) {
      trouble = "byte " + std::to_string(i) + " drew " + std::to_string(glyphs) + " ESCs of " +
                std::to_string(resolved.size());
      return starts;
    }
    if (glyphs > 0) starts.insert(resolved.front());
    open = kept;
  }
  return starts;
}

// Where the sequences start that lint says are shown as text.
std::set<std::size_t> CalledText(const std::vector<lint::Finding>& findings,
                                 std::map<lint::Kind, int>& kinds) {
  static const std::string kText = "shown as text";
  std::set<std::size_t> starts;
  for (const lint::Finding& f : findings) {
    if (f.text.size() < kText.size() ||
        f.text.compare(f.text.size() - kText.size(), kText.size(), kText) != 0)
      continue;
    starts.insert(f.offset);
    ++kinds[f.kind];
  }
  return starts;
}

std::string Offsets(const std::set<std::size_t>& s) {
  std::string out;
  for (std::size_t at : s) out += std::to_string(at) + " ";
  return out;
}

// Sequences lint once passed over as part of a palette or title string before them.
struct FixedCase {
  const char* name;
  std::string content;
};
void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << c.name;
}

class Fixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(Fixed, LintNamesWhatIsDrawnAsText) {
  const Bytes content = testing_support::ToBytes(GetParam().content);
  std::string trouble;
  const std::set<std::size_t> drawn = DrawnAsText(content, trouble);
  ASSERT_EQ(trouble, "");
  std::map<lint::Kind, int> kinds;
  EXPECT_EQ(Offsets(CalledText(lint::LintScreen(content), kinds)), Offsets(drawn));
  EXPECT_FALSE(drawn.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Strings, Fixed,
    ::testing::Values(FixedCase{"SequenceInAPalette", "\x1b]P0\x1b[?7h"},
                      FixedCase{"TitleEndedByEscBackslash", "\x1b]0;title\x1b\\x"},
                      FixedCase{"TitleEndedByBell", "\x1b]0;title\x07\x1b[1;100m"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(LintAgreesWithTheInterpreter, OnRandomBytesEverySequenceShownAsTextIsNamed) {
  std::mt19937 rng(kSeed);
  std::map<lint::Kind, int> kinds;
  int failures = 0;
  for (int n = 0; n < kCases && failures < 5; ++n) {
    const Bytes content = RandomScreen(rng);
    std::string trouble;
    const std::set<std::size_t> drawn = DrawnAsText(content, trouble);
    ASSERT_EQ(trouble, "") << "case " << n << ": " << Hex(content);
    const std::set<std::size_t> called = CalledText(lint::LintScreen(content), kinds);
    if (drawn != called) {
      ++failures;
      ADD_FAILURE() << "case " << n << ": " << Hex(content) << "\n  drawn as text at "
                    << Offsets(drawn) << "\n  lint calls text at " << Offsets(called);
    }
  }
  // Every way a sequence turns into text was met, many times.
  for (lint::Kind kind :
       {lint::Kind::PrivateMode, lint::Kind::OtherSequence, lint::Kind::NotControl,
        lint::Kind::LongParameter, lint::Kind::LongSequence, lint::Kind::BrightColour})
    EXPECT_GE(kinds[kind], 20) << lint::KindName(kind);
}

}  // namespace
