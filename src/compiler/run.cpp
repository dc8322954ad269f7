#include <algorithm>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "base/upper_case.h"
#include "compiler/commit.h"
#include "compiler/compiler.h"
#include "compiler/draw_ahead.h"
#include "screen/screen.h"
#include "session/fatal_stop.h"

namespace vk::compiler {
namespace {

// The drawn page is split as the files lay it out.
static_assert(std::is_same_v<screen::ScreenImage, format::PageBytes>);

void Show(const std::function<void()>& point) {
  if (point) point();
}

// Buffers of one run; fixed sizes, kept off the stack.
struct RunBuffers {
  ansi::DrawnPage drawn;
  PageRecord record;
  // A piece of a screen as read, behind room for the stamp.
  std::array<std::uint8_t, format::kStampBytes + ansi::kRenderPiece> piece;
  std::array<std::uint8_t, format::kStampBytes> start;  // the screen's first bytes
};

// A screen whose content kept changing while it was read is drawn this many times at most.
constexpr int kDrawTries = 3;

enum class Drawn { Stamped, ChangingWhileRead, ModeNotKept, NoNewName };

// Copies the old bytes from..size of the screen into its replacement at the same offsets.
void CopyInto(dosfs::Screen& screen, dosfs::File& temp, RunBuffers& b, std::uint64_t from) {
  const std::uint64_t size = screen.Size();
  std::uint8_t* piece = b.piece.data() + format::kStampBytes;
  for (std::uint64_t at = from; at < size;) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ansi::kRenderPiece, size - at));
    screen.file().ReadAt(at, piece, n);
    temp.WriteAt(at, piece, n);
    at += n;
  }
}

// Writes the stamp of a screen drawn whole as page id (a temporary; restamp when the 12
// bytes of an earlier stamp are to be replaced in place, which the commit does; rewrite
// when the directory takes no new name). stamped: the screen starts with a stamp, whose
// bytes are in b.start; temp: the temporary its content went to while it was read, or null
// when the screen is one piece, in b.piece behind room for the stamp, or read whole into
// content. Anything but Stamped leaves the screen as it was.
Drawn StampDrawn(dosfs::Screen& screen, RunBuffers& b, std::uint32_t id, bool stamped,
                 dosfs::File* temp, std::span<const std::uint8_t> content, bool& restamp,
                 bool& rewrite) {
  const bool inPlace = !screen.CanReplace();
  const auto stamp = format::BuildStamp(id);
  if (stamped) {
    // The same stamp again needs no write. Otherwise one 12-byte write in place (the size
    // stays), unless the file has other names: they keep the old content, so the new one
    // goes through a temporary and a rename.
    if (std::equal(stamp.begin(), stamp.end(), b.start.begin())) return Drawn::Stamped;
    if (screen.Links() > 1 && inPlace) return Drawn::NoNewName;
    if (screen.Links() > 1) {
      dosfs::File* copy = screen.BeginReplacement(format::kStampBytes, format::kStampBytes);
      if (!copy) return Drawn::ModeNotKept;
      copy->WriteAt(0, stamp.data(), stamp.size());
      CopyInto(screen, *copy, b, format::kStampBytes);
    } else {
      restamp = true;  // written in place at the commit, when no writer has it open
    }
  } else if (temp) {
    temp->WriteAt(0, stamp.data(), stamp.size());
  } else if (inPlace) {
    if (screen.Links() > 1) return Drawn::NoNewName;
    rewrite = true;
  } else {
    // One piece: the stamp and the content in one write.
    dosfs::File* whole = screen.BeginReplacement(format::kStampBytes, 0);
    if (!whole) return Drawn::ModeNotKept;
    if (content.size() > ansi::kRenderPiece) {
      whole->WriteAt(0, stamp.data(), stamp.size());
      whole->WriteAt(format::kStampBytes, content.data(), content.size());
    } else {
      std::copy(content.begin(), content.end(), b.piece.begin() + format::kStampBytes);
      std::copy(stamp.begin(), stamp.end(), b.piece.begin());
      whole->WriteAt(0, b.piece.data(), format::kStampBytes + screen.Size());
    }
  }
  return Drawn::Stamped;
}

