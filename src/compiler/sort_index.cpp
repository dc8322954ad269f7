#include "compiler/compiler.h"

namespace vk::compiler {
namespace {

struct IndexRecord {
  std::uint8_t bytes[kIndexRecordBytes];
  std::uint32_t Id() const {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
  }
};

std::uint64_t Offset(std::uint32_t n) {
  return std::uint64_t{kIndexRecordBytes} * (n - 1);
}

IndexRecord ReadRecord(dosfs::File& index, std::uint32_t n) {
  IndexRecord r;
  index.ReadAt(Offset(n), r.bytes, kIndexRecordBytes);
  return r;
}

void WriteRecord(dosfs::File& index, std::uint32_t n, const IndexRecord& r) {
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
        IndexRecord a = ReadRecord(index, i);
        IndexRecord b = ReadRecord(index, j);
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
