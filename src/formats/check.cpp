// The checks of a compiled pair. The data file is walked from its start, record by record,
// as a reader that trusts the lengths would walk it; the index is then held against the
// record starts that walk found.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/workers.h"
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

// Records are expanded and identified on other threads while the walk goes on: the walk
// from header to header reads the file and stays on this thread, the planes do not need
// it. Batches of at most kBatchBytes packed bytes, copied out of the reader's window, go
// round a ring of kRing, so memory stays bounded for any file; a batch's problems are
// reported, in file order, before its place is taken again.
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr std::size_t kRing = 4;
constexpr std::size_t kPerJob = 16;  // records a worker takes at a time
constexpr unsigned kMaxThreads = 8;

// A record of a batch: its problems found by the walk, in the order found, and what the
// expansion of its planes gives.
struct Walked {
  std::vector<std::string> headerProblems;
  bool whole = false;  // its planes are in the batch
  std::size_t packedAt = 0;
  RecordHeader header;
  PlaneResult chars, attrs;
  std::optional<std::uint32_t> identity;
};

struct Batch {
  std::vector<std::uint8_t> bytes;
  std::vector<Walked> walked;
  std::size_t first = 0;                // the index in the walk's records of walked[0]
  std::size_t jobsLeft = 0;             // under the expanders' lock
  std::atomic<std::size_t> nextJob{0};  // the next job a worker takes
  bool inUse = false;
};

void Expand(std::span<const std::uint8_t> batch, Walked& w) {
  std::span<const std::uint8_t> packed = batch.subspan(w.packedAt);
  Plane chars, attrs;
  w.chars = UnpackPlane(packed.first(w.header.charLength), chars);
  w.attrs = UnpackPlane(packed.subspan(w.header.charLength, w.header.attrLength), attrs);
  if (w.chars.fault == PlaneFault::None && w.attrs.fault == PlaneFault::None)
    w.identity = format::ComputeScreenId(chars, attrs);
}

// Workers that expand the records of batches handed to them, a few records at a time.
// Without workers (a small file) the caller expands a batch itself.
class Expanders {
 public:
  explicit Expanders(unsigned threads) {
    if (threads > 0) workers_.emplace(threads);
  }

  void Submit(Batch& b) {
    b.inUse = true;
    if (!workers_) {
      for (Walked& w : b.walked)
        if (w.whole) Expand(b.bytes, w);
      b.jobsLeft = 0;
      return;
    }
    const std::size_t jobs = (b.walked.size() + kPerJob - 1) / kPerJob;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      b.jobsLeft = jobs;
    }
    b.nextJob = 0;
    if (jobs > 0) workers_->Post([this, &b] { ExpandSome(b); }, jobs);
  }
  // Waits until every record of b is expanded; a worker's failure is thrown here.
  void Wait(Batch& b) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return b.jobsLeft == 0 || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // One job's records: the next kPerJob of the batch not taken yet.
  void ExpandSome(Batch& b) {
    const std::size_t from = b.nextJob.fetch_add(1) * kPerJob;
    std::exception_ptr failed;
    try {
      for (std::size_t i = from; i < std::min(from + kPerJob, b.walked.size()); ++i)
        if (b.walked[i].whole) Expand(b.bytes, b.walked[i]);
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed && !failure_) failure_ = failed;
    if (--b.jobsLeft == 0 || failed) done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::exception_ptr failure_;
  // Last, so that it is gone first: its threads finish their jobs first.
  std::optional<base::Workers> workers_;
};

// Walks the data file; the records found, in file order, the first kMaxWalked of them.
std::vector<DataRecord> WalkData(PairReader& pair, Problems& problems, bool& stopped) {
  std::vector<DataRecord> records;
  std::uint64_t at = 0;
  const std::uint64_t size = pair.DataSize();
  stopped = false;
  // A small file is expanded here; a larger one by as many workers as it can use.
  const unsigned threads =
      size <= kBatchBytes ? 0
                          : static_cast<unsigned>(std::min<std::uint64_t>(
                                {kMaxThreads, std::max(1u, std::thread::hardware_concurrency()),
                                 size / kBatchBytes + 1}));
  std::array<Batch, kRing> ring;
  Expanders expanders(threads);
  // The problems of a batch as a walk of one record after another finds them.
  auto report = [&](Batch& b) {
    expanders.Wait(b);
    b.inUse = false;
    for (std::size_t i = 0; i < b.walked.size(); ++i) {
      DataRecord& r = records[b.first + i];
      const Walked& w = b.walked[i];
      for (const std::string& what : w.headerProblems) problems.Data(r, what);
      if (!w.whole) continue;
      if (w.chars.fault != PlaneFault::None)
        problems.Data(r, "character plane " + DescribeFault(w.chars) + " (file byte " +
                             std::to_string(r.start + 5 + w.chars.at) + ")");
      if (w.attrs.fault != PlaneFault::None)
        problems.Data(r, "attribute plane " + DescribeFault(w.attrs) + " (file byte " +
                             std::to_string(r.start + 5 + w.header.charLength + w.attrs.at) + ")");
      r.identity = w.identity;
    }
  };
  std::optional<std::string> stop;  // the problem that ends the walk, after the records'
  for (std::size_t turn = 0; at < size && !stop; ++turn) {
    Batch& b = ring[turn % kRing];
    if (b.inUse) report(b);
    b.bytes.clear();
    b.walked.clear();
    b.first = records.size();
    while (at < size) {
      if (records.size() == kMaxWalked) {
        stopped = true;
        stop = "more than " + std::to_string(kMaxRecords) + " records: the rest is not checked";
        break;
      }
      DataRecord r{records.size() + 1, at, size, std::nullopt, 0, {}};
      Walked& w = b.walked.emplace_back();
      std::optional<RecordHeader> h = pair.Header(at);
      if (!h) {
        w.headerProblems.push_back("cut short: " + std::to_string(size - at) +
                                   " bytes left, a record header takes 5");
        records.push_back(std::move(r));
        at = size;
        break;
      }
      if (h->cleared > 1)
        w.headerProblems.push_back("cleared byte is " + std::to_string(h->cleared) +
                                   ", not 0 or 1");
      if (!LengthInBounds(h->charLength))
        w.headerProblems.push_back("character length " + std::to_string(h->charLength) +
                                   " is outside 24 to 4000");
      if (!LengthInBounds(h->attrLength))
        w.headerProblems.push_back("attribute length " + std::to_string(h->attrLength) +
                                   " is outside 24 to 4000");
      if (size - at < h->Size()) {
        w.headerProblems.push_back("cut short: its lengths take " + std::to_string(h->Size()) +
                                   " bytes, " + std::to_string(size - at) + " are left");
        records.push_back(std::move(r));
        at = size;
        break;
      }
      r.end = at + h->Size();
      std::span<const std::uint8_t> packed =
          pair.Data(at, h->Size()).subspan(format::kRecordHeaderBytes);
      w.whole = true;
      w.header = *h;
      w.packedAt = b.bytes.size();
      b.bytes.insert(b.bytes.end(), packed.begin(), packed.end());
      at = r.end;
      records.push_back(std::move(r));
      if (b.bytes.size() >= kBatchBytes) break;
    }
    expanders.Submit(b);
  }
  // The batches still out, oldest first.
  for (std::size_t k = 0; k < kRing; ++k) {
    Batch* oldest = nullptr;
    for (Batch& b : ring)
      if (b.inUse && (!oldest || b.first < oldest->first)) oldest = &b;
    if (oldest) report(*oldest);
  }
  if (stop) problems.Add("data file (byte " + std::to_string(at) + ")", *stop);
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
