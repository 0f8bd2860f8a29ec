/*
 * Checks the life of a text window in the fixed table: creation, index reuse, refusal, styling,
 * placement, sizing and freeing. The tests call the public functions and then read the table
 * entry, nNextWindow and the debug log directly. Creation takes the slot at nNextWindow and moves
 * it on, so the order of calls decides which index a window gets. Titled windows combine creation,
 * styling, printing and automatic sizing in one call.
 */
#include "text_fixture.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Tests compare the whole log with these texts, so an extra or repeated message fails them too.
const char* const kOverflow = "\nD3DTGlyphonCreateWindow WARNING: MAX_WINDOWS overflow.\n";
const char* const kNoMemory = "\nD3DTGlyphonCreateWindow : No memory enough for Text Buffer.\n";
const char* const kBadSize = "\nD3DTGlyphonCreateWindow : Bad window size.\n";

using WindowTest = TextTest;

// The stride is the 10 characters plus a terminator. Both titles must be empty strings and not
// null, and all four rows must read as empty before anything is printed.
TEST_F(WindowTest, NewWindowHasTheDefaults) {
  const int i = D3DTGlyphonCreateWindow(10, 4);
  ASSERT_EQ(i, 1);
  const TextWindow& w = W(i);
  EXPECT_EQ(w.dwFlags, DWORD(WINDOW_ACTIVE | WINDOW_BODY_ON | WINDOW_TITLE_ON));
  EXPECT_EQ(w.nLineStride, 11u);
  EXPECT_EQ(w.nLines, 4u);
  EXPECT_EQ(w.nCursor, 0u);
  EXPECT_EQ(w.fTitleSize, 1.0f);
  EXPECT_EQ(w.dwTitleLeftColor, 0xFFFFFF00u);
  EXPECT_EQ(w.dwTitleRightColor, 0xFFFFFF00u);
  EXPECT_EQ(w.dwTitleBackColor, 0xFF3030FFu);
  EXPECT_EQ(w.fBodySize, 0.5f);
  EXPECT_EQ(w.dwBodyColor, 0xFFFFFFFFu);
  EXPECT_EQ(w.dwBodyBackColor, 0xFF8080FFu);
  EXPECT_EQ(w.fPosX, 0.0f);
  EXPECT_EQ(w.fPosY, 0.0f);
  EXPECT_EQ(w.fWidth, 20.0f);
  EXPECT_EQ(w.fHeight, 20.0f);
  ASSERT_NE(w.pszTitleLeft, nullptr);
  ASSERT_NE(w.pszTitleRight, nullptr);
  EXPECT_STREQ(w.pszTitleLeft, "");
  EXPECT_STREQ(w.pszTitleRight, "");
  EXPECT_EQ(Lines(i), std::vector<std::string>(4, ""));
  EXPECT_EQ(nNextWindow, 2);
  EXPECT_EQ(Log(), "");
}

// Slot 0 is not handed out, so 499 windows fill the table. The next creation wraps round to 1,
// logs the overflow and replaces the window there.
TEST_F(WindowTest, IndexesRunInARingAndTheFiveHundredthReclaimsWindowOne) {
  for (int k = 1; k < MAX_WINDOWS; ++k) ASSERT_EQ(D3DTGlyphonCreateWindow(8, 1), k);
  EXPECT_EQ(ActiveCount(), 499);
  EXPECT_FALSE(W(0).dwFlags & WINDOW_ACTIVE);
  D3DTGlyphonWindowPrint(1, "one");
  D3DTGlyphonWindowPrint(2, "two");
  D3DTGlyphonWindowPrint(3, "three");
  EXPECT_EQ(Log(), "");

  EXPECT_EQ(D3DTGlyphonCreateWindow(4, 2), 1);
  EXPECT_EQ(Log(), kOverflow);
  // The old window had a stride of 9, so 5 shows that the entry was built anew.
  EXPECT_EQ(W(1).nLineStride, 5u);
  EXPECT_EQ(Lines(1), std::vector<std::string>(2, "")) << "the old window 1 is gone";
  EXPECT_EQ(ActiveCount(), 499);

  // Empties the log so the check below covers the second reclaim alone: the warning comes with the
  // wrap to index 1, not with each window replaced afterwards.
  win32::observe::clear_debug_output();
  EXPECT_EQ(D3DTGlyphonCreateWindow(4, 1), 2);
  EXPECT_EQ(Lines(2), std::vector<std::string>{""}) << "the old window 2 is reclaimed";
  EXPECT_EQ(Lines(3), std::vector<std::string>{"three"});
  EXPECT_EQ(Log(), "");
}

