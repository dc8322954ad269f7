// Reading compiled pairs back: planes expanded, pages read, and the check of a pair on good
// files and on each kind of damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>

#include "dosfs/dosfs.h"
#include "format/format.h"
#include "formats/formats.h"
#include "support/compiled_pair.h"

using namespace vk;

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// Joins the unit to itself the given number of times; 0 times gives no bytes. The blank plane
// below is made from it.
Bytes Repeat(Bytes unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

using testing_support::Concat;

// For a good plane, at is the packed length and expanded is 2000. For a fault, at is the packed
// byte where the failing item or byte begins, and expanded counts the bytes written before it.
struct UnpackCase {
  const char* name;
  Bytes packed;
  formats::PlaneFault fault;
  std::size_t at;
  int expanded;
};
// GoogleTest finds this overload by argument type and prints the case's name in its messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const UnpackCase& c, std::ostream* os) {
  *os << c.name;
}

class Unpack : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(Unpack, ExpandsOrNamesTheFirstFault) {
  const UnpackCase& c = GetParam();
  formats::Plane plane;
  formats::PlaneResult r = formats::UnpackPlane(c.packed, plane);
  EXPECT_EQ(r.fault, c.fault);
  EXPECT_EQ(r.at, c.at);
  EXPECT_EQ(r.expanded, c.expanded);
}

// Seven runs of 252 make 1764 blanks and the last run adds 236, which fills the 2000 cells with 24
// packed bytes.
const Bytes kBlankPlane = Concat(Repeat({0xFF, 0x20, 252}, 7), {0xFF, 0x20, 236});

// The cases go to each side of the limits. An item of 11 after 1990 plain bytes would reach 2001,
// so it is refused whole and expanded stays at 1990, while 1999 plain bytes followed by an item
// for one 0xFF fill the plane exactly.
INSTANTIATE_TEST_SUITE_P(
    Planes, Unpack,
    ::testing::Values(
        UnpackCase{"eight items", kBlankPlane, formats::PlaneFault::None, 24, 2000},
        UnpackCase{"plain bytes", Bytes(2000, 'x'), formats::PlaneFault::None, 2000, 2000},
        UnpackCase{"an item for one 0xFF", Concat(Bytes(1999, 'x'), {0xFF, 0xFF, 1}),
                   formats::PlaneFault::None, 2002, 2000},
        UnpackCase{"count 0", Concat({'a', 'b'}, {0xFF, 0x20, 0}), formats::PlaneFault::CountZero,
                   2, 2},
        UnpackCase{"count 253", {0xFF, 0x20, 253}, formats::PlaneFault::CountTooLarge, 0, 0},
        UnpackCase{"item cut", Concat(Bytes(10, 'x'), {0xFF, 0x20}), formats::PlaneFault::ItemCut,
                   10, 10},
        UnpackCase{"one byte too many", Bytes(2001, 'x'), formats::PlaneFault::TooLong, 2000, 2000},
        UnpackCase{"an item past the end", Concat(Bytes(1990, 'x'), {0xFF, 0x20, 11}),
                   formats::PlaneFault::TooLong, 1990, 1990},
        UnpackCase{"one byte short", Bytes(1999, 'x'), formats::PlaneFault::TooShort, 1999, 1999},
        UnpackCase{"empty", {}, formats::PlaneFault::TooShort, 0, 0}));

TEST(ReadPage, GivesBackTheCompiledPage) {
  // A page packed as the run packs it comes back cell for cell.
  formats::Plane chars, attrs;
  // Every seventh character is 0xFF, which has to be packed as an item, among letters that change
  // with each row. The attributes come in runs of 160 equal cells, which are packed as items of at
  // most 252.
  for (int k = 0; k < format::kPlaneBytes; ++k) {
    chars[k] = static_cast<std::uint8_t>(k % 7 == 0 ? 0xFF : 'a' + k / 80 % 26);
    attrs[k] = static_cast<std::uint8_t>(k / 160);
  }
  format::PackedPlane pc, pa;
  format::PackPlane(chars, pc);
  format::PackPlane(attrs, pa);
  // A data record is the five-byte header, the packed characters and then the packed attributes,
  // with no gap between them.
  auto header = format::EncodeRecordHeader({1, pc.length, pa.length});
  Bytes data(header.begin(), header.end());
  data.insert(data.end(), pc.bytes.begin(), pc.bytes.begin() + pc.length);
  data.insert(data.end(), pa.bytes.begin(), pa.bytes.begin() + pa.length);
  std::optional<formats::Page> page = formats::ReadPage(data, 0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->cleared);
  EXPECT_EQ(page->image, format::JoinPlanes(chars, attrs));
  // One byte less than the header's lengths ask for makes the page unreadable. The offset tried
  // after that leaves only four bytes, too few for a header.
  data.pop_back();
  EXPECT_FALSE(formats::ReadPage(data, 0));
  EXPECT_FALSE(formats::ReadPage(data, data.size() - 4));
}

