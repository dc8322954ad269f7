#include "compiler/draw_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace vk::compiler {

// A worker's page and the buffers it draws with.
struct DrawAhead::Drawer {
  screen::Page page;
  ansi::Interpreter interpreter{page};
  ansi::DrawnPage drawn;
  PageRecord record;
};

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

DrawAhead::DrawAhead(unsigned threads) : threads_(std::max(1u, threads)) {}

DrawAhead::~DrawAhead() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void DrawAhead::Draw(std::vector<AheadPage*> screens, const ansi::Interpreter& start,
                     SharedContent before) {
  Job job{std::move(screens), start, start.OnPage().TextAttr(), std::move(before)};
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (workers_.size() < threads_) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        threads_ = static_cast<unsigned>(workers_.size());  // as many as the system gives
      }
    }
    queued = !workers_.empty();
    if (queued) jobs_.push_back(std::move(job));
  }
  if (queued) {
    work_.notify_one();
    return;
  }
  // No thread to be had: drawn here and now, as a worker would.
  if (!inline_) inline_ = std::make_unique<Drawer>();
  Run(job, *inline_);
}

void DrawAhead::Wait(const AheadPage& page) {
  page.drawn.wait(false, std::memory_order_acquire);
}

namespace {

// The bytes of the screen before a run drawn for its guess, at most.
constexpr std::size_t kGuessBytes = 4096;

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

void DrawAhead::Run(Job& job, Drawer& d) {
  d.interpreter.TakeStateOf(*job.start);
  d.page.SetTextAttr(job.startAttr);
  // The state a screen leaves comes from its last sequences: the end of the one before is
  // enough for a guess.
  if (job.before) {
    std::span<const std::uint8_t> before = job.before->Span();
    if (before.size() > kGuessBytes) before = before.last(kGuessBytes);
    ansi::DrawScreenBytes(d.interpreter, before, d.drawn);
  }
  for (AheadPage* ahead : job.screens) {
    try {
      DrawOne(d.page, d.interpreter, d.drawn, d.record, *ahead);
    } catch (const std::bad_alloc&) {
      // Without memory here the run draws the screen in its turn, where a failure ends it.
      ahead->from.reset();
    }
    ahead->drawn.store(true, std::memory_order_release);
    ahead->drawn.notify_one();
  }
}

void DrawAhead::Work() {
  auto d = std::make_unique<Drawer>();
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      work_.wait(hold, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Run(job, *d);
  }
}

}  // namespace vk::compiler
