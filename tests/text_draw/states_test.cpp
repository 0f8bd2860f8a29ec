// The render-state bracket: what it sets, in which order, and that the application finds
// every state and its stage-0 texture as it left them.
#include "tests/text_draw/draw_fixture.h"

#include <vector>

namespace {

using K = DeviceCall::Kind;

// Runs the two halves of D3DTGlyphonRenderStates on a recording device and compares the calls they
// make with fixed tables. SetUp loads the device with kAppStates; mode 0 must then issue
// kTextStates, and mode 1 must issue kRestored with one texture call in between. Rec()->Calls also
// collects the calls of setup and drawing, so a test that reads it clears it right before the
// calls it measures. The tests around drawing compare state values, texture pointers and reference
// or surface counts from before and after instead.
struct Set {
  K nKind;
  DWORD dwStage, dwType, dwValue;
};

// Compares only the four fields that describe a state change. The texture pointer of a call is not
// covered, which is why the restore test checks its texture call field by field.
bool operator==(const Set& a, const DeviceCall& b) {
  return a.nKind == b.nKind && a.dwStage == b.dwStage && a.dwType == b.dwType && a.dwValue == b.dwValue;
}

// Application states unlike both the device defaults and what the text needs.
const Set kAppStates[] = {
    {K::RENDER_STATE, 0, D3DRENDERSTATE_FOGENABLE, TRUE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ZENABLE, D3DZB_USEW},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SPECULARENABLE, TRUE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ALPHABLENDENABLE, FALSE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SRCBLEND, D3DBLEND_DESTCOLOR},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ZWRITEENABLE, FALSE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_EXP2},
    {K::STAGE_STATE, 0, D3DTSS_TEXCOORDINDEX, 1},
    {K::STAGE_STATE, 0, D3DTSS_COLOROP, D3DTOP_ADD},
    {K::STAGE_STATE, 1, D3DTSS_COLOROP, D3DTOP_SELECTARG2},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
    {K::STAGE_STATE, 1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {K::STAGE_STATE, 0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {K::STAGE_STATE, 0, D3DTSS_COLORARG2, D3DTA_SPECULAR},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR},
    {K::STAGE_STATE, 0, D3DTSS_MAGFILTER, D3DTFG_ANISOTROPIC},
    {K::STAGE_STATE, 0, D3DTSS_MINFILTER, D3DTFN_ANISOTROPIC},
};

