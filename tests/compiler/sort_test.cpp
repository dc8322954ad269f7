/*
 * Checks the order compiler::SortIndexFile leaves in a file of index records. SortedInFile encodes
 * a list of records, writes it to disk, sorts the file in place and decodes what is there
 * afterwards, so the tests compare plain lists of id and offset pairs. The cases run from a single
 * record to 300 in reverse, ids with the top bit set, and duplicates.
 */
#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

using Records = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Bytes Encode(const Records& records) {
  Bytes out;
  for (auto [id, offset] : records) {
    auto bytes = format::EncodeIndexRecord({id, offset});
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

Records Decode(const Bytes& bytes) {
  Records out;
  // A record takes eight bytes; the bound stops before a partial one at the end.
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    format::IndexRecord r = format::DecodeIndexRecord(bytes.data() + at);
    out.push_back({r.screenId, r.offset});
  }
  return out;
}

Records SortedInFile(const Records& records) {
  TempDir dir;
  WriteBytes("I.VKI", Encode(records));
  dosfs::File file;
  EXPECT_EQ(file.Open("I.VKI", dosfs::Mode::ReadWrite), 0);
  // Records are numbered from 1 and the last number is included, so three records are sorted as 1
  // to 3.
  compiler::SortIndexFile(file, 1, static_cast<std::uint32_t>(records.size()));
  file.Close();
  return Decode(ReadBytes("I.VKI"));
}

TEST(SortIndexFile, OneRecordStays) {
  EXPECT_EQ(SortedInFile({{42, 7}}), (Records{{42, 7}}));
}

TEST(SortIndexFile, DescendingBecomesAscending) {
  Records in;
  // Ids run from 1000 down to 701 and offsets differ, so a record split from its offset shows:
  // out[0] must be {701, 15847}.
  for (std::uint32_t i = 0; i < 300; ++i) in.push_back({1000 - i, i * 53});
  Records out = SortedInFile(in);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], in[in.size() - 1 - i]);
}

TEST(SortIndexFile, IdsCompareUnsigned) {
  // A signed comparison would put 0x80000000 and 0xFFFFFFFF ahead of 0.
  EXPECT_EQ(SortedInFile({{0x80000000u, 1}, {0x7FFFFFFFu, 2}, {0xFFFFFFFFu, 3}, {0, 4}}),
            (Records{{0, 4}, {0x7FFFFFFFu, 2}, {0x80000000u, 1}, {0xFFFFFFFFu, 3}}));
}

TEST(SortIndexFile, EqualIdsEndInTheOrderOfTheSwaps) {
  // Both scans stop at records equal to the pivot and swap them, so equal ids are
  // reordered: these orders are what the companion program has always been given.
  EXPECT_EQ(SortedInFile({{5, 0}, {5, 1}, {5, 2}}), (Records{{5, 2}, {5, 1}, {5, 0}}));
  EXPECT_EQ(SortedInFile({{5, 0}, {5, 1}}), (Records{{5, 1}, {5, 0}}));
  EXPECT_EQ(SortedInFile({{7, 0}, {3, 1}, {7, 2}, {3, 3}, {7, 4}}),
            (Records{{3, 3}, {3, 1}, {7, 4}, {7, 0}, {7, 2}}));
}

}  // namespace
