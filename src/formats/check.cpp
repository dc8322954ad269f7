// The checks of a compiled pair. The data file is walked from its start, record by record,
// as a reader that trusts the lengths would walk it; the index is then held against the
// record starts that walk found.
#include <algorithm>
#include <map>

#include "formats/formats.h"

namespace vk::formats {
namespace {

struct DataRecord {
  std::size_t number;  // from 1
  std::uint64_t start;
  std::uint64_t end;                      // one past its last byte (the file's end when cut short)
  std::optional<std::uint32_t> identity;  // when both planes expand whole
  std::size_t timesIndexed = 0;
  std::vector<std::size_t> indexedBy;  // the first few index record numbers, from 1
};
constexpr std::size_t kIndexersNamed = 10;

std::string DataWhere(const DataRecord& r) {
  return "data record " + std::to_string(r.number) + " (byte " + std::to_string(r.start) + ")";
}

std::string IndexWhere(std::size_t number) {
  return "index record " + std::to_string(number) + " (byte " +
         std::to_string((number - 1) * format::kIndexRecordBytes) + ")";
}

bool LengthInBounds(int length) {
  return length >= kMinPacked && length <= format::kMaxPacked;
}

// The first kMaxProblems problems are kept, the rest only counted; a problem of a whole
// file is always kept.
class Problems {
 public:
  explicit Problems(CheckReport& report) : report_(report) {}
  void Add(std::string where, std::string what, std::size_t indexRecord = 0,
           std::size_t dataRecord = 0) {
    if (report_.problems.size() < kMaxProblems || (indexRecord == 0 && dataRecord == 0))
      report_.problems.push_back({std::move(where), std::move(what), indexRecord, dataRecord});
    else
      ++report_.moreProblems;
  }
  void Data(const DataRecord& r, std::string what) {
    Add(DataWhere(r), std::move(what), 0, r.number);
  }

