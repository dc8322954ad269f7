// The vkview binary on a small compiled pair: list and show against golden files, check's
// report and exit status, and what every command does with bad input.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "picture/picture.h"
#include "support/child_process.h"
#include "support/compiled_pair.h"
#include "support/in_process.h"

using namespace vk;

namespace {

using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Reads in binary, so that the comparison is byte for byte. A name that cannot be opened gives an
// empty text, which then differs from whatever the command printed.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(VK_VKVIEW_GOLDEN) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

testing_support::ProcessResult RunVkview(const std::vector<std::string>& args) {
  return RunProcess(VK_VKVIEW, args);
}

// As a member, dir exists before SetUp compiles the fixture and goes only after the test body. The
// fatal assertion in SetUp keeps a body from running without its compiled pair.
class Vkview : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing_support::CompileFixture()); }
  TempDir dir;
};

struct GoldenCase {
  std::vector<std::string> args;
  const char* golden;
};

TEST_F(Vkview, ListAndShowMatchTheirGoldenFiles) {
  // The pair may be named by its base name or by its data file, and the directory of screens may
  // follow it: MENUS and MENUS.vkd both lead to the same pair here.
  const GoldenCase cases[] = {
      {{"list", "MENUS"}, "list.txt"},
      {{"list", "MENUS.vkd", "ANSI"}, "list_files.txt"},
      {{"list", "MENUS", "ANSI", "--json"}, "list.json"},
      {{"show", "MENUS", "#1", "--plain"}, "show_1.txt"},
      {{"show", "MENUS", "#2", "--plain"}, "show_2.txt"},
      {{"show", "MENUS", "#3", "--dump"}, "show_3_dump.txt"},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.golden);
    auto r = RunVkview(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Golden(c.golden));
  }
}

TEST_F(Vkview, ShowFindsAPageByItsIdAndPrintsNoEscapesIntoAPipe) {
  formats::Pair pair = testing_support::LoadFixture();
  // Entry counts from 0 and #N from 1, so entry 0 must be found both by its id in hex and as #1.
  for (std::size_t k = 0; k < pair.IndexCount(); ++k) {
    std::string id = formats::HexId(pair.Entry(k).screenId);
    // No --plain here, and yet the text must equal that of the plain run below: captured output
    // gets colours only when they are asked for.
    auto byId = RunVkview({"show", "MENUS", id});
    auto byNumber = RunVkview({"show", "MENUS", "#" + std::to_string(k + 1), "--plain"});
    EXPECT_EQ(byId.exitCode, 0) << byId.err;
    EXPECT_EQ(byId.out, byNumber.out);
    EXPECT_EQ(byId.out.find('\x1b'), std::string::npos);
  }
  // Colours that are forced appear even in captured output. The 15 bytes compared are the ten of
  // the escape sequence and the five of Hello.
  auto coloured = RunVkview({"show", "MENUS", "#1", "--colour=always"});
  EXPECT_EQ(coloured.exitCode, 0);
  // HELLO starts in bright yellow on black.
  EXPECT_EQ(coloured.out.substr(0, 15), "\x1b[0;93;40mHello");
}

