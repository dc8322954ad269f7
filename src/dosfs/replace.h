#pragma once
// Changing files so that nothing is lost: a new file is written under a temporary name
// beside its target and renamed over it only when complete and flushed, so a crash, a kill
// or a full disk leaves either the old content or the new, whole.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/file.h"
#include "dosfs/names.h"

namespace vk::dosfs {

// What a new file replaces when its name is a symbolic link: the file the link leads to
// (the compiler's outputs, which a SysOp may keep behind links), or the link itself (output
// into directories others can write, such as pictures: a planted link must not lead the
// write elsewhere).
enum class Replaces { LinkTarget, Name };

// A file created anew. The file it replaces stays whole until the new one is complete.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();  // an uncommitted temporary is removed

  // 0 on success, else the DOS error number (no report). An existing target that may not
  // be written counts as a failed create, and so does a name no file may have (NamesAFile).
  int Create(std::string_view dosName, Replaces replaces = Replaces::LinkTarget);
  // The same for a target path already resolved (no lookup); shown in reports as
  // displayName.
  int CreatePath(const std::string& posixPath, std::string displayName,
                 Replaces replaces = Replaces::LinkTarget);
  File& file() { return file_; }
  const std::string& Name() const { return file_.Name(); }
  const std::string& DiskName() const { return file_.DiskName(); }  // the target, as looked up
  const std::string& TempPath() const { return tempPath_; }
  const std::string& TargetPath() const { return targetPath_; }
  // Flushes and closes the temporary (reports failures).
  void Finish();
  // Renames the finished temporary over the target.
  void Commit();
  // Renames the finished temporary over the target and makes it the target's: 0, or the
  // errno of the failed rename (no report; the temporary is still there).
  int PutInPlace();
  // Closes and removes the temporary; quiet.
  void Discard();

 private:
  File file_;
  std::string tempPath_;
  std::string targetPath_;
  bool live_ = false;  // the temporary exists and is ours to remove
};

// Puts two finished files in place as one pair: when the second cannot be put in place,
// the file the first replaced is put back (or the first removed, if it was new), so a new
// file never stands beside an old partner. The directories are flushed once both are in.
void CommitPair(NewFile& first, NewFile& second);

// Many new files put in place together, for output that comes in hundreds (pictures of
// pages): each is written as a temporary and kept open; then all are flushed, all renamed
// over their targets, and each directory is flushed once. A target stays whole until its
// new file is complete and flushed, as with NewFile; flushing and renaming one file at a
// time would make every create wait for the journal commit of the flush before it. A
// link in the way is replaced, never what it leads to (Replaces::Name).
class NewFileBatch {
 public:
  // Files in one directory, looked up once (a directory of thousands is not searched for
  // each new name); the new files take their names as spelled.
  explicit NewFileBatch(std::string_view dosDir);
  NewFileBatch(const NewFileBatch&) = delete;
  NewFileBatch& operator=(const NewFileBatch&) = delete;
  ~NewFileBatch() = default;  // uncommitted temporaries are removed

  // Writes the content whole into a new temporary for dir/name, which stays open until
  // CommitAll (keep batches to a hundred or so files): 0, or the DOS error of the
  // directory's lookup or of the create (no report). Failed writes throw IoError.
  int Add(std::string_view name, std::span<const std::uint8_t> content);
  std::size_t Size() const { return files_.size(); }
  // Flushes and closes the temporaries, renames them and flushes the directories; failures
  // throw IoError. The batch is empty afterwards.
  void CommitAll();

 private:
  std::string dosDir_;
  Lookup dir_;
  std::vector<std::unique_ptr<NewFile>> files_;
};

// Opens the finished temporary of a new file again, or throws IoError as OpenOrEnd
// does; reports name it as it was created.
File OpenOrEnd(const NewFile& finished, Mode mode);

// Replaces the content of an existing file as a whole: a temporary in the same directory
// holding head and then the file's bytes from keepFrom to its end (copied in pieces, so
// any size fits in small memory), flushed, then renamed over the file. A symbolic link stays a link
// (its target is replaced); permission bits and, where allowed, the owner are kept. On failure the
// file is as it was and the program ends with the report.
void ReplaceContent(const File& original, std::span<const std::uint8_t> head,
                    std::uint64_t keepFrom);

}  // namespace vk::dosfs
