// Glyph quads: where each glyph lands, which part of the font texture it shows, the pen's
// advances, the run limit and free text.
#include "tests/text_draw/draw_fixture.h"

#include "tools/text/data/fontdata.h"

#include <string>

namespace {

// Positions are sums of rounded float products, so they are compared with a tolerance instead of
// exactly.
constexpr float POS = 1e-3f;  // pixels
constexpr float UV = 1e-5f;

// x0, y0 and u0, v0 belong to the top left corner, the others to the bottom right one.
struct Quad {
  float x0, y0, x1, y1, u0, v0, u1, v1;
};

// Quad q of a draw, after checking that its four corners form an axis-aligned rectangle.
Quad QuadOf(const DeviceCall& d, size_t q) {
  // The corners come as top left, top right, bottom left, bottom right, so 0 and 3 describe the
  // whole rectangle once the checks hold. at() throws when the draw has no quad q.
  const D3DTLVERTEX* v = &d.Vertices.at(4 * q);
  EXPECT_EQ(v[1].sy, v[0].sy);
  EXPECT_EQ(v[2].sx, v[0].sx);
  EXPECT_EQ(v[3].sx, v[1].sx);
  EXPECT_EQ(v[3].sy, v[2].sy);
  EXPECT_EQ(v[1].tv, v[0].tv);
  EXPECT_EQ(v[2].tu, v[0].tu);
  EXPECT_EQ(v[3].tu, v[1].tu);
  EXPECT_EQ(v[3].tv, v[2].tv);
  return {v[0].sx, v[0].sy, v[3].sx, v[3].sy, v[0].tu, v[0].tv, v[3].tu, v[3].tv};
}

class Quads : public DrawTest {
 protected:
  // One run of free text; returns its one draw, or null when nothing was drawn.
  const DeviceCall* Run(float fX, float fY, float fSize, const char* pszText, D3DCOLOR dwColor = 0xFFFFFFFF) {
    // The returned pointer leads into Calls, so the next Run makes it invalid. Finish with one
    // result before asking for another.
    Rec()->Calls.clear();
    D3DTGlyphonRenderStates(0);
    D3DTGlyphonDrawText(0, 0.0f, fX, fY, fSize, dwColor, pszText);
    D3DTGlyphonRenderStates(1);
    auto draws = Rec()->Draws();
    EXPECT_LE(draws.size(), 1u) << "a run is one draw call";
    return draws.empty() ? nullptr : draws[0];
  }
};

// Glyph rows as the font's table gives them (texture units).
struct Glyph {
  // Left edge, top edge before the small inset, and width. The width also drives the pen,
  // multiplied by the glyph scale.
  float u, v, w;
};

TEST_F(Quads, KnownStringTakesItsGlyphsFromTheTables) {
  ASSERT_TRUE(Open(800, 600));
  ASSERT_TRUE(Init());
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);

