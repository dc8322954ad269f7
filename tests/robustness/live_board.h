#pragma once
// A board in use, for the tests that run the real program beside other processes: a few
// screens with their original bytes and modes, other processes holding them open, and the
// checks that a run left every screen whole and the pair naming exactly the stamps.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "robustness/output_check.h"
#include "support/support.h"

namespace vk::robust {

// The closing line of a run over the data files name.
inline std::string CountLine(int compiled, int passedOver, const std::string& name = "MENUS") {
  return std::to_string(compiled) + " screens compiled into " + name + ".vkd and " + name +
         ".vki; " + std::to_string(passedOver) + " passed over\n";
}

inline std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

inline std::set<std::string> HiddenIn(const std::string& dir) {
  std::set<std::string> names;
  for (const std::string& n : NamesIn(dir))
    if (n[0] == '.') names.insert(n);
  return names;
}

// What a run left in dir that it should not have: every hidden entry but an empty plain
// file (a lock may stay, empty), and every hidden name shaped as a temporary of a screen
// or of the pair whatever it holds.
inline std::set<std::string> LeftBehind(const std::string& dir) {
  std::set<std::string> left;
  for (const std::string& n : HiddenIn(dir)) {
    struct stat st {};
    bool emptyFile =
        ::lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    bool temporary = n.find(".ANS.") != std::string::npos || n.find(".vkd.") != std::string::npos ||
                     n.find(".vki.") != std::string::npos;
    if (!emptyFile || temporary) left.insert(n);
  }
  return left;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The screens of a board: file name in ansi/ ("MAIN.ANS"), original bytes and mode.
struct Board {
  struct Screen {
    std::vector<std::uint8_t> bytes;
    mode_t mode = 0644;
  };
  std::map<std::string, Screen> screens;

  void Lay(const std::string& dir = "ansi") const {
    std::filesystem::create_directories(dir);
    for (const auto& [name, s] : screens) {
      const std::string path = dir + "/" + name;
      ::unlink(path.c_str());
      testing_support::WriteBytes(path, s.bytes);
      ::chmod(path.c_str(), s.mode);
    }
  }
  // The list of every screen, in name order.
  std::vector<std::uint8_t> List() const {
    std::vector<std::string> names;
    for (const auto& [name, s] : screens) names.push_back(name.substr(0, name.find('.')));
    return testing_support::ListFile(names);
  }
};

// What a run left: every screen whole (as it was or behind one good stamp) with its mode;
// the ids of the stamped ones.
struct Stamps {
  std::map<std::string, std::uint32_t> ids;  // by screen, for the stamped ones
  std::set<std::string> original;            // the screens still as they were
  std::string damage;                        // empty when every screen is whole, mode kept
};

inline Stamps ReadStamps(const Board& board, const std::string& dir = "ansi") {
  Stamps out;
  for (const auto& [name, s] : board.screens) {
    const std::string path = dir + "/" + name;
    std::uint32_t id = 0;
    switch (CheckAnsiFile(s.bytes, testing_support::ReadBytes(path), &id)) {
      case AnsiState::Original:
        out.original.insert(name);
        break;
      case AnsiState::Stamped:
        out.ids[name] = id;
        break;
      case AnsiState::Damaged:
        out.damage += name + " damaged; ";
        break;
    }
    if (ModeOf(path) != s.mode)
      out.damage += name + " mode " + std::to_string(ModeOf(path)) + " instead of " +
                    std::to_string(s.mode) + "; ";
  }
  return out;
}

// The pair name.vkd/.vki is whole and its ids are exactly the stamps (as a multiset).
// Empty on success.
inline std::string PairMatches(const Stamps& stamps, const std::string& name = "MENUS") {
  std::vector<std::uint32_t> index, carried;
  if (!testing_support::Exists(name + ".vkd") || !testing_support::Exists(name + ".vki"))
    return "no pair";
  std::string pair = CheckOutputs(testing_support::ReadBytes(name + ".vkd"),
                                  testing_support::ReadBytes(name + ".vki"), &index);
  if (!pair.empty()) return "the pair is not whole: " + pair;
  for (const auto& [screen, id] : stamps.ids) carried.push_back(id);
  std::sort(index.begin(), index.end());
  std::sort(carried.begin(), carried.end());
  if (index != carried)
    return "the index holds " + std::to_string(index.size()) + " ids, the screens carry " +
           std::to_string(carried.size()) + " stamps, and they differ";
  return {};
}

// Another process holding a file open with the given open flags until the object goes;
// the constructor returns once it has the file open.
class Holder {
 public:
  Holder(const std::string& path, int flags) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), flags | O_CLOEXEC);
      char c = fd >= 0 ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(2);
      while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(fd >= 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 'n';
    while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    open_ = c == 'y';
  }
  ~Holder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool Open() const { return open_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool open_ = false;
};

}  // namespace vk::robust