// Draws the screen from its file in pieces and writes its stamped content as it goes; the
// page's id in id. ChangingWhileRead when the file changed while it was read, every time;
// ModeNotKept when its new content cannot have its owner and mode: the interpreter and the
// page's colours are then as before, and the screen unchanged.
Drawn DrawAndStamp(dosfs::Screen& screen, RunBuffers& b, std::uint32_t& id, bool& restamp,
                   bool& rewrite) {
  restamp = false;
  rewrite = false;
  for (int attempt = 0; attempt < kDrawTries; ++attempt) {
    ansi::DrawingMark mark;
    if (attempt > 0) {
      screen.DropReplacement();
      screen.TakeAsRead();
    }
    const std::uint64_t size = screen.Size();
    std::uint8_t* piece = b.piece.data() + format::kStampBytes;
    bool stamped = false;
    bool modeNotKept = false;
    // A directory that takes no new name: the screen is rewritten in place at the commit.
    const bool inPlace = !screen.CanReplace();
    dosfs::File* temp = nullptr;
    ansi::BeginDrawing();
    for (std::uint64_t at = 0; at < size;) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ansi::kRenderPiece, size - at));
      screen.file().ReadAt(at, piece, n);
      if (at == 0) {
        stamped = n >= format::kStampBytes && format::PassesStampTest({piece, format::kStampBytes});
        std::copy_n(piece, std::min<std::size_t>(n, format::kStampBytes), b.start.begin());
      }
      // A screen of more than one piece is copied as it is read, behind room for the stamp.
      if (!stamped && !inPlace && (temp || at + n < size)) {
        if (!temp) temp = screen.BeginReplacement(format::kStampBytes, 0);
        if (!temp) {
          modeNotKept = true;
          break;
        }
        temp->WriteAt(format::kStampBytes + at, piece, n);
      }
      ansi::DrawPiece({piece, n});
      at += n;
    }
    ansi::EndDrawing(b.drawn);
    if (modeNotKept) {
      mark.Restore();
      return Drawn::ModeNotKept;
    }
    if (!screen.Unchanged()) {
      mark.Restore();
      continue;
    }
    b.record.Identify(b.drawn.page);
    id = b.record.id;
    const Drawn drawn = StampDrawn(screen, b, id, stamped, temp, {}, restamp, rewrite);
    if (drawn != Drawn::Stamped) mark.Restore();
    return drawn;
  }
  return Drawn::ChangingWhileRead;
}

// A screen opened before its turn, and its page when drawn ahead.
struct Opened {
  std::string path;
  dosfs::Screen screen;
  bool refusedOpen = false;
  dosfs::Refusal refused;
  bool ahead = false;  // its content was read whole, for drawing ahead
  AheadPage page;
};

// The screens opened ahead at most, and their content read at most.
constexpr std::size_t kOpenAhead = 64;
constexpr std::uint64_t kAheadBytes = 1u << 20;
// A screen larger than this is drawn in its turn as it is read.
constexpr std::uint64_t kAheadFileBytes = 512u << 10;
// Pieces in which a screen is read ahead.
constexpr std::size_t kReadPiece = 256 * 1024;
// Screens drawn in turn by one worker: the guessed state is carried over one screen per
// this many.
constexpr std::size_t kAheadRun = 8;
// Nor more bytes than this in one run, so that a large screen holds up few after it.
constexpr std::size_t kAheadRunBytes = 64 * 1024;

unsigned DrawingThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, 8u) : 0;
}

// The tagged screens from their opening to the batch, in list order: opened and read a
// little ahead of their turn and drawn meanwhile by the workers, each stamped and batched in
// its turn.
class ScreensInOrder {
 public:
  struct Hooks {
    std::function<void(std::string_view dosPath, std::string_view diskPath, std::string_view why)>
        passOver;
    std::function<void()> captured;     // a page finished
    std::function<void()> startBatch;   // the batch is full: flushed while the next is drawn
    std::function<void()> commitBatch;  // the batch committed now
  };
  ScreensInOrder(const std::vector<std::string>& screens, const std::string& prefix,
                 dosfs::ScreenDirectory& directory, ScreenBatch& batch, Hooks hooks)
      : screens_(screens),
        prefix_(prefix),
        directory_(directory),
        batch_(batch),
        hooks_(std::move(hooks)) {}

  void CompileAll();

