// Interpreter throughput: an ansi::Interpreter on a page of its own against libvterm feeding an
// 80x25 screen, on the same files in the same run. Bytes counted are the files' own bytes.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "screen/screen.h"
#include "screengen.h"

using namespace vk;

namespace {

constexpr int kGeneratedScreens = 200;
const char* const kCorpusDir = VK_CORPUS_DIR;

struct InputSet {
  std::vector<std::vector<std::uint8_t>> files;  // as the program reads them
  std::vector<std::string> utf8;                 // the same files for libvterm
  std::int64_t bytes = 0;                        // original bytes, the unit counted
};

// libvterm reads 0x9B as a control and 0xB0 as '0' in 8-bit mode, so it gets the glyphs
// as UTF-8; the bytes below 0x80 (the escape sequences) pass unchanged.
std::string ToUtf8(const std::vector<std::uint8_t>& cp437) {
  static iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open IBM437");
    std::exit(1);
  }
  std::string out(cp437.size() * 3 + 16, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(cp437.data()));
  std::size_t inLeft = cp437.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
    std::perror("iconv");
    std::exit(1);
  }
  out.resize(out.size() - outLeft);
  return out;
}

void Add(InputSet& set, std::vector<std::uint8_t> file) {
  set.bytes += static_cast<std::int64_t>(file.size());
  set.utf8.push_back(ToUtf8(file));
  set.files.push_back(std::move(file));
}

const InputSet& Generated() {
  static const InputSet set = [] {
    InputSet s;
    for (int n = 1; n <= kGeneratedScreens; ++n) Add(s, screengen::MenuScreen(n));
    return s;
  }();
  return set;
}

InputSet LoadCorpus() {
  InputSet s;
  std::vector<std::string> names;
  if (DIR* d = opendir(kCorpusDir)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(std::string(kCorpusDir) + "/" + name, std::ios::binary);
    Add(s, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  return s;
}

const InputSet& Corpus() {
  static const InputSet set = LoadCorpus();
  return set;
}

// Each file drawn and captured as the compilation run does.
void Interpreter(benchmark::State& state, const InputSet& set) {
  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::DrawnPage drawn;
  for (auto _ : state) {
    for (const auto& file : set.files) ansi::DrawScreenBytes(interpreter, file, drawn);
    benchmark::DoNotOptimize(drawn.page.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * set.bytes);
  state.counters["files"] = static_cast<double>(set.files.size());
}

void DropOutput(const char*, size_t, void*) {}

void Libvterm(benchmark::State& state, const InputSet& set) {
  VTerm* vt = vterm_new(screen::kRows, screen::kColumns);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, DropOutput, nullptr);
  VTermScreen* vs = vterm_obtain_screen(vt);
  vterm_screen_reset(vs, 1);
  for (auto _ : state) {
    for (const std::string& file : set.utf8) {
      vterm_screen_reset(vs, 1);
      vterm_input_write(vt, file.data(), file.size());
    }
    benchmark::ClobberMemory();
  }
  vterm_free(vt);
  state.SetBytesProcessed(state.iterations() * set.bytes);
  state.counters["files"] = static_cast<double>(set.files.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const InputSet& generated = Generated();
  benchmark::RegisterBenchmark("Interpreter/generated", Interpreter, std::cref(generated))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Libvterm/generated", Libvterm, std::cref(generated))
      ->Unit(benchmark::kMillisecond);
  const InputSet& corpus = Corpus();
  if (!corpus.files.empty()) {
    benchmark::RegisterBenchmark("Interpreter/corpus", Interpreter, std::cref(corpus))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Libvterm/corpus", Libvterm, std::cref(corpus))
        ->Unit(benchmark::kMillisecond);
  } else {
    std::fprintf(stderr, "no corpus at %s: skipping it\n", kCorpusDir);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
