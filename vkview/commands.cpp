/*
 * Carries out vkview's commands: listing, checking, showing and picturing the records of an index
 * and data pair, previewing and linting screen files, making lists, converting line ends and
 * printing SAUCE records. A command opens its input, gathers text or pages and returns kOk,
 * kProblems when the input was read but has something wrong, or kFailed. Complaints go to stderr
 * through Error; results go to stdout through Out, and Finish then turns a lost write into a
 * failure. PngCommand and GalleryCommand share PrepareForPictures and PictureWriter, which encodes
 * pages on threads and puts the files in place in batches. Four commands hold an AnswerSignals and
 * call StopIfSignalled at chosen points, which ends them by throwing StoppedBySignal to whoever
 * called the command.
 */
#include "vkview/commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <thread>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "base/printable.h"
#include "base/upper_case.h"
#include "dosfs/dosfs.h"
#include "format/list_record.h"
#include "formats/formats.h"
#include "lint/lint.h"
#include "screen/end_signals.h"
#include "screen/screen.h"

namespace vk::vkview {
namespace {

// A name from the disk as it may be printed (vkview's output is UTF-8 or ASCII).
std::string Printable(std::string_view name) {
  return base::Printable(name);
}

// A name in the program's code page, as the locale spells it, printable.
std::string Shown(std::string_view name) {
  // The conversion to the locale comes first, so that Printable judges the very bytes that will be
  // printed and not those of the code page.
  return Printable(dosfs::ToLocale(name));
}

void Error(const std::string& text) {
  std::fprintf(stderr, "vkview: %s\n", text.c_str());
}

// True means only that stdio took the bytes. They may still sit in its buffer, so a full disk or a
// closed pipe may show up only at the flush in Finish.
bool Out(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Every count but 1 takes the plural, so 0 gives "0 records". The thing must be one that forms its
// plural with a plain s; a phrase works too: 3 and "more problem" give "3 more problems".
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
  // The branch is chosen by the exact operation text the error carries. An operation spelled
  // otherwise falls through to the last branch and its general report.
  if (failed.operation == "opening")
    Error("cannot open " + Shown(failed.name) + ": " + DosErrorText(failed.dosNumber));
  else if (failed.operation == "searching")
    Error("cannot search " + Shown(failed.name) + ": " + DosErrorText(failed.dosNumber));
  else
    Error(failed.Report());
}

// On false the reason has already been printed, so callers just return kFailed. CheckCommand calls
// this directly and not Load, whose warning would only send the user to the check already running.
bool Open(const std::string& name, formats::PairReader& pair) {
  // A commit that a run was stopped in is finished first, as the next run would.
  dosfs::FinishInterruptedCommit(name);
  std::string failed;
  // A pair is two files and either may be refused, so the message names the one reported in
  // failed, which need not be the name given on the command line.
  if (int error = pair.Open(name, failed); error != 0) {
    Error("cannot open " + Shown(failed) + ": " + DosErrorText(error));
    return false;
  }
  return true;
}

bool Load(const std::string& name, formats::PairReader& pair) {
  if (!Open(name, pair)) return false;
  // A partial record at the end is a warning, not a failure: the command goes on with the whole
  // records. One stray byte after the last whole record gives extra = 1 and the warning; an index
  // of whole records only, or an empty one, gives 0 and no message.
  if (std::uint64_t extra = pair.IndexSize() % format::kIndexRecordBytes; extra != 0)
    Error(Shown(pair.IndexName()) + ": " + std::to_string(extra) +
          " bytes after the last whole record are left out (see vkview check)");
  return true;
}

// Pictures are made of at most as many pages as the format holds: an index of a million
// records would otherwise fill the disk.
bool WithinRecordLimit(formats::PairReader& pair) {
  // An index holding exactly the limit still passes. The 3000 in the message is written out by
  // hand, so it has to change together with kMaxRecords.
  if (pair.IndexCount() <= static_cast<std::uint64_t>(formats::kMaxRecords)) return true;
  Error(Shown(pair.IndexName()) + " holds " + std::to_string(pair.IndexCount()) +
        " records, more than the 3000 of the format: no pictures made (see vkview check)");
  return false;
}

// A value from the command line as it may be echoed: a control byte as \xHH.
std::string Echoed(std::string_view value) {
  return Shown(value);
}

// A page as the command line names it: #N, the screen file whose stamp leads to it (as
// given, with .ANS added, or inside ansiDir), or a ScreenId in hex. The index records it
// names, from 0, in index order; empty with the reason said.
std::vector<std::size_t> SelectPages(formats::PairReader& pair, const std::string& which,
                                     const std::optional<std::string>& ansiDir) {
  // The three forms are tried in a fixed order: #N, then a file, then a hex id. A leading #
  // settles the matter at once, so a bad number is an error and is not looked up as a file.
  const std::uint64_t count = pair.IndexCount();
  if (!which.empty() && which[0] == '#') {
    std::size_t n = 0;
    // At most seven digits after the #, so n stays below ten million and cannot overflow before it
    // is compared with count.
    bool digits = which.size() > 1 && which.size() <= 8;
    // The loop stops after the first character that is no digit. That character has then spoilt n,
    // which does no harm because digits is tested before n below. For "#12" n becomes 1, then 12,
    // and index 11 is returned.
    for (std::size_t i = 1; digits && i < which.size(); ++i) {
      digits = which[i] >= '0' && which[i] <= '9';
      n = n * 10 + static_cast<std::size_t>(which[i] - '0');
    }
    if (!digits || n < 1 || n > count) {
      Error(Echoed(which) + ": the index holds records #1 to #" + std::to_string(count));
      return {};
    }
    return {n - 1};
  }
  std::optional<std::uint32_t> id;
  std::vector<std::string> candidates;
  // The screen directory is searched before the path as given. With a directory, C0001 is tried as
  // dir/C0001, dir/C0001.ANS, C0001 and C0001.ANS, in that order.
  if (ansiDir) {
    const std::string dir = dosfs::DirPrefix(*ansiDir);
    candidates = {dir + which, dir + which + ".ANS"};
  }
  candidates.push_back(which);
  candidates.push_back(which + ".ANS");
  for (const std::string& name : candidates) {
    dosfs::File file;
    // A candidate that does not open is passed over without a word, since the next one, or the
    // reading as a hex id, may still fit.
    if (!dosfs::NamesAFile(name) || file.Open(name, dosfs::Mode::Read) != 0) continue;
    std::uint8_t start[format::kStampBytes];
    // The size is tested first, so a file too short for a stamp is never read. The comma operator
    // then fills start before the stamp test looks at it. The first file that opens decides: if it
    // has no stamp the search ends here, and neither later candidates nor the hex reading are
    // tried.
    if (file.Size() < format::kStampBytes ||
        (file.Read(start, sizeof start), !format::PassesStampTest(start))) {
      Error(Shown(name) + ": the screen carries no stamp (compile it first)");
      return {};
    }
    id = format::StampedId(start);
    break;
  }
  // Reached without an id only when no candidate opened. A file whose name looks like a hex id
  // therefore wins over the id itself.
  if (!id) id = formats::ParseHexId(which);
  if (!id) {
    Error(Echoed(which) + ": neither #N, a screen file nor a ScreenId in hex");
    return {};
  }
  // Several index records may carry one ScreenId, so all of them are gathered. ShowCommand takes
  // the first, PngCommand makes a picture of each.
  std::vector<std::size_t> carriers;
  for (std::uint64_t k = 0; k < count; ++k)
    if (pair.Entry(k).screenId == *id) carriers.push_back(static_cast<std::size_t>(k));
  if (carriers.empty()) Error("the index holds no ScreenId " + formats::HexId(*id));
  return carriers;
}

// On failure the reason has been printed and stamps is left as the caller had it.
bool LoadStamps(const std::string& dir, std::vector<formats::StampedScreen>& stamps) {
  base::Result<std::vector<formats::StampedScreen>, dosfs::IoError> read = formats::ReadStamps(dir);
  if (!read) {
    Report(read.error());
    return false;
  }
  stamps = std::move(read.value());
  return true;
}

// Returns the text with its quotes. Bytes from 0x80 up pass unchanged, so the caller must hand in
// UTF-8, which is why names go through Shown or Printable first. The cast to unsigned char in the
// control test matters where char is signed: without it those high bytes would be negative and be
// taken for control characters.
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

// The switch has no default, so that a compiler can warn when a new PageOutput is not handled. The
// return after it serves a value outside the enumeration and counts as a failed write.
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

// Set by StandardOutputWasClosed and read by Finish, which then reports a failure even when every
// write seemed to succeed.
bool outputClosed = false;

// For the commands that write files: the end signals are recorded while it lives, and
// answered by StopIfSignalled. It is made first in a command, so that the handlers are
// still there while what is half made goes: a second signal then ends vkview at once.
class AnswerSignals {
 public:
  // The handlers belong to the process and not to the object. Copying is deleted because the end
  // of a copy would remove them while the other object still counts on them.
  AnswerSignals() { screen::InstallEndSignals(false); }
  ~AnswerSignals() { screen::RemoveEndSignals(); }
  AnswerSignals(const AnswerSignals&) = delete;
  AnswerSignals& operator=(const AnswerSignals&) = delete;
};

// Throwing, rather than exiting, unwinds the stack, so the destructors of half-made files and of
// PictureWriter run on the way out. The exception is not caught in the commands; their caller has
// to turn it into the program's end.
void StopIfSignalled() {
  if (int sig = screen::TakeEndSignal(); sig != 0) throw StoppedBySignal{sig};
}

// written is the result of the Out calls before. The flush stands first in the condition so that
// it happens even when an earlier write has failed, and its own failure counts as much as theirs.
bool Finish(bool written) {
  if (std::fflush(stdout) != 0 || !written || outputClosed) {
    Error("cannot write to standard output");
    return false;
  }
  return true;
}

// A new file put in place whole, or the reason it could not be.
std::string WriteNewFile(const std::string& name, const picture::Bytes& bytes) {
  dosfs::NewFile file;
  // A link in the way is replaced, never what it leads to.
  if (int error = file.Create(name, dosfs::Replaces::Name); error != 0) return DosErrorText(error);
  file.file().Write(bytes.data(), bytes.size());
  file.Commit();
  return {};
}

bool LoadFont(const PictureOptions& o, picture::Font& font) {
  // picture::LoadFont answers with the reason it failed, or an empty string when the font is
  // loaded. The hint about installing a package is added only for the default font, as a user who
  // named a font of their own needs no such advice.
  std::string problem = picture::LoadFont(o.font, font);
  if (problem.empty()) return true;
  Error("cannot use the font " + Shown(o.font) + ": " + problem +
        (o.font == picture::kDefaultFont ? " (install console-data, or name a PSF font with --font)"
                                         : ""));
  return false;
}

// The name of each index record's picture: the screen whose stamp carries its ScreenId
// (C0001.png; records of one ScreenId take its screens in turn), else NNNN-ID.png.
std::vector<std::string> PictureNames(formats::PairReader& pair,
                                      const std::vector<formats::StampedScreen>& stamps) {
  // The names of the screens by ScreenId, each cut at its first dot: C0001.ANS is kept as C0001,
  // and a name with no dot is kept whole. Screens without a ScreenId are left out.
  std::map<std::uint32_t, std::vector<std::string>> screens;
  for (const formats::StampedScreen& s : stamps)
    if (s.screenId) screens[*s.screenId].push_back(s.name.substr(0, s.name.find('.')));
  std::set<std::string> taken;
  std::vector<std::string> names;
  for (std::uint64_t k = 0; k < pair.IndexCount(); ++k) {
    const std::uint32_t id = pair.Entry(k).screenId;
    std::string name;
    // The name is taken from the front and removed, so the next record with the same id gets the
    // next screen. GalleryCommand walks its own lists in the same way; the two must stay in step,
    // or a caption would name another screen than its picture's file does.
    if (auto s = screens.find(id); s != screens.end() && !s->second.empty()) {
      name = s->second.front() + ".png";
      s->second.erase(s->second.begin());
    }
    // The numbered form serves a record with no screen left, and one whose name is already given
    // out, as when two screen names differ only after the first dot. The fifth record with id 1A2B
    // becomes 0005-00001A2B.png. The record number differs each time, so numbered names cannot
    // repeat among themselves.
    if (name.empty() || !taken.insert(name).second) {
      char numbered[48];
      std::snprintf(numbered, sizeof numbered, "%04llu-%08X.png",
                    static_cast<unsigned long long>(k + 1), id);
      name = numbered;
    }
    names.push_back(name);
  }
  return names;
}

// Pictures put in place a hundred at a time, encoded on up to four threads while the
// caller goes on with the next pages: the encoding is most of a picture's cost, and pages
// do not depend on one another. The workers only encode; files are written, flushed and
// renamed here, one directory flush for each hundred, and a kill leaves at most two
// hundred temporaries behind.
class PictureWriter {
 public:
  // The font is kept by reference, so it must outlive the writer and stay unchanged while workers
  // run. Both callers declare it before the writer for that reason.
  PictureWriter(const std::string& dir, const picture::Font& font, picture::Blink blink, bool ice,
                picture::Aspect aspect)
      : dir_(dir), batch_(dir), font_(font), blink_(blink), ice_(ice), aspect_(aspect) {
    // dir_ with its separator is used only to build names for messages; batch_ gets the directory
    // as given. An empty directory stays empty, because a separator added to it would name the
    // root.
    if (!dir_.empty() && dir_.back() != '/' && dir_.back() != '\\') dir_ += '/';
  }
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  // Destroying a std::thread that is still joinable ends the program, and the workers use this
  // object's vectors, so they are waited for here. Only Wait is called: pages not yet put in place
  // are dropped, and a caller that wants them must call Finish first.
  ~PictureWriter() { Wait(); }

