// Names between the program's code page and the disk: the encoding rule, names no file may
// have, and the search and lookup under both rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "dosfs/dosfs.h"
#include "screen/cp437.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

// The naming rule and its code page belong to the file layer as a whole, not to an object, so
// SetUp chooses them and the reset keeps them from leaking into the next test.
class Utf8Names : public ::testing::Test {
 protected:
  void SetUp() override { dosfs::UseUtf8Names(screen::kCp437); }
  void TearDown() override { dosfs::ResetFileLayer(); }
};

// One table serves both directions: 0x90 becomes C3 89 on disk, and C3 89 must come back as 0x90.
TEST_F(Utf8Names, CodePageBytesAndUtf8BothWays) {
  struct Case {
    const char* what;
    std::string program;              // code page 437 bytes
    std::optional<std::string> disk;  // UTF-8; nothing: no spelling in the program
    std::string marked;               // what a message shows of the disk text
  } cases[] = {
      {"ASCII", "MENU.ANS", "MENU.ANS", "MENU.ANS"},
      {"accented", "CAF\x90", "CAF\xC3\x89", "CAF\x90"},
      {"umlaut",
       "\x9A"
       "BER",
       "\xC3\x9C"
       "BER",
       "\x9A"
       "BER"},
      {"box and block", "\xC9\xCD\xDB", "\xE2\x95\x94\xE2\x95\x90\xE2\x96\x88", "\xC9\xCD\xDB"},
      {"no-break space 0xFF", "L\xFF", "L\xC2\xA0", "L\xFF"},
      // A control code stays itself; its picture is the page's business.
      {"control codes", "\x01\x1F\x7F", "\x01\x1F\x7F", "\x01\x1F\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row has a disk text, so the optional can be read without a check.
    EXPECT_EQ(dosfs::ToLocale(c.program), *c.disk);
    EXPECT_EQ(dosfs::FromLocale(*c.disk), c.program);
    EXPECT_EQ(dosfs::FromLocaleMarked(*c.disk), c.marked);
  }
}

// FromLocale refuses the whole text, while FromLocaleMarked keeps what it can and puts a question
// mark for the rest. The three bytes of the euro sign give one mark, but the overlong slash gives
// two, since C0 cannot start a character and AF cannot stand alone. After the cut C3 the letter A
// is kept: a broken sequence must not swallow what follows it.
TEST_F(Utf8Names, TextWithoutASpellingIsRefused) {
  struct Case {
    const char* what;
    std::string disk;
    std::string marked;
  } cases[] = {
      {"euro sign",
       "\xE2\x82\xAC"
       "URO",
       "?URO"},
      {"smiley (the picture of 0x01)", "\xE2\x98\xBA", "?"},
      {"emoji",
       "A\xF0\x9F\x98\x80"
       "B",
       "A?B"},
      {"stray byte", "L\xFF.lst", "L?.lst"},
      {"cut sequence", "CAF\xC3", "CAF?"},
      {"cut before a letter",
       "\xC3"
       "A",
       "?A"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "?"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dosfs::FromLocale(c.disk), std::nullopt);
    EXPECT_EQ(dosfs::FromLocaleMarked(c.disk), c.marked);
  }
}

// The reset alone selects byte names. Text that is not valid UTF-8 passes as well, so FromLocale
// has nothing to refuse here.
TEST(ByteNames, PassThroughUnchanged) {
  dosfs::ResetFileLayer();
  EXPECT_FALSE(dosfs::Utf8Names());
  for (std::string text : {std::string("CAF\xC3\x89"), std::string("L\x82.lst"),
                           std::string("\xE2\x82\xAC\xFF\xC0")}) {
    EXPECT_EQ(dosfs::ToLocale(text), text);
    EXPECT_EQ(dosfs::FromLocale(text), text);
    EXPECT_EQ(dosfs::FromLocaleMarked(text), text);
  }
}

// LC_ALL outranks LC_CTYPE, which outranks LANG. With LC_ALL=C and LANG=C.UTF-8 the answer is no,
// though LANG alone would give yes.
TEST(LocaleIsUtf8, FromTheEnvironmentInItsOrder) {
  struct Case {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {.all = nullptr, .ctype = nullptr, .lang = "C.UTF-8", .utf8 = true},
      {.all = nullptr, .ctype = nullptr, .lang = "C", .utf8 = false},
      {.all = nullptr, .ctype = nullptr, .lang = nullptr, .utf8 = false},
      {.all = "C", .ctype = nullptr, .lang = "C.UTF-8", .utf8 = false},
      {.all = nullptr, .ctype = "C.UTF-8", .lang = "C", .utf8 = true},
      {.all = "C.utf8", .ctype = "C", .lang = "C", .utf8 = true},
      {.all = nullptr, .ctype = nullptr, .lang = "POSIX", .utf8 = false},
      // Named but not installed here: the name still says how the shell encodes.
      {.all = nullptr, .ctype = nullptr, .lang = "xx_YY.UTF-8", .utf8 = true},
      {.all = nullptr, .ctype = nullptr, .lang = "xx_YY.ISO-8859-1", .utf8 = false},
  };
  // A null value unsets the variable rather than setting it to an empty string, so the variables
  // ranked below it are tested with it truly absent.
  auto put = [](const char* var, const char* value) {
    if (value)
      ::setenv(var, value, 1);
    else
      ::unsetenv(var);
  };
  for (const Case& c : cases) {
    put("LC_ALL", c.all);
    put("LC_CTYPE", c.ctype);
    put("LANG", c.lang);
    EXPECT_EQ(dosfs::LocaleIsUtf8(), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// What follows the last separator or drive colon decides, and the part of it before the dot must
// hold more than blanks. So ansi\.lck fails on an empty stem, and C: on having nothing after the
// colon.
TEST(NamesAFile, NeitherEmptyNorBlankNorHidden) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {.name = "MENUS", .ok = true},       {.name = "C:\\BBS\\MENUS", .ok = true},
      {.name = "ansi/L.lst", .ok = true},  {.name = "MY MENUS", .ok = true},
      {.name = "x.y", .ok = true},         {.name = "C:MENUS", .ok = true},
      {.name = "", .ok = false},           {.name = "   ", .ok = false},
      {.name = "ansi\\", .ok = false},     {.name = "ansi/", .ok = false},
      {.name = "ansi\\   ", .ok = false},  {.name = ".vkd", .ok = false},
      {.name = "ansi\\.lck", .ok = false}, {.name = "   .lst", .ok = false},
      {.name = "C:", .ok = false},         {.name = "C:\\", .ok = false},
      {.name = "..", .ok = false},
  };
  for (const Case& c : cases) EXPECT_EQ(dosfs::NamesAFile(c.name), c.ok) << '"' << c.name << '"';
}

class NamesOnDisk : public ::testing::Test {
 protected:
  void TearDown() override { dosfs::ResetFileLayer(); }

  // Start and Next return 0 for each name found, and another result ends the loop. The set makes
  // the order of the directory irrelevant.
  static std::set<std::string> Found(std::string_view mask) {
    std::set<std::string> names;
    dosfs::DirSearch search;
    std::string name;
    for (int r = search.Start(mask, name); r == 0; r = search.Next(name)) names.insert(name);
    return names;
  }
  TempDir dir;
};

TEST_F(NamesOnDisk, TheSearchTakesWhatTheCodePageSpellsAndNoBlanks) {
  // Each rule has to reach this directory by its own spelling in the mask: byte 0x82 under the
  // code page, C3 A9 under byte names.
  std::filesystem::create_directory("caf\xC3\xA9");
  for (const char* f : {"PLAIN.ANS", "CAF\xC3\x89.ANS",
                        "\xC3\x9C"
                        "BER.ANS",
                        "\xE2\x82\xAC"
                        "URO.ANS",
                        "BAD\xFF.ANS", "TRAIL .ANS", " .ANS", "A B.ANS", "X.A S",
                        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                        "\xC3\xA9\xC3\xA9.ANS"})
    WriteText(std::string("caf\xC3\xA9/") + f, "x");
  const std::string mask = "CAF\x82\\*.ANS";  // the directory typed as the page holds it
  dosfs::UseUtf8Names(screen::kCp437);
  // Eight characters, sixteen bytes: the characters count.
  EXPECT_EQ(Found(mask), (std::set<std::string>{"PLAIN.ANS", "CAF\x90.ANS",
                                                "\x9A"
                                                "BER.ANS",
                                                "\x82\x82\x82\x82\x82\x82\x82\x82.ANS"}));
  dosfs::UseByteNames();
  // As bytes, the euro name and the one with FF can be listed, but the eight accented letters now
  // count as sixteen, too long for a stem, so that file drops out.
  EXPECT_EQ(Found("caf\xC3\xA9\\*.ANS"), (std::set<std::string>{"PLAIN.ANS", "CAF\xC3\x89.ANS",
                                                                "\xC3\x9C"
                                                                "BER.ANS",
                                                                "\xE2\x82\xAC"
                                                                "URO.ANS",
                                                                "BAD\xFF.ANS"}));
}

TEST_F(NamesOnDisk, LookupCreateAndReportGoThroughTheRule) {
  dosfs::UseUtf8Names(screen::kCp437);
  std::filesystem::create_directory("caf\xC3\xA9");
  WriteText(
      "caf\xC3\xA9/\xC3\x9C"
      "BER.ANS",
      "screen");
  // Case is looked up in ASCII letters only, as the upper-casing does.
  dosfs::Lookup found = dosfs::Resolve(
      "CAF\x82\\\x9A"
      "ber.ans");
  // The ASCII letters matched in either case, 0x82 and 0x9A by their exact characters, and the
  // path comes back as the disk spells it.
  EXPECT_EQ(found.error, 0);
  EXPECT_EQ(found.path,
            "caf\xC3\xA9/\xC3\x9C"
            "BER.ANS");
  dosfs::NewFile out;
  // The name is encoded on its way to the disk, so after Commit the file is read back with C3 A9
  // where 0x82 was given.
  ASSERT_EQ(out.Create("CAF\x82\\L\x82.lst"), 0);
  out.file().Write("list", 4);
  out.Commit();
  EXPECT_EQ(ReadBytes("caf\xC3\xA9/L\xC3\xA9.lst"), ToBytes("list"));
  // Reports are in the program's bytes from end to end.
  try {
    // Ending the program arrives here as a ProgramEnd exception, so FAIL is reached if the open
    // goes through.
    testing_support::AsTheProgram([] { dosfs::OpenOrEnd("CAF\x82\\NONE.ANS", dosfs::Mode::Read); });
    FAIL();
  } catch (const ProgramEnd& end) {
    // The message gives the name as asked, then the path tried: its directory has the case and
    // slash of the disk, but in code page bytes.
    EXPECT_EQ(end.lines, std::vector<std::string>{"Runtime error 2 at opening CAF\x82\\NONE.ANS "
                                                  "(caf\x82/NONE.ANS: not found)."});
  }
}

TEST_F(NamesOnDisk, NoFileIsMadeUnderANameNoFileMayHave) {
  std::filesystem::create_directory("ansi");
  for (const char* name : {"", "   ", "ansi\\", ".vkd", "   .vkd", "ansi\\.vki"}) {
    dosfs::NewFile out;
    // NewFile and FileLock both make files, so each has to refuse the name by itself.
    EXPECT_NE(out.Create(name), 0) << '"' << name << '"';
    dosfs::FileLock lock;
    EXPECT_EQ(lock.Take(name), dosfs::LockResult::Unavailable) << '"' << name << '"';
  }
  // Counts the entries of the working directory: ansi alone, so no refused name left a stray file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
  EXPECT_TRUE(std::filesystem::is_empty("ansi"));
}

}  // namespace