// What the damage cases need to know about the good pair.
struct Facts {
  std::vector<std::size_t> start;     // data record k (from 1) begins at start[k]
  std::vector<std::size_t> size;      // and takes size[k] bytes
  std::vector<std::uint32_t> id;      // index record k (from 1) carries id[k]
  std::vector<std::size_t> recordOf;  // and leads to data record recordOf[k]
  // Length of each record's packed character plane. The attribute plane of record k begins at
  // start[k] + 5 + charLength[k].
  std::vector<std::size_t> charLength;
  std::size_t dataSize = 0;

  // The words by which the check names a data record, so that the expected lines follow the sizes
  // the fixture really compiled to.
  std::string Data(std::size_t k) const {
    return "data record " + std::to_string(k) + " (byte " + std::to_string(start[k]) + ")";
  }
};

// Walks the data file from header to header, then links each index record to the data record it
// leads to. It must be given the undamaged pair: every header is taken as readable and every
// offset as the start of a record.
Facts FactsOf(const formats::Pair& pair) {
  Facts f;
  // Records are numbered from 1 as in the messages, so place 0 of each list is filled with a
  // dummy.
  f.start.push_back(0);
  f.size.push_back(0);
  f.charLength.push_back(0);
  for (std::size_t at = 0; at < pair.data.size();) {
    formats::RecordHeader h = *formats::ReadHeader(pair.data, at);
    f.start.push_back(at);
    f.size.push_back(h.Size());
    f.charLength.push_back(h.charLength);
    at += h.Size();
  }
  f.id.push_back(0);
  f.recordOf.push_back(0);
  for (std::size_t k = 0; k < pair.IndexCount(); ++k) {
    formats::IndexRecord e = pair.Entry(k);
    f.id.push_back(e.screenId);
    // The search starts at 1 because the dummy also has start 0 and would match the offset of the
    // first record.
    for (std::size_t r = 1; r < f.start.size(); ++r)
      if (f.start[r] == e.offset) f.recordOf.push_back(r);
  }
  f.dataSize = pair.data.size();
  return f;
}

// Overwrites bytes in place, lowest first: the value 4001, 0x0FA1, in two bytes becomes A1 0F. The
// target must already be long enough, and bytes is at most 4, the width of the value.
void PutLe(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The first item of a packed plane (no plain byte is 0xFF).
std::size_t FirstItem(const Bytes& data, std::size_t from) {
  while (data[from] != 0xFF) ++from;
  // The result is the place of the 0xFF itself. The repeated byte follows at +1 and the count at
  // +2, which is the byte the damage cases change.
  return from;
}

// One kind of damage and the lines it must produce. The expected lines are computed from the facts
// of the good pair, since record sizes and the order of the ids depend on what was compiled.
struct DamageCase {
  const char* name;
  std::function<void(formats::Pair&, const Facts&)> damage;
  std::function<std::vector<std::string>(const Facts&)> expected;
};
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

// Compiles the fixture once for a whole suite and shares the loaded pair. Both plain and
// parameterised tests use the class; GoogleTest counts them as two suites, so the set-up runs for
// each. Only the parameterised ones may call GetParam.
class CheckPair : public ::testing::TestWithParam<DamageCase> {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because the fixture is compiled into it. It stays until the suite
    // ends, as a test reads the screens in ANSI again.
    dir_ = new TempDir;
    ASSERT_TRUE(testing_support::CompileFixture());
    good_ = new formats::Pair(testing_support::LoadFixture());
  }
  static void TearDownTestSuite() {
    delete good_;
    delete dir_;
  }
  static TempDir* dir_;
  // Shared by all tests of the suite, so a test that damages the pair works on a copy.
  static formats::Pair* good_;
};
TempDir* CheckPair::dir_ = nullptr;
formats::Pair* CheckPair::good_ = nullptr;