TEST_F(Vkview, CheckReportsAGoodPairAndItsStamps) {
  auto r = RunVkview({"check", "MENUS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "MENUS.vkd: 3 records, MENUS.vki: 3 records: no problems\n");
  // With the directory of screens as a further parameter the stamps are checked too, and the
  // summary counts them.
  r = RunVkview({"check", "MENUS", "ANSI"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "MENUS.vkd: 3 records, MENUS.vki: 3 records, 3 stamped screens: no problems\n");
}

TEST_F(Vkview, CheckNamesProblemsAndEndsWithStatusOne) {
  Bytes index = ReadBytes("MENUS.vki");
  index.insert(index.end(), index.end() - 8, index.end());
  WriteBytes("MENUS.vki", index);
  // A screen stamped by some other compilation.
  Bytes other = {0x89, 8, 0x8D, 8, 0x8A, 8, 0xE7, 8, 0x88, 8, 0x20, 8, 'x'};
  WriteBytes("ANSI/OTHER.ANS", other);
  auto r = RunVkview({"check", "MENUS", "ANSI"});
  // Problems found are a result and not a failure: status 1, the report on standard output and
  // nothing on standard error. Status 2 is kept for input that cannot be used.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  formats::Pair pair = testing_support::LoadFixture();
  // Entry counts from 0, so Entry(3) is what the report calls index record 4.
  std::uint32_t last = pair.Entry(3).offset;
  std::size_t record = 0;
  // The report numbers data records by their place in the data file, which index order does not
  // tell, so the headers are walked from byte 0 up to and including the record at last. If records
  // began at 0 and 500 and last were 500, the loop would run twice and record would be 2.
  for (std::size_t at = 0; at <= last; at += formats::ReadHeader(pair.data, at)->Size()) ++record;
  EXPECT_EQ(r.out,
            "data record " + std::to_string(record) + " (byte " + std::to_string(last) +
                "): indexed 2 times, by index records 3 and 4\n"
                "OTHER.ANS (byte 0): its stamp names ScreenId 12345678, which the index "
                "does not hold\n"
                "MENUS.vkd: 3 records, MENUS.vki: 4 records, 4 stamped screens: 2 problems\n");
}

TEST_F(Vkview, PreviewDumpsWhatACompilationCaptures) {
  // The unstamped sources, drawn in the order they were compiled: after the k-th file the
  // page is the k-th compiled page, carry-over between files included.
  std::filesystem::create_directory("SRC");
  std::vector<std::string> files;
  formats::Pair pair = testing_support::LoadFixture();
  std::size_t offset = 0;
  // Each pass adds one source and previews all of them so far in one run, so pass k ends on the
  // page that the compilation captured for screen k. Drawing the newest file alone would lose the
  // state left by the files before it.
  for (const testing_support::Screen& s : testing_support::FixtureScreens()) {
    SCOPED_TRACE(s.name);
    files.push_back("SRC/" + s.name + ".ANS");
    testing_support::WriteText(files.back(), s.content);
    // Kept to show, after both tools have drawn the file, that neither wrote to it.
    Bytes before = ReadBytes(files.back());
    std::vector<std::string> args = {"preview", "--dump"};
    args.insert(args.end(), files.begin(), files.end());
    auto r = RunVkview(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::optional<formats::Page> compiled = formats::ReadPage(pair.data, offset);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(r.out, picture::DumpText(compiled->image));
    // Steps over the whole record, header and both packed planes. This relies on the data file
    // holding its records in the order of compilation, whatever the order of the index.
    offset += formats::ReadHeader(pair.data, offset)->Size();

    // The page dump tool prints the same grids; the file is left as it was.
    std::vector<std::string> dumpArgs = {"--attrs"};
    dumpArgs.insert(dumpArgs.end(), files.begin(), files.end());
    EXPECT_EQ(RunProcess(VK_PAGEDUMP, dumpArgs).out, r.out);
    EXPECT_EQ(ReadBytes(files.back()), before);
  }

  // A picture of the preview is the picture of the compiled page.
  std::filesystem::create_directory("PNG");
  std::vector<std::string> args = {"preview", "--png", "preview.png"};
  // Only the first source is drawn. Its picture is compared below with that of Entry(0), so the
  // first fixture screen must also be the one with the smallest id.
  args.insert(args.end(), files.begin(), files.begin() + 1);
  ASSERT_EQ(RunVkview(args).exitCode, 0);
  ASSERT_EQ(
      RunVkview({"png", "MENUS", "PNG", "--id", formats::HexId(pair.Entry(0).screenId)}).exitCode,
      0);
  // With --id a single picture is written, so the first entry of the directory is the one wanted.
  // The assertion after this keeps an empty directory from being dereferenced.
  auto pictures = std::filesystem::directory_iterator("PNG");
  ASSERT_NE(pictures, std::filesystem::directory_iterator());
  // HELLO has the smallest id of the three, so it is index record 1.
  EXPECT_EQ(pictures->path().filename(), "0001-" + formats::HexId(pair.Entry(0).screenId) + ".png");
  EXPECT_EQ(ReadBytes(pictures->path().string()), ReadBytes("preview.png"));

  // One missing file refuses the whole run: the first file exists, yet nothing of its page is
  // printed.
  auto missing = RunVkview({"preview", "SRC/HELLO.ANS", "SRC/NONE.ANS"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "vkview: cannot open SRC/NONE.ANS: not found\n");
}

TEST_F(Vkview, PngWritesOnePicturePerIndexRecord) {
  std::filesystem::create_directory("PNG");
  auto r = RunVkview({"png", "MENUS", "PNG", "--blink=animate"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  formats::Pair pair = testing_support::LoadFixture();
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator("PNG")) names.push_back(e.path().filename());
  // A directory is listed in no particular order, while the expected names are in index order.
  // Sorting restores that order because each name begins with its zero-padded record number.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  // The number in a name has four digits, so the fixed "000" holds for up to nine records: entry 0
  // gives 0001- and its id.
  for (std::size_t k = 0; k < pair.IndexCount(); ++k)
    expected.push_back("000" + std::to_string(k + 1) + "-" +
                       formats::HexId(pair.Entry(k).screenId) + ".png");
  EXPECT_EQ(names, expected);
  // HELLO ends in a blinking '!': its picture is animated.
  Bytes hello = ReadBytes("PNG/" + expected[0]);
  EXPECT_NE(std::search(hello.begin(), hello.end(), std::begin("acTL"), std::end("acTL") - 1),
            hello.end());
  // A missing directory is made; one whose parent is missing is not.
  EXPECT_EQ(RunVkview({"png", "MENUS", "NODIR"}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists("NODIR/" + expected[0]));
  EXPECT_EQ(RunVkview({"png", "MENUS", "NOPARENT/NODIR"}).err,
            "vkview: cannot make the directory NOPARENT/NODIR: path not found\n");
}

TEST_F(Vkview, LintReportsEachFindingAndACountPerKind) {
  testing_support::WriteText("GOOD.ANS", "\x1b[1;33mMenu\x1b[0m\r\n");
  testing_support::WriteText("BAD.ANS", "\x1b[?7h\x1b[97mX");
  std::string many;
  // Each sequence is four bytes long, so the twelve of them begin at bytes 0, 4, 8 and so on up to
  // 44.
  for (int i = 0; i < 12; ++i) many += "\x1b[1t";
  testing_support::WriteText("MANY.ANS", many);
  auto good = RunVkview({"lint", "GOOD.ANS"});
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_EQ(good.out, "1 file: nothing found\n");
  auto bad = RunVkview({"lint", "GOOD.ANS", "BAD.ANS", "MANY.ANS"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "");
  // The number after the file name is the byte offset of the finding: the private mode sequence
  // takes bytes 0 to 4, so the colour sequence begins at 5.
  std::string expected =
      "BAD.ANS:0: private-mode: ESC[?7h: a private mode, shown as text\n"
      "BAD.ANS:5: bright-colour: ESC[97m: SGR 97 (a bright foreground) is ignored\n";
  // Only the first ten findings of a kind in one file are listed, here at offsets 0 to 36. The
  // other two become one "more like these" line, but the totals still count them: 1 + 12 + 1 = 14.
  for (int i = 0; i < 10; ++i)
    expected += "MANY.ANS:" + std::to_string(4 * i) +
                ": other-sequence: ESC[1t: 't' is not one of the interpreter's commands: shown as "
                "text\n";
  expected +=
      "MANY.ANS: other-sequence: 2 more like these\n"
      "3 files, 14 findings: 1 private-mode, 12 other-sequence, 1 bright-colour\n";
  EXPECT_EQ(bad.out, expected);

  // A directory: the names its search leaves out, then the screens a compilation draws.
  std::filesystem::create_directory("D");
  // Two spellings of one DOS name count as one screen, which takes a file system that tells case
  // apart. The summary therefore says 2 files for the three written here: GOOD.ANS, which has no
  // finding, and BAD.ANS.
  testing_support::WriteText("D/GOOD.ANS", "\x1b[1mMenu");
  testing_support::WriteText("D/good.ans", "\x1b[1mMenu");
  testing_support::WriteText("D/BAD.ANS", "\x1b[?7h");
  auto directory = RunVkview({"lint", "D"});
  EXPECT_EQ(directory.exitCode, 1);
  EXPECT_EQ(directory.out,
            "D/good.ans: case-twin: another spelling of GOOD: the compilation draws GOOD.ANS in "
            "its place\n"
            "D/BAD.ANS:0: private-mode: ESC[?7h: a private mode, shown as text\n"
            "2 files, 2 findings: 1 private-mode, 1 case-twin\n");
}

// Names as vurnakel takes them: in the locale's encoding on the command line and on disk,
// code page 437 inside. A name is printed as the locale spells it, and any byte of a name
// on disk that would drive a terminal (ESC, BEL, a C1 code, a stray byte) as \xHH.
TEST_F(Vkview, NamesAreTakenAsTheCompilerTakesThemAndPrintedSafely) {
  const std::string menu = "MEN\xC3\x9C";  // MENÜ
  std::filesystem::create_directory(menu);
  for (const char* name : {"CAF\xC3\x89", "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89",
                           "\xE2\x82\xAC", "\x1b]0;x\x07"})  // CAFÉ, ÉÉÉÉÉ, €, a title
    testing_support::WriteText(menu + "/" + name + ".ANS", "\x1b[?7h");
  // The expected line for a name that is accepted: its file is read, and the sequence at its start
  // is found at byte 0.
  const std::string found = ":0: private-mode: ESC[?7h: a private mode, shown as text\n";
  const std::string leftOut = ": not-a-dos-name: not a DOS name (";
  const std::string notFound = "): the Files search does not find it\n";
  // The same four files give different reports by locale. Five É are five characters in UTF-8 but
  // ten bytes, and so ten characters, under C, which is over the limit of 8. The euro sign has no
  // code page 437 spelling in UTF-8 but passes under C as three single bytes. The name with
  // control bytes is refused under both. Names left out are reported before the screens that are
  // drawn.
  struct Case {
    const char* lang;
    std::string out;
  } cases[] = {
      {"C.UTF-8", menu + "/\\x1B]0;x\\x07.ANS" + leftOut + "it holds a control byte" + notFound +
                      menu + "/\xE2\x82\xAC.ANS" + leftOut + "it has no code page 437 spelling" +
                      notFound + menu + "/CAF\xC3\x89.ANS" + found + menu +
                      "/\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89.ANS" + found +
                      "2 files, 4 findings: 2 private-mode, 2 not-a-dos-name\n"},
      {"C", menu + "/\\x1B]0;x\\x07.ANS" + leftOut + "it holds a control byte" + notFound + menu +
                "/\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89.ANS" + leftOut +
                "its base has 10 characters, more than 8" + notFound + menu + "/CAF\xC3\x89.ANS" +
                found + menu + "/\xE2\x82\xAC.ANS" + found +
                "2 files, 4 findings: 2 private-mode, 2 not-a-dos-name\n"},
  };
  // Runs vkview through a shell: the program path becomes $0 and the parameters $@, quoted so that
  // their bytes arrive unchanged. LC_ALL and LC_CTYPE are removed because either would override
  // LANG. With exec the exit status is that of vkview itself. The parameters are taken by value,
  // so the insertion does not reach the caller's list.
  auto inLocale = [](const char* lang, std::vector<std::string> args) {
    args.insert(
        args.begin(),
        {"-c", std::string("exec env -u LC_ALL -u LC_CTYPE LANG=") + lang + " \"$0\" \"$@\"",
         VK_VKVIEW});
    return RunProcess("/bin/sh", args);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    auto lint = inLocale(c.lang, {"lint", menu});
    EXPECT_EQ(lint.exitCode, 1) << lint.err;
    EXPECT_EQ(lint.out, c.out);
    // A path typed in the locale's encoding leads to its file.
    auto preview = inLocale(c.lang, {"preview", menu + "/CAF\xC3\x89.ANS", "--plain"});
    EXPECT_EQ(preview.exitCode, 0) << preview.err;
  }
  // A parameter of invalid UTF-8 cannot be a name under a UTF-8 locale.
  auto refused = inLocale("C.UTF-8", {"lint", "MEN\xFF"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "vkview: \"MEN?\" has no code page 437 spelling\n");
}

struct FailureCase {
  std::vector<std::string> args;
  std::string err;  // the whole of standard error
};

TEST_F(Vkview, BadInputEndsWithStatusTwoAndOneClearLine) {
  // The wording tells a missing file from a missing directory: NOSUCH.vkd lacks only the file,
  // NOSUCH/MENUS.vkd already the directory. The fixture has three index records, so #4 is the
  // first number past the end, and #x, no number at all, gets the same answer. 12345678 is
  // well-formed hex that no record carries, unlike xyz.
  const FailureCase cases[] = {
      {{"list", "NOSUCH"}, "vkview: cannot open NOSUCH.vkd: file not found\n"},
      {{"check", "NOSUCH/MENUS"}, "vkview: cannot open NOSUCH/MENUS.vkd: path not found\n"},
      {{"show", "MENUS", "#4"}, "vkview: #4: the index holds records #1 to #3\n"},
      {{"show", "MENUS", "#x"}, "vkview: #x: the index holds records #1 to #3\n"},
      {{"show", "MENUS", "xyz"}, "vkview: xyz: neither #N, a screen file nor a ScreenId in hex\n"},
      {{"show", "MENUS", "12345678"}, "vkview: the index holds no ScreenId 12345678\n"},
      {{"list", "MENUS", "NODIR"}, "vkview: cannot search NODIR: path not found\n"},
      {{"png", "MENUS", ".", "--font", "NOFONT"},
       "vkview: cannot use the font NOFONT: not found\n"},
  };
  for (const FailureCase& c : cases) {
    // Reads args[1], so each case needs at least two parameters.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    auto r = RunVkview(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Started with standard output closed: the files it opens do not take its number, and the
// lost output is said as for a failed write.
TEST_F(Vkview, AStandardOutputClosedFromTheStartIsAFailedWrite) {
  WriteBytes("T.ANS", testing_support::ToBytes("a\nb\n"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "MENUS"}, {"crlf", "T.ANS"}}) {
    SCOPED_TRACE(args[0]);
    auto r = RunProcess(VK_VKVIEW, args, ".", {.closed = 2u});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vkview: cannot write to standard output\n");
  }
  // Status 2 speaks of the lost output only: the conversion of the file was still carried out, and
  // each line feed now has its carriage return.
  EXPECT_EQ(ReadBytes("T.ANS"), testing_support::ToBytes("a\r\nb\r\n"));
}

// A SysOp's Ctrl-C, or a stop from a scheduler, while pictures are written: vkview ends
// between two of them with 128 + the signal, and every picture in the directory is whole,
// none half made and no temporary of a batch left for a web server to serve.
TEST(VkviewSignals, PicturesStoppedMidWayLeaveNoTemporary) {
  TempDir dir;
  std::filesystem::create_directory("ANSI");
  std::vector<std::string> names;
  // The batch has to be well larger than the last stopping point, 500 pictures, or the runs would
  // end before their signal.
  for (int n = 0; n < 1200; ++n) {
    std::string text = "\x1b[2J";
    // Position and colours vary with the page number, so the pages differ. For page 0, row 1 the
    // text starts at column 1 + 7 % 60 = 8 in colours 32 and 41. The start column is at most 60
    // and the text at most 19 cells, so it ends by column 78 and does not wrap; 22 rows do not
    // scroll.
    for (int row = 1; row <= 22; ++row)
      text += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + (n + row * 7) % 60) +
              "H\x1b[" + std::to_string(31 + (n + row) % 7) + ";4" + std::to_string(row % 8) +
              "m\xdb\xb2 Page " + std::to_string(n) + " row " + std::to_string(row);
    names.push_back("P" + std::to_string(n));
    testing_support::WriteText("ANSI/" + names.back() + ".ANS", text);
  }
  testing_support::WriteBytes("LIST", testing_support::ListFile(names));
  ASSERT_EQ(testing_support::RunSession({"MENUS", "ANSI", "LIST"}).exitCode, 0);
  // Lists every name in the directory, those with a leading dot included, so a temporary left
  // behind cannot hide from the checks below.
  auto entries = [] {
    std::vector<std::string> found;
    for (auto& e : std::filesystem::directory_iterator("PNG")) found.push_back(e.path().filename());
    return found;
  };
  // Counts the runs that the signal really cut short.
  int landed = 0;
  for (int point = 1; point <= 5; ++point) {
    SCOPED_TRACE("stopped after " + std::to_string(point * 100) + " pictures");
    // Each run starts with an empty directory, since the pictures of the run before would count
    // towards this one's stopping point.
    std::filesystem::remove_all("PNG");
    std::filesystem::create_directory("PNG");
    testing_support::ChildProcess child(VK_VKVIEW, {"png", "MENUS", "PNG"});
    testing_support::ProcessResult r;
    bool ended = false;
    // Waits until the child has ended or enough names have appeared. Poll comes first, so that a
    // child that ends early, even by failing, also ends the wait; r then already holds its result.
    while (!(ended = child.Poll(r)) && entries().size() < static_cast<std::size_t>(point * 100))
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    // Only a child not yet seen to end is signalled and waited for. It may still finish its work
    // before the signal takes effect, which the status below tells.
    if (!ended) {
      ::kill(child.pid(), SIGTERM);
      r = child.Wait();
    }
    // A run that wrote everything says nothing about being stopped, so it is passed over. Any
    // other status goes on to the checks, where only 143, that is 128 + 15 for SIGTERM, is
    // accepted.
    if (r.exitCode == 0) continue;  // all written before the signal
    ++landed;
    EXPECT_EQ(r.exitCode, 143);
    EXPECT_EQ(r.err, "vkview: stopped by signal 15\n");
    for (const std::string& name : entries()) {
      EXPECT_NE(name[0], '.') << "a temporary left: " << name;
      Bytes png = ReadBytes("PNG/" + name);
      // A PNG file closes with its IEND chunk of 12 bytes: length, type and checksum, four bytes
      // each. The type is therefore the four bytes that start eight before the end, and a file cut
      // short lacks it there. The size is asserted first because the iterators below reach back
      // from the end.
      ASSERT_GE(png.size(), 12u) << name;
      EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND") << name << " is cut";
    }
  }
  // Without this the test would pass having checked nothing, had all five runs finished in time.
  EXPECT_GE(landed, 1) << "every run finished before its signal";
}

TEST_F(Vkview, CommandLineErrorsAndHelp) {
  // For each command, --help alone is enough and succeeds, while leaving out the parameters is an
  // error that says what is required.
  for (const char* command : {"list", "check", "show", "preview", "lint", "png"}) {
    SCOPED_TRACE(command);
    auto help = RunVkview({command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    auto missing = RunVkview({command});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("is required"), std::string::npos) << missing.err;
  }
  EXPECT_EQ(RunVkview({}).exitCode, 2);
  EXPECT_EQ(RunVkview({"frobnicate"}).exitCode, 2);
  // Either of the two output forms is accepted alone, as the golden cases show; together they are
  // refused.
  EXPECT_EQ(RunVkview({"show", "MENUS", "#1", "--plain", "--dump"}).exitCode, 2);
  // The pair and the directory both exist, so the status can come only from the unknown value of
  // --blink.
  EXPECT_EQ(RunVkview({"png", "MENUS", ".", "--blink=sometimes"}).exitCode, 2);
  auto version = RunVkview({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "vkview 0.1\n");
}

}  // namespace
