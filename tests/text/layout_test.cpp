/*
 * Checks the draw commands that D3DTGlyphonLayoutWindow hands to its callback for one text window:
 * their kinds, order, colours, places and sizes. Record appends each command to a vector, Layout
 * returns that vector, and the tests compare its entries by position. MakeWindow supplies the
 * common window, which some tests resize, restyle or free before laying it out.
 */
#include "text_fixture.h"

#include <string>
#include <vector>

namespace {

const char* const kNotReady =
    "D3DTGlyphonDisplayWindow : You must call D3DTGlyphonSetTextures() at least ONCE\n"
    "before using this function!!!\n";

// The member order matters, because Record fills a Call by position from a braced list.
struct Call {
  GlyphonCmdKind kind;
  int mode;
  D3DCOLOR colour;
  float x, y, w, h, size;
  std::string text;
};

// The user pointer must be the vector that Layout passes in. The text is copied into a string,
// with null turned into "", so later comparisons do not depend on the command's pointer.
void Record(const GlyphonDrawCmd& cmd, void* user) {
  auto* calls = static_cast<std::vector<Call>*>(user);
  EXPECT_EQ(cmd.fDepth, 0.0f);
  calls->push_back({cmd.nKind, cmd.nMode, cmd.dwColor, cmd.fX, cmd.fY, cmd.fWidth, cmd.fHeight, cmd.fSize,
                    cmd.pszText ? cmd.pszText : ""});
}

class LayoutTest : public TextTest {
 protected:
  std::vector<Call> Layout(int i, BOOL ready = TRUE) {
    std::vector<Call> calls;
    D3DTGlyphonLayoutWindow(i, ready, Record, &calls);
    return calls;
  }