  // 800 x 600: 1.25 pixels a virtual unit both ways; glyph scale 318.75, line 33.75.
  const DeviceCall* d = Run(80, 40, 1.0f, "A!\n0a", 0xFF112233);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->dwType, static_cast<DWORD>(D3DPT_TRIANGLELIST));
  EXPECT_EQ(d->dwValue, static_cast<DWORD>(D3DFVF_TLVERTEX));
  // Five characters but four glyphs, as the line feed makes no quad: 4 * 4 vertices and 4 * 6
  // indices.
  ASSERT_EQ(d->Vertices.size(), 16u);
  ASSERT_EQ(d->Indices.size(), 24u);
  for (WORD q = 0; q < 4; ++q) {
    // Two triangles, 0-1-3 and 3-2-0, share the diagonal. Quad 1 therefore reads 4, 5, 7, 7, 6, 4.
    const WORD expected[6] = {WORD(4 * q), WORD(4 * q + 1), WORD(4 * q + 3), WORD(4 * q + 3), WORD(4 * q + 2), WORD(4 * q)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(d->Indices[q * 6 + k], expected[k]) << "quad " << q;
  }
  for (const D3DTLVERTEX& v : d->Vertices) {
    // The vertices are already in screen space: depth 0 is the nearest and rhw 1 means no
    // perspective.
    EXPECT_EQ(v.sz, 0.0f);
    EXPECT_EQ(v.rhw, 1.0f);
    EXPECT_EQ(v.color, 0xFF112233u);
    EXPECT_EQ(v.specular, 0u);
  }

  // G is 255 * 1.25 and L is 27 * 1.25. DV is the height of a glyph in the texture and E the inset
  // taken off its v.
  const float G = 318.75f, L = 33.75f, DV = 29.0f / 255.0f, E = 0.004347826f;
  // Written out instead of read from the font tables, so that a changed table entry shows up as a
  // failure. The start (80, 40) becomes pixel (100, 50). The exclamation mark follows at 100 +
  // 318.75 * 0.0938 = 129.9; after the line feed the zero is back at x = 100, with y = 50 + 33.75
  // = 83.75.
  const Glyph A{0.0039f, 0.5313f, 0.0938f}, Bang{0.6523f, 1.0f, 0.0234f}, Zero{0.0039f, 0.8828f, 0.0664f},
      a{0.0039f, 0.7656f, 0.0664f};
  struct {
    Glyph g;
    float x, y;
  } expected[] = {{A, 100, 50}, {Bang, 100 + G * A.w, 50}, {Zero, 100, 50 + L}, {a, 100 + G * Zero.w, 50 + L}};
  for (size_t q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const Quad got = QuadOf(*d, q);
    const auto& e = expected[q];
    EXPECT_NEAR(got.x0, e.x, POS);
    EXPECT_NEAR(got.y0, e.y, POS);
    EXPECT_NEAR(got.x1, e.x + G * e.g.w, POS);
    EXPECT_NEAR(got.y1, e.y + L, POS);
    EXPECT_NEAR(got.u0, e.g.u, UV);
    EXPECT_NEAR(got.u1, e.g.u + e.g.w, UV);
    EXPECT_NEAR(got.v0, e.g.v - E, UV);  // the top edge has the larger v
    EXPECT_NEAR(got.v1, e.g.v - E - DV, UV);
  }
  pDevice->EndScene();
}

TEST_F(Quads, SmallFontIgnoresTheSize) {
  ASSERT_TRUE(Open(800, 600));
  ASSERT_TRUE(Init());
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  // Code 1 is the first key pictogram.
  const DeviceCall* d = Run(80, 40, -3.0f, "A\x01");
  ASSERT_NE(d, nullptr);
  // The pictogram is an ordinary glyph with a quad of its own, which makes two quads.
  ASSERT_EQ(d->Vertices.size(), 8u);
  // The size -3 selects the small font and scales nothing: G is the same as at size 1, and the
  // line is 12 * 1.25 = 15 pixels. The inset is smaller than the large font's.
  const float G = 318.75f, L = 15.0f, DV = 12.0f / 255.0f, E = 0.0001f;
  const Glyph A{0.0078f, 0.0469f, 0.0273f}, Key{0.8633f, 0.0469f, 0.0234f};
  const Glyph g[2] = {A, Key};
  // The pictogram starts where the A ends, at 100 + 318.75 * 0.0273 = 108.7.
  const float x[2] = {100, 100 + G * A.w};
  for (size_t q = 0; q < 2; ++q) {
    SCOPED_TRACE(q);
    const Quad got = QuadOf(*d, q);
    EXPECT_NEAR(got.x0, x[q], POS);
    EXPECT_NEAR(got.y0, 50, POS);
    EXPECT_NEAR(got.x1, x[q] + G * g[q].w, POS);
    EXPECT_NEAR(got.y1, 50 + L, POS);
    EXPECT_NEAR(got.u0, g[q].u, UV);
    EXPECT_NEAR(got.u1, g[q].u + g[q].w, UV);
    EXPECT_NEAR(got.v0, g[q].v - E, UV);
    EXPECT_NEAR(got.v1, g[q].v - E - DV, UV);
  }
  pDevice->EndScene();
}

