// Windows on the render target: background rectangles where the layout puts them, the
// texture slot each window takes, clipping at a window's edges, text over everything
// without fog, and a picture of a titled window to look at.
#include "tests/text_draw/draw_fixture.h"

#include "tools/text/data/fontdata.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr D3DCOLOR BACKGROUND = 0x00000040;

DWORD Rgb(D3DCOLOR c) { return c & 0xFFFFFF; }

// Pixels whose centres lie in [a, b): the first and one past the last.
int First(float a) { return static_cast<int>(std::ceil(a)); }
int End(float b) { return static_cast<int>(std::ceil(b)); }

struct Size {
  DWORD w, h;
};

class Layout : public DrawTest, public ::testing::WithParamInterface<Size> {};

// An opaque plain window shows its colours exactly, so every rectangle can be checked to
// the pixel: a ring inside each edge in the rectangle's colour, a ring outside in the
// background's.
TEST_P(Layout, TitleBarAndBodyLandWhereTheLayoutSays) {
  const Size s = GetParam();
  ASSERT_TRUE(Open(s.w, s.h));
  ASSERT_TRUE(Init());
  const D3DCOLOR TITLE = 0xFFC00000, BODY = 0xFF00C000;
  const int nWindow = D3DTGlyphonCreateWindow(30, 3);
  ASSERT_GT(nWindow, 0);
  D3DTGlyphonSetWindow(nWindow, BODY, 0xFFFFFFFF, 0.5f, 10, 20, 50, 25);
  D3DTGlyphonSetTitle(nWindow, TITLE, 1.0f, 0xFFFFFF00, "Title", 0xFFFFFF00, "R");
  D3DTGlyphonSetWindowFlags(nWindow, WCMD_OPAQUE | WCMD_PLAIN_FRAME);
  D3DTGlyphonWindowPrint(nWindow, "body text\nsecond line");

  Clear(BACKGROUND);
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonDisplayWindow(nWindow);
  pDevice->EndScene();
  const std::vector<DWORD> px = Read();

  // Virtual units: x 64 to 384; title bar y 96 to 135.5 (23.5 + 16 high); body 120 below it.
  const float sx = s.w / 640.0f, sy = s.h / 480.0f;
  const int x0 = First(64 * sx), x1 = End(384 * sx);
  const int yt = First(96 * sy), yb = End(135.5f * sy), ye = End(255.5f * sy);
  const int R = 4;
  int nChecked = 0;
  for (int y = yt - R; y < ye + R; ++y)
    for (int x = x0 - R; x < x1 + R; ++x) {
      const bool bInside = x >= x0 && x < x1 && y >= yt && y < ye;
      const bool bRing = bInside ? (x < x0 + R || x >= x1 - R || y < yt + R || y >= ye - R) : true;
      if (!bRing) continue;
      const DWORD expected = !bInside ? BACKGROUND : Rgb(y < yb ? TITLE : BODY);
      ASSERT_EQ(At(px, x, y), expected) << "pixel (" << x << ", " << y << ")";
      ++nChecked;
    }
  EXPECT_GT(nChecked, 1000);
  // The title bar meets the body without a gap.
  EXPECT_EQ(At(px, x0 + 2, yb - 1), Rgb(TITLE));
  EXPECT_EQ(At(px, x0 + 2, yb), Rgb(BODY));
}