// A freed index is not reused at once: after freeing 2 the next window is 4. Freeing everything
// does not restart the ring either, so 5 follows.
TEST_F(WindowTest, FreedIndexesWaitForTheRing) {
  EXPECT_EQ(D3DTGlyphonCreateWindow(5, 1), 1);
  EXPECT_EQ(D3DTGlyphonCreateWindow(5, 1), 2);
  EXPECT_EQ(D3DTGlyphonCreateWindow(5, 1), 3);
  D3DTGlyphonFreeWindow(2);
  // Flags of 0 and null pointers mark the slot as free, which lets later calls on the old index be
  // ignored.
  EXPECT_EQ(W(2).dwFlags, 0u);
  EXPECT_EQ(W(2).pszBody, nullptr);
  EXPECT_EQ(W(2).pszTitleLeft, nullptr);
  EXPECT_EQ(D3DTGlyphonCreateWindow(5, 1), 4);
  D3DTGlyphonFreeAllWindows();
  EXPECT_EQ(ActiveCount(), 0);
  EXPECT_EQ(D3DTGlyphonCreateWindow(5, 1), 5);
}

// Whichever of the three allocations fails, the creation must return 0, clear the slot and leave
// nNextWindow where it was.
TEST_F(WindowTest, OutOfMemoryLeavesNoHalfMadeWindow) {
  for (unsigned nth : {1u, 2u, 3u}) {  // body, left title, right title
    SCOPED_TRACE(nth);
    // Needed for each round, because the creation at the end of the previous one used slot 1 and
    // moved nNextWindow on.
    SetUp();
    ASSERT_TRUE(machine::fault::arm({"TextAlloc", nth, 1, 1}));
    EXPECT_EQ(D3DTGlyphonCreateWindow(10, 3), 0);
    EXPECT_EQ(Log(), kNoMemory);
    EXPECT_EQ(nNextWindow, 1);
    EXPECT_EQ(W(1).dwFlags, 0u);
    EXPECT_EQ(W(1).pszBody, nullptr);
    D3DTGlyphonWindowPrint(1, "ignored");  // must not reach a missing buffer
    EXPECT_EQ(D3DTGlyphonCreateWindow(10, 3), 1) << "the next creation takes the slot";
  }
}

