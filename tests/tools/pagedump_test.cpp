// The page dump tool: what it prints for small fixtures, and that it leaves them alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "format/format.h"
#include "screen/page_text.h"
#include "support/child_process.h"
#include "support/in_process.h"
#include "support/support.h"

using namespace vk;

namespace {

using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::ToBytes;
using testing_support::WriteBytes;

// One printed row: text covering this many cells, then blanks to column 80.
std::string Row(const std::string& text, int cells) {
  return text + std::string(80 - cells, ' ') + '\n';
}

// 25 rows: these rows of single-byte cells, then blank rows.
std::string Page(const std::vector<std::string>& rows) {
  std::string out;
  for (int r = 0; r < 25; ++r) {
    std::string row = r < static_cast<int>(rows.size()) ? rows[r] : "";
    out += Row(row, static_cast<int>(row.size()));
  }
  return out;
}

// Rows of attributes: the given cells, then 07 (the cleared page) to the end.
std::string AttrPage(const std::vector<std::string>& rows) {
  std::string out;
  for (int r = 0; r < 25; ++r) {
    std::string row = r < static_cast<int>(rows.size()) ? rows[r] : "";
    while (row.size() < 160) row += "07";
    out += row + '\n';
  }
  return out;
}

struct DumpCase {
  const char* name;
  std::vector<std::string> files;  // contents, drawn in order
  std::vector<std::string> options;
  std::string expected;
};

// Failures name the case, not its bytes.
void PrintTo(const DumpCase& c, std::ostream* os) {
  *os << c.name;
}

class PageDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(PageDump, PrintsThePage) {
  const DumpCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = c.options;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    std::string name = dir / ("F" + std::to_string(i) + ".ANS");
    WriteBytes(name, ToBytes(c.files[i]));
    args.push_back(name);
  }
  auto result = RunProcess(VK_PAGEDUMP, args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, c.expected);
}

// Box drawing in UTF-8; the same bytes raw; 0x00 as a blank and 0xFF as the no-break space;
// attributes after a blank line; state carried from one file into the next (a sequence split
// between them, and the colours).
INSTANTIATE_TEST_SUITE_P(
    Fixtures, PageDump,
    ::testing::Values(
        DumpCase{"Utf8",
                 {"\x1b[2J\x1b[H\x1b[1;33mHi \xC9\xCD\xBB\r\n\xB0\xB1\xB2\xDB \x9B\xE1"},
                 {},
                 Row("Hi \u2554\u2550\u2557", 6) + Row("\u2591\u2592\u2593\u2588 \u00A2\u00DF", 7) +
                     Page({}).substr(2 * 81)},
        DumpCase{"Raw", {"\x1b[5;3HAB\xC9"}, {"--raw"}, Page({"", "", "", "", "  AB\xC9"})},
        DumpCase{
            "NullAndFF", {std::string("\0A\xFF", 3)}, {}, Row(" A\u00A0", 3) + Page({}).substr(81)},
        DumpCase{"Attributes",
                 {"\x1b[1;31mR\x1b[0;44mb\x1b[5mk"},
                 {"--attrs"},
                 Page({"Rbk"}) + "\n" + AttrPage({"0C1797"})},
        DumpCase{"CarriedOver",
                 {"\x1b[2J\x1b[1", ";32mG"},
                 {"--raw", "--attrs"},
                 Page({"G"}) + "\n" + AttrPage({"0A"})}),
    [](const ::testing::TestParamInfo<DumpCase>& c) { return std::string(c.param.name); });

TEST(PageDumpFile, IsLeftUnchanged) {
  TempDir dir;
  Bytes content = ToBytes("\x1b[2J\x1b[HMenu\r\n");
  WriteBytes(dir / "MENU.ANS", content);
  auto result = RunProcess(VK_PAGEDUMP, {dir / "MENU.ANS"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir / "MENU.ANS"), content);
}

TEST(PageDumpFile, MissingFileFailsWithItsName) {
  TempDir dir;
  auto result = RunProcess(VK_PAGEDUMP, {dir / "NONE.ANS"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "pagedump: cannot open " + (dir / "NONE.ANS") + " for reading and writing\n");
}

TEST(PageDumpFile, NoFileIsAUsageError) {
  auto result = RunProcess(VK_PAGEDUMP, {});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
}

}  // namespace

// Pages of the examples as pagedump printed them when they were made; a change of the
// interpreter or of an example shows here. Remake one on purpose with
//   build/tools/pagedump --attrs examples/NAME.ANS > tests/tools/golden/NAME.txt
class GoldenPage : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenPage, MatchesTheExample) {
  std::string name = GetParam();
  TempDir dir;
  std::filesystem::copy_file(std::string(VK_EXAMPLES) + "/" + name + ".ANS", dir / "SCREEN.ANS");
  auto result = RunProcess(VK_PAGEDUMP, {"--attrs", dir / "SCREEN.ANS"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  Bytes golden = ReadBytes(std::string(VK_GOLDEN) + "/" + name + ".txt");
  EXPECT_EQ(result.out, std::string(golden.begin(), golden.end()));
}

// A menu, one with a blinking line, and the long list that scrolls.
INSTANTIATE_TEST_SUITE_P(Examples, GoldenPage, ::testing::Values("MAIN", "BULLETIN", "NEWFILES"),
                         [](const auto& c) { return std::string(c.param); });

// The golden pages are the compiled pages: each example compiled alone by a command-line
// run gives the page of its golden file, so the run cannot come to prepare its pages
// otherwise than pagedump without this showing.

TEST_P(GoldenPage, IsTheCompiledPage) {
  std::string name = GetParam();
  TempDir dir;
  std::filesystem::create_directory("ansi");
  std::filesystem::copy_file(std::string(VK_EXAMPLES) + "/" + name + ".ANS",
                             "ansi/" + name + ".ANS");
  testing_support::WriteBytes("LIST", testing_support::ListFile({name}));
  ASSERT_EQ(testing_support::RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  Bytes data = ReadBytes("OUT.vkd");
  ASSERT_GE(data.size(), 5u);
  format::RecordHeader header = format::DecodeRecordHeader(data.data());
  ASSERT_EQ(data.size(), header.Size());
  format::Plane chars, attrs;
  ASSERT_EQ(format::UnpackPlane({data.data() + 5, header.charLength}, chars).fault,
            format::PlaneFault::None);
  ASSERT_EQ(
      format::UnpackPlane({data.data() + 5 + header.charLength, header.attrLength}, attrs).fault,
      format::PlaneFault::None);
  Bytes golden = ReadBytes(std::string(VK_GOLDEN) + "/" + name + ".txt");
  EXPECT_EQ(screen::PageGrids(format::JoinPlanes(chars, attrs)),
            std::string(golden.begin(), golden.end()));
}
