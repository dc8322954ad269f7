#include <cstring>

#include "compiler/compiler.h"

namespace vk::compiler {
namespace {

// A record as it lies in the file; only its id is read, a swap moves it whole.
struct StoredRecord {
  std::uint8_t bytes[format::kIndexRecordBytes];
  std::uint32_t Id() const { return format::DecodeIndexRecord(bytes).screenId; }
};

std::uint64_t Offset(std::uint32_t n) {
  return std::uint64_t{format::kIndexRecordBytes} * (n - 1);
}

// The records of the open index file, each read and written where it lies.
struct FileRecords {
  dosfs::File& index;
  StoredRecord Read(std::uint32_t n) {
    StoredRecord r;
    index.ReadAt(Offset(n), r.bytes, format::kIndexRecordBytes);
    return r;
  }
  void Write(std::uint32_t n, const StoredRecord& r) {
    index.WriteAt(Offset(n), r.bytes, format::kIndexRecordBytes);
  }
};

// The same records as bytes in memory.
struct MemoryRecords {
  std::span<std::uint8_t> bytes;
  StoredRecord Read(std::uint32_t n) {
    StoredRecord r;
    std::memcpy(r.bytes, bytes.data() + Offset(n), format::kIndexRecordBytes);
    return r;
  }
  void Write(std::uint32_t n, const StoredRecord& r) {
    std::memcpy(bytes.data() + Offset(n), r.bytes, format::kIndexRecordBytes);
  }
};

// Equal ids end in the order exactly these steps give; the companion reads the result.
// Both stores go through the same steps, so they leave the same bytes.
template <class Records>
void QuickSort(Records& records, std::uint32_t first, std::uint32_t last) {
  const std::uint32_t pivot = records.Read((first + last) / 2).Id();
  std::uint32_t i = first;
  std::uint32_t j = last;
  do {
    while (records.Read(i).Id() < pivot) ++i;
    while (records.Read(j).Id() > pivot) --j;
    if (i <= j) {
      if (i != j) {
        StoredRecord a = records.Read(i);
        StoredRecord b = records.Read(j);
        records.Write(i, b);
        records.Write(j, a);
      }
      ++i;
      if (j != 0) --j;
    }
  } while (i <= j);
  if (i < last) QuickSort(records, i, last);
  if (first < j) QuickSort(records, first, j);
}

}  // namespace

void SortIndexFile(dosfs::File& index, std::uint32_t first, std::uint32_t last) {
  FileRecords records{index};
  QuickSort(records, first, last);
}

void SortIndexRecords(std::span<std::uint8_t> records, std::uint32_t first, std::uint32_t last) {
  MemoryRecords memory{records};
  QuickSort(memory, first, last);
}

}  // namespace vk::compiler
