/*
 * Turns a pair of compiled files back into headers and pages, and lists the stamps that a
 * directory's screen files carry. LoadPair takes both files into memory, where the free functions
 * and a PairReader built on the Pair can use them; PairReader::Open works on the disk files
 * through two windows instead. Both routes end in the free ReadPage, which tests the header,
 * unpacks the two planes and joins them. A record that is cut short gives nullopt, while LoadPair
 * and ReadStamps catch an IoError and return it.
 */
#include "formats/formats.h"

#include <algorithm>
#include <cstdio>

#include "base/upper_case.h"
#include "dosfs/dosfs.h"

namespace vk::formats {
namespace {

// The length test comes first: for a shorter name the unsigned subtraction would wrap and substr
// would throw.
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && base::SameIgnoringCase(s.substr(s.size() - tail.size()), tail);
}

// Throws IoError for a refused open as for a failed read.
Bytes ReadWhole(const std::string& name) {
  dosfs::File file = dosfs::OpenOrEnd(name, dosfs::Mode::Read);
  Bytes out = file.ReadAll();
  file.Close();
  return out;
}

}  // namespace

std::string PairName(std::string_view name) {
  // One ending at most is dropped: "A.vkd.vki" becomes "A.vkd".
  if (EndsWithNoCase(name, ".vkd") || EndsWithNoCase(name, ".vki")) name.remove_suffix(4);
  return std::string(name);
}

base::Result<Pair, dosfs::IoError> LoadPair(std::string_view name) {
  Pair pair;
  std::string base = PairName(name);
  pair.dataName = base + ".vkd";
  pair.indexName = base + ".vki";
  try {
    pair.data = ReadWhole(pair.dataName);
    pair.index = ReadWhole(pair.indexName);
  } catch (const dosfs::IoError& failed) {
    return failed;
  }
  return pair;
}

std::optional<RecordHeader> ReadHeader(std::span<const std::uint8_t> data, std::size_t offset) {
  // Testing offset first keeps the subtraction from wrapping, and no sum is formed that could
  // overflow. With 12 bytes of data, offset 8 leaves 4, too few for a five-byte header.
  if (offset > data.size() || data.size() - offset < format::kRecordHeaderBytes)
    return std::nullopt;
  return format::DecodeRecordHeader(data.data() + offset);
}

std::optional<Page> ReadPage(std::span<const std::uint8_t> data, std::size_t offset) {
  std::optional<RecordHeader> h = ReadHeader(data, offset);
  // ReadHeader vouches for the header bytes only. The planes need this test too, since first and
  // subspan do not check their ranges.
  if (!h || data.size() - offset < h->Size()) return std::nullopt;
  std::span<const std::uint8_t> packed = data.subspan(offset + format::kRecordHeaderBytes);
  Plane chars, attrs;
  if (UnpackPlane(packed.first(h->charLength), chars).fault != PlaneFault::None)
    return std::nullopt;
  if (UnpackPlane(packed.subspan(h->charLength, h->attrLength), attrs).fault != PlaneFault::None)
    return std::nullopt;
  return Page{format::JoinPlanes(chars, attrs), h->cleared != 0};
}

// The Pair is borrowed, not copied: it must outlive the reader and keep its buffers unchanged, as
// the sizes are taken once here.
PairReader::PairReader(const Pair& pair)
    : memory_(&pair),
      dataName_(pair.dataName),
      indexName_(pair.indexName),
      dataSize_(pair.data.size()),
      indexSize_(pair.index.size()) {}

int PairReader::Open(std::string_view name, std::string& failedName) {
  std::string base = PairName(name);
  dataName_ = base + ".vkd";
  indexName_ = base + ".vki";
  if (int error = dataFile_.Open(dataName_, dosfs::Mode::Read); error != 0) {
    failedName = dataName_;
    return error;
  }
  if (int error = indexFile_.Open(indexName_, dosfs::Mode::Read); error != 0) {
    failedName = indexName_;
    return error;
  }
  // Set only after both opens succeed; Read clips its requests to these sizes.
  dataSize_ = dataFile_.Size();
  indexSize_ = indexFile_.Size();
  return 0;
}

