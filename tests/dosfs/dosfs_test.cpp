/*
 * Checks the file layer that takes DOS-style names and works on a POSIX disk. Names are first
 * mapped and then looked up without regard to case, and files are opened, read, written or
 * replaced through what was found. New files are written under temporary names and renamed at the
 * commit, so a failure before the rename leaves the old file. Failures either come back as DOS
 * error codes or end the program with a runtime error, which AsTheProgram hands to the tests as a
 * ProgramEnd exception. Injected failures are counted in file operations, so the order of flush,
 * close and rename is part of what is tested.
 */
#include "dosfs/dosfs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

TEST(MapName, DrivesAndSeparators) {
  struct Case {
    const char* dos;
    const char* posix;
  } cases[] = {
      {"C:\\BBS\\ANSI", "/BBS/ANSI"},
      {"c:/bbs", "/bbs"},
      {"C:MENUS", "MENUS"},
      {"ANSI\\MAIN.ans", "ANSI/MAIN.ans"},
      {"\\TOP", "/TOP"},
      {"C:", "."},
      {"menus", "menus"},
      {"1:X", "1:X"},
  };
  // A drive letter is dropped and what follows decides the rest: C:\BBS is absolute, C:MENUS is
  // relative, and C: alone is the current directory. A digit is no drive letter, so 1:X stays a
  // plain name. Mapping is pure text: case is kept and the disk is not consulted.
  for (const Case& c : cases) EXPECT_EQ(dosfs::MapName(c.dos), c.posix) << c.dos;
}

class Files : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(Files, LookupIgnoresCaseComponentByComponent) {
  std::filesystem::create_directories("Ansi/Sub");
  WriteText("Ansi/Sub/menu.ANS", "m");
  // Each component is matched on its own, and the path returned has the spelling on disk.
  dosfs::Lookup found = dosfs::Resolve("ANSI\\SUB\\MENU.ans");
  EXPECT_EQ(found.error, 0);
  EXPECT_EQ(found.path, "Ansi/Sub/menu.ANS");
  EXPECT_EQ(dosfs::Resolve("ANSI\\\\SUB\\MENU.ans").path, "Ansi/Sub/menu.ANS");
  // The error depends on which component is missing: the last one gives kFileNotFound, an earlier
  // one kPathNotFound. A regular file in the place of a directory, as in the next-but-one check,
  // counts as a missing path.
  EXPECT_EQ(dosfs::Resolve("ansi\\sub\\nothere.ans").error, dosfs::kFileNotFound);
  EXPECT_EQ(dosfs::Resolve("ansi\\nodir\\menu.ans").error, dosfs::kPathNotFound);
  EXPECT_EQ(dosfs::Resolve("Ansi\\Sub\\menu.ANS\\x").error, dosfs::kPathNotFound);
  EXPECT_EQ(dosfs::Resolve(dir.path() + "/ansi/SUB/Menu.Ans").path,
            dir.path() + "/Ansi/Sub/menu.ANS");
}

TEST_F(Files, ExactSpellingWinsOverVariants) {
  WriteText("Menu.ans", "1");
  WriteText("MENU.ANS", "2");
  // Two files differ just in case here. A name that matches one exactly takes it; menu.ANS matches
  // neither, and MENU.ANS is chosen because E comes before e in byte order.
  EXPECT_EQ(dosfs::Resolve("MENU.ANS").path, "MENU.ANS");
  EXPECT_EQ(dosfs::Resolve("menu.ANS").path, "MENU.ANS");  // smallest variant
}

