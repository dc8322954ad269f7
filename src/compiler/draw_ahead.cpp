#include "compiler/draw_ahead.h"

#include <algorithm>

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
  {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.push_back(std::move(job));
    if (workers_.size() < threads_) workers_.emplace_back([this] { Work(); });
  }
  work_.notify_one();
}

void DrawAhead::Wait(const AheadPage& page) {
  page.drawn.wait(false, std::memory_order_acquire);
}

void DrawAhead::Work() {
  // On the stack: the buffers of a page are the worker's own.
  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::DrawnPage drawn;
  PageRecord record;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      work_.wait(hold, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    interpreter.TakeStateOf(*job.start);
    page.SetTextAttr(job.startAttr);
    if (job.before) ansi::DrawScreenBytes(interpreter, job.before->Span(), drawn);
    for (AheadPage* ahead : job.screens) {
      ahead->from.emplace(interpreter);
      ahead->fromAttr = page.TextAttr();
      const std::uint32_t scrolledBefore = page.ScrolledLines();
      ansi::DrawScreenBytes(interpreter, ahead->content->Span(), drawn);
      ahead->to.emplace(interpreter);
      ahead->page = std::make_unique<screen::Page>(page);
      ahead->scrolled = page.ScrolledLines() - scrolledBefore;
      record.Identify(drawn.page);
      record.Pack(drawn.cleared);
      ahead->id = record.id;
      ahead->record.assign(record.bytes.begin(), record.bytes.begin() + record.length);
      ahead->drawn.store(true, std::memory_order_release);
      ahead->drawn.notify_one();
    }
  }
}

}  // namespace vk::compiler
