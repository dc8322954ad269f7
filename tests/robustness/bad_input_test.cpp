// Bad inputs given to the real program: list files, output names and screen files that
// are broken, of the wrong kind or out of reach. Each ends as the program's rules say or
// with a clear message, and no screen or earlier output is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "robustness/output_check.h"
#include "support/child_process.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

using robust::AnsiState;

constexpr const char* kFarewell = "Thanks For Using Vurnakel !!!";
constexpr const char* kCannotCreate = "Fatal Error - Can Not Create Data Files !!!";

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Every file under dir with its bytes (directories and links as a marker), and its mode.
struct Snapshot {
  std::map<std::string, Bytes> bytes;
  std::map<std::string, unsigned> modes;
};
Snapshot Take(const std::string& dir) {
  Snapshot s;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string p = e.path().lexically_relative(dir);
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    s.modes[p] = st.st_mode & 07777;
    if (e.is_symlink()) {
      s.bytes[p] = ToBytes("<link to " + std::filesystem::read_symlink(e.path()).string() + ">");
    } else if (e.is_regular_file()) {
      ::chmod(e.path().c_str(), 0644);  // root reads anything, but be plain about it
      s.bytes[p] = ReadBytes(e.path());
      ::chmod(e.path().c_str(), st.st_mode & 07777);
    } else {
      s.bytes[p] = ToBytes("<dir>");
    }
  }
  return s;
}

struct Case {
  const char* name;
  std::function<void()> lay;            // beside ansi/G1.ANS, ansi/G2.ANS, LIST
  std::vector<std::string> parameters;  // empty: MENUS ansi LIST
  int exitCode;
  bool onStdout;            // the closing line's stream
  std::string line;         // the closing line
  int records;              // pages in MENUS.vkd; -1: no outputs
  const char* notice = "";  // a notice the unwatched run must have logged
};