// What the bracket sets, in its order.
const Set kTextStates[] = {
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ZENABLE, TRUE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS},
    {K::STAGE_STATE, 0, D3DTSS_TEXCOORDINDEX, 0},
    {K::STAGE_STATE, 1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {K::STAGE_STATE, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {K::STAGE_STATE, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {K::STAGE_STATE, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {K::STAGE_STATE, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {K::STAGE_STATE, 0, D3DTSS_MINFILTER, D3DTFN_LINEAR},
    {K::STAGE_STATE, 0, D3DTSS_MAGFILTER, D3DTFG_LINEAR},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_FOGENABLE, FALSE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SPECULARENABLE, FALSE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ALPHABLENDENABLE, TRUE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
};

// The application's values given back, in the restore's order; the texture comes after
// the first eight.
const Set kRestored[] = {
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ZENABLE, D3DZB_USEW},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_FOGENABLE, TRUE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SPECULARENABLE, TRUE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_ALPHABLENDENABLE, FALSE},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SRCBLEND, D3DBLEND_DESTCOLOR},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR},
    {K::RENDER_STATE, 0, D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT},
    {K::STAGE_STATE, 0, D3DTSS_TEXCOORDINDEX, 1},
    {K::STAGE_STATE, 0, D3DTSS_COLOROP, D3DTOP_ADD},
    {K::STAGE_STATE, 1, D3DTSS_COLOROP, D3DTOP_SELECTARG2},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
    {K::STAGE_STATE, 1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {K::STAGE_STATE, 0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {K::STAGE_STATE, 0, D3DTSS_COLORARG2, D3DTA_SPECULAR},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
    {K::STAGE_STATE, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR},
    {K::STAGE_STATE, 0, D3DTSS_MINFILTER, D3DTFN_ANISOTROPIC},
    {K::STAGE_STATE, 0, D3DTSS_MAGFILTER, D3DTFG_ANISOTROPIC},
};

class Bracket : public DrawTest {
 protected:
  // A failed assertion here skips the test body but not TearDown, so TearDown has to cope with a
  // device that was never opened.
  void SetUp() override {
    DrawTest::SetUp();
    ASSERT_TRUE(Open(320, 240));
    ASSERT_TRUE(Init());
    // Each value differs from the one the text sets for the same state, so a forgotten restore
    // shows up: shading is flat here and Gouraud for text. ZWRITEENABLE and FOGTABLEMODE are in
    // neither expected table; they are set to show that the bracket leaves them alone.
    for (const Set& s : kAppStates) {
      if (s.nKind == K::RENDER_STATE)
        pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.dwType), s.dwValue);
      else
        pDevice->SetTextureStageState(s.dwStage, static_cast<D3DTEXTURESTAGESTATETYPE>(s.dwType), s.dwValue);
    }
  }
  // Unbinding comes first so that the device gives up its reference while it still exists; then
  // the test's own reference goes, and the base class cleans up last. Both pointers may be null
  // after an early failure.
  void TearDown() override {
    if (pDevice) pDevice->SetTexture(0, nullptr);
    if (pAppTexture) pAppTexture->Release();
    DrawTest::TearDown();
  }

  // The caller owns the one reference returned. A failed creation is recorded and yields null,
  // because an ASSERT cannot be used in a function that returns a value; callers therefore assert
  // on the result.
  LPDIRECTDRAWSURFACE7 MakeTexture() {
    DDSURFACEDESC2 sd = {};
    sd.dwSize = sizeof sd;
    sd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    sd.dwWidth = sd.dwHeight = 8;
    sd.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    sd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    sd.ddpfPixelFormat.dwFlags = DDPF_RGB;
    // Five red, six green and five blue bits fill the 16 without overlap.
    sd.ddpfPixelFormat.dwRGBBitCount = 16;
    sd.ddpfPixelFormat.dwRBitMask = 0xF800;
    sd.ddpfPixelFormat.dwGBitMask = 0x07E0;
    sd.ddpfPixelFormat.dwBBitMask = 0x001F;
    LPDIRECTDRAWSURFACE7 p = nullptr;
    EXPECT_EQ(pDD->CreateSurface(&sd, &p, nullptr), DD_OK);
    return p;
  }

  // Every render state and the first two stages' states.
  std::vector<DWORD> AllStates() {
    // A value's position tells which state it belongs to: render state t is at t - 1, and the
    // states of stage 0 and then stage 1 follow. Two snapshots can thus be compared as plain
    // vectors.
    std::vector<DWORD> out;
    for (DWORD t = 1; t < D3DRENDERSTATE_COUNT; ++t) {
      // Starting from 0 each time keeps the previous state's value from being recorded again if a
      // query fails without writing v.
      DWORD v = 0;
      pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(t), &v);
      out.push_back(v);
    }
    // Two stages are enough because the expected tables touch only stages 0 and 1.
    for (DWORD s = 0; s < 2; ++s)
      for (DWORD t = 1; t < D3DTSS_COUNT; ++t) {
        DWORD v = 0;
        pDevice->GetTextureStageState(s, static_cast<D3DTEXTURESTAGESTATETYPE>(t), &v);
        out.push_back(v);
      }
    return out;
  }

  // Everything the text tool draws, between the bracket's halves.
  void DrawEverything() {
    // Call this inside a scene and after mode 0. The assertion below leaves only this helper; the
    // calling test carries on and still closes its bracket and scene.
    const int nWindow = D3DTGlyphonCreateTitledWindow(10, 10, 20, "Title", "Body");
    ASSERT_GT(nWindow, 0);
    D3DTGlyphonDrawFrame(nWindow, 0xFF808080, 0, 10, 10, 100, 50);
    D3DTGlyphonDrawText(nWindow, 0, 20, 20, 1.0f, 0xFFFFFFFF, "Text 42");
    // Window 0 is not a created window, since handles are asserted to be above 0, and the negative
    // size takes a different path through the size argument than the 1.0 above.
    D3DTGlyphonDrawText(0, 0, 20, 60, -1.0f, 0xFFFFFFFF, "small");
  }

  // The test's own reference, kept in the fixture so that TearDown releases it even when an
  // assertion ends the test early. It stays null in tests that make no texture or give theirs up
  // themselves.
  LPDIRECTDRAWSURFACE7 pAppTexture = nullptr;
};

TEST_F(Bracket, SetsTheTextStatesInOrder) {
  Rec()->Calls.clear();
  D3DTGlyphonRenderStates(0);
  const auto& calls = Rec()->Calls;
  // This must stop the test on a mismatch: the loop indexes kTextStates by the length of the log,
  // and a longer log would run past the table.
  ASSERT_EQ(calls.size(), std::size(kTextStates));
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_TRUE(kTextStates[i] == calls[i]) << "set number " << i;
  // Closes the bracket only after the comparison, because calls refers to the live log and would
  // grow with the restore.
  D3DTGlyphonRenderStates(1);
}

