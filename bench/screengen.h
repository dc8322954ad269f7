#pragma once
// Made-up menu screens for the benchmarks: the same bytes for the same number on every
// machine, so runs on different days compare.
#include <cstdint>
#include <string>
#include <vector>

namespace vk::screengen {

// Screen number n (from 1): box art, colour changes every few characters, cursor moves,
// a few malformed and over-long sequences; 1 KB to 80 KB, most of them small.
std::vector<std::uint8_t> MenuScreen(int n);

// Its 8-character name: S0001 ... S9999.
std::string ScreenName(int n);

}  // namespace vk::screengen
