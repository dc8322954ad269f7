#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "base/upper_case.h"
#include "compiler/commit.h"
#include "compiler/compiler.h"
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
  format::Plane chars;
  format::Plane attrs;
  format::PackedPlane packedChars;
  format::PackedPlane packedAttrs;
  std::array<std::uint8_t, format::kRecordHeaderBytes + 2 * format::kMaxPacked> record;
  // A piece of a screen as read, behind room for the stamp.
  std::array<std::uint8_t, format::kStampBytes + ansi::kRenderPiece> piece;
  std::array<std::uint8_t, format::kStampBytes> start;  // the screen's first bytes
};

// The page's packed record into the run's buffer: its length.
std::size_t PackRecord(RunBuffers& b) {
  format::PackPlane(b.chars, b.packedChars);
  format::PackPlane(b.attrs, b.packedAttrs);
  std::uint8_t* record = b.record.data();
  auto header = format::EncodeRecordHeader({static_cast<std::uint8_t>(b.drawn.cleared ? 1 : 0),
                                            b.packedChars.length, b.packedAttrs.length});
  std::copy(header.begin(), header.end(), record);
  std::size_t n = format::kRecordHeaderBytes;
  std::copy_n(b.packedChars.bytes.begin(), b.packedChars.length, record + n);
  n += b.packedChars.length;
  std::copy_n(b.packedAttrs.bytes.begin(), b.packedAttrs.length, record + n);
  n += b.packedAttrs.length;
  return n;
}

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

// Draws the screen from its file in pieces and writes its stamped content as it goes (a
// temporary; restamp when the 12 bytes of an earlier stamp are to be replaced in place,
// which the commit does); the page's id in id. ChangingWhileRead when the file changed while it was
// read, every time; ModeNotKept when its new content cannot have its owner and mode: the
// interpreter and the page's colours are then as before, and the screen unchanged.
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
    format::SplitPage(b.drawn.page, b.chars, b.attrs);
    id = format::ComputeScreenId(b.chars, b.attrs);
    const auto stamp = format::BuildStamp(id);
    if (stamped) {
      // The same stamp again needs no write. Otherwise one 12-byte write in place (the size
      // stays), unless the file has other names: they keep the old content, so the new one
      // goes through a temporary and a rename.
      if (std::equal(stamp.begin(), stamp.end(), b.start.begin())) return Drawn::Stamped;
      if (screen.Links() > 1 && inPlace) {
        mark.Restore();
        return Drawn::NoNewName;
      }
      if (screen.Links() > 1) {
        dosfs::File* copy = screen.BeginReplacement(format::kStampBytes, format::kStampBytes);
        if (!copy) {
          mark.Restore();
          return Drawn::ModeNotKept;
        }
        copy->WriteAt(0, stamp.data(), stamp.size());
        CopyInto(screen, *copy, b, format::kStampBytes);
      } else {
        restamp = true;  // written in place at the commit, when no writer has it open
      }
    } else if (temp) {
      temp->WriteAt(0, stamp.data(), stamp.size());
    } else if (inPlace) {
      if (screen.Links() > 1) {
        mark.Restore();
        return Drawn::NoNewName;
      }
      rewrite = true;
    } else {
      // One piece: the stamp and the content in one write.
      dosfs::File* whole = screen.BeginReplacement(format::kStampBytes, 0);
      if (!whole) {
        mark.Restore();
        return Drawn::ModeNotKept;
      }
      std::copy(stamp.begin(), stamp.end(), b.piece.begin());
      whole->WriteAt(0, b.piece.data(), format::kStampBytes + size);
    }
    return Drawn::Stamped;
  }
  return Drawn::ChangingWhileRead;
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

  auto buffers = std::make_unique<RunBuffers>();
  for (const std::string& path : inputs.screens) {
    const std::string name = path.substr(prefix.size());
    dosfs::Screen screen;
    dosfs::Refusal refused;
    if (directory.OpenScreen(name, path, screen, refused) != 0) {
      passOver(path, refused.path, refused.reason);
      continue;
    }
    if (batch.Holds(screen)) {
      // The same file again (listed twice, or by another name): drawn as the earlier
      // change left it. Closed meanwhile, as another descriptor on it would read as a
      // writer keeping it open.
      screen = dosfs::Screen();
      commitBatch();
      if (directory.OpenScreen(name, path, screen, refused) != 0) {
        passOver(path, refused.path, refused.reason);
        continue;
      }
    }
    std::uint32_t id = 0;
    bool restamp = false, rewrite = false;
    const Drawn drawn = DrawAndStamp(screen, *buffers, id, restamp, rewrite);
    if (drawn != Drawn::Stamped) {
      passOver(path, screen.Path(),
               drawn == Drawn::ModeNotKept ? dosfs::kModeNotKept
               : drawn == Drawn::NoNewName ? "no write permission"
                                           : "changing while read");
      continue;
    }
    Show(display.onScreenCaptured);
    const std::size_t length = PackRecord(*buffers);
    if (rewrite)
      batch.AddRewrite(std::move(screen), id, {buffers->record.data(), length},
                       format::BuildStamp(id));
    else if (restamp)
      batch.AddRestamp(std::move(screen), id, {buffers->record.data(), length},
                       format::BuildStamp(id));
    else
      batch.Add(std::move(screen), id, {buffers->record.data(), length});
    if (batch.Full()) startBatch();
  }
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