TEST_F(Files, OpenRefusesWhatIsNotAPlainWritableFile) {
  WriteText("RO.ANS", "x");
  ::chmod("RO.ANS", 0444);
  ::mkdir("D.ANS", 0755);
  ::mkfifo("P.ANS", 0644);
  // One object is used for all the opens; a refused open must not keep it from reporting the next
  // error correctly. The named pipe also shows that the open does not wait, as a plain blocking
  // open for reading would until a writer came.
  dosfs::File f;
  EXPECT_EQ(f.Open("RO.ANS", dosfs::Mode::Read), 0);
  EXPECT_EQ(f.Open("RO.ANS", dosfs::Mode::ReadWrite), dosfs::kAccessDenied);
  EXPECT_EQ(f.Open("D.ANS", dosfs::Mode::Read), dosfs::kAccessDenied);
  EXPECT_EQ(f.Open("P.ANS", dosfs::Mode::Read), dosfs::kAccessDenied);
  EXPECT_EQ(f.Open("NONE.ANS", dosfs::Mode::Read), dosfs::kFileNotFound);
  EXPECT_EQ(f.Open("", dosfs::Mode::Read), dosfs::kFileNotFound);
}

TEST_F(Files, ShortReadIsRuntimeError100) {
  WriteText("L", "12345");
  dosfs::File f;
  ASSERT_EQ(f.Open("l", dosfs::Mode::Read), 0);
  char buf[10];
  try {
    // Asking for more than is left is an error and not a short count: five of the ten bytes exist,
    // so Read does not return.
    testing_support::AsTheProgram([&] { f.Read(buf, 10); });
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 100);
    EXPECT_EQ(
        end.lines,
        (std::vector<std::string>{"Runtime error 100 at reading l (L: 5 of 10 bytes read)."}));
    EXPECT_EQ(end.stream, EndStream::Err);
  }
}

TEST_F(Files, FullDiskIsRuntimeError101) {
  dosfs::NewFile out;
  ASSERT_EQ(out.Create("OUT.vkd"), 0);
  // Set after Create, so that the first operation counted is the write below.
  dosfs::InjectFailure(1, dosfs::FailKind::DiskFull);
  try {
    testing_support::AsTheProgram([&] { out.file().Write("abcdef", 6); });
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 101);
    EXPECT_EQ(end.lines[0],
              "Runtime error 101 at writing OUT.vkd (OUT.vkd: No space left on device).");
  }
  dosfs::ClearFailure();
}

// Each report names the file as the program knows it, then as it is on disk, and the
// system's reason.
TEST_F(Files, ReportsGiveTheFileOnDiskAndTheReason) {
  std::filesystem::create_directories("a6");
  // The screen is written while its directory still takes new names. With mode 0555 the file
  // itself stays writable, but no temporary can be made beside it. The mode is put back at the end
  // of the test.
  WriteText("a6/BIGLOGO.ANS", "logo");
  ::chmod("a6", 0555);
  ::mkdir("Dir.ANS", 0755);
  ::mkfifo("P.ANS", 0644);
  WriteText("RO.ANS", "x");
  ::chmod("RO.ANS", 0444);
  WriteText("menus.VKD", "old");
  struct Case {
    const char* what;
    std::function<void()> act;
    int code;
    std::string line;
  } cases[] = {
      {"missing file", [] { dosfs::OpenOrEnd("menu.ans", dosfs::Mode::Read); }, 2,
       "Runtime error 2 at opening menu.ans (menu.ans: not found)."},
      {"missing directory", [] { dosfs::OpenOrEnd("nodir\\X.ANS", dosfs::Mode::Read); }, 3,
       "Runtime error 3 at opening nodir\\X.ANS (nodir/X.ANS: no such directory)."},
      {"a directory", [] { dosfs::OpenOrEnd("DIR.ANS", dosfs::Mode::Read); }, 5,
       "Runtime error 5 at opening DIR.ANS (Dir.ANS: a directory)."},
      {"a pipe", [] { dosfs::OpenOrEnd("p.ans", dosfs::Mode::Read); }, 5,
       "Runtime error 5 at opening p.ans (P.ANS: a pipe)."},
      {"read-only file", [] { dosfs::OpenOrEnd("ro.ans", dosfs::Mode::ReadWrite); }, 5,
       "Runtime error 5 at opening ro.ans (RO.ANS: no write permission)."},
      {"read-only directory",
       [] {
         // Opening for writing succeeds, since the file allows it. The refusal comes from
         // ReplaceContent, which needs a new name in the directory, and so the report says
         // replacing and not opening.
         dosfs::File f = dosfs::OpenOrEnd("a6\\BIGLOGO.ans", dosfs::Mode::ReadWrite);
         dosfs::ReplaceContent(f, ToBytes("stamped "), 0);
       },
       5, "Runtime error 5 at replacing a6\\BIGLOGO.ans (a6/BIGLOGO.ANS: Permission denied)."},
      {"rename refused",
       [] {
         dosfs::NewFile out;
         // Create finds menus.VKD as the file to replace, which is why the report gives that
         // spelling after the name asked for.
         ASSERT_EQ(out.Create("MENUS.vkd"), 0);
         dosfs::InjectFailure(3, dosfs::FailKind::AccessDenied);  // flush, close, rename
         out.Commit();
       },
       5, "Runtime error 5 at renaming MENUS.vkd (menus.VKD: Permission denied)."},
  };
  for (const Case& c : cases) {
    try {
      testing_support::AsTheProgram(c.act);
      ADD_FAILURE() << c.what << ": no report";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, c.code) << c.what;
      // Comparing the whole list also checks that exactly one line is reported.
      EXPECT_EQ(end.lines, std::vector<std::string>{c.line}) << c.what;
    }
    dosfs::ClearFailure();
  }
  // Both the refused replacement and the refused rename must leave the old content.
  EXPECT_EQ(ReadBytes("a6/BIGLOGO.ANS"), ToBytes("logo"));
  EXPECT_EQ(ReadBytes("menus.VKD"), ToBytes("old"));
  ::chmod("a6", 0755);
}

