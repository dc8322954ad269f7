// The line editor, the Yes/No chooser and the cursor hiding.
#include <gtest/gtest.h>

#include <stdexcept>

#include "screen/screen.h"
#include "support/reset.h"
#include "support/support.h"
#include "windowkit/kit_test_support.h"
#include "windowkit/windowkit.h"

using namespace vk;

namespace {

using namespace windowkit;
using testing_support::RegionAttrs;
using testing_support::RegionText;

// Scripted keys are fed to the windowkit functions, and the result, the text and colours on the
// page and the cursor are compared with what a user should see. The two large tables each run
// through one loop that sets up a recording screen, resets the kit, fills the page with dots and
// places the cursor before the call. Dots that survive show that nothing was drawn outside the
// region. The recorded page at each wait for a key shows the steps between. Insert mode and
// colours outlive a call, so their order with the reset matters.
constexpr std::uint8_t kFill = 0x17;
// Differs from kFill, so a cell tells by its colour whether the editor drew it.
constexpr std::uint8_t kFieldAttr = 0x3E;  // the caller's attribute for the field
// Columns count from 1, so ten columns lie to the left of the field and can be checked for stray
// output.
constexpr int kStartX = 11, kStartY = 5;   // where the field begins

// 26 letters and 4 digits make 30 characters, 6 more than the field of 24 shows at once.
const std::string k30 = "abcdefghijklmnopqrstuvwxyz0123";
const std::string k60 = k30 + "ABCDEFGHIJKLMNOPQRSTUVWXYZ4567";
// With maxLen 60 a text may hold maxLen + 1 characters, so this one is exactly full.
const std::string k61 = k60 + "!";

// n must not be negative: the cast would turn it into a huge length.
std::string Blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

CharSet Digits() {
  CharSet set;
  for (char c = '0'; c <= '9'; ++c) set.set(static_cast<unsigned char>(c));
  return set;
}

class EditorTest : public ::testing::Test {
 protected:
  // Screen and kit state belong to the process and not to the fixture, so without this one test
  // would see what the last one left.
  void SetUp() override { testing_support::ResetModules(); }
};

// The field as the user saw it at one wait: its columns and the one after them, and the
// cursor's offset from the field's first column.
struct View {
  std::string field;
  // At the end of a text that fills the field this equals the width, so the cursor stands in the
  // column after the field.
  int cursor;
};

// The cases name their members in braces, which C++20 allows only in the order of declaration. A
// new member has to go where that order still holds.
struct EditCase {
  const char* name;
  std::string text;
  // One less than the number of characters the text can hold: 60 allows 61, and 0 allows one.
  int maxLen;
  int width;
  bool insert;
  // Each string is a batch of key names separated by blanks. The cases expect one wait for each
  // key, also within a batch.
  std::vector<std::string> keys;
  std::string want;
  bool escape;
  std::string finalField;        // width + 1 columns after the call
  std::vector<View> views = {};  // checked when given, one per key wait
  CharSet allowed = EditableChars();
};

// Covers scrolling, the length limit, both typing modes, deleting at either end and leaving by
// Enter or Esc.
TEST_F(EditorTest, EditLineCases) {
  // The column after the field stays a dot while the text is shorter than the width and turns
  // blank once the text has reached it, because the cursor then needs that place. A scrolled view
  // starts at length minus width: 30 - 24 = 6, 60 - 24 = 36, and 61 - 24 = 37 after one more
  // character. After the call the field shows the start of the text again. In a full text an
  // insertion in the middle pushes the last character out, while a key typed at its end is
  // dropped.
  const EditCase cases[] = {
      {.name = "seven characters in a field of 24: Enter keeps them",
       .text = "ABCDEFG",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Enter"},
       .want = "ABCDEFG",
       .escape = false,
       .finalField = "ABCDEFG" + Blanks(17) + ".",
       .views = {{"ABCDEFG" + Blanks(17) + ".", 7}}},
      {.name = "thirty characters: the end in view, Home shows the start, End the end again",
       .text = k30,
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Home End Enter"},
       .want = k30,
       .escape = false,
       .finalField = k30.substr(0, 24) + " ",
       .views = {{k30.substr(6) + " ", 24},
                 {k30.substr(0, 24) + " ", 0},
                 {k30.substr(6) + " ", 24}}},
      {.name = "the text grows to maxLen + 1 and no further",
       .text = k60,
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"X Y Enter"},
       .want = k60 + "X",
       .escape = false,
       .finalField = k60.substr(0, 24) + " ",
       .views = {{k60.substr(36) + " ", 24},
                 {(k60 + "X").substr(37) + " ", 24},
                 {(k60 + "X").substr(37) + " ", 24}}},
      {.name = "inserted into a full text, the last character falls off",
       .text = k61,
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Home Right Right Z Enter"},
       .want = k61.substr(0, 2) + "Z" + k61.substr(2, 58),
       .escape = false,
       .finalField = k61.substr(0, 2) + "Z" + k61.substr(2, 21) + " "},
      {.name = "overtype in a full text replaces the character under the cursor",
       .text = k61,
       .maxLen = 60,
       .width = 24,
       .insert = false,
       .keys = {"Home Right Right Z Enter"},
       .want = k61.substr(0, 2) + "Z" + k61.substr(3),
       .escape = false,
       .finalField = k61.substr(0, 2) + "Z" + k61.substr(3, 21) + " "},
      {.name = "Backspace on the first character changes nothing",
       .text = "ABC",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Home Backspace Enter"},
       .want = "ABC",
       .escape = false,
       .finalField = "ABC" + Blanks(21) + "."},
      {.name = "Del after the last character changes nothing",
       .text = "ABC",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Del Enter"},
       .want = "ABC",
       .escape = false,
       .finalField = "ABC" + Blanks(21) + "."},
      {.name = "Del in the middle",
       .text = "ABCD",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Home Right Del Enter"},
       .want = "ACD",
       .escape = false,
       .finalField = "ACD" + Blanks(21) + "."},
      {.name = "Esc after changes gives the old text back",
       .text = "ABC",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Backspace Backspace X Y Z Esc"},
       .want = "ABC",
       .escape = true,
       .finalField = "ABC" + Blanks(21) + "."},
      {.name = "Esc in a scrolled view shows the start of the old text",
       .text = k30,
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Backspace X Y Esc"},
       .want = k30,
       .escape = true,
       .finalField = k30.substr(0, 24) + " "},
      {.name = "empty text: Backspace, Del, Left and Home do nothing",
       .text = "",
       .maxLen = 64,
       .width = 14,
       .insert = true,
       .keys = {"Backspace Del Left Home Enter"},
       .want = "",
       .escape = false,
       .finalField = Blanks(14) + ".",
       .views = {{Blanks(14) + ".", 0},
                 {Blanks(14) + ".", 0},
                 {Blanks(14) + ".", 0},
                 {Blanks(14) + ".", 0},
                 {Blanks(14) + ".", 0}}},
      {.name = "Backspace while scrolled keeps the cursor's column",
       .text = k30,
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Backspace Enter"},
       .want = k30.substr(0, 29),
       .escape = false,
       .finalField = k30.substr(0, 24) + " ",
       .views = {{k30.substr(6) + " ", 24}, {k30.substr(5, 24) + " ", 24}}},
      {.name = "typing past the field scrolls it one column at a time",
       .text = "",
       .maxLen = 10,
       .width = 5,
       .insert = true,
       .keys = {"A B C D E F G Enter"},
       .want = "ABCDEFG",
       .escape = false,
       .finalField = "ABCDE ",
       .views = {{"     .", 0},
                 {"A    .", 1},
                 {"AB   .", 2},
                 {"ABC  .", 3},
                 {"ABCD .", 4},
                 {"ABCDE ", 5},
                 {"BCDEF ", 5},
                 {"CDEFG ", 5}}},
      {.name = "Left, insert, Right stops after the last character",
       .text = "ABC",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Left Left X Right Right Right Y Enter"},
       .want = "AXBCY",
       .escape = false,
       .finalField = "AXBCY" + Blanks(19) + "."},
      {.name = "Home then a character inserts at the start",
       .text = "BC",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Home A Enter"},
       .want = "ABC",
       .escape = false,
       .finalField = "ABC" + Blanks(21) + "."},
      {.name = "maxLen 0 holds one character",
       .text = "",
       .maxLen = 0,
       .width = 5,
       .insert = true,
       .keys = {"A B Enter"},
       .want = "A",
       .escape = false,
       .finalField = "A    ."},
      {.name = "Tab, other scan codes and keys outside the set change nothing",
       .text = "AB",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"Tab Up Down PgUp F1 Enter"},
       .want = "AB",
       .escape = false,
       .finalField = "AB" + Blanks(22) + "."},
      {.name = "only allowed characters are typed",
       .text = "12",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"a 3 Space x 4 Enter"},
       .want = "1234",
       .escape = false,
       .finalField = "1234" + Blanks(20) + ".",
       .views = {},
       .allowed = Digits()},
      {.name = "each key batch waits on its own",
       .text = "AB",
       .maxLen = 60,
       .width = 24,
       .insert = true,
       .keys = {"C", "Backspace", "Enter"},
       .want = "AB",
       .escape = false,
       .finalField = "AB" + Blanks(22) + "."},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    kit_test::RecordingBackend& backend = kit_test::UseRecordingScreen(c.keys);
    ResetWindowKit();
    // Set after the reset, so that the reset cannot undo it.
    SetInsertMode(c.insert);
    kit_test::FillPage('.', kFill);
    // EditLine has no parameters for colour or place: it takes both from the screen's state at the
    // time of the call.
    screen::SetTextAttr(kFieldAttr);
    screen::GotoXY(kStartX, kStartY);
    const std::uint16_t shape = screen::GetCursorShape();

    // EditLine changes the text in place, so it works on a copy and the table stays as it is.
    std::string text = c.text;
    const EditEnd end = EditLine(c.maxLen, c.width, c.allowed, text);

    EXPECT_EQ(text, c.want);
    EXPECT_EQ(end == EditEnd::Esc, c.escape);
    // No case in the table presses Ins, so the mode must come out as it went in.
    EXPECT_EQ(InsertMode(), c.insert);
    // Both ends of the region are included, which makes width + 1 columns: the field and the one
    // after it.
    EXPECT_EQ(RegionText(kStartX, kStartY, kStartX + c.width, kStartY), c.finalField);
    EXPECT_EQ(RegionText(1, kStartY, kStartX - 1, kStartY), std::string(kStartX - 1, '.'));
    // The cursor ends up behind the field wherever it stood in the text: 11 + 24 = 35 for most
    // cases.
    EXPECT_EQ(screen::WhereX(), kStartX + c.width);
    EXPECT_EQ(screen::WhereY(), kStartY);
    EXPECT_EQ(screen::GetCursorShape(), shape);
    // Zero means that the call returned on its last scripted key and did not ask for another.
    EXPECT_EQ(backend.WaitsPastScript(), 0);
    if (c.views.empty()) continue;
    // Checked before the loop, which uses one index for both lists. A difference ends the whole
    // test, including the cases still to come.
    ASSERT_EQ(backend.seen().size(), c.views.size());
    for (std::size_t i = 0; i < c.views.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "wait " << i + 1);
      const kit_test::Seen& s = backend.seen()[i];
      // This is the page as it was at that wait; the screen itself already shows the final state.
      EXPECT_EQ(kit_test::ImageText(s.page, kStartX, kStartY, kStartX + c.width, kStartY),
                c.views[i].field);
      EXPECT_EQ(s.column, kStartX + c.views[i].cursor);
      EXPECT_EQ(s.row, kStartY);
      EXPECT_TRUE(s.cursorVisible);
    }
  }
}

