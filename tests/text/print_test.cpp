/*
 * Checks how D3DTGlyphonWindowPrint places formatted text in a window's rows: wrapping, line
 * feeds, scrolling, cutting and automatic sizing. The tests create a window, print into it and
 * read the rows back through Lines, or look at the cursor and size in the table entry. The cursor
 * persists between prints, so the result of a print depends on the ones before it.
 */
#include "text_fixture.h"

#include <string>
#include <vector>

namespace {

using PrintTest = TextTest;

// Each expected list has one entry per row, with "" for unused rows. At width 10, "abcd efghi" is
// exactly 10 characters and stays, while "abcd efghij" would be 11, so its second word moves down.
TEST_F(PrintTest, WrapFullLineAndScrollRules) {
  using Lines_ = std::vector<std::string>;
  const struct {
    const char* name;
    int chars, lines;
    std::vector<const char*> prints;
    Lines_ want;
  } cases[] = {
      {"a full line breaks at the width", 10, 3, {"abcdefghijkl"}, {"abcdefghij", "kl", ""}},
      {"a word that would not fit moves, its space dropped", 10, 3, {"abcd efghij"}, {"abcd", "efghij", ""}},
      {"a word that just fits stays", 10, 3, {"abcd efghi"}, {"abcd efghi", "", ""}},
      {"a 9-letter word is never moved, only broken", 10, 3, {"abc 123456789"}, {"abc 123456", "789", ""}},
      {"the measured word ends at a line feed", 10, 3, {"abcdef ghij\nk"}, {"abcdef", "ghij", "k"}},
      {"a full line and a line feed leave an empty line", 10, 3, {"abcdefghij\nx"}, {"abcdefghij", "", "x"}},
      {"one line too many scrolls the first away", 10, 3, {"1\n2\n3\n4"}, {"2", "3", "4"}},
      {"scrolling waits for the next character", 10, 2, {"a\nb\n"}, {"a", "b"}},
      {"and the next print scrolls first", 10, 2, {"a\nb\n", "c"}, {"b", "c"}},
      {"a wrap below the last line scrolls", 10, 2, {"aaaa\nbbbb cccccc"}, {"bbbb", "cccccc"}},
      {"a full last line scrolls", 3, 2, {"abcdefgh"}, {"def", "gh"}},
      {"a one-line window keeps the latest line", 20, 1, {"first\n", "second\n", "third\n"}, {"third"}},
      {"prints go on where the last stopped", 10, 2, {"ab", "cd"}, {"abcd", ""}},
      {"many lines through a small window", 10, 3, {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10"}, {"8", "9", "10"}},
      {"spaces are stored like letters", 10, 2, {"  a  b"}, {"  a  b", ""}},
  };
  for (const auto& c : cases) {
    SetUp();
    const int i = D3DTGlyphonCreateWindow(c.chars, c.lines);
    // The text goes in as an argument of "%s", so it is stored without being read as a format.
    for (const char* text : c.prints) D3DTGlyphonWindowPrint(i, "%s", text);
    EXPECT_EQ(Lines(i), c.want) << c.name;
  }
}

// A row takes 11 bytes, so 22 is the start of a row the window does not have. The next character
// scrolls first and then lands in row 1, which leaves the cursor at 11 + 1 = 12.
TEST_F(PrintTest, CursorSitsBelowTheLastLineUntilTheNextCharacter) {
  const int i = D3DTGlyphonCreateWindow(10, 2);
  D3DTGlyphonWindowPrint(i, "a\nb\n");
  EXPECT_EQ(W(i).nCursor, 2u * 11);
  D3DTGlyphonWindowPrint(i, "c");
  EXPECT_EQ(W(i).nCursor, 1u * 11 + 1);
}

// The final line feed does not empty the single row, because scrolling waits for a further
// character.
TEST_F(PrintTest, FormatsItsArguments) {
  const int i = D3DTGlyphonCreateWindow(60, 1);
  D3DTGlyphonWindowPrint(i, "(CURSOR) FogIntensity = %.2f  FogType = %s\n", 0.5, "D3DFOG_EXP");
  EXPECT_EQ(Lines(i), std::vector<std::string>{"(CURSOR) FogIntensity = 0.50  FogType = D3DFOG_EXP"});
}

TEST_F(PrintTest, OutputLongerThanTheBufferIsCut) {
  // 10 x 1: the buffer holds (1 + 1) x (11 + 1) bytes, so 23 characters of the 100 arrive.
  const int i = D3DTGlyphonCreateWindow(10, 1);
  std::string digits;
  for (int k = 0; k < 10; ++k) digits += "0123456789";
  D3DTGlyphonWindowPrint(i, "%s", digits.c_str());
  // The 23 characters wrap as 10 + 10 + 3, and the one row keeps the last part.
  EXPECT_EQ(Lines(i), std::vector<std::string>{"012"});
}

TEST_F(PrintTest, LongPrintsIntoLargeWindowsUseTheHeap) {
  // By the rule of the test above, the buffer is (20 + 1) x (101 + 1) = 2142 bytes.
  const int i = D3DTGlyphonCreateWindow(100, 20);  // buffer beyond what the stack takes
  const std::string line(95, 'x');
  D3DTGlyphonWindowPrint(i, "%s\n%s", line.c_str(), "end");
  EXPECT_EQ(Lines(i)[0], line);
  EXPECT_EQ(Lines(i)[1], "end");

  ASSERT_TRUE(machine::fault::arm({"TextAlloc", 1, 1, 1, 0, "D3DTGlyphonWindowPrint"}));
  D3DTGlyphonWindowPrint(i, "lost");  // no buffer: nothing printed, nothing broken
  // The cursor stood right after "end", so a print that went through would have made this
  // "endlost".
  EXPECT_EQ(Lines(i)[1], "end");
}

// The width follows the widest line plus 14, and the height is 3 * 14.5 + 16 = 59.5. Without the
// flag the default 20 x 20 stays.
TEST_F(PrintTest, AutoSizedWindowsFollowEveryPrint) {
  const int i = D3DTGlyphonCreateWindow(20, 4);
  D3DTGlyphonSetWindowFlags(i, WCMD_HIDE_TITLE | WCMD_AUTO_SIZE);
  D3DTGlyphonWindowPrint(i, "A\nBB\nCCC");
  EXPECT_FLOAT_EQ(W(i).fWidth, D3DTGlyphonGetTextWidth(0.5f, "CCC") + 14);
  EXPECT_FLOAT_EQ(W(i).fHeight, 3 * 14.5f + 16);

  const int plain = D3DTGlyphonCreateWindow(20, 4);
  D3DTGlyphonWindowPrint(plain, "A\nBB\nCCC");
  EXPECT_EQ(W(plain).fWidth, 20.0f);
  EXPECT_EQ(W(plain).fHeight, 20.0f);
}

}  // namespace
