// vkview as a SysOp uses it on a board, and as an attacker finds it: outputs that replace
// names and never what a planted link leads to, damaged inputs of any size read in small
// memory, echoed values printed safely, pages named by their screens, lists, line ends,
// SAUCE records and a gallery.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <png.h>

#include "lint/lint.h"
#include "support/child_process.h"
#include "support/compiled_pair.h"
#include "support/in_process.h"

using namespace vk;

namespace {

using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::ToBytes;
using testing_support::WriteBytes;
using testing_support::WriteText;

// Each test starts vkview as a child process on a small compiled set of screens and compares its
// exit code, its output and the files it leaves with expected values. The SysOp fixture compiles
// the screens and loads the data and index pair before each test, so expected ids, offsets and
// record numbers are computed from that pair. The tests then damage, replace or add files, run
// commands on them and look at the result. Pictures are decoded back to pixels, and pages are
// compared as text. Order matters inside a test, because later steps build on the files of earlier
// ones.
testing_support::ProcessResult RunVkview(const std::vector<std::string>& args) {
  return RunProcess(VK_VKVIEW, args);
}

// vkview under a limit of its address space.
testing_support::ProcessResult RunVkviewWithin(std::size_t megabytes,
                                               std::vector<std::string> args) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer reserves terabytes of address space for its shadow, so no address limit
  // can be set; the peak resident size of the child is held against the limit instead.
  args.insert(args.begin(), VK_VKVIEW);
  // The first element is the program and the rest are its arguments, so the range has to start one
  // past the front.
  auto result = RunProcess(args.front(), {args.begin() + 1, args.end()});
  // RUSAGE_CHILDREN gives the peak of the largest child waited for so far, not of the last one. A
  // hungry child run earlier in the same test process would therefore count against this limit
  // too.
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  // On Linux ru_maxrss is in kilobytes, so a limit of 256 megabytes is compared as 262144.
  EXPECT_LT(static_cast<std::size_t>(usage.ru_maxrss), megabytes * 1024)
      << "peak resident kB of the largest child so far";
  return result;
#else
  // The shell gets the program as $0 and the original arguments as "$@", so no argument needs
  // quoting. ulimit -v counts in kilobytes: 256 megabytes become 262144. The && keeps vkview from
  // running when the limit cannot be set, and exec puts vkview in the shell's place, so the exit
  // code is its own.
  args.insert(args.begin(),
              {"-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\" \"$@\"",
               VK_VKVIEW});
  return RunProcess("/bin/sh", args);
#endif
}

// Only the names directly in dir are taken, without their path. A directory iterator promises no
// order, so the names are sorted to compare equal with a literal list.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat looks at the name itself and stat would follow the link to its target. A path that does
// not exist gives false as well, so a test that needs the file has to check its contents too.
bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

using testing_support::Concat;
using testing_support::SauceTail;

// A PNG's pixels as 0xRRGGBB, row after row; empty when it cannot be read.
struct Pixels {
  // The height is not kept: it is rgb.size() divided by width.
  std::size_t width = 0;
  std::vector<std::uint32_t> rgb;
  // Only exact matches count, so pixels blended by scaling or smoothing are left out.
  std::size_t Count(std::uint32_t colour) const {
    return static_cast<std::size_t>(std::count(rgb.begin(), rgb.end(), colour));
  }
};
// Uses libpng's simplified interface in two steps: the first reads the header and fills in the
// size, the second converts the pixels into a buffer the caller provides. Either step failing
// gives an empty Pixels with width 0, which the size checks of the tests then catch.
Pixels Decode(const Bytes& file) {
  png_image image{};
  // libpng refuses the structure unless the version is set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  // The format is set after the header is read, because that call stores the file's own format
  // here. It also has to come before PNG_IMAGE_SIZE, which depends on it: 640 by 400 pixels at 3
  // bytes each take 768000 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which the loop below relies on when it
  // steps through the buffer 3 bytes at a time.
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
  Pixels p{image.width, {}};
  // Three bytes make one value, red highest: 00 00 AA becomes 0x0000AA.
  for (std::size_t at = 0; at + 2 < bytes.size(); at += 3)
    p.rgb.push_back(std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 |
                    bytes[at + 2]);
  return p;
}
// x must be below the width, since the index is y * width + x. An unreadable file gives
// 0xFFFFFFFF, which no 24-bit colour can equal, and an index past the last pixel makes at() throw.
std::uint32_t PixelAt(const Bytes& file, int x, int y) {
  Pixels p = Decode(file);
  return p.rgb.empty() ? 0xFFFFFFFF : p.rgb.at(static_cast<std::size_t>(y) * p.width + x);
}

// A headless browser on this machine, or empty.
std::string Browser() {
  const char* path = std::getenv("PATH");
  // The whole PATH is searched for the first name before the second is tried, so the headless
  // shell wins even when chromium stands in an earlier directory.
  for (const char* name : {"chromium-headless-shell", "chromium"}) {
    std::string dirs = path ? path : "/usr/bin";
    // Walks the entries between colons. For "/bin:/usr/bin", 13 characters long, the first entry
    // ends at 4 and the next starts at 5. There find() returns npos, min() clamps it to 13, and at
    // becomes 14, which ends the loop.
    for (std::size_t at = 0; at <= dirs.size();) {
      std::size_t end = std::min(dirs.find(':', at), dirs.size());
      std::string candidate = dirs.substr(at, end - at) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      at = end + 1;
    }
  }
  // An empty result is no failure: the gallery test skips its browser part on it.
  return {};
}