TEST_F(EditorTest, FieldIsDrawnInTheCallersAttribute) {
  testing_support::UseMemoryScreen({"Enter"});
  kit_test::FillPage('.', kFill);
  screen::SetTextAttr(kFieldAttr);
  screen::GotoXY(kStartX, kStartY);
  std::string text = "ABC";
  EditLine(60, 6, EditableChars(), text);
  // Eight cells from column 10 to 17: one dot, the six of the field and one dot. The text has only
  // three characters, so the blanks behind it must carry the attribute too.
  EXPECT_EQ(RegionAttrs(kStartX - 1, kStartY, kStartX + 6, kStartY),
            kit_test::Attrs(".ffffff.", {{'.', kFill}, {'f', kFieldAttr}}));
}

TEST_F(EditorTest, InsertModeCarriesOverToTheNextCall) {
  // One batch for each of the three calls. An Enter ends a call, and the next one reads on from
  // the same script.
  testing_support::UseMemoryScreen({"Ins Enter", "Home X Enter", "Ins Home Y Enter"});
  std::string text = "AB";
  EditLine(60, 24, EditableChars(), text);
  // Insert mode is on after the reset, so a single Ins turns it off.
  EXPECT_FALSE(InsertMode());
  text = "ABC";
  EditLine(60, 24, EditableChars(), text);
  // Still overtyping from the call before: X takes the place of A. In insert mode the result would
  // be XABC.
  EXPECT_EQ(text, "XBC");
  EditLine(60, 24, EditableChars(), text);
  // The second Ins turned inserting on again, so Y goes in front and nothing is lost.
  EXPECT_EQ(text, "YXBC");
  EXPECT_TRUE(InsertMode());
}

