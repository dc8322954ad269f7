// The real screens of the shared corpus (when it is there): every one compiles, its page
// is the one its record holds, runs after the second change nothing, and removing the
// stamps gives back every file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "compiler/compiler.h"
#include "support/in_process.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(VK_CORPUS_DIR, ec))
    if (e.path().extension() == ".ANS") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Corpus, CompilesAndGivesEveryFileBack) {
  std::vector<fs::path> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VK_CORPUS_DIR;
  TempDir dir;
  fs::create_directory("ansi");
  std::vector<std::string> names;
  for (const fs::path& f : files) {
    fs::copy_file(f, "ansi" / f.filename());
    fs::permissions("ansi" / f.filename(), fs::perms(0644));  // the corpus is read-only
    names.push_back(f.stem().string());
  }
  WriteBytes("LIST", ListFile(names));
  SessionResult first = RunSession({"OUT", "ansi", "LIST"});
  ASSERT_EQ(first.exitCode, 0);
  ASSERT_EQ(first.lines, std::vector<std::string>{"Thanks For Using Vurnakel !!!"});
  Bytes data = ReadBytes("OUT.vkd"), index = ReadBytes("OUT.vki");
  ASSERT_EQ(index.size(), 8 * files.size());

  // Every index record leads to a record whose unpacked page has that id, and the ids
  // ascend; every file carries the stamp of one of them.
  std::uint32_t previous = 0;
  for (std::size_t at = 0; at < index.size(); at += 8) {
    auto [id, offset] = format::DecodeIndexRecord(index.data() + at);
    EXPECT_GE(id, previous);
    previous = id;
    ASSERT_LT(offset + 5, data.size());
    format::RecordHeader header = format::DecodeRecordHeader(data.data() + offset);
    ASSERT_LE(offset + 5 + header.charLength + header.attrLength, data.size());
    format::Plane chars, attrs;
    const std::uint8_t* packed = data.data() + offset + 5;
    ASSERT_EQ(format::UnpackPlane({packed, header.charLength}, chars).fault,
              format::PlaneFault::None);
    ASSERT_EQ(format::UnpackPlane({packed + header.charLength, header.attrLength}, attrs).fault,
              format::PlaneFault::None);
    EXPECT_EQ(format::ComputeScreenId(chars, attrs), id);
  }

  // A stamped screen draws its stamp into the top-left cell first, so the second run can
  // give a page another id; from then on the stamp's effect stays the same and so do the
  // outputs.
  ASSERT_EQ(RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  data = ReadBytes("OUT.vkd");
  index = ReadBytes("OUT.vki");
  ASSERT_EQ(RunSession({"OUT", "ansi", "LIST"}).exitCode, 0);
  EXPECT_TRUE(ReadBytes("OUT.vkd") == data);
  EXPECT_TRUE(ReadBytes("OUT.vki") == index);

  for (const fs::path& f : files) {
    std::string copy = "ansi/" + f.filename().string();
    Bytes stamped = ReadBytes(copy);
    Bytes original = ReadBytes(f.string());
    ASSERT_EQ(stamped.size(), original.size() + 12) << f;
    compiler::RemoveStamp(copy);
    EXPECT_EQ(ReadBytes(copy), original) << f;
  }
}

}  // namespace
