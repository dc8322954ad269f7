// vk_genscreens DIR COUNT [EXT]: writes screens S0001 ... to DIR/<name><EXT> (EXT ".ANS"
// unless given) and the list files DIR/L<n>.LST naming the first n screens, for n = 100,
// 1000, 3000 and COUNT (those not above COUNT).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "screengen.h"

using namespace vk;

namespace {

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A record: length byte, 8 name bytes (zero-padded), tag byte 1.
std::vector<std::uint8_t> ListFile(int count) {
  std::vector<std::uint8_t> list;
  for (int n = 1; n <= count; ++n) {
    std::string name = screengen::ScreenName(n);
    std::uint8_t record[10] = {};
    record[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(record + 1, name.data(), name.size());
    record[9] = 1;
    list.insert(list.end(), record, record + sizeof record);
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s DIR COUNT [EXT]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  int count = std::atoi(argv[2]);
  std::string ext = argc == 4 ? argv[3] : ".ANS";
  if (count < 1 || count > 9999) {
    std::fprintf(stderr, "COUNT must be 1 to 9999\n");
    return 2;
  }
  unsigned long long total = 0;
  for (int n = 1; n <= count; ++n) {
    std::vector<std::uint8_t> screen = screengen::MenuScreen(n);
    total += screen.size();
    std::string path = dir + "/" + screengen::ScreenName(n) + ext;
    if (!WriteFile(path, screen)) {
      std::perror(path.c_str());
      return 1;
    }
  }
  for (int n : {100, 1000, 3000, count}) {
    if (n > count) continue;
    std::string path = dir + "/L" + std::to_string(n) + ".LST";
    if (!WriteFile(path, ListFile(n))) {
      std::perror(path.c_str());
      return 1;
    }
  }
  std::printf("%d screens, %llu bytes\n", count, total);
  return 0;
}
