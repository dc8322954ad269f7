// vkview: looks inside compiled data and index files, checks them, shows their pages, draws
// screens as a compilation would without stamping them, lints screens, and makes pictures.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "dosfs/encoding.h"
#include "dosfs/io_error.h"
#include "dosfs/screens.h"
#include "lint/lint.h"
#include "screen/cp437.h"
#include "vkview/commands.h"

using namespace vk;
using namespace vk::vkview;

namespace {

// The output options of a command that prints a page.
struct PageFlags {
  // CLI11 keeps references to these three fields and fills them while parsing, so the object must
  // stay in place from AddTo until the parse is over; Output is meaningful only after that.
  bool plain = false;
  bool dump = false;
  std::string colour = "auto";

  void AddTo(CLI::App* command) {
    auto* p = command->add_flag("--plain", plain, "Text only, no colours");
    auto* d = command->add_flag("--dump", dump,
                                "The page as 25 rows of text, a blank line and 25 rows of "
                                "attributes in hex");
    // The exclusion works both ways: --plain and --dump together fail the parse, in either order.
    // --colour is not part of it, so Output has to rank it against the two flags.
    p->excludes(d);
    command
        ->add_option("--colour,--color", colour,
                     "Colours as escape sequences: auto (when standard output is a terminal), "
                     "always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
  }
  // The layout flags outrank the colour choice: --dump gives Dump and --plain gives Plain even
  // next to --colour always. Only with neither flag does colour decide, and "auto" comes down to
  // the terminal test, so output piped to a file is Plain.
  PageOutput Output() const {
    if (dump) return PageOutput::Dump;
    if (plain || colour == "never") return PageOutput::Plain;
    // By here colour is "always" or "auto", since "never" returned above and the option's check
    // lets no fourth word in; isatty is asked only for "auto".
    if (colour == "always" || isatty(STDOUT_FILENO)) return PageOutput::Colour;
    return PageOutput::Plain;
  }
};

// The shape of the pictures' pixels, from --aspect.
void AddAspect(CLI::App* command, std::string& aspect) {
  command
      ->add_option("--aspect", aspect,
                   "The pixels' shape: none (8x16 cells, 640x400), 9px (cells 9 pixels wide as "
                   "a VGA text mode draws them) or dos (1.35 times as high, as a 4:3 screen "
                   "showed the page)")
      ->check(CLI::IsMember({"none", "9px", "dos"}))
      ->capture_default_str();
}

// Needs no error path: the check in AddAspect has already turned away other words, so what falls
// through to None is "none", the default.
picture::Aspect AspectOf(const std::string& aspect) {
  return aspect == "9px"   ? picture::Aspect::NinePixel
         : aspect == "dos" ? picture::Aspect::Dos
                           : picture::Aspect::None;
}

// The picture options shared by preview and png. Blink and aspect are kept as the words typed,
// while the font and the iCE flag go straight into options; the enum fields in options therefore
// hold their defaults until Options() works them out.
struct PictureFlags {
  std::string blink = "on";
  std::string aspect = "none";
  PictureOptions options;

