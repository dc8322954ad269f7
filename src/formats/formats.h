#pragma once
// Reading the compiled files: the data file's screen records and the index file's records,
// expanded back into pages, and the checks that a pair is whole and consistent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dosfs/file.h"
#include "dosfs/io_error.h"
#include "format/format.h"
#include "screen/screen.h"

namespace vk::formats {

using Bytes = std::vector<std::uint8_t>;

// The records and the packing are the files' own layout (format/format.h), named here too
// for the readers.
using format::DescribeFault;
using format::IndexRecord;
using format::kMaxCount;
using format::kMinPacked;
using format::Plane;
using format::PlaneFault;
using format::PlaneResult;
using format::RecordHeader;
using format::UnpackPlane;

constexpr int kMaxRecords = 3000;  // one per entry of the file table

// Both files of a pair, whole: NAME.vkd and NAME.vki.
struct Pair {
  std::string dataName;
  std::string indexName;
  Bytes data;
  Bytes index;
  std::size_t IndexCount() const { return index.size() / format::kIndexRecordBytes; }
  IndexRecord Entry(std::size_t k) const {  // from 0
    return format::DecodeIndexRecord(index.data() + k * format::kIndexRecordBytes);
  }
};

// The name of a pair as the compiler was given it; a trailing ".vkd" or ".vki" is dropped.
std::string PairName(std::string_view name);
// Reads both files through the file layer: the pair, or what failed ("opening" one of them,
// with its DOS error number and name, or a read).
base::Result<Pair, dosfs::IoError> LoadPair(std::string_view name);

// The header of the record at offset, if the data file holds its five bytes.
std::optional<RecordHeader> ReadHeader(std::span<const std::uint8_t> data, std::size_t offset);

// A page read back from a screen record.
struct Page {
  screen::ScreenImage image;
  bool cleared = false;
};
// The page of the record at offset; nothing when the record is cut short or a plane does
// not expand to exactly 2000 bytes.
std::optional<Page> ReadPage(std::span<const std::uint8_t> data, std::size_t offset);

// A pair read in pieces: both files open on disk (or a Pair in memory, for tests and
// fuzzers), the data file through a window of 64 KB, the index through one of 8 KB, so a
// file of any size, a zero-filled one included, is read in the same small memory.
class PairReader {
 public:
  PairReader() = default;
  explicit PairReader(const Pair& pair);
  PairReader(const PairReader&) = delete;
  PairReader& operator=(const PairReader&) = delete;
  // Opens both files through the file layer. 0, or the DOS error number with the name of
  // the file that could not be opened.
  int Open(std::string_view name, std::string& failedName);

  const std::string& DataName() const { return dataName_; }
  const std::string& IndexName() const { return indexName_; }
  std::uint64_t DataSize() const { return dataSize_; }
  std::uint64_t IndexSize() const { return indexSize_; }
  std::uint64_t IndexCount() const { return indexSize_ / format::kIndexRecordBytes; }
  IndexRecord Entry(std::uint64_t k);  // from 0, below IndexCount
  // The header of the record at offset, if the data file holds its five bytes.
  std::optional<RecordHeader> Header(std::uint64_t offset);
  // Up to count bytes of the data file from offset (fewer at its end); valid until the
  // next read. count is at most a record's largest size.
  std::span<const std::uint8_t> Data(std::uint64_t offset, std::size_t count);
  // The page of the record at offset, as ReadPage gives it.
  std::optional<Page> ReadPage(std::uint64_t offset);

 private:
  struct Window {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::span<const std::uint8_t> Read(bool data, Window& w, std::uint64_t offset, std::size_t count);
  const Pair* memory_ = nullptr;
  dosfs::File dataFile_, indexFile_;
  std::string dataName_, indexName_;
  std::uint64_t dataSize_ = 0, indexSize_ = 0;
  Window data_, index_;
};

// One thing wrong with a pair: where (a record with its number from 1 and its byte offset,
// or a screen file) and what.
struct Problem {
  std::string where;
  std::string what;
  std::size_t indexRecord = 0;  // the index record it is about, from 1; 0 for none
  std::size_t dataRecord = 0;   // the data record it is about, from 1; 0 for none
  std::string Line() const { return where + ": " + what; }
};

// The ScreenId carried by the stamp of each screen file of a directory, as its search
// finds them (names upper-cased as the search gives them).
struct StampedScreen {
  std::string name;
  std::optional<std::uint32_t> screenId;  // none when the file carries no stamp
};
// The *.ANS files of dir, in the order the directory holds them, or what failed: the search
// ("searching" dir, with its DOS error number) or a read.
base::Result<std::vector<StampedScreen>, dosfs::IoError> ReadStamps(std::string_view dir);

struct CheckReport {
  std::size_t dataRecords = 0;
  std::size_t indexRecords = 0;
  std::vector<Problem> problems;            // the first kMaxProblems found
  std::size_t moreProblems = 0;             // found beyond those
  std::vector<std::uint64_t> recordStarts;  // of the data records walked, in file order
  std::size_t ProblemCount() const { return problems.size() + moreProblems; }
};
// What a damaged pair of any size can report, and how far its data file is walked: the
// format holds 3000 records, and a zero-filled data file would make one of every 5 bytes.
constexpr std::size_t kMaxProblems = 1000;
constexpr std::size_t kMaxWalked = kMaxRecords + 1;
// Every record expands to 2000 + 2000 bytes, counts and lengths within their bounds, the
// index sorted by unsigned ScreenId, each offset a record start, each record indexed once,
// each ScreenId its page's identity; with stamps, each stamp's ScreenId in the index.
CheckReport CheckPair(PairReader& pair, const std::vector<StampedScreen>* stamps = nullptr);
CheckReport CheckPair(const Pair& pair, const std::vector<StampedScreen>* stamps = nullptr);

// "87FCBA6A".
std::string HexId(std::uint32_t id);
// Eight or fewer hex digits, optionally behind "0x".
std::optional<std::uint32_t> ParseHexId(std::string_view text);

}  // namespace vk::formats
