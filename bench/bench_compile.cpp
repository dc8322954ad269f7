// The per-page work of a compilation run (planes, packing, identity), the in-file index
// sort, and the case-insensitive lookup of a screen file in directories of growing size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "compiler/compiler.h"
#include "dosfs/dosfs.h"
#include "screen/screen.h"
#include "screengen.h"

using namespace vk;

namespace {

// Screens 1 to 32 are drawn ahead and measured in rotation, so the figure is not tied to one page.
constexpr int kTypicalPages = 32;

screen::ScreenImage BlankPage() {
  screen::ScreenImage page;
  // A cell is two bytes, character at the even offset and attribute at the odd one, so each plane
  // becomes one byte repeated.
  for (int i = 0; i < screen::kImageBytes; i += 2) {
    page[i] = ' ';
    page[i + 1] = 0x07;
  }
  return page;
}

// Both planes alternate 0xFF with another byte: the longest packing there is.
screen::ScreenImage WorstPage() {
  screen::ScreenImage page;
  // k counts cells, not bytes: cell 0 gets 'A' and 0x1E, cell 1 gets 0xFF twice, so the character
  // plane reads 41 FF 41 FF and the attribute plane 1E FF 1E FF.
  for (int k = 0; k < screen::kImageBytes / 2; ++k) {
    page[2 * k] = k % 2 ? 0xFF : 'A';
    page[2 * k + 1] = k % 2 ? 0xFF : 0x1E;
  }
  return page;
}

// Pages the generated screens draw.
std::vector<screen::ScreenImage> TypicalPages() {
  std::vector<screen::ScreenImage> pages;
  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::DrawnPage drawn;
  for (int n = 1; n <= kTypicalPages; ++n) {
    // The interpreter and the result are reused for every screen; push_back copies the page before
    // the next draw replaces it.
    ansi::DrawScreenBytes(interpreter, screengen::MenuScreen(n), drawn);
    pages.push_back(drawn.page);
  }
  return pages;
}

// What the run does with one captured page.
struct PageWork {
  format::Plane chars, attrs;
  format::PackedPlane packedChars, packedAttrs;

  std::uint32_t Run(const screen::ScreenImage& page) {
    // The split must come first: the identity and both packings read the planes it fills, and the
    // identity is taken from the unpacked bytes.
    format::SplitPage(page, chars, attrs);
    std::uint32_t id = format::ComputeScreenId(chars, attrs);
    format::PackPlane(chars, packedChars);
    format::PackPlane(attrs, packedAttrs);
    return id;
  }
};

void Pages(benchmark::State& state, const std::vector<screen::ScreenImage>& pages) {
  PageWork work;
  std::size_t next = 0;
  std::uint64_t packed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(work.Run(pages[next]));
    packed += work.packedChars.length + work.packedAttrs.length;
    // Wraps without a division in the timed loop; pages must hold at least one page.
    if (++next == pages.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  // kAvgIterations divides the sum by the iterations, which gives the mean packed size of a page,
  // both planes together.
  state.counters["packed_bytes"] =
      benchmark::Counter(static_cast<double>(packed), benchmark::Counter::kAvgIterations);
}

std::string TempDirectory() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vk-bench-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable copy with its own
  // terminating zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return buf.data();
}

// Made at the first call and the same from then on. The rmdir at the end of main succeeds only on
// an empty directory, so each benchmark removes what it put here.
const std::string& Scratch() {
  static const std::string dir = TempDirectory();
  return dir;
}

// Records in compile order: ids in no order, offsets rising.
std::vector<std::uint8_t> UnsortedIndex(int records) {
  std::vector<std::uint8_t> bytes;
  // A fixed seed gives the same order in every run. It must not be zero, because the shifts and
  // xors below would then yield zero for ever.
  std::uint32_t x = 0x9E3779B9u;
  std::uint32_t offset = 0;
  for (int n = 0; n < records; ++n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    auto record = format::EncodeIndexRecord({x, offset});
    bytes.insert(bytes.end(), record.begin(), record.end());
    offset += 1500;
  }
  return bytes;
}

void SortIndex(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t> unsorted = UnsortedIndex(records);
  std::string path = Scratch() + "/SORT" + std::to_string(records) + ".VKI";
  dosfs::File file;
  {
    // The library may call this function several times for one size; each call starts from an
    // empty file.
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ::close(fd);
  }
  if (file.OpenPath(path, dosfs::Mode::ReadWrite, path) != 0) {
    state.SkipWithError("cannot open the index file");
    return;
  }
  for (auto _ : state) {
    // The sort leaves the file in order, so the unsorted records are written back before each
    // iteration, with the clock stopped.
    state.PauseTiming();
    file.WriteAt(0, unsorted.data(), unsorted.size());
    state.ResumeTiming();
    compiler::SortIndexFile(file, 1, static_cast<std::uint32_t>(records));
  }
  file.Close();
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * records);
}

// A directory of upper-case .ANS files, as a SysOp has them; the run asks for NAME.ans.
void Lookup(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string dir = Scratch() + "/DIR" + std::to_string(files);
  ::mkdir(dir.c_str(), 0755);
  for (int n = 1; n <= files; ++n) {
    // The files stay empty, as only their names matter to the lookup.
    std::string path = dir + "/" + screengen::ScreenName(n) + ".ANS";
    ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  std::vector<std::string> asked;
  // Built before the loop, so that joining the strings is not timed.
  for (int n = 1; n <= files; ++n) asked.push_back(dir + "/" + screengen::ScreenName(n) + ".ans");
  std::size_t next = 0;
  for (auto _ : state) {
    dosfs::Lookup found = dosfs::Resolve(asked[next]);
    if (found.error != 0) {
      state.SkipWithError("lookup failed");
      // The loop must be left after SkipWithError; the removal of the files below still runs.
      break;
    }
    benchmark::DoNotOptimize(found.path.data());
    if (++next == asked.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  for (int n = 1; n <= files; ++n)
    ::unlink((dir + "/" + screengen::ScreenName(n) + ".ANS").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The benchmarks are registered with references and run later, so these vectors must outlive the
  // registration.
  static const std::vector<screen::ScreenImage> blank{BlankPage()};
  static const std::vector<screen::ScreenImage> typical = TypicalPages();
  static const std::vector<screen::ScreenImage> worst{WorstPage()};
  benchmark::RegisterBenchmark("Page/blank", Pages, std::cref(blank));
  benchmark::RegisterBenchmark("Page/typical", Pages, std::cref(typical));
  benchmark::RegisterBenchmark("Page/worst", Pages, std::cref(worst));
  // Each Arg is a run of its own and arrives as state.range(0), here the number of records.
  benchmark::RegisterBenchmark("SortIndexFile", SortIndex)
      ->Arg(100)
      ->Arg(1000)
      ->Arg(3000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Resolve", Lookup)
      ->Arg(100)
      ->Arg(1000)
      ->Arg(3000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::rmdir(Scratch().c_str());
  return 0;
}