// The flag and w must name the same file. The span points into the Pair or into w, so the next
// refill of w ends its life.
std::span<const std::uint8_t> PairReader::Read(bool data, Window& w, std::uint64_t offset,
                                               std::size_t count) {
  const std::uint64_t size = data ? dataSize_ : indexSize_;
  if (offset >= size) return {};
  // Near the end fewer bytes come back: size 100, offset 96 and count 5 give 4.
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
  if (memory_)
    return std::span<const std::uint8_t>(data ? memory_->data : memory_->index)
        .subspan(static_cast<std::size_t>(offset), count);
  // A request that runs over the window's end reloads from its own offset, so the result stays one
  // contiguous span.
  if (offset < w.start || offset + count > w.start + w.bytes.size()) {
    // Read ahead: the walks go forward through both files.
    const std::size_t ahead = data ? 64 * 1024 : 8 * 1024;
    w.start = offset;
    // A request larger than the read-ahead still fits, and the load stops at the end of the file:
    // 10000 index bytes at offset 8000 load 2000, not 8192.
    w.bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(ahead, count), size - offset)));
    (data ? dataFile_ : indexFile_).ReadAt(offset, w.bytes.data(), w.bytes.size());
  }
  return std::span<const std::uint8_t>(w.bytes).subspan(static_cast<std::size_t>(offset - w.start),
                                                        count);
}

IndexRecord PairReader::Entry(std::uint64_t k) {
  return format::DecodeIndexRecord(
      Read(false, index_, k * format::kIndexRecordBytes, format::kIndexRecordBytes).data());
}

std::span<const std::uint8_t> PairReader::Data(std::uint64_t offset, std::size_t count) {
  return Read(true, data_, offset, count);
}

std::optional<RecordHeader> PairReader::Header(std::uint64_t offset) {
  std::span<const std::uint8_t> h = Data(offset, format::kRecordHeaderBytes);
  if (h.size() < format::kRecordHeaderBytes) return std::nullopt;
  return format::DecodeRecordHeader(h.data());
}

std::optional<Page> PairReader::ReadPage(std::uint64_t offset) {
  std::optional<RecordHeader> h = Header(offset);
  if (!h) return std::nullopt;
  // The record is handed over as a buffer starting at 0. If the file ends early the buffer is
  // short, and the free ReadPage refuses it.
  return formats::ReadPage(Data(offset, h->Size()), 0);
}

base::Result<std::vector<StampedScreen>, dosfs::IoError> ReadStamps(std::string_view dir) {
  std::vector<StampedScreen> out;
  const std::string prefix = dosfs::DirPrefix(dir);
  dosfs::DirSearch search;
  std::string name;
  int result = search.Start(prefix + "*.ANS", name);
  try {
    for (; result == 0; result = search.Next(name)) {
      // Two spellings of one name are one screen to the board, as to the search.
      if (std::any_of(out.begin(), out.end(),
                      [&](const StampedScreen& s) { return s.name == name; }))
        continue;
      dosfs::File file;
      StampedScreen screen{name, std::nullopt};
      // Directories and unreadable entries carry no stamp a board could send.
      if (file.Open(prefix + name, dosfs::Mode::Read) == 0) {
        std::uint8_t start[format::kStampBytes];
        // Shorter files are not read at all; they stay in the list without a ScreenId.
        if (file.Size() >= format::kStampBytes) {
          file.Read(start, sizeof start);
          if (format::PassesStampTest(start)) screen.screenId = format::StampedId(start);
        }
        file.Close();
      }
      out.push_back(std::move(screen));
    }
  } catch (const dosfs::IoError& failed) {
    return failed;
  }
  // Running out of names is the one normal end, even when Start reports it and the loop never
  // runs.
  if (result != dosfs::kNoMoreFiles)
    return dosfs::IoError{result, "searching", std::string(dir), prefix, "cannot be searched"};
  return out;
}

std::string HexId(std::uint32_t id) {
  // Eight digits and the closing zero; 0x2A gives "0000002A".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", id);
  return text;
}

std::optional<std::uint32_t> ParseHexId(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // Eight digits fill 32 bits, so the shifts below lose nothing. A bare "0x" keeps its prefix and
  // fails at the 'x'.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

}  // namespace vk::formats