 private:
  void OpenAhead();
  void CompileOpened(Opened& o);
  // A screen drawn here, from the run's own state, as its file is read.
  void CompileInTurn(const std::string& path, dosfs::Screen& screen);
  void AddToBatch(dosfs::Screen&& screen, std::uint32_t id, std::span<const std::uint8_t> record,
                  bool restamp, bool rewrite);
  void PassOverDrawn(const std::string& path, const dosfs::Screen& screen, Drawn drawn);

  const std::vector<std::string>& screens_;
  const std::string& prefix_;
  dosfs::ScreenDirectory& directory_;
  ScreenBatch& batch_;
  Hooks hooks_;
  ansi::Interpreter& interpreter_ = ansi::ProgramInterpreter();
  std::unique_ptr<RunBuffers> buffers_ = std::make_unique<RunBuffers>();
  std::deque<std::unique_ptr<Opened>> window_;  // outlives the workers drawing into it
  DrawAhead ahead_{DrawingThreads()};
  std::uint64_t windowBytes_ = 0;
  std::size_t next_ = 0;
  // The next screen is a file the batch or the window holds already (listed twice, or by
  // another name): it waits until those before it are done.
  bool blocked_ = false;
};

void ScreensInOrder::AddToBatch(dosfs::Screen&& screen, std::uint32_t id,
                                std::span<const std::uint8_t> record, bool restamp, bool rewrite) {
  hooks_.captured();
  if (rewrite)
    batch_.AddRewrite(std::move(screen), id, record, format::BuildStamp(id));
  else if (restamp)
    batch_.AddRestamp(std::move(screen), id, record, format::BuildStamp(id));
  else
    batch_.Add(std::move(screen), id, record);
  if (batch_.Full()) hooks_.startBatch();
}

void ScreensInOrder::PassOverDrawn(const std::string& path, const dosfs::Screen& screen,
                                   Drawn drawn) {
  hooks_.passOver(path, screen.Path(),
                  drawn == Drawn::ModeNotKept ? dosfs::kModeNotKept
                  : drawn == Drawn::NoNewName ? "no write permission"
                                              : "changing while read");
}

void ScreensInOrder::CompileInTurn(const std::string& path, dosfs::Screen& screen) {
  std::uint32_t id = 0;
  bool restamp = false, rewrite = false;
  const Drawn drawn = DrawAndStamp(screen, *buffers_, id, restamp, rewrite);
  if (drawn != Drawn::Stamped) return PassOverDrawn(path, screen, drawn);
  buffers_->record.Pack(buffers_->drawn.cleared);
  AddToBatch(std::move(screen), id, {buffers_->record.bytes.data(), buffers_->record.length},
             restamp, rewrite);
}

void ScreensInOrder::OpenAhead() {
  if (window_.size() + kAheadRun > kOpenAhead) return;
  const std::size_t firstNew = window_.size();
  while (!blocked_ && next_ < screens_.size() && window_.size() < kOpenAhead &&
         windowBytes_ < kAheadBytes) {
    auto opened = std::make_unique<Opened>();
    Opened& o = *opened;
    o.path = screens_[next_];
    if (directory_.OpenScreen(o.path.substr(prefix_.size()), o.path, o.screen, o.refused) != 0) {
      o.refusedOpen = true;
    } else {
      bool held = batch_.Holds(o.screen);
      for (const auto& w : window_) held = held || w->screen.SameFileAs(o.screen);
      if (held) {
        blocked_ = true;
        break;
      }
      const std::uint64_t size = o.screen.Size();
      if (size <= kAheadFileBytes) {
        auto content = std::make_shared<Content>(static_cast<std::size_t>(size));
        for (std::uint64_t at = 0; at < size;) {
          auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, size - at));
          o.screen.file().ReadAt(at, content->bytes.get() + at, n);
          at += n;
        }
        o.page.content = std::move(content);
        o.ahead = true;
        windowBytes_ += size;
      }
    }
    window_.push_back(std::move(opened));
    ++next_;
  }
  // The new ones go to the workers in runs of screens next to each other. A run starts from
  // the state the ends of the screens before it leave when drawn from the run's state now;
  // the first screen still to come starts from the run's state itself.
  std::size_t i = firstNew;
  while (i < window_.size()) {
    if (!window_[i]->ahead) {
      ++i;
      continue;
    }
    std::vector<SharedContent> before;
    const std::size_t guessBytes = DrawAhead::GuessBytes(window_[i]->page);
    std::size_t beforeBytes = 0;
    for (std::size_t k = i; k-- > 0 && beforeBytes < guessBytes;) {
      if (window_[k]->refusedOpen) continue;
      if (!window_[k]->ahead) break;
      before.push_back(window_[k]->page.content);
      beforeBytes += before.back()->size;
    }
    std::reverse(before.begin(), before.end());
    std::vector<AheadPage*> run;
    std::size_t runBytes = 0;
    for (; i < window_.size() && run.size() < kAheadRun && runBytes < kAheadRunBytes; ++i) {
      if (window_[i]->refusedOpen) continue;
      if (!window_[i]->ahead) break;
      run.push_back(&window_[i]->page);
      runBytes += window_[i]->page.content->size;
    }
    ahead_.Draw(std::move(run), interpreter_, std::move(before));
  }
}