  // False, and a line saying why, when a picture cannot be created.
  bool Add(std::string name, const screen::ScreenImage& page) {
    // Asked once per page, so that a signal is answered soon and not only when a batch is full.
    StopIfSignalled();
    pending_.push_back({std::move(name), page});
    // Start runs only once the hundredth page is in. Below that the page is just stored, so an
    // error in creating a file surfaces at a later Add or in Finish, not at the Add of its own
    // page.
    return pending_.size() < kPerBatch || Start();
  }
  // Start puts the previous batch in place and hands over what remains, and Join then completes
  // that last batch. With 250 pages, Add starts two batches of 100 and Finish starts the last 50.
  bool Finish() { return Start() && Join(); }

 private:
  static constexpr std::size_t kPerBatch = 100;
  struct Pending {
    std::string name;
    screen::ScreenImage page;
  };

  // The pending pages to the workers, once the batch before them is in place.
  bool Start() {
    // The batch before must be complete first: its workers read inflight_, and Join still needs
    // its names, so replacing the vector earlier would pull the pages from under them.
    if (!Join()) return false;
    inflight_ = std::move(pending_);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly
    // before Add fills it again.
    pending_.clear();
    if (inflight_.empty()) return true;
    // hardware_concurrency may return 0 when the number is not known, hence the lower bound of 1.
    // A machine of 16 threads gives 4, one of 2 gives 2, an unknown one gives 1.
    const unsigned threads =
        std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency()));
    // Both result vectors get their full size before a thread starts. Each worker then writes only
    // to elements of its own and nothing is resized meanwhile, which is why no lock is needed.
    pictures_.assign(inflight_.size(), {});
    failed_.assign(threads, nullptr);
    for (unsigned t = 0; t < threads; ++t)
      workers_.emplace_back([this, t, threads] {
        // An exception that left a thread's function would end the program. It is kept in the
        // worker's own slot instead, and Join throws it again on the caller's thread.
        try {
          // The pages are dealt out in strides: of four workers, number 1 takes pages 1, 5, 9 and
          // so on. No page is taken twice, and when there are fewer pages than workers the rest
          // find nothing to do.
          for (std::size_t i = t; i < inflight_.size(); i += threads)
            pictures_[i] = picture::EncodePng(inflight_[i].page, font_, blink_, ice_, aspect_);
        } catch (...) {
          failed_[t] = std::current_exception();
        }
      });
    return true;
  }

