/*
 * Checks that a 12-byte stamp is put at the front of a screen file, replaced or taken off without
 * harm to the rest. The fixture gives each test a fresh directory; a test writes a screen there,
 * calls StampAnsiFile or RemoveStamp, and reads the file back from disk. Later tests look at what
 * a rewrite could lose: links, mode bits, owner and extended attributes. The last ones make file
 * operations fail one at a time and accept just the old content or the complete new content.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "compiler/compiler.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

// The expected bytes come from format::BuildStamp, so these tests check where a stamp goes and
// what it replaces, not how an id is encoded in it.
Bytes Stamp(std::uint32_t id) {
  auto s = format::BuildStamp(id);
  return Bytes(s.begin(), s.end());
}

// Mode bits are compared as text so that a mismatch is printed in octal, such as 04755 against
// 0755, and not as decimal numbers.
std::string Octal(mode_t mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode));
  return buf;
}

using testing_support::Concat;

class StampFiles : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(StampFiles, InsertReplaceAndRemove) {
  struct Case {
    const char* name;
    Bytes before;
    std::uint32_t id;
    Bytes after;
  };
  Bytes body = ToBytes("\x1b[2J\x1b[1;33mMain menu\r\n");
  // Fourteen bytes with a backspace in the second place of each of the first six pairs. That
  // pattern alone makes the first twelve count as a stamp, whatever the other characters are, so
  // 47 48 is what stays behind the new one.
  Bytes lookalike = FromHex("41 08 42 08 43 08 44 08 45 08 46 08 47 48");
  // The sixth pair ends in 09 instead of 08, so this is ordinary content: the stamp goes in front
  // and all thirteen bytes stay.
  Bytes fiveOfSix = FromHex("41 08 42 08 43 08 44 08 45 08 46 09 47");
  Case cases[] = {
      {"empty", {}, 0x12345678, Stamp(0x12345678)},
      {"eleven bytes", ToBytes("0123456789A"), 7, Concat(Stamp(7), ToBytes("0123456789A"))},
      {"plain screen", body, 0x87FCBA6A, Concat(Stamp(0x87FCBA6A), body)},
      {"stamped same id", Concat(Stamp(9), body), 9, Concat(Stamp(9), body)},
      {"stamped other id", Concat(Stamp(9), body), 0xABCDEF01, Concat(Stamp(0xABCDEF01), body)},
      {"only looks stamped", lookalike, 1, Concat(Stamp(1), FromHex("47 48"))},
      {"five of six backspaces", fiveOfSix, 1, Concat(Stamp(1), fiveOfSix)},
  };
  for (const Case& c : cases) {
    WriteBytes("S.ANS", c.before);
    // The name is given in lower case while the disk has S.ANS, so the lookup that ignores case is
    // exercised too; the result must land in the existing file.
    compiler::StampAnsiFile("s.ans", c.id);
    EXPECT_EQ(Hex(ReadBytes("S.ANS")), Hex(c.after)) << c.name;
  }
}

TEST_F(StampFiles, RemoveTakesExactlyTheStamp) {
  struct Case {
    const char* name;
    Bytes before;
    Bytes after;
  } cases[] = {
      {"exactly a stamp", Stamp(5), {}},
      {"stamped screen", Concat(Stamp(5), ToBytes("abc")), ToBytes("abc")},
      {"short", ToBytes("abc"), ToBytes("abc")},
      {"unstamped", ToBytes("no stamp in this file"), ToBytes("no stamp in this file")},
      {"stamp behind a stamp", Concat(Stamp(1), Stamp(2)), Stamp(2)},
  };
  // A file shorter than a stamp and one without a stamp come back unchanged. Of two stamps in a
  // row the first goes and the second stays, so a single call takes off 12 bytes at most.
  for (const Case& c : cases) {
    WriteBytes("R.ANS", c.before);
    compiler::RemoveStamp("R.ANS");
    EXPECT_EQ(Hex(ReadBytes("R.ANS")), Hex(c.after)) << c.name;
  }
}

TEST_F(StampFiles, StampThenRemoveGivesTheFileBack) {
  Bytes original;
  // The cast keeps the low byte of i * 7. As 7 is odd, the values run through all 256 bytes before
  // they repeat, so a chunk of the large file lost, moved or altered as text is likely to show.
  for (int i = 0; i < 100000; ++i) original.push_back(static_cast<std::uint8_t>(i * 7));
  WriteBytes("BIG.ANS", original);
  compiler::StampAnsiFile("BIG.ANS", 0x12345678);
  EXPECT_EQ(ReadBytes("BIG.ANS").size(), original.size() + 12);
  compiler::RemoveStamp("BIG.ANS");
  EXPECT_EQ(ReadBytes("BIG.ANS"), original);
}

TEST_F(StampFiles, PermissionsKeptAndLinksStayLinks) {
  WriteText("REAL.ANS", "screen");
  ::chmod("REAL.ANS", 0640);
  ASSERT_EQ(::symlink("REAL.ANS", "LINK.ANS"), 0);
  compiler::StampAnsiFile("LINK.ANS", 3);
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it. A rewrite that renamed a new file
  // over LINK.ANS would leave a regular file there and REAL.ANS unstamped.
  ASSERT_EQ(::lstat("LINK.ANS", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat("REAL.ANS", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes("REAL.ANS"), Concat(Stamp(3), ToBytes("screen")));
}

// Every mode bit stays when a stamp is inserted or removed, set-user-ID and set-group-ID
// included, and so does the owner. Giving a file away needs root.
TEST_F(StampFiles, EveryModeBitAndTheOwnerKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the screens away";
  struct Case {
    mode_t mode;
    uid_t owner;
    gid_t group;
  } cases[] = {
      {04755, 0, 0},       {02755, 0, 0},       {06755, 0, 0},    {01644, 0, 0},
      {04755, 1234, 1234}, {06750, 1234, 4321}, {02640, 0, 4321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::oct << c.mode << std::dec << " " << c.owner << ":" << c.group);
    WriteText("S.ANS", "screen");
    ASSERT_EQ(::chown("S.ANS", c.owner, c.group), 0);
    ASSERT_EQ(::chmod("S.ANS", c.mode), 0);  // after the owner, which clears the bits
    // The order matters: the removal works on the file the stamping has just left, so attributes
    // must survive two rewrites in a row, and the content checked after the loop is the original
    // again.
    for (bool stamp : {true, false}) {
      if (stamp)
        compiler::StampAnsiFile("S.ANS", 3);
      else
        compiler::RemoveStamp("S.ANS");
      struct stat st {};
      ASSERT_EQ(::stat("S.ANS", &st), 0);
      EXPECT_EQ(Octal(st.st_mode & 07777), Octal(c.mode)) << (stamp ? "stamped" : "removed");
      EXPECT_EQ(st.st_uid, c.owner);
      EXPECT_EQ(st.st_gid, c.group);
    }
    EXPECT_EQ(ReadBytes("S.ANS"), ToBytes("screen"));
  }
}

// Extended attributes too, an ACL that lets the board's user read the screen among them.
TEST_F(StampFiles, ExtendedAttributesKept) {
  WriteText("S.ANS", "screen");
  if (!GiveAttributes("S.ANS")) GTEST_SKIP() << "no ACLs or user attributes here";
  const std::string attributes = AttributesOf("S.ANS");
  // Without this, two empty strings would compare equal below and the test would prove nothing.
  ASSERT_NE(attributes, "");
  compiler::StampAnsiFile("S.ANS", 3);
  EXPECT_EQ(AttributesOf("S.ANS"), attributes) << "stamped";
  compiler::RemoveStamp("S.ANS");
  EXPECT_EQ(AttributesOf("S.ANS"), attributes) << "removed";
  EXPECT_EQ(ReadBytes("S.ANS"), ToBytes("screen"));
}

TEST_F(StampFiles, FailuresLeaveTheOriginalAndNoTemporary) {
  Bytes original = ToBytes("the SysOp's screen");
  int survived = 0;
  for (auto kind :
       {dosfs::FailKind::AccessDenied, dosfs::FailKind::DiskFull, dosfs::FailKind::ShortRead}) {
    // Fails the k-th counted file operation, for k from 1 to 19 with three kinds of failure. Once
    // k is past the last operation of a call, nothing fails and the stamping succeeds, so both
    // outcomes are expected in this loop.
    for (std::uint64_t k = 1; k < 20; ++k) {
      WriteBytes("F.ANS", original);
      dosfs::InjectFailure(k, kind);
      bool failed = false;
      try {
        // AsTheProgram turns a runtime error that would end the program into a ProgramEnd
        // exception, which carries the exit code and the lines reported.
        testing_support::AsTheProgram([] { compiler::StampAnsiFile("F.ANS", 77); });
      } catch (const ProgramEnd& end) {
        failed = true;
        EXPECT_NE(end.exitCode, 0);
        ASSERT_EQ(end.lines.size(), 1u);
        EXPECT_EQ(end.lines[0].rfind("Runtime error ", 0), 0u) << end.lines[0];
      }
      // Cleared before the file is read back, so that a failure not yet reached cannot carry over
      // into the checks or the next round.
      dosfs::ClearFailure();
      // Before the rename the file is untouched; after it (a failed flush of the
      // directory, a failed close) it is whole with its stamp.
      Bytes now = ReadBytes("F.ANS");
      // Counts the runs that ended in an error, adding 1 for each true value of failed.
      survived += failed;
      EXPECT_TRUE(now == original || now == Concat(Stamp(77), original)) << "k=" << k;
      // No temporary stays beside the file.
      int entries = 0;
      for (auto& e : std::filesystem::directory_iterator(".")) {
        (void)e;
        ++entries;
      }
      EXPECT_EQ(entries, 1) << "k=" << k;
    }
  }
  // Guards the test itself: if the injected failures stopped taking effect, each stamping would
  // succeed and the checks above would still pass.
  EXPECT_GT(survived, 10);
}

TEST_F(StampFiles, RemoveFailuresLeaveTheStampedFile) {
  Bytes stamped = Concat(Stamp(4), ToBytes("menu"));
  for (std::uint64_t k = 1; k < 16; ++k) {
    WriteBytes("G.ANS", stamped);
    dosfs::InjectFailure(k, dosfs::FailKind::DiskFull);
    try {
      testing_support::AsTheProgram([] { compiler::RemoveStamp("G.ANS"); });
    } catch (const ProgramEnd&) {
    }
    dosfs::ClearFailure();
    Bytes now = ReadBytes("G.ANS");
    // Either the stamp is still there whole or it is gone whole. A file cut short or missing part
    // of the stamp matches neither.
    EXPECT_TRUE(now == stamped || now == ToBytes("menu")) << "k=" << k;
  }
}

TEST_F(StampFiles, MissingFileIsARuntimeError) {
  try {
    testing_support::AsTheProgram([] { compiler::RemoveStamp("NOPE.ANS"); });
    FAIL();
  } catch (const ProgramEnd& end) {
    // The exit code is the runtime error number, here 2 for a file that is not found.
    EXPECT_EQ(end.exitCode, 2);
    EXPECT_EQ(
        end.lines,
        (std::vector<std::string>{"Runtime error 2 at opening NOPE.ANS (NOPE.ANS: not found)."}));
  }
}

}  // namespace