void ScreensInOrder::CompileOpened(Opened& o) {
  if (o.refusedOpen) return hooks_.passOver(o.path, o.refused.path, o.refused.reason);
  if (!o.ahead) return CompileInTurn(o.path, o.screen);
  ahead_.Wait(o.page);
  const std::span<const std::uint8_t> content = o.page.content->Span();
  windowBytes_ -= content.size();
  // Drawn from another state than the run's here, or changed since read: drawn again.
  if (!o.page.DrawnFrom(interpreter_)) return CompileInTurn(o.path, o.screen);
  if (!o.screen.Unchanged()) {
    o.screen.TakeAsRead();
    return CompileInTurn(o.path, o.screen);
  }
  ansi::DrawingMark mark(interpreter_);
  interpreter_.TakeStateOf(*o.page.to);
  interpreter_.OnPage().TakeDrawing(*o.page.page, o.page.scrolled);
  std::copy_n(content.begin(), std::min<std::size_t>(content.size(), format::kStampBytes),
              buffers_->start.begin());
  const bool stamped = content.size() >= format::kStampBytes &&
                       format::PassesStampTest({content.data(), format::kStampBytes});
  bool restamp = false, rewrite = false;
  const Drawn drawn =
      StampDrawn(o.screen, *buffers_, o.page.id, stamped, nullptr, content, restamp, rewrite);
  if (drawn != Drawn::Stamped) {
    mark.Restore();
    return PassOverDrawn(o.path, o.screen, drawn);
  }
  AddToBatch(std::move(o.screen), o.page.id, o.page.record, restamp, rewrite);
}

void ScreensInOrder::CompileAll() {
  for (;;) {
    OpenAhead();
    if (!window_.empty()) {
      std::unique_ptr<Opened> o = std::move(window_.front());
      window_.pop_front();
      CompileOpened(*o);
      continue;
    }
    if (next_ == screens_.size()) break;
    // The same file again: drawn as the earlier change left it. Closed meanwhile, as
    // another descriptor on it would read as a writer keeping it open.
    blocked_ = false;
    const std::string& path = screens_[next_++];
    const std::string name = path.substr(prefix_.size());
    dosfs::Screen screen;
    dosfs::Refusal refused;
    if (directory_.OpenScreen(name, path, screen, refused) != 0) {
      hooks_.passOver(path, refused.path, refused.reason);
      continue;
    }
    if (batch_.Holds(screen)) {
      screen = dosfs::Screen();
      hooks_.commitBatch();
      if (directory_.OpenScreen(name, path, screen, refused) != 0) {
        hooks_.passOver(path, refused.path, refused.reason);
        continue;
      }
    }
    CompileInTurn(path, screen);
  }
}

}  // namespace

std::string ScreenName(std::string_view entryName) {
  return base::UpperCased(entryName) + ".ANS";
}

