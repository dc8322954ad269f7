#include "formats/formats.h"

#include <algorithm>
#include <cstdio>

#include "base/upper_case.h"
#include "dosfs/dosfs.h"

namespace vk::formats {
namespace {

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
  if (offset > data.size() || data.size() - offset < format::kRecordHeaderBytes)
    return std::nullopt;
  return format::DecodeRecordHeader(data.data() + offset);
}

std::optional<Page> ReadPage(std::span<const std::uint8_t> data, std::size_t offset) {
  std::optional<RecordHeader> h = ReadHeader(data, offset);
  if (!h || data.size() - offset < h->Size()) return std::nullopt;
  std::span<const std::uint8_t> packed = data.subspan(offset + format::kRecordHeaderBytes);
  Plane chars, attrs;
  if (UnpackPlane(packed.first(h->charLength), chars).fault != PlaneFault::None)
    return std::nullopt;
  if (UnpackPlane(packed.subspan(h->charLength, h->attrLength), attrs).fault != PlaneFault::None)
    return std::nullopt;
  return Page{format::JoinPlanes(chars, attrs), h->cleared != 0};
}

base::Result<std::vector<StampedScreen>, dosfs::IoError> ReadStamps(std::string_view dir) {
  std::vector<StampedScreen> out;
  std::string prefix(dir);
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\' && prefix.back() != ':')
    prefix += '/';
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
  if (result != dosfs::kNoMoreFiles)
    return dosfs::IoError{result, "searching", std::string(dir), prefix, "cannot be searched"};
  return out;
}

std::string HexId(std::uint32_t id) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", id);
  return text;
}

std::optional<std::uint32_t> ParseHexId(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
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