// Where the last glyph of a run starts, relative to the run's start, in virtual units.
struct AdvanceCase {
  const char* name;
  float fSize;
  const char* pszText;  // ends with the glyph that is measured
  float fDX, fDY;
};

// Shows the case by name in the test output.
void PrintTo(const AdvanceCase& c, std::ostream* os) { *os << c.name; }

class Advance : public Quads, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(Advance, MovesThePen) {
  const AdvanceCase& c = GetParam();
  ASSERT_TRUE(Open(800, 600));
  ASSERT_TRUE(Init());
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  const DeviceCall* d = Run(40, 40, c.fSize, c.pszText);
  ASSERT_NE(d, nullptr);
  // Four vertices make a quad, so size / 4 - 1 is the index of the last one.
  const Quad last = QuadOf(*d, d->Vertices.size() / 4 - 1);
  // Turns pixels back into virtual units and takes off the start at 40. For a space at size 1.5
  // the A begins at pixel 68.75, and 68.75 / 1.25 - 40 = 15.
  EXPECT_NEAR(last.x0 / 1.25f - 40, c.fDX, POS);
  EXPECT_NEAR(last.y0 / 1.25f - 40, c.fDY, POS);
  pDevice->EndScene();
}

INSTANTIATE_TEST_SUITE_P(
    Text, Advance,
    ::testing::Values(AdvanceCase{"space_scalable", 1.5f, " A", 15, 0},
                      AdvanceCase{"space_small_any_size", -3.0f, " A", 5, 0},
                      AdvanceCase{"space_size_zero", 0.0f, " A", 5, 0},
                      AdvanceCase{"line_feed_first", 1.0f, "\nA", 0, 27},
                      AdvanceCase{"line_feed_half_size", 0.5f, "\nA", 0, 13.5f},
                      AdvanceCase{"line_feed_small", -1.0f, "\nA", 0, 12},
                      AdvanceCase{"line_feed_to_line_start", 1.0f, "AA\nA", 0, 27},
                      AdvanceCase{"hash_has_no_glyph", 1.0f, "#A", 0, 0},
                      AdvanceCase{"code_200_has_no_glyph", 1.0f, "\xC8\x7B" "A", 0, 0}),
    [](const ::testing::TestParamInfo<AdvanceCase>& i) { return std::string(i.param.name); });

class Digits : public Quads, public ::testing::WithParamInterface<float> {};

// At 640 x 480 one virtual unit is one pixel, so positions and measured widths compare without
// conversion.
TEST_P(Digits, AreSpacedLikeZerosAndMeasuredSo) {
  const float fSize = GetParam();
  ASSERT_TRUE(Open(640, 480));
  ASSERT_TRUE(Init());
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  const DeviceCall* d = Run(80, 40, fSize, "0123456789A");
  ASSERT_NE(d, nullptr);
  // Eleven glyphs: the ten digits and the A that shows where the pen stands after them.
  ASSERT_EQ(d->Vertices.size(), 44u);
  // The font is chosen by the sign of the size, and the small one is scaled as at size 1.
  const float* pWidth = fSize > 0 ? fFontWidth : fSmallWidth;
  const float G = 255.0f * (fSize > 0 ? fSize : 1.0f);
  // Every digit moves the pen by the width of a zero, so numbers keep their columns when their
  // digits change.
  const float fZero = G * pWidth['0'];
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const Quad q = QuadOf(*d, i);
    EXPECT_NEAR(q.x0, 80 + i * fZero, POS);
    EXPECT_NEAR(q.x1 - q.x0, G * pWidth['0' + i], POS);  // drawn at its own width
  }
  EXPECT_NEAR(QuadOf(*d, 10).x0, 80 + 10 * fZero, POS);
  // The measuring function must agree with the pen, or text aligned by its measured width would
  // land in the wrong place.
  EXPECT_NEAR(D3DTGlyphonGetTextWidth(fSize, "0123456789"), 10 * fZero, POS);
  EXPECT_NEAR(D3DTGlyphonGetTextWidth(fSize, "0123456789"), D3DTGlyphonGetTextWidth(fSize, "0000000000"), POS);
  pDevice->EndScene();
}