INSTANTIATE_TEST_SUITE_P(Target, Layout, ::testing::Values(Size{640, 480}, Size{800, 600}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

class Frame : public DrawTest {};

TEST_F(Frame, GridKeepsItsCornersAndCoversTheRectangleOnce) {
  ASSERT_TRUE(Open(800, 600));
  ASSERT_TRUE(Init());
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonRenderStates(0);
  Rec()->Calls.clear();
  ASSERT_TRUE(D3DTGlyphonDrawFrame(0, 0x80FFFFFF, 0.25f, 10, 20, 100, 50));
  EXPECT_FALSE(D3DTGlyphonDrawFrame(0, 0x00FFFFFF, 0, 10, 20, 100, 50)) << "alpha 0 draws nothing";
  D3DTGlyphonRenderStates(1);
  pDevice->EndScene();
  const auto draws = Rec()->Draws();
  ASSERT_EQ(draws.size(), 1u);
  const DeviceCall& d = *draws[0];
  ASSERT_EQ(d.Vertices.size(), 16u);
  ASSERT_EQ(d.Indices.size(), 54u);

  // Grid lines 6 virtual units in from each edge, 6 texels in from each texture edge.
  const float xs[4] = {12.5f, 20, 130, 137.5f}, ys[4] = {25, 32.5f, 80, 87.5f};
  const float us[4] = {0, 0.375f, 0.625f, 1}, vs[4] = {1, 0.625f, 0.375f, 0};
  for (const D3DTLVERTEX& v : d.Vertices) {
    int c = 0, r = 0;
    while (c < 4 && std::fabs(v.sx - xs[c]) > 1e-3f) ++c;
    while (r < 4 && std::fabs(v.sy - ys[r]) > 1e-3f) ++r;
    ASSERT_TRUE(c < 4 && r < 4) << v.sx << ", " << v.sy << " is off the grid";
    EXPECT_FLOAT_EQ(v.tu, us[c]);
    EXPECT_FLOAT_EQ(v.tv, vs[r]);
    EXPECT_EQ(v.sz, 0.25f);
    EXPECT_EQ(v.rhw, 0.75f);
    EXPECT_EQ(v.color, 0x80FFFFFFu);
    EXPECT_EQ(v.specular, 0u);
  }
  // Eighteen triangles, all clockwise on screen (kept by any culling of the default
  // kind), whose areas add up to the rectangle's: it is covered once, without holes.
  double fArea = 0;
  for (size_t t = 0; t < 18; ++t) {
    const D3DTLVERTEX &a = d.Vertices[d.Indices[3 * t]], &b = d.Vertices[d.Indices[3 * t + 1]],
                      &c = d.Vertices[d.Indices[3 * t + 2]];
    const double cross = double(b.sx - a.sx) * (c.sy - a.sy) - double(b.sy - a.sy) * (c.sx - a.sx);
    EXPECT_GT(cross, 0) << "triangle " << t;
    fArea += cross / 2;
  }
  EXPECT_NEAR(fArea, 125.0 * 62.5, 1e-2);
}

struct SlotCase {
  const char* name;
  DWORD dwCommands;
  bool bHideCmpAlways;
  bool bOpaque, bPlain;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class Slot : public DrawTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(Slot, BackgroundTakesTheSlotOfItsFlagsAndTheDevice) {
  const SlotCase& c = GetParam();
  ASSERT_TRUE(Open(640, 480));
  Rec()->bHideCmpAlways = c.bHideCmpAlways;
  ASSERT_TRUE(Init());
  const int nWindow = D3DTGlyphonCreateWindow(10, 1);
  D3DTGlyphonSetWindowFlags(nWindow, c.dwCommands);
  const D3DCOLOR COLOR = 0xE0C08040;

  Clear(BACKGROUND);
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonRenderStates(0);
  Rec()->Calls.clear();
  ASSERT_TRUE(D3DTGlyphonDrawFrame(nWindow, COLOR, 0, 100, 100, 200, 100));
  DWORD dwBlendAfter = 0;
  pDevice->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &dwBlendAfter);
  D3DTGlyphonRenderStates(1);
  pDevice->EndScene();

  const auto draws = Rec()->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->dwBlend, c.bOpaque ? 0u : 1u);
  EXPECT_EQ(dwBlendAfter, static_cast<DWORD>(TRUE)) << "blending is on again after a rectangle";

  // Tell the four background textures apart by their texels.
  DWORD nSize = 0;
  const std::vector<WORD> texels = Texels(draws[0]->pTexture, &nSize);
  ASSERT_EQ(nSize, 16u);
  const WORD centre = texels[8 * 16 + 8];
  EXPECT_EQ(centre >> 12 == 0xF, c.bOpaque) << std::hex << centre;
  bool bUniform = true;
  for (WORD t : texels) bUniform = bUniform && t == texels[0];
  EXPECT_EQ(bUniform, c.bPlain);

  // Opaque: the centre shows the colour itself; translucent: the background shows through.
  const DWORD pixel = At(Read(), 200, 150);
  if (c.bOpaque) {
    EXPECT_EQ(pixel, Rgb(COLOR));
  } else {
    EXPECT_NE(pixel, Rgb(COLOR));
    EXPECT_NE(pixel, BACKGROUND);
    EXPECT_GT(pixel >> 16, 0x40u);  // most of the red is the frame's
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, Slot,
    ::testing::Values(SlotCase{"bevelled", 0, false, false, false},
                      SlotCase{"plain", WCMD_PLAIN_FRAME, false, false, true},
                      SlotCase{"opaque", WCMD_OPAQUE, false, true, false},
                      SlotCase{"opaque_plain", WCMD_OPAQUE | WCMD_PLAIN_FRAME, false, true, true},
                      SlotCase{"no_always_bevelled", 0, true, true, false},
                      SlotCase{"no_always_plain", WCMD_PLAIN_FRAME, true, true, true}),
    [](const ::testing::TestParamInfo<SlotCase>& i) { return std::string(i.param.name); });

class Clip : public DrawTest {
 protected:
  // 64, 48 to 192 wide and 48 high, a title bar of size 1.0: text stops at x 186 and at
  // y 48 + 48 + 9 + 25 = 130 (640 x 480, one pixel a unit).
  void SetUp() override {
    DrawTest::SetUp();
    ASSERT_TRUE(Open(640, 480));
    ASSERT_TRUE(Init());
    nWindow = D3DTGlyphonCreateWindow(40, 5);
    ASSERT_GT(nWindow, 0);
    D3DTGlyphonSetWindow(nWindow, 0xFF000000, 0xFFFFFFFF, 1.0f, 10, 10, 20, 10);
  }
  const DeviceCall* Run(float fX, float fY, const char* pszText) {
    Rec()->Calls.clear();
    D3DTGlyphonRenderStates(0);
    D3DTGlyphonDrawText(nWindow, 0, fX, fY, 1.0f, 0xFFFFFFFF, pszText);
    D3DTGlyphonRenderStates(1);
    auto draws = Rec()->Draws();
    EXPECT_EQ(draws.size(), 1u);
    return draws.empty() ? nullptr : draws[0];
  }
  static constexpr float RIGHT = 186, BOTTOM = 130;
  int nWindow = 0;
};

TEST_F(Clip, GlyphCrossingTheRightEdgeIsCutWithItsTexture) {
  const float w = 255 * fFontWidth['M'];
  Clear(0);
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  // The first M ends 5 units before the edge, the second crosses it, the third is beyond.
  const DeviceCall* d = Run(RIGHT - w - 5, 60, "MMM");
  pDevice->EndScene();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Vertices.size(), 8u);
  const D3DTLVERTEX* v = &d->Vertices[4];
  EXPECT_NEAR(v[0].sx, RIGHT - 5, 1e-3);
  EXPECT_NEAR(v[1].sx, RIGHT, 1e-3);
  EXPECT_NEAR(v[1].tu - v[0].tu, fFontWidth['M'] * 5 / w, 1e-6);
  EXPECT_NEAR(v[3].sy - v[0].sy, 27, 1e-3);

  const std::vector<DWORD> px = Read();
  int nLit = 0;
  for (int y = 60; y < 87; ++y) {
    for (int x = static_cast<int>(RIGHT); x < 640; ++x) ASSERT_EQ(At(px, x, y), 0u) << x << ", " << y;
    for (int x = static_cast<int>(RIGHT) - 5; x < static_cast<int>(RIGHT); ++x) nLit += At(px, x, y) != 0;
  }
  EXPECT_GT(nLit, 0) << "the cut glyph still shows its left part";
}

TEST_F(Clip, LineCrossingTheBottomEdgeIsCutWithItsTexture) {
  Clear(0);
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  // Line 1 ends 10 units above the edge, line 2 crosses it, line 3 starts on it.
  const DeviceCall* d = Run(70, BOTTOM - 37, "H\nH\nH");
  pDevice->EndScene();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Vertices.size(), 8u);
  const D3DTLVERTEX* full = &d->Vertices[0];
  const D3DTLVERTEX* cut = &d->Vertices[4];
  EXPECT_NEAR(cut[0].sy, BOTTOM - 10, 1e-3);
  EXPECT_NEAR(cut[2].sy, BOTTOM, 1e-3);
  // The same share of the glyph cell as of the line height.
  EXPECT_NEAR((cut[0].tv - cut[2].tv) / (full[0].tv - full[2].tv), 10.0f / 27, 1e-5);
  EXPECT_FLOAT_EQ(cut[0].tv, full[0].tv);

  const std::vector<DWORD> px = Read();
  int nLit = 0;
  for (int x = 70; x < 100; ++x) {
    for (int y = static_cast<int>(BOTTOM); y < 480; ++y) ASSERT_EQ(At(px, x, y), 0u) << x << ", " << y;
    for (int y = static_cast<int>(BOTTOM) - 10; y < static_cast<int>(BOTTOM); ++y) nLit += At(px, x, y) != 0;
  }
  EXPECT_GT(nLit, 0) << "the cut line still shows its top";
}

