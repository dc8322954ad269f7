// libFuzzer target: a damaged or hostile pair of compiled files, as vkview reads it. The
// first two bytes give the index file's length, the rest after it is the data file. Every
// reader must stay within the bytes, and a pair that check passes must give back a page
// for each index record whose identity is that record's ScreenId.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/formats.h"
#include "picture/picture.h"

using namespace vk;

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t rest = size - 2;
  const std::size_t indexBytes = ((std::size_t{bytes[0]} << 8) | bytes[1]) % (rest + 1);
  formats::Pair pair;
  pair.dataName = "FUZZ.vkd";
  pair.indexName = "FUZZ.vki";
  pair.index.assign(bytes + 2, bytes + 2 + indexBytes);
  pair.data.assign(bytes + 2 + indexBytes, bytes + size);

  const formats::CheckReport report = formats::CheckPair(pair);
  if (report.indexRecords != pair.IndexCount()) Broken("index records miscounted");
  for (const formats::Problem& p : report.problems)
    if (p.where.empty() || p.what.empty()) Broken("a problem that names nothing");
  for (std::size_t k = 0; k < pair.IndexCount(); ++k) {
    const formats::IndexRecord e = pair.Entry(k);
    std::optional<formats::Page> page = formats::ReadPage(pair.data, e.offset);
    if (!page) {
      if (report.problems.empty()) Broken("check passed a record that cannot be read");
      continue;
    }
    // The text forms of any page that can be read.
    if (picture::DumpText(page->image).empty() || picture::ColourText(page->image).empty())
      Broken("a page without text");
    picture::PlainText(page->image);
    if (report.problems.empty()) {
      format::Plane chars, attrs;
      format::SplitPage(page->image, chars, attrs);
      if (format::ComputeScreenId(chars, attrs) != e.screenId)
        Broken("check passed a ScreenId that is not its page's identity");
    }
  }
  return 0;
}
