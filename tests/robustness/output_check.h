#pragma once
// Readers of what a run leaves behind: data and index files, and stamped screen files.
// Shared by the robustness tests and the fuzz targets. They read the files with the
// format's own decoders (whose bytes their own tests pin) and check everything a finished
// run promises on top.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace vk::robust {

using Bytes = std::vector<std::uint8_t>;

struct Page {
  std::uint32_t offset = 0;  // where its record starts in the data file
  bool cleared = false;
  format::Plane chars{};
  format::Plane attrs{};
};

// Reads a data file as records back to back. Empty on success.
std::string DecodeData(const Bytes& data, std::vector<Page>& pages);

// A data file and an index file as one finished run leaves them: every record unpacks to
// 2000 + 2000 bytes, one index record per page, sorted by unsigned id, every offset a
// record start, every id the identity of its page. Empty on success; ids receives the
// index's ids in file order.
std::string CheckOutputs(const Bytes& data, const Bytes& index,
                         std::vector<std::uint32_t>* ids = nullptr);

enum class AnsiState { Original, Stamped, Damaged };
// A screen file after a compilation: its original bytes, or its content behind exactly one
// well-formed stamp (a stamp already there replaced, not doubled). stampedId receives the
// id when Stamped.
AnsiState CheckAnsiFile(const Bytes& original, const Bytes& now,
                        std::uint32_t* stampedId = nullptr);

// A screen file after stamp removal: as it was, or without its stamp.
bool CheckRemoved(const Bytes& original, const Bytes& now);

}  // namespace vk::robust
