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

// The closing line on standard output of a run that got through its list. It also ends the runs
// that could not create their data files, so on its own it does not prove that outputs exist; the
// records count decides that.
constexpr const char* kFarewell = "Thanks For Using Vurnakel !!!";
// Looked for in standard error as a notice, not as the closing line: the cases that use it still
// expect exit code 0 and the farewell.
constexpr const char* kCannotCreate = "Fatal Error - Can Not Create Data Files !!!";

// Trailing newlines go first, since otherwise the text after the last newline would be empty.
// "a\nb\n" gives "b", text with no inner newline comes back whole, and empty text gives an empty
// string.
std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Every file under dir with its bytes (directories and links as a marker), and its mode.
struct Snapshot {
  // Keyed by the path relative to the directory, as is modes, so that two snapshots of it can be
  // compared name by name.
  std::map<std::string, Bytes> bytes;
  // Permission bits of the entry itself, for a link those of the link and not of its target.
  // Comparing this map also reveals added and removed names.
  std::map<std::string, unsigned> modes;
};
// Leaves the tree as it found it: a mode changed for reading is put back, so a snapshot before the
// run does not alter what the program meets.
Snapshot Take(const std::string& dir) {
  Snapshot s;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string p = e.path().lexically_relative(dir);
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    // Recorded before the chmod below, which would otherwise replace the mode the case has set up.
    s.modes[p] = st.st_mode & 07777;
    // Links must be tested first, because is_regular_file follows them: a link to a file would be
    // read, and chmod would change its target. Recording the target's name also works for a
    // dangling link.
    if (e.is_symlink()) {
      s.bytes[p] = ToBytes("<link to " + std::filesystem::read_symlink(e.path()).string() + ">");
    } else if (e.is_regular_file()) {
      ::chmod(e.path().c_str(), 0644);  // root reads anything, but be plain about it
      // Read between the two chmods, so a screen laid out with mode 0000 can be compared too.
      s.bytes[p] = ReadBytes(e.path());
      ::chmod(e.path().c_str(), st.st_mode & 07777);
    } else {
      // The marker also stands for a pipe, which is therefore never opened here; opening one for
      // reading could block with no writer at the other end.
      s.bytes[p] = ToBytes("<dir>");
    }
  }
  return s;
}

// One bad input and how the run must end. Several refusals exit with code 0, so the exit code says
// little without the closing line, its stream and the number of pages.
struct Case {
  const char* name;
  // Runs after the default files are written, so it may replace, remove or lock them. Its relative
  // paths lie in the case's own temporary directory.
  std::function<void()> lay;            // beside ansi/G1.ANS, ansi/G2.ANS, LIST
  std::vector<std::string> parameters;  // empty: MENUS ansi LIST
  int exitCode;
  bool onStdout;            // the closing line's stream
  std::string line;         // the closing line
  int records;              // pages in MENUS.vkd; -1: no outputs
  // The empty default is found in any text, so cases that name no notice pass the same check.
  const char* notice = "";  // a notice the unwatched run must have logged
};

// A separate function because ASSERT_EQ needs one that returns void. Its failure is recorded but
// ends only this call, not the test around it.
void Chmod(const char* path, unsigned mode) {
  ASSERT_EQ(::chmod(path, mode), 0) << path;
}

using testing_support::Concat;

