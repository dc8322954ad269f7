#pragma once
// The commands of vkview, one function each; main parses the command line into these
// options. Each returns the exit status: 0 all well, 1 problems found, 2 an input that
// cannot be read or used.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.h"

namespace vk::vkview {

constexpr int kOk = 0;
constexpr int kProblems = 1;
constexpr int kFailed = 2;

// Text for a terminal: printable ASCII, whole UTF-8 characters from U+00A0 and line ends
// stay; every other byte is written as \xHH, so nothing echoed can drive the terminal.
std::string PrintableLines(std::string_view text);

// What ends a command that writes files when SIGINT, SIGTERM, SIGHUP or SIGQUIT comes: it
// is answered between two files, by unwinding, so that no temporary of a batch not yet in
// place stays behind. main says so and ends with 128 + the signal.
struct StoppedBySignal {
  int signal;
};

// Standard output was closed when vkview started (and is /dev/null now): what the
// commands write to it is lost, and they say so as for a failed write.
void StandardOutputWasClosed();

// How a page goes to standard output.
enum class PageOutput { Colour, Plain, Dump };

struct ListOptions {
  std::string data;
  std::optional<std::string> ansiDir;
  bool json = false;
  bool sauce = false;  // each stamped screen's SAUCE fields
};
int ListCommand(const ListOptions& o);

struct CheckOptions {
  std::string data;
  std::optional<std::string> ansiDir;
  bool json = false;
};
int CheckCommand(const CheckOptions& o);

struct ShowOptions {
  std::string data;
  std::string which;                   // a page: #N, a screen file or a ScreenId in hex
  std::optional<std::string> ansiDir;  // where screen files are looked up first
  PageOutput output = PageOutput::Plain;
};
int ShowCommand(const ShowOptions& o);

struct PictureOptions {
  picture::Blink blink = picture::Blink::On;
  bool ice = false;  // the blink bit as a bright background
  std::string font{picture::kDefaultFont};
  picture::Aspect aspect = picture::Aspect::None;
};

struct PngOptions {
  std::string data;
  std::string outDir;
  std::optional<std::string> id;       // only this page: #N, a screen file or a ScreenId
  std::optional<std::string> ansiDir;  // pictures named after the screens stamped here
  PictureOptions picture;
};
int PngCommand(const PngOptions& o);

struct PreviewOptions {
  std::vector<std::string> files;
  PageOutput output = PageOutput::Plain;
  std::optional<std::string> png;
  PictureOptions picture;
};
int PreviewCommand(const PreviewOptions& o);

struct LintOptions {
  std::vector<std::string> paths;
  std::vector<std::string> ignore;  // kinds left out of the report and the exit status
  bool json = false;
  bool colour = false;
};
int LintCommand(const LintOptions& o);

struct GalleryOptions {
  std::string data;
  std::string outDir;
  std::optional<std::string> ansiDir;  // screens: names, lint findings and stamps checked
  PictureOptions picture;
};
int GalleryCommand(const GalleryOptions& o);

struct MakeListOptions {
  std::string list;
  std::vector<std::string> names;
  std::optional<std::string> from;  // a directory: the screens its Files search finds
};
int MakeListCommand(const MakeListOptions& o);

struct CrLfOptions {
  std::vector<std::string> files;
  bool dryRun = false;
};
int CrLfCommand(const CrLfOptions& o);

struct SauceOptions {
  std::vector<std::string> files;
};
int SauceCommand(const SauceOptions& o);

}  // namespace vk::vkview