TEST_F(Clip, TextOfAWindowThatIsNotThereIsNotDrawn) {
  const int nFreed = D3DTGlyphonCreateWindow(10, 1);
  D3DTGlyphonFreeWindow(nFreed);
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  for (int nBad : {nFreed, 400, MAX_WINDOWS, MAX_WINDOWS + 7, -1}) {
    Rec()->Calls.clear();
    D3DTGlyphonDrawText(nBad, 0, 10, 10, 1.0f, 0xFFFFFFFF, "text");
    EXPECT_TRUE(Rec()->Draws().empty()) << "window " << nBad;
  }
  pDevice->EndScene();
}

TEST_F(Frame, TextIsDrawnOverEverythingWithoutFog) {
  ASSERT_TRUE(Open(640, 480));
  ASSERT_TRUE(Init());
  // Everything the application draws would be fully fogged red, and only what is nearer
  // than the cleared depth would pass.
  const float fStart = -2.0f, fEnd = -1.0f;
  DWORD dwStart, dwEnd;
  std::memcpy(&dwStart, &fStart, 4);
  std::memcpy(&dwEnd, &fEnd, 4);
  pDevice->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE);
  pDevice->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR);
  pDevice->SetRenderState(D3DRENDERSTATE_FOGSTART, dwStart);
  pDevice->SetRenderState(D3DRENDERSTATE_FOGEND, dwEnd);
  pDevice->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0x00FF0000);
  pDevice->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
  const int nWindow = D3DTGlyphonCreateWindow(10, 1);
  D3DTGlyphonSetWindowFlags(nWindow, WCMD_OPAQUE | WCMD_PLAIN_FRAME);

  Clear(BACKGROUND, 0.0f);
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonRenderStates(0);
  ASSERT_TRUE(D3DTGlyphonDrawFrame(nWindow, 0xFF00FF00, 0.5f, 100, 100, 100, 100));
  D3DTGlyphonDrawText(0, 0, 300, 100, -1.0f, 0xFFFFFFFF, "MMMM");
  D3DTGlyphonRenderStates(1);
  pDevice->EndScene();

  const std::vector<DWORD> px = Read();
  EXPECT_EQ(At(px, 150, 150), 0x00FF00u);
  int nWhite = 0, nRed = 0;
  for (int y = 100; y < 112; ++y)
    for (int x = 300; x < 340; ++x) {
      const DWORD p = At(px, x, y);
      nWhite += (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
      nRed += (p >> 16) > 0x80 && ((p >> 8) & 0xFF) < 0x40;
    }
  EXPECT_GT(nWhite, 0);
  EXPECT_EQ(nRed, 0);
}