TEST_F(CheckPair, GoodFilesHaveNoProblems) {
  ASSERT_EQ(good_->IndexCount(), 3u);
  formats::CheckReport r = formats::CheckPair(*good_);
  EXPECT_EQ(r.dataRecords, 3u);
  EXPECT_EQ(r.indexRecords, 3u);
  // The message is only evaluated when the expectation fails, so problems[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(r.problems.empty()) << r.problems[0].Line();

  auto read = formats::ReadStamps("ANSI");
  ASSERT_TRUE(read);
  std::vector<formats::StampedScreen> stamps = read.value();
  ASSERT_EQ(stamps.size(), 3u);
  for (const formats::StampedScreen& s : stamps) EXPECT_TRUE(s.screenId) << s.name;
  EXPECT_TRUE(formats::CheckPair(*good_, &stamps).problems.empty());
}

// A pair of megabytes, expanded on several threads: every page's identity still matches
// and the problems come in the order of the records.
TEST_F(CheckPair, ALargePairIsReportedInRecordOrder) {
  // The seed is fixed, so every run builds the same pages and the same damage.
  std::mt19937 random(11);
  formats::Pair pair;
  std::vector<formats::IndexRecord> index;
  std::vector<std::string> expected;
  const std::size_t count = 1200;
  for (std::size_t k = 1; k <= count; ++k) {
    formats::Plane chars, attrs;
    for (int i = 0; i < format::kPlaneBytes; ++i) {
      chars[i] = static_cast<std::uint8_t>(random());
      attrs[i] = static_cast<std::uint8_t>(random());
    }
    // Random bytes hold few runs, so each plane packs to about its 2000 bytes and 1200 records
    // pass the four million bytes required below.
    format::PackedPlane pc, pa;
    format::PackPlane(chars, pc);
    format::PackPlane(attrs, pa);
    const std::size_t start = pair.data.size();
    const std::string where =
        "data record " + std::to_string(k) + " (byte " + std::to_string(start) + "): ";
    // Every 89th record gets a cleared byte of 2. Its planes stay whole, so its identity still
    // matches and the cleared byte is its only problem.
    auto header = format::EncodeRecordHeader(
        {k % 89 == 0 ? std::uint8_t{2} : std::uint8_t{0}, pc.length, pa.length});
    pair.data.insert(pair.data.end(), header.begin(), header.end());
    pair.data.insert(pair.data.end(), pc.bytes.begin(), pc.bytes.begin() + pc.length);
    pair.data.insert(pair.data.end(), pa.bytes.begin(), pa.bytes.begin() + pa.length);
    if (k % 89 == 0) expected.push_back(where + "cleared byte is 2, not 0 or 1");
    // The first three bytes of the character plane become an item with count 0: the 0xFF at start
    // + 5, the count at start + 7. The page cannot be expanded, so no line about its identity is
    // expected. No record has both kinds of damage, as 89 * 97 is above 1200.
    if (k % 97 == 0) {
      pair.data[start + 5] = 0xFF;
      pair.data[start + 7] = 0;
      expected.push_back(where + "character plane item with count 0 at packed byte 0 (file byte " +
                         std::to_string(start + 5) + ")");
    }
    // The identity is taken from the planes as generated, not from the packed bytes that may just
    // have been damaged.
    index.push_back({format::ComputeScreenId(chars, attrs), static_cast<std::uint32_t>(start)});
  }
  // The index has to be in order of ScreenId, which mixes up the offsets. The expected lines keep
  // the order of the data records all the same.
  std::sort(index.begin(), index.end(),
            [](const formats::IndexRecord& a, const formats::IndexRecord& b) {
              return a.screenId < b.screenId;
            });
  for (const formats::IndexRecord& e : index) {
    auto bytes = format::EncodeIndexRecord(e);
    pair.index.insert(pair.index.end(), bytes.begin(), bytes.end());
  }
  ASSERT_GT(pair.data.size(), 4'000'000u);
  formats::CheckReport r = formats::CheckPair(pair);
  EXPECT_EQ(r.dataRecords, count);
  std::vector<std::string> lines;
  for (const formats::Problem& p : r.problems) lines.push_back(p.Line());
  // Comparing whole lists catches a missing line, an extra one and a wrong order: 13 cleared bytes
  // and 12 bad counts, interleaved by record.
  EXPECT_EQ(lines, expected);
}