TEST_F(Files, NewFileAppearsOnlyWhenCommitted) {
  WriteText("menus.VKD", "old");
  {
    dosfs::NewFile out;
    ASSERT_EQ(out.Create("MENUS.vkd"), 0);
    out.file().Write("new", 3);
    // The new bytes are in a temporary until Commit, so a reader of the old name still sees the
    // old file.
    EXPECT_EQ(ReadBytes("menus.VKD"), ToBytes("old"));
  }  // dropped: the old file stays and the temporary goes
  EXPECT_EQ(ReadBytes("menus.VKD"), ToBytes("old"));
  // One entry means that the destructor of the uncommitted NewFile took its temporary away.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
  {
    dosfs::NewFile out;
    ASSERT_EQ(out.Create("MENUS.vkd"), 0);
    out.file().Write("new", 3);
    out.Commit();
  }
  // The case variant that was there is the one replaced, as on DOS.
  EXPECT_EQ(ReadBytes("menus.VKD"), ToBytes("new"));
  // Exists looks for this exact spelling: a second file next to the replaced variant would show
  // here.
  EXPECT_FALSE(Exists("MENUS.vkd"));
}

// A file replaced whole keeps its owner, group and every mode bit: a run as root over the
// board's data files must leave them the board's. Giving a file away needs root.
TEST_F(Files, NewFileKeepsTheOwnerAndModeOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files away";
  struct Case {
    mode_t mode;
    uid_t owner;
    gid_t group;
  } cases[] = {{0660, 1234, 4321}, {02640, 0, 4321}, {04755, 1234, 1234}, {0644, 0, 0}};
  // The cases pair modes with owners other than root, because the new file starts out as root's:
  // both the owner and the special bits have to be carried over, and a change of owner may clear
  // those bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::oct << c.mode << std::dec << " " << c.owner << ":" << c.group);
    WriteText("MENUS.vkd", "old");
    ASSERT_EQ(::chown("MENUS.vkd", c.owner, c.group), 0);
    ASSERT_EQ(::chmod("MENUS.vkd", c.mode), 0);  // after the owner, which clears the bits
    dosfs::NewFile out;
    ASSERT_EQ(out.Create("MENUS.vkd"), 0);
    out.file().Write("new", 3);
    out.Commit();
    struct stat st {};
    ASSERT_EQ(::stat("MENUS.vkd", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(ReadBytes("MENUS.vkd"), ToBytes("new"));
  }
}

// And its extended attributes: an ACL that lets the board's user read it stays.
TEST_F(Files, NewFileKeepsTheAttributesOfTheFileItReplaces) {
  WriteText("menus.VKD", "old");
  if (!GiveAttributes("menus.VKD")) GTEST_SKIP() << "no ACLs or user attributes here";
  // Taken before the commit, since the file that carries these attributes is gone after the rename
  // and the new one must have been given its own copy.
  const std::string attributes = AttributesOf("menus.VKD");
  dosfs::NewFile out;
  ASSERT_EQ(out.Create("MENUS.vkd"), 0);
  out.file().Write("new", 3);
  out.Commit();
  EXPECT_EQ(AttributesOf("menus.VKD"), attributes);
  struct stat st {};
  ASSERT_EQ(::stat("menus.VKD", &st), 0);
  // On a file with an ACL the group bits reported by stat are the ACL's mask, so the mode is
  // checked along with the attributes.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes("menus.VKD"), ToBytes("new"));
}

TEST_F(Files, NewFileBatchPutsItsFilesInPlaceTogether) {
  WriteText("A.PNG", "old");
  {
    // Add writes a finished temporary and reports errors by its return value, as with the missing
    // directory below. No target changes until CommitAll, which also empties the batch.
    dosfs::NewFileBatch batch(dir.path());
    ASSERT_EQ(batch.Add("A.PNG", ToBytes("new a")), 0);
    ASSERT_EQ(batch.Add("B.PNG", ToBytes("new b")), 0);
    EXPECT_EQ(batch.Size(), 2u);
    EXPECT_EQ(dosfs::NewFileBatch("NODIR").Add("C.PNG", ToBytes("c")), dosfs::kPathNotFound);
    EXPECT_EQ(ReadBytes("A.PNG"), ToBytes("old"));
    EXPECT_FALSE(Exists("B.PNG"));
    batch.CommitAll();
    EXPECT_EQ(batch.Size(), 0u);
  }
  EXPECT_EQ(ReadBytes("A.PNG"), ToBytes("new a"));
  EXPECT_EQ(ReadBytes("B.PNG"), ToBytes("new b"));
  // Just the two targets remain, so no temporary outlived the commit.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2);

  // A failed flush of a temporary leaves every target as it was, and the temporaries go.
  {
    dosfs::NewFileBatch batch("");
    ASSERT_EQ(batch.Add("A.PNG", ToBytes("newer a")), 0);
    ASSERT_EQ(batch.Add("C.PNG", ToBytes("c")), 0);
    dosfs::InjectFailure(3, dosfs::FailKind::DiskFull);  // A: flush, close; C: flush
    try {
      testing_support::AsTheProgram([&] { batch.CommitAll(); });
      FAIL();
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.lines[0],
                "Runtime error 101 at flushing C.PNG (./C.PNG: No space left on device).");
    }
    dosfs::ClearFailure();
  }
  // A.PNG had been flushed and closed without error when C.PNG failed. It still has its old
  // content because no rename starts before all the temporaries are flushed and closed.
  EXPECT_EQ(ReadBytes("A.PNG"), ToBytes("new a"));
  EXPECT_FALSE(Exists("C.PNG"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2);
}

TEST_F(Files, NewFileBatchFailsTheSameFileWhereverItsFlushesRun) {
  // Each counted operation of a commit in turn: every file's flush, then its close, then
  // the renames and the directory's flush.
  struct Case {
    std::uint64_t n;
    const char* line;
  };
  // With three files, file i counted from 0 is flushed at operation 2i + 1 and closed at 2i + 2.
  // So C.PNG, with i = 2, has 5 and 6, and 7 is the first rename. Later numbers are left out: by
  // then A.PNG would be in place, and the check for its old content below would not hold.
  const Case cases[] = {
      {1, "Runtime error 101 at flushing A.PNG (./A.PNG: No space left on device)."},
      {2, "Runtime error 101 at closing A.PNG (./A.PNG: No space left on device)."},
      {5, "Runtime error 101 at flushing C.PNG (./C.PNG: No space left on device)."},
      {6, "Runtime error 101 at closing C.PNG (./C.PNG: No space left on device)."},
      {7, "Runtime error 101 at renaming A.PNG (./A.PNG: No space left on device)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    WriteText("A.PNG", "old");
    {
      dosfs::NewFileBatch batch("");
      for (const char* name : {"A.PNG", "B.PNG", "C.PNG"})
        ASSERT_EQ(batch.Add(name, ToBytes("new")), 0);
      dosfs::InjectFailure(c.n, dosfs::FailKind::DiskFull);
      try {
        testing_support::AsTheProgram([&] { batch.CommitAll(); });
        ADD_FAILURE();
      } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.lines[0], c.line);
      }
      dosfs::ClearFailure();
    }
    EXPECT_EQ(ReadBytes("A.PNG"), ToBytes("old"));
    EXPECT_FALSE(Exists("C.PNG"));
    // A.PNG alone is left, which covers B.PNG and the three temporaries as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
  }
}

