// The readers used to judge outputs, and the fuzzed properties on inputs kept as cases.
#include <gtest/gtest.h>

#include <string>

#include "robustness/output_check.h"
#include "robustness/properties.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

// The first argument is a copy that is extended and returned, so the caller's bytes stay as they
// were and the same vector may be given twice, as in the "a page indexed twice" case.
robust::Bytes Concat(robust::Bytes a, const robust::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies the stamp into a Bytes vector so that it can be joined to file contents with Concat.
robust::Bytes Stamp(std::uint32_t id) {
  auto s = format::BuildStamp(id);
  return robust::Bytes(s.begin(), s.end());
}

// The bytes of a literal, NULs included.
template <std::size_t N>
std::string Raw(const char (&s)[N]) {
  // N counts the closing NUL of the literal, hence N - 1. Building the string from the bare
  // pointer would stop at the first NUL, and many inputs below begin with one.
  return std::string(s, N - 1);
}

// One page record and its index record, made with the compiler's own packing.
void AddPage(robust::Bytes& data, robust::Bytes& index, std::uint8_t ch, std::uint8_t attr) {
  // Both planes are uniform, so a page is determined by its character and attribute; callers must
  // vary them to get pages with different ids.
  format::Plane chars, attrs;
  chars.fill(ch);
  attrs.fill(attr);
  format::PackedPlane pc, pa;
  format::PackPlane(chars, pc);
  format::PackPlane(attrs, pa);
  std::uint32_t id = format::ComputeScreenId(chars, attrs);
  // Taken before anything is appended, so the index record points at the start of the page's
  // header. After the first insert into data it would point past it.
  auto offset = static_cast<std::uint32_t>(data.size());
  auto record = format::EncodeIndexRecord({id, offset});
  index.insert(index.end(), record.begin(), record.end());
  auto header = format::EncodeRecordHeader({0, pc.length, pa.length});
  data.insert(data.end(), header.begin(), header.end());
  // Only length bytes of each buffer belong to the record; what follows them is not packed data.
  // The characters come before the attributes, as do their lengths in the header.
  data.insert(data.end(), pc.bytes.begin(), pc.bytes.begin() + pc.length);
  data.insert(data.end(), pa.bytes.begin(), pa.bytes.begin() + pa.length);
}

TEST(Unpack, RefusesDamagedPlanes) {
  struct Case {
    const char* name;
    robust::Bytes packed;
    bool good;
  };
  // An item is FF, the value and the count. 0xFC is 252 and 0xEC is 236, and 7 * 252 + 236 = 2000.
  robust::Bytes full;  // 2000 blanks: seven runs of 252 and one of 236
  for (int i = 0; i < 7; ++i) full = Concat(full, FromHex("FF 20 FC"));
  full = Concat(full, FromHex("FF 20 EC"));
  // The bad rows stay close to the good one. A last count of EB gives 1999 cells, and a trailing
  // literal 41 gives 2001. The row with count 0 would still expand to 2000 cells if such an item
  // were skipped, so it shows that the count itself is refused. The cut item follows a plane that
  // is already complete.
  Case cases[] = {
      {.name = "2000 blanks", .packed = full, .good = true},
      {.name = "one short",
       .packed = Concat(FromHex("FF 20 FC FF 20 FC FF 20 FC FF 20 FC FF 20 FC FF 20 FC FF 20 FC"),
                        FromHex("FF 20 EB")),
       .good = false},
      {.name = "one over", .packed = Concat(full, FromHex("41")), .good = false},
      {.name = "count 0", .packed = Concat(FromHex("FF 20 00"), full), .good = false},
      {.name = "count 253", .packed = Concat(FromHex("FF 20 FD"), full), .good = false},
      {.name = "item cut short", .packed = Concat(full, FromHex("FF 20")), .good = false},
  };
  for (const Case& c : cases) {
    format::Plane out;
    // Checks whether there is a fault, not which kind.
    EXPECT_EQ(format::UnpackPlane(c.packed, out).fault == format::PlaneFault::None, c.good)
        << c.name;
  }
}

TEST(Outputs, AcceptAWholeRunAndRefuseEveryDamage) {
  robust::Bytes data, index;
  AddPage(data, index, 'A', 0x07);
  AddPage(data, index, 'B', 0x1E);
  AddPage(data, index, 0xFF, 0x70);
  // Sort the index by id as a finished run leaves it.
  std::vector<robust::Bytes> records;
  // An index record is 8 bytes: the id in the first four, the offset in the next four. Cutting the
  // index into records lets them be sorted without separating an offset from its id.
  for (int r = 0; r < 3; ++r)
    records.emplace_back(index.begin() + 8 * r, index.begin() + 8 * r + 8);
  // Ids are compared as decoded numbers; comparing the raw bytes could give another order. The
  // page data keeps the order in which it was appended.
  auto id = [](const robust::Bytes& r) { return format::DecodeIndexRecord(r.data()).screenId; };
  std::sort(records.begin(), records.end(),
            [&](const robust::Bytes& a, const robust::Bytes& b) { return id(a) < id(b); });
  robust::Bytes sorted;
  for (const auto& r : records) sorted = Concat(sorted, r);
  std::vector<std::uint32_t> ids;
  ASSERT_EQ(robust::CheckOutputs(data, sorted, &ids), "");
  EXPECT_EQ(ids.size(), 3u);
  // No pages and no index also make a valid pair.
  EXPECT_EQ(robust::CheckOutputs({}, {}), "");

  // The record with the largest id comes first, while the set of records is unchanged.
  robust::Bytes unsorted = Concat(records[2], Concat(records[0], records[1]));
  robust::Bytes badId = sorted;
  // Flips one bit in the id of the first record, so that it no longer fits the page its offset
  // leads to.
  badId[0] ^= 1;
  robust::Bytes badOffset = sorted;
  // Byte 4 is the first byte of the first record's offset.
  badOffset[4] += 1;
  // There are still three records, as many as pages, so counting them would not reveal that one
  // page is listed twice and another not at all.
  robust::Bytes twice = Concat(Concat(records[0], records[0]), records[1]);
  robust::Bytes cutData(data.begin(), data.end() - 1);
  robust::Bytes badCleared = data;
  badCleared[0] = 2;
  robust::Bytes lessIndex(sorted.begin(), sorted.end() - 8);
  // The rows hold references, so the vectors above must live as long as the table. Each row pairs
  // one damaged half with an intact other one.
  struct Case {
    const char* name;
    const robust::Bytes& data;
    const robust::Bytes& index;
  } cases[] = {{"unsorted", data, unsorted},           {"wrong id", data, badId},
               {"wrong offset", data, badOffset},      {"a page indexed twice", data, twice},
               {"data cut short", cutData, sorted},    {"cleared byte 2", badCleared, sorted},
               {"a page not indexed", data, lessIndex}};
  for (const Case& c : cases) EXPECT_NE(robust::CheckOutputs(c.data, c.index), "") << c.name;
}

TEST(AnsiFiles, OriginalOrBehindOneStamp) {
  // No stamp in front: this is the content that must survive byte for byte behind a stamp.
  robust::Bytes body = ToBytes("\x1b[1;33mMain menu");
  robust::Bytes stamped = Concat(Stamp(0x12345678), body);
  std::uint32_t id = 0;
  // A file counts as stamped when exactly one stamp stands before the original body, even if the
  // original had a different stamp. Stamp 6 in front of stamp 5 is damage, because the old one
  // should have been replaced. The malformed row has the same pattern of character and backspace
  // pairs as a stamp but other characters, so the pattern alone is not enough.
  struct Case {
    const char* name;
    robust::Bytes original, now;
    robust::AnsiState state;
  } cases[] = {
      {"untouched", body, body, robust::AnsiState::Original},
      {"stamped", body, stamped, robust::AnsiState::Stamped},
      {"stamp replaced", Concat(Stamp(5), body), stamped, robust::AnsiState::Stamped},
      {"stamp doubled", Concat(Stamp(5), body), Concat(Stamp(6), Concat(Stamp(5), body)),
       robust::AnsiState::Damaged},
      {"body changed", body, Concat(Stamp(1), ToBytes("\x1b[1;33mMain menX")),
       robust::AnsiState::Damaged},
      {"cut short", body, robust::Bytes(stamped.begin(), stamped.end() - 1),
       robust::AnsiState::Damaged},
      {"malformed stamp", body, Concat(FromHex("41 08 42 08 43 08 44 08 45 08 20 08"), body),
       robust::AnsiState::Damaged},
      {"emptied", body, {}, robust::AnsiState::Damaged},
  };
  for (const Case& c : cases)
    EXPECT_EQ(robust::CheckAnsiFile(c.original, c.now, &id), c.state) << c.name;
  // After a removal both outcomes are accepted: the stamp gone, or the file still as it was.
  // Losing a byte of the body is not.
  EXPECT_TRUE(robust::CheckRemoved(stamped, body));
  EXPECT_TRUE(robust::CheckRemoved(stamped, stamped));
  EXPECT_FALSE(robust::CheckRemoved(body, robust::Bytes(body.begin() + 1, body.end())));
}

// Inputs kept from fuzzing and made by hand for the fuzzed properties; a case that once
// broke a property is named after what broke.
TEST(FuzzedProperties, KeptInputsHold) {
  // The properties share one signature, so a single table and loop can serve them all.
  struct Case {
    const char* name;
    std::string (*property)(const std::uint8_t*, std::size_t);
    std::string input;
  };
  // Six pairs of a character and a backspace, 12 bytes. It holds no NUL, so it needs no Raw.
  const std::string stamp = "\x89\x08\x8D\x08\x8A\x08\xE7\x08\x88\x08 \x08";
  // The smallest file with a full colour block: the 12 bytes at 9234 end at 9245. Their number is
  // passed explicitly because there are NULs among them.
  std::string block(9246, '\0');
  block.replace(9234, 12, "\x0F\x01\x0E\x01\x0B\x04\x08\x00\x00\x07\x0F\x01", 12);
  std::string longList;
  // 3001 records of 10 bytes, one more than the table takes. All carry the valid name "X", so the
  // number of records is the sole reason to refuse the list.
  for (int i = 0; i < 3001; ++i) longList += Raw("\x01X\0\0\0\0\0\0\0\x01");
  // Interpreter rows begin with the flag byte and the two split bytes. "\0\3\0" feeds ESC "[1" and
  // then "mA"; "\2\5\0" ends the first file within ESC "[5;1". In the run row the pairs give 2,
  // 252, 3 and 1 cells, repeated until the plane is full.
  Case cases[] = {
      {"sgr split between feeds", robust::InterpreterProperty, Raw("\0\3\0\x1b[1mA")},
      {"sequence split between files", robust::InterpreterProperty,
       Raw("\2\5\0\x1b[5;1\x1b[100C\x1b[5;100H")},
      {"stamped screen from files", robust::InterpreterProperty,
       Raw("\2\0\0") + stamp + "\x1b[2J\x0c\x06\x41\x0b"},
      {"49 parameter characters", robust::InterpreterProperty,
       Raw("\0\0\0\x1b[") + std::string(49, '1') + "m"},
      {"reverse swaps bright colours", robust::InterpreterProperty,
       Raw("\0\0\0\x1b[1;5;7mA\x1b[7mB\x1b[1mC\x1b[7mD")},
      {"scrolling at the bottom right", robust::InterpreterProperty,
       Raw("\1\0\0\x1b[25;80HXY\n\n\x1b[s\x1b[u\x1b[0J\x1b[1J")},
      {"three good records", robust::ListFileProperty,
       Raw("\4MAIN\0\0\0\0\1\5FILES\0\0\0\1\6BULLET\0\0\0")},
      {"25 bytes", robust::ListFileProperty, Raw("\4MAIN\0\0\0\0\1\5FILES\0\0\0\1\4ABC")},
      {"length 9", robust::ListFileProperty,
       Raw("\x09"
           "ABCDEFGHI")},
      {"NUL in a name", robust::ListFileProperty, Raw("\3A\0B\0\0\0\0\0\1")},
      {"3001 records", robust::ListFileProperty, longList},
      {"empty list", robust::ListFileProperty, ""},
      {"whole record", robust::ColourBlockProperty, block},
      {"longer than a record", robust::ColourBlockProperty, block + "tail"},
      {"one byte short", robust::ColourBlockProperty, block.substr(0, 9245)},
      {"empty configuration", robust::ColourBlockProperty, ""},
      {"runs at the limits", robust::PackProperty, Raw("\1\xFF\1 \xFB\7\2\xFF\0")},
      {"0xFF alternating", robust::PackProperty, Raw("\0\xFF\x41")},
      {"single byte", robust::PackProperty, Raw("\0")},
  };
  TempDir dir;  // the configuration file is read from the current directory
  // The property's own message is compared with the empty string, so a failure prints what went
  // wrong next to the case name.
  for (const Case& c : cases)
    EXPECT_EQ(c.property(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()), "")
        << c.name;
}

}  // namespace
