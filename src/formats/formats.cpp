#include "formats/formats.h"

#include <algorithm>
#include <cstdio>

#include "dosfs/dosfs.h"

namespace vk::formats {
namespace {

std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char a = s[s.size() - tail.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != tail[i]) return false;
  }
  return true;
}

int ReadWhole(const std::string& name, Bytes& out) {
  dosfs::File file;
  if (int error = file.Open(name, dosfs::Mode::Read); error != 0) return error;
  out = file.ReadAll();
  file.Close();
  return 0;
}

}  // namespace

IndexEntry DecodeIndexEntry(const std::uint8_t* bytes) {
  return {Le(bytes, 4), Le(bytes + 4, 4)};
}

std::string PairName(std::string_view name) {
  if (EndsWithNoCase(name, ".vkd") || EndsWithNoCase(name, ".vki")) name.remove_suffix(4);
  return std::string(name);
}

int LoadPair(std::string_view name, Pair& pair, std::string& failedName) {
  std::string base = PairName(name);
  pair.dataName = base + ".vkd";
  pair.indexName = base + ".vki";
  if (int error = ReadWhole(pair.dataName, pair.data); error != 0) {
    failedName = pair.dataName;
    return error;
  }
  if (int error = ReadWhole(pair.indexName, pair.index); error != 0) {
    failedName = pair.indexName;
    return error;
  }
  return 0;
}

PlaneResult UnpackPlane(std::span<const std::uint8_t> packed, Plane& out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  int n = 0;
  std::size_t at = 0;
  while (at < packed.size()) {
    std::uint8_t b = packed[at];
    if (b != 0xFF) {
      if (n == compiler::kPlaneBytes) return {PlaneFault::TooLong, at, n};
      out[n++] = b;
      ++at;
      continue;
    }
    if (packed.size() - at < 3) return {PlaneFault::ItemCut, at, n};
    std::uint8_t value = packed[at + 1];
    int count = packed[at + 2];
    if (count == 0) return {PlaneFault::CountZero, at, n};
    if (count > kMaxCount) return {PlaneFault::CountTooLarge, at, n};
    if (n + count > compiler::kPlaneBytes) return {PlaneFault::TooLong, at, n};
    std::fill_n(out.begin() + n, count, value);
    n += count;
    at += 3;
  }
  if (n < compiler::kPlaneBytes) return {PlaneFault::TooShort, packed.size(), n};
  return {PlaneFault::None, packed.size(), n};
}

std::string DescribeFault(const PlaneResult& r) {
  switch (r.fault) {
    case PlaneFault::None:
      return "expands to 2000 bytes";
    case PlaneFault::CountZero:
      return "item with count 0 at packed byte " + std::to_string(r.at);
    case PlaneFault::CountTooLarge:
      return "item with a count above 252 at packed byte " + std::to_string(r.at);
    case PlaneFault::ItemCut:
      return "item cut off by the end of the plane at packed byte " + std::to_string(r.at);
    case PlaneFault::TooLong:
      return "expands past 2000 bytes at packed byte " + std::to_string(r.at);
    case PlaneFault::TooShort:
      return "expands to " + std::to_string(r.expanded) + " bytes, not 2000";
  }
  return {};
}

std::optional<RecordHeader> ReadHeader(std::span<const std::uint8_t> data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < compiler::kRecordHeaderBytes)
    return std::nullopt;
  const std::uint8_t* p = data.data() + offset;
  return RecordHeader{p[0], static_cast<std::uint16_t>(Le(p + 1, 2)),
                      static_cast<std::uint16_t>(Le(p + 3, 2))};
}

screen::ScreenImage Interleave(const Plane& chars, const Plane& attrs) {
  screen::ScreenImage image;
  for (int k = 0; k < compiler::kPlaneBytes; ++k) {
    image[2 * k] = chars[k];
    image[2 * k + 1] = attrs[k];
  }
  return image;
}

std::optional<Page> ReadPage(std::span<const std::uint8_t> data, std::size_t offset) {
  std::optional<RecordHeader> h = ReadHeader(data, offset);
  if (!h || data.size() - offset < h->Size()) return std::nullopt;
  std::span<const std::uint8_t> packed = data.subspan(offset + compiler::kRecordHeaderBytes);
  Plane chars, attrs;
  if (UnpackPlane(packed.first(h->charLength), chars).fault != PlaneFault::None)
    return std::nullopt;
  if (UnpackPlane(packed.subspan(h->charLength, h->attrLength), attrs).fault != PlaneFault::None)
    return std::nullopt;
  return Page{Interleave(chars, attrs), h->cleared != 0};
}

int ReadStamps(std::string_view dir, std::vector<StampedScreen>& out) {
  std::string prefix(dir);
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\' && prefix.back() != ':')
    prefix += '/';
  dosfs::DirSearch search;
  std::string name;
  int result = search.Start(prefix + "*.ANS", name);
  for (; result == 0; result = search.Next(name)) {
    dosfs::File file;
    StampedScreen screen{name, std::nullopt};
    // Directories and unreadable entries carry no stamp a board could send.
    if (file.Open(prefix + name, dosfs::Mode::Read) == 0) {
      std::uint8_t start[compiler::kStampBytes];
      if (file.Size() >= compiler::kStampBytes) {
        file.Read(start, sizeof start);
        if (compiler::PassesStampTest(start)) screen.screenId = compiler::StampedId(start);
      }
      file.Close();
    }
    out.push_back(std::move(screen));
  }
  return result == dosfs::kNoMoreFiles ? 0 : result;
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