TEST_F(CheckPair, AStampOutsideTheIndexIsNamed) {
  // The second screen has no stamp and must give no problem; only the id missing from the index is
  // reported.
  std::vector<formats::StampedScreen> stamps = {{"OLD.ANS", 0x12345678u}, {"PLAIN.ANS", {}}};
  formats::CheckReport r = formats::CheckPair(*good_, &stamps);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].Line(),
            "OLD.ANS (byte 0): its stamp names ScreenId 12345678, which the index does not hold");
}

TEST_P(CheckPair, NamesEveryProblemWithItsRecordAndOffset) {
  const DamageCase& c = GetParam();
  Facts facts = FactsOf(*good_);
  // Three records and the dummy at place 0. The cases below use records 1 to 3 by number.
  ASSERT_EQ(facts.start.size(), 4u);
  formats::Pair damaged = *good_;
  c.damage(damaged, facts);
  std::vector<std::string> lines;
  for (const formats::Problem& p : formats::CheckPair(damaged).problems) lines.push_back(p.Line());
  // The lists must be equal, so damage in one place may not bring further lines beyond those the
  // case names.
  EXPECT_EQ(lines, c.expected(facts));
}

std::string N(std::size_t n) {
  return std::to_string(n);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CheckPair,
    ::testing::Values(
        DamageCase{"truncated record",
                   [](formats::Pair& p, const Facts&) { p.data.resize(p.data.size() - 10); },
                   [](const Facts& f) {
                     // The last record loses ten bytes but still starts where its index record
                     // points, so the index gives no second problem.
                     return std::vector<std::string>{f.Data(3) + ": cut short: its lengths take " +
                                                     N(f.size[3]) + " bytes, " + N(f.size[3] - 10) +
                                                     " are left"};
                   }},
        DamageCase{"header cut",
                   [](formats::Pair& p, const Facts& f) { p.data.resize(f.start[3] + 3); },
                   [](const Facts& f) {
                     return std::vector<std::string>{
                         f.Data(3) + ": cut short: 3 bytes left, a record header takes 5"};
                   }},
        DamageCase{"count 0",
                   [](formats::Pair& p, const Facts&) { p.data[FirstItem(p.data, 5) + 2] = 0; },
                   [](const Facts&) {
                     // HELLO's characters begin with five plain letters.
                     return std::vector<std::string>{
                         "data record 1 (byte 0): character plane item with count 0 at packed "
                         "byte 5 (file byte 10)"};
                   }},
        DamageCase{"count above 252",
                   [](formats::Pair& p, const Facts& f) {
                     // The attribute plane follows the five header bytes and the characters. It
                     // begins with an item, so the search stops at once and the count two bytes on
                     // becomes 253, one above the limit.
                     p.data[FirstItem(p.data, 5 + f.charLength[1]) + 2] = 253;
                   },
                   [](const Facts& f) {
                     return std::vector<std::string>{
                         "data record 1 (byte 0): attribute plane item with a count above 252 at "
                         "packed byte 0 (file byte " +
                         N(5 + f.charLength[1]) + ")"};
                   }},
        DamageCase{"lengths out of range",
                   [](formats::Pair& p, const Facts& f) {
                     // The character length becomes 0 and the attribute length takes in both
                     // planes. The sum is unchanged, so the walk still finds record 2 at its
                     // place.
                     PutLe(p.data, 1, 0, 2);
                     PutLe(p.data, 3, static_cast<std::uint32_t>(f.size[1] - 5), 2);
                   },
                   [](const Facts& f) {
                     // With no characters, the attribute plane starts at byte 5, where the old
                     // characters lie. They expand to a full 2000 bytes, so the fault falls on the
                     // first byte after them, at packed byte charLength[1].
                     return std::vector<std::string>{
                         "data record 1 (byte 0): character length 0 is outside 24 to 4000",
                         "data record 1 (byte 0): character plane expands to 0 bytes, not 2000 "
                         "(file byte 5)",
                         "data record 1 (byte 0): attribute plane expands past 2000 bytes at "
                         "packed byte " +
                             N(f.charLength[1]) + " (file byte " + N(5 + f.charLength[1]) + ")"};
                   }},
        DamageCase{"long length", [](formats::Pair& p, const Facts&) { PutLe(p.data, 3, 4001, 2); },
                   [](const Facts& f) {
                     // The walk ends with the first record: the others lie inside it.
                     std::vector<std::string> lines = {
                         "data record 1 (byte 0): attribute length 4001 is outside 24 to 4000",
                         "data record 1 (byte 0): cut short: its lengths take " +
                             N(5 + f.charLength[1] + 4001) + " bytes, " + N(f.dataSize) +
                             " are left"};
                     // Index records come in order of ScreenId, not of data, so the one that leads
                     // to data record 1 can be any of the three. It is left out because its offset
                     // is still a record start.
                     for (std::size_t k = 1; k <= 3; ++k)
                       if (f.recordOf[k] != 1)
                         lines.push_back("index record " + N(k) + " (byte " + N(8 * (k - 1)) +
                                         "): offset " + N(f.start[f.recordOf[k]]) +
                                         " is inside data record 1 (byte 0), not at a record "
                                         "start");
                     return lines;
                   }},
        DamageCase{"cleared byte", [](formats::Pair& p, const Facts& f) { p.data[f.start[2]] = 2; },
                   [](const Facts& f) {
                     return std::vector<std::string>{f.Data(2) + ": cleared byte is 2, not 0 or 1"};
                   }},
        DamageCase{"unsorted index",
                   [](formats::Pair& p, const Facts&) {
                     // Index records take eight bytes each, so this exchanges the first two. The
                     // second now carries the smaller id, while every offset still leads to the
                     // right page.
                     std::swap_ranges(p.index.begin(), p.index.begin() + 8, p.index.begin() + 8);
                   },
                   [](const Facts& f) {
                     return std::vector<std::string>{"index record 2 (byte 8): ScreenId " +
                                                     formats::HexId(f.id[1]) + " is below " +
                                                     formats::HexId(f.id[2]) +
                                                     " of the record before: not sorted"};
                   }},
        DamageCase{"offset into a record",
                   [](formats::Pair& p, const Facts& f) {
                     // The offset is the second half of an index record, at byte 4. Moving it by 3
                     // gives two problems: the offset is inside a record, and the record it used
                     // to lead to is no longer indexed.
                     PutLe(p.index, 4, static_cast<std::uint32_t>(f.start[f.recordOf[1]] + 3), 4);
                   },
                   [](const Facts& f) {
                     std::size_t r = f.recordOf[1];
                     return std::vector<std::string>{"index record 1 (byte 0): offset " +
                                                         N(f.start[r] + 3) + " is inside " +
                                                         f.Data(r) + ", not at a record start",
                                                     f.Data(r) + ": not indexed"};
                   }},
        DamageCase{"offset past the end",
                   [](formats::Pair& p, const Facts& f) {
                     // Byte 20 is the offset field of the third index record, 16 + 4. The size of
                     // the file is the smallest offset past its end.
                     PutLe(p.index, 20, static_cast<std::uint32_t>(f.dataSize), 4);
                   },
                   [](const Facts& f) {
                     return std::vector<std::string>{
                         "index record 3 (byte 16): offset " + N(f.dataSize) +
                             " is past the end of the data file (" + N(f.dataSize) + " bytes)",
                         f.Data(f.recordOf[3]) + ": not indexed"};
                   }},
        DamageCase{"duplicate record",
                   [](formats::Pair& p, const Facts&) {
                     p.index.insert(p.index.end(), p.index.end() - 8, p.index.end());
                   },
                   [](const Facts& f) {
                     return std::vector<std::string>{f.Data(f.recordOf[3]) +
                                                     ": indexed 2 times, by index records 3 and 4"};
                   }},
        DamageCase{"index cut short",
                   [](formats::Pair& p, const Facts&) { p.index.resize(p.index.size() - 3); },
                   [](const Facts& f) {
                     // Three index records take 24 bytes. Cut to 21, two whole ones end at byte 16
                     // and five bytes are left over, which no longer count as a record.
                     return std::vector<std::string>{
                         "index file (byte 16): 5 bytes after the last whole record",
                         f.Data(f.recordOf[3]) + ": not indexed"};
                   }},
        DamageCase{"wrong id", [](formats::Pair& p, const Facts&) { PutLe(p.index, 0, 0, 4); },
                   [](const Facts& f) {
                     // An id of 0 cannot be above the next one, so the index is still sorted and
                     // only the identity of the page disagrees.
                     return std::vector<std::string>{
                         "index record 1 (byte 0): ScreenId 00000000, but the identity of the "
                         "page at offset " +
                         N(f.start[f.recordOf[1]]) + " is " + formats::HexId(f.id[1])};
                   }}));