  // May be called again at no cost: once the threads are joined the list is empty, so the
  // destructor can call it after Join has.
  void Wait() {
    for (std::thread& w : workers_) w.join();
    workers_.clear();
  }

  // The batch at the workers, written and put in place.
  bool Join() {
    Wait();
    // Failures are looked at only after all workers have ended, and before any file of the batch
    // is written, so a batch with a page that could not be encoded puts nothing in place.
    for (const std::exception_ptr& e : failed_)
      if (e) std::rethrow_exception(e);
    StopIfSignalled();
    // The files are created in the order the pages were added, whichever worker finished first.
    // The name is converted to the locale here, and the gallery's links convert it the same way.
    for (std::size_t i = 0; i < inflight_.size(); ++i)
      if (int error = batch_.Add(dosfs::ToLocale(inflight_[i].name), pictures_[i]); error != 0) {
        Error("cannot create " + Shown(dir_ + inflight_[i].name) + ": " + DosErrorText(error));
        inflight_.clear();
        return false;
      }
    StopIfSignalled();  // the batch's temporaries go on the way out
    // The first Start finds no batch at the workers, so there is nothing to commit then.
    if (!inflight_.empty()) batch_.CommitAll();
    inflight_.clear();
    pictures_.clear();
    return true;
  }

  std::string dir_;
  dosfs::NewFileBatch batch_;
  const picture::Font& font_;
  picture::Blink blink_;
  bool ice_;
  picture::Aspect aspect_;
  std::vector<Pending> pending_;   // filled by Add
  std::vector<Pending> inflight_;  // at the workers
  std::vector<picture::Bytes> pictures_;
  std::vector<std::exception_ptr> failed_;
  std::vector<std::thread> workers_;
};

// Standard output in pieces: a list of a million records is not held whole.
class Output {
 public:
  // Text gathers until it reaches 64 KiB and is then handed on. There is no destructor to write
  // the rest, so the tail is printed only if Finish is called.
  void operator+=(const std::string& text) {
    text_ += text;
    if (text_.size() >= 64 * 1024) Flush();
  }
  bool Finish() {
    Flush();
    return vkview::Finish(ok_);
  }

 private:
  void Flush() {
    // Out stands before ok_ so that later pieces are still written after a failure, while ok_,
    // once false, stays false and makes Finish fail.
    ok_ = Out(text_) && ok_;
    text_.clear();
  }
  std::string text_;
  bool ok_ = true;
};

// A SAUCE record's fields as sauce prints them: the file's name on a line, then a line per
// field; brief, only those a list of pages is read for. Each line behind indent.
std::string SauceReport(const std::string& name, const std::optional<lint::Sauce>& s, bool brief,
                        const std::string& indent) {
  if (!s) return indent + Shown(name) + ": no SAUCE record\n";
  std::string out = indent + Shown(name) + ":\n";
  // Labels are padded to twelve characters behind two blanks, which fits head as long as labels
  // stay short. The empty label used for comment lines gives fourteen blanks, so the comments
  // stand in the column of the values.
  auto field = [&](const char* label, const std::string& value) {
    char head[24];
    std::snprintf(head, sizeof head, "  %-12s", label);
    out += indent + head + value + "\n";
  };
  field("title", Shown(s->title));
  field("author", Shown(s->author));
  field("group", Shown(s->group));
  if (!brief) {
    field("date", Shown(s->date));
    field("file size", std::to_string(s->fileSize));
    field("type", std::to_string(s->dataType) + "/" + std::to_string(s->fileType));
  }
  field("width", std::to_string(s->tInfo[0]));
  if (!brief) field("height", std::to_string(s->tInfo[1]));
  field("iCE colours", s->IceColours() ? "yes" : "no");
  if (brief) return out;
  field("font", Shown(s->font));
  field("comments", std::to_string(s->comments));
  for (const std::string& line : s->commentLines) field("", Shown(line));
  return out;
}

// The SAUCE record of a screen file, or the file's open refused.
std::optional<lint::Sauce> ReadSauceOf(const std::string& name, int& error) {
  // An empty result has two meanings: with error nonzero the file did not open, with error 0 it
  // was read and has no record. Callers must therefore test error first.
  dosfs::File file;
  if (error = file.Open(name, dosfs::Mode::Read); error != 0) return std::nullopt;
  std::vector<std::uint8_t> content = file.ReadAll();
  return lint::ReadSauce(content);
}

}  // namespace