TEST_F(EditorTest, EachCallSaysWhichKeyEndedIt) {
  testing_support::UseMemoryScreen({"Esc", "Enter"});
  std::string text = "A";
  EXPECT_EQ(EditLine(60, 24, EditableChars(), text), EditEnd::Esc);
  EXPECT_EQ(EditLine(60, 24, EditableChars(), text), EditEnd::Enter);
}

TEST_F(EditorTest, LimitsOutOfRangeFailLoudly) {
  std::string text = "A";
  // The text may grow to maxLen + 1, so 255 would allow 256 characters.
  EXPECT_THROW(EditLine(255, 24, EditableChars(), text), std::logic_error);
  std::string tooLong(256, 'x');
  // Here maxLen is in order and the text handed in is too long, 256 characters where 61 fit.
  EXPECT_THROW(EditLine(60, 24, EditableChars(), tooLong), std::logic_error);
}

TEST_F(EditorTest, EditableCharsAre32To255) {
  const CharSet& set = EditableChars();
  // 256 character values less the 32 below the blank leave 224.
  EXPECT_EQ(set.count(), 224u);
  EXPECT_FALSE(set.test(31));
  EXPECT_TRUE(set.test(32));
  EXPECT_TRUE(set.test(255));
}

// ---- Yes/No ----------------------------------------------------------------------------

