// A name through the whole program: typed in the Files dialog, found by its search, shown
// on the tag screen, written by List, read back by a command-line run and looked up on
// disk. Under a UTF-8 locale names are UTF-8 on disk and code page 437 inside; under C the
// bytes pass through. Each row runs in-process and through the binary without a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "dosfs/dosfs.h"
#include "screen/cp437.h"
#include "support/child_process.h"
#include "support/in_process.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

constexpr const char* kFarewell = "Thanks For Using Vurnakel !!!";
constexpr const char* kCannotCreateData = "Fatal Error - Can Not Create Data Files !!!";
constexpr const char* kCannotCreateList = "Fatal Error - Can Not Create List File !!!";
constexpr const char* kCannotOpenList = "Fatal Error - Can Not Open List File !!!";
// A data files name no file can have fails at its lock, taken before any file is made.
constexpr const char* kNoLockName =
    "Error 3 at locking .vkd (\".vkd\": no file can have this name).";

enum class Locale { Utf8, C };

// What one locale makes of a row.
struct Outcome {
  std::vector<std::string> tagged;  // the names on the tag screen, code page 437 bytes
  std::string listOnDisk;           // the file List made; "" when it made none
  std::string line;                 // the closing line of the command-line run
  int pages;                        // pages of the outputs at the end; -1: none were made
  std::string logLine = "";         // the log's line on what failed, before the notice that says so
};

struct Row {
  const char* what;
  std::vector<std::string> screens;  // beside PLAIN.ANS in ansi/, as spelled on disk
  std::string data;                  // the data files name typed, code page 437
  std::string list;                  // the list name typed, code page 437
  Outcome utf8;
  Outcome c;
  // The list parameter of the command-line run when not the name List gave the file.
  std::optional<std::string> listParameter = std::nullopt;
  std::string dir = "ansi";  // the path of the screens typed, code page 437
};

const Row kRows[] = {
    {"ASCII",
     {"MENU.ANS"},
     "OUT",
     "MENU.LST",
     {{"MENU", "PLAIN"}, "MENU.LST", kFarewell, 2},
     {{"MENU", "PLAIN"}, "MENU.LST", kFarewell, 2}},
    {"CAFÉ",
     {"CAF\xC3\x89.ANS"},
     "OUT",
     "L\x82.lst",  // Lé.lst as the page holds it
     {{"CAF\x90", "PLAIN"}, "L\xC3\xA9.lst", kFarewell, 2},
     {{"CAF\xC3\x89", "PLAIN"}, "L\x82.lst", kFarewell, 2}},
    {"ÜBER, as screen, data files and list",
     {"\xC3\x9C"
      "BER.ANS"},
     "\x9A"
     "BER",
     "\x9A"
     "BER.LST",
     {{"\x9A"
       "BER",
       "PLAIN"},
      "\xC3\x9C"
      "BER.LST",
      kFarewell,
      2},
     {{"\xC3\x9C"
       "BER",
       "PLAIN"},
      "\x9A"
      "BER.LST",
      kFarewell,
      2}},
    {"a character outside code page 437",
     {"\xE2\x82\xAC"
      "URO.ANS"},
     "OUT",
     "EURO.LST",
     {{"PLAIN"}, "EURO.LST", kFarewell, 1},
     {{"\xE2\x82\xAC"
       "URO",
       "PLAIN"},
      "EURO.LST",
      kFarewell,
      2}},
    {"invalid UTF-8",
     {"BAD\xFF.ANS"},
     "OUT",
     "L\xFF",  // L and a no-break space as the page holds it
     {{"PLAIN"},
      "L\xC2\xA0",
      "Fatal Error - Parameter 3 \"L?\" Has No Code Page 437 Spelling !!!",
      1},
     {{"BAD\xFF", "PLAIN"}, "L\xFF", kFarewell, 2},
     "L\xFF"},
    {"blanks",
     {"TRAIL .ANS", " .ANS", "A B.ANS"},
     "OUT",
     "   ",
     {{"PLAIN"},
      "",
      kCannotOpenList,
      1,
      "Error 2 at opening     (\"   \": no file can have this name)."},
     {{"PLAIN"},
      "",
      kCannotOpenList,
      1,
      "Error 2 at opening     (\"   \": no file can have this name)."}},
    {"a directory named café",
     {"MENU.ANS"},
     "OUT",
     "LIST",
     {{"MENU", "PLAIN"}, "LIST", kFarewell, 2},
     {{"MENU", "PLAIN"}, "LIST", kFarewell, 2},
     std::nullopt,
     "ansi/caf\x82"},
    {"empty data files name",
     {},
     "",
     "LIST",
     {{"PLAIN"}, "LIST", kFarewell, -1, kNoLockName},
     {{"PLAIN"}, "LIST", kFarewell, -1, kNoLockName}},
};

