#pragma once
// An open regular file. Failures that the caller does not test throw IoError (io_error.h)
// with the DOS error number, the name as the program knows it, the path as it is on disk
// and the system's reason; the layer never ends the program itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/io_error.h"

namespace vk::dosfs {

enum class Mode { Read, ReadWrite };

// Why an open was refused, for a line in the log of an unwatched run: the path as it was
// looked up on disk, and the cause in a few words ("not found", "a directory", ...).
struct Refusal {
  std::string path;
  std::string reason;
};

// Reads and writes are exact or they throw IoError.
class File {
 public:
  File() = default;
  // Takes over a descriptor the file layer opened itself; reports show it as diskName (for
  // a temporary, the file it is to become), by default as posixPath.
  File(int descriptor, std::string posixPath, std::string displayName, std::string diskName = {});
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes quietly if still open (only on the way out of a failure)

  // 0 on success, else the DOS error number. Directories, devices and pipes are refused
  // with kAccessDenied. On a failure, refused (when given) says what was refused and why.
  int Open(std::string_view dosName, Mode mode, Refusal* refused = nullptr);
  // The same for a path already resolved; shown in reports as displayName.
  int OpenPath(const std::string& posixPath, Mode mode, std::string displayName,
               Refusal* refused = nullptr);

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
  // Gives the descriptor up without closing it: the caller closes it.
  int Release();

  bool IsOpen() const { return fd_ >= 0; }
  // The open descriptor, for the file layer's own metadata calls; -1 when closed.
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }
  const std::string& Name() const { return name_; }
  const std::string& DiskName() const { return diskName_; }

 private:
  [[noreturn]] void Fail(int code, const char* what, const std::string& reason) const;
  void CheckRead(int error, std::size_t done, std::size_t count) const;

  int fd_ = -1;
  std::uint64_t pos_ = 0;
  std::string path_;      // where the descriptor's file is
  std::string name_;      // as the program names it (a DOS name)
  std::string diskName_;  // as reports show it on disk
};

// For an open the program does not test: the open file, or IoError for "opening" it.
File OpenOrEnd(std::string_view dosName, Mode mode);
// The IoError for an open of dosName refused with the DOS error number error, and its throw.
IoError RefusedOpen(int error, std::string_view dosName, const Refusal& why);
[[noreturn]] void EndRefusedOpen(int error, std::string_view dosName, const Refusal& why);

}  // namespace vk::dosfs