void CompilationRun(const RunInputs& inputs, const RunDisplay& display) {
  if (!inputs.anyTagged) {
    Show(display.onNothingTagged);
    return;
  }
  Show(display.onRunStart);
  ansi::PreparePage();

  // Two runs at once would mix their stamps and pairs: no screen is read and nothing is
  // written while another run works on these data files.
  // The wait for either lock, the data files' or the board's, is said once.
  bool waitShown = false;
  const std::function<void()> onWaiting = [&] {
    if (!waitShown && display.onWaiting) display.onWaiting();
    waitShown = true;
  };
  DataFilesLock lock(inputs.dataFilesName, inputs.heldLock, onWaiting);
  if (lock.Result() == dosfs::LockResult::Busy) {
    if (display.onInUse) display.onInUse(kDataFilesInUse);
    return;
  }
  if (lock.Result() != dosfs::LockResult::Held) {
    if (display.onCreateFailed) display.onCreateFailed(kCannotCreate, lock.Why());
    return;
  }
  auto cannotCreate = [&](int error, const std::string& name) {
    if (display.onCreateFailed)
      display.onCreateFailed(kCannotCreate,
                             dosfs::Explain(error, "creating", name, dosfs::Intent::Create));
  };

  // Both files are written under temporary names and put in place only when complete, so
  // a run that fails or is killed leaves the earlier files as they were. What an earlier
  // run left is finished or removed first.
  PairOutputs out;
  if (std::string failed; int error = out.Create(inputs.dataFilesName, failed))
    return cannotCreate(error, failed);

  const std::string& prefix = inputs.ansiPrefix;
  auto passOver = [&](std::string_view dosPath, std::string_view diskPath,
                      std::string_view reason) {
    if (display.onPassedOver)
      display.onPassedOver(base::UpperCased(dosPath.substr(prefix.size())), diskPath, reason);
  };
  // The screens are opened beneath the directory opened once; their changes are flushed
  // in batches, and the directories once before the pair that names the stamps.
  // Without its directory no screen can be found: one line says why, not one per screen.
  dosfs::ScreenDirectory directory;
  if (int error = directory.Open(prefix); error != 0) {
    out.Discard();
    session::FatalStop(kNoAnsiFiles,
                       dosfs::Explain(error, "opening", prefix, dosfs::Intent::Search));
  }
  ScreenBatch batch;
  // One run at a time over one board, whatever its data files are called: taken after
  // the data files lock, always in that order. Each pause is a wait of the screen.
  if (!lock.Covers(*directory.Handle())) {
    const dosfs::LockResult board = directory.Lock([&] {
      onWaiting();
      screen::Delay(1);
    });
    if (board != dosfs::LockResult::Held) out.Discard();
    if (board == dosfs::LockResult::Busy) {
      if (display.onInUse) display.onInUse(kDataFilesInUse);
      return;
    }
    // A board that cannot be locked is not compiled: another run could fight over it.
    if (board != dosfs::LockResult::Held) {
      if (display.onCreateFailed)
        display.onCreateFailed(kCannotCreate, dosfs::Explain(dosfs::kAccessDenied, "locking",
                                                             prefix, dosfs::Intent::Search));
      return;
    }
  }
  RemoveScreenTemporaries(*directory.Handle());
  batch.KeepRecoveryCopiesIn(out.Dir(), out.DataName());
  // An earlier run that was killed may have renamed here without flushing the directory.
  batch.AlsoFlush(directory.Handle());
  // The pages' room at the outputs before any screen is touched: a full disk there ends
  // the run with every screen as it was.
  out.Reserve(static_cast<std::uint32_t>(inputs.screens.size()));
  const PassedOver batchPassOver = [&](const dosfs::Screen& screen, std::string_view why) {
    passOver(screen.Name(), screen.Path(), why);
  };
  const Committed toOutputs = [&](std::uint32_t id, std::span<const std::uint8_t> record) {
    out.Append(id, record);
  };
  auto commitBatch = [&] {
    Show(display.onFlushing);
    batch.Commit(batchPassOver, toOutputs);
  };
  // A full batch is flushed while the next one is drawn.
  auto startBatch = [&] {
    Show(display.onFlushing);
    batch.CommitInBackground(batchPassOver, toOutputs);
  };

  ScreensInOrder run(inputs.screens, prefix, directory, batch,
                     {passOver, [&] { Show(display.onScreenCaptured); }, startBatch, commitBatch});
  run.CompileAll();
  commitBatch();

  // Only pages whose screens were committed are in the outputs.
  if (out.Count() == 0) {
    out.Discard();
    session::FatalStop(kNoAnsiFiles);
  }
  out.Commit(batch, display.onSorting);
  batch.CloseReplaced();
  if (display.onCommitted) display.onCommitted(out.Count());
  lock.Release();  // the pair is in place; the closing notice may wait for a key
  Show(display.onRunDone);
}

}  // namespace vk::compiler
