#pragma once
// The directory search with a DOS wildcard mask, delivering matches one by one.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vk::dosfs {

// The DOS error number of a search that has nothing (more) to deliver.
constexpr int kNoMoreFiles = 18;

// The matching entries of one directory, one by one, as DOS delivers them. The mask is a
// directory prefix (mapped as by Resolve) and an 8.3 pattern ("*.ANS"; '*' and '?' as in
// DOS, letters without regard to case). Only names that DOS could hold take part: a base
// of 1 to 8 characters and at most one '.' with up to 3 after it, no blank, no control
// byte, '\' or ':' (the bytes a list file may not carry either), and a spelling in the
// program's code page (encoding.h), whose characters the lengths count. Names come
// upper-cased in 'a' to 'z', entries of every kind (directories too), in the order the
// directory holds them. Each step through the directory counts as one file operation (a
// read); opening it as one open.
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
  struct Directory;
  std::unique_ptr<Directory> dir_;  // open between Start and the end of the search
  std::string base_;                // the pattern widened to 8 and 3 characters, '*' spread as '?'
  std::string ext_;
};

// Whether name matches an 8.3 pattern as DOS matches it; false for names DOS cannot hold.
bool MatchesDosPattern(std::string_view name, std::string_view pattern);

// One entry of a directory as the disk spells it, for telling what a search leaves out.
struct DirEntry {
  enum class Kind { File, Directory, Other };  // through a symbolic link; Other when dangling
  std::string name;
  Kind kind = Kind::Other;
};
// Every entry of the directory but "." and "..", in the order the directory holds them.
// 0, kPathNotFound when the directory is missing (or is no directory), another DOS error
// when it cannot be read. Opening counts as one file operation, each step as one read.
int ListDirectory(std::string_view dosDir, std::vector<DirEntry>& entries);

// Makes the directory when it is missing (its last component only; the rest must be
// there): 0 when it is there afterwards, kPathNotFound when its parent is missing or the
// name is taken by something else, kAccessDenied when it may not be made.
int MakeDirectory(std::string_view dosDir);

}  // namespace vk::dosfs
