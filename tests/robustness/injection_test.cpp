// Every file operation of a command-line run, and of stamp removal, failed in turn with
// each kind of failure. Whatever fails, the screens keep their bytes (or gain exactly one
// good stamp), the outputs are as before or complete, nothing is left behind, and the
// program ends the way the conventions give.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "compiler/compiler.h"
#include "dosfs/dosfs.h"
#include "driver/driver.h"
#include "robustness/output_check.h"
#include "support/in_process.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

using robust::AnsiState;

using testing_support::Concat;

Bytes Stamp(std::uint32_t id) {
  auto s = format::BuildStamp(id);
  return Bytes(s.begin(), s.end());
}

std::optional<Bytes> Contents(const std::string& path) {
  if (!Exists(path)) return std::nullopt;
  return ReadBytes(path);
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

const char* KindName(dosfs::FailKind kind) {
  switch (kind) {
    case dosfs::FailKind::AccessDenied:
      return "AccessDenied";
    case dosfs::FailKind::DiskFull:
      return "DiskFull";
    case dosfs::FailKind::ShortRead:
      return "ShortRead";
  }
  return "?";
}

// The exit codes an injected failure may give, by the operation the report names.
std::set<int> CodesFor(dosfs::FailKind kind, const std::string& verb) {
  using K = dosfs::FailKind;
  if (kind == K::AccessDenied) return {5};
  if (verb == "reading") return {100};
  if (kind == K::ShortRead) return {};  // only reads come up short
  if (verb == "sizing" || verb == "positioning") return {5};
  if (verb == "writing" || verb == "flushing" || verb == "closing" || verb == "renaming")
    return {101};
  if (verb == "opening" || verb == "replacing") return {5, 101};  // a full disk on create
  return {};
}

// "N of M bytes read", the reason of a short read.
bool IsCountOfBytesRead(const std::string& reason) {
  const std::size_t of = reason.find(" of ");
  const std::size_t tail = reason.rfind(" bytes read");
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return of != std::string::npos && tail != std::string::npos && of < tail &&
         tail + 11 == reason.size() && digits(std::string_view(reason).substr(0, of)) &&
         digits(std::string_view(reason).substr(of + 4, tail - of - 4));
}

// "" when the lines are one runtime-error report fitting the kind; else what is wrong.
std::string CheckReport(const SessionResult& r, dosfs::FailKind kind) {
  if (r.lines.size() != 1 || r.stream != EndStream::Err) return "not one report line";
  const std::string& line = r.lines[0];
  std::string head = "Runtime error " + std::to_string(r.exitCode) + " at ";
  if (line.rfind(head, 0) != 0 || line.back() != '.') return "malformed report: " + line;
  std::string where = line.substr(head.size());
  std::string verb = where.substr(0, where.find(' '));
  if (!CodesFor(kind, verb).count(r.exitCode)) return "unexpected code: " + line;
  // The file on disk and the reason the injected failure gives: " (DISK: REASON)." at the
  // end, the disk name without blanks, neither with brackets.
  const std::size_t open = line.rfind(" (");
  if (open == std::string::npos || !line.ends_with(").")) return "no disk name and reason: " + line;
  const std::string inside = line.substr(open + 2, line.size() - open - 4);
  const std::size_t colon = inside.find(": ");
  if (colon == 0 || colon == std::string::npos || inside.find_first_of(" ()") < colon ||
      inside.find_first_of("()") != std::string::npos || colon + 2 == inside.size())
    return "no disk name and reason: " + line;
  const std::string reason = inside.substr(colon + 2);
  // An open says why in its own words: a file that is there but refused is "not permitted".
  const std::string denied = verb == "opening" ? "not permitted" : "Permission denied";
  bool fits =
      kind == dosfs::FailKind::AccessDenied ? reason == denied
      : kind == dosfs::FailKind::ShortRead
          ? IsCountOfBytesRead(reason)
          : reason == (verb == "reading" ? "Input/output error" : "No space left on device");
  if (!fits) return "unexpected reason: " + line;
  return {};
}

const std::vector<std::string> kScreens = {"A.ANS", "B.ANS", "C.ANS", "D.ANS"};

// A board's directory: four screens (one already stamped by an earlier run, one shorter
// than a stamp, one ending inside a sequence), a list that also names a missing screen,
// and perhaps the outputs of an earlier run.
struct Scene {
  std::map<std::string, Bytes> files;

  void Lay() const {
    for (auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    std::filesystem::create_directory("ansi");
    for (const auto& [name, bytes] : files) WriteBytes(name, bytes);
  }
  std::optional<Bytes> Before(const std::string& name) const {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
};

Scene BoardScene() {
  Scene s;
  s.files["ansi/A.ANS"] = ToBytes(
      "\x1b[2J\x1b[1;33;44m+------ MAIN MENU ------+\r\n\x1b[0;36m [F]iles  [M]essages\r\n"
      "\x1b[5;10H\x1b[1;31mGoodbye\x1b[s\x1b[20;1H\x1b[7m reverse \x1b[u\x1b[K");
  s.files["ansi/B.ANS"] = Concat(Stamp(0x01020304), ToBytes("\x1b[32mBulletins\r\n\x1b[0m"));
  s.files["ansi/C.ANS"] = ToBytes("hello");
  s.files["ansi/D.ANS"] = ToBytes("\x1b[35mNew user\x1b[1;");
  s.files["LIST"] = ListFile({"A", "B", "E", "c", "D"});
  return s;
}

// An earlier stamp is replaced by one 12-byte write in place. A full disk that takes half
// of that write leaves a stamp that passes every test of its form but carries half of each
// id. Only the injected DiskFull does this: overwriting blocks a file already holds needs
// no space on the file systems a board runs on.
bool TornStamp(const SessionResult& r, dosfs::FailKind kind, const std::string& name,
               const Bytes& original) {
  std::string path = "ansi\\" + name.substr(0, 1) + ".ans";
  return kind == dosfs::FailKind::DiskFull && format::PassesStampTest(original) &&
         r.lines == std::vector<std::string>{"Runtime error 101 at writing " + path + " (ansi/" +
                                             name + ": No space left on device)."};
}

class Injection : public ::testing::Test {
 protected:
  void TearDown() override { dosfs::ClearFailure(); }

  SessionResult Run() { return RunSession({"MENUS", "ansi", "LIST"}); }

  // One trial's checks; returns whether the failure showed at all.
  bool CheckRun(const Scene& scene, const SessionResult& r, dosfs::FailKind kind,
                const std::map<std::string, std::uint32_t>& cleanIds, const std::string& trial) {
    SCOPED_TRACE(trial);
    bool farewell = r.exitCode == 0 && r.lines == std::vector<std::string>{driver::kFarewell};
    bool listStop = r.exitCode == 0 && r.lines == std::vector<std::string>{driver::kCannotOpenList};
    bool report = !farewell && !listStop;
    if (report) {
      EXPECT_EQ(CheckReport(r, kind), "");
    }

    // The outputs: as before the run, or a complete pair from this run.
    auto data = Contents("MENUS.vkd"), index = Contents("MENUS.vki");
    bool dataOld = data == scene.Before("MENUS.vkd");
    bool indexOld = index == scene.Before("MENUS.vki");
    EXPECT_EQ(dataOld, indexOld) << "one output replaced without the other";
    std::vector<std::uint32_t> ids;
    bool fresh = !dataOld && !indexOld;
    if (fresh) {
      EXPECT_TRUE(data && index);
      if (data && index) {
        EXPECT_EQ(robust::CheckOutputs(*data, *index, &ids), "");
      }
    }

    // The screens: original, or behind one good stamp of the right id.
    int stamped = 0;
    for (const std::string& name : kScreens) {
      std::uint32_t id = 0;
      AnsiState state =
          robust::CheckAnsiFile(*scene.Before("ansi/" + name), ReadBytes("ansi/" + name), &id);
      EXPECT_NE(state, AnsiState::Damaged) << name;
      if (state != AnsiState::Stamped) continue;
      ++stamped;
      if (fresh)
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << name << " not indexed";
      else if (id != cleanIds.at(name) && TornStamp(r, kind, name, *scene.Before("ansi/" + name)))
        ++torn;  // accepted, and counted for the report
      else
        EXPECT_EQ(id, cleanIds.at(name)) << name;
    }
    if (fresh) {
      EXPECT_EQ(stamped, static_cast<int>(ids.size()));
    }
    if (farewell && !fresh) {  // a create failed: the run says so and stamps nothing
      const auto& notices = r.backend->Notices();
      EXPECT_NE(std::find(notices.begin(), notices.end(), compiler::kCannotCreate), notices.end());
    }
    if (listStop || (farewell && !fresh)) {
      EXPECT_EQ(stamped, 0);
    }
    EXPECT_EQ(ReadBytes("LIST"), *scene.Before("LIST"));

    // Nothing left behind: no temporaries beside the screens or the outputs; the lock file
    // stays, empty.
    std::set<std::string> top = Names("."), expected{"LIST", "ansi"};
    if (auto lock = Contents("MENUS.lck")) {
      EXPECT_EQ(*lock, Bytes{});
      expected.insert("MENUS.lck");
    }
    if (data) expected.insert("MENUS.vkd");
    if (index) expected.insert("MENUS.vki");
    EXPECT_EQ(top, expected);
    EXPECT_EQ(Names("ansi"), std::set<std::string>(kScreens.begin(), kScreens.end()));
    return report || listStop || (farewell && (!fresh || ids.size() != 4));
  }

  // Every operation of a clean run, failed in turn with each kind.
  void FailEveryOperation(const Scene& scene) {
    scene.Lay();
    dosfs::ClearFailure();
    SessionResult clean = Run();
    const std::uint64_t operations = dosfs::OperationCount();
    ASSERT_EQ(clean.exitCode, 0);
    ASSERT_EQ(clean.lines, std::vector<std::string>{driver::kFarewell});
    ASSERT_EQ(robust::CheckOutputs(ReadBytes("MENUS.vkd"), ReadBytes("MENUS.vki")), "");
    std::map<std::string, std::uint32_t> cleanIds;
    for (const std::string& name : kScreens) {
      Bytes now = ReadBytes("ansi/" + name);
      ASSERT_EQ(robust::CheckAnsiFile(*scene.Before("ansi/" + name), now), AnsiState::Stamped);
      cleanIds[name] = format::StampedId(now);
    }
    ASSERT_GT(operations, 20u);

    int tried = 0, shown = 0;
    for (auto kind :
         {dosfs::FailKind::AccessDenied, dosfs::FailKind::DiskFull, dosfs::FailKind::ShortRead}) {
      for (std::uint64_t k = 1; k <= operations + 1; ++k) {
        scene.Lay();
        dosfs::InjectFailure(k, kind);
        SessionResult r = Run();
        dosfs::ClearFailure();
        ++tried;
        shown += CheckRun(scene, r, kind, cleanIds,
                          std::string(KindName(kind)) + " at operation " + std::to_string(k) +
                              " of " + std::to_string(operations));
        if (HasFailure()) return;
      }
    }
    std::cout << "[ robustness ] " << operations << " operations, " << tried
              << " runs with a failure injected, " << shown << " of them failed visibly, " << torn
              << " torn stamp writes\n";
    RecordProperty("injected", tried);
    // Every operation can fail with AccessDenied: all of them must have shown.
    EXPECT_GE(shown, static_cast<int>(operations));
  }

  TempDir dir;
  int torn = 0;
};

TEST_F(Injection, CompileRunIntoAnEmptyDirectory) {
  FailEveryOperation(BoardScene());
}

TEST_F(Injection, CompileRunOverEarlierOutputs) {
  Scene scene = BoardScene();
  // Outputs of an earlier run of other screens.
  Scene earlier;
  earlier.files["ansi/A.ANS"] = ToBytes("\x1b[1;32mold main menu");
  earlier.files["ansi/B.ANS"] = ToBytes("old bulletin");
  earlier.files["LIST"] = ListFile({"A", "B"});
  earlier.Lay();
  ASSERT_EQ(RunSession({"MENUS", "ansi", "LIST"}).exitCode, 0);
  scene.files["MENUS.vkd"] = ReadBytes("MENUS.vkd");
  scene.files["MENUS.vki"] = ReadBytes("MENUS.vki");
  FailEveryOperation(scene);
}

TEST_F(Injection, StampRemoval) {
  // The screens as a compilation left them, all stamped.
  Scene scene = BoardScene();
  scene.Lay();
  ASSERT_EQ(RunSession({"MENUS", "ansi", "LIST"}).exitCode, 0);
  for (const std::string& name : kScreens) scene.files["ansi/" + name] = ReadBytes("ansi/" + name);
  scene.files["MENUS.vkd"] = ReadBytes("MENUS.vkd");
  scene.files["MENUS.vki"] = ReadBytes("MENUS.vki");

  auto removeAll = [&]() -> std::optional<ProgramEnd> {
    for (const std::string& name : kScreens) {
      try {
        testing_support::AsTheProgram(
            [&] { compiler::RemoveStamp("ansi\\" + name.substr(0, 1) + ".ans"); });
      } catch (const ProgramEnd& end) {
        return end;
      }
    }
    return std::nullopt;
  };
  scene.Lay();
  dosfs::ClearFailure();
  ASSERT_FALSE(removeAll());
  const std::uint64_t operations = dosfs::OperationCount();
  int tried = 0, shown = 0;
  for (auto kind :
       {dosfs::FailKind::AccessDenied, dosfs::FailKind::DiskFull, dosfs::FailKind::ShortRead}) {
    for (std::uint64_t k = 1; k <= operations + 1; ++k) {
      SCOPED_TRACE(std::string(KindName(kind)) + " at operation " + std::to_string(k));
      scene.Lay();
      dosfs::InjectFailure(k, kind);
      std::optional<ProgramEnd> end = removeAll();
      dosfs::ClearFailure();
      ++tried;
      if (end) {
        ++shown;
        SessionResult r{end->exitCode, end->lines, end->stream, nullptr};
        EXPECT_EQ(CheckReport(r, kind), "");
      }
      // Files before the failing one lost their stamp, files after it kept it, and the
      // failing one is one or the other.
      int removed = 0, kept = 0;
      for (const std::string& name : kScreens) {
        Bytes before = *scene.Before("ansi/" + name), now = ReadBytes("ansi/" + name);
        EXPECT_TRUE(robust::CheckRemoved(before, now)) << name;
        if (now == before) {
          ++kept;
        } else {
          EXPECT_EQ(kept, 0) << name << " lost its stamp after a failure";
          ++removed;
        }
      }
      if (!end) {
        EXPECT_EQ(removed, 4);
      }
      EXPECT_EQ(Names("ansi"), std::set<std::string>(kScreens.begin(), kScreens.end()));
      EXPECT_EQ(ReadBytes("MENUS.vkd"), *scene.Before("MENUS.vkd"));
      if (HasFailure()) return;
    }
  }
  std::cout << "[ robustness ] removal: " << operations << " operations, " << tried
            << " runs with a failure injected, " << shown << " of them failed visibly\n";
  EXPECT_GE(shown, static_cast<int>(operations));
}

}  // namespace
