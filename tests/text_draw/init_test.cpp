// Initialisation and release: one set of textures whatever the order of calls, every
// failure of an upload reported and cleaned up, and texels that follow the built-in data.
#include "tests/text_draw/draw_fixture.h"

#include "tools/text/data/fontdata.h"

#include <string>

namespace {

using ddraw::live::SURFACE_TEXTURE;

// Staging surfaces are counted along with the textures proper, so one uploaded slot adds two.
int Textures() { return ddraw::live::count(SURFACE_TEXTURE); }

const char* const NOT_READY =
    "D3DTGlyphonDisplayWindow : You must call D3DTGlyphonSetTextures() at least ONCE\n"
    "before using this function!!!\n";

// Inside these tests plain Init names this class, which is why the fixture's method is called as
// DrawTest::Init.
class Init : public DrawTest {};

TEST_F(Init, SecondInitialisationWithoutReleaseKeepsOneSet) {
  ASSERT_TRUE(Open(640, 480));
  // Counts are compared with this start value, so textures alive before the tool ran do not
  // matter.
  const int nBefore = Textures();
  ASSERT_TRUE(DrawTest::Init());
  EXPECT_TRUE(bTexturesReady);
  EXPECT_EQ(Textures() - nBefore, 10);  // five staging surfaces and five textures
  // The second call has to replace the first set; keeping both would give 20.
  ASSERT_TRUE(DrawTest::Init());
  EXPECT_EQ(Textures() - nBefore, 10);
  D3DTGlyphonReleaseTextures();
  EXPECT_EQ(Textures(), nBefore);
  D3DTGlyphonReleaseTextures();  // a second release finds nothing to free
  EXPECT_EQ(Textures(), nBefore);
  EXPECT_EQ(Log(), "");
}

struct FailCase {
  const char* name;
  const char* op;
  // Which call of op fails, counted from 1 after the rule is armed.
  unsigned nth;
  const char* log;
  int textures_left;  // alive right after the failure, before the release
};

// Makes the test framework print the case's name instead of its raw bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class InitFailure : public DrawTest, public ::testing::WithParamInterface<FailCase> {};

// Per upload the layer sees CreateSurface (staging), Lock, Unlock, CreateSurface (texture)
// and Load; the backgrounds go first (slots 1 to 4), the font last.
TEST_P(InitFailure, ReportsAndCleansUp) {
  const FailCase& c = GetParam();
  ASSERT_TRUE(Open(640, 480));
  const int nBefore = Textures();
  // Armed after Open, whose own two CreateSurface calls would otherwise shift the count.
  machine::fault::Rule rule;
  rule.op = c.op;
  rule.nth = c.nth;
  rule.result = static_cast<int32_t>(E_FAIL);
  ASSERT_TRUE(machine::fault::arm(rule));

  EXPECT_FALSE(DrawTest::Init());
  // Disarmed before the checks, so that the later calls and the second initialisation run without
  // the fault.
  machine::fault::disarm_all();
  EXPECT_EQ(Log(), c.log);
  EXPECT_FALSE(bTexturesReady);
  // Counted before any release, to tell what the failed upload cleaned up itself from what earlier
  // uploads still hold.
  EXPECT_EQ(Textures() - nBefore, c.textures_left);

  // Windows say why they cannot be shown, and nothing reaches the device.
  const int nWindow = D3DTGlyphonCreateTitledWindow(10, 10, 20, "Title", "Body");
  // From here the log holds just what the drawing calls write. It is compared as a whole, so the
  // message must come exactly once although three drawing functions are called.
  win32::observe::clear_debug_output();
  Rec()->Calls.clear();
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonDisplayWindow(nWindow);
  D3DTGlyphonRenderStates(0);
  EXPECT_FALSE(D3DTGlyphonDrawFrame(nWindow, 0xFFFFFFFF, 0, 0, 0, 50, 50));
  D3DTGlyphonDrawText(0, 0, 0, 0, 1.0f, 0xFFFFFFFF, "text");
  D3DTGlyphonRenderStates(1);
  pDevice->EndScene();
  EXPECT_EQ(Log(), NOT_READY);
  // Draws are ruled out, while recorded state changes are not looked at.
  EXPECT_TRUE(Rec()->Draws().empty());

  // Has to free the leftovers too, such as the eight surfaces that remain when the font upload
  // fails.
  D3DTGlyphonReleaseTextures();
  EXPECT_EQ(Textures(), nBefore);
  ASSERT_TRUE(DrawTest::Init());  // the next set-up starts clean
  EXPECT_EQ(Textures() - nBefore, 10);
}

// An upload creates two surfaces and loads once. The four backgrounds take CreateSurface calls 1
// to 8 and Load calls 1 to 4, so call 9 and Load 5 belong to the font, with 4 * 2 = 8 surfaces
// already alive. A failed Unlock logs nothing and leaves its one staging surface for the release.
INSTANTIATE_TEST_SUITE_P(
    Upload, InitFailure,
    ::testing::Values(
        FailCase{"staging_surface", "CreateSurface", 1, "UpLoad4444 : Unable to create surface\n", 0},
        FailCase{"lock", "Lock", 1, "UpLoad4444 : Lock failed\n", 0},
        FailCase{"unlock_is_silent", "Unlock", 1, "", 1},
        FailCase{"texture_surface", "CreateSurface", 2, "UpLoad4444 : CreateSurface failed\n", 0},
        FailCase{"load", "Load", 1, "UpLoad4444 : Load failed\n", 0},
        FailCase{"font_staging_surface", "CreateSurface", 9, "UpLoad4444 : Unable to create surface\n", 8},
        FailCase{"font_load", "Load", 5, "UpLoad4444 : Load failed\n", 8},
        FailCase{"vertex_array", "TextAlloc", 1, "\nDTGlyphonInit: Memory allocation error.", 0}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

TEST_F(Init, UploadRefusesBadArguments) {
  ASSERT_TRUE(Open(64, 64));
  ASSERT_TRUE(DrawTest::Init());
  const int nBefore = Textures();
  // Each row spoils one argument: slot above the range, slot below it, null data, zero size,
  // unknown mode.
  const struct {
    int slot;
    const void* data;
    int size, mode;
  } bad[] = {{5, bFontBitmap, 16, 1}, {-1, bFontBitmap, 16, 1}, {1, nullptr, 16, 0}, {1, bFontBitmap, 0, 1},
             {1, bFontBitmap, 16, 2}};
  for (const auto& b : bad) {
    // Cleared for each row, so the comparison sees the message of this call alone.
    win32::observe::clear_debug_output();
    EXPECT_FALSE(UpLoad4444(b.slot, b.data, b.size, b.mode));
    EXPECT_EQ(Log(), "UpLoad4444 : Bad arguments\n");
  }
  EXPECT_EQ(Textures(), nBefore);
  // A slot uploaded again gives up what it held.
  EXPECT_TRUE(UpLoad4444(2, bFramePlainOpaque, 16, 0));
  EXPECT_EQ(Textures(), nBefore);
}

// Texels of the texture a draw used.
class Uploads : public DrawTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Uploads, TexelsFollowTheBuiltInImages) {
  const bool bHal = GetParam();
  ASSERT_TRUE(Open(128, 128, bHal ? IID_IDirect3DHALDevice : IID_IDirect3DRefDevice));
  ASSERT_TRUE(DrawTest::Init());

  // Runs parallel to kImages: a window with flags kFlags[i] must show image kImages[i].
  const DWORD kFlags[4] = {0, WCMD_PLAIN_FRAME, WCMD_OPAQUE, WCMD_OPAQUE | WCMD_PLAIN_FRAME};
  const std::uint8_t* kImages[4] = {bFrameBevelTranslucent, bFramePlainTranslucent, bFrameBevelOpaque,
                                    bFramePlainOpaque};
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonRenderStates(0);
  Rec()->Calls.clear();
  // The text is drawn first, so draws[0] carries the font texture and draws[1] to draws[4] the
  // frames in the order of kFlags.
  D3DTGlyphonDrawText(0, 0, 0, 0, 1.0f, 0xFFFFFFFF, "A");
  for (DWORD f : kFlags) {
    const int nWindow = D3DTGlyphonCreateWindow(10, 1);
    D3DTGlyphonSetWindowFlags(nWindow, f);
    D3DTGlyphonDrawFrame(nWindow, 0xFFFFFFFF, 0, 0, 0, 40, 40);
  }
  D3DTGlyphonRenderStates(1);
  pDevice->EndScene();
  const auto draws = Rec()->Draws();
  ASSERT_EQ(draws.size(), 5u);

  for (const DeviceCall* d : draws) {
    DDSCAPS2 caps = {};
    ASSERT_EQ(d->pTexture->GetCaps(&caps), DD_OK);
    // Managed textures are expected on the hardware device alone; the reference device gets them
    // in system memory.
    EXPECT_EQ((caps.dwCaps2 & DDSCAPS2_TEXTUREMANAGE) != 0, bHal);
    if (!bHal) {
      EXPECT_TRUE(caps.dwCaps & DDSCAPS_SYSTEMMEMORY);
    }
  }

  DWORD nSize = 0;
  // The tool has not released its textures yet, so the pointers kept in the draws can still be
  // locked.
  std::vector<WORD> font = Texels(draws[0]->pTexture, &nSize);
  ASSERT_EQ(nSize, 256u);
  for (int r = 0; r < 255; ++r)
    for (int k = 0; k < 256; ++k) {
      // The upper four bits of a font byte become the alpha and the colour is white: 0xA7 gives
      // 0xAFFF. Texture row r comes from data row r + 1, so row 0 of the data is not shown.
      const WORD expected = static_cast<WORD>((bFontBitmap[(r + 1) * 256 + k] >> 4) << 12 | 0x0FFF);
      ASSERT_EQ(font[r * 256 + k], expected) << "font texel " << k << " of row " << r;
    }
  // Texture row 255 has no data row left to come from and must be fully transparent.
  for (int k = 0; k < 256; ++k) ASSERT_EQ(font[255 * 256 + k] >> 12, 0) << "the last row shows nothing";

  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    std::vector<WORD> texels = Texels(draws[i + 1]->pTexture, &nSize);
    ASSERT_EQ(nSize, 16u);
    for (int k = 0; k < 256; ++k) {
      // Texels start at byte 16 as 16-bit words, low byte first: texel 0 is bytes 16 and 17, texel
      // 255 bytes 526 and 527.
      const WORD stored = static_cast<WORD>(kImages[i][16 + 2 * k] | kImages[i][17 + 2 * k] << 8);
      // The stored alpha is inverted and the colour kept: 0x3ABC becomes 0xCABC.
      ASSERT_EQ(texels[k], stored ^ 0xF000) << "texel " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Device, Uploads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "hal" : "reference"; });

}  // namespace
