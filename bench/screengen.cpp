#include "screengen.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

using namespace vk;

namespace vk::screengen {
namespace {

constexpr std::uint8_t kEsc = 27;
constexpr int kMinSize = 1024;
constexpr int kMaxSize = 80 * 1024;
// Rows are drawn up to this column; column 80 would wrap before the line end.
constexpr int kRightWall = 79;

// splitmix64: small, and its output depends on nothing but the seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kWords[] = {
    "Message", "Areas",    "File",   "Bases",   "Doors",   "Bulletins", "Goodbye", "Sysop",
    "Chat",    "Who's",    "Online", "Newscan", "Mail",    "Read",      "Post",    "Games",
    "Upload",  "Download", "Stats",  "Last",    "Callers", "Change",    "Config",  "Help",
    "Main",    "Menu",     "Quit",   "Node",    "Time",    "Left",      "Ratio",   "Scan"};

// Box sets: top-left, horizontal, top-right, vertical, bottom-left, bottom-right.
constexpr std::uint8_t kBoxes[][6] = {{0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},
                                      {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},
                                      {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE}};
constexpr std::uint8_t kShades[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xFE};

class Builder {
 public:
  Builder(std::vector<std::uint8_t>& out, Rng& rng, std::size_t target)
      : out_(out), rng_(rng), target_(target) {}

  void Frame(bool first) {
    if (first || rng_.Chance(60)) {
      Raw("\x1b[0m\x1b[2J");
      // The erase does not home the cursor here; most screens home it themselves.
      if (rng_.Chance(50)) Raw(rng_.Chance(50) ? "\x1b[H" : "\x1b[1;1H");
    } else if (rng_.Chance(50)) {
      Animation();
      return;
    } else {
      Raw("\x1b[H");
    }
    box_ = kBoxes[rng_.Below(3)];
    Border(box_[0], box_[1], box_[2]);
    int rows = rng_.Between(14, 21);
    for (int r = 0; r < rows && out_.size() < target_; ++r) Row();
    Border(box_[4], box_[1], box_[5]);
    Prompt();
  }

  void Finish() {
    if (rng_.Chance(50)) Raw("\x1b[0m");
  }