TEST_F(Files, CreateFailures) {
  // The same object is used again after each refusal, so a failed Create must leave it fit for
  // another try.
  dosfs::NewFile out;
  EXPECT_EQ(out.Create("nodir\\X.vkd"), dosfs::kPathNotFound);
  ::mkdir("RODIR", 0555);
  EXPECT_EQ(out.Create("RODIR\\X.vkd"), dosfs::kAccessDenied);
  WriteText("RO.vkd", "keep");
  ::chmod("RO.vkd", 0444);
  // A rename needs write permission on the directory and not on the file it replaces, so the
  // system would let this one through. Create has to refuse a read-only target itself.
  EXPECT_EQ(out.Create("RO.vkd"), dosfs::kAccessDenied);
  ::mkdir("D.vkd", 0755);
  EXPECT_EQ(out.Create("D.vkd"), dosfs::kAccessDenied);
  EXPECT_EQ(ReadBytes("RO.vkd"), ToBytes("keep"));
}

TEST_F(Files, OperationsAreCounted) {
  WriteText("C", "abc");
  // The count runs on across files and calls, so it is reset before the part that is measured.
  dosfs::ResetOperationCount();
  dosfs::File f;
  ASSERT_EQ(f.Open("C", dosfs::Mode::Read), 0);
  char b[3];
  f.Read(b, 3);
  f.Close();
  // One each for the open, the read and the close. Tests that inject a failure at the n-th
  // operation depend on this counting.
  EXPECT_EQ(dosfs::OperationCount(), 3u);
}