// As the disk spells a name typed in the program under the rule in force.
std::string OnDisk(const std::string& name) {
  return dosfs::ToLocale(name);
}

void Lay(const Row& row) {
  std::filesystem::create_directories(OnDisk(row.dir));
  WriteText(OnDisk(row.dir) + "/PLAIN.ANS", "\x1b[1;33mplain");
  for (const std::string& s : row.screens) WriteText(OnDisk(row.dir) + "/" + s, "\x1b[32m" + s);
}

// The names as the Files dialog sorts them and List writes them.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The interactive session: names, search, tag screen, compile, list, quit.
struct Script {
  std::vector<std::string> batches;  // for the in-process back-end, one batch per wait
  std::string bytes;                 // the same keys as standard input of the binary
};
Script SessionKeys(const Row& row, bool compiles) {
  auto typed = [](const std::string& text) {
    std::string keys;
    for (char c : text) keys += c == ' ' ? std::string("Space ") : std::string(1, c) + " ";
    return keys + "Enter";
  };
  Script s;
  s.batches = {"x", "F", typed(row.data), typed(row.dir), "T", "Esc", "C"};
  s.bytes = "xF" + row.data + "\r" + row.dir + "\rT\x1b" + "C";
  if (compiles) {
    s.batches.push_back("x");  // closes "Done"
    s.bytes += "x";
  }
  s.batches.insert(s.batches.end(), {"L", typed(row.list), "Q"});
  s.bytes += "L" + row.list + "\rQ";
  return s;
}

// The tag screen's names: each tagged entry shows as the tag mark, a blank and the name.
std::vector<std::string> TagScreenNames(const SessionResult& r) {
  for (const auto& shown : r.backend->ShownPages()) {
    std::string text = RegionText(shown.page, 1, 1, 80, 25);
    if (text.find("\xFE ") == std::string::npos) continue;
    std::vector<std::string> names;
    for (std::size_t at = text.find("\xFE "); at != std::string::npos;
         at = text.find("\xFE ", at + 1)) {
      std::string name = text.substr(at + 2, 8);
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
    return Sorted(names);
  }
  return {};
}

// Hidden or blank names the program must never have made.
std::vector<std::string> BadNamesMade() {
  std::vector<std::string> bad;
  for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
    std::string name = e.path().filename();
    std::string base = name.substr(0, name.find('.'));
    // The program's own hidden lock files (".NAME.lck") are made on purpose.
    const bool hiddenLock = name.size() > 5 && name[0] == '.' && name.ends_with(".lck");
    if (base.find_first_not_of(' ') == std::string::npos &&
        name.find(".ANS") == std::string::npos && !hiddenLock)
      bad.push_back(e.path());
  }
  return bad;
}

// The state the whole session leaves, checked the same way for both ways of running.
void CheckEnd(const Row& row, const Outcome& want, const std::string& listMade) {
  EXPECT_EQ(listMade, want.listOnDisk);
  if (!want.listOnDisk.empty()) {
    std::vector<std::string> bases;
    for (const std::string& n : want.tagged) bases.push_back(n);
    EXPECT_EQ(ReadBytes(want.listOnDisk), ListFile(Sorted(bases)));
  }
  std::string data = OnDisk(row.data);
  if (want.pages < 0) {
    EXPECT_FALSE(Exists(data + ".vkd") || Exists(data + ".vki"));
  } else {
    ASSERT_TRUE(Exists(data + ".vkd")) << data;
    EXPECT_EQ(ReadBytes(data + ".vki").size(), 8u * static_cast<std::size_t>(want.pages));
  }
  // The screens compiled carry a stamp; the others are as laid.
  std::size_t stamped = 0;
  for (const auto& e : std::filesystem::directory_iterator(OnDisk(row.dir)))
    if (format::PassesStampTest(ReadBytes(e.path()))) ++stamped;
  EXPECT_EQ(stamped, want.pages < 0 ? 0u : want.tagged.size());
  EXPECT_EQ(BadNamesMade(), std::vector<std::string>{});
}

// The file List made: the one name in the directory that was not there before.
std::string ListMade(const std::vector<std::string>& before) {
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    std::string name = e.path().filename();
    if (std::find(before.begin(), before.end(), name) == before.end() &&
        name.find(".vk") == std::string::npos && name.find(".lck") == std::string::npos)
      return name;
  }
  return "";
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    names.push_back(e.path().filename());
  return names;
}

