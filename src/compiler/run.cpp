#include <algorithm>
#include <memory>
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

// What the run writes: the data file through a buffer, the index records in memory until
// the sort (the index is a temporary until renamed, so nobody can tell).
struct Outputs {
  static constexpr std::size_t kDataBuffer = 64 * 1024;
  dosfs::NewFile data;
  dosfs::NewFile index;
  std::vector<std::uint8_t> pending;  // data not yet written
  std::uint64_t dataSize = 0;         // data written and pending
  std::vector<std::uint8_t> records;  // the index

  void Append(const std::uint8_t* bytes, std::size_t n) {
    if (pending.size() + n > kDataBuffer) WritePending();
    pending.insert(pending.end(), bytes, bytes + n);
    dataSize += n;
  }
  void WritePending() {
    if (!pending.empty()) data.file().Write(pending.data(), pending.size());
    pending.clear();
  }
};

void AppendPage(Outputs& out, RunBuffers& b, std::uint32_t id) {
  auto indexRecord = format::EncodeIndexRecord({id, static_cast<std::uint32_t>(out.dataSize)});
  out.records.insert(out.records.end(), indexRecord.begin(), indexRecord.end());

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
  out.Append(record, n);
}

// A screen whose content kept changing while it was read is drawn this many times at most.
constexpr int kDrawTries = 3;

// Draws the screen from its file in pieces and writes its stamped content as it goes (a
// temporary, or the 12 bytes in place over an earlier stamp); the page's id in id. False
// when the file changed while it was read, every time: the interpreter and the page's
// colours are then as before, and the screen unchanged.
bool DrawAndStamp(dosfs::Screen& screen, RunBuffers& b, std::uint32_t& id, bool& changed) {
  for (int attempt = 0; attempt < kDrawTries; ++attempt) {
    ansi::DrawingMark mark;
    if (attempt > 0) {
      screen.DropReplacement();
      screen.TakeAsRead();
    }
    const std::uint64_t size = screen.Size();
    std::uint8_t* piece = b.piece.data() + format::kStampBytes;
    bool stamped = false;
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
      if (!stamped && (temp || at + n < size)) {
        if (!temp) temp = &screen.BeginReplacement(format::kStampBytes, 0);
        temp->WriteAt(format::kStampBytes + at, piece, n);
      }
      ansi::DrawPiece({piece, n});
      at += n;
    }
    ansi::EndDrawing(b.drawn);
    if (!screen.Unchanged()) {
      mark.Restore();
      continue;
    }
    format::SplitPage(b.drawn.page, b.chars, b.attrs);
    id = format::ComputeScreenId(b.chars, b.attrs);
    const auto stamp = format::BuildStamp(id);
    changed = true;
    if (stamped) {
      // One 12-byte write in place (the size stays); the same stamp again needs none.
      if (std::equal(stamp.begin(), stamp.end(), b.start.begin()))
        changed = false;
      else
        screen.file().WriteAt(0, stamp.data(), stamp.size());
    } else if (temp) {
      temp->WriteAt(0, stamp.data(), stamp.size());
    } else {
      // One piece: the stamp and the content in one write.
      std::copy(stamp.begin(), stamp.end(), b.piece.begin());
      screen.BeginReplacement(format::kStampBytes, 0)
          .WriteAt(0, b.piece.data(), format::kStampBytes + size);
    }
    return true;
  }
  return false;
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
  DataFilesLock lock(inputs.dataFilesName, inputs.heldLock, display.onWaiting);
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
  // a run that fails or is killed leaves the earlier files as they were.
  Outputs out;
  if (int error = out.data.Create(inputs.dataFilesName + ".vkd"); error != 0)
    return cannotCreate(error, inputs.dataFilesName + ".vkd");
  if (int error = out.index.Create(inputs.dataFilesName + ".vki"); error != 0) {
    out.data.Discard();
    return cannotCreate(error, inputs.dataFilesName + ".vki");
  }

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
    out.data.Discard();
    out.index.Discard();
    session::FatalStop(kNoAnsiFiles,
                       dosfs::Explain(error, "opening", prefix, dosfs::Intent::Search));
  }
  ScreenBatch batch;
  const PassedOver batchPassOver = [&](const dosfs::Screen& screen, std::string_view why) {
    passOver(screen.Name(), screen.Path(), why);
  };

  auto buffers = std::make_unique<RunBuffers>();
  bool compiled = false;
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
      Show(display.onFlushing);
      batch.Commit(batchPassOver);
      if (directory.OpenScreen(name, path, screen, refused) != 0) {
        passOver(path, refused.path, refused.reason);
        continue;
      }
    }
    std::uint32_t id = 0;
    bool changed = false;
    if (!DrawAndStamp(screen, *buffers, id, changed)) {
      passOver(path, screen.Path(), "changing while read");
      continue;
    }
    compiled = true;
    Show(display.onScreenCaptured);
    AppendPage(out, *buffers, id);
    if (changed) batch.Add(std::move(screen));
    if (batch.Full()) {
      Show(display.onFlushing);
      batch.Commit(batchPassOver);
    }
  }
  Show(display.onFlushing);
  batch.Commit(batchPassOver);

  if (!compiled) {
    out.data.Discard();
    out.index.Discard();
    session::FatalStop(kNoAnsiFiles);
  }
  out.WritePending();
  Show(display.onSorting);
  auto count = static_cast<std::uint32_t>(out.records.size() / format::kIndexRecordBytes);
  if (count > 0) SortIndexRecords(out.records, 1, count);
  out.index.file().Write(out.records.data(), out.records.size());
  // The stamps' renames are durable before the index that names them is.
  batch.SyncDirectories();
  dosfs::CommitPair(out.data, out.index);
  if (display.onCommitted) display.onCommitted(count);
  lock.Release();  // the pair is in place; the closing notice may wait for a key
  Show(display.onRunDone);
}

}  // namespace vk::compiler