TEST_F(Files, ListDirectoryGivesEveryEntryAsSpelledWithItsKind) {
  std::filesystem::create_directories("Ansi/Sub.ans");
  WriteText("Ansi/menu.Ans", "m");
  WriteText("Ansi/A long name.ANS", "l");
  ::symlink("nowhere", "Ansi/DANGLING.ANS");
  ::symlink("menu.Ans", "Ansi/LINK.ANS");
  std::vector<dosfs::DirEntry> entries;
  // A link is listed by what it leads to: LINK.ANS counts as a file, while DANGLING.ANS leads
  // nowhere and is neither file nor directory. The directory's name is found without regard to
  // case, but entries keep their spelling.
  ASSERT_EQ(dosfs::ListDirectory("ANSI", entries), 0);
  std::vector<std::string> seen;
  for (const dosfs::DirEntry& e : entries)
    seen.push_back(e.name + (e.kind == dosfs::DirEntry::Kind::File        ? " file"
                             : e.kind == dosfs::DirEntry::Kind::Directory ? " directory"
                                                                          : " other"));
  // The system returns entries in no fixed order. Sorting is by byte, so capitals come before
  // menu.Ans.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"A long name.ANS file", "DANGLING.ANS other", "LINK.ANS file",
                                      "Sub.ans directory", "menu.Ans file"}));
  // Emptied so that the last check shows a failed listing adds no entries. A regular file given as
  // the directory fails like a missing one.
  entries.clear();
  EXPECT_EQ(dosfs::ListDirectory("NODIR", entries), dosfs::kPathNotFound);
  EXPECT_EQ(dosfs::ListDirectory("Ansi/menu.Ans", entries), dosfs::kPathNotFound);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
