// The checks of a compiled pair. The data file is walked from its start, record by record,
// as a reader that trusts the lengths would walk it; the index is then held against the
// record starts that walk found.
#include <map>
#include <set>

#include "formats/formats.h"

namespace vk::formats {
namespace {

struct DataRecord {
  std::size_t number;  // from 1
  std::size_t start;
  std::size_t end;                        // one past its last byte (the file's end when cut short)
  std::optional<std::uint32_t> identity;  // when both planes expand whole
  std::vector<std::size_t> indexedBy;     // index record numbers, from 1
};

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

// Walks the data file; the records found, in file order.
std::vector<DataRecord> WalkData(std::span<const std::uint8_t> data,
                                 std::vector<Problem>& problems) {
  std::vector<DataRecord> records;
  std::size_t at = 0;
  while (at < data.size()) {
    DataRecord r{records.size() + 1, at, data.size(), std::nullopt, {}};
    std::optional<RecordHeader> h = ReadHeader(data, at);
    if (!h) {
      problems.push_back({DataWhere(r), "cut short: " + std::to_string(data.size() - at) +
                                            " bytes left, a record header takes 5"});
      records.push_back(std::move(r));
      break;
    }
    if (h->cleared > 1)
      problems.push_back(
          {DataWhere(r), "cleared byte is " + std::to_string(h->cleared) + ", not 0 or 1"});
    if (!LengthInBounds(h->charLength))
      problems.push_back({DataWhere(r), "character length " + std::to_string(h->charLength) +
                                            " is outside 24 to 4000"});
    if (!LengthInBounds(h->attrLength))
      problems.push_back({DataWhere(r), "attribute length " + std::to_string(h->attrLength) +
                                            " is outside 24 to 4000"});
    if (data.size() - at < h->Size()) {
      problems.push_back({DataWhere(r), "cut short: its lengths take " + std::to_string(h->Size()) +
                                            " bytes, " + std::to_string(data.size() - at) +
                                            " are left"});
      records.push_back(std::move(r));
      break;
    }
    r.end = at + h->Size();
    std::span<const std::uint8_t> packed = data.subspan(at + format::kRecordHeaderBytes);
    Plane chars, attrs;
    PlaneResult c = UnpackPlane(packed.first(h->charLength), chars);
    PlaneResult a = UnpackPlane(packed.subspan(h->charLength, h->attrLength), attrs);
    if (c.fault != PlaneFault::None)
      problems.push_back({DataWhere(r), "character plane " + DescribeFault(c) + " (file byte " +
                                            std::to_string(at + 5 + c.at) + ")"});
    if (a.fault != PlaneFault::None)
      problems.push_back({DataWhere(r), "attribute plane " + DescribeFault(a) + " (file byte " +
                                            std::to_string(at + 5 + h->charLength + a.at) + ")"});
    if (c.fault == PlaneFault::None && a.fault == PlaneFault::None)
      r.identity = format::ComputeScreenId(chars, attrs);
    at = r.end;
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace

CheckReport CheckPair(const Pair& pair, const std::vector<StampedScreen>* stamps) {
  CheckReport report;
  std::vector<DataRecord> records = WalkData(pair.data, report.problems);
  report.dataRecords = records.size();
  report.indexRecords = pair.IndexCount();

  if (std::size_t extra = pair.index.size() % format::kIndexRecordBytes; extra != 0)
    report.problems.push_back(
        {"index file (byte " + std::to_string(pair.index.size() - extra) + ")",
         std::to_string(extra) + " bytes after the last whole record"});
  if (report.indexRecords > kMaxRecords)
    report.problems.push_back({"index file", "holds " + std::to_string(report.indexRecords) +
                                                 " records, more than 3000"});

  std::map<std::size_t, std::size_t> byStart;  // record start -> place in records
  for (std::size_t k = 0; k < records.size(); ++k) byStart[records[k].start] = k;

  std::set<std::uint32_t> indexedIds;
  for (std::size_t k = 0; k < report.indexRecords; ++k) {
    const std::size_t number = k + 1;
    IndexRecord e = pair.Entry(k);
    indexedIds.insert(e.screenId);
    if (k > 0) {
      IndexRecord previous = pair.Entry(k - 1);
      if (e.screenId < previous.screenId)
        report.problems.push_back({IndexWhere(number), "ScreenId " + HexId(e.screenId) +
                                                           " is below " + HexId(previous.screenId) +
                                                           " of the record before: not sorted"});
    }
    auto found = byStart.upper_bound(e.offset);
    if (found == byStart.begin() || e.offset >= pair.data.size()) {
      report.problems.push_back({IndexWhere(number), "offset " + std::to_string(e.offset) +
                                                         " is past the end of the data file (" +
                                                         std::to_string(pair.data.size()) +
                                                         " bytes)"});
      continue;
    }
    DataRecord& r = records[std::prev(found)->second];
    if (r.start != e.offset) {
      report.problems.push_back({IndexWhere(number), "offset " + std::to_string(e.offset) +
                                                         " is inside " + DataWhere(r) +
                                                         ", not at a record start"});
      continue;
    }
    r.indexedBy.push_back(number);
    if (r.identity && *r.identity != e.screenId)
      report.problems.push_back(
          {IndexWhere(number), "ScreenId " + HexId(e.screenId) +
                                   ", but the identity of the page at offset " +
                                   std::to_string(e.offset) + " is " + HexId(*r.identity)});
  }

  for (const DataRecord& r : records) {
    if (r.indexedBy.empty()) {
      report.problems.push_back({DataWhere(r), "not indexed"});
    } else if (r.indexedBy.size() > 1) {
      std::string by;
      for (std::size_t i = 0; i < r.indexedBy.size(); ++i)
        by += (i == 0                        ? ""
               : i + 1 == r.indexedBy.size() ? " and "
                                             : ", ") +
              std::to_string(r.indexedBy[i]);
      report.problems.push_back({DataWhere(r), "indexed " + std::to_string(r.indexedBy.size()) +
                                                   " times, by index records " + by});
    }
  }

  if (stamps)
    for (const StampedScreen& s : *stamps)
      if (s.screenId && !indexedIds.count(*s.screenId))
        report.problems.push_back(
            {s.name + " (byte 0)",
             "its stamp names ScreenId " + HexId(*s.screenId) + ", which the index does not hold"});
  return report;
}

}  // namespace vk::formats