// One command line that must be refused, with the exact text expected on standard error.
struct FailureCase {
  std::vector<std::string> args;
  std::string err;
};

// googletest builds a new object for each test, so each one gets its own TempDir and its own
// freshly compiled screens.
class SysOp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp early and googletest then does not run the test body, so
    // no test works on a pair that was never made.
    ASSERT_TRUE(testing_support::CompileFixture());
    pair = testing_support::LoadFixture();
  }
  // The number (from 1) of the data record at offset.
  std::size_t RecordAtOffset(std::uint32_t offset) const {
    // Counts the records passed on the way from byte 0 to offset, adding each header's Size().
    // Offset 0 gives 1, and the start of the second record gives 2. The offset must be the start
    // of a record with readable headers before it, since the result of ReadHeader is used
    // unchecked.
    std::size_t record = 1;
    for (std::size_t at = 0; at < offset; at += formats::ReadHeader(pair.data, at)->Size())
      ++record;
    return record;
  }
  // k counts from 0, while vkview's #N counts from 1.
  std::string Id(std::size_t k) const { return formats::HexId(pair.Entry(k).screenId); }
  // The index record (from 0) of a fixture screen.
  std::size_t RecordOf(const std::string& screen) const {
    // The screen file has to exist and still carry its stamp when this is called.
    Bytes stamp = ReadBytes("ANSI/" + screen + ".ANS");
    // The stamp is the first 12 bytes of the file, and the id read from it is the key by which a
    // screen and its index record belong together.
    std::uint32_t id = format::StampedId(std::span<const std::uint8_t>(stamp).first(12));
    for (std::size_t k = 0; k < pair.IndexCount(); ++k)
      if (pair.Entry(k).screenId == id) return k;
    // The count itself, one past the last record, means not found. A caller has to rule it out
    // before passing the result to Entry or Id.
    return pair.IndexCount();
  }
  // Constructed before SetUp runs and destroyed after the test body, so it spans the whole test.
  TempDir dir;
  // Loaded once in SetUp. Tests that rewrite MENUS.vkd or MENUS.vki do not load it again and go on
  // using it for the values as compiled.
  formats::Pair pair;
};

// Puts symbolic links at three names that vkview is about to write, one for each of the commands
// png, gallery and preview. Each command has to succeed, turn the link into a file of its own and
// leave the link's target as it was.
TEST_F(SysOp, PicturesReplaceAPlantedLinkNeverWhatItLeadsTo) {
  WriteText("victim", "keep me");
  std::filesystem::create_directory("PNG");
  // This has to be exactly the name png gives the first record, a four-digit number and the
  // ScreenId; otherwise the link would never be in the way.
  const std::string planted = "PNG/0001-" + Id(0) + ".png";
  // A relative link is resolved from the directory it stands in, so links inside PNG need the ../
  // and the one beside victim does not.
  ASSERT_EQ(::symlink("../victim", planted.c_str()), 0);
  ASSERT_EQ(::symlink("victim", "preview.png"), 0);
  ASSERT_EQ(::symlink("../victim", "PNG/index.html"), 0);
  auto png = RunVkview({"png", "MENUS", "PNG"});
  EXPECT_EQ(png.exitCode, 0) << png.err;
  auto gallery = RunVkview({"gallery", "MENUS", "PNG"});
  EXPECT_EQ(gallery.exitCode, 0) << gallery.err;
  auto preview = RunVkview({"preview", "ANSI/HELLO.ANS", "--png", "preview.png"});
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  // Writing through any of the three links would have changed these bytes.
  EXPECT_EQ(ReadBytes("victim"), ToBytes("keep me"));
  for (const char* name : {planted.c_str(), "preview.png", "PNG/index.html"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsLink(name));
    // The second byte tells the two kinds of file apart: a PNG starts with 0x89 and then P, the
    // HTML page with < and then !. The character at position 4 is i only in PNG/index.html; the
    // planted picture has a digit there.
    EXPECT_EQ(ReadBytes(name).at(1), name[0] == 'P' && name[4] == 'i' ? '!' : 'P');
  }
}