// As the shell gives it: the list file's name as on disk.
std::string ListParameter(const Row& row, const std::string& listMade) {
  if (row.listParameter) return *row.listParameter;
  if (!listMade.empty()) return listMade;
  return OnDisk(row.list);
}

// The notices of the interactive session: the menus run on keys from standard input, then
// the disk notices.
std::vector<std::string> Notices(const Outcome& want) {
  std::vector<std::string> notices = {
      "vurnakel: 0 parameters given, not 3: running the menus with keys from standard input"};
  if (want.pages < 0) {
    notices.push_back(want.logLine);
    notices.push_back(kCannotCreateData);
  }
  if (want.listOnDisk.empty()) notices.push_back(kCannotCreateList);
  return notices;
}

// What the binary prints at the end of a command-line run that compiled: the data files'
// names in the locale's encoding.
std::string CompiledOutput(const Row& row, int pages) {
  const std::string data = OnDisk(row.data);
  return std::to_string(pages) + (pages == 1 ? " screen" : " screens") + " compiled into " + data +
         ".vkd and " + data + ".vki; 0 passed over\n" + kFarewell + "\n\n";
}

class NamesThroughTheProgram : public ::testing::TestWithParam<Locale> {
 protected:
  void SetUp() override {
    if (GetParam() == Locale::Utf8)
      dosfs::UseUtf8Names(screen::kCp437);
    else
      dosfs::UseByteNames();
  }
  void TearDown() override { dosfs::ResetFileLayer(); }
};

TEST_P(NamesThroughTheProgram, InProcess) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const Outcome& want = GetParam() == Locale::Utf8 ? row.utf8 : row.c;
    TempDir dir;
    Lay(row);
    std::vector<std::string> before = Names();
    SessionResult session = RunSession({}, SessionKeys(row, want.pages >= 0).batches);
    EXPECT_EQ(session.lines, std::vector<std::string>{kFarewell});
    EXPECT_EQ(session.backend->WaitsPastScript(), 0);
    EXPECT_EQ(TagScreenNames(session), Sorted(want.tagged));
    EXPECT_EQ(session.backend->Notices(), Notices(want));
    std::string listMade = ListMade(before);

    // The scheduled run, with the parameters as the shell gives them.
    SessionResult run =
        RunSession({OnDisk(row.data), OnDisk(row.dir), ListParameter(row, listMade)});
    EXPECT_EQ(run.lines, std::vector<std::string>{want.line});
    EXPECT_EQ(run.exitCode, 0);
    CheckEnd(row, want, listMade);
  }
}

TEST_P(NamesThroughTheProgram, ThroughTheBinaryWithoutATerminal) {
  const std::string lang = GetParam() == Locale::Utf8 ? "C.UTF-8" : "C";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const Outcome& want = GetParam() == Locale::Utf8 ? row.utf8 : row.c;
    TempDir dir;
    Lay(row);
    WriteText("keys", SessionKeys(row, want.pages >= 0).bytes);
    std::vector<std::string> before = Names();
    const std::string env = "exec env -u LC_ALL -u LC_CTYPE LANG=" + lang + " \"$0\" \"$@\"";
    ProcessResult session = RunProcess("/bin/sh", {"-c", env + " <keys", VK_VURNAKEL}, dir.path());
    EXPECT_EQ(session.exitCode, 0);
    EXPECT_EQ(session.out, std::string(kFarewell) + "\n\n");
    std::string notices;
    for (const std::string& n : Notices(want)) notices += n + "\n";
    EXPECT_EQ(session.err, notices);
    std::string listMade = ListMade(before);

    ProcessResult run = RunProcess("/bin/sh",
                                   {"-c", env + " </dev/null", VK_VURNAKEL, OnDisk(row.data),
                                    OnDisk(row.dir), ListParameter(row, listMade)},
                                   dir.path());
    EXPECT_EQ(run.exitCode, 0);
    if (want.line != kFarewell) {
      EXPECT_EQ(run.err, (want.logLine.empty() ? "" : want.logLine + "\n") + want.line + "\n\n");
    } else if (want.pages < 0) {
      // The notice that the data files cannot be made, then the farewell, as at the menus.
      EXPECT_EQ(run.out, std::string(kFarewell) + "\n\n");
      EXPECT_EQ(run.err, want.logLine + "\n" + kCannotCreateData + "\n");
    } else {
      EXPECT_EQ(run.out, CompiledOutput(row, want.pages));
    }
    CheckEnd(row, want, listMade);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, NamesThroughTheProgram,
                         ::testing::Values(Locale::Utf8, Locale::C), [](const auto& param) {
                           return param.param == Locale::Utf8 ? "Utf8" : "C";
                         });

}  // namespace
