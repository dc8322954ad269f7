#pragma once
// Changing files so that nothing is lost: a new file is written under a temporary name
// beside its target and renamed over it only when complete and flushed, so a crash, a kill
// or a full disk leaves either the old content or the new, whole.
#include <cstdint>
#include <functional>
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
  // Names in the directory that holds both, and that directory with its links resolved.
  const std::string& TempName() const { return tempName_; }
  const std::string& TargetName() const { return targetName_; }
  const std::string& RealDir() const { return realDir_; }
  int DirDescriptor() const { return dirFd_; }
  // Reserves bytes for the temporary, so that writes up to that size cannot find the disk
  // full: 0 or the errno (ENOSPC when the space is not there). The file's size becomes
  // bytes; TruncateTo gives it its real size. Where nothing can be reserved (no fallocate,
  // or a file system in memory) the free room is checked instead.
  int Reserve(std::uint64_t bytes);
  void TruncateTo(std::uint64_t size);
  // Flushes the directory that holds the temporary and the target: 0 or the errno.
  int SyncDirectory();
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
  int dirFd_ = -1;  // the directory the temporary was made in; renames and removal go there
  std::string tempPath_;
  std::string targetPath_;
  std::string tempName_;
  std::string targetName_;
  std::string realDir_;
  bool live_ = false;  // the temporary exists and is ours to remove
};

// Where the pair of dataFilesName is on disk: the directory of the data file (its links
// resolved), the names of both files as the disk spells them, and the commit record's
// name. error is the DOS error of a lookup that failed.
struct PairPlace {
  int error = 0;
  std::string dir;
  std::string dataName;
  std::string indexName;
  std::string recordName;
};
PairPlace PlaceOfPair(std::string_view dataFilesName);
// The commit record's name for the data file dataName: ".MENUS.vk-commit" for "MENUS.vkd",
// hidden and out of the "MENUS.*" pattern.
std::string RecordNameFor(const std::string& dataName);

// Renames two finished temporaries over their targets, first before second, with a flush
// of the directory between the two, so that a crash can split the pair in that one order
// only (new first beside old second), the order a commit record repairs. When the flush or
// the second rename fails, the file the first replaced is put back (or the first removed,
// if it was new), so a new file never stands beside an old partner.
struct PairRenames {
  int error = 0;  // errno of the failed rename or flush
  bool failedSecond = false;
  bool flushing = false;  // the flush between the two failed
};
PairRenames RenamePair(NewFile& first, NewFile& second);

// For the readers of a pair (vkview, the start of the interactive mode): finishes a commit
// that a run stopped in, when no run holds the data files lock now. True when it renamed.
bool FinishInterruptedCommit(std::string_view dataFilesName);

// A commit record: a small hidden file that names the finished, flushed temporaries of a
// pair while they are renamed, so that a pair split by a crash between the two renames is
// put together again (RollForwardPair). Written whole, flushed, its directory flushed: 0
// or the errno. recordName is its name in first's directory, out of the outputs' pattern.
int WritePairRecord(const NewFile& first, const NewFile& second, const std::string& recordName);
// Removes the record once both renames are durable (quiet: a record left over names no
// temporary, and the next run removes it).
void RemovePairRecord(const NewFile& first, const std::string& recordName);
// Finishes the commit that a record in dir names: each temporary it names that is still
// there is renamed over its target, the directories flushed, the record removed. 0 (also
// when there is no record, or a torn one: its renames had not begun), or the errno of a
// failed rename or flush (the record then stays). rolledForward tells whether a temporary
// was renamed.
int RollForwardPair(const std::string& dir, const std::string& recordName,
                    bool* rolledForward = nullptr);

// A write by a process that may not keep them clears a file's set-user-ID and set-group-ID
// bits. Puts the permission bits of mode back on the file open as fd where a write took
// them off: 0, or the errno (EPERM also when the system would not keep them).
int RestoreModeAfterWrite(int fd, unsigned mode);