TEST_F(WindowTest, SizesThatCannotHoldALineAreRefused) {
  // Besides zero and negative sizes, the INT_MAX cases cover sizes whose arithmetic does not fit
  // an int: the extra terminator byte alone would overflow it. They must be reported as a bad size
  // and not as missing memory.
  const struct {
    int chars, lines;
  } cases[] = {{0, 5}, {5, 0}, {-3, 2}, {2, -3}, {INT_MAX, INT_MAX}, {INT_MAX, 1}};
  for (const auto& c : cases) {
    win32::observe::clear_debug_output();
    EXPECT_EQ(D3DTGlyphonCreateWindow(c.chars, c.lines), 0) << c.chars << " x " << c.lines;
    EXPECT_EQ(Log(), kBadSize);
  }
  EXPECT_EQ(nNextWindow, 1);
  EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(WindowTest, TitledWindowWithNeitherTextIsRefused) {
  // This refusal returns -1, unlike the 0 of D3DTGlyphonCreateWindow, and uses up no slot.
  EXPECT_EQ(D3DTGlyphonCreateTitledWindow(1, 1, 20, nullptr, nullptr), -1);
  EXPECT_EQ(nNextWindow, 1);
  EXPECT_EQ(ActiveCount(), 0);
}

// The text is no format with arguments: "%%" becomes "%" while "%s" stays as it is. The position
// is in percent, so 1 gives 6.4 of 640 and 93 gives 446.4 of 480.
TEST_F(WindowTest, TitledWindowWithOnlyABodyIsOneLineStyledAsATitleBar) {
  const int i = D3DTGlyphonCreateTitledWindow(1, 93, 150, nullptr, "50%% done %s");
  ASSERT_EQ(i, 1);
  const TextWindow& w = W(i);
  EXPECT_EQ(w.dwFlags, DWORD(WINDOW_ACTIVE | WINDOW_BODY_ON | WINDOW_AUTO_SIZE));
  EXPECT_EQ(w.nLines, 1u);
  EXPECT_EQ(w.nLineStride, 151u);
  EXPECT_EQ(w.dwBodyColor, 0xFFFFFF30u);
  EXPECT_EQ(w.dwBodyBackColor, 0xE02020B0u);
  EXPECT_EQ(w.fBodySize, 0.5f);
  EXPECT_FLOAT_EQ(w.fPosX, 6.4f);
  EXPECT_FLOAT_EQ(w.fPosY, 446.4f);
  EXPECT_EQ(Lines(i), std::vector<std::string>{"50% done %s"});  // no argument is read
  EXPECT_FLOAT_EQ(w.fWidth, D3DTGlyphonGetTextWidth(0.5f, "50% done %s") + 14);
  EXPECT_FLOAT_EQ(w.fHeight, 0.5f * 29 + 16);
}

// The caller gives no right title, so the function supplies the four pictogram characters itself.
// The 50 sets both the line length and the number of rows here.
TEST_F(WindowTest, TitledWindowWithOnlyATitleIsATitleBar) {
  const int i = D3DTGlyphonCreateTitledWindow(1, 1, 50, "OSSIVELA - Table fog     ", nullptr);
  ASSERT_EQ(i, 1);
  const TextWindow& w = W(i);
  EXPECT_EQ(w.dwFlags, DWORD(WINDOW_ACTIVE | WINDOW_TITLE_ON | WINDOW_AUTO_SIZE));
  EXPECT_EQ(w.nLines, 50u);
  EXPECT_STREQ(w.pszTitleLeft, "OSSIVELA - Table fog     ");
  EXPECT_STREQ(w.pszTitleRight, "\x01\x02\x03\x04");
  EXPECT_EQ(w.dwTitleBackColor, 0xE02020B0u);
  EXPECT_EQ(w.dwTitleLeftColor, 0xFFFFFF30u);
  EXPECT_EQ(w.dwTitleRightColor, 0xFFFFFF30u);
  EXPECT_FLOAT_EQ(w.fTitleSize, 0.6f);
  EXPECT_EQ(w.dwBodyColor, 0xFFFFFFFFu);
  EXPECT_EQ(w.dwBodyBackColor, 0xE02030FFu);
  const float left = D3DTGlyphonGetTextWidth(0.6f, w.pszTitleLeft);
  const float right = D3DTGlyphonGetTextWidth(0.6f, w.pszTitleRight);
  EXPECT_GT(right, 0.0f) << "the key pictograms have glyphs";
  EXPECT_FLOAT_EQ(w.fTitleRightMin, left + 10);
  EXPECT_FLOAT_EQ(w.fWidth, left + right + 12 + 14);
  // The height still counts one body line, 0.5 * 29 + 16 = 30.5, although the body is switched
  // off.
  EXPECT_FLOAT_EQ(w.fHeight, 0.5f * 29 + 16);
}

// The first row holds 45 characters, and a space plus "three" would make 51, one more than the
// width of 50, so the word moves down.
TEST_F(WindowTest, TitledWindowWithBothIsFilledAndSized) {
  const int i = D3DTGlyphonCreateTitledWindow(
      1, 1, 50, "OSSIVELA Table Fog (1 of 5)",
      "This demo shows the different dynamics of the three defined fog tables.\n");
  ASSERT_EQ(i, 1);
  const TextWindow& w = W(i);
  EXPECT_EQ(w.dwFlags, DWORD(WINDOW_ACTIVE | WINDOW_BODY_ON | WINDOW_TITLE_ON | WINDOW_AUTO_SIZE));
  const std::vector<std::string> lines = Lines(i);
  EXPECT_EQ(lines[0], "This demo shows the different dynamics of the");
  EXPECT_EQ(lines[1], "three defined fog tables.");
  EXPECT_EQ(lines[2], "");
  // The final line feed leaves the cursor at the start of row 2. That row is empty and does not
  // count for the height, which is 2 * 14.5 + 16 = 45.
  EXPECT_EQ(w.nCursor, 2u * 51);
  EXPECT_FLOAT_EQ(w.fHeight, 2 * 0.5f * 29 + 16);
  const float title = D3DTGlyphonGetTextWidth(0.6f, w.pszTitleLeft) + D3DTGlyphonGetTextWidth(0.6f, "\x01\x02\x03\x04") + 12;
  const float body = D3DTGlyphonGetTextWidth(0.5f, lines[0].c_str());
  EXPECT_FLOAT_EQ(w.fWidth, std::max(title, body) + 14);
}

// When a show and a hide for the same part come together, the hide wins. 0x07 is the set of
// default flags: active, body and title.
TEST_F(WindowTest, FlagCommandsApplyInTableOrder) {
  const struct {
    DWORD commands;
    DWORD flags;
  } cases[] = {
      {WCMD_SHOW_BODY | WCMD_HIDE_BODY, WINDOW_ACTIVE | WINDOW_TITLE_ON},
      {WCMD_SHOW_TITLE | WCMD_HIDE_TITLE, WINDOW_ACTIVE | WINDOW_BODY_ON},
      {WCMD_HIDE_BODY | WCMD_HIDE_TITLE, WINDOW_ACTIVE},
      {WCMD_OPAQUE | WCMD_NO_FRAME | WCMD_PLAIN_FRAME, 0x07 | WINDOW_OPAQUE | WINDOW_NO_FRAME | WINDOW_PLAIN_FRAME},
      {WCMD_AUTO_SIZE, 0x07 | WINDOW_AUTO_SIZE},
      {0, 0x07},
  };
  for (const auto& c : cases) {
    SetUp();
    const int i = D3DTGlyphonCreateWindow(10, 2);
    D3DTGlyphonSetWindowFlags(i, c.commands);
    EXPECT_EQ(W(i).dwFlags, c.flags) << std::hex << c.commands;
  }

  // Only the show commands undo hides; nothing clears the style flags.
  const int i = D3DTGlyphonCreateWindow(10, 2);
  // Shows and hides are both in 0xFF, so body and title end up off while the style flags in 0xF0
  // are set.
  D3DTGlyphonSetWindowFlags(i, 0xFF);
  EXPECT_EQ(W(i).dwFlags, DWORD(WINDOW_ACTIVE | 0xF0));
  // Showing adds the body and title bits back, and the style bits stay: 0xF1 becomes 0xF7.
  D3DTGlyphonSetWindowFlags(i, WCMD_SHOW_BODY | WCMD_SHOW_TITLE);
  EXPECT_EQ(W(i).dwFlags, DWORD(0xF7));
}

// The hide has to take effect before the sizing in the same call. Otherwise the long title would
// set the width instead of "ab".
TEST_F(WindowTest, HideGivenWithAutoSizeAlreadyCountsForTheWidth) {
  const int i = D3DTGlyphonCreateWindow(20, 2);
  D3DTGlyphonSetTitle(i, 0xFF000000, 1.0f, 0xFFFFFFFF, "A long title text", 0xFFFFFFFF, "R");
  D3DTGlyphonWindowPrint(i, "ab");
  D3DTGlyphonSetWindowFlags(i, WCMD_HIDE_TITLE | WCMD_AUTO_SIZE);
  EXPECT_FLOAT_EQ(W(i).fWidth, D3DTGlyphonGetTextWidth(0.5f, "ab") + 14);
}

// Horizontal values are percent of 640 and vertical ones percent of 480: 10 gives 64, 50 gives
// 240, 25 gives 160 and 100 gives 480.
TEST_F(WindowTest, PlacementIsInPercentOfTheScreen) {
  const int i = D3DTGlyphonCreateWindow(10, 2);
  D3DTGlyphonSetWindow(i, 0x11223344, 0x55667788, -1.0f, 10, 50, 25, 100);
  const TextWindow& w = W(i);
  EXPECT_EQ(w.dwBodyBackColor, 0x11223344u);
  EXPECT_EQ(w.dwBodyColor, 0x55667788u);
  EXPECT_EQ(w.fBodySize, -1.0f);
  EXPECT_FLOAT_EQ(w.fPosX, 64);
  EXPECT_FLOAT_EQ(w.fPosY, 240);
  EXPECT_FLOAT_EQ(w.fWidth, 160);
  EXPECT_FLOAT_EQ(w.fHeight, 480);
}

// Only "%%" is changed, to "%". The other codes must stay as text, since no arguments come with a
// title.
TEST_F(WindowTest, TitleTextsAreTakenAsTheyAreAndNullKeepsTheOld) {
  const int i = D3DTGlyphonCreateWindow(10, 2);
  D3DTGlyphonSetTitle(i, 0x01020304, 0.8f, 0x0A0B0C0D, "100%% sure %s%d%n", 0x0E0F1011, "right");
  const TextWindow& w = W(i);
  EXPECT_STREQ(w.pszTitleLeft, "100% sure %s%d%n");
  EXPECT_STREQ(w.pszTitleRight, "right");
  EXPECT_EQ(w.dwTitleBackColor, 0x01020304u);
  EXPECT_EQ(w.dwTitleLeftColor, 0x0A0B0C0Du);
  EXPECT_EQ(w.dwTitleRightColor, 0x0E0F1011u);
  EXPECT_FLOAT_EQ(w.fTitleSize, 0.8f);
  EXPECT_FLOAT_EQ(w.fTitleRightMin, D3DTGlyphonGetTextWidth(0.8f, "100% sure %s%d%n") + 10);

  // The left text is kept, but the least start of the right title is measured again at the new
  // size 2.0.
  D3DTGlyphonSetTitle(i, 0, 2.0f, 0, nullptr, 0, "new");
  EXPECT_STREQ(w.pszTitleLeft, "100% sure %s%d%n");
  EXPECT_STREQ(w.pszTitleRight, "new");
  EXPECT_FLOAT_EQ(w.fTitleRightMin, D3DTGlyphonGetTextWidth(2.0f, "100% sure %s%d%n") + 10);

  // The title is longer than its buffer, so it is cut to leave one byte for the terminator.
  const std::string longTitle(1500, 'x');
  D3DTGlyphonSetTitle(i, 0, 1.0f, 0, longTitle.c_str(), 0, nullptr);
  EXPECT_EQ(std::strlen(w.pszTitleLeft), size_t(WINDOW_TITLE_BYTES - 1));
}

// The height is the number of rows up to the last one with text, at least 1, times the line
// height, plus 16. "a\nb\n\n" counts two rows at size 0.5, so 2 * 14.5 + 16 = 45.
TEST_F(WindowTest, AutomaticSizing) {
  const struct {
    const char* name;
    int lines;
    float bodySize;
    const char* text;
    float height;
  } cases[] = {
      {"empty body is one line", 4, 0.5f, "", 0.5f * 29 + 16},
      {"empty body, small font", 4, -1.0f, "", 12 + 16},
      {"two lines", 4, 0.5f, "a\nb", 2 * 0.5f * 29 + 16},
      {"trailing empty lines do not count", 4, 0.5f, "a\nb\n\n", 2 * 0.5f * 29 + 16},
      {"an empty line inside counts", 4, 0.5f, "a\n\nc", 3 * 0.5f * 29 + 16},
      {"a full window", 3, 2.0f, "a\nb\nc\nd", 3 * 2.0f * 29 + 16},
      {"one-line window", 1, 0.5f, "abc", 0.5f * 29 + 16},
      {"size 0 counts as the small font", 4, 0.0f, "a\nb", 2 * 12 + 16},
  };
  for (const auto& c : cases) {
    SetUp();
    const int i = D3DTGlyphonCreateWindow(10, c.lines);
    // Starts from a height of 0, so the value checked below has to come from the sizing call.
    D3DTGlyphonSetWindow(i, 0, 0, c.bodySize, 0, 0, 0, 0);
    D3DTGlyphonWindowPrint(i, "%s", c.text);
    D3DTGlyphonSetWindowFlags(i, WCMD_HIDE_TITLE);
    D3DTGlyphonAdjustWindowSize(i, 0);
    EXPECT_FLOAT_EQ(W(i).fHeight, c.height) << c.name;
  }
}

// Mode 1 sets the width, mode 2 the height and mode 0 both. The print fills two of the three rows,
// so the height is 2 * 14.5 + 16 = 45.
TEST_F(WindowTest, AutomaticWidthAndTheSizingModes) {
  const int i = D3DTGlyphonCreateWindow(20, 3);
  D3DTGlyphonSetTitle(i, 0, 1.0f, 0, "Ab", 0, "\x01");
  D3DTGlyphonWindowPrint(i, "0\n0123456789 0\n");
  const float title = D3DTGlyphonGetTextWidth(1.0f, "Ab") + D3DTGlyphonGetTextWidth(1.0f, "\x01") + 12;
  const float body = D3DTGlyphonGetTextWidth(0.5f, "0123456789 0");

  D3DTGlyphonAdjustWindowSize(i, 2);
  EXPECT_EQ(W(i).fWidth, 20.0f) << "mode 2 leaves the width";
  EXPECT_FLOAT_EQ(W(i).fHeight, 2 * 14.5f + 16);
  // Puts the width back to 0 and the height to 10 percent, 48, so it shows which of the two the
  // next mode changes.
  D3DTGlyphonSetWindow(i, 0, 0, 0.5f, 0, 0, 0, 10);
  D3DTGlyphonAdjustWindowSize(i, 1);
  EXPECT_FLOAT_EQ(W(i).fWidth, std::max(title, body) + 14);
  EXPECT_FLOAT_EQ(W(i).fHeight, 48) << "mode 1 leaves the height";
  D3DTGlyphonSetWindow(i, 0, 0, 0.5f, 0, 0, 0, 10);
  D3DTGlyphonAdjustWindowSize(i, 3);
  EXPECT_EQ(W(i).fWidth, 0.0f) << "other modes do nothing";

  D3DTGlyphonSetWindowFlags(i, WCMD_HIDE_TITLE);
  D3DTGlyphonAdjustWindowSize(i, 0);
  // With the title hidden only the body's widest line counts.
  EXPECT_FLOAT_EQ(W(i).fWidth, body + 14);
}

// Covers a freed index, slot 0, a negative index and two past the end of the table. The list
// includes i, so freeing a window twice must do nothing.
TEST_F(WindowTest, CallsOnFreedOrInvalidIndexesAreIgnored) {
  const int i = D3DTGlyphonCreateWindow(10, 2);
  D3DTGlyphonFreeWindow(i);
  for (int bad : {i, 0, -1, MAX_WINDOWS, MAX_WINDOWS + 7}) {
    D3DTGlyphonWindowPrint(bad, "text");
    D3DTGlyphonSetWindow(bad, 1, 2, 3, 4, 5, 6, 7);
    D3DTGlyphonSetTitle(bad, 1, 2, 3, "a", 4, "b");
    D3DTGlyphonSetWindowFlags(bad, 0xFF);
    D3DTGlyphonAdjustWindowSize(bad, 0);
    D3DTGlyphonFreeWindow(bad);
  }
  // Slot 0 and the freed slot lie inside the table, so a call that got through would have left its
  // flags or a buffer there.
  for (int k : {0, i}) {
    EXPECT_EQ(W(k).dwFlags, 0u);
    EXPECT_EQ(W(k).pszBody, nullptr);
  }
  EXPECT_EQ(Log(), "");
}

}  // namespace