  void AddTo(CLI::App* command) {
    command
        ->add_option("--blink", blink,
                     "Blinking cells: on (characters shown), off (hidden) or animate (an "
                     "animated PNG of both phases)")
        ->check(CLI::IsMember({"on", "off", "animate"}))
        ->capture_default_str();
    // The default shown in the help is read from options.font at this moment, so the field must
    // already hold its initial value when the option is added.
    command->add_option("--font", options.font, "A PSF console font of 8x16 glyphs")
        ->capture_default_str();
    command->add_flag("--ice", options.ice,
                      "The blink bit as a bright background (iCE colours), nothing blinking");
    AddAspect(command, aspect);
  }
  // Call this after the parse and pass its result on, not the options member, in which --blink and
  // --aspect have left no trace. It works on a copy, so the bound fields stay as parsed.
  PictureOptions Options() const {
    PictureOptions o = options;
    o.aspect = AspectOf(aspect);
    // With --blink off this gives Off, with animate Animate; "on", the one other word the check
    // admits, takes the last branch.
    o.blink = blink == "off"       ? picture::Blink::Off
              : blink == "animate" ? picture::Blink::Animate
                                   : picture::Blink::On;
    return o;
  }
};

// A path from the command line in the program's code page, as vurnakel takes its own: false,
// and a line saying so, when it has no spelling there (no DOS name can lead to it).
bool Spelled(std::string& path) {
  std::optional<std::string> spelled = vk::dosfs::FromLocale(path);
  if (!spelled) {
    // FromLocale gave nothing that could be printed, so the path is converted a second time by
    // FromLocaleMarked and brought back to the locale's encoding for the message. The caller's
    // path is left as it was.
    std::fprintf(stderr, "vkview: \"%s\" has no code page 437 spelling\n",
                 vk::dosfs::ToLocale(vk::dosfs::FromLocaleMarked(path)).c_str());
    return false;
  }
  path = std::move(*spelled);
  return true;
}

// An option that was not given counts as spelled, so main can pass optional fields without testing
// them; one that was given is converted in place.
bool Spelled(std::optional<std::string>& path) {
  return !path || Spelled(*path);
}

// Converts in place and stops at the first name that fails: one message is printed, the names
// before it are already converted and those after it are untouched.
bool Spelled(std::vector<std::string>& paths) {
  for (std::string& p : paths)
    if (!Spelled(p)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything opens a file: a new file takes the lowest free descriptor, so with
  // standard output closed it could become descriptor 1 and receive what is printed. Bit 1 of the
  // result, the 2u, stands for that descriptor.
  if (dosfs::OpenClosedStandardDescriptors() & 2u) vkview::StandardOutputWasClosed();
  CLI::App app{
      "Looks inside compiled screen files (NAME.vkd and NAME.vki), checks them, shows their "
      "pages, previews and lints ANSI screens, and makes PNG pictures of pages.",
      "vkview"};
  app.set_version_flag("--version", "vkview " VK_VERSION);
  // Exactly one subcommand per run; none or two is a parse error, so the dispatch below can test
  // them one after another in any order.
  app.require_subcommand(1);
  // A bad value is echoed in the message: its control bytes as \xHH.
  app.failure_message([](const CLI::App* a, const CLI::Error& e) {
    return PrintableLines(CLI::FailureMessage::simple(a, e));
  });
  app.footer(
      "DATA is the data files name the compiler was given (NAME for NAME.vkd and NAME.vki).\n"
      "Exit status: 0 all well, 1 problems found, 2 bad command line or unreadable input.");

  // The option structs are locals of main because the parser writes into them through references:
  // each must be declared before its options are added and live until its command has run.
  ListOptions list;
  auto* listCommand = app.add_subcommand("list", "One line per index record");
  listCommand->add_option("DATA", list.data, "Data files name")->required();
  auto* listDir = listCommand->add_option(
      "ANSIDIR", list.ansiDir,
      "Directory of the screens: name the file whose stamp carries each id");
  // A second spelling of the positional ANSIDIR, bound to the same field. The exclusion stops a
  // command line that gives both, where one would overwrite the other.
  listCommand->add_option("--ansi", list.ansiDir, "The directory of the screens, as ANSIDIR")
      ->excludes(listDir);
  listCommand->add_flag("--json", list.json, "A JSON array, for scripts");
  listCommand->add_flag("--sauce", list.sauce,
                        "Under each record, the SAUCE fields of the screens stamped with its id "
                        "(title, author, group, width, iCE colours)");

  CheckOptions check;
  auto* checkCommand =
      app.add_subcommand("check", "Validate the data and index files; every problem named");
  checkCommand->add_option("DATA", check.data, "Data files name")->required();
  checkCommand->add_option("ANSIDIR", check.ansiDir,
                           "Directory of the screens: every stamp must name an indexed id");
  checkCommand->add_flag("--json", check.json, "The report as one JSON document, for scripts");

  ShowOptions show;
  PageFlags showFlags;
  auto* showCommand = app.add_subcommand("show", "A compiled page on standard output");
  showCommand->add_option("DATA", show.data, "Data files name")->required();
  showCommand
      ->add_option("PAGE", show.which,
                   "#N for the N-th index record, a screen file (its stamp leads to the page) "
                   "or a ScreenId in hex")
      ->required();
  showCommand->add_option("--ansi", show.ansiDir, "Directory in which PAGE names a screen");
  showFlags.AddTo(showCommand);

  PreviewOptions preview;
  PageFlags previewFlags;
  PictureFlags previewPicture;
  auto* previewCommand = app.add_subcommand(
      "preview", "Draw screen files in order as a compilation does, without stamping them");
  previewCommand->add_option("FILE", preview.files, "ANSI screen files")->required();
  previewCommand->add_option("--png", preview.png, "Write the page as a PNG picture instead");
  previewFlags.AddTo(previewCommand);
  previewPicture.AddTo(previewCommand);

  LintOptions lint;
  auto* lintCommand =
      app.add_subcommand("lint", "What in screen files will not draw as their author meant");
  lintCommand->add_option("FILE", lint.paths, "Screen files, or one directory of them")->required();
  // The words --ignore accepts come from the linter itself, so a new kind needs no change here as
  // long as the values of lint::Kind run without gaps from 0 to kKinds - 1.
  std::vector<std::string> kinds;
  for (int k = 0; k < lint::kKinds; ++k)
    kinds.emplace_back(lint::KindName(static_cast<lint::Kind>(k)));
  // An option bound to a vector would otherwise swallow the words after it. With extra arguments
  // off, each --ignore takes one value and a file name that follows it still goes to FILE; several
  // kinds mean repeating the option.
  lintCommand
      ->add_option("--ignore", lint.ignore, "Leave out the findings of this kind (repeatable)")
      ->check(CLI::IsMember(kinds))
      ->allow_extra_args(false);
  lintCommand->add_flag("--json", lint.json, "The report as one JSON document, for scripts");
  // Kept outside LintOptions, which has only the finished yes or no; the dispatch below turns the
  // word into that.
  std::string lintColour = "auto";
  lintCommand
      ->add_option("--colour,--color", lintColour,
                   "Names and kinds in colour: auto (when standard output is a terminal), always "
                   "or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->capture_default_str();

  GalleryOptions gallery;
  auto* galleryCommand = app.add_subcommand(
      "gallery", "A static HTML contact sheet of every page, for a browser (no script needed)");
  galleryCommand->add_option("DATA", gallery.data, "Data files name")->required();
  galleryCommand
      ->add_option("OUTDIR", gallery.outDir,
                   "Directory for index.html and the pictures; made when missing")
      ->required();
  galleryCommand->add_option(
      "--ansi", gallery.ansiDir,
      "Directory of the screens: names, lint findings and stamps held against the index");
  galleryCommand->add_option("--font", gallery.picture.font, "A PSF console font of 8x16 glyphs")
      ->capture_default_str();
  galleryCommand->add_flag("--ice", gallery.picture.ice,
                           "The blink bit as a bright background (iCE colours), nothing blinking");
  // Held as text until the gallery branch converts it. This command offers no --blink, so
  // gallery.picture.blink keeps its default, On.
  std::string galleryAspect = "none";
  AddAspect(galleryCommand, galleryAspect);

  MakeListOptions makeList;
  auto* makeListCommand = app.add_subcommand(
      "makelist", "A list file for the compiler's unattended mode, from names or a directory");
  makeListCommand->add_option("LIST", makeList.list, "The list file to write")->required();
  auto* listNames = makeListCommand->add_option(
      "NAME", makeList.names, "Screens by name (MAIN) or file (ansi/MAIN.ANS), in list order");
  auto* listFrom = makeListCommand->add_option(
      "--from", makeList.from,
      "Every screen the Files search finds in this directory, in its order, all tagged");
  // Names and --from cannot be mixed. Neither is marked as required, so a command line with only
  // LIST passes the parse and MakeListCommand receives both empty.
  listNames->excludes(listFrom);

  CrLfOptions crlf;
  auto* crlfCommand = app.add_subcommand(
      "crlf", "Give screen files DOS line ends: a carriage return before each bare line feed");
  crlfCommand->add_option("FILE", crlf.files, "Screen files")->required();
  crlfCommand->add_flag("--dry-run", crlf.dryRun, "Say what would change, change nothing");

  SauceOptions sauce;
  auto* sauceCommand =
      app.add_subcommand("sauce", "The fields of the SAUCE record at the end of screen files");
  sauceCommand->add_option("FILE", sauce.files, "Screen files")->required();

  PngOptions png;
  PictureFlags pngPicture;
  auto* pngCommand = app.add_subcommand("png", "PNG pictures of the compiled pages");
  pngCommand->add_option("DATA", png.data, "Data files name")->required();
  pngCommand
      ->add_option("OUTDIR", png.outDir,
                   "Directory for the pictures (NNNN-ID.png, or NAME.png with --ansi); made "
                   "when missing")
      ->required();
  pngCommand->add_option("--id", png.id,
                         "Only this page: #N, a screen file or a ScreenId (all its records)");
  pngCommand->add_option("--ansi", png.ansiDir,
                         "Directory of the screens: each picture named after the screen whose "
                         "stamp carries its ScreenId");
  pngPicture.AddTo(pngCommand);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive here as exceptions, with code 0, after exit has printed
    // their text. CLI11's own codes for real errors are above 100, a missing argument being 106
    // for instance; they are all folded into 2, the status the footer promises.
    int code = app.exit(e);
    return code == 0 ? kOk : kFailed;
  }

  // Names inside are code page 437, on disk and on the command line in the locale's
  // encoding, as for vurnakel.
  if (dosfs::LocaleIsUtf8()) dosfs::UseUtf8Names(screen::kCp437);
  // Runs after the parse and before any command, so a name that cannot be spelled ends the run
  // with nothing read or written. The chain stops at the first failure, which has printed its own
  // line. Fields of subcommands not chosen pass through with their defaults.
  if (!Spelled(list.data) || !Spelled(list.ansiDir) || !Spelled(check.data) ||
      !Spelled(check.ansiDir) || !Spelled(show.data) || !Spelled(show.ansiDir) ||
      !Spelled(show.which) || !Spelled(png.id) || !Spelled(png.ansiDir) ||
      !Spelled(preview.files) || !Spelled(preview.png) || !Spelled(lint.paths) ||
      !Spelled(png.data) || !Spelled(png.outDir) || !Spelled(previewPicture.options.font) ||
      !Spelled(pngPicture.options.font))
    return kFailed;

  try {
    // A subcommand converts to true when the parse met it. The values still held as words are
    // resolved in the branch of the chosen command, just before its call.
    if (*listCommand) return ListCommand(list);
    if (*checkCommand) return CheckCommand(check);
    if (*showCommand) {
      show.output = showFlags.Output();
      return ShowCommand(show);
    }
    if (*previewCommand) {
      preview.output = previewFlags.Output();
      preview.picture = previewPicture.Options();
      return PreviewCommand(preview);
    }
    if (*lintCommand) {
      // "auto" never colours a JSON report, even on a terminal, so no escape sequences get into
      // the document; an explicit "always" is passed on even with --json.
      lint.colour =
          lintColour == "always" || (lintColour == "auto" && !lint.json && isatty(STDOUT_FILENO));
      return LintCommand(lint);
    }
    if (*makeListCommand) return MakeListCommand(makeList);
    if (*galleryCommand) {
      gallery.picture.aspect = AspectOf(galleryAspect);
      return GalleryCommand(gallery);
    }
    if (*crlfCommand) return CrLfCommand(crlf);
    if (*sauceCommand) return SauceCommand(sauce);
    if (*pngCommand) {
      png.picture = pngPicture.Options();
      return PngCommand(png);
    }
  } catch (const StoppedBySignal& stopped) {
    std::fprintf(stderr, "vkview: stopped by signal %d\n", stopped.signal);
    // The shell's convention for a death by signal: SIGINT, 2, gives 130 and SIGTERM, 15, gives
    // 143. StoppedBySignal has no base class, so the std::exception handler below would not catch
    // it.
    return 128 + stopped.signal;
  } catch (const dosfs::IoError& failed) {
    // A file operation failed half-way, said as the program's runtime-error report says it.
    std::fprintf(stderr, "vkview: %s\n", failed.Report().c_str());
    return kFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vkview: %s\n", e.what());
    return kFailed;
  }
  // Not reached while every subcommand added above has its branch; one added without a branch ends
  // here as a failure instead of passing for success.
  return kFailed;
}
