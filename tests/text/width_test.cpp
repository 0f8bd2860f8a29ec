#include "tools/text/glyphon.h"

#include <gtest/gtest.h>

namespace {

// Widths of the first glyph-table rows, in texture units.
constexpr float kZero = 0.0664f, kA = 0.0938f, kBang = 0.0234f, kSmallA = 0.0273f, kSmallZero = 0.0273f;

TEST(TextWidthTest, SpacesGlyphsAndDigits) {
  const struct {
    float size;
    const char* text;
    float width;
  } cases[] = {
      {1.0f, " ", 10},
      {0.5f, "  ", 10},
      {-1.0f, " ", 5},
      {-7.0f, "  ", 10},  // the small font ignores the size
      {1.0f, "A", 255 * kA},
      {2.0f, "A !", 2 * 255 * kA + 20 + 2 * 255 * kBang},
      {-1.0f, "A", kSmallA * 255},
      {1.0f, "0", 255 * kZero},
      {1.0f, "0123456789", 10 * 255 * kZero},  // digits are spaced like a zero
      {-2.0f, "9876543210", 10 * 255 * kSmallZero},
      {1.0f, "#<>[]^`", 0},  // codes without a glyph take no room
      {1.0f, "\x80\xff", 0},
      {0.0f, "A 0", 0},
      {1.0f, "", 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(D3DTGlyphonGetTextWidth(c.size, c.text), c.width, 1e-3f) << c.size << " '" << c.text << "'";
  EXPECT_EQ(D3DTGlyphonGetTextWidth(1.0f, nullptr), 0.0f);
}

TEST(TextWidthTest, KeyPictogramsHaveWidth) {
  for (char c : {'\x01', '\x02', '\x03', '\x04'}) {
    const char text[2] = {c, 0};
    EXPECT_GT(D3DTGlyphonGetTextWidth(1.0f, text), 0.0f) << int(c);
    EXPECT_GT(D3DTGlyphonGetTextWidth(-1.0f, text), 0.0f) << int(c);
  }
}

}  // namespace