struct AskCase {
  const char* name;
  bool initial;
  std::vector<std::string> keys;
  // True stands for Yes, as in initial.
  bool want;
  const char* shown;  // attributes of the region: w window colours, s selection colours
};

TEST_F(EditorTest, AskYesNoCases) {
  // The eight cells lie under ".Yes No.": three for Yes, one blank, two for No and a dot on each
  // side. The blank between the words has window colours whichever answer is selected.
  const char* kNo = ".wwwwss.";
  const char* kYes = ".ssswww.";
  // Left and Right both turn the answer over, so three presses from No end on Yes. The letters
  // answer at once without a redraw, which is why the selection still shows the other word. Esc
  // gives No even while Yes is selected.
  const AskCase cases[] = {
      {.name = "No first, Enter answers No",
       .initial = false,
       .keys = {"Enter"},
       .want = false,
       .shown = kNo},
      {.name = "Right then Enter answers Yes",
       .initial = false,
       .keys = {"Right Enter"},
       .want = true,
       .shown = kYes},
      {.name = "Esc answers No",
       .initial = false,
       .keys = {"Right Esc"},
       .want = false,
       .shown = kYes},
      {.name = "y answers Yes at once, No still shown",
       .initial = false,
       .keys = {"y"},
       .want = true,
       .shown = kNo},
      {.name = "Y answers Yes", .initial = false, .keys = {"Y"}, .want = true, .shown = kNo},
      {.name = "Yes first, Enter answers Yes",
       .initial = true,
       .keys = {"Enter"},
       .want = true,
       .shown = kYes},
      {.name = "n answers No at once, Yes still shown",
       .initial = true,
       .keys = {"n"},
       .want = false,
       .shown = kYes},
      {.name = "N answers No", .initial = true, .keys = {"N"}, .want = false, .shown = kYes},
      {.name = "Left turns the answer over",
       .initial = true,
       .keys = {"Left Enter"},
       .want = false,
       .shown = kNo},
      {.name = "Left, Right, Left",
       .initial = false,
       .keys = {"Left Right Left Enter"},
       .want = true,
       .shown = kYes},
      {.name = "other keys change nothing",
       .initial = false,
       .keys = {"x Up Tab Space Enter"},
       .want = false,
       .shown = kNo},
  };
  for (const AskCase& c : cases) {
    SCOPED_TRACE(c.name);
    kit_test::RecordingBackend& backend = kit_test::UseRecordingScreen(c.keys);
    ResetWindowKit();
    // The colours come after the reset and are distinct, so that window and selection cells can be
    // told apart below.
    SetColours(kit_test::kDistinct);
    kit_test::FillPage('.', kFill);
    screen::Window(11, 7, 70, 11);
    // Positions count from 1 inside the window: 11 + 48 - 1 = 58 and 7 + 3 - 1 = 9.
    screen::GotoXY(48, 3);  // page column 58, row 9
    const std::uint16_t shape = screen::GetCursorShape();

    EXPECT_EQ(AskYesNo(c.initial), c.want);

    // Columns 58 to 63 hold the words. One more column on either side shows that the chooser kept
    // to its six cells.
    EXPECT_EQ(RegionText(57, 9, 64, 9), ".Yes No.");
    EXPECT_EQ(RegionAttrs(57, 9, 64, 9),
              kit_test::Attrs(c.shown, {{'.', kFill}, {'w', 0x1A}, {'s', 0x5E}}));
    EXPECT_EQ(screen::GetCursorShape(), shape);
    // Text written after the call comes out in window colours, also when the selection was drawn
    // last.
    EXPECT_EQ(screen::TextAttr(), 0x1A);
    EXPECT_EQ(backend.WaitsPastScript(), 0);
    // Unlike the line editor, the chooser hides the cursor while it waits for a key.
    for (const kit_test::Seen& s : backend.seen()) EXPECT_FALSE(s.cursorVisible);
  }
}

// ---- Cursor ----------------------------------------------------------------------------

TEST_F(EditorTest, HideCursorTwiceThenShowCursorRestoresTheFirstShape) {
  screen::SetCursorShape(0x0B0C);
  HideCursor();
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
  // The second call finds the cursor already hidden. If it saved that shape, ShowCursor would
  // bring back a hidden cursor.
  HideCursor();
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
  ShowCursor();
  // One ShowCursor undoes both calls, so hiding is not counted.
  EXPECT_EQ(screen::GetCursorShape(), 0x0B0C);
}

}  // namespace
