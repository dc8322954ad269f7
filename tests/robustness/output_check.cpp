/*
 * Judges the files a run leaves by decoding them with the format's own functions and comparing the
 * results with each other or with the original bytes. CheckOutputs starts with DecodeData, which
 * cuts the data file into pages, and then ties index records to those pages by offset and by
 * recomputed id. The two screen checks work on bytes alone. The first fault found ends a check.
 */
#include "robustness/output_check.h"

#include <algorithm>
#include <set>

using namespace vk;

namespace vk::robust {
namespace {

// Empty when the plane expands whole, else what is wrong.
std::string Unpack(std::span<const std::uint8_t> packed, format::Plane& out) {
  // A fault can leave out partly filled, so callers drop the page when the text is not empty.
  format::PlaneResult r = format::UnpackPlane(packed, out);
  return r.fault == format::PlaneFault::None ? "" : format::DescribeFault(r);
}

}  // namespace

// On failure pages keeps the records read before the bad one, and the text names that record's
// byte offset. An empty file is a success with no pages.
std::string DecodeData(const Bytes& data, std::vector<Page>& pages) {
  pages.clear();
  std::size_t at = 0;
  while (at < data.size()) {
    std::string where = "record at " + std::to_string(at) + ": ";
    if (data.size() - at < format::kRecordHeaderBytes) return where + "header cut short";
    format::RecordHeader header = format::DecodeRecordHeader(data.data() + at);
    if (header.cleared > 1) return where + "cleared byte " + std::to_string(header.cleared);
    std::uint32_t c = header.charLength;
    std::uint32_t a = header.attrLength;
    // With both lengths capped at 4000, c + a is at most 8000, so the sum below cannot wrap.
    if (c < 24 || c > 4000 || a < 24 || a > 4000) return where + "plane length out of range";
    if (data.size() - at - format::kRecordHeaderBytes < c + a) return where + "cut short";
    Page page;
    page.offset = static_cast<std::uint32_t>(at);
    page.cleared = header.cleared == 1;
    const std::uint8_t* p = data.data() + at + format::kRecordHeaderBytes;
    if (std::string e = Unpack({p, c}, page.chars); !e.empty()) return where + "chars " + e;
    if (std::string e = Unpack({p + c, a}, page.attrs); !e.empty()) return where + "attrs " + e;
    pages.push_back(page);
    at += format::kRecordHeaderBytes + c + a;
  }
  return {};
}

std::string CheckOutputs(const Bytes& data, const Bytes& index, std::vector<std::uint32_t>* ids) {
  std::vector<Page> pages;
  if (std::string e = DecodeData(data, pages); !e.empty()) return "data file: " + e;
  if (index.size() % format::kIndexRecordBytes != 0) return "index size not a multiple of 8";
  std::size_t records = index.size() / format::kIndexRecordBytes;
  if (records != pages.size())
    return "index has " + std::to_string(records) + " records for " + std::to_string(pages.size()) +
           " pages";
  // Each offset is struck off once used. As the counts already agree, two records sharing an
  // offset fail here, and success means no page went unindexed.
  std::set<std::uint32_t> unused;
  for (const Page& p : pages) unused.insert(p.offset);
  std::uint32_t previous = 0;
  for (std::size_t r = 0; r < records; ++r) {
    auto [id, offset] = format::DecodeIndexRecord(index.data() + r * 8);
    std::string where = "index record " + std::to_string(r + 1) + ": ";
    // Equal neighbours pass, since two pages with the same content have the same id.
    if (r > 0 && id < previous) return where + "not sorted";
    previous = id;
    if (unused.erase(offset) != 1) return where + "offset is not a record start of its own";
    // clang 14 (the fuzzers') cannot capture a structured binding.
    auto page = std::find_if(pages.begin(), pages.end(),
                             [at = offset](const Page& p) { return p.offset == at; });
    if (format::ComputeScreenId(page->chars, page->attrs) != id)
      return where + "id is not the identity of its page";
    // Ids are appended without clearing the vector, and those before a later fault stay in it.
    if (ids) ids->push_back(id);
  }
  return {};
}

// Unchanged bytes count as Original even when they already carry a stamp, and stampedId is then
// left untouched.
AnsiState CheckAnsiFile(const Bytes& original, const Bytes& now, std::uint32_t* stampedId) {
  if (now == original) return AnsiState::Original;
  if (!format::PassesStampTest(now)) return AnsiState::Damaged;
  std::uint32_t id = format::StampedId(now);
  auto stamp = format::BuildStamp(id);
  // The stamp is rebuilt from the id it carries, so one that passes the test but differs in any
  // byte is still Damaged.
  if (!std::equal(stamp.begin(), stamp.end(), now.begin())) return AnsiState::Damaged;
  auto body = original.begin();
  if (format::PassesStampTest(original)) body += format::kStampBytes;
  // Both ranges have an end, so extra or missing bytes at the tail fail as well.
  if (!std::equal(body, original.end(), now.begin() + format::kStampBytes, now.end()))
    return AnsiState::Damaged;
  if (stampedId) *stampedId = id;
  return AnsiState::Stamped;
}

// A screen that had no stamp to begin with must be unchanged.
bool CheckRemoved(const Bytes& original, const Bytes& now) {
  if (now == original) return true;
  return format::PassesStampTest(original) &&
         std::equal(original.begin() + format::kStampBytes, original.end(), now.begin(), now.end());
}

}  // namespace vk::robust
