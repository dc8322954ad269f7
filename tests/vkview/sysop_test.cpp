// vkview as a SysOp uses it on a board, and as an attacker finds it: outputs that replace
// names and never what a planted link leads to, damaged inputs of any size read in small
// memory, echoed values printed safely, pages named by their screens, lists, line ends,
// SAUCE records and a gallery.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/compiled_pair.h"

using namespace vk;

namespace {

using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::ToBytes;
using testing_support::WriteBytes;
using testing_support::WriteText;

testing_support::ProcessResult RunVkview(const std::vector<std::string>& args) {
  return RunProcess(VK_VKVIEW, args);
}

// vkview under a limit of its address space.
testing_support::ProcessResult RunVkviewWithin(std::size_t megabytes,
                                               std::vector<std::string> args) {
  args.insert(args.begin(),
              {"-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\" \"$@\"",
               VK_VKVIEW});
  return RunProcess("/bin/sh", args);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class SysOp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_support::CompileFixture());
    pair = testing_support::LoadFixture();
  }
  std::string Id(std::size_t k) const { return formats::HexId(pair.Entry(k).screenId); }
  // The index record (from 0) of a fixture screen.
  std::size_t RecordOf(const std::string& screen) const {
    Bytes stamp = ReadBytes("ANSI/" + screen + ".ANS");
    std::uint32_t id = format::StampedId(std::span<const std::uint8_t>(stamp).first(12));
    for (std::size_t k = 0; k < pair.IndexCount(); ++k)
      if (pair.Entry(k).screenId == id) return k;
    return pair.IndexCount();
  }
  TempDir dir;
  formats::Pair pair;
};

TEST_F(SysOp, PicturesReplaceAPlantedLinkNeverWhatItLeadsTo) {
  WriteText("victim", "keep me");
  std::filesystem::create_directory("PNG");
  const std::string planted = "PNG/0001-" + Id(0) + ".png";
  ASSERT_EQ(::symlink("../victim", planted.c_str()), 0);
  ASSERT_EQ(::symlink("victim", "preview.png"), 0);
  auto png = RunVkview({"png", "MENUS", "PNG"});
  EXPECT_EQ(png.exitCode, 0) << png.err;
  auto preview = RunVkview({"preview", "ANSI/HELLO.ANS", "--png", "preview.png"});
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_EQ(ReadBytes("victim"), ToBytes("keep me"));
  for (const char* name : {planted.c_str(), "preview.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsLink(name));
    EXPECT_EQ(ReadBytes(name).at(1), 'P');
  }
}

TEST_F(SysOp, AZeroFilledDataFileOfAnySizeIsReadInSmallMemory) {
  // What a lost block reads as: zeros, here a gigabyte of them (sparse on disk).
  std::filesystem::resize_file("MENUS.vkd", 0);
  std::filesystem::resize_file("MENUS.vkd", std::uintmax_t{1} << 30);
  auto check = RunVkviewWithin(256, {"check", "MENUS"});
  EXPECT_EQ(check.exitCode, 1) << check.err;
  EXPECT_EQ(check.err, "");
  EXPECT_NE(check.out.find("data record 1 (byte 0): character length 0 is outside 24 to 4000\n"),
            std::string::npos);
  EXPECT_NE(check.out.find("data file (byte 15005): more than 3000 records: the rest is not "
                           "checked\n"),
            std::string::npos);
  EXPECT_NE(check.out.find(" more problems not shown\nMENUS.vkd: 3001 records, MENUS.vki: 3 "
                           "records: "),
            std::string::npos)
      << check.out.substr(check.out.size() - std::min<std::size_t>(check.out.size(), 300));
  auto list = RunVkviewWithin(256, {"list", "MENUS"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4);
}

TEST_F(SysOp, PicturesAreRefusedForAnIndexBeyondTheFormat) {
  Bytes index = ReadBytes("MENUS.vki");
  Bytes big;
  for (int k = 0; k < 3001; ++k) big.insert(big.end(), index.begin(), index.begin() + 8);
  WriteBytes("MENUS.vki", big);
  auto png = RunVkview({"png", "MENUS", "PNG"});
  EXPECT_EQ(png.exitCode, 2);
  EXPECT_EQ(png.err,
            "vkview: MENUS.vki holds 3001 records, more than the 3000 of the format: no pictures "
            "made (see vkview check)\n");
  EXPECT_FALSE(std::filesystem::exists("PNG"));
}

TEST_F(SysOp, EchoedValuesShowTheirControlBytesAsHex) {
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
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(SysOp, PreviewReadsAScreenNobodyMayChange) {
  ASSERT_EQ(::chmod("ANSI/HELLO.ANS", 0444), 0);
  auto r = RunVkview({"preview", "ANSI/HELLO.ANS", "--plain"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 6), "Hello\n");
  auto missing = RunVkview({"preview", "ANSI/NONE.ANS"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "vkview: cannot open ANSI/NONE.ANS: not found\n");
}

TEST_F(SysOp, APageIsNamedByItsScreen) {
  const std::size_t erase = RecordOf("ERASE");
  ASSERT_LT(erase, pair.IndexCount());
  auto byNumber = RunVkview({"show", "MENUS", "#" + std::to_string(erase + 1), "--plain"});
  ASSERT_EQ(byNumber.exitCode, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "MENUS", "ANSI/ERASE.ANS", "--plain"},
        {"show", "MENUS", "ANSI/erase", "--plain"},
        {"show", "MENUS", "ERASE", "--ansi", "ANSI", "--plain"}}) {
    SCOPED_TRACE(args[2]);
    auto r = RunVkview(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, byNumber.out);
  }
  WriteText("ANSI/NEW.ANS", "not compiled");
  auto unstamped = RunVkview({"show", "MENUS", "NEW", "--ansi", "ANSI"});
  EXPECT_EQ(unstamped.exitCode, 2);
  EXPECT_EQ(unstamped.err,
            "vkview: ANSI/NEW.ANS: the screen carries no stamp (compile it first)\n");

  // Pictures named after their screens, in a directory made for them.
  auto png = RunVkview({"png", "MENUS", "PICS", "--ansi", "ANSI"});
  EXPECT_EQ(png.exitCode, 0) << png.err;
  EXPECT_EQ(Names("PICS"), (std::vector<std::string>{"EMPTY.png", "ERASE.png", "HELLO.png"}));
  // Where no screen carries a record's ScreenId, the numbered name stays.
  const std::size_t empty = RecordOf("EMPTY");
  std::filesystem::remove("ANSI/EMPTY.ANS");
  ASSERT_EQ(RunVkview({"png", "MENUS", "PICS2", "--ansi", "ANSI"}).exitCode, 0);
  EXPECT_EQ(Names("PICS2"),
            (std::vector<std::string>{"000" + std::to_string(empty + 1) + "-" + Id(empty) + ".png",
                                      "ERASE.png", "HELLO.png"}));
  auto one = RunVkview({"png", "MENUS", "ONE", "--id", "ANSI/ERASE.ANS"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(Names("ONE"), (std::vector<std::string>{"000" + std::to_string(erase + 1) + "-" +
                                                    Id(erase) + ".png"}));
}

}  // namespace