void Chmod(const char* path, unsigned mode) {
  ASSERT_EQ(::chmod(path, mode), 0) << path;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Repeat(std::string_view piece, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

TEST(BadInputs, NothingIsLost) {
  const std::string stop = "Fatal Error - ";
  Bytes all256;
  for (int i = 0; i < 256; ++i) all256.push_back(static_cast<std::uint8_t>(i));
  auto list = [](std::vector<std::string> names) { WriteBytes("LIST", ListFile(names)); };
  auto record = [](std::string_view raw) {
    Bytes b = ListFile({"G1"});
    b.insert(b.end(), raw.begin(), raw.end());
    WriteBytes("LIST", b);
  };
  auto screen = [&](const Bytes& bytes) {
    WriteBytes("ansi/X.ANS", bytes);
    list({"G1", "X", "G2"});
  };
  const Case cases[] = {
      {"list file is a directory",
       [] {
         std::filesystem::remove("LIST");
         std::filesystem::create_directory("LIST");
       },
       {},
       0,
       false,
       stop + "Can Not Open List File !!!",
       -1},
      {"list file missing",
       [] { std::filesystem::remove("LIST"); },
       {},
       0,
       false,
       stop + "Can Not Open List File !!!",
       -1},
      {"list file of 25 bytes",
       [] {
         Bytes b = ListFile({"G1", "G2", "G1"});
         b.resize(25);
         WriteBytes("LIST", b);
       },
       {},
       100,
       false,
       "Runtime error 100 at reading LIST (LIST: 5 of 10 bytes read).",
       -1},
      {"list file of 3001 records",
       [&] { list(std::vector<std::string>(3001, "G1")); },
       {},
       0,
       false,
       stop + "List File Holds More Than 3000 Names !!!",
       -1},
      {"list file of 3000 records",
       [&] { list(std::vector<std::string>(3000, "G1")); },
       {},
       0,
       true,
       kFarewell,
       3000},
      {"name of length 9",
       [&] { record(std::string_view("\x09G1234567\x01", 10)); },
       {},
       0,
       false,
       stop + "List File Record 2 Has A Name Longer Than 8 !!!",
       -1},
      {"name with a slash",
       [&] { record(std::string_view("\x04../G\0\0\0\0\x01", 10)); },
       {},
       0,
       false,
       stop + "List File Record 2 Has A Name That Is Not A File Name !!!",
       -1},
      {"name with a dot",
       [&] { record(std::string_view("\x04G1.X\0\0\0\0\x01", 10)); },
       {},
       0,
       false,
       stop + "List File Record 2 Has A Name That Is Not A File Name !!!",
       -1},
      {"name with a NUL",
       [&] {
         record(
             std::string_view("\x03G\0"
                              "1\0\0\0\0\0\x01",
                              10));
       },
       {},
       0,
       false,
       stop + "List File Record 2 Has A Name That Is Not A File Name !!!",
       -1},
      {"name counted but not tagged",
       [&] {
         WriteText("ansi/X.ANS", "untagged");
         Bytes b = ListFile({"G1"});
         Bytes x = ListRecord("X", 0), g2 = ListRecord("G2");
         b.insert(b.end(), x.begin(), x.end());
         b.insert(b.end(), g2.begin(), g2.end());
         WriteBytes("LIST", b);
       },
       {},
       0,
       true,
       kFarewell,
       2},
      {"data files in a missing directory",
       [] {},
       {"nodir\\MENUS", "ansi", "LIST"},
       0,
       true,
       kFarewell,
       -1,
       kCannotCreate},
      {"data files in a read-only directory",
       [] {
         std::filesystem::create_directory("ro");
         Chmod("ro", 0555);
       },
       {"ro\\MENUS", "ansi", "LIST"},
       0,
       true,
       kFarewell,
       -1,
       kCannotCreate},
      {"earlier data file read-only",
       [] {
         WriteText("MENUS.vkd", "earlier");
         Chmod("MENUS.vkd", 0444);
       },
       {},
       0,
       true,
       kFarewell,
       -1,
       kCannotCreate},
      {"data file name is a directory",
       [] { std::filesystem::create_directory("MENUS.vkd"); },
       {},
       0,
       true,
       kFarewell,
       -1,
       kCannotCreate},
      // The lock file beside the data files: never followed, never a directory or a pipe.
      {"lock file a symbolic link to another file",
       [] {
         WriteText("other", "someone else's");
         std::filesystem::create_symlink("other", "MENUS.lck");
       },
       {},
       0,
       true,
       kFarewell,
       -1,
       kCannotCreate},
      {"lock file a dangling symbolic link",
       [] { std::filesystem::create_symlink("made-through-the-link", "MENUS.lck"); },
       {},
       0,
       true,
       kFarewell,
       -1,
       kCannotCreate},
      {"lock file a directory",
       [] { std::filesystem::create_directory("MENUS.lck"); },
       {},
       0,
       true,
       kFarewell,
       -1,
       kCannotCreate},
      {"lock file a pipe",
       [] { ASSERT_EQ(::mkfifo("MENUS.lck", 0644), 0); },
       {},
       0,
       true,
       kFarewell,
       -1,
       kCannotCreate},
      {"screen is a directory",
       [&] {
         std::filesystem::create_directory("ansi/X.ANS");
         list({"G1", "X", "G2"});
       },
       {},
       0,
       true,
       kFarewell,
       2},
      {"screen unreadable",
       [&] {
         screen(ToBytes("secret"));
         Chmod("ansi/X.ANS", 0000);
       },
       {},
       0,
       true,
       kFarewell,
       2},
      {"screen read-only",
       [&] {
         screen(ToBytes("\x1b[1mread-only"));
         Chmod("ansi/X.ANS", 0444);
       },
       {},
       0,
       true,
       kFarewell,
       2},
      {"screen directory read-only",
       [] { Chmod("ansi", 0555); },
       {},
       5,
       false,
       "Runtime error 5 at replacing ansi\\G1.ans (ansi/G1.ANS: Permission denied).",
       -1},
      {"screen empty", [&] { screen({}); }, {}, 0, true, kFarewell, 3},
      {"screen of 200 KB",
       [&] {
         screen(
             Repeat("\x1b[1;3"
                    "4m\xDB\xB0 text \r\n",
                    200 * 1024 / 16));
       },
       {},
       0,
       true,
       kFarewell,
       3},
      {"screen of all 256 byte values", [&] { screen(all256); }, {}, 0, true, kFarewell, 3},
      {"screen of one endless sequence",
       [&] { screen(Concat(ToBytes("\x1b["), Repeat("1;", 50000))); },
       {},
       0,
       true,
       kFarewell,
       3},
      {"screens ending inside sequences",
       [&] {
         WriteText("ansi/X.ANS", "\x1b[1;3");
         WriteText("ansi/Y.ANS", "1mred\x1b");
         list({"X", "Y", "G1"});
       },
       {},
       0,
       true,
       kFarewell,
       3},
      {"no listed screen can be opened",
       [&] {
         std::filesystem::create_directory("ansi/X.ANS");
         list({"X", "MISSING"});
       },
       {},
       0,
       false,
       "No Ansi Files Found - Data Files Not Created !!!",
       -1},
      {"screen directory missing",
       [] {},
       {"MENUS", "nowhere", "LIST"},
       0,
       false,
       "No Ansi Files Found - Data Files Not Created !!!",
       -1},
  };
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory("ansi");
    WriteText("ansi/G1.ANS", "\x1b[2J\x1b[1;37;44mGood one\r\n\x1b[0m");
    WriteText("ansi/G2.ANS", "\x1b[33mGood two\x1b[10;10H*");
    WriteBytes("LIST", ListFile({"G1", "G2"}));
    c.lay();
    Snapshot before = Take(dir.path());
    std::vector<std::string> parameters = c.parameters;
    if (parameters.empty()) parameters = {"MENUS", "ansi", "LIST"};
    ProcessResult o = RunProcess(VK_VURNAKEL, parameters, dir.path());
    ++tried;
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(LastLine(c.onStdout ? o.out : o.err), c.line)
        << "stdout: " << o.out << "stderr: " << o.err;
    if (!c.onStdout) {
      EXPECT_EQ(o.out, "");
    }

    EXPECT_NE(o.err.find(c.notice), std::string::npos) << "stderr: " << o.err;

    Snapshot after = Take(dir.path());
    // Outputs: a complete pair with the expected pages, or none made.
    std::string data = "MENUS.vkd", index = "MENUS.vki";
    if (c.records >= 0) {
      ASSERT_TRUE(after.bytes.count(data) && after.bytes.count(index));
      std::vector<std::uint32_t> ids;
      EXPECT_EQ(robust::CheckOutputs(after.bytes[data], after.bytes[index], &ids), "");
      EXPECT_EQ(ids.size(), static_cast<std::size_t>(c.records));
      before.bytes.erase(data), before.bytes.erase(index);
      after.bytes.erase(data), after.bytes.erase(index);
      after.modes.erase(data), after.modes.erase(index);
      before.modes.erase(data), before.modes.erase(index);
    }
    // The lock file a run leaves beside the data files, empty, when there was none.
    const std::string lock = "MENUS.lck";
    if (after.modes.count(lock) && !before.modes.count(lock)) {
      EXPECT_EQ(after.bytes[lock], Bytes{});
      after.bytes.erase(lock), after.modes.erase(lock);
    }
    // Every other file: the same names and modes; screens as they were or behind a stamp.
    EXPECT_EQ(after.modes, before.modes);
    for (const auto& [name, bytes] : before.bytes) {
      if (!after.bytes.count(name)) {
        ADD_FAILURE() << name << " is gone";
        continue;
      }
      const Bytes& now = after.bytes[name];
      bool screenFile = name.rfind("ansi/", 0) == 0 && bytes != ToBytes("<dir>") &&
                        before.modes[name] & 0222 && c.records >= 0;
      if (screenFile)
        EXPECT_NE(robust::CheckAnsiFile(bytes, now), AnsiState::Damaged) << name;
      else
        EXPECT_EQ(now, bytes) << name << " changed";
    }
  }
  RecordProperty("bad_inputs", tried);
}

}  // namespace
