/*
 * Runs the whole compiler as its command line would and checks what it leaves: exit code, closing
 * lines, screen, data file, index and stamped sources. Tests write .ANS files and a LIST into a
 * temporary directory, run a session with output name, screen path and list, and read the results
 * back through RecordAt and Index. Many of them guard one promise: a run that is refused or fails
 * leaves the screens and earlier output whole.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "compiler/compiler.h"
#include "dosfs/lock.h"
#include "driver/driver.h"
#include "screen/memory_backend.h"
#include "support/in_process.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

const std::string E = "\x1b";
const std::vector<std::string> kFarewell = {"Thanks For Using Vurnakel !!!"};

struct Record {
  std::uint8_t cleared;
  Bytes chars, attrs;  // unpacked planes
  std::size_t size;    // bytes in the data file
};

// at and length must lie inside data, as nothing checks them here. A fault is reported but does
// not stop the test.
Bytes Unpack(const Bytes& data, std::size_t at, std::size_t length) {
  format::Plane plane{};
  format::PlaneResult r = format::UnpackPlane({data.data() + at, length}, plane);
  EXPECT_EQ(r.fault, format::PlaneFault::None) << format::DescribeFault(r) << " at " << at;
  return Bytes(plane.begin(), plane.end());
}

// A record is a 5-byte header, the packed characters, then the packed attributes. With the header
// 00 18 00 18 00 both lengths are 24, so the attributes start at 29 and the next record at 53.
Record RecordAt(const Bytes& data, std::size_t at) {
  format::RecordHeader h = format::DecodeRecordHeader(data.data() + at);
  std::size_t c = h.charLength, a = h.attrLength;
  return {h.cleared, Unpack(data, at + 5, c), Unpack(data, at + 5 + c, a), 5 + c + a};
}

// Keeps the order of the file, so that tests can check the sorting; a tail shorter than 8 bytes is
// passed over.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Index(const Bytes& bytes) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    format::IndexRecord r = format::DecodeIndexRecord(bytes.data() + at);
    out.push_back({r.screenId, r.offset});
  }
  return out;
}

// Rows count from 1 and have 80 columns: row 3 is cells 160 to 239.
std::string Row(const Record& r, int row) {
  return std::string(r.chars.begin() + (row - 1) * 80, r.chars.begin() + row * 80);
}

// Computes the id afresh from the unpacked page, so index and stamp are checked against the page
// itself and not against each other.
std::uint32_t IdOf(const Record& r) {
  format::Plane c, a;
  std::copy(r.chars.begin(), r.chars.end(), c.begin());
  std::copy(r.attrs.begin(), r.attrs.end(), a.begin());
  return format::ComputeScreenId(c, a);
}

Bytes Prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + n);
}

// Does not look into subdirectories, so a count of the working directory leaves out the screens in
// ansi.
std::size_t RegularFiles(const std::string& dir) {
  std::size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory("ansi"); }
  TempDir dir;
};

// The farewell has 29 characters, so a region 30 wide ends its first row in one blank, and the
// blank second row shows that nothing was printed below.
TEST_F(CommandLine, OtherParameterCountsSayGoodbye) {
  for (auto params :
       std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "b"}, {"a", "b", "c", "d"}}) {
    SessionResult r = RunSession(params);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.lines, kFarewell);
    EXPECT_EQ(r.stream, EndStream::Out);
    EXPECT_EQ(RegionText(1, 1, 30, 2), "Thanks For Using Vurnakel !!! \n" + std::string(30, ' '));
  }
}

TEST_F(CommandLine, CompilesListedScreensInListOrder) {
  // The clear sequence sets the cleared flag, 1;33 gives attribute 0x0E and 0 goes back to 0x07.
  // The cursor move to row 3 puts (F)iles at cell 160, which is why attrs[160] is checked below.
  WriteText("ansi/MAIN.ANS", E + "[2J" + E + "[1;33mMain menu" + E + "[3;1H" + E + "[0m(F)iles");
  WriteText("ansi/bullet.ans", "Bulletins");
  // FILES has no screen on disk: it earns a notice, and the records of its neighbours still lie
  // end to end.
  WriteBytes("LIST", ListFile({"MAIN", "FILES", "bullet"}));
  SessionResult r = RunSession({"MENUS", "ansi", "LIST"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.lines, kFarewell);
  EXPECT_EQ(r.backend->Notices(),
            std::vector<std::string>{"Passed over FILES.ANS (ansi/FILES.ans): not found"});
  EXPECT_EQ(
      r.backend->Reports(),
      std::vector<std::string>{"2 screens compiled into MENUS.vkd and MENUS.vki; 1 passed over"});

  Bytes data = ReadBytes("MENUS.vkd");
  Record main = RecordAt(data, 0);
  Record bullet = RecordAt(data, main.size);
  EXPECT_EQ(main.size + bullet.size, data.size());
  EXPECT_EQ(main.cleared, 1);
  EXPECT_EQ(bullet.cleared, 0);
  EXPECT_EQ(Row(main, 1), "Main menu" + std::string(71, ' '));
  EXPECT_EQ(Row(main, 3), "(F)iles" + std::string(73, ' '));
  EXPECT_EQ(main.attrs[0], 0x0E);
  EXPECT_EQ(main.attrs[160], 0x07);
  EXPECT_EQ(Row(bullet, 1), "Bulletins" + std::string(71, ' '));

  // The index leads from each page's id to its record, sorted by unsigned id.
  auto index = Index(ReadBytes("MENUS.vki"));
  ASSERT_EQ(index.size(), 2u);
  EXPECT_LT(index[0].first, index[1].first);
  for (auto [id, offset] : index) {
    // The index is sorted by id, not by list order, so either record may come first; an offset
    // just has to be the start of one of them.
    ASSERT_TRUE(offset == 0 || offset == main.size);
    EXPECT_EQ(id, IdOf(RecordAt(data, offset)));
  }
  // Each compiled file now starts with the stamp of its page.
  EXPECT_EQ(format::StampedId(ReadBytes("ansi/MAIN.ANS")), IdOf(main));
  auto stamp = format::BuildStamp(IdOf(bullet));
  EXPECT_EQ(Prefix(ReadBytes("ansi/bullet.ans"), 12), Bytes(stamp.begin(), stamp.end()));
  // LIST, MENUS.vkd and MENUS.vki: no temporaries left, and the lock leaves no file.
  EXPECT_EQ(RegularFiles("."), 3u);
}

// An empty source gives a page of 2000 blanks in attribute 07. Each plane packs into eight groups
// of three bytes, seven for FC (252) cells and one for EC (236): 7 x 252 + 236 = 2000. That makes
// 24 bytes, the 18 00 that stands twice in the header.
TEST_F(CommandLine, BlankPageRecordIsByteExact) {
  WriteText("ansi/EMPTY.ANS", "");
  WriteBytes("LIST", ListFile({"EMPTY"}));
  ASSERT_EQ(RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  std::string record = "00 18 00 18 00";
  for (const char* v : {"20", "07"}) {
    for (int i = 0; i < 7; ++i) record += std::string(" FF ") + v + " FC";
    record += std::string(" FF ") + v + " EC";
  }
  EXPECT_EQ(Hex(ReadBytes("OUT.vkd")), record);
  EXPECT_EQ(Hex(ReadBytes("OUT.vki")), "6A BA FC 87 00 00 00 00");
  EXPECT_EQ(Hex(ReadBytes("ansi/EMPTY.ANS")), "C3 08 FF 08 97 08 A6 08 8A 08 20 08");
}

TEST_F(CommandLine, ColoursCarryOverIntoTheNextFile) {
  WriteText("ansi/ONE.ANS", E + "[1;32mgreen");
  WriteText("ansi/TWO.ANS", "");
  WriteBytes("LIST", ListFile({"ONE", "TWO"}));
  ASSERT_EQ(RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  Bytes data = ReadBytes("OUT.vkd");
  // The size of ONE's record is the offset of TWO's. TWO is empty, so its attributes show the
  // colour that ONE left behind: 1;32 gives 0x0A.
  Record two = RecordAt(data, RecordAt(data, 0).size);
  EXPECT_EQ(two.attrs, Bytes(2000, 0x0A));  // blanks in the last foreground, on black
}

TEST_F(CommandLine, SecondRunReplacesStampsAndOutput) {
  WriteText("ansi/A.ANS", "alpha");
  WriteText("ansi/B.ANS", "beta");
  WriteBytes("LIST", ListFile({"A", "B"}));
  ASSERT_EQ(RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  Bytes a1 = ReadBytes("ansi/A.ANS"), data1 = ReadBytes("OUT.vkd"), index1 = ReadBytes("OUT.vki");
  ASSERT_EQ(RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  EXPECT_EQ(ReadBytes("ansi/A.ANS"), a1);
  // The stamp takes 12 bytes and alpha 5. Had the second run put its stamp before the old one, the
  // file would have grown to 29 bytes.
  EXPECT_EQ(a1.size(), 12u + 5u);
  EXPECT_EQ(ReadBytes("OUT.vkd"), data1);
  EXPECT_EQ(ReadBytes("OUT.vki"), index1);
}

TEST_F(CommandLine, SamePageTwiceGivesTwoRecords) {
  WriteText("ansi/A.ANS", "same");
  WriteText("ansi/B.ANS", "same");
  WriteBytes("LIST", ListFile({"A", "B"}));
  ASSERT_EQ(RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  auto index = Index(ReadBytes("OUT.vki"));
  ASSERT_EQ(index.size(), 2u);
  // Ids come from the page, so equal pages share one. Both index entries stay, each leading to a
  // record of its own.
  EXPECT_EQ(index[0].first, index[1].first);
  EXPECT_NE(index[0].second, index[1].second);
}

TEST_F(CommandLine, NamesAreUpperCasedAndFoundWhateverTheirCase) {
  WriteText("ansi/menu.ANS", "m");
  WriteText("ansi/Other.Ans", "o");
  WriteBytes("LIST", ListFile({"menu", "OTHER"}));
  ASSERT_EQ(RunSession({"OUT", "ANSI", "LIST"}).exitCode, 0);
  EXPECT_EQ(Index(ReadBytes("OUT.vki")).size(), 2u);
  // The stamp's 12 bytes and the one letter: the stamp went into the file as it was spelled on
  // disk.
  EXPECT_EQ(ReadBytes("ansi/menu.ANS").size(), 13u);
  EXPECT_EQ(ReadBytes("ansi/Other.Ans").size(), 13u);
}

TEST_F(CommandLine, PathEndingInSeparatorAndDrivePaths) {
  WriteText("ansi/A.ANS", "a");
  WriteBytes("LIST", ListFile({"A"}));
  ASSERT_EQ(RunSession({"OUT", "ansi\\", "LIST"}).exitCode, 0);
  EXPECT_TRUE(Exists("OUT.vkd"));
  ASSERT_EQ(
      RunSession({"C:" + dir.path() + "/OUT2", "C:" + dir.path() + "\\ansi", "LIST"}).exitCode, 0);
  EXPECT_TRUE(Exists("OUT2.vki"));
}

TEST_F(CommandLine, EveryFileMissingEndsWithoutDataFiles) {
  WriteText("OUT.vkd", "from an earlier run");
  WriteBytes("LIST", ListFile({"NONE", "NADA"}));
  SessionResult r = RunSession({"OUT", "ansi", "LIST"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.lines, std::vector<std::string>{"No Ansi Files Found - Data Files Not Created !!!"});
  EXPECT_EQ(r.stream, EndStream::Err);
  EXPECT_EQ(RegionText(1, 1, 48, 1), "No Ansi Files Found - Data Files Not Created !!!");
  EXPECT_EQ(RegionAttrs(1, 1, 1, 1), "07");
  EXPECT_FALSE(Exists("OUT.vki"));
  EXPECT_EQ(ReadBytes("OUT.vkd"), ToBytes("from an earlier run"));  // nothing lost
  EXPECT_EQ(RegularFiles("."), 2u);  // LIST and OUT.vkd: the lock leaves no file
}

// Another run holds the data files for the whole wait: a message and an exit code of its
// own, given before the list is even read, and nothing touched.
TEST_F(CommandLine, DataFilesInUseElsewhereEndBeforeAnythingIsRead) {
  WriteText("ansi/A.ANS", "a");
  WriteText("OUT.vkd", "earlier");
  dosfs::DirectoryLock other;
  ASSERT_EQ(other.TakeFor("OUT"), dosfs::LockResult::Held);
  dosfs::SetLockWait({2, 1});
  // The first pass has no list, which by itself would give the message about opening it. The
  // in-use message in both passes shows that the lock comes first.
  for (bool listThere : {false, true}) {
    if (listThere) WriteBytes("LIST", ListFile({"A"}));
    SessionResult r = RunSession({"OUT", "ansi", "LIST"});
    EXPECT_EQ(r.exitCode, 33);
    EXPECT_EQ(r.lines,
              std::vector<std::string>{"Fatal Error - Data Files In Use By Another Run !!!"});
    EXPECT_EQ(r.stream, EndStream::Err);
    EXPECT_EQ(RegionText(1, 1, 50, 1), "Fatal Error - Data Files In Use By Another Run !!!");
    EXPECT_EQ(ReadBytes("ansi/A.ANS"), ToBytes("a"));
    EXPECT_EQ(ReadBytes("OUT.vkd"), ToBytes("earlier"));
    EXPECT_FALSE(Exists("OUT.vki"));
  }
  dosfs::SetLockWait({});
  other.Release();
  EXPECT_EQ(RunSession({"OUT", "ansi", "LIST"}).lines, kFarewell);
  EXPECT_TRUE(format::PassesStampTest(ReadBytes("ansi/A.ANS")));
}

// The empty list's notice waits for a key even here; while it waits, the data files are
// free for the next run.
TEST_F(CommandLine, EmptyListsNoticeHoldsNoLockWhileItWaits) {
  WriteBytes("LIST", {});
  struct Probe : screen::MemoryBackend {
    std::vector<dosfs::LockResult> seen;
    // Runs while the notice is up, so trying the lock here shows whether the waiting run still
    // holds it.
    screen::Keystroke WaitKey() override {
      dosfs::DirectoryLock next;
      seen.push_back(next.TakeFor("OUT"));
      return MemoryBackend::WaitKey();
    }
  };
  auto backend = std::make_unique<Probe>();
  // The pointer is given away on the next line, so this reference is what reads the results after
  // the run.
  Probe& probe = *backend;
  screen::UseBackend(std::move(backend));
  dosfs::SetLockWait({2, 1});
  const ProgramEnd end = driver::RunProgram({"OUT", "ansi", "LIST"});
  dosfs::SetLockWait({});
  EXPECT_EQ(end.lines, kFarewell);
  EXPECT_EQ(probe.seen, std::vector<dosfs::LockResult>{dosfs::LockResult::Held});
  EXPECT_EQ(probe.Notices(), std::vector<std::string>{"No Files To Compile !!!"});
}

TEST_F(CommandLine, EmptyListCompilesNothing) {
  WriteBytes("LIST", {});
  SessionResult r = RunSession({"OUT", "ansi", "LIST"});
  EXPECT_EQ(r.lines, kFarewell);
  EXPECT_FALSE(Exists("OUT.vkd"));
}

TEST_F(CommandLine, DataFilesThatCannotBeCreated) {
  WriteText("ansi/A.ANS", "a");
  WriteBytes("LIST", ListFile({"A"}));
  // The directory is missing, so creating the data files fails. The screen must not be stamped for
  // output that does not exist.
  SessionResult r = RunSession({"nodir\\OUT", "ansi", "LIST"});
  EXPECT_EQ(r.lines, kFarewell);
  EXPECT_EQ(ReadBytes("ansi/A.ANS"), ToBytes("a"));
  EXPECT_EQ(RegularFiles("."), 1u);
}

TEST_F(CommandLine, UntaggedRecordsAreCountedButNotCompiled) {
  WriteText("ansi/A.ANS", "a");
  WriteText("ansi/B.ANS", "b");
  // The second argument is the tag: A carries 0 and is left alone, B carries 1 and is compiled.
  Bytes list = ListRecord("A", 0);
  Bytes b = ListRecord("B", 1);
  list.insert(list.end(), b.begin(), b.end());
  WriteBytes("LIST", list);
  SessionResult r = RunSession({"OUT", "ansi", "LIST"});
  EXPECT_EQ(r.lines, kFarewell);
  EXPECT_EQ(Index(ReadBytes("OUT.vki")).size(), 1u);
  EXPECT_EQ(ReadBytes("ansi/A.ANS"), ToBytes("a"));
}

struct BadList {
  const char* name;
  Bytes list;
  int exitCode;
  std::string line;
};

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const BadList& c, std::ostream* os) {
  *os << c.name;
}

Bytes Records(int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) {
    Bytes r = ListRecord("A");
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

Bytes WithRecord(Bytes list, Bytes record) {
  list.insert(list.end(), record.begin(), record.end());
  return list;
}

class BadLists : public CommandLine, public ::testing::WithParamInterface<BadList> {};

// A.ANS is there and could be compiled, so its unchanged byte shows that the list is checked to
// its end before a screen is touched, even when the bad record is the third.
TEST_P(BadLists, RefusedBeforeAnythingIsCompiled) {
  WriteText("ansi/A.ANS", "a");
  WriteBytes("LIST", GetParam().list);
  SessionResult r = RunSession({"OUT", "ansi", "LIST"});
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  EXPECT_EQ(r.lines, std::vector<std::string>{GetParam().line});
  EXPECT_EQ(r.stream, EndStream::Err);
  EXPECT_EQ(ReadBytes("ansi/A.ANS"), ToBytes("a"));
  EXPECT_FALSE(Exists("OUT.vkd"));
}

// A list record has 10 bytes: the length, eight for the name and the tag. A name may have at most
// eight bytes here, as a ninth would fall on the tag. Giving bytes as numbers lets a zero stand
// inside the name.
Bytes NameBytes(std::initializer_list<std::uint8_t> name) {
  Bytes r(10, 0);
  r[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), r.begin() + 1);
  r[9] = 1;
  return r;
}

// The 25 bytes are two whole records and 5 bytes of a third, which ends in runtime error 100. The
// other rows end in a fatal message with exit code 0. Records are numbered from 1, so the one
// added after two good ones is record 3. The row names become test names and must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, BadLists,
    ::testing::Values(
        BadList{"TwentyFiveBytes", Prefix(Records(3), 25), 100,
                "Runtime error 100 at reading LIST (LIST: 5 of 10 bytes read)."},
        BadList{"MoreThan3000", Records(3001), 0,
                "Fatal Error - List File Holds More Than 3000 Names !!!"},
        BadList{"LengthNine",
                WithRecord(Records(2), Bytes{9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 1}), 0,
                "Fatal Error - List File Record 3 Has A Name Longer Than 8 !!!"},
        BadList{"Slash", NameBytes({'.', '.', '/', 'X'}), 0,
                "Fatal Error - List File Record 1 Has A Name That Is Not A File Name !!!"},
        BadList{"Backslash", WithRecord(Records(1), NameBytes({'A', '\\', 'B'})), 0,
                "Fatal Error - List File Record 2 Has A Name That Is Not A File Name !!!"},
        BadList{"Colon", NameBytes({'C', ':'}), 0,
                "Fatal Error - List File Record 1 Has A Name That Is Not A File Name !!!"},
        BadList{"Nul", NameBytes({'A', 0, 'B'}), 0,
                "Fatal Error - List File Record 1 Has A Name That Is Not A File Name !!!"},
        BadList{"Control", NameBytes({'A', 27}), 0,
                "Fatal Error - List File Record 1 Has A Name That Is Not A File Name !!!"}),
    [](const auto& c) { return std::string(c.param.name); });

// The highest count accepted; 3001 is refused in the table above. The records all name one screen,
// and the index still gets an entry for each.
TEST_F(CommandLine, ThreeThousandRecordsAreAccepted) {
  WriteText("ansi/A.ANS", "a");
  WriteBytes("LIST", Records(3000));
  SessionResult r = RunSession({"OUT", "ansi", "LIST"});
  EXPECT_EQ(r.lines, kFarewell);
  EXPECT_EQ(Index(ReadBytes("OUT.vki")).size(), 3000u);
}

TEST_F(CommandLine, ListFileThatCannotBeOpened) {
  ::mkdir("LISTDIR", 0755);
  for (const char* list : {"NOLIST", "LISTDIR", "nodir\\LIST"}) {
    SessionResult r = RunSession({"OUT", "ansi", list});
    EXPECT_EQ(r.exitCode, 0) << list;
    EXPECT_EQ(r.lines, std::vector<std::string>{"Fatal Error - Can Not Open List File !!!"});
    // The message has 40 characters, so the 41st column and the row below must be blank.
    EXPECT_EQ(RegionText(1, 1, 41, 2),
              "Fatal Error - Can Not Open List File !!! \n" + std::string(41, ' '));
  }
  EXPECT_FALSE(Exists("OUT.vkd"));
}

// Makes the k-th file operation of a run fail, for k = 1, 2, 3 and so on, once through for each
// kind of failure. If a run needs n operations, the pass with k = n + 1 meets no failure and ends
// the inner loop.
TEST_F(CommandLine, EveryFailedFileOperationKeepsScreensAndOldOutput) {
  WriteText("ansi/A.ANS", "a");
  WriteBytes("LIST", ListFile({"A"}));
  ASSERT_EQ(RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  const Bytes cleanData = ReadBytes("OUT.vkd"), cleanIndex = ReadBytes("OUT.vki");
  const Bytes stamped = ReadBytes("ansi/A.ANS");
  int failures = 0;
  for (auto kind :
       {dosfs::FailKind::AccessDenied, dosfs::FailKind::DiskFull, dosfs::FailKind::ShortRead}) {
    for (std::uint64_t k = 1;; ++k) {
      // Put back before each pass, since the run before may have stamped the screen or replaced
      // the pair.
      WriteText("ansi/A.ANS", "a");
      WriteText("OUT.vkd", "old data");
      WriteText("OUT.vki", "old index");
      dosfs::InjectFailure(k, kind);
      SessionResult r = RunSession({"OUT", "ansi", "LIST"});
      // The count is read before the failure is cleared; if fewer than k operations ran, the
      // failure was not met.
      bool reached = dosfs::OperationCount() >= k;
      dosfs::ClearFailure();
      Bytes data = ReadBytes("OUT.vkd"), index = ReadBytes("OUT.vki"),
            screen = ReadBytes("ansi/A.ANS");
      EXPECT_TRUE(screen == ToBytes("a") || screen == stamped) << "k=" << k;
      // Both old or both new: never a new data file beside an old index.
      EXPECT_TRUE((data == ToBytes("old data") && index == ToBytes("old index")) ||
                  (data == cleanData && index == cleanIndex))
          << "k=" << k;
      // No temporary left behind: LIST and the pair (the lock leaves no file).
      EXPECT_EQ(RegularFiles("."), 3u) << "k=" << k;
      // Stands after the checks above, so the pass without a failure has to meet them too.
      if (!reached) break;
      if (r.exitCode != 0) {
        ++failures;
        ASSERT_EQ(r.lines.size(), 1u);
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix; it also ties the number in the message to the exit code.
        EXPECT_EQ(r.lines[0].rfind("Runtime error " + std::to_string(r.exitCode) + " at ", 0), 0u)
            << r.lines[0];
        EXPECT_TRUE(r.exitCode == 5 || r.exitCode == 100 || r.exitCode == 101) << r.lines[0];
      } else {
        // A failure that the run handles itself: the list file, or the data files'
        // create, which ends in the farewell with the old output in place.
        EXPECT_TRUE(
            r.lines == kFarewell ||
            r.lines == std::vector<std::string>{"Fatal Error - Can Not Open List File !!!"} ||
            r.lines == std::vector<std::string>{"No Ansi Files Found - Data Files Not Created !!!"})
            << "k=" << k << " " << r.lines[0];
      }
    }
  }
  // Guards the loops themselves: if failures were no longer injected, the other checks could pass
  // without having tested anything.
  EXPECT_GT(failures, 20);
}

}  // namespace