 private:
  void Byte(std::uint8_t b) { out_.push_back(b); }
  void Raw(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void Number(int n) {
    char digits[12];
    int len = std::snprintf(digits, sizeof digits, "%d", n);
    Raw(std::string_view(digits, static_cast<std::size_t>(len)));
  }
  void Csi(int n, char final) {
    Byte(kEsc);
    Byte('[');
    if (n >= 0) Number(n);
    Byte(static_cast<std::uint8_t>(final));
  }
  void Goto(int row, int column) {
    Byte(kEsc);
    Byte('[');
    Number(row);
    Byte(';');
    Number(column);
    Byte(rng_.Chance(95) ? 'H' : 'f');
  }
  void LineEnd() {
    Raw("\r\n");
    column_ = 1;
  }

  // The way drawing programs write colours: often only what changed.
  void Colour() {
    int fg = 30 + rng_.Below(8);
    int bg = 40 + rng_.Below(8);
    Byte(kEsc);
    Byte('[');
    switch (rng_.Below(10)) {
      case 0:
      case 1:
        Raw("0;1;");
        Number(fg);
        break;
      case 2:
      case 3:
        Raw("1;");
        Number(fg);
        break;
      case 4:
      case 5:
        Number(fg);
        break;
      case 6:
        Raw("0;");
        Number(fg);
        Byte(';');
        Number(bg);
        break;
      case 7:
        Number(bg);
        break;
      case 8:
        Raw("1;");
        Number(fg);
        Byte(';');
        Number(bg);
        break;
      default:
        if (rng_.Chance(50)) {
          Raw("0");
        } else if (rng_.Chance(50)) {
          Raw("5;");
          Number(fg);
        } else {
          Raw("7");
        }
    }
    Byte('m');
  }

  void Border(std::uint8_t left, std::uint8_t fill, std::uint8_t right) {
    Colour();
    Byte(left);
    column_ = 2;
    while (column_ < kRightWall) {
      int run = std::min(rng_.Between(3, 9), kRightWall - column_);
      if (rng_.Chance(60)) Colour();
      for (int i = 0; i < run; ++i) Byte(fill);
      column_ += run;
    }
    Colour();
    Byte(right);
    LineEnd();
  }

  void Word(int room) {
    std::string_view w = kWords[rng_.Below(std::size(kWords))];
    int n = std::min(static_cast<int>(w.size()), room);
    Raw(w.substr(0, static_cast<std::size_t>(n)));
    column_ += n;
  }

  void Row() {
    Colour();
    Byte(box_[3]);
    column_ = 2;
    while (column_ < kRightWall - 1) {
      int room = kRightWall - 1 - column_;
      switch (rng_.Below(5)) {
        case 0: {  // editors skip blanks with a cursor move
          int n = rng_.Between(1, std::min(room, 8));
          Csi(n, 'C');
          column_ += n;
          break;
        }
        case 1: {
          Colour();
          Word(room);
          if (column_ < kRightWall - 1) {
            Byte(' ');
            ++column_;
          }
          break;
        }
        case 2: {  // shading, a colour change every few cells
          int run = std::min(rng_.Between(2, 5), room);
          Colour();
          std::uint8_t shade = kShades[rng_.Below(std::size(kShades))];
          for (int i = 0; i < run; ++i) Byte(shade);
          column_ += run;
          break;
        }
        case 3: {  // a menu key: [X] Word
          if (room < 6) {
            Byte(' ');
            ++column_;
            break;
          }
          Colour();
          Byte('[');
          Colour();
          Byte(static_cast<std::uint8_t>('A' + rng_.Below(26)));
          Colour();
          Byte(']');
          Byte(' ');
          column_ += 4;
          Colour();
          Word(kRightWall - 1 - column_);
          break;
        }
        default:
          if (rng_.Chance(4)) {
            Oddity();
          } else {
            Byte(' ');
            ++column_;
          }
      }
    }
    Colour();
    Byte(box_[3]);
    LineEnd();
  }

  // What real screens also hold: sequences the interpreter does not take, over-long
  // ones, stray escapes, commands used now and then, control bytes.
  void Oddity() {
    switch (rng_.Below(14)) {
      case 0: {  // over-long from 49 parameter characters on
        Byte(kEsc);
        Byte('[');
        int n = rng_.Between(45, 60);
        // At most 16 parameters: libvterm 0.1.4, the peer of the benchmark, writes past
        // its argument array beyond that.
        int separators = 0;
        for (int i = 0; i < n; ++i) {
          bool separator = separators < 12 && rng_.Chance(20);
          separators += separator;
          Byte(static_cast<std::uint8_t>(separator ? ';' : '0' + rng_.Below(10)));
        }
        Byte('m');
        break;
      }
      case 1:
        Raw("\x1b[?7h");
        break;
      case 2:
        Raw("\x1b[0;40 D");
        break;
      case 3:
        Raw("\x1b[100C");
        break;
      case 4:
        Raw("\x1b[5;100H");
        break;
      case 5:
        Raw("\x1b\x1b[1m");
        break;
      case 6:
        Raw("\x1b(U");
        break;
      case 7:
        Raw("\x1b[38;5;12m");
        break;
      case 8:
        Raw("\x1b[s\x1b[A\x1b[2D*\x1b[u");
        break;
      case 9:
        Raw("\x1b[K");
        break;
      case 10:
        Byte(rng_.Chance(50) ? 0x07 : 0x09);
        break;
      case 11:
        Raw("\x1b[B\x1b[A");
        break;
      case 12:
        Raw("\x1b[=7h");
        break;
      default:
        Raw("\x1b[;m");
    }
  }

  void Prompt() {
    Goto(24, rng_.Between(2, 20));
    Colour();
    Raw("Your Choice");
    Colour();
    Raw(": ");
    Colour();
  }

  // A redraw in place: positioned updates, as a screen that animates does.
  void Animation() {
    int updates = rng_.Between(20, 80);
    for (int u = 0; u < updates; ++u) {
      Goto(rng_.Between(1, 24), rng_.Between(1, 70));
      Colour();
      int n = rng_.Between(1, 8);
      for (int i = 0; i < n; ++i) Byte(kShades[rng_.Below(std::size(kShades))]);
      if (rng_.Chance(30)) Word(8);
    }
  }

  std::vector<std::uint8_t>& out_;
  Rng& rng_;
  std::size_t target_;  // a frame stops adding rows once the file is this long
  const std::uint8_t* box_ = kBoxes[0];
  int column_ = 1;
};

// Log-uniform between 1 KB and 80 KB, skewed to the small end (the smaller of two draws):
// most menus are a few KB, a few animated ones are large. Every 250th screen is one of the
// largest, so that every set of 250 has one.
int TargetSize(int n, Rng& rng) {
  if (n % 250 == 0) return kMaxSize - 4096 - rng.Below(1024);
  int bucket = std::min(rng.Below(64), rng.Below(64));
  long long lo = kMinSize;
  for (int i = 0; i < bucket; ++i) lo = lo * 10709 / 10000;
  long long hi = lo * 10709 / 10000;
  return static_cast<int>(std::min<long long>(kMaxSize, lo + rng.Below(static_cast<int>(hi - lo))));
}

}  // namespace

std::vector<std::uint8_t> MenuScreen(int n) {
  Rng rng(0x5EED0000ull + static_cast<std::uint64_t>(n) * 0x100000001B3ull);
  int target = TargetSize(n, rng);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(target) + 8192);
  Builder b(out, rng, static_cast<std::size_t>(target));
  bool first = true;
  while (static_cast<int>(out.size()) < target) {
    b.Frame(first);
    first = false;
  }
  b.Finish();
  return out;
}

std::string ScreenName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "S%04d", n);
  return name;
}

}  // namespace vk::screengen