std::string PrintableLines(std::string_view text) {
  std::string out;
  // Each line is made printable by itself and the line feeds are put back between them, so
  // Printable never sees one. A last line without a line feed gets none: "a\nb" is taken as "a"
  // from 0 to 1 and "b" from 2 to 3, and then at becomes 4, which ends the loop. Empty text passes
  // once and gives empty text.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    out += Printable(text.substr(at, end - at));
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

// First the stamped screens are gathered by ScreenId, then the index is walked once and each
// record looks its screens up. A record's unreadable header shows as question marks or null and
// does not change the exit code; judging the pair is left to CheckCommand.
int ListCommand(const ListOptions& o) {
  formats::PairReader pair;
  if (!Load(o.data, pair)) return kFailed;
  std::vector<formats::StampedScreen> stamps;
  if (o.ansiDir && !LoadStamps(*o.ansiDir, stamps)) return kFailed;
  if (o.sauce && !o.ansiDir) {
    Error("--sauce needs the directory of the screens (ANSIDIR or --ansi)");
    return kFailed;
  }
  std::map<std::uint32_t, std::string> files;  // ScreenId -> the screens stamped with it
  // ScreenId -> the SAUCE report of each screen stamped with it, text or JSON.
  std::map<std::uint32_t, std::string> sauces;
  const std::string prefix = dosfs::DirPrefix(o.ansiDir ? *o.ansiDir : "");
  for (const formats::StampedScreen& s : stamps)
    if (s.screenId) {
      // Several screens may carry the same stamp. Their names are joined by commas, and every
      // record with that id shows the whole list.
      std::string& names = files[*s.screenId];
      names += (names.empty() ? "" : ",") + Shown(s.name);
      if (!o.sauce) continue;
      int error = 0;
      std::optional<lint::Sauce> sauce = ReadSauceOf(prefix + s.name, error);
      if (error != 0) {
        Error("cannot open " + Shown(prefix + s.name) + ": " + DosErrorText(error));
        return kFailed;
      }
      std::string& report = sauces[*s.screenId];
      if (!o.json) {
        report += SauceReport(s.name, sauce, true, "      ");
        continue;
      }
      // Taking a pointer to the member lets one helper serve title, author and group. A screen
      // without a SAUCE record gives null, which a reader can tell from an empty field.
      auto text = [&](const std::string lint::Sauce::*field) {
        return sauce ? JsonString(Shown((*sauce).*field)) : std::string("null");
      };
      // Objects of one ScreenId are joined by commas here, without brackets; the brackets are
      // added when the record is printed, so an id with no screen gives an empty array.
      report +=
          std::string(report.empty() ? "" : ", ") + "{\"file\": " + JsonString(Shown(s.name)) +
          ", \"title\": " + text(&lint::Sauce::title) +
          ", \"author\": " + text(&lint::Sauce::author) +
          ", \"group\": " + text(&lint::Sauce::group) +
          ", \"width\": " + (sauce ? std::to_string(sauce->tInfo[0]) : "null") +
          ", \"iceColours\": " + (sauce ? (sauce->IceColours() ? "true" : "false") : "null") + "}";
    }

  Output out;
  // The column widths of this heading are matched by the formats of the rows below, so a change to
  // one needs the same change in the other.
  std::string head = o.json ? "[\n" : "   #  ScreenId    Offset  Cleared  Chars  Attrs";
  if (!o.json) head += o.ansiDir ? "  File\n" : "\n";
  out += head;
  const std::uint64_t count = pair.IndexCount();
  for (std::uint64_t k = 0; k < count; ++k) {
    formats::IndexRecord e = pair.Entry(k);
    std::optional<formats::RecordHeader> h = pair.Header(e.offset);
    auto file = files.find(e.screenId);
    char line[160];
    std::string text;
    if (o.json) {
      std::snprintf(line, sizeof line,
                    "  {\"record\": %llu, \"screenId\": \"%08X\", \"offset\": %u, ",
                    static_cast<unsigned long long>(k + 1), e.screenId, e.offset);
      text += line;
      if (h)
        std::snprintf(line, sizeof line, "\"cleared\": %u, \"charLength\": %u, \"attrLength\": %u",
                      h->cleared, h->charLength, h->attrLength);
      else
        std::snprintf(line, sizeof line,
                      "\"cleared\": null, \"charLength\": null, \"attrLength\": null");
      text += line;
      if (o.ansiDir)
        text +=
            ", \"file\": " + (file == files.end() ? std::string("null") : JsonString(file->second));
      if (o.sauce) {
        auto sauce = sauces.find(e.screenId);
        text += ", \"sauce\": [" + (sauce == sauces.end() ? "" : sauce->second) + "]";
      }
      // JSON allows no comma after the last element, so the last record is told by its number. An
      // empty index skips the loop and gives an empty array.
      text += k + 1 < count ? "},\n" : "}\n";
      out += text;
      continue;
    }
    std::snprintf(line, sizeof line, "%4llu  %08X  %8u", static_cast<unsigned long long>(k + 1),
                  e.screenId, e.offset);
    text += line;
    if (h)
      std::snprintf(line, sizeof line, "  %7u  %5u  %5u", h->cleared, h->charLength, h->attrLength);
    else
      std::snprintf(line, sizeof line, "  %7s  %5s  %5s", "?", "?", "?");
    text += line;
    if (o.ansiDir) text += "  " + (file == files.end() ? std::string("-") : file->second);
    text += '\n';
    // No test of the option is needed: sauces was filled only when --sauce was given.
    if (auto sauce = sauces.find(e.screenId); sauce != sauces.end()) text += sauce->second;
    out += text;
  }
  if (o.json) out += "]\n";
  return out.Finish() ? kOk : kFailed;
}

// The check's report as one JSON document.
std::string CheckJson(const formats::PairReader& pair, const formats::CheckReport& report,
                      const std::optional<std::size_t>& stamped) {
  // Record numbers in a problem count from 1, and 0 says that it belongs to no such record, which
  // becomes null.
  auto number = [](std::size_t n) { return n == 0 ? std::string("null") : std::to_string(n); };
  std::string problems;
  for (const formats::Problem& p : report.problems)
    problems += std::string(problems.empty() ? "" : ",") +
                "\n    {\"where\": " + JsonString(Shown(p.where)) +
                ", \"what\": " + JsonString(Shown(p.what)) +
                ", \"indexRecord\": " + number(p.indexRecord) +
                ", \"dataRecord\": " + number(p.dataRecord) + "}";
  // stampedScreens is null when no directory was given, so that it differs from a directory with 0
  // stamped screens. problemCount is the full number, while problems holds only those listed;
  // problemsNotListed accounts for the others.
  return "{\n  \"data\": " + JsonString(Shown(pair.DataName())) +
         ",\n  \"index\": " + JsonString(Shown(pair.IndexName())) +
         ",\n  \"dataRecords\": " + std::to_string(report.dataRecords) +
         ",\n  \"indexRecords\": " + std::to_string(report.indexRecords) +
         ",\n  \"stampedScreens\": " + (stamped ? std::to_string(*stamped) : "null") +
         ",\n  \"problemCount\": " + std::to_string(report.ProblemCount()) +
         ",\n  \"problemsNotListed\": " + std::to_string(report.moreProblems) +
         ",\n  \"problems\": [" + problems + (problems.empty() ? "]" : "\n  ]") + "\n}\n";
}

int CheckCommand(const CheckOptions& o) {
  formats::PairReader pair;
  if (!Open(o.data, pair)) return kFailed;
  std::vector<formats::StampedScreen> stamps;
  if (o.ansiDir && !LoadStamps(*o.ansiDir, stamps)) return kFailed;
  // A null pointer tells the check that no screens were asked about. Passing the empty vector
  // instead would look like a directory that holds no stamped screens.
  formats::CheckReport report = formats::CheckPair(pair, o.ansiDir ? &stamps : nullptr);
  std::string out;
  for (const formats::Problem& p : report.problems) out += Shown(p.Line()) + '\n';
  if (report.moreProblems > 0) out += Count(report.moreProblems, "more problem") + " not shown\n";
  std::size_t stamped = 0;
  for (const formats::StampedScreen& s : stamps) stamped += s.screenId ? 1 : 0;
  if (o.json) {
    // The JSON document replaces the lines gathered above, as standard output must hold one form
    // or the other. The exit code follows the same rule in both.
    out = CheckJson(pair, report, o.ansiDir ? std::optional<std::size_t>(stamped) : std::nullopt);
    if (!Finish(Out(out))) return kFailed;
    return report.ProblemCount() == 0 ? kOk : kProblems;
  }
  out += Shown(pair.DataName()) + ": " + Count(report.dataRecords, "record") + ", " +
         Shown(pair.IndexName()) + ": " + Count(report.indexRecords, "record");
  if (o.ansiDir) out += ", " + Count(stamped, "stamped screen");
  std::size_t n = report.ProblemCount();
  out += n == 0 ? ": no problems\n" : ": " + Count(n, "problem") + "\n";
  if (!Finish(Out(out))) return kFailed;
  return n == 0 ? kOk : kProblems;
}

int ShowCommand(const ShowOptions& o) {
  formats::PairReader pair;
  if (!Load(o.data, pair)) return kFailed;
  std::vector<std::size_t> pages = SelectPages(pair, o.which, o.ansiDir);
  if (pages.empty()) return kFailed;
  // This note goes to stderr, so standard output still holds nothing but the page. The first
  // record in index order is the one shown; the others can be had with #N.
  if (pages.size() > 1)
    Error(std::to_string(pages.size()) + " index records carry " +
          formats::HexId(pair.Entry(pages[0]).screenId) + "; showing #" +
          std::to_string(pages[0] + 1));
  const std::size_t k = pages[0];
  formats::IndexRecord e = pair.Entry(k);
  std::optional<formats::Page> page = pair.ReadPage(e.offset);
  if (!page) {
    Error("index record #" + std::to_string(k + 1) + ": the record at offset " +
          std::to_string(e.offset) + " cannot be read (see vkview check)");
    return kFailed;
  }
  return Finish(EmitPage(page->image, o.output)) ? kOk : kFailed;
}

namespace {

// What pictures of a pair need: the stamps of the screens (with --ansi) and the pictures'
// names from them, the font, and the output directory, made when missing.
bool PrepareForPictures(formats::PairReader& pair, const std::optional<std::string>& ansiDir,
                        const PictureOptions& picture, const std::string& outDir,
                        std::vector<formats::StampedScreen>& stamps,
                        std::vector<std::string>& names, picture::Font& font) {
  // The directory is made last, so a screen directory that cannot be read or an unusable font
  // leaves no new empty directory behind. names gets one entry for each index record, and callers
  // index it by record number from 0.
  if (ansiDir && !LoadStamps(*ansiDir, stamps)) return false;
  names = PictureNames(pair, stamps);
  if (!LoadFont(picture, font)) return false;
  if (int error = dosfs::MakeDirectory(outDir); error != 0) {
    Error("cannot make the directory " + Shown(outDir) + ": " + DosErrorText(error));
    return false;
  }
  return true;
}

}  // namespace

int PngCommand(const PngOptions& o) {
  AnswerSignals signals;
  formats::PairReader pair;
  if (!Load(o.data, pair)) return kFailed;
  if (!WithinRecordLimit(pair)) return kFailed;
  std::vector<std::size_t> only;
  if (o.id) {
    only = SelectPages(pair, *o.id, o.ansiDir);
    if (only.empty()) return kFailed;
  }
  std::vector<formats::StampedScreen> stamps;
  std::vector<std::string> names;
  picture::Font font;
  if (!PrepareForPictures(pair, o.ansiDir, o.picture, o.outDir, stamps, names, font))
    return kFailed;
  int result = kOk;
  PictureWriter pictures(o.outDir, font, o.picture.blink, o.picture.ice, o.picture.aspect);
  // The names were made for the whole index, not only for the chosen records, because screens are
  // handed out in turn. A record's picture thus gets the same name with an id given as without.
  for (std::size_t k = 0; k < pair.IndexCount(); ++k) {
    if (o.id && std::find(only.begin(), only.end(), k) == only.end()) continue;
    formats::IndexRecord e = pair.Entry(k);
    std::optional<formats::Page> page = pair.ReadPage(e.offset);
    if (!page) {
      Error("index record #" + std::to_string(k + 1) + ": the record at offset " +
            std::to_string(e.offset) + " cannot be read (see vkview check)");
      // An unreadable record does not stop the others from being drawn; it only shows in the exit
      // code.
      result = kProblems;
      continue;
    }
    if (!pictures.Add(names[k], page->image)) return kFailed;
  }
  // Finish must run even after unreadable records, as up to two batches may still be unwritten. A
  // failure there outweighs kProblems.
  return pictures.Finish() ? result : kFailed;
}

int PreviewCommand(const PreviewOptions& o) {
  picture::Font font;
  // The font is loaded before any file is read, so a bad one is reported at once, and it is not
  // needed at all for text output.
  if (o.png && !LoadFont(o.picture, font)) return kFailed;
  // A fresh page and interpreter, as at the start of a program; then each file as the
  // run draws it, the interpreter's state carried from one to the next. The files are
  // only read: a preview must work on a screen nobody may change.
  screen::Page page;
  ansi::Interpreter interpreter(page);
  ansi::DrawnPage drawn;
  for (const std::string& name : o.files) {
    dosfs::File file;
    if (int error = file.Open(name, dosfs::Mode::Read); error != 0) {
      Error("cannot open " + Shown(name) + ": " +
            (error == dosfs::kFileNotFound || error == dosfs::kPathNotFound ? "not found"
                                                                            : DosErrorText(error)));
      return kFailed;
    }
    std::vector<std::uint8_t> content = file.ReadAll();
    file.Close();
    // drawn is handed to each file in turn and holds, after the loop, the page as the last one
    // left it; nothing is printed in between.
    ansi::DrawScreenBytes(interpreter, content, drawn);
  }
  if (o.png) {
    if (std::string problem = WriteNewFile(
            *o.png,
            picture::EncodePng(drawn.page, font, o.picture.blink, o.picture.ice, o.picture.aspect));
        !problem.empty()) {
      Error("cannot create " + Shown(*o.png) + ": " + problem);
      return kFailed;
    }
    // Nothing was written to standard output on this path, so Finish is not asked and a closed
    // output does not spoil a picture that was made.
    return kOk;
  }
  return Finish(EmitPage(drawn.page, o.output)) ? kOk : kFailed;
}

// A screen with thousands of one kind (a sequence per cell) says so in a line.
constexpr std::size_t kShownPerKind = 10;

// Colours of the lint report on a terminal.
std::string Painted(const std::string& text, const char* sgr, bool colour) {
  // sgr is the parameter of the terminal's select graphic rendition sequence: 1 is bold and 33
  // yellow. The 0 at the end resets all attributes, so painted pieces cannot be nested.
  return colour ? std::string("\x1b[") + sgr + "m" + text + "\x1b[0m" : text;
}

int LintCommand(const LintOptions& o) {
  bool ignored[lint::kKinds] = {};
  // Names are matched exactly against KindName; one that matches no kind has no effect here.
  for (const std::string& name : o.ignore)
    for (int k = 0; k < lint::kKinds; ++k)
      if (lint::KindName(static_cast<lint::Kind>(k)) == name) ignored[k] = true;
  auto kindName = [](lint::Kind kind) { return std::string(lint::KindName(kind)); };
  std::string out, leftOutJson, filesJson;
  std::size_t counts[lint::kKinds] = {};
  std::size_t total = 0;
  std::vector<std::string> files = o.paths;
  lint::DirectoryReport directory;
  // Only a single path is tried as a directory. A nonzero answer means it is treated as a file, so
  // a path that does not exist is reported by the open in the loop below. With two or more paths
  // each is opened as a file.
  if (o.paths.size() == 1 && lint::LintDirectory(o.paths[0], directory) == 0) {
    // A directory: what its search leaves out, then the screens a compilation draws.
    std::string prefix = o.paths[0];
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (const lint::DirectoryReport::LeftOut& l : directory.leftOut) {
      const int k = static_cast<int>(l.finding.kind);
      if (ignored[k]) continue;
      // The name as the disk spells it: it may have no spelling in the code page at all.
      const std::string name = Shown(prefix) + Printable(l.name);
      out += Painted(name, "1", o.colour) + ": " +
             Painted(kindName(l.finding.kind), "33", o.colour) + ": " + Shown(l.finding.text) +
             "\n";
      leftOutJson += std::string(leftOutJson.empty() ? "" : ",") +
                     "\n    {\"name\": " + JsonString(name) +
                     ", \"kind\": " + JsonString(kindName(l.finding.kind)) +
                     ", \"text\": " + JsonString(Shown(l.finding.text)) + "}";
      ++counts[k];
      ++total;
    }
    // From here on a directory and a list of files are handled alike. What was left out has
    // already been counted in total, though not in the number of files.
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
    std::string findingsJson;
    for (const lint::Finding& f : lint::LintScreen(content)) {
      const int k = static_cast<int>(f.kind);
      if (ignored[k]) continue;
      const std::string text = Printable(f.text);
      // The limit holds for each kind in each file and applies to the text only: findingsJson and
      // the counts take every finding. With 13 of one kind, ten lines are printed and the loop
      // below adds "3 more like these".
      if (++inFile[k] <= kShownPerKind)
        out += Painted(Shown(name), "1", o.colour) + ":" + std::to_string(f.offset) + ": " +
               Painted(kindName(f.kind), "33", o.colour) + ": " + text + "\n";
      findingsJson += std::string(findingsJson.empty() ? "" : ",") +
                      "\n        {\"kind\": " + JsonString(kindName(f.kind)) +
                      ", \"offset\": " + std::to_string(f.offset) +
                      ", \"text\": " + JsonString(text) + "}";
      ++counts[k];
      ++total;
    }
    for (int k = 0; k < lint::kKinds; ++k)
      if (inFile[k] > kShownPerKind)
        out += Painted(Shown(name), "1", o.colour) + ": " +
               Painted(kindName(static_cast<lint::Kind>(k)), "33", o.colour) + ": " +
               std::to_string(inFile[k] - kShownPerKind) + " more like these\n";
    filesJson += std::string(filesJson.empty() ? "" : ",") +
                 "\n    {\"name\": " + JsonString(Shown(name)) + ", \"findings\": [" +
                 findingsJson + (findingsJson.empty() ? "]}" : "\n      ]}");
  }
  std::string countsJson;
  out += Count(files.size(), "file");
  if (total == 0) {
    out += ": nothing found\n";
  } else {
    out += ", " + Count(total, "finding") + ":";
    // The first kind follows the colon after a blank, later ones after a comma: 3 of one kind and
    // 2 of another in one file read "1 file, 5 findings: 3 ..., 2 ...".
    const char* separator = " ";
    for (int k = 0; k < lint::kKinds; ++k)
      if (counts[k] > 0) {
        const std::string kind = kindName(static_cast<lint::Kind>(k));
        out += separator + std::to_string(counts[k]) + " " + kind;
        countsJson += std::string(countsJson.empty() ? "" : ", ") + JsonString(kind) + ": " +
                      std::to_string(counts[k]);
        separator = ", ";
      }
    out += "\n";
  }
  if (o.json)
    out = "{\n  \"fileCount\": " + std::to_string(files.size()) +
          ",\n  \"findingCount\": " + std::to_string(total) + ",\n  \"counts\": {" + countsJson +
          "},\n  \"leftOut\": [" + leftOutJson + (leftOutJson.empty() ? "]" : "\n  ]") +
          ",\n  \"files\": [" + filesJson + (filesJson.empty() ? "]" : "\n  ]") + "\n}\n";
  if (!Finish(Out(out))) return kFailed;
  // Ignored kinds were skipped before they were counted, so a run that finds nothing else ends
  // with kOk.
  return total == 0 ? kOk : kProblems;
}

int MakeListCommand(const MakeListOptions& o) {
  AnswerSignals signals;
  std::vector<std::string> names;
  if (o.from) {
    // The Files search: every *.ANS entry DOS could name, once per base name, by name.
    const std::string prefix = dosfs::DirPrefix(*o.from);
    dosfs::DirSearch search;
    std::string found;
    int result = search.Start(prefix + "*.ANS", found);
    for (; result == 0; result = search.Next(found)) {
      // The name is cut at its dot because a list entry is made from the base name; a base already
      // present is not added again.
      std::string base = found.substr(0, found.find('.'));
      if (std::find(names.begin(), names.end(), base) == names.end()) names.push_back(base);
    }
    // The loop ends on any nonzero result, and only kNoMoreFiles means that the search ran to its
    // end. Any other error would leave a list that is silently too short, so none is made.
    if (result != dosfs::kNoMoreFiles) {
      Error("cannot search " + Shown(*o.from) + ": " + DosErrorText(result));
      return kFailed;
    }
    if (names.empty()) {
      Error("no screens in " + Shown(*o.from) + ": no list made");
      return kFailed;
    }
    std::sort(names.begin(), names.end());  // bytes as unsigned values, as the search sorts
  } else {
    if (o.names.empty()) {
      Error("name the screens, or a directory with --from: no list made");
      return kFailed;
    }
    for (const std::string& given : o.names) {
      // A screen's name, or its file: the directory and the extension go.
      std::string name = given.substr(
          given.find_last_of("/\\:") == std::string::npos ? 0 : given.find_last_of("/\\:") + 1);
      // The length must be more than four, so that a bare ".ANS" is not cut down to an empty name
      // but goes to the pattern test as it stands. A given dir/c0001.ans becomes c0001.ans, then
      // c0001, and is stored as C0001.
      if (name.size() > 4 && base::SameIgnoringCase(name.substr(name.size() - 4), ".ANS"))
        name.resize(name.size() - 4);
      if (!dosfs::MatchesDosPattern(name + ".ANS", "*.ANS")) {
        Error(Echoed(given) + ": not the name of a screen (1 to 8 characters, no dot, blank or " +
              "control byte)");
        return kFailed;
      }
      // Names given by hand keep their order and their repeats, unlike those found with --from,
      // which are sorted and unique.
      names.push_back(base::UpperCased(name));
    }
  }
  if (names.size() > static_cast<std::size_t>(format::kMaxEntries)) {
    Error(std::to_string(names.size()) + " screens, more than the 3000 a list holds: no list made");
    return kFailed;
  }
  dosfs::NewFile list;
  // A name that cannot be a file's is refused before Create is tried, and is reported as a path
  // that was not found.
  if (int error = dosfs::NamesAFile(o.list) ? list.Create(o.list) : dosfs::kPathNotFound;
      error != 0) {
    Error("cannot create " + Shown(o.list) + ": " + DosErrorText(error));
    return kFailed;
  }
  for (const std::string& name : names) {
    // The braces zero the entry. It is written to the file as it lies in memory, so bytes that are
    // not set below must still have a defined value, and the layout of FileEntry is the layout of
    // the list.
    format::FileEntry entry{};
    format::SetName(entry, name);
    entry.tagged = 1;
    list.file().Write(&entry, sizeof entry);
  }
  // The last point at which a signal can stop the command without the list taking its place.
  StopIfSignalled();
  list.Commit();
  return Finish(Out(Shown(o.list) + ": " + Count(names.size(), "screen") + "\n")) ? kOk : kFailed;
}

int CrLfCommand(const CrLfOptions& o) {
  AnswerSignals signals;
  std::string out;
  for (const std::string& name : o.files) {
    // Asked between files, before the next one is opened, so this never interrupts a replacement.
    // Files already converted stay converted.
    StopIfSignalled();
    dosfs::File file;
    // A dry run asks only for reading, so it also works on files that may not be written.
    if (int error = file.Open(name, o.dryRun ? dosfs::Mode::Read : dosfs::Mode::ReadWrite);
        error != 0) {
      Error("cannot open " + Shown(name) + (o.dryRun ? "" : " for writing") + ": " +
            DosErrorText(error));
      return kFailed;
    }
    std::vector<std::uint8_t> content = file.ReadAll();
    std::size_t added = 0;
    std::vector<std::uint8_t> fixed = lint::WithDosLineEnds(content, added);
    // A file with nothing to add is not written at all, so running the command a second time
    // changes nothing.
    if (added == 0) {
      out += Shown(name) + ": DOS line ends already, left as it is\n";
      continue;
    }
    const std::string lines = Count(added, "line feed");
    if (o.dryRun) {
      out += Shown(name) + ": " + lines + " without a carriage return would become CR LF\n";
      continue;
    }
    // Replaced whole: the old content stays until the new one is complete and flushed.
    dosfs::ReplaceContent(file, fixed, content.size());
    out += Shown(name) + ": " + lines + " without a carriage return made CR LF\n";
  }
  return Finish(Out(out)) ? kOk : kFailed;
}

int SauceCommand(const SauceOptions& o) {
  std::string out;
  for (const std::string& name : o.files) {
    int error = 0;
    // A file without a SAUCE record is a normal answer, printed as such; only one that does not
    // open ends the command, and then nothing gathered so far is printed.
    std::optional<lint::Sauce> s = ReadSauceOf(name, error);
    if (error != 0) {
      Error("cannot open " + Shown(name) + ": " + DosErrorText(error));
      return kFailed;
    }
    out += SauceReport(name, s, false, "");
  }
  return Finish(Out(out)) ? kOk : kFailed;
}

namespace {

// Each character is replaced once in a single pass, so the & of an entity just written is not
// escaped again. A single quote passes unchanged, so the result fits text and double-quoted
// attributes, not single-quoted ones.
std::string Html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A file name as a relative URL: every byte but letters, digits and "-._" as %HH.
std::string UrlPath(std::string_view name) {
  // Separators are encoded too, so this takes one file name and not a path. The byte is taken as
  // unsigned because a negative char would print as more than two hex digits. A blank becomes %20,
  // which with the terminating zero fills hex exactly.
  std::string out;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' ||
        c == '.' || c == '_') {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  return out;
}

// Plain HTML and CSS, read from file:// with no script: a grid of thumbnails, each a link
// to its full-size view, which :target shows over the grid.
constexpr std::string_view kGalleryStyle =
    R"(body { background: #1c1c1c; color: #ddd; font: 14px/1.4 sans-serif; margin: 16px; }
h1 { font-size: 20px; margin: 0 0 8px; }
a { color: #8cf; }
.good { color: #8e8; }
.bad { color: #f77; }
.grid { display: flex; flex-wrap: wrap; gap: 16px; margin-top: 16px; }
.grid figure { margin: 0; width: @HALFWpx; }
.grid img { display: block; width: @HALFWpx; height: @HALFHpx; image-rendering: pixelated; }
figcaption { font-size: 12px; }
.view { display: none; }
.view:target { display: block; position: fixed; inset: 0; overflow: auto; background: #000; padding: 16px; }
.view img { display: block; width: @WIDTHpx; height: @HEIGHTpx; image-rendering: pixelated; }
.view pre { white-space: pre-wrap; }
)";

// The style with the sizes of the pictures: full size in a view, half in the grid.
std::string GalleryStyle(picture::Aspect aspect) {
  const int width = picture::ImageWidth(aspect), height = picture::ImageHeight(aspect);
  std::string style(kGalleryStyle);
  // No mark is the beginning of another, so their order does not matter, and the inner loop ends
  // because the digits put in hold no mark. With a width of 640, "@HALFWpx" becomes "320px" and
  // "@WIDTHpx" becomes "640px".
  for (auto [mark, value] : {std::pair<std::string_view, int>{"@HALFW", width / 2},
                             {"@HALFH", height / 2},
                             {"@WIDTH", width},
                             {"@HEIGHT", height}})
    for (std::size_t at; (at = style.find(mark)) != std::string::npos;)
      style.replace(at, mark.size(), std::to_string(value));
  return style;
}

}  // namespace

int GalleryCommand(const GalleryOptions& o) {
  AnswerSignals signals;
  formats::PairReader pair;
  if (!Load(o.data, pair)) return kFailed;
  if (!WithinRecordLimit(pair)) return kFailed;
  std::vector<formats::StampedScreen> stamps;
  std::vector<std::string> names;
  picture::Font font;
  if (!PrepareForPictures(pair, o.ansiDir, o.picture, o.outDir, stamps, names, font))
    return kFailed;
  // The pair is checked once as a whole; the loop below then picks out the problems of each record
  // from this one report.
  formats::CheckReport check = formats::CheckPair(pair, o.ansiDir ? &stamps : nullptr);
  const std::string prefix = dosfs::DirPrefix(o.ansiDir ? *o.ansiDir : "");
  // The screens of each ScreenId, taken in turn as the pictures take their names.
  std::map<std::uint32_t, std::vector<std::string>> screens;
  for (const formats::StampedScreen& s : stamps)
    if (s.screenId) screens[*s.screenId].push_back(s.name);

  // Both are built in the same pass: grid gets a thumbnail and views the full-size section of each
  // record, and they are joined only when the page is written.
  std::string grid, views;
  int result = kOk;
  PictureWriter pictures(o.outDir, font, picture::Blink::Animate, o.picture.ice, o.picture.aspect);
  for (std::size_t k = 0; k < pair.IndexCount(); ++k) {
    const std::size_t number = k + 1;
    formats::IndexRecord e = pair.Entry(k);
    const std::string id = formats::HexId(e.screenId);
    std::string screen;
    // The same walk as in PictureNames, one screen for each record of an id, so that caption, lint
    // findings and picture name belong to the same screen.
    if (auto s = screens.find(e.screenId); s != screens.end() && !s->second.empty()) {
      screen = s->second.front();
      s->second.erase(s->second.begin());
    }
    // The pair check's problems of this record, and of the data record it leads to.
    const auto start =
        std::lower_bound(check.recordStarts.begin(), check.recordStarts.end(), e.offset);
    // The search relies on recordStarts being in ascending order. Data records count from 1, and 0
    // means that no record starts at this offset. With starts 0, 500 and 900, offset 500 gives
    // data record 2, while offset 600 finds 900, which is not equal, and gives 0.
    const std::size_t dataRecord =
        start != check.recordStarts.end() && *start == e.offset
            ? static_cast<std::size_t>(start - check.recordStarts.begin()) + 1
            : 0;
    std::string problems;
    std::size_t problemCount = 0;
    // The guard on 0 is needed because problems that belong to no data record carry 0 as well;
    // without it they would be shown at each index record whose offset leads nowhere.
    for (const formats::Problem& p : check.problems)
      if (p.indexRecord == number || (dataRecord != 0 && p.dataRecord == dataRecord)) {
        problems += "<li class=\"bad\">" + Html(Shown(p.Line())) + "</li>";
        ++problemCount;
      }
    // The lint findings of its screen.
    std::string findings;
    std::size_t findingCount = 0;
    if (!screen.empty()) {
      dosfs::File file;
      if (file.Open(prefix + screen, dosfs::Mode::Read) == 0) {
        std::vector<std::uint8_t> content = file.ReadAll();
        for (const lint::Finding& f : lint::LintScreen(content)) {
          if (f.kind == lint::Kind::Stamped) continue;  // every compiled screen is
          findings += "<li>" + std::to_string(f.offset) + ": " +
                      Html(std::string(lint::KindName(f.kind))) + ": " + Html(Printable(f.text)) +
                      "</li>";
          ++findingCount;
        }
      }
    }
    std::optional<formats::Page> page = pair.ReadPage(e.offset);
    std::string img;
    if (page) {
      // The img element is written at once although the file may not exist yet: the picture may
      // still wait in a batch, and the page that refers to it is put in place only after the last
      // batch.
      if (!pictures.Add(names[k], page->image)) return kFailed;
      img = "<img src=\"" + UrlPath(dosfs::ToLocale(names[k])) + "\" alt=\"page " +
            std::to_string(number) + "\">";
    } else {
      img = "<p class=\"bad\">the record cannot be read</p>";
      result = kProblems;
    }
    // Two anchors tie the halves together: for record 7 the thumbnail is t7 and links to p7, which
    // the style shows as a view, and the link back to t7 closes it and returns to the same place
    // in the grid.
    const std::string anchor = "p" + std::to_string(number);
    const std::string title =
        "#" + std::to_string(number) + " " + id + (screen.empty() ? "" : " " + Html(Shown(screen)));
    std::string status =
        problemCount == 0
            ? "<span class=\"good\">check: no problems</span>"
            : "<span class=\"bad\">check: " + Count(problemCount, "problem") + "</span>";
    status +=
        findingCount == 0 ? ", lint: nothing found" : ", lint: " + Count(findingCount, "finding");
    grid += "<figure id=\"t" + std::to_string(number) + "\"><a href=\"#" + anchor + "\">" + img +
            "</a><figcaption>" + title + "<br>" + status + "</figcaption></figure>\n";
    views += "<section class=\"view\" id=\"" + anchor + "\">\n<p><a href=\"#t" +
             std::to_string(number) + "\">back to all pages</a></p>\n" + img + "\n<h2>" + title +
             "</h2>\n<p>index record " + std::to_string(number) + ", ScreenId " + id + ", offset " +
             std::to_string(e.offset) + ", screen " +
             (screen.empty() ? std::string("unknown") : Html(Shown(screen))) + "</p>\n<p>" +
             status + "</p>\n" + (problems.empty() ? "" : "<ul>" + problems + "</ul>\n") +
             (findings.empty() ? "" : "<ul>" + findings + "</ul>\n") + "</section>\n";
  }
  // All pictures must be in place before index.html is, so that a finished page does not refer to
  // pictures that are still to come.
  if (!pictures.Finish()) return kFailed;
  // Problems that belong to no single record appear at no thumbnail, so the whole report decides
  // the exit code as well as the records read above.
  if (check.ProblemCount() > 0) result = kProblems;

  std::string summary = Html(Shown(pair.DataName())) + ": " + Count(check.dataRecords, "record") +
                        ", " + Html(Shown(pair.IndexName())) + ": " +
                        Count(check.indexRecords, "record") + ": ";
  summary += check.ProblemCount() == 0
                 ? "<span class=\"good\">no problems</span>"
                 : "<span class=\"bad\">" + Count(check.ProblemCount(), "problem") + "</span>";
  std::string all;
  // The complete list of the report's lines goes at the top of the page, including those repeated
  // at their own records.
  for (const formats::Problem& p : check.problems) all += "<li>" + Html(Shown(p.Line())) + "</li>";
  const std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      Html(Shown(pair.DataName())) + ": " + Count(pair.IndexCount(), "page") +
      "</title>\n<style>\n" + GalleryStyle(o.picture.aspect) + "</style>\n</head>\n<body>\n<h1>" +
      Html(Shown(pair.DataName())) + ": " + Count(pair.IndexCount(), "page") + "</h1>\n<p>" +
      summary + "</p>\n" + (all.empty() ? "" : "<ul class=\"bad\">" + all + "</ul>\n") +
      "<div class=\"grid\">\n" + grid + "</div>\n" + views + "</body>\n</html>\n";
  std::string dir = o.outDir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  dosfs::NewFile index;
  if (int error = index.Create(dir + "index.html", dosfs::Replaces::Name); error != 0) {
    Error("cannot create " + Shown(dir + "index.html") + ": " + DosErrorText(error));
    return kFailed;
  }
  index.file().Write(html.data(), html.size());
  // A stop here leaves the pictures already committed, but no new index page; one from an earlier
  // run stays as it was.
  StopIfSignalled();
  index.Commit();
  return result;
}

// To be called before a command reaches Finish. The flag is never cleared, so every later Finish
// in the process fails too.
void StandardOutputWasClosed() {
  outputClosed = true;
}

}  // namespace vk::vkview
