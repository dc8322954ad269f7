#include "compiler/draw_ahead.h"

#include <algorithm>
#include <new>

namespace vk::compiler {

void PageRecord::Identify(const screen::ScreenImage& page) {
  format::SplitPage(page, chars, attrs);
  id = format::ComputeScreenId(chars, attrs);
}

void PageRecord::Pack(bool cleared) {
  format::PackPlane(chars, packedChars);
  format::PackPlane(attrs, packedAttrs);
  auto header = format::EncodeRecordHeader(
      {static_cast<std::uint8_t>(cleared ? 1 : 0), packedChars.length, packedAttrs.length});
  std::uint8_t* out = std::copy(header.begin(), header.end(), bytes.data());
  out = std::copy_n(packedChars.bytes.begin(), packedChars.length, out);
  out = std::copy_n(packedAttrs.bytes.begin(), packedAttrs.length, out);
  length = static_cast<std::size_t>(out - bytes.data());
}

namespace {

// The page's attribute as the run's preparation of the page for a file leaves it.
constexpr std::uint8_t Prepared(std::uint8_t attr) {
  return attr & 0x8F;
}

}  // namespace

bool AheadPage::DrawnFrom(const ansi::Interpreter& interpreter) const {
  return from && from->CarriesSameAs(interpreter) &&
         Prepared(fromAttr) == Prepared(interpreter.OnPage().TextAttr());
}

void DrawAhead::Draw(std::vector<AheadPage*> screens, const ansi::Interpreter& start,
                     std::vector<SharedContent> before) {
  workers_.Post([job = Job{std::move(screens), start, start.OnPage().TextAttr(),
                           std::move(before)}] { Run(job); });
}

void DrawAhead::Wait(const AheadPage& page) {
  page.drawn.wait(false, std::memory_order_acquire);
}

namespace {

// A worker's page and the buffers it draws with, its own from its first screen on.
struct Drawer {
  screen::Page page;
  ansi::Interpreter interpreter{page};
  ansi::DrawnPage drawn;
  PageRecord record;
};

void DrawOne(screen::Page& page, ansi::Interpreter& interpreter, ansi::DrawnPage& drawn,
             PageRecord& record, AheadPage& ahead) {
  ahead.from.emplace(interpreter);
  ahead.fromAttr = page.TextAttr();
  const std::uint32_t scrolledBefore = page.ScrolledLines();
  ansi::DrawScreenBytes(interpreter, ahead.content->Span(), drawn);
  ahead.to.emplace(interpreter);
  ahead.page = std::make_unique<screen::Page>(page);
  ahead.scrolled = page.ScrolledLines() - scrolledBefore;
  record.Identify(drawn.page);
  record.Pack(drawn.cleared);
  ahead.id = record.id;
  ahead.record.assign(record.bytes.begin(), record.bytes.begin() + record.length);
}

}  // namespace

void DrawAhead::Run(const Job& job) {
  // Without memory here the run draws a screen in its turn, where a failure ends it.
  auto given = [](AheadPage& ahead, bool drawn) {
    if (!drawn) ahead.from.reset();
    ahead.drawn.store(true, std::memory_order_release);
    ahead.drawn.notify_one();
  };
  thread_local std::unique_ptr<Drawer> mine;
  try {
    if (!mine) mine = std::make_unique<Drawer>();
  } catch (const std::bad_alloc&) {
    for (AheadPage* ahead : job.screens) given(*ahead, false);
    return;
  }
  Drawer& d = *mine;
  d.interpreter.TakeStateOf(*job.start);
  d.page.SetTextAttr(job.startAttr);
  // The state a screen leaves comes from its last sequences, and from the screens before
  // it where it sets little: the last bytes of those before are enough for a guess.
  const std::size_t most = job.screens.empty() ? 0 : GuessBytes(*job.screens.front());
  std::size_t from = job.before.size(), bytes = 0;
  while (from > 0 && bytes < most) bytes += job.before[--from]->size;
  for (std::size_t k = from; k < job.before.size(); ++k) {
    std::span<const std::uint8_t> before = job.before[k]->Span();
    if (bytes > most) before = before.last(before.size() - (bytes - most));
    bytes = most;
    ansi::DrawScreenBytes(d.interpreter, before, d.drawn);
  }
  for (AheadPage* ahead : job.screens) {
    bool drawn = true;
    try {
      DrawOne(d.page, d.interpreter, d.drawn, d.record, *ahead);
    } catch (const std::bad_alloc&) {
      drawn = false;
    }
    given(*ahead, drawn);
  }
}

}  // namespace vk::compiler