  // A window at (64, 48) virtual units, 300 wide, with a title and three body lines.
  int MakeWindow() {
    const int i = D3DTGlyphonCreateWindow(20, 4);
    // The width is given in percent: 300 / 6.4 = 46.875 percent of 640 units is 300. The height of
    // 10 percent of 480 is 48.
    D3DTGlyphonSetWindow(i, 0xB0000001, 0xF0000002, 0.5f, 10, 10, 300 / 6.4f, 10);
    D3DTGlyphonSetTitle(i, 0xA0000003, 0.6f, 0xF0000004, "Left", 0xF0000005, "\x01\x02");
    // Fills the rows "one", "" and "three" and leaves the fourth row unused.
    D3DTGlyphonWindowPrint(i, "one\n\nthree");
    return i;
  }
};

void ExpectFrame(const Call& c, D3DCOLOR colour, float x, float y, float w, float h) {
  EXPECT_EQ(c.kind, GLYPHON_CMD_FRAME);
  EXPECT_EQ(c.colour, colour);
  EXPECT_FLOAT_EQ(c.x, x);
  EXPECT_FLOAT_EQ(c.y, y);
  EXPECT_FLOAT_EQ(c.w, w);
  EXPECT_FLOAT_EQ(c.h, h);
}

void ExpectText(const Call& c, const char* text, D3DCOLOR colour, float x, float y, float size) {
  EXPECT_EQ(c.kind, GLYPHON_CMD_TEXT);
  EXPECT_EQ(c.text, text);
  EXPECT_EQ(c.colour, colour);
  EXPECT_FLOAT_EQ(c.x, x);
  EXPECT_FLOAT_EQ(c.y, y);
  EXPECT_FLOAT_EQ(c.size, size);
}

TEST_F(LayoutTest, TitleBarThenBodyInsideTheStateBracket) {
  const int i = MakeWindow();
  const std::vector<Call> calls = Layout(i);
  // A wrong count must end the test here, because the checks below index up to calls[7].
  ASSERT_EQ(calls.size(), 8u);
  // The bar is 0.6 * 23.5 + 16 = 30.1 units high.
  const float x = 64, y = 48, w = 300, bar = 0.6f * 23.5f + 16;
  const float right = w - D3DTGlyphonGetTextWidth(0.6f, "\x01\x02") - 6;
  ASSERT_GT(right, W(i).fTitleRightMin) << "the right title is right-aligned here";

  EXPECT_EQ(calls[0].kind, GLYPHON_CMD_STATES);
  EXPECT_EQ(calls[0].mode, 0);
  ExpectFrame(calls[1], 0xA0000003, x, y, w, bar);
  ExpectText(calls[2], "Left", 0xF0000004, x + 6, y + 7, 0.6f);
  ExpectText(calls[3], "\x01\x02", 0xF0000005, x + right, y + 7, 0.6f);
  // The body frame starts below the bar with its full 48 units, so the title bar comes on top of
  // the height that was set.
  ExpectFrame(calls[4], 0xB0000001, x, y + bar, w, 48);
  ExpectText(calls[5], "one", 0xF0000002, x + 6, y + bar + 6, 0.5f);
  // The skipped line still takes up its row: 48 + 30.1 + 2 * 14.5 + 6 = 113.1.
  ExpectText(calls[6], "three", 0xF0000002, x + 6, y + bar + 2 * 14.5f + 6, 0.5f);  // empty line 1 skipped
  EXPECT_EQ(calls[7].kind, GLYPHON_CMD_STATES);
  EXPECT_EQ(calls[7].mode, 1);
}

TEST_F(LayoutTest, RightTitleNeverStartsBeforeItsMinimum) {
  const int i = MakeWindow();
  // Right-aligning would put the text at 6.4 - its width - 6, which is below 0.4, so the stored
  // minimum takes over.
  D3DTGlyphonSetWindow(i, 0, 0, 0.5f, 10, 10, 1, 10);  // 6.4 units: far too narrow
  const std::vector<Call> calls = Layout(i);
  ASSERT_GE(calls.size(), 4u);
  ExpectText(calls[3], "\x01\x02", 0xF0000005, 64 + W(i).fTitleRightMin, 55, 0.6f);
}

TEST_F(LayoutTest, FlagsAndSizesShapeTheLayout) {
  const struct {
    const char* name;
    DWORD commands;
    float titleSize, bodySize;
    std::vector<GlyphonCmdKind> kinds;
    float bodyTop;  // y of the first body line; 0 when the body is not drawn
  } cases[] = {
      {"no frame: text only", WCMD_NO_FRAME, 0.6f, 0.5f,
       {GLYPHON_CMD_STATES, GLYPHON_CMD_TEXT, GLYPHON_CMD_TEXT, GLYPHON_CMD_TEXT, GLYPHON_CMD_TEXT, GLYPHON_CMD_STATES},
       48 + 0.6f * 23.5f + 16 + 6},
      {"title hidden: the body moves up", WCMD_HIDE_TITLE, 0.6f, 0.5f,
       {GLYPHON_CMD_STATES, GLYPHON_CMD_FRAME, GLYPHON_CMD_TEXT, GLYPHON_CMD_TEXT, GLYPHON_CMD_STATES}, 48 + 6},
      {"small-font title is 24 high", 0, -1.0f, 0.5f,
       {GLYPHON_CMD_STATES, GLYPHON_CMD_FRAME, GLYPHON_CMD_TEXT, GLYPHON_CMD_TEXT, GLYPHON_CMD_FRAME,
        GLYPHON_CMD_TEXT, GLYPHON_CMD_TEXT, GLYPHON_CMD_STATES},
       48 + 24 + 6},
      {"body hidden: the title bar alone", WCMD_HIDE_BODY, 0.6f, 0.5f,
       {GLYPHON_CMD_STATES, GLYPHON_CMD_FRAME, GLYPHON_CMD_TEXT, GLYPHON_CMD_TEXT, GLYPHON_CMD_STATES}, 0},
      {"both hidden: the bracket alone", WCMD_HIDE_BODY | WCMD_HIDE_TITLE, 0.6f, 0.5f,
       {GLYPHON_CMD_STATES, GLYPHON_CMD_STATES}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty table and index 1, as gtest runs SetUp just once for the
    // whole test.
    SetUp();
    const int i = MakeWindow();
    // Null texts keep the titles from MakeWindow, so this changes the title's size and colours but
    // not its words.
    D3DTGlyphonSetTitle(i, 0xA0000003, c.titleSize, 0, nullptr, 0, nullptr);
    D3DTGlyphonSetWindow(i, 0xB0000001, 0xF0000002, c.bodySize, 10, 10, 300 / 6.4f, 10);
    D3DTGlyphonSetWindowFlags(i, c.commands);
    const std::vector<Call> calls = Layout(i);
    std::vector<GlyphonCmdKind> kinds;
    for (const Call& call : calls) kinds.push_back(call.kind);
    EXPECT_EQ(kinds, c.kinds);
    const Call* first = nullptr;
    for (const Call& call : calls)
      if (call.kind == GLYPHON_CMD_TEXT && call.text == "one") first = &call;
    // 0 can serve as the mark for "no body", since a drawn first line is at 54 or lower down the
    // screen here.
    if (c.bodyTop == 0) {
      EXPECT_EQ(first, nullptr);
    } else {
      ASSERT_NE(first, nullptr);
      EXPECT_FLOAT_EQ(first->y, c.bodyTop);
    }
  }
}

// With the title hidden the five commands are states, frame, "one", "three", states. The third row
// lies two steps of 12 down, at 78, and the negative size reaches the command unchanged.
TEST_F(LayoutTest, SmallFontBodyLinesAreTwelveApart) {
  const int i = MakeWindow();
  D3DTGlyphonSetWindow(i, 0, 0, -1.0f, 10, 10, 50, 10);
  D3DTGlyphonSetWindowFlags(i, WCMD_HIDE_TITLE);
  const std::vector<Call> calls = Layout(i);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_FLOAT_EQ(calls[2].y, 48 + 6);
  EXPECT_FLOAT_EQ(calls[3].y, 48 + 2 * 12 + 6);
  EXPECT_EQ(calls[3].size, -1.0f);
}

// Not even the states bracket may be sent when the textures are not ready.
TEST_F(LayoutTest, WithoutTexturesItSaysSoAndDrawsNothing) {
  const int i = MakeWindow();
  EXPECT_TRUE(Layout(i, FALSE).empty());
  EXPECT_EQ(Log(), kNotReady);
}

TEST_F(LayoutTest, FreedAndInvalidIndexesDrawNothingAndSayNothing) {
  const int i = MakeWindow();
  D3DTGlyphonFreeWindow(i);
  // With ready FALSE a live window would log kNotReady, so the empty log also shows that a bad
  // index stays silent in that case.
  for (BOOL ready : {TRUE, FALSE})
    for (int bad : {i, 0, -1, MAX_WINDOWS}) EXPECT_TRUE(Layout(bad, ready).empty()) << bad;
  EXPECT_EQ(Log(), "");
}

}  // namespace