Bytes Repeat(std::string_view piece, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// Each case gets a fresh directory with two good screens, lays its fault over them, and is
// compared before and after one run of the program. The outputs are checked on their own and taken
// out of both snapshots, so whatever remains must be accounted for.
TEST(BadInputs, NothingIsLost) {
  const std::string stop = "Fatal Error - ";
  Bytes all256;
  for (int i = 0; i < 256; ++i) all256.push_back(static_cast<std::uint8_t>(i));
  auto list = [](std::vector<std::string> names) { WriteBytes("LIST", ListFile(names)); };
  // Takes ten raw bytes: a length, eight bytes of name and a tag. They follow a good G1 record,
  // which is why the expected messages speak of record 2.
  auto record = [](std::string_view raw) {
    Bytes b = ListFile({"G1"});
    b.insert(b.end(), raw.begin(), raw.end());
    WriteBytes("LIST", b);
  };
  // Puts the odd screen between two good ones, so the page count shows its fate: 3 if it was
  // compiled, 2 if it was passed over while G2 after it still got its page.
  auto screen = [&](const Bytes& bytes) {
    WriteBytes("ansi/X.ANS", bytes);
    list({"G1", "X", "G2"});
  };
  const Case cases[] = {
      {.name = "list file is a directory",
       .lay =
           [] {
             std::filesystem::remove("LIST");
             std::filesystem::create_directory("LIST");
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = false,
       .line = stop + "Can Not Open List File !!!",
       .records = -1},
      {.name = "list file missing",
       .lay = [] { std::filesystem::remove("LIST"); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = false,
       .line = stop + "Can Not Open List File !!!",
       .records = -1},
      {.name = "list file of 25 bytes",
       .lay =
           [] {
             Bytes b = ListFile({"G1", "G2", "G1"});
             // Three records take 30 bytes; 25 leave two whole ones and half of the third, hence
             // "5 of 10 bytes read" in the expected line.
             b.resize(25);
             WriteBytes("LIST", b);
           },
       .parameters = {},
       .exitCode = 100,
       .onStdout = false,
       .line = "Runtime error 100 at reading LIST (LIST: 5 of 10 bytes read).",
       .records = -1},
      {.name = "list file of 3001 records",
       .lay = [&] { list(std::vector<std::string>(3001, "G1")); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = false,
       .line = stop + "List File Holds More Than 3000 Names !!!",
       .records = -1},
      {.name = "list file of 3000 records",
       .lay = [&] { list(std::vector<std::string>(3000, "G1")); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 3000},
      {.name = "name of length 9",
       .lay = [&] { record(std::string_view("\x09G1234567\x01", 10)); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = false,
       .line = stop + "List File Record 2 Has A Name Longer Than 8 !!!",
       .records = -1},
      {.name = "name with a slash",
       .lay = [&] { record(std::string_view("\x04../G\0\0\0\0\x01", 10)); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = false,
       .line = stop + "List File Record 2 Has A Name That Is Not A File Name !!!",
       .records = -1},
      {.name = "name with a dot",
       .lay = [&] { record(std::string_view("\x04G1.X\0\0\0\0\x01", 10)); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = false,
       .line = stop + "List File Record 2 Has A Name That Is Not A File Name !!!",
       .records = -1},
      {.name = "name with a NUL",
       .lay =
           [&] {
             // The length of 10 is given because the literal holds NULs. It is split after \0
             // since "\01" would be read as one octal escape, leaving the record a byte short.
             record(
                 std::string_view("\x03G\0"
                                  "1\0\0\0\0\0\x01",
                                  10));
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = false,
       .line = stop + "List File Record 2 Has A Name That Is Not A File Name !!!",
       .records = -1},
      {.name = "name counted but not tagged",
       .lay =
           [&] {
             // X exists and can be read, so a count of 2 comes from the record's zero tag and not
             // from a screen that failed to open.
             WriteText("ansi/X.ANS", "untagged");
             Bytes b = ListFile({"G1"});
             Bytes x = ListRecord("X", 0), g2 = ListRecord("G2");
             b.insert(b.end(), x.begin(), x.end());
             b.insert(b.end(), g2.begin(), g2.end());
             WriteBytes("LIST", b);
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      {.name = "data files in a missing directory",
       .lay = [] {},
       .parameters = {"nodir\\MENUS", "ansi", "LIST"},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = -1,
       .notice = kCannotCreate},
      {.name = "data files in a read-only directory",
       .lay =
           [] {
             std::filesystem::create_directory("ro");
             // The mode is set after the directory is made, as create_directory takes none.
             // Nothing may appear in it, which the comparison of names and modes confirms.
             Chmod("ro", 0555);
           },
       .parameters = {"ro\\MENUS", "ansi", "LIST"},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = -1,
       .notice = kCannotCreate},
      {.name = "earlier data file read-only",
       .lay =
           [] {
             // With no outputs expected, this file stays in the comparison and must still hold
             // "earlier" with mode 0444.
             WriteText("MENUS.vkd", "earlier");
             Chmod("MENUS.vkd", 0444);
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = -1,
       .notice = kCannotCreate},
      {.name = "data file name is a directory",
       .lay = [] { std::filesystem::create_directory("MENUS.vkd"); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = -1,
       .notice = kCannotCreate},
      // Where older runs kept a lock file: the lock is on the directory now, and whatever is
      // there is not the run's; it is left as it is and the run compiles.
      {.name = "old lock file a symbolic link to another file",
       .lay =
           [] {
             // Both the link and its target are in the snapshot, so writing through the link would
             // show as a change in "other".
             WriteText("other", "someone else's");
             std::filesystem::create_symlink("other", "MENUS.lck");
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      {.name = "hidden name of a lock file a dangling symbolic link",
       .lay = [] { std::filesystem::create_symlink("made-through-the-link", ".MENUS.lck"); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      {.name = "hidden name of a lock file a directory",
       .lay = [] { std::filesystem::create_directory(".MENUS.lck"); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      {.name = "hidden name of a lock file a pipe",
       .lay = [] { ASSERT_EQ(::mkfifo(".MENUS.lck", 0644), 0); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      {.name = "screen is a directory",
       .lay =
           [&] {
             std::filesystem::create_directory("ansi/X.ANS");
             list({"G1", "X", "G2"});
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      {.name = "screen unreadable",
       .lay =
           [&] {
             screen(ToBytes("secret"));
             // Without write bits the screen must stay the same byte for byte; the allowance for a
             // stamp below does not cover it.
             Chmod("ansi/X.ANS", 0000);
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      {.name = "screen read-only",
       .lay =
           [&] {
             // This screen can be read, yet the expected count is 2: a screen that cannot be
             // written gets no page.
             screen(ToBytes("\x1b[1mread-only"));
             Chmod("ansi/X.ANS", 0444);
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      // Writable screens in a directory that takes no new name: stamped in place, through a
      // recovery copy beside the data files that is gone again.
      {.name = "screen directory read-only",
       .lay = [] { Chmod("ansi", 0555); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 2},
      {.name = "screen empty",
       .lay = [&] { screen({}); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 3},
      {.name = "screen of 200 KB",
       .lay =
           [&] {
             // The piece is 17 bytes long and is repeated 12800 times, which makes 217600 bytes, a
             // little over the 200 KB of the name.
             screen(
                 Repeat("\x1b[1;3"
                        "4m\xDB\xB0 text \r\n",
                        200 * 1024 / 16));
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 3},
      {.name = "screen of all 256 byte values",
       .lay = [&] { screen(all256); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 3},
      {.name = "screen of one endless sequence",
       .lay = [&] { screen(Concat(ToBytes("\x1b["), Repeat("1;", 50000))); },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 3},
      {.name = "screens ending inside sequences",
       .lay =
           [&] {
             // X breaks off after "1;3" and Y starts with "1m", so a parser state carried from one
             // screen to the next would join them into a colour sequence. Y in turn ends in a lone
             // escape before G1.
             WriteText("ansi/X.ANS", "\x1b[1;3");
             WriteText("ansi/Y.ANS", "1mred\x1b");
             list({"X", "Y", "G1"});
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = true,
       .line = kFarewell,
       .records = 3},
      {.name = "no listed screen can be opened",
       .lay =
           [&] {
             // One name is a directory and the other does not exist, so no page can be made and no
             // outputs may be left.
             std::filesystem::create_directory("ansi/X.ANS");
             list({"X", "MISSING"});
           },
       .parameters = {},
       .exitCode = 0,
       .onStdout = false,
       .line = "No Ansi Files Found - Data Files Not Created !!!",
       .records = -1},
      {.name = "screen directory missing",
       .lay = [] {},
       .parameters = {"MENUS", "nowhere", "LIST"},
       .exitCode = 0,
       .onStdout = false,
       .line = "No Ansi Files Found - Data Files Not Created !!!",
       .records = -1},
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
    // Taken after the layout, so the case's own links, modes and earlier files belong to what must
    // be kept.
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

    // Looked for anywhere in standard error, since the closing line of these runs goes to standard
    // output.
    EXPECT_NE(o.err.find(c.notice), std::string::npos) << "stderr: " << o.err;

    Snapshot after = Take(dir.path());
    // Outputs: a complete pair with the expected pages, or none made.
    std::string data = "MENUS.vkd", index = "MENUS.vki";
    // With -1 nothing is taken out of the snapshots: a new data file then fails the comparison of
    // modes, and an earlier one must be unchanged.
    if (c.records >= 0) {
      ASSERT_TRUE(after.bytes.count(data) && after.bytes.count(index));
      std::vector<std::uint32_t> ids;
      EXPECT_EQ(robust::CheckOutputs(after.bytes[data], after.bytes[index], &ids), "");
      EXPECT_EQ(ids.size(), static_cast<std::size_t>(c.records));
      // Earlier outputs may be replaced by a run that succeeds, so they leave both snapshots;
      // erasing a name that is absent does nothing.
      before.bytes.erase(data), before.bytes.erase(index);
      after.bytes.erase(data), after.bytes.erase(index);
      after.modes.erase(data), after.modes.erase(index);
      before.modes.erase(data), before.modes.erase(index);
    }
    // The lock is on the directory: a run adds no file beside the data files.
    // Every other file: the same names and modes; screens as they were or behind a stamp.
    EXPECT_EQ(after.modes, before.modes);
    // Walks the names from before the run; added ones were already caught by the comparison of
    // modes.
    for (const auto& [name, bytes] : before.bytes) {
      if (!after.bytes.count(name)) {
        ADD_FAILURE() << name << " is gone";
        // Going on would make the lookup below insert an empty entry for the lost file and report
        // a second, misleading change.
        continue;
      }
      const Bytes& now = after.bytes[name];
      // A stamp is allowed only on a writable screen in a run that made outputs. Mode 0644 & 0222
      // is nonzero and qualifies; 0444 & 0222 is zero, so that file must be identical.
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
