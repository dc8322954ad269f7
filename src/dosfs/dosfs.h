#pragma once
// The one file layer: DOS names onto POSIX paths, case-insensitive lookup, failures mapped
// to DOS error numbers, atomic replacement of changed files, and failure injection for tests.
//
// Failures that the caller does not test end the program: they throw ProgramEnd with
// "Runtime error N at <operation> <name>.".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_end.h"

namespace vk::dosfs {

// DOS error numbers of the reports.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kReadFault = 100;   // a read gave fewer bytes than asked
constexpr int kWriteFault = 101;  // a write took fewer bytes than given

// The syntactic part of the mapping: '\' and '/' separate; "C:\X" is "/X"; "C:X" is "X"
// in the current directory. No lookup.
std::string MapName(std::string_view dosName);

struct Lookup {
  std::string path;  // POSIX path to use; for a missing last component, its spelling as given
  int error = 0;     // 0, kFileNotFound (last component missing) or kPathNotFound
};
// Each component is taken as spelled when it exists, otherwise matched without regard to
// case, so "MENU.ans" finds "menu.ANS".
Lookup Resolve(std::string_view dosName);

enum class Mode { Read, ReadWrite };

// An open regular file. Reads and writes are exact or they end the program.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes quietly if still open (only on the way out of a failure)

  // 0 on success, else the DOS error number. Directories, devices and pipes are refused
  // with kAccessDenied.
  int Open(std::string_view dosName, Mode mode);
  // The same for a path already resolved; shown in reports as displayName.
  int OpenPath(const std::string& posixPath, Mode mode, std::string displayName);

  void Read(void* buffer, std::size_t count);
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
  void Write(const void* buffer, std::size_t count);
  void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count);
  std::vector<std::uint8_t> ReadAll();
  std::uint64_t Size();
  std::uint64_t Position();
  bool Eof();
  void Sync();
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  const std::string& Name() const { return name_; }

 private:
  friend class NewFile;
  friend void CommitPair(class NewFile& first, class NewFile& second);
  friend void ReplaceContent(const File& original, std::span<const std::uint8_t> content);
  int fd_ = -1;
  std::uint64_t pos_ = 0;
  std::string path_;
  std::string name_;
};

// A file created anew. It is written beside its target under a temporary name and put in
// place by Commit, so the file it replaces stays whole until the new one is complete.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();  // an uncommitted temporary is removed

  // 0 on success, else the DOS error number (no report). An existing target that may not
  // be written counts as a failed create.
  int Create(std::string_view dosName);
  File& file() { return file_; }
  const std::string& TempPath() const { return tempPath_; }
  // Flushes and closes the temporary (reports failures).
  void Finish();
  // Renames the finished temporary over the target.
  void Commit();
  // Closes and removes the temporary; quiet.
  void Discard();

 private:
  friend void CommitPair(NewFile& first, NewFile& second);
  File file_;
  std::string tempPath_;
  std::string targetPath_;
  bool live_ = false;
};

// Puts two finished files in place as one pair: when the second cannot be put in place,
// the file the first replaced is put back (or the first removed, if it was new), so a new
// file never stands beside an old partner. The directories are flushed once both are in.
void CommitPair(NewFile& first, NewFile& second);

// Replaces the content of an existing file as a whole: a temporary in the same directory,
// flushed, then renamed over the file. A symbolic link stays a link (its target is
// replaced); permission bits and, where allowed, the owner are kept. On failure the file
// is as it was and the program ends with the report.
void ReplaceContent(const File& original, std::span<const std::uint8_t> content);

// A byte that would lead a name elsewhere (a separator, a drive colon, a control byte):
// neither the directory search nor a list file takes a name holding one.
bool ForbiddenInName(char c);

// Removes a file; quiet, for clearing away our own output.
void EraseQuietly(const std::string& posixPath);

// Failure injection: the n-th file operation from now (1-based) fails with this kind.
enum class FailKind { AccessDenied, DiskFull, ShortRead };
enum class Op { Open, Read, Write, Seek, Close, Rename, Sync };
void InjectFailure(std::uint64_t n, FailKind kind);
void ClearFailure();
// File operations counted since the last InjectFailure/ClearFailure/ResetOperationCount.
std::uint64_t OperationCount();
void ResetOperationCount();

// ---- Directory search -------------------------------------------------------------------

// The DOS error number of a search that has nothing (more) to deliver.
constexpr int kNoMoreFiles = 18;

struct DirHandle;

// The matching entries of one directory, one by one, as DOS delivers them. The mask is a
// directory prefix (mapped as by Resolve) and an 8.3 pattern ("*.ANS"; '*' and '?' as in
// DOS, letters without regard to case). Only names that DOS could hold take part: a base
// of 1 to 8 characters and at most one '.' with up to 3 after it, no control byte, '\' or
// ':' (the bytes a list file may not carry either). Names come upper-cased in 'a' to 'z',
// entries of every kind (directories too), in the order the directory holds them. Each
// step through the directory counts as one Op::Read; opening it as one Op::Open.
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // 0 with the first match in name; kNoMoreFiles when nothing matches; kPathNotFound when
  // the directory is missing; another DOS error when it cannot be read.
  int Start(std::string_view mask, std::string& name);
  // 0 with the next match; kNoMoreFiles after the last one; another DOS error when the
  // directory cannot be read further. The search is over after anything but 0.
  int Next(std::string& name);

 private:
  DirHandle* dir_ = nullptr;
  std::string base_;  // the pattern widened to 8 and 3 characters, '*' spread as '?'
  std::string ext_;
};

// Whether name matches an 8.3 pattern as DOS matches it; false for names DOS cannot hold.
bool MatchesDosPattern(std::string_view name, std::string_view pattern);

}  // namespace vk::dosfs
