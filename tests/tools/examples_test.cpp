// The example screens: well-formed files, and one headless compilation of all of them by
// the real binary, in a copy (a run stamps the screens it compiles).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/child_process.h"
#include "support/support.h"

using namespace vk;

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::TempDir;

// Names without their extension, sorted because directory order is unspecified; a file called just
// ".ANS" is left out by the size check.
std::vector<std::string> ExampleNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(VK_EXAMPLES)) {
    std::string file = entry.path().filename().string();
    if (file.size() > 4 && file.substr(file.size() - 4) == ".ANS")
      names.push_back(file.substr(0, file.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

TEST(Examples, ListNamesEveryScreenInOrderTagged) {
  std::vector<std::string> names = ExampleNames();
  // Guards against a wrong or empty directory, where an empty list could match an empty file.
  ASSERT_GE(names.size(), 6u);
  // Compared byte for byte, so order, padding and the tag 1 of each 10-byte record all count.
  EXPECT_EQ(ReadBytes(std::string(VK_EXAMPLES) + "/LIST"), testing_support::ListFile(names));
}

TEST(Examples, AreDosTextWithinTheirLimits) {
  bool anyOver64K = false;
  for (const std::string& name : ExampleNames()) {
    SCOPED_TRACE(name);
    Bytes b = ReadBytes(std::string(VK_EXAMPLES) + "/" + name + ".ANS");
    // A list record has room for 8 characters of name.
    EXPECT_LE(name.size(), 8u);
    for (std::size_t i = 0; i < b.size(); ++i)
      if (b[i] == '\n') {
        ASSERT_TRUE(i > 0 && b[i - 1] == '\r') << "bare line feed at " << i;
      }
    // 65536 itself is not enough; a screen has to go past what a 16-bit offset reaches.
    anyOver64K = anyOver64K || b.size() > 65536;
  }
  EXPECT_TRUE(anyOver64K) << "one example is to be longer than 64 KB";
}

TEST(Examples, AllCompileHeadless) {
  std::vector<std::string> names = ExampleNames();
  TempDir dir;
  fs::create_directory(dir / "examples");
  // Only the screens and the list are copied, because compiling writes into the screens and the
  // originals serve as reference further down.
  for (const auto& entry : fs::directory_iterator(VK_EXAMPLES))
    if (entry.path().extension() == ".ANS" || entry.path().filename() == "LIST")
      fs::copy_file(entry.path(), dir / ("examples/" + entry.path().filename().string()));

  auto result = RunProcess(VK_VURNAKEL, {"MENUS", "examples", "examples/LIST"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, std::to_string(names.size()) +
                            " screens compiled into MENUS.vkd and MENUS.vki; 0 passed over\n"
                            "Thanks For Using Vurnakel !!!\n\n");

  // The index: 8 bytes per screen, sorted by id, each leading to a record start.
  Bytes index = ReadBytes(dir / "MENUS.vki");
  Bytes data = ReadBytes(dir / "MENUS.vkd");
  ASSERT_EQ(index.size(), 8 * names.size());
  std::set<std::uint32_t> recordStarts;
  int clearedRecords = 0;
  // Walks the data file record by record: a 5-byte header, the characters, then the attributes.
  // Lengths of 100 and 50 at offset 0 put the next record at 155. The first size check keeps the
  // header decoding inside the buffer, the second catches a record that claims more than the file
  // holds, and the walk has to end exactly at the last byte.
  for (std::size_t at = 0; at < data.size();) {
    recordStarts.insert(static_cast<std::uint32_t>(at));
    ASSERT_LE(at + 5, data.size());
    format::RecordHeader header = format::DecodeRecordHeader(data.data() + at);
    // Limited to 0 or 1, so that adding the flags up counts records.
    ASSERT_LE(header.cleared, 1) << "record at " << at;
    clearedRecords += header.cleared;
    at += 5 + header.charLength + header.attrLength;
    ASSERT_LE(at, data.size());
  }
  EXPECT_EQ(recordStarts.size(), names.size());
  std::set<std::uint32_t> indexed;
  for (std::size_t k = 0; k < names.size(); ++k) {
    indexed.insert(format::DecodeIndexRecord(index.data() + 8 * k).offset);
    // Equal neighbours are allowed; only a falling id breaks the order.
    if (k > 0) {
      EXPECT_LE(format::DecodeIndexRecord(index.data() + 8 * (k - 1)).screenId,
                format::DecodeIndexRecord(index.data() + 8 * k).screenId);
    }
  }
  // There are as many index entries as record starts, so equal sets mean that each record is
  // reached by exactly one entry and no offset points into the middle of one.
  EXPECT_EQ(indexed, recordStarts);

  // Every screen was stamped, and those that erase the screen say so in their record.
  int erasing = 0;
  for (const std::string& name : names) {
    Bytes original = ReadBytes(std::string(VK_EXAMPLES) + "/" + name + ".ANS");
    Bytes stamped = ReadBytes(dir / ("examples/" + name + ".ANS"));
    // The stamp is 12 bytes put in front; everything behind it must be the original, unchanged.
    ASSERT_EQ(stamped.size(), original.size() + 12) << name;
    EXPECT_TRUE(std::equal(original.begin(), original.end(), stamped.begin() + 12)) << name;
    erasing += Contains(original, "\x1b[2J");
  }
  // Only the totals are compared, since the data records are not matched to screen names here.
  EXPECT_EQ(clearedRecords, erasing);
}

}  // namespace