INSTANTIATE_TEST_SUITE_P(Text, Digits, ::testing::Values(1.0f, 0.5f, -1.0f));

TEST_F(Quads, RunStopsAfterFiveThousandCharacters) {
  ASSERT_TRUE(Open(640, 480));
  ASSERT_TRUE(Init());
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  // At the limit, one past it and well past it. In each case the first 5000 characters hold one
  // line feed, which leaves 4999 quads.
  for (size_t n : {size_t(5000), size_t(5001), size_t(6000)}) {
    SCOPED_TRACE(n);
    // Line feeds count as characters too.
    std::string text(n, 'i');
    text[1] = '\n';
    const DeviceCall* d = Run(0, 0, 0.1f, text.c_str());
    ASSERT_NE(d, nullptr);
    // That is 19996 vertices, so the highest index, 19995, still fits the 16-bit index type.
    EXPECT_EQ(d->Vertices.size(), 4u * 4999);
    EXPECT_EQ(d->Indices.size(), 6u * 4999);
  }
  pDevice->EndScene();
}

TEST_F(Quads, ScreenPrintFormatsAndPlacesByPercent) {
  ASSERT_TRUE(Open(800, 600));
  ASSERT_TRUE(Init());
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  Rec()->Calls.clear();
  // The position is in percent of the screen: 50 and 50 on 800 x 600 give pixel (400, 300). The
  // formatted text is "7A", hence two quads.
  D3DTGlyphonScreenPrint(50, 50, 1.0f, 0xFF00FF00, "%d%s", 7, "A");
  auto draws = Rec()->Draws();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0]->Vertices.size(), 8u);
  const Quad q = QuadOf(*draws[0], 0);
  EXPECT_NEAR(q.x0, 400, POS);
  EXPECT_NEAR(q.y0, 300, POS);
  // The texture position proves that the number was formatted, as the first quad shows a 7.
  EXPECT_NEAR(q.u0, fFontU['7'], UV);
  EXPECT_EQ(draws[0]->Vertices[0].color, 0xFF00FF00u);

  // Output beyond the buffer is cut, not written past it.
  Rec()->Calls.clear();
  // The run limit by itself would let 5000 glyphs through. The 4999 expected here show that the
  // cut is made earlier, when the text is formatted.
  const std::string long_text(7000, 'x');
  D3DTGlyphonScreenPrint(0, 0, 0.1f, 0xFFFFFFFF, "%s", long_text.c_str());
  draws = Rec()->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->Vertices.size(), 4u * 4999);
  pDevice->EndScene();
}

TEST_F(Quads, NothingIsDrawnOnceTheTexturesAreReleased) {
  ASSERT_TRUE(Open(640, 480));
  ASSERT_TRUE(Init());
  const int nWindow = D3DTGlyphonCreateTitledWindow(10, 10, 20, "Title", "Body");
  // The window is created while the textures exist, so its number is valid and the silence below
  // comes from the release.
  ASSERT_GT(nWindow, 0);
  D3DTGlyphonReleaseTextures();
  win32::observe::clear_debug_output();
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  // Cleared after the release, whose own calls on the device do not count.
  Rec()->Calls.clear();
  D3DTGlyphonDisplayWindow(nWindow);
  D3DTGlyphonScreenPrint(10, 10, 1.0f, 0xFFFFFFFF, "free text");
  EXPECT_TRUE(D3DTGlyphonDrawFrame(nWindow, 0xFFFFFFFF, 0, 0, 0, 50, 50) == FALSE);
  pDevice->EndScene();
  // Stricter than looking at Draws(): not even a state or texture change may reach the device.
  EXPECT_TRUE(Rec()->Calls.empty());
  // After a release the display call stays silent, whereas after a failed initialisation it logs
  // that the textures must be set first.
  EXPECT_EQ(Log(), "");
}

}  // namespace
