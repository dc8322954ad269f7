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

void PutLittleEndian(std::uint8_t* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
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
  std::uint8_t indexRecord[kIndexRecordBytes];
  PutLittleEndian(indexRecord, id, 4);
  PutLittleEndian(indexRecord + 4, static_cast<std::uint32_t>(data.Position()), 4);
  index.Write(indexRecord, sizeof indexRecord);

  PackPlane(b.chars, b.packedChars);
  PackPlane(b.attrs, b.packedAttrs);
  std::uint8_t* out = b.record.data();
  out[0] = b.drawn.cleared ? 1 : 0;
  PutLittleEndian(out + 1, b.packedChars.length, 2);
  PutLittleEndian(out + 3, b.packedAttrs.length, 2);
  std::size_t n = kRecordHeaderBytes;
  std::copy_n(b.packedChars.bytes.begin(), b.packedChars.length, out + n);
  n += b.packedChars.length;
  std::copy_n(b.packedAttrs.bytes.begin(), b.packedAttrs.length, out + n);
  n += b.packedAttrs.length;
  data.Write(out, n);
}

}  // namespace

void CompilationRun(const RunDisplay& display) {
  const session::Session& s = session::Current();
  if (s.TaggedCount == 0) {
    Show(display.onNothingTagged);
    return;
  }
  Show(display.onRunStart);
  ansi::PreparePage();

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
    std::string path = session::AnsiFilePath(s.FileTable[e]);
    if (!ansi::DrawScreenFile(path, buffers->drawn)) return;  // passed over without a word
    compiled = true;
    const screen::ScreenImage& page = buffers->drawn.page;
    for (int k = 0; k < kPlaneBytes; ++k) {
      buffers->chars[k] = page[2 * k];
      buffers->attrs[k] = page[2 * k + 1];
    }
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
  Show(display.onRunDone);
}

}  // namespace vk::compiler