 private:
  CheckReport& report_;
};

// Walks the data file; the records found, in file order, the first kMaxWalked of them.
std::vector<DataRecord> WalkData(PairReader& pair, Problems& problems, bool& stopped) {
  std::vector<DataRecord> records;
  std::uint64_t at = 0;
  const std::uint64_t size = pair.DataSize();
  stopped = false;
  while (at < size) {
    if (records.size() == kMaxWalked) {
      stopped = true;
      problems.Add(
          "data file (byte " + std::to_string(at) + ")",
          "more than " + std::to_string(kMaxRecords) + " records: the rest is not checked");
      break;
    }
    DataRecord r{records.size() + 1, at, size, std::nullopt, 0, {}};
    std::optional<RecordHeader> h = pair.Header(at);
    if (!h) {
      problems.Data(
          r, "cut short: " + std::to_string(size - at) + " bytes left, a record header takes 5");
      records.push_back(std::move(r));
      break;
    }
    if (h->cleared > 1)
      problems.Data(r, "cleared byte is " + std::to_string(h->cleared) + ", not 0 or 1");
    if (!LengthInBounds(h->charLength))
      problems.Data(r,
                    "character length " + std::to_string(h->charLength) + " is outside 24 to 4000");
    if (!LengthInBounds(h->attrLength))
      problems.Data(r,
                    "attribute length " + std::to_string(h->attrLength) + " is outside 24 to 4000");
    if (size - at < h->Size()) {
      problems.Data(r, "cut short: its lengths take " + std::to_string(h->Size()) + " bytes, " +
                           std::to_string(size - at) + " are left");
      records.push_back(std::move(r));
      break;
    }
    r.end = at + h->Size();
    std::span<const std::uint8_t> packed =
        pair.Data(at, h->Size()).subspan(format::kRecordHeaderBytes);
    Plane chars, attrs;
    PlaneResult c = UnpackPlane(packed.first(h->charLength), chars);
    PlaneResult a = UnpackPlane(packed.subspan(h->charLength, h->attrLength), attrs);
    if (c.fault != PlaneFault::None)
      problems.Data(r, "character plane " + DescribeFault(c) + " (file byte " +
                           std::to_string(at + 5 + c.at) + ")");
    if (a.fault != PlaneFault::None)
      problems.Data(r, "attribute plane " + DescribeFault(a) + " (file byte " +
                           std::to_string(at + 5 + h->charLength + a.at) + ")");
    if (c.fault == PlaneFault::None && a.fault == PlaneFault::None)
      r.identity = format::ComputeScreenId(chars, attrs);
    at = r.end;
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace

CheckReport CheckPair(PairReader& pair, const std::vector<StampedScreen>* stamps) {
  CheckReport report;
  Problems problems(report);
  bool stopped = false;
  std::vector<DataRecord> records = WalkData(pair, problems, stopped);
  report.dataRecords = records.size();
  report.indexRecords = pair.IndexCount();
  for (const DataRecord& r : records) report.recordStarts.push_back(r.start);

  if (std::uint64_t extra = pair.IndexSize() % format::kIndexRecordBytes; extra != 0)
    problems.Add("index file (byte " + std::to_string(pair.IndexSize() - extra) + ")",
                 std::to_string(extra) + " bytes after the last whole record");
  if (report.indexRecords > kMaxRecords)
    problems.Add("index file",
                 "holds " + std::to_string(report.indexRecords) + " records, more than 3000");

  // The ScreenIds of the stamps, and whether the index holds each.
  std::map<std::uint32_t, bool> stampIds;
  if (stamps)
    for (const StampedScreen& s : *stamps)
      if (s.screenId) stampIds.emplace(*s.screenId, false);

  const std::uint64_t walkedEnd = records.empty() ? 0 : records.back().end;
  std::uint32_t previous = 0;
  for (std::size_t k = 0; k < report.indexRecords; ++k) {
    const std::size_t number = k + 1;
    IndexRecord e = pair.Entry(k);
    if (auto s = stampIds.find(e.screenId); s != stampIds.end()) s->second = true;
    if (k > 0 && e.screenId < previous)
      problems.Add(IndexWhere(number),
                   "ScreenId " + HexId(e.screenId) + " is below " + HexId(previous) +
                       " of the record before: not sorted",
                   number);
    previous = e.screenId;
    // The last record starting at or before the offset (records lie in ascending order).
    auto found = std::upper_bound(
        records.begin(), records.end(), static_cast<std::uint64_t>(e.offset),
        [](std::uint64_t offset, const DataRecord& r) { return offset < r.start; });
    if (stopped && e.offset >= walkedEnd) {
      problems.Add(IndexWhere(number),
                   "offset " + std::to_string(e.offset) + " lies past the " +
                       std::to_string(records.size()) + " records checked",
                   number);
      continue;
    }
    if (found == records.begin() || e.offset >= pair.DataSize()) {
      problems.Add(IndexWhere(number),
                   "offset " + std::to_string(e.offset) + " is past the end of the data file (" +
                       std::to_string(pair.DataSize()) + " bytes)",
                   number);
      continue;
    }
    DataRecord& r = *std::prev(found);
    if (r.start != e.offset) {
      problems.Add(IndexWhere(number),
                   "offset " + std::to_string(e.offset) + " is inside " + DataWhere(r) +
                       ", not at a record start",
                   number, r.number);
      continue;
    }
    if (++r.timesIndexed <= kIndexersNamed) r.indexedBy.push_back(number);
    if (r.identity && *r.identity != e.screenId)
      problems.Add(IndexWhere(number),
                   "ScreenId " + HexId(e.screenId) + ", but the identity of the page at offset " +
                       std::to_string(e.offset) + " is " + HexId(*r.identity),
                   number, r.number);
  }

  for (const DataRecord& r : records) {
    if (r.timesIndexed == 0) {
      problems.Data(r, "not indexed");
    } else if (r.timesIndexed > 1) {
      std::string by;
      const std::size_t named = r.indexedBy.size();
      for (std::size_t i = 0; i < named; ++i)
        by += (i == 0                                      ? ""
               : i + 1 == named && named == r.timesIndexed ? " and "
                                                           : ", ") +
              std::to_string(r.indexedBy[i]);
      if (named < r.timesIndexed) by += " and " + std::to_string(r.timesIndexed - named) + " more";
      problems.Data(r,
                    "indexed " + std::to_string(r.timesIndexed) + " times, by index records " + by);
    }
  }

  if (stamps)
    for (const StampedScreen& s : *stamps)
      if (s.screenId && !stampIds[*s.screenId])
        problems.Add(s.name + " (byte 0)", "its stamp names ScreenId " + HexId(*s.screenId) +
                                               ", which the index does not hold");
  return report;
}

CheckReport CheckPair(const Pair& pair, const std::vector<StampedScreen>* stamps) {
  PairReader reader(pair);
  return CheckPair(reader, stamps);
}

}  // namespace vk::formats