TEST_F(Bracket, RestoresTheApplicationsStatesInOrder) {
  pAppTexture = MakeTexture();
  ASSERT_NE(pAppTexture, nullptr);
  // Bound before mode 0, so the bracket has a texture to save that is not null.
  pDevice->SetTexture(0, pAppTexture);
  D3DTGlyphonRenderStates(0);
  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  DrawEverything();
  pDevice->EndScene();

  Rec()->Calls.clear();
  D3DTGlyphonRenderStates(1);
  const auto& calls = Rec()->Calls;
  ASSERT_EQ(calls.size(), std::size(kRestored) + 1);
  // i walks the log and k the table. At i = 8 k stays put, so call 9 is compared with
  // kRestored[8], the texture coordinate index, and call 19 with the last entry, kRestored[18].
  for (size_t i = 0, k = 0; i < calls.size(); ++i) {
    if (i == 8) {
      EXPECT_EQ(calls[i].nKind, K::TEXTURE);
      EXPECT_EQ(calls[i].dwStage, 0u);
      EXPECT_EQ(calls[i].pTexture, pAppTexture);
      continue;
    }
    EXPECT_TRUE(kRestored[k++] == calls[i]) << "call number " << i;
  }
}

TEST_F(Bracket, LeavesEveryStateAndTheStageTextureAsTheyWere) {
  pAppTexture = MakeTexture();
  ASSERT_NE(pAppTexture, nullptr);
  pDevice->SetTexture(0, pAppTexture);
  // AddRef returns the count including the reference just added, hence the - 1. With one reference
  // held by the test and one by the device it returns 3, and nRefs is 2. The Release below undoes
  // the probe.
  const ULONG nRefs = pAppTexture->AddRef() - 1;
  pAppTexture->Release();
  const std::vector<DWORD> before = AllStates();

  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonRenderStates(0);
  DrawEverything();
  D3DTGlyphonRenderStates(1);
  // Printed after the bracket has closed, so the comparison below also covers the states and
  // texture this call changes on its own.
  D3DTGlyphonScreenPrint(5, 5, 0.5f, 0xFFFFFFFF, "free %d", 1);
  pDevice->EndScene();

  EXPECT_EQ(AllStates(), before);
  LPDIRECTDRAWSURFACE7 pNow = nullptr;
  ASSERT_EQ(pDevice->GetTexture(0, &pNow), D3D_OK);
  EXPECT_EQ(pNow, pAppTexture);
  // GetTexture added a reference to what it returned; it has to go before the count is compared
  // with nRefs.
  if (pNow) pNow->Release();
  EXPECT_EQ(pAppTexture->AddRef() - 1, nRefs);
  pAppTexture->Release();
}

// Saving the bare pointer would not be enough here: binding another texture would drop the last
// reference and destroy the surface before it could be restored. The bracket needs a reference of
// its own in the meantime.
TEST_F(Bracket, TextureHeldOnlyByTheDeviceSurvivesTheBracket) {
  LPDIRECTDRAWSURFACE7 pTexture = MakeTexture();
  ASSERT_NE(pTexture, nullptr);
  pDevice->SetTexture(0, pTexture);
  pTexture->Release();  // the device holds the only reference now
  const int nTextures = ddraw::live::count(ddraw::live::SURFACE_TEXTURE);

  ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
  D3DTGlyphonScreenPrint(5, 5, 1.0f, 0xFFFFFFFF, "over it");
  pDevice->EndScene();

  // A lower count would mean that the surface died during the print. Below, pTexture is only
  // compared, not dereferenced, as the test no longer owns it.
  EXPECT_EQ(ddraw::live::count(ddraw::live::SURFACE_TEXTURE), nTextures);
  LPDIRECTDRAWSURFACE7 pNow = nullptr;
  ASSERT_EQ(pDevice->GetTexture(0, &pNow), D3D_OK);
  EXPECT_EQ(pNow, pTexture);
  if (pNow) pNow->Release();
}

TEST_F(Bracket, RestoreWithoutSaveAndUnknownModesDoNothing) {
  const std::vector<DWORD> before = AllStates();
  // Cleared after the snapshot, so whatever is in the log later can only come from the three calls
  // below. Mode 0 has not run in this test, so mode 1 has nothing saved to give back.
  Rec()->Calls.clear();
  D3DTGlyphonRenderStates(1);
  D3DTGlyphonRenderStates(2);
  D3DTGlyphonRenderStates(-1);
  EXPECT_TRUE(Rec()->Calls.empty());
  EXPECT_EQ(AllStates(), before);
}

}  // namespace
