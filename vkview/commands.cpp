#include "vkview/commands.h"

#include <cstdio>
#include <map>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "base/printable.h"
#include "dosfs/dosfs.h"
#include "formats/formats.h"
#include "lint/lint.h"
#include "screen/screen.h"

namespace vk::vkview {
namespace {

// A name from the disk as it may be printed (vkview's output is UTF-8 or ASCII).
std::string Printable(std::string_view name) {
  return base::Printable(name);
}

// A name in the program's code page, as the locale spells it, printable.
std::string Shown(std::string_view name) {
  return Printable(dosfs::ToLocale(name));
}

void Error(const std::string& text) {
  std::fprintf(stderr, "vkview: %s\n", text.c_str());
}

bool Out(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

std::string Count(std::size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string DosErrorText(int error) {
  switch (error) {
    case dosfs::kFileNotFound:
      return "file not found";
    case dosfs::kPathNotFound:
      return "path not found";
    case dosfs::kAccessDenied:
      return "access denied";
    default:
      return "DOS error " + std::to_string(error);
  }
}

// An open or a search refused says so in the tool's words; a read that failed half-way, in
// the words of the program's runtime-error report.
void Report(const dosfs::IoError& failed) {
  if (failed.operation == "opening")
    Error("cannot open " + Shown(failed.name) + ": " + DosErrorText(failed.dosNumber));
  else if (failed.operation == "searching")
    Error("cannot search " + Shown(failed.name) + ": " + DosErrorText(failed.dosNumber));
  else
    Error(failed.Report());
}

bool Load(const std::string& name, formats::Pair& pair) {
  base::Result<formats::Pair, dosfs::IoError> loaded = formats::LoadPair(name);
  if (!loaded) {
    Report(loaded.error());
    return false;
  }
  pair = std::move(loaded.value());
  if (std::size_t extra = pair.index.size() % format::kIndexRecordBytes; extra != 0)
    Error(Shown(pair.indexName) + ": " + std::to_string(extra) +
          " bytes after the last whole record are left out (see vkview check)");
  return true;
}

bool LoadStamps(const std::string& dir, std::vector<formats::StampedScreen>& stamps) {
  base::Result<std::vector<formats::StampedScreen>, dosfs::IoError> read = formats::ReadStamps(dir);
  if (!read) {
    Report(read.error());
    return false;
  }
  stamps = std::move(read.value());
  return true;
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool EmitPage(const screen::ScreenImage& page, PageOutput output) {
  switch (output) {
    case PageOutput::Colour:
      return Out(picture::ColourText(page));
    case PageOutput::Plain:
      return Out(picture::PlainText(page));
    case PageOutput::Dump:
      return Out(picture::DumpText(page));
  }
  return false;
}

bool Finish(bool written) {
  if (std::fflush(stdout) != 0 || !written) {
    Error("cannot write to standard output");
    return false;
  }
  return true;
}

// A new file put in place whole, or the reason it could not be.
std::string WriteNewFile(const std::string& name, const picture::Bytes& bytes) {
  dosfs::NewFile file;
  if (int error = file.Create(name); error != 0) return DosErrorText(error);
  file.file().Write(bytes.data(), bytes.size());
  file.Commit();
  return {};
}

bool LoadFont(const PictureOptions& o, picture::Font& font) {
  std::string problem = picture::LoadFont(o.font, font);
  if (problem.empty()) return true;
  Error("cannot use the font " + Shown(o.font) + ": " + problem +
        (o.font == picture::kDefaultFont ? " (install console-data, or name a PSF font with --font)"
                                         : ""));
  return false;
}

}  // namespace

int ListCommand(const ListOptions& o) {
  formats::Pair pair;
  if (!Load(o.data, pair)) return kFailed;
  std::vector<formats::StampedScreen> stamps;
  if (o.ansiDir && !LoadStamps(*o.ansiDir, stamps)) return kFailed;
  std::map<std::uint32_t, std::string> files;  // ScreenId -> the screens stamped with it
  for (const formats::StampedScreen& s : stamps)
    if (s.screenId) {
      std::string& names = files[*s.screenId];
      names += (names.empty() ? "" : ",") + Shown(s.name);
    }

  std::string out = o.json ? "[\n" : "   #  ScreenId    Offset  Cleared  Chars  Attrs";
  if (!o.json) out += o.ansiDir ? "  File\n" : "\n";
  for (std::size_t k = 0; k < pair.IndexCount(); ++k) {
    formats::IndexRecord e = pair.Entry(k);
    std::optional<formats::RecordHeader> h = formats::ReadHeader(pair.data, e.offset);
    auto file = files.find(e.screenId);
    char line[160];
    if (o.json) {
      std::snprintf(line, sizeof line,
                    "  {\"record\": %zu, \"screenId\": \"%08X\", \"offset\": %u, ", k + 1,
                    e.screenId, e.offset);
      out += line;
      if (h)
        std::snprintf(line, sizeof line, "\"cleared\": %u, \"charLength\": %u, \"attrLength\": %u",
                      h->cleared, h->charLength, h->attrLength);
      else
        std::snprintf(line, sizeof line,
                      "\"cleared\": null, \"charLength\": null, \"attrLength\": null");
      out += line;
      if (o.ansiDir)
        out +=
            ", \"file\": " + (file == files.end() ? std::string("null") : JsonString(file->second));
      out += k + 1 < pair.IndexCount() ? "},\n" : "}\n";
      continue;
    }
    std::snprintf(line, sizeof line, "%4zu  %08X  %8u", k + 1, e.screenId, e.offset);
    out += line;
    if (h)
      std::snprintf(line, sizeof line, "  %7u  %5u  %5u", h->cleared, h->charLength, h->attrLength);
    else
      std::snprintf(line, sizeof line, "  %7s  %5s  %5s", "?", "?", "?");
    out += line;
    if (o.ansiDir) out += "  " + (file == files.end() ? std::string("-") : file->second);
    out += '\n';
  }
  if (o.json) out += "]\n";
  return Finish(Out(out)) ? kOk : kFailed;
}

int CheckCommand(const CheckOptions& o) {
  base::Result<formats::Pair, dosfs::IoError> loaded = formats::LoadPair(o.data);
  if (!loaded) {
    Report(loaded.error());
    return kFailed;
  }
  const formats::Pair& pair = loaded.value();
  std::vector<formats::StampedScreen> stamps;
  if (o.ansiDir && !LoadStamps(*o.ansiDir, stamps)) return kFailed;
  formats::CheckReport report = formats::CheckPair(pair, o.ansiDir ? &stamps : nullptr);
  std::string out;
  for (const formats::Problem& p : report.problems) out += Shown(p.Line()) + '\n';
  std::size_t stamped = 0;
  for (const formats::StampedScreen& s : stamps) stamped += s.screenId ? 1 : 0;
  out += Shown(pair.dataName) + ": " + Count(report.dataRecords, "record") + ", " +
         Shown(pair.indexName) + ": " + Count(report.indexRecords, "record");
  if (o.ansiDir) out += ", " + Count(stamped, "stamped screen");
  std::size_t n = report.problems.size();
  out += n == 0 ? ": no problems\n" : ": " + Count(n, "problem") + "\n";
  if (!Finish(Out(out))) return kFailed;
  return n == 0 ? kOk : kProblems;
}

int ShowCommand(const ShowOptions& o) {
  formats::Pair pair;
  if (!Load(o.data, pair)) return kFailed;
  std::size_t k = 0;
  if (!o.which.empty() && o.which[0] == '#') {
    std::size_t n = 0;
    bool digits = o.which.size() > 1 && o.which.size() <= 6;
    for (std::size_t i = 1; digits && i < o.which.size(); ++i) {
      digits = o.which[i] >= '0' && o.which[i] <= '9';
      n = n * 10 + static_cast<std::size_t>(o.which[i] - '0');
    }
    if (!digits || n < 1 || n > pair.IndexCount()) {
      Error(o.which + ": the index holds records #1 to #" + std::to_string(pair.IndexCount()));
      return kFailed;
    }
    k = n - 1;
  } else {
    std::optional<std::uint32_t> id = formats::ParseHexId(o.which);
    if (!id) {
      Error(o.which + ": neither a ScreenId in hex nor #N");
      return kFailed;
    }
    std::vector<std::size_t> carriers;
    for (std::size_t i = 0; i < pair.IndexCount(); ++i)
      if (pair.Entry(i).screenId == *id) carriers.push_back(i);
    if (carriers.empty()) {
      Error("the index holds no ScreenId " + formats::HexId(*id));
      return kFailed;
    }
    if (carriers.size() > 1)
      Error(std::to_string(carriers.size()) + " index records carry " + formats::HexId(*id) +
            "; showing #" + std::to_string(carriers[0] + 1));
    k = carriers[0];
  }
  formats::IndexRecord e = pair.Entry(k);
  std::optional<formats::Page> page = formats::ReadPage(pair.data, e.offset);
  if (!page) {
    Error("index record #" + std::to_string(k + 1) + ": the record at offset " +
          std::to_string(e.offset) + " cannot be read (see vkview check)");
    return kFailed;
  }
  return Finish(EmitPage(page->image, o.output)) ? kOk : kFailed;
}

int PngCommand(const PngOptions& o) {
  formats::Pair pair;
  if (!Load(o.data, pair)) return kFailed;
  std::optional<std::uint32_t> only;
  if (o.id) {
    only = formats::ParseHexId(*o.id);
    if (!only) {
      Error(*o.id + ": not a ScreenId in hex");
      return kFailed;
    }
  }
  picture::Font font;
  if (!LoadFont(o.picture, font)) return kFailed;
  std::string dir = o.outDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  int result = kOk;
  std::size_t written = 0;
  // Pictures go in place a hundred at a time: one directory flush for each hundred, and a
  // kill leaves at most that many temporaries behind.
  constexpr std::size_t kPicturesPerBatch = 100;
  dosfs::NewFileBatch batch(o.outDir);
  for (std::size_t k = 0; k < pair.IndexCount(); ++k) {
    formats::IndexRecord e = pair.Entry(k);
    if (only && e.screenId != *only) continue;
    std::optional<formats::Page> page = formats::ReadPage(pair.data, e.offset);
    if (!page) {
      Error("index record #" + std::to_string(k + 1) + ": the record at offset " +
            std::to_string(e.offset) + " cannot be read (see vkview check)");
      result = kProblems;
      continue;
    }
    char name[48];
    std::snprintf(name, sizeof name, "%04zu-%08X.png", k + 1, e.screenId);
    if (int error = batch.Add(name, picture::EncodePng(page->image, font, o.picture.blink));
        error != 0) {
      Error("cannot create " + Shown(dir) + name + ": " + DosErrorText(error));
      return kFailed;
    }
    if (batch.Size() == kPicturesPerBatch) batch.CommitAll();
    ++written;
  }
  batch.CommitAll();
  if (only && written == 0 && result == kOk) {
    Error("the index holds no ScreenId " + formats::HexId(*only));
    return kFailed;
  }
  return result;
}

int PreviewCommand(const PreviewOptions& o) {
  picture::Font font;
  if (o.png && !LoadFont(o.picture, font)) return kFailed;
  // A fresh page and interpreter, as at the start of a program; then each file as the
  // run draws it, the interpreter's state carried from one to the next.
  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::DrawnPage drawn;
  for (const std::string& name : o.files) {
    if (!ansi::DrawScreenFile(interpreter, name, drawn)) {
      Error("cannot open " + Shown(name) +
            " for reading and writing (a compilation passes it over)");
      return kFailed;
    }
  }
  if (o.png) {
    if (std::string problem =
            WriteNewFile(*o.png, picture::EncodePng(drawn.page, font, o.picture.blink));
        !problem.empty()) {
      Error("cannot create " + Shown(*o.png) + ": " + problem);
      return kFailed;
    }
    return kOk;
  }
  return Finish(EmitPage(drawn.page, o.output)) ? kOk : kFailed;
}

// A screen with thousands of one kind (a sequence per cell) says so in a line.
constexpr std::size_t kShownPerKind = 10;

int LintCommand(const LintOptions& o) {
  std::string out;
  std::size_t counts[lint::kKinds] = {};
  std::size_t total = 0;
  std::vector<std::string> files = o.paths;
  lint::DirectoryReport directory;
  if (o.paths.size() == 1 && lint::LintDirectory(o.paths[0], directory) == 0) {
    // A directory: what its search leaves out, then the screens a compilation draws.
    std::string prefix = o.paths[0];
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (const lint::DirectoryReport::LeftOut& l : directory.leftOut) {
      // The name as the disk spells it: it may have no spelling in the code page at all.
      out += Shown(prefix) + Printable(l.name) + ": " +
             std::string(lint::KindName(l.finding.kind)) + ": " + Shown(l.finding.text) + "\n";
      ++counts[static_cast<int>(l.finding.kind)];
      ++total;
    }
    files = directory.screens;
  }
  for (const std::string& name : files) {
    dosfs::File file;
    if (int error = file.Open(name, dosfs::Mode::Read); error != 0) {
      Error("cannot open " + Shown(name) + ": " + DosErrorText(error));
      return kFailed;
    }
    std::vector<std::uint8_t> content = file.ReadAll();
    file.Close();
    std::size_t inFile[lint::kKinds] = {};
    for (const lint::Finding& f : lint::LintScreen(content)) {
      const int k = static_cast<int>(f.kind);
      if (++inFile[k] <= kShownPerKind)
        out += Shown(name) + ":" + std::to_string(f.offset) + ": " +
               std::string(lint::KindName(f.kind)) + ": " + f.text + "\n";
      ++counts[k];
      ++total;
    }
    for (int k = 0; k < lint::kKinds; ++k)
      if (inFile[k] > kShownPerKind)
        out += Shown(name) + ": " + std::string(lint::KindName(static_cast<lint::Kind>(k))) + ": " +
               std::to_string(inFile[k] - kShownPerKind) + " more like these\n";
  }
  out += Count(files.size(), "file");
  if (total == 0) {
    out += ": nothing found\n";
  } else {
    out += ", " + Count(total, "finding") + ":";
    const char* separator = " ";
    for (int k = 0; k < lint::kKinds; ++k)
      if (counts[k] > 0) {
        out += separator + std::to_string(counts[k]) + " " +
               std::string(lint::KindName(static_cast<lint::Kind>(k)));
        separator = ", ";
      }
    out += "\n";
  }
  if (!Finish(Out(out))) return kFailed;
  return total == 0 ? kOk : kProblems;
}

}  // namespace vk::vkview
