#include "compiler/compiler.h"

namespace vk::compiler {
namespace {

// A record as it lies in the file; only its id is read, a swap moves it whole.
struct StoredRecord {
  std::uint8_t bytes[kIndexRecordBytes];
  std::uint32_t Id() const { return DecodeIndexRecord(bytes).screenId; }
};

std::uint64_t Offset(std::uint32_t n) {
  return std::uint64_t{kIndexRecordBytes} * (n - 1);
}

StoredRecord ReadRecord(dosfs::File& index, std::uint32_t n) {
  StoredRecord r;
  index.ReadAt(Offset(n), r.bytes, kIndexRecordBytes);
  return r;
}

void WriteRecord(dosfs::File& index, std::uint32_t n, const StoredRecord& r) {
  index.WriteAt(Offset(n), r.bytes, kIndexRecordBytes);
}

}  // namespace

// Equal ids end in the order exactly these steps give; the companion reads the result.
void SortIndexFile(dosfs::File& index, std::uint32_t first, std::uint32_t last) {
  const std::uint32_t pivot = ReadRecord(index, (first + last) / 2).Id();
  std::uint32_t i = first;
  std::uint32_t j = last;
  do {
    while (ReadRecord(index, i).Id() < pivot) ++i;
    while (ReadRecord(index, j).Id() > pivot) --j;
    if (i <= j) {
      if (i != j) {
        StoredRecord a = ReadRecord(index, i);
        StoredRecord b = ReadRecord(index, j);
        WriteRecord(index, i, b);
        WriteRecord(index, j, a);
      }
      ++i;
      if (j != 0) --j;
    }
  } while (i <= j);
  if (i < last) SortIndexFile(index, i, last);
  if (first < j) SortIndexFile(index, first, j);
}

}  // namespace vk::compiler