TEST(ReadStamps, OneScreenPerNameAsTheSearchFindsIt) {
  TempDir dir;
  auto stamp = format::BuildStamp(0x12345678u);
  testing_support::WriteBytes("MENU.ANS", Concat(Bytes(stamp.begin(), stamp.end()), {'x'}));
  // Differs from the stamped file only in case, so four files give three screens. The stamped
  // MENU.ANS is the one kept.
  testing_support::WriteText("menu.ans", "twin");
  testing_support::WriteText("PLAIN.ANS", "no stamp");
  testing_support::WriteText("SHORT.ANS", "");
  auto read = formats::ReadStamps("");
  ASSERT_TRUE(read);
  std::vector<formats::StampedScreen> stamps = read.value();
  // Sorted here so that the checks do not depend on the order in which the directory is read.
  std::sort(stamps.begin(), stamps.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps[0].name, "MENU.ANS");
  EXPECT_EQ(stamps[0].screenId, 0x12345678u);
  EXPECT_EQ(stamps[1].name, "PLAIN.ANS");
  EXPECT_FALSE(stamps[1].screenId);
  // The third screen is SHORT.ANS: an empty file counts as a screen without a stamp, not as a
  // failed read.
  EXPECT_FALSE(stamps[2].screenId);
}

TEST(HexId, ReadsWhatItWrites) {
  // Writing gives eight upper-case digits without a prefix. Reading also takes lower case, a
  // leading 0x and fewer digits, but refuses a ninth digit, a letter past F and empty text.
  EXPECT_EQ(formats::HexId(0x87FCBA6Au), "87FCBA6A");
  EXPECT_EQ(formats::ParseHexId("87fcba6a"), 0x87FCBA6Au);
  EXPECT_EQ(formats::ParseHexId("0x1F"), 0x1Fu);
  EXPECT_FALSE(formats::ParseHexId("123456789"));
  EXPECT_FALSE(formats::ParseHexId("12G4"));
  EXPECT_FALSE(formats::ParseHexId(""));
}

