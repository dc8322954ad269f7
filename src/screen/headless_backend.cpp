#include "headless_backend.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace screen {
namespace {

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(int inputFd, int errorFd) : in_(inputFd), err_(errorFd) {}

  Keystroke WaitKey() override {
    int ch = NextByte();
    if (ch < 0) return {27, 1};
    if (ch != 0) return {static_cast<std::uint8_t>(ch), 0};
    int scan = NextByte();
    return {0, static_cast<std::uint8_t>(scan < 0 ? 0 : scan)};
  }

  // Input bytes are a script, read one by one as the program asks; none counts as typed
  // ahead, or the discarding before each menu would swallow the script.
  bool PollKey(Keystroke&) override { return false; }

  void Delay(unsigned) override {}

  void Notice(std::string_view line) override {
    std::string text(line);
    text += '\n';
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(err_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a closed log must not stop the run
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  int NextByte() {
    if (ended_) return -1;
    unsigned char b;
    for (;;) {
      ssize_t n = ::read(in_, &b, 1);
      if (n == 1) return b;
      if (n < 0 && errno == EINTR) continue;
      ended_ = true;
      return -1;
    }
  }

  int in_;
  int err_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend(int inputFd, int errorFd) {
  return std::make_unique<HeadlessBackend>(inputFd, errorFd);
}

}  // namespace screen
