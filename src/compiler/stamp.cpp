#include <algorithm>
#include <vector>

#include "compiler/commit.h"
#include "compiler/compiler.h"
#include "dosfs/encoding.h"

namespace vk::compiler {
namespace {

// Pieces in which a screen is copied when its stamp comes off, so any size fits.
constexpr std::size_t kRemovePiece = 64 * 1024;

}  // namespace

void StampAnsiFile(std::string_view dosPath, std::uint32_t screenId) {
  dosfs::File file = dosfs::OpenOrEnd(dosPath, dosfs::Mode::ReadWrite);
  const auto stamp = format::BuildStamp(screenId);
  std::uint64_t size = file.Size();
  if (size >= format::kStampBytes) {
    std::uint8_t start[format::kStampBytes];
    file.ReadAt(0, start, format::kStampBytes);
    if (format::PassesStampTest(start)) {
      // One 12-byte write in place (the size stays); the same stamp again needs none.
      if (!std::equal(stamp.begin(), stamp.end(), start)) {
        file.WriteAt(0, stamp.data(), stamp.size());
        file.Sync();  // on disk before any index that names it
      }
      file.Close();
      return;
    }
  }
  dosfs::ReplaceContent(file, stamp, 0);
  file.Close();
}

bool RemoveStamp(dosfs::ScreenDirectory& directory, std::string_view name, std::string_view dosPath,
                 dosfs::Refusal& passedOver) {
  dosfs::Screen screen;
  dosfs::Refusal refused;
  if (!directory.IsOpen()) {
    // Reported as the open of the screen by its path would have been.
    dosfs::Lookup found = dosfs::Resolve(dosPath);
    const std::string where = dosfs::FromLocaleMarked(found.path);
    if (found.error != 0)
      dosfs::EndRefusedOpen(
          found.error, dosPath,
          {where, found.error == dosfs::kFileNotFound ? "not found" : "no such directory"});
    dosfs::EndRefusedOpen(dosfs::kAccessDenied, dosPath, {where, "its directory cannot be opened"});
  }
  if (int error = directory.OpenScreen(name, std::string(dosPath), screen, refused); error != 0) {
    if (refused.reason != dosfs::kLeadsOutside) dosfs::EndRefusedOpen(error, dosPath, refused);
    passedOver = refused;
    return false;
  }
  const std::uint64_t size = screen.Size();
  if (size < format::kStampBytes) return true;
  std::uint8_t start[format::kStampBytes];
  screen.file().ReadAt(0, start, format::kStampBytes);
  if (!format::PassesStampTest(start)) return true;

  // The rest in pieces into a temporary beside the screen, put in place as the run puts
  // its screens: renamed in the directory that holds the file opened, once it is flushed.
  dosfs::File* replacement = screen.BeginReplacement(0, format::kStampBytes);
  if (!replacement) {
    passedOver = {screen.Path(), std::string(dosfs::kModeNotKept)};
    return false;
  }
  dosfs::File& temp = *replacement;
  std::vector<std::uint8_t> piece(kRemovePiece);
  for (std::uint64_t at = format::kStampBytes; at < size;) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kRemovePiece, size - at));
    screen.file().ReadAt(at, piece.data(), n);
    temp.WriteAt(at - format::kStampBytes, piece.data(), n);
    at += n;
  }
  bool removed = true;
  ScreenBatch batch;
  batch.Add(std::move(screen));
  batch.Commit([&](const dosfs::Screen& s, std::string_view why) {
    passedOver = {s.Path(), std::string(why)};
    removed = false;
  });
  batch.SyncDirectories();
  return removed;
}

bool RemoveStamp(std::string_view dosPath, dosfs::Refusal* passedOver) {
  const std::size_t cut = dosPath.find_last_of("\\/:");
  const std::string_view prefix = cut == std::string_view::npos ? "" : dosPath.substr(0, cut + 1);
  dosfs::ScreenDirectory directory;
  directory.Open(prefix);
  dosfs::Refusal why;
  bool removed = RemoveStamp(directory, dosPath.substr(prefix.size()), dosPath, why);
  if (!removed && passedOver) *passedOver = why;
  return removed;
}

}  // namespace vk::compiler
