#pragma once
// Independent readers of what a run leaves behind: packed planes, data and index files,
// and stamped screen files. Shared by the robustness tests and the fuzz targets, so they
// use nothing but the compiler's identity and stamp helpers.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace vk::robust {

using Bytes = std::vector<std::uint8_t>;

// Expands one packed plane. Empty on success, else what is wrong (an item cut short, a
// count of 0 or above 252, more or fewer than 2000 bytes).
std::string UnpackPlane(std::span<const std::uint8_t> packed, compiler::Plane& out);

struct Page {
  std::uint32_t offset = 0;  // where its record starts in the data file
  bool cleared = false;
  compiler::Plane chars{};
  compiler::Plane attrs{};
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