// The new content of a screen whose directory takes no new name, so that it can be
// rewritten in place safely: the copy (".NAME.vk-screen.XXXXXX" beside the data files,
// naming the screen) is written whole and flushed, with its directory, before the screen is
// touched; the screen is rewritten from it and flushed; then the copy goes. A run that
// finds a whole copy finishes that screen first (FinishRecoveryCopies).
class RecoveryCopy {
 public:
  RecoveryCopy() = default;
  RecoveryCopy(const RecoveryCopy&) = delete;
  RecoveryCopy& operator=(const RecoveryCopy&) = delete;
  ~RecoveryCopy();  // a copy not yet finished is removed

  // Each 0 or the errno.
  int Create(const std::string& dir, const std::string& base, const std::string& screenPath);
  int Append(const void* bytes, std::size_t n);
  int Finish();  // its check, flushed, its directory flushed
  // Rewrites the screen open as screenFd from the copy, cut to the copy's size, flushed.
  int ApplyTo(int screenFd);
  int Remove();  // and the directory flushed
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  int dirFd_ = -1;
  std::string name_;
  std::string path_;
  std::uint64_t headerBytes_ = 0;
  std::uint64_t contentBytes_ = 0;
  std::uint32_t crc_ = 0xFFFFFFFFu;
};
// Finishes every whole recovery copy in dir (the screen it names rewritten from it and
// flushed) and removes it; a torn copy means its screen was not touched yet, and it goes.
// 0 or the errno of a failed rewrite.
int FinishRecoveryCopies(const std::string& dir);

// Removes what a killed run left in the directory dirFd: regular files named
// ".BASE.XXXXXX" or ".BASE.XXXXXX.old" (six letters or digits) whose BASE ofBase accepts,
// never following a link. The number removed.
int RemoveTemporaries(int dirFd, const std::function<bool(std::string_view base)>& ofBase);
int RemoveTemporariesIn(const std::string& dir,
                        const std::function<bool(std::string_view base)>& ofBase);

// Puts two finished files in place as one pair: when the second cannot be put in place,
// the file the first replaced is put back (or the first removed, if it was new), so a new
// file never stands beside an old partner. The directories are flushed once both are in.
void CommitPair(NewFile& first, NewFile& second);

// Many new files put in place together, for output that comes in hundreds (pictures of
// pages): each is written as a temporary and kept open; then all are flushed together, all renamed
// over their targets, and each directory is flushed once. A target stays whole until its
// new file is complete and flushed, as with NewFile; flushing and renaming one file at a
// time would make every create wait for the journal commit of the flush before it. A
// link in the way is replaced, never what it leads to (Replaces::Name).
class DiskWorkers;

class NewFileBatch {
 public:
  // Files in one directory, looked up once (a directory of thousands is not searched for
  // each new name); the new files take their names as spelled.
  explicit NewFileBatch(std::string_view dosDir);
  NewFileBatch(const NewFileBatch&) = delete;
  NewFileBatch& operator=(const NewFileBatch&) = delete;
  ~NewFileBatch();  // uncommitted temporaries are removed

  // Writes the content whole into a new temporary for dir/name, which stays open until
  // CommitAll (keep batches to a hundred or so files): 0, or the DOS error of the
  // directory's lookup or of the create (no report). Failed writes throw IoError.
  int Add(std::string_view name, std::span<const std::uint8_t> content);
  std::size_t Size() const { return files_.size(); }
  // Flushes and closes the temporaries, renames them and flushes the directories; failures
  // throw IoError. The batch is empty afterwards.
  void CommitAll();

 private:
  void FlushAndClose();

  std::string dosDir_;
  Lookup dir_;
  std::vector<std::unique_ptr<NewFile>> files_;
  std::unique_ptr<DiskWorkers> workers_;  // the flushes, once a batch has two files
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
