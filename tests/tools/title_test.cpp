// The built-in title page: its size, its checksum, what it shows, and that it is what the
// interpreter draws from its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "ansi/ansi.h"
#include "ansi/draw.h"
#include "driver/title_image.h"
#include "screen/screen.h"
#include "support/reset.h"
#include "support/support.h"

using namespace vk;

namespace {

using testing_support::TempDir;

// Row y (1-25) of the title image as its character bytes.
std::string TitleRow(int y) {
  std::string row;
  for (int x = 0; x < 80; ++x)
    row += static_cast<char>(driver::kTitleScreen[((y - 1) * 80 + x) * 2]);
  return row;
}

static_assert(sizeof driver::kTitleScreen == 4000);

TEST(TitleImage, IsOneWholePage) {
  EXPECT_EQ(driver::kTitleScreen.size(), screen::ScreenImage{}.size());
}

TEST(TitleImage, ChecksumIsTheCrc32ItWasMadeWith) {
  const std::string check = "123456789";
  EXPECT_EQ(
      driver::TitleChecksum({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
      0xCBF43926u);
  EXPECT_EQ(driver::TitleChecksum(driver::kTitleScreen), driver::kTitleChecksum);
  EXPECT_TRUE(driver::TitleScreenIntact());
}

TEST(TitleImage, ACorruptedCopyFailsTheCheck) {
  for (std::size_t offset : {0u, 1u, 1601u, 2000u, 3998u, 3999u}) {
    std::array<std::uint8_t, 4000> copy = driver::kTitleScreen;
    copy[offset] ^= 0x01;
    EXPECT_NE(driver::TitleChecksum(copy), driver::kTitleChecksum) << "offset " << offset;
  }
}

TEST(TitleImage, CarriesTheProgramLine) {
  const std::string line = " Vurnakel - Fast menus compiler for QuickBBS ";
  int found = 0;
  for (int y = 1; y <= 25; ++y)
    if (TitleRow(y).find(line) != std::string::npos) found = y;
  EXPECT_NE(found, 0) << "no row holds the program line";
}

// The frame stands where it was drawn: had writing the last cell scrolled the page, its
// top row would be gone and row 25 blank.
TEST(TitleImage, WasNotScrolled) {
  EXPECT_EQ(TitleRow(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(TitleRow(24), "\xC8" + std::string(78, '\xCD') + "\xBC");
  EXPECT_NE(TitleRow(25), std::string(80, ' '));
}

// Drawn afresh from TITLE.ANS by the interpreter, as the build did, on a copy.
TEST(TitleImage, IsWhatTheInterpreterDrawsFromItsSource) {
  TempDir dir;
  std::filesystem::copy_file(VK_TITLE_ANSI, dir / "TITLE.ANS");
  testing_support::ResetModules();
  ansi::DrawnPage drawn;
  ASSERT_TRUE(ansi::DrawScreenFile(dir / "TITLE.ANS", drawn));
  const screen::ScreenImage& page = drawn.page;
  auto mismatch = std::mismatch(page.begin(), page.end(), driver::kTitleScreen.begin());
  EXPECT_EQ(mismatch.first, page.end())
      << "first difference at byte " << (mismatch.first - page.begin());
}

}  // namespace