class Picture : public DrawTest, public ::testing::WithParamInterface<Size> {};

// Pictures to look at: the text must be readable at every size.
TEST_P(Picture, TitledWindowIsWrittenAndShowsItsText) {
  const Size s = GetParam();
  ASSERT_TRUE(Open(s.w, s.h));
  ASSERT_TRUE(Init());
  const int nWindow = D3DTGlyphonCreateTitledWindow(
      5, 5, 44, "OSSIVELA - Table fog",
      "The quick brown fox jumps over the lazy dog.\nDigits: 0123456789 and 1111111111\n"
      "Punctuation: (a, b); {c}? 50% \"quoted\" ~ok!\nA fourth line, and that is all.");
  ASSERT_GT(nWindow, 0);
  const int nReadout = D3DTGlyphonCreateTitledWindow(5, 85, 40, nullptr, "Density 0.35   Fog EXP2");

  Clear(0x00304050);
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonDisplayWindow(nWindow);
  D3DTGlyphonDisplayWindow(nReadout);
  D3DTGlyphonScreenPrint(60, 40, 1.5f, 0xFFFFFFFF, "PAUSED");
  D3DTGlyphonScreenPrint(60, 55, -1.0f, 0xFFFFFF30, "small font: %d fps", 60);
  pDevice->EndScene();
  const std::vector<DWORD> px = Read();
  const std::string path = "text_draw_window_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".ppm";
  EXPECT_TRUE(WritePPM(px, path.c_str()));

  // Yellow title text in the title bar and white text in the body.
  const TextWindow& w = WindowTable[nWindow];
  const float sx = s.w / 640.0f, sy = s.h / 480.0f;
  int nYellow = 0, nWhite = 0;
  const int xl = static_cast<int>(w.fPosX * sx), xr = static_cast<int>((w.fPosX + w.fWidth) * sx);
  for (int y = static_cast<int>(w.fPosY * sy); y < static_cast<int>((w.fPosY + 30) * sy); ++y)
    for (int x = xl; x < xr; ++x) {
      const DWORD p = At(px, x, y);
      nYellow += (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) < 0x90;
    }
  for (int y = static_cast<int>((w.fPosY + 40) * sy); y < static_cast<int>((w.fPosY + 40 + w.fHeight) * sy); ++y)
    for (int x = xl; x < xr; ++x) nWhite += At(px, x, y) >= 0xE0E0E0 && (At(px, x, y) & 0xFF) >= 0xE0;
  EXPECT_GT(nYellow, 100 * sx * sy);
  EXPECT_GT(nWhite, 300 * sx * sy);
}

INSTANTIATE_TEST_SUITE_P(Target, Picture, ::testing::Values(Size{320, 240}, Size{640, 480}, Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });


}  // namespace