TEST(PairName, DropsTheExtensionOfEitherFile) {
  EXPECT_EQ(formats::PairName("MENUS"), "MENUS");
  // The folder is kept and the extension is dropped in either case of letters. Any other extension
  // is part of the name.
  EXPECT_EQ(formats::PairName("out/MENUS.vkd"), "out/MENUS");
  EXPECT_EQ(formats::PairName("MENUS.VKI"), "MENUS");
  EXPECT_EQ(formats::PairName("MENUS.ans"), "MENUS.ans");
}

}  // namespace

// A library hands a failed read back as a value: nothing is thrown past LoadPair or
// ReadStamps, whatever the disk does.
TEST(LoadPair, FailuresComeBackAsValues) {
  TempDir dir;
  EXPECT_FALSE(formats::LoadPair("MENUS"));
  EXPECT_EQ(formats::LoadPair("MENUS").error().Location(),
            "opening MENUS.vkd (MENUS.vkd: not found)");
  // Neither text is a valid record, yet the pair loads: LoadPair reads the bytes and leaves
  // judging them to CheckPair.
  testing_support::WriteText("MENUS.vkd", "data");
  testing_support::WriteText("MENUS.vki", "index...");
  ASSERT_TRUE(formats::LoadPair("MENUS"));
  dosfs::InjectFailure(3, dosfs::FailKind::ShortRead);  // the data file: open, size, read
  base::Result<formats::Pair, dosfs::IoError> cut = formats::LoadPair("MENUS");
  // Cleared straight after the call, so that the injected failure cannot reach the file operations
  // that follow.
  dosfs::ClearFailure();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().dosNumber, dosfs::kReadFault);
  EXPECT_EQ(cut.error().Location(), "reading MENUS.vkd (MENUS.vkd: 2 of 4 bytes read)");

  testing_support::WriteText("A.ANS", "screen bytes");
  // The third operation is the read of A.ANS. One screen that cannot be read fails the whole call
  // instead of being left out of the list.
  dosfs::InjectFailure(3, dosfs::FailKind::AccessDenied);  // A.ANS: open, size, read
  auto stamps = formats::ReadStamps("");
  dosfs::ClearFailure();
  ASSERT_FALSE(stamps);
  EXPECT_EQ(stamps.error().dosNumber, dosfs::kAccessDenied);
  EXPECT_EQ(formats::ReadStamps("NODIR").error().Location(),
            "searching NODIR (NODIR/: cannot be searched)");
}