TEST_F(SysOp, AZeroFilledDataFileOfAnySizeIsReadInSmallMemory) {
  // What a lost block reads as: zeros, here a gigabyte of them (sparse on disk).
  std::filesystem::resize_file("MENUS.vkd", 0);
  // The file was cut to 0 first, so growing it adds nothing but zeros: 1 << 30 is 1073741824
  // bytes. That is four times the 256 megabytes allowed below, so a program that loads the whole
  // file cannot pass.
  std::filesystem::resize_file("MENUS.vkd", std::uintmax_t{1} << 30);
  auto check = RunVkviewWithin(256, {"check", "MENUS"});
  // Exit code 1 says that problems were found in the pair. Damage is a result on standard output,
  // so standard error stays empty.
  EXPECT_EQ(check.exitCode, 1) << check.err;
  EXPECT_EQ(check.err, "");
  EXPECT_NE(check.out.find("data record 1 (byte 0): character length 0 is outside 24 to 4000\n"),
            std::string::npos);
  // The position is the sum of the records walked: a zeroed record advances 5 bytes, and 3001 of
  // them make 15005. The walk ends one record past the limit of 3000, which is also why the
  // summary below counts 3001.
  EXPECT_NE(check.out.find("data file (byte 15005): more than 3000 records: the rest is not "
                           "checked\n"),
            std::string::npos);
  // The min() in the failure message keeps the subtraction from wrapping round when the output is
  // shorter than 300 characters.
  EXPECT_NE(check.out.find(" more problems not shown\nMENUS.vkd: 3001 records, MENUS.vki: 3 "
                           "records: "),
            std::string::npos)
      << check.out.substr(check.out.size() - std::min<std::size_t>(check.out.size(), 300));
  auto list = RunVkviewWithin(256, {"list", "MENUS"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // Four line ends: the heading and the three index records, which are listed although the data
  // behind them is gone.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4);
}

TEST_F(SysOp, PicturesAreRefusedForAnIndexBeyondTheFormat) {
  Bytes index = ReadBytes("MENUS.vki");
  Bytes big;
  // An index record is 8 bytes, so 3001 copies of the first one make an index of 24008 bytes that
  // is exactly one record over the limit.
  for (int k = 0; k < 3001; ++k) big.insert(big.end(), index.begin(), index.begin() + 8);
  WriteBytes("MENUS.vki", big);
  for (const char* command : {"png", "gallery"}) {
    SCOPED_TRACE(command);
    auto r = RunVkview({command, "MENUS", "PNG"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "vkview: MENUS.vki holds 3001 records, more than the 3000 of the format: no "
              "pictures made (see vkview check)\n");
    // The refusal has to come before the output directory is made. The second command also relies
    // on this, since both use the same name.
    EXPECT_FALSE(std::filesystem::exists("PNG"));
  }
}

TEST_F(SysOp, EchoedValuesShowTheirControlBytesAsHex) {
  // The arguments hold raw control bytes and the expected texts hold them spelled as \x1B or \x07.
  // One argument uses \a for the byte 7 because a hex escape takes all hex digits after it, so
  // \x07 directly before 31m would be read as a longer number. The last case covers a message
  // about an option's value.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"show", "MENUS", "#\x1b[2J"}, "vkview: #\\x1B[2J: the index holds records #1 to #3\n"},
      {{"show", "MENUS", "\x1b]0;x\x07"},
       "vkview: \\x1B]0;x\\x07: neither #N, a screen file nor a ScreenId in hex\n"},
      {{"png", "MENUS", "PNG", "--id", "\a31m"},
       "vkview: \\x0731m: neither #N, a screen file nor a ScreenId in hex\n"},
      {{"png", "MENUS", "PNG", "--blink", "\x1b[5m"},
       "--blink: \\x1B[5m not in {on,off,animate}\nRun with --help for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = RunVkview(c.args);
    EXPECT_EQ(r.exitCode, 2);
    // Comparing the whole text also catches a raw control byte that slips through next to the
    // spelled one.
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(SysOp, PreviewReadsAScreenNobodyMayChange) {
  // With mode 0444 a file can be read but not opened for writing by an ordinary user, so preview
  // has to open it for reading only.
  ASSERT_EQ(::chmod("ANSI/HELLO.ANS", 0444), 0);
  auto r = RunVkview({"preview", "ANSI/HELLO.ANS", "--plain"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Only the first row is compared, so the rest of the page may follow it.
  EXPECT_EQ(r.out.substr(0, 6), "Hello\n");
  auto missing = RunVkview({"preview", "ANSI/NONE.ANS"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "vkview: cannot open ANSI/NONE.ANS: not found\n");
}

TEST_F(SysOp, APageIsNamedByItsScreen) {
  const std::size_t erase = RecordOf("ERASE");
  // RecordOf returns the count when it finds nothing, and that would be out of range for the Id
  // and Entry calls below.
  ASSERT_LT(erase, pair.IndexCount());
  // The page asked for by number is the reference. Each other way of naming it has to print the
  // same bytes.
  auto byNumber = RunVkview({"show", "MENUS", "#" + std::to_string(erase + 1), "--plain"});
  ASSERT_EQ(byNumber.exitCode, 0);
  // Three ways to name one screen: the path of its file, the path in lower case without the
  // extension, and the bare name with the directory given by --ansi.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "MENUS", "ANSI/ERASE.ANS", "--plain"},
        {"show", "MENUS", "ANSI/erase", "--plain"},
        {"show", "MENUS", "ERASE", "--ansi", "ANSI", "--plain"}}) {
    SCOPED_TRACE(args[2]);
    auto r = RunVkview(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, byNumber.out);
  }
  // This file stays in ANSI for the rest of the test. It has no stamp, so it belongs to no record
  // and no picture may be named after it.
  WriteText("ANSI/NEW.ANS", "not compiled");
  auto unstamped = RunVkview({"show", "MENUS", "NEW", "--ansi", "ANSI"});
  EXPECT_EQ(unstamped.exitCode, 2);
  EXPECT_EQ(unstamped.err,
            "vkview: ANSI/NEW.ANS: the screen carries no stamp (compile it first)\n");

  // Pictures named after their screens, in a directory made for them.
  auto png = RunVkview({"png", "MENUS", "PICS", "--ansi", "ANSI"});
  EXPECT_EQ(png.exitCode, 0) << png.err;
  // Three pictures although ANSI now holds four screens: pictures follow the index records, not
  // the files.
  EXPECT_EQ(Names("PICS"), (std::vector<std::string>{"EMPTY.png", "ERASE.png", "HELLO.png"}));
  // Where no screen carries a record's ScreenId, the numbered name stays.
  const std::size_t empty = RecordOf("EMPTY");
  // RecordOf reads the stamp from the file, so the record number of EMPTY had to be looked up
  // before the file goes.
  std::filesystem::remove("ANSI/EMPTY.ANS");
  ASSERT_EQ(RunVkview({"png", "MENUS", "PICS2", "--ansi", "ANSI"}).exitCode, 0);
  // The numbered name sorts first because digits come before letters. Three zeros in front are
  // enough since the pair has only three records, so the number has one digit.
  EXPECT_EQ(Names("PICS2"),
            (std::vector<std::string>{"000" + std::to_string(empty + 1) + "-" + Id(empty) + ".png",
                                      "ERASE.png", "HELLO.png"}));
  auto one = RunVkview({"png", "MENUS", "ONE", "--id", "ANSI/ERASE.ANS"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  // The path after --id only selects the record. Without --ansi the picture keeps its numbered
  // name.
  EXPECT_EQ(Names("ONE"), (std::vector<std::string>{"000" + std::to_string(erase + 1) + "-" +
                                                    Id(erase) + ".png"}));
}

TEST_F(SysOp, MakeListWritesAListTheCompilerReads) {
  auto named = RunVkview({"makelist", "NAMED", "hello", "ANSI/ERASE.ANS", "EMPTY"});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.out, "NAMED: 3 screens\n");
  // The names come out in the order given, in upper case and without directory or extension,
  // whichever way they were written.
  EXPECT_EQ(ReadBytes("NAMED"), testing_support::ListFile({"HELLO", "ERASE", "EMPTY"}));
  // As the Files search finds them: by name, all tagged.
  WriteText("ANSI/LONGNAME1.ANS", "left out, as the search leaves it out");
  // ANSI now also holds LONGNAME1, whose 9 characters are one more than a screen name may have.
  auto found = RunVkview({"makelist", "FOUND", "--from", "ANSI"});
  EXPECT_EQ(found.exitCode, 0) << found.err;
  // The search sorts by name, so EMPTY comes first here, unlike in the list above that kept the
  // order of its arguments.
  EXPECT_EQ(ReadBytes("FOUND"), testing_support::ListFile({"EMPTY", "ERASE", "HELLO"}));
  auto run = testing_support::RunSession({"AGAIN", "ANSI", "FOUND"});
  EXPECT_EQ(run.exitCode, 0);
  // Three index records of 8 bytes, 24 in all: the compiler took every name on the list.
  EXPECT_EQ(std::filesystem::file_size("AGAIN.vki"), 3u * 8);

  // Two names that break different rules, TOOLONGNAME with 11 characters and A B with a blank,
  // then a call without any names, then a directory that does not exist.
  const FailureCase cases[] = {
      {{"makelist", "BAD", "TOOLONGNAME"},
       "vkview: TOOLONGNAME: not the name of a screen (1 to 8 characters, no dot, blank or "
       "control byte)\n"},
      {{"makelist", "BAD", "A B"},
       "vkview: A B: not the name of a screen (1 to 8 characters, no dot, blank or control "
       "byte)\n"},
      {{"makelist", "BAD"}, "vkview: name the screens, or a directory with --from: no list made\n"},
      {{"makelist", "BAD", "--from", "NODIR"}, "vkview: cannot search NODIR: path not found\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = RunVkview(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.err);
  }
  // The cases share one output name, so a single look shows that none of them left a list behind.
  EXPECT_FALSE(std::filesystem::exists("BAD"));
}

TEST_F(SysOp, LintLeavesOutKindsAndWritesJsonAndColour) {
  // Two bare line feeds, which lint reports as one finding for the file with the rest counted in
  // its text. The offset is that of the first one and counts from 0: after the three letters of
  // "one" it is 3.
  WriteText("UNIX.ANS", "one\ntwo\n");
  auto ignored = RunVkview({"lint", "UNIX.ANS", "--ignore", "lf-without-cr"});
  // Exit code 0 means that nothing is left to report. The same file without --ignore gives 1
  // further down.
  EXPECT_EQ(ignored.exitCode, 0);
  EXPECT_EQ(ignored.out, "1 file: nothing found\n");
  // The stamps a compilation leaves are no finding to a SysOp who just compiled.
  auto compiled = RunVkview({"lint", "ANSI", "--ignore=stamped"});
  EXPECT_EQ(compiled.exitCode, 0);
  EXPECT_EQ(compiled.out, "3 files: nothing found\n");
  auto bad = RunVkview({"lint", "UNIX.ANS", "--ignore", "nonsense"});
  // An unknown kind is a usage error and not silently passed over; a misspelt one would otherwise
  // seem to work.
  EXPECT_EQ(bad.exitCode, 2);

  auto json = RunVkview({"lint", "UNIX.ANS", "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(
      json.out,
      "{\n"
      "  \"fileCount\": 1,\n"
      "  \"findingCount\": 1,\n"
      "  \"counts\": {\"lf-without-cr\": 1},\n"
      "  \"leftOut\": [],\n"
      "  \"files\": [\n"
      "    {\"name\": \"UNIX.ANS\", \"findings\": [\n"
      "        {\"kind\": \"lf-without-cr\", \"offset\": 3, \"text\": \"line 1 ends in a line "
      "feed without a carriage return, and 1 more line does: the page draws each following "
      "line one row lower from the column where the last one ended (vkview crlf gives the "
      "file DOS line ends)\"}\n"
      "      ]}\n"
      "  ]\n"
      "}\n");
  // The test collects the output itself, so colour has to be forced here. The plain call below
  // shows that without the option no escape byte is written.
  auto colour = RunVkview({"lint", "UNIX.ANS", "--colour=always"});
  const std::string painted = "\x1b[1mUNIX.ANS\x1b[0m:3: \x1b[33mlf-without-cr\x1b[0m: line 1";
  EXPECT_EQ(colour.out.substr(0, painted.size()), painted);
  EXPECT_EQ(RunVkview({"lint", "UNIX.ANS"}).out.find('\x1b'), std::string::npos);

  Bytes index = ReadBytes("MENUS.vki");
  index.insert(index.end(), index.end() - 8, index.end());
  WriteBytes("MENUS.vki", index);
  auto check = RunVkview({"check", "MENUS", "--json"});
  EXPECT_EQ(check.exitCode, 1);
  const std::size_t last = pair.IndexCount();
  // Index record 3 is entry 2, since entries count from 0. Its place in the data file is worked
  // out from the offset because the order of the index need not be that of the data.
  const std::uint32_t offset = pair.Entry(last - 1).offset;
  EXPECT_EQ(check.out,
            "{\n"
            "  \"data\": \"MENUS.vkd\",\n"
            "  \"index\": \"MENUS.vki\",\n"
            "  \"dataRecords\": 3,\n"
            "  \"indexRecords\": 4,\n"
            "  \"stampedScreens\": null,\n"
            "  \"problemCount\": 1,\n"
            "  \"problemsNotListed\": 0,\n"
            "  \"problems\": [\n"
            "    {\"where\": \"data record " +
                std::to_string(RecordAtOffset(offset)) + " (byte " + std::to_string(offset) +
                ")\", \"what\": \"indexed 2 times, by index records 3 and 4\", "
                "\"indexRecord\": null, \"dataRecord\": " +
                std::to_string(RecordAtOffset(offset)) +
                "}\n"
                "  ]\n"
                "}\n");
}

TEST_F(SysOp, CrLfGivesDosLineEndsAndKeepsStampRecordAndMode) {
  auto stamp = format::BuildStamp(0x12345678u);
  const Bytes stamped(stamp.begin(), stamp.end());
  // The size given to the SAUCE record is that of the content before it: 12 bytes of stamp and 7
  // of text make 19.
  WriteBytes("UNIX.ANS", Concat(Concat(stamped, ToBytes("a\nb\r\nc\n")), SauceTail(19, 0)));
  // Mode 0640 is neither of the common defaults 0644 and 0600, so a new file that does not take
  // over the old mode shows up below.
  ASSERT_EQ(::chmod("UNIX.ANS", 0640), 0);
  const Bytes before = ReadBytes("UNIX.ANS");
  auto dry = RunVkview({"crlf", "--dry-run", "UNIX.ANS"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  // The text has three line feeds, but the one after b already follows a carriage return, so two
  // are counted.
  EXPECT_EQ(dry.out, "UNIX.ANS: 2 line feeds without a carriage return would become CR LF\n");
  EXPECT_EQ(ReadBytes("UNIX.ANS"), before);

  auto fixed = RunVkview({"crlf", "UNIX.ANS"});
  EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
  EXPECT_EQ(fixed.out, "UNIX.ANS: 2 line feeds without a carriage return made CR LF\n");
  // Two carriage returns were added, so the size in the SAUCE record has to go from 19 to 21 as
  // well.
  EXPECT_EQ(ReadBytes("UNIX.ANS"),
            Concat(Concat(stamped, ToBytes("a\r\nb\r\nc\r\n")), SauceTail(21, 0)));
  struct stat st {};
  ASSERT_EQ(::stat("UNIX.ANS", &st), 0);
  // The mask drops the file type bits and leaves the permissions with the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The stamp and the record would themselves be findings. With those kinds left out, nothing
  // found speaks for the line ends alone.
  EXPECT_EQ(
      RunVkview({"lint", "UNIX.ANS", "--ignore=stamped", "--ignore=sauce", "--ignore=sauce-drawn"})
          .out,
      "1 file: nothing found\n");

  // A file that needs nothing is not touched: the same inode, not a copy.
  const ino_t inode = st.st_ino;
  auto again = RunVkview({"crlf", "UNIX.ANS"});
  EXPECT_EQ(again.out, "UNIX.ANS: DOS line ends already, left as it is\n");
  ASSERT_EQ(::stat("UNIX.ANS", &st), 0);
  // Writing a new file and renaming it over the old one would give another inode number, even with
  // the same bytes.
  EXPECT_EQ(st.st_ino, inode);

  WriteText("RO.ANS", "a\n");
  ASSERT_EQ(::chmod("RO.ANS", 0444), 0);
  auto readOnly = RunVkview({"crlf", "RO.ANS"});
  EXPECT_EQ(readOnly.exitCode, 2);
  // Renaming a new file over this one would need write permission for the directory only, so the
  // refusal has to come from the mode of the file itself.
  EXPECT_EQ(readOnly.err, "vkview: cannot open RO.ANS for writing: access denied\n");
  EXPECT_EQ(ReadBytes("RO.ANS"), ToBytes("a\n"));
}

TEST_F(SysOp, SauceFieldsAndIcePictures) {
  // The escape sequence takes 7 bytes and the X one more, which makes the 8 in the record. The 1
  // sets the iCE flag that sauce prints as yes below.
  WriteBytes("ICE.ANS", Concat(ToBytes("\x1b[5;44mX"), SauceTail(8, 1)));
  auto sauce = RunVkview({"sauce", "ICE.ANS", "ANSI/HELLO.ANS"});
  EXPECT_EQ(sauce.exitCode, 0) << sauce.err;
  EXPECT_EQ(sauce.out,
            "ICE.ANS:\n"
            "  title       Main Menu\n"
            "  author      Sysop\n"
            "  group       Board\n"
            "  date        20260101\n"
            "  file size   8\n"
            "  type        1/1\n"
            "  width       80\n"
            "  height      25\n"
            "  iCE colours yes\n"
            "  font        IBM VGA\n"
            "  comments    0\n"
            "ANSI/HELLO.ANS: no SAUCE record\n");
  // The blinking cell on blue: with iCE colours its background is bright blue.
  ASSERT_EQ(RunVkview({"preview", "ICE.ANS", "--png", "plain.png"}).exitCode, 0);
  ASSERT_EQ(RunVkview({"preview", "ICE.ANS", "--png", "ice.png", "--ice"}).exitCode, 0);
  // The flag in the record alone does not change the picture: without --ice the background stays
  // dark blue. The pixel at 0, 0 is a background pixel of the first cell.
  EXPECT_EQ(PixelAt(ReadBytes("plain.png"), 0, 0), 0x0000AAu);
  EXPECT_EQ(PixelAt(ReadBytes("ice.png"), 0, 0), 0x5555FFu);
}

// list --sauce: under each record the fields a SysOp picks screens by, in sauce's words;
// the same as JSON; a screen without a record says so.
TEST_F(SysOp, ListPrintsTheSauceFieldsOfEachStampedScreen) {
  Bytes hello = ReadBytes("ANSI/HELLO.ANS");
  // The record goes behind the content, so the stamp in the first 12 bytes stays in place and
  // RecordOf still finds the screen.
  WriteBytes("ANSI/HELLO.ANS",
             Concat(hello, SauceTail(static_cast<std::uint32_t>(hello.size()), 1)));
  // Records are ordered by the index and not by name, so the three positions are looked up. The
  // expected lines are then stored at those positions.
  const std::size_t h = RecordOf("HELLO"), e = RecordOf("EMPTY"), r = RecordOf("ERASE");
  std::string lines[3];
  lines[h] =
      "      HELLO.ANS:\n"
      "        title       Main Menu\n"
      "        author      Sysop\n"
      "        group       Board\n"
      "        width       80\n"
      "        iCE colours yes\n";
  lines[e] = "      EMPTY.ANS: no SAUCE record\n";
  lines[r] = "      ERASE.ANS: no SAUCE record\n";
  std::string expected = "   #  ScreenId    Offset  Cleared  Chars  Attrs  File\n";
  for (std::size_t k = 0; k < 3; ++k) {
    char line[96];
    // The widths repeat those of the heading: 4 for the number, 8 for the id and 8 for the offset,
    // with two blanks between columns.
    std::snprintf(line, sizeof line, "%4zu  %s  %8u", k + 1, Id(k).c_str(), pair.Entry(k).offset);
    auto header = formats::ReadHeader(pair.data, pair.Entry(k).offset);
    char rest[64];
    std::snprintf(rest, sizeof rest, "  %7u  %5u  %5u  ", header->cleared, header->charLength,
                  header->attrLength);
    const char* screen = k == h ? "HELLO.ANS" : k == e ? "EMPTY.ANS" : "ERASE.ANS";
    expected += std::string(line) + rest + screen + "\n" + lines[k];
  }
  // The directory of the screens may follow --ansi or stand as a plain argument, and both must
  // print the same.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "MENUS", "--ansi", "ANSI", "--sauce"},
        {"list", "MENUS", "ANSI", "--sauce"}}) {
    auto listed = RunVkview(args);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, expected);
  }
  auto json = RunVkview({"list", "MENUS", "ANSI", "--sauce", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  // Only the end of each JSON record is given, since the numbers before it differ from record to
  // record. A screen without a SAUCE record has all fields but its name as null.
  const std::string records[3] = {
      "\"file\": \"HELLO.ANS\", \"sauce\": [{\"file\": \"HELLO.ANS\", \"title\": \"Main Menu\", "
      "\"author\": \"Sysop\", \"group\": \"Board\", \"width\": 80, \"iceColours\": true}]}",
      "\"file\": \"EMPTY.ANS\", \"sauce\": [{\"file\": \"EMPTY.ANS\", \"title\": null, "
      "\"author\": null, \"group\": null, \"width\": null, \"iceColours\": null}]}",
      "\"file\": \"ERASE.ANS\", \"sauce\": [{\"file\": \"ERASE.ANS\", \"title\": null, "
      "\"author\": null, \"group\": null, \"width\": null, \"iceColours\": null}]}"};
  for (const std::string& record : records)
    EXPECT_NE(json.out.find(record), std::string::npos) << record << "\n" << json.out;
  // Without the screens there is nothing to read the records from.
  auto alone = RunVkview({"list", "MENUS", "--sauce"});
  // This is refused before anything is listed, so standard output stays empty.
  EXPECT_EQ(alone.exitCode, 2);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, "vkview: --sauce needs the directory of the screens (ANSIDIR or --ansi)\n");
}

// --aspect: cells 9 pixels wide or the page 1.35 times as high, in every command that makes
// pictures; the gallery shows them at their size.
TEST_F(SysOp, PicturesTakeTheAspectAsked) {
  struct Case {
    std::vector<std::string> args;
    std::string picture;
    std::size_t width, height;
  };
  // The sizes follow from a page of 80 by 25 cells of 8 by 16 pixels, 640 by 400. With 9px the
  // width is 80 * 9 = 720, and with dos the height is 400 * 1.35 = 540.
  const Case cases[] = {
      {{"preview", "ANSI/HELLO.ANS", "--png", "none.png"}, "none.png", 640, 400},
      {{"preview", "ANSI/HELLO.ANS", "--png", "nine.png", "--aspect=9px"}, "nine.png", 720, 400},
      {{"png", "MENUS", "DOS", "--ansi", "ANSI", "--aspect", "dos"}, "DOS/HELLO.png", 640, 540},
      {{"gallery", "MENUS", "GALLERY", "--ansi", "ANSI", "--aspect=9px"},
       "GALLERY/HELLO.png",
       720,
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    auto r = RunVkview(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Pixels p = Decode(ReadBytes(c.picture));
    EXPECT_EQ(p.width, c.width);
    // Pixels keeps no height, so it is checked through the number of pixels: 720 by 400 must give
    // 288000.
    EXPECT_EQ(p.rgb.size(), c.width * c.height);
  }
  const Bytes bytes = ReadBytes("GALLERY/index.html");
  const std::string html(bytes.begin(), bytes.end());
  // The grid shows each picture at half its size, 360 by 200 for 720 by 400, and the view below
  // shows it in full.
  EXPECT_NE(html.find(".grid img { display: block; width: 360px; height: 200px;"),
            std::string::npos);
  EXPECT_NE(html.find(".view img { display: block; width: 720px; height: 400px;"),
            std::string::npos);
  auto bad = RunVkview({"png", "MENUS", "OUT", "--aspect=square"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--aspect"), std::string::npos) << bad.err;
  EXPECT_FALSE(std::filesystem::exists("OUT"));
}

// The gallery in a real browser: the page loads from file:// with no script, and its
// screenshot shows the pictures in their colours, in the grid and in a full-size view.
TEST_F(SysOp, TheGalleryShowsEveryPageInABrowser) {
  auto gallery = RunVkview({"gallery", "MENUS", "GALLERY", "--ansi", "ANSI"});
  ASSERT_EQ(gallery.exitCode, 0) << gallery.err;
  EXPECT_EQ(gallery.out, "");
  const Bytes bytes = ReadBytes("GALLERY/index.html");
  const std::string html(bytes.begin(), bytes.end());
  EXPECT_EQ(html.find("<script"), std::string::npos);
  const std::size_t erase = RecordOf("ERASE");
  // The page numbers its anchors from 1 like the commands do, so this serves for the links, the
  // captions and the address of the full view.
  const std::string number = std::to_string(erase + 1);
  for (const std::string& piece :
       {std::string("MENUS.vkd: 3 records, MENUS.vki: 3 records: <span class=\"good\">no "
                    "problems</span>"),
        "<a href=\"#p" + number + "\"><img src=\"ERASE.png\" alt=\"page " + number + "\"></a>",
        "#" + number + " " + Id(erase) + " ERASE.ANS",
        "index record " + number + ", ScreenId " + Id(erase) + ", offset " +
            std::to_string(pair.Entry(erase).offset) + ", screen ERASE.ANS"})
    EXPECT_NE(html.find(piece), std::string::npos) << piece;
  for (const char* picture : {"EMPTY.png", "ERASE.png", "HELLO.png"})
    EXPECT_TRUE(std::filesystem::exists(std::string("GALLERY/") + picture)) << picture;

  const std::string browser = Browser();
  // The checks of the HTML above have run by now, so a machine without a browser loses only the
  // screenshots.
  if (browser.empty())
    GTEST_SKIP() << "no headless browser (chromium-headless-shell or chromium) installed";
  const std::string url = "file://" + std::filesystem::absolute("GALLERY/index.html").string();
  // The browser gets a profile directory inside the test's own, apart from that of the user. The
  // sRGB profile is forced because the pixels are compared as exact values below.
  auto shoot = [&](const std::string& address, const std::string& shot) {
    return RunProcess(browser, {"--no-sandbox", "--headless", "--disable-gpu",
                                "--force-color-profile=srgb", "--hide-scrollbars",
                                "--user-data-dir=" + std::filesystem::absolute("profile").string(),
                                "--window-size=1200,800", "--screenshot=" + shot, address});
  };
  auto grid = shoot(url, std::filesystem::absolute("grid.png").string());
  ASSERT_EQ(grid.exitCode, 0) << grid.err;
  Pixels shown = Decode(ReadBytes("grid.png"));
  // A screenshot that cannot be decoded has width 0 and fails here, before its colours are
  // counted.
  ASSERT_EQ(shown.width, 1200u);
  // ERASE's " Blue " is 6 cells of 8x16 on blue (less its letters' pixels), a quarter of
  // them in a half-size thumbnail; HELLO's "Hello" is bright yellow.
  const std::size_t blue = 6 * 8 * 16 - 4 * 40;
  EXPECT_GE(shown.Count(0x0000AA), blue / 4);
  EXPECT_GT(shown.Count(0xFFFF55), 20u);
  // The fragment opens one page through its anchor, without a click or a script.
  auto view = shoot(url + "#p" + number, std::filesystem::absolute("view.png").string());
  ASSERT_EQ(view.exitCode, 0) << view.err;
  Pixels full = Decode(ReadBytes("view.png"));
  EXPECT_GE(full.Count(0x0000AA), blue);
  EXPECT_EQ(full.Count(0xFFFF55), 0u);  // only the one page
}

// bash completion as bash runs it: the words so far in, the offers out.
TEST_F(SysOp, CompletionOffersCommandsOptionsAndPairs) {
  // Runs the completion function in a bash of its own. $0 is the completion script and "$@" the
  // program with its words. For png and ME, COMP_WORDS holds vkview, png and ME, and COMP_CWORD is
  // 2, the last word, which is the one being completed. Offers come back one to a line.
  auto complete = [](const std::string& program, std::vector<std::string> words) {
    words.insert(words.begin(),
                 {"-c",
                  "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                  "_" +
                      program + " 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"",
                  std::string(VK_COMPLETION_DIR) + "/" + program, program});
    return RunProcess("/bin/bash", words).out;
  };
  EXPECT_EQ(complete("vkview", {"ga"}), "gallery\n");
  EXPECT_EQ(complete("vkview", {"lint", "--ignore", "lf"}), "lf-without-cr\n");
  EXPECT_EQ(complete("vkview", {"crlf", "--"}), "--dry-run\n--help\n");
  EXPECT_EQ(complete("vkview", {"png", "--aspect", "9"}), "9px\n");
  EXPECT_EQ(complete("vkview", {"list", "--s"}), "--sauce\n");
  // The files MENUS.vkd and MENUS.vki give a single offer without extension, which is the form the
  // commands take.
  EXPECT_EQ(complete("vkview", {"png", "ME"}), "MENUS\n");
  EXPECT_EQ(complete("vkview", {"show", "--ansi", "AN"}), "ANSI\n");
  EXPECT_EQ(complete("vurnakel", {"ME"}), "MENUS\n");
  EXPECT_EQ(complete("vurnakel", {"MENUS", "AN"}), "ANSI\n");
  EXPECT_EQ(complete("vurnakel", {"--v"}), "--version\n");
}

// The man page covers every command, every option, every kind of lint finding and every
// field of the JSON documents, as the program itself lists them.
TEST_F(SysOp, TheManPageCoversEveryCommandOptionKindAndField) {
  std::ifstream in(VK_MAN_PAGE);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable file gives an empty string, and stopping here spares a long list of failures
  // about single words.
  ASSERT_FALSE(page.empty());
  // The words of text made of lower-case letters and the bytes of also that stand between
  // prefix and suffix; with keepPrefix, the prefix is part of the word. (No std::regex:
  // g++ 12 warns falsely about its inlined code in the sanitizer build.)
  auto words = [](const std::string& text, std::string_view prefix, std::string_view suffix,
                  std::string_view also, bool keepPrefix = false) {
    // A set, since the same word may turn up many times in one text.
    std::set<std::string> found;
    auto inWord = [&](char c) {
      return (c >= 'a' && c <= 'z') || also.find(c) != std::string_view::npos;
    };
    // The search goes on one character after the last hit and not after the word, so one hit never
    // hides another that overlaps it.
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
      std::size_t end = at + prefix.size();
      while (end < text.size() && inWord(text[end])) ++end;
      // Drops hits with no word after the prefix or with something other than the suffix behind
      // it. In "name": 1 the opening quote gives name, while the closing quote has no letters
      // after it and gives nothing.
      if (end == at + prefix.size() || text.compare(end, suffix.size(), suffix) != 0) continue;
      std::size_t from = keepPrefix ? at : at + prefix.size();
      found.insert(text.substr(from, end - from));
    }
    return found;
  };
  const std::string help = RunVkview({"--help"}).out;
  // The help text is cut at its list of commands, where each one stands behind a line end and two
  // blanks. If the heading were not found, substr would throw.
  const std::set<std::string> commands =
      words(help.substr(help.find("Subcommands:")), "\n  ", " ", "");
  // Guards the loop below, which would pass without checking anything if no commands were found. A
  // new command needs this number raised.
  EXPECT_EQ(commands.size(), 10u);
  for (const std::string& command : commands) {
    EXPECT_NE(page.find("*" + command + "* _"), std::string::npos) << command;
    // Each command's own help is asked for its options. The hyphen is allowed inside a word, so
    // --dry-run is kept whole.
    for (const std::string& option : words(RunVkview({command, "--help"}).out, "--", "", "-", true))
      if (option != "--help") {
        EXPECT_NE(page.find("*" + option + "*"), std::string::npos) << command << " " << option;
      }
  }
  for (int k = 0; k < lint::kKinds; ++k) {
    const std::string kind(lint::KindName(static_cast<lint::Kind>(k)));
    EXPECT_NE(page.find("*" + kind + "*"), std::string::npos) << kind;
  }
  // A problem for the check, a finding for lint.
  auto stamp = format::BuildStamp(0x12345678u);
  // The stamp carries an id that is not in the index. Without a problem and a finding to print,
  // the fields that describe them would not appear in the JSON at all.
  WriteBytes("ANSI/OTHER.ANS", Concat(Bytes(stamp.begin(), stamp.end()), ToBytes("a\n")));
  std::set<std::string> fields;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "MENUS", "ANSI", "--json"},
        {"lint", "ANSI", "--json"},
        {"list", "MENUS", "ANSI", "--json"}})
    for (const std::string& field :
         words(RunVkview(args).out, "\"", "\": ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
      fields.insert(field);
  // A kind with a hyphen never gets into the set, because the hyphen ends the word before the
  // closing quote. One without, such as stamped, looks just like a field and has to be taken out.
  for (int k = 0; k < lint::kKinds; ++k)  // the keys of "counts" are kinds, not fields
    fields.erase(std::string(lint::KindName(static_cast<lint::Kind>(k))));
  // The count fails when a field is added or renamed, and the message then prints the names that
  // were found.
  EXPECT_EQ(fields.size(), 28u) << ::testing::PrintToString(fields);
  for (const std::string& field : fields)
    EXPECT_NE(page.find("*" + field + "*"), std::string::npos) << field;
}

}  // namespace
