#include <algorithm>
#include <memory>
#include <string>

#include "ansi/draw.h"
#include "compiler/compiler.h"
#include "screen/screen.h"
#include "session/session.h"

namespace vk::compiler {
namespace {

void Show(const std::function<void()>& point) {
  if (point) point();
}

// Buffers of one run; fixed sizes, kept off the stack.
struct RunBuffers {
  ansi::DrawnPage drawn;
  Plane chars;
  Plane attrs;
  PackedPlane packedChars;
  PackedPlane packedAttrs;
  std::array<std::uint8_t, kRecordHeaderBytes + 2 * kMaxPacked> record;
};

void AppendPage(dosfs::File& data, dosfs::File& index, RunBuffers& b, std::uint32_t id) {
  auto indexRecord = EncodeIndexRecord({id, static_cast<std::uint32_t>(data.Position())});
  index.Write(indexRecord.data(), indexRecord.size());

  PackPlane(b.chars, b.packedChars);
  PackPlane(b.attrs, b.packedAttrs);
  std::uint8_t* out = b.record.data();
  auto header = EncodeRecordHeader({static_cast<std::uint8_t>(b.drawn.cleared ? 1 : 0),
                                    b.packedChars.length, b.packedAttrs.length});
  std::copy(header.begin(), header.end(), out);
  std::size_t n = kRecordHeaderBytes;
  std::copy_n(b.packedChars.bytes.begin(), b.packedChars.length, out + n);
  n += b.packedChars.length;
  std::copy_n(b.packedAttrs.bytes.begin(), b.packedAttrs.length, out + n);
  n += b.packedAttrs.length;
  data.Write(out, n);
}

}  // namespace

std::string ScreenName(std::string_view entryName) {
  return session::UpperCased(entryName) + ".ANS";
}

void CompilationRun(const RunDisplay& display) {
  const session::Session& s = session::Current();
  if (s.TaggedCount == 0) {
    Show(display.onNothingTagged);
    return;
  }
  Show(display.onRunStart);
  ansi::PreparePage();

  // Two runs at once would mix their stamps and pairs: no screen is read and nothing is
  // written while another run works on these data files.
  DataFilesLock lock;
  if (lock.Result() != dosfs::LockResult::Held) {
    bool busy = lock.Result() == dosfs::LockResult::Busy;
    const auto& point = busy ? display.onInUse : display.onCreateFailed;
    if (point) point(busy ? kDataFilesInUse : kCannotCreate);
    return;
  }

  // Both files are written under temporary names and put in place only when complete, so
  // a run that fails or is killed leaves the earlier files as they were.
  dosfs::NewFile data;
  dosfs::NewFile index;
  if (data.Create(s.DataFilesName + ".vkd") != 0) {
    if (display.onCreateFailed) display.onCreateFailed(kCannotCreate);
    return;
  }
  if (index.Create(s.DataFilesName + ".vki") != 0) {
    data.Discard();
    if (display.onCreateFailed) display.onCreateFailed(kCannotCreate);
    return;
  }

  auto buffers = std::make_unique<RunBuffers>();
  bool compiled = false;
  session::ForEachTagged([&](int e) {
    const session::FileEntry& entry = s.FileTable[e];
    std::string path = session::AnsiFilePath(entry);
    dosfs::Refusal refused;
    if (!ansi::DrawScreenFile(path, buffers->drawn, &refused)) {
      if (display.onPassedOver)
        display.onPassedOver(ScreenName(session::NameView(entry)), refused.path, refused.reason);
      return;
    }
    compiled = true;
    SplitPage(buffers->drawn.page, buffers->chars, buffers->attrs);
    std::uint32_t id = ComputeScreenId(buffers->chars, buffers->attrs);
    StampAnsiFile(path, id);
    AppendPage(data.file(), index.file(), *buffers, id);
  });

  if (!compiled) {
    data.Discard();
    index.Discard();
    session::FatalStop(kNoAnsiFiles);
  }
  data.Finish();
  index.file().Close();  // flushed once, after the sort
  Show(display.onSorting);
  {
    dosfs::File sorted = dosfs::OpenOrEnd(index, dosfs::Mode::ReadWrite);
    auto records = static_cast<std::uint32_t>(sorted.Size() / kIndexRecordBytes);
    if (records > 0) SortIndexFile(sorted, 1, records);
    sorted.Sync();
    sorted.Close();
  }
  dosfs::CommitPair(data, index);
  lock.Release();  // the pair is in place; the closing notice may wait for a key
  Show(display.onRunDone);
}

}  // namespace vk::compiler
