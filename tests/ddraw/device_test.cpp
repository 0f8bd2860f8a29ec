// The 3D device: Direct3D 7's defaults, state checks, the w-or-z fog decision, clears, and
// whole configurations drawn, presented, read back and released.
#include "tests/ddraw/fixture.h"

#include <cmath>
#include <functional>
#include <vector>

namespace ddtest {
namespace {

// Render states travel as DWORDs, so a float state needs its bit pattern and not its value:
// fbits(1.0f) is 0x3F800000, where a plain cast would give 1. memcpy does this without aliasing a
// float through a DWORD pointer.
DWORD fbits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Picks one 8-bit channel: shift 16 is red, 8 green, 0 blue, so channel(0xB7C9FF, 16) is 183. The
// result is a signed int so that near_colour can subtract two channels and get a negative
// difference.
int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

::testing::AssertionResult near_colour(uint32_t got, uint32_t want, int tolerance) {
  // The top byte is left out of the comparison, since an X8R8G8B8 target gives it no meaning. The
  // first channel off by more than the tolerance ends the check, and a difference equal to the
  // tolerance still passes.
  for (int shift : {16, 8, 0})
    if (std::abs(channel(got, shift) - channel(want, shift)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got 0x" << (got & 0xFFFFFF) << ", want 0x" << want;
  return ::testing::AssertionSuccess();
}

// A quad over the whole w x h target as a strip, at one depth and rhw.
std::vector<D3DTLVERTEX> quad(float w, float h, float z, float rhw, D3DCOLOR diffuse) {
  // Corner order is top left, top right, bottom left, bottom right. The first triangle then runs
  // clockwise on screen and survives the default D3DCULL_CCW. The zero after the diffuse colour is
  // specular; the last pair is the texture coordinate, 0..1 over the target.
  return {{0, 0, z, rhw, diffuse, 0, 0, 0},
          {w, 0, z, rhw, diffuse, 0, 1, 0},
          {0, h, z, rhw, diffuse, 0, 0, 1},
          {w, h, z, rhw, diffuse, 0, 1, 1}};
}

// The last column is 0, 0, 1, 0, so the projected w equals the incoming z; with the identity it
// would stay 1. Vertices in these tests are already transformed, so the matrix moves no pixel and
// matters just for the choice of fog depth.
const D3DMATRIX PERSPECTIVE = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};

// Holds one device and the objects under it as raw COM references, null until a test sets them,
// usually through make(). TearDown releases whatever is set, so a test must not release these
// members itself, while surfaces kept in its own locals are its own to release.
class DeviceTest : public DDrawTest {
 protected:
  IDirectDraw7* dd = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirectDrawSurface7* rt = nullptr;
  // Stays null when make() is called with with_z false.
  IDirectDrawSurface7* z = nullptr;
  IDirect3DDevice7* dev = nullptr;

  // Builds the chain in the order the pieces depend on each other: DirectDraw, cooperative level,
  // Direct3D, target, depth buffer, device. It has to return void because the ASSERT_ macros leave
  // with a bare return.
  void make(const GUID& device, bool with_z = true, DWORD size = 64) {
    dd = create_dd();
    ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
    // A fixed 32-bit format puts the channels of the target where near_colour looks for them, at
    // bits 16, 8 and 0.
    const DDPIXELFORMAT x888 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    rt = offscreen(dd, size, size, DDSCAPS_3DDEVICE, &x888);
    // The depth buffer is attached before the device is created because the device's starting
    // state depends on it: ZENABLE begins as D3DZB_TRUE with one and D3DZB_FALSE without.
    if (with_z) {
      z = zbuffer(dd, size, size);
      ASSERT_EQ(rt->AddAttachedSurface(z), DD_OK);
    }
    ASSERT_EQ(d3d->CreateDevice(device, rt, &dev), D3D_OK);
  }

  // Releases in the reverse of make()'s order, device first. The null checks let a test fill just
  // part of the chain, as CapsFilterFailsOnlyTheDepthBufferCreation does with dd alone.
  void TearDown() override {
    if (dev) dev->Release();
    if (z) z->Release();
    if (rt) rt->Release();
    if (d3d) d3d->Release();
    if (dd) dd->Release();
    DDrawTest::TearDown();
  }

  // Reads one render state. The 0xDEADBEEF seed exposes a call that reports success without
  // writing: the caller then compares against the seed and fails. EXPECT is used because a
  // function that returns a value cannot contain ASSERT_.
  DWORD rs(D3DRENDERSTATETYPE t) {
    DWORD v = 0xDEADBEEF;
    EXPECT_EQ(dev->GetRenderState(t, &v), D3D_OK);
    return v;
  }
  // Same scheme as rs(), for one state of one texture stage.
  DWORD tss(DWORD stage, D3DTEXTURESTAGESTATETYPE t) {
    DWORD v = 0xDEADBEEF;
    EXPECT_EQ(dev->GetTextureStageState(stage, t, &v), D3D_OK);
    return v;
  }

  // Sets up table fog with factor (end - d) / (end - start), where 1 means the plain colour and 0
  // the full fog colour. With 0..1 and d = 0.7 the factor is 0.3. Start and end must go through
  // fbits, while the colour is an ordinary DWORD.
  void linear_fog(float start, float end, D3DCOLOR colour) {
    ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGSTART, fbits(start)), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGEND, fbits(end)), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, colour), D3D_OK);
  }

  // Draws one four-vertex strip in a scene of its own, so it cannot be called between BeginScene
  // and EndScene: a second BeginScene is refused. The vector comes by value, which lets a caller
  // pass quad() directly and still gives the call writable memory.
  void draw(std::vector<D3DTLVERTEX> v) {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    WORD idx[] = {0, 1, 2, 3};
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v.data(), 4, idx, 4, D3DDP_WAIT),
              D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
  }
};

TEST_F(DeviceTest, NewDeviceHasDirect3D7Defaults) {
  make(IID_IDirect3DHALDevice);
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const Case cases[] = {
      {D3DRENDERSTATE_ZENABLE, D3DZB_TRUE},          {D3DRENDERSTATE_ZWRITEENABLE, TRUE},
      {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
      {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},  {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
      {D3DRENDERSTATE_ALPHABLENDENABLE, FALSE},      {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
      {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},     {D3DRENDERSTATE_ALPHATESTENABLE, FALSE},
      {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS},     {D3DRENDERSTATE_LIGHTING, TRUE},
      {D3DRENDERSTATE_SPECULARENABLE, FALSE},        {D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE},
      {D3DRENDERSTATE_FOGENABLE, FALSE},             {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_NONE},
      {D3DRENDERSTATE_FOGVERTEXMODE, D3DFOG_NONE},   {D3DRENDERSTATE_FOGSTART, fbits(0.0f)},
      {D3DRENDERSTATE_FOGEND, fbits(1.0f)},          {D3DRENDERSTATE_FOGDENSITY, fbits(1.0f)},
      {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFF},
  };
  // The state number in the message identifies the failing row, since all rows share this one
  // line.
  for (const Case& c : cases) EXPECT_EQ(rs(c.state), c.value) << "render state " << c.state;

  // Stage 0 starts active, modulating the texture with the current colour, and is checked apart
  // because the later stages start disabled.
  EXPECT_EQ(tss(0, D3DTSS_COLOROP), D3DTOP_MODULATE);
  EXPECT_EQ(tss(0, D3DTSS_ALPHAOP), D3DTOP_SELECTARG1);
  // Stages 0, 1 and 7 stand for the first, the first disabled and the last one; stage 8 is refused
  // in StateCallsRefuseWhatIsOutOfRange. TEXCOORDINDEX is the one value here that differs by
  // stage, each using the coordinate set of its own number.
  for (DWORD s : {0u, 1u, 7u}) {
    EXPECT_EQ(tss(s, D3DTSS_COLORARG1), D3DTA_TEXTURE);
    EXPECT_EQ(tss(s, D3DTSS_COLORARG2), D3DTA_CURRENT);
    EXPECT_EQ(tss(s, D3DTSS_ALPHAARG1), D3DTA_TEXTURE);
    EXPECT_EQ(tss(s, D3DTSS_TEXCOORDINDEX), s);
    EXPECT_EQ(tss(s, D3DTSS_ADDRESSU), D3DTADDRESS_WRAP);
    EXPECT_EQ(tss(s, D3DTSS_MAGFILTER), D3DTFG_POINT);
    if (s) {
      EXPECT_EQ(tss(s, D3DTSS_COLOROP), D3DTOP_DISABLE);
      EXPECT_EQ(tss(s, D3DTSS_ALPHAOP), D3DTOP_DISABLE);
    }
  }

  for (D3DTRANSFORMSTATETYPE t : {D3DTRANSFORMSTATE_WORLD, D3DTRANSFORMSTATE_VIEW, D3DTRANSFORMSTATE_PROJECTION}) {
    D3DMATRIX m{};
    ASSERT_EQ(dev->GetTransform(t, &m), D3D_OK);
    const float* f = &m._11;
    // Reading the matrix as 16 floats in a row puts the diagonal at indices 0, 5, 10 and 15, the
    // multiples of 5, so this compares against the identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f[i], i % 5 == 0 ? 1.0f : 0.0f) << "transform " << t << " [" << i << "]";
  }
  D3DVIEWPORT7 vp{};
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  // 64 is make()'s default size: a new device's viewport spans the whole target without any
  // SetViewport call.
  EXPECT_EQ(vp.dwWidth, 64u);
  EXPECT_EQ(vp.dvMaxZ, 1.0f);
}

TEST_F(DeviceTest, WithoutADepthBufferZenableStartsFalseAndDepthClearsAreRefused) {
  // with_z is false, so no depth surface is attached when the device is created.
  make(IID_IDirect3DRGBDevice, false);
  EXPECT_EQ(rs(D3DRENDERSTATE_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
  // The rest of the call is ordinary, so the missing depth buffer is what the error has to report.
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_ZBUFFER_NOTPRESENT);
}

TEST_F(DeviceTest, StateCallsRefuseWhatIsOutOfRange) {
  make(IID_IDirect3DRefDevice);
  DWORD out;
  // A usable matrix, so that the refusal of transform 9 below can only come from the transform
  // number.
  D3DMATRIX m = PERSPECTIVE;
  EXPECT_EQ(dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(300), 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->GetRenderState(D3DRENDERSTATE_ZENABLE, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(99), &out), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(9), &m), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->SetTexture(8, nullptr), DDERR_INVALIDPARAMS);
  // The target was created with DDSCAPS_3DDEVICE and without DDSCAPS_TEXTURE. Stage 0 is valid, so
  // the surface itself is what gets refused.
  EXPECT_EQ(dev->SetTexture(0, rt), DDERR_INVALIDPARAMS) << "not a texture";
  // One viewport is a single pixel wider than the 64-pixel target; the other fits but has its
  // minimum depth, 1, above its maximum, 0. Each breaks one rule only.
  D3DVIEWPORT7 too_big{0, 0, 65, 64, 0, 1}, inverted{0, 0, 64, 64, 1, 0};
  EXPECT_EQ(dev->SetViewport(&too_big), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->SetViewport(&inverted), DDERR_INVALIDPARAMS);
  // No scene has been opened yet. Further down, the refused second BeginScene must leave the first
  // scene open, which the successful EndScene after it confirms.
  EXPECT_EQ(dev->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->BeginScene(), D3DERR_SCENE_IN_SCENE);
  ASSERT_EQ(dev->EndScene(), D3D_OK);

  // The combined address state sets both directions.
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_MIRROR), D3D_OK);
  // Both directions started as WRAP, so reading MIRROR from each shows that the single call
  // changed the two of them.
  EXPECT_EQ(tss(0, D3DTSS_ADDRESSU), D3DTADDRESS_MIRROR);
  EXPECT_EQ(tss(0, D3DTSS_ADDRESSV), D3DTADDRESS_MIRROR);

  // Indices past the vertices, point lists and other vertex formats are refused.
  std::vector<D3DTLVERTEX> v = quad(64, 64, 0.5f, 1, 0xFFFFFFFF);
  // Four vertices allow indices 0 to 3, so 4 is the first value out of range.
  WORD bad[] = {0, 1, 4};
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), 4, bad, 3, 0),
            DDERR_INVALIDPARAMS);
  // These indices are valid, which leaves the primitive type and then the vertex format as the
  // sole reason for the next two refusals.
  WORD ok[] = {0, 1, 2};
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_POINTLIST, D3DFVF_TLVERTEX, v.data(), 4, ok, 3, 0),
            D3DERR_INVALIDPRIMITIVETYPE);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, v.data(), 4, ok, 3, 0),
            D3DERR_INVALIDVERTEXTYPE);
}

// One row of the fog table: a device type, a projection and an rhw, with the factor they should
// lead to. The rhw is picked so that fogging by w would give a visibly different factor from
// fogging by z.
struct FogCase {
  const char* name;
  const GUID* device;
  bool perspective;
  float rhw;
  float f;  // expected fog factor: z = 0.7 gives 0.3, w = 1/rhw
};

// Adds the table row to DeviceTest, so each case gets a fresh device through make() and the usual
// TearDown.
class FogDecision : public DeviceTest, public ::testing::WithParamInterface<FogCase> {};

// Table LINEAR 0..1, red quad at z = 0.7, green fog: the factor says which depth was used.
TEST_P(FogDecision, DeviceCapsAndProjectionChooseWOrZ) {
  const FogCase& c = GetParam();
  make(*c.device);
  // Without this call the projection stays at its default, the identity.
  if (c.perspective) {
    D3DMATRIX p = PERSPECTIVE;
    ASSERT_EQ(dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p), D3D_OK);
  }
  // Depth is cleared to 1.0 so that the quad at 0.7 passes the default LESSEQUAL test. The target
  // goes to black, which matches no expected colour if the draw is lost.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  linear_fog(0.0f, 1.0f, 0x0000FF00);
  draw(quad(64, 64, 0.7f, c.rhw, 0xFFFF0000));
  // Red fades by the factor and green fills the remainder. For HalPerspective w is 1 / 1.25 = 0.8
  // and the factor 0.2, giving red 51 and green 204, or 0x33CC00. Factors such as 0.5 land on a
  // half (127.5), which the tolerance of 1 absorbs.
  const uint32_t want = (static_cast<uint32_t>(std::lround(c.f * 255)) << 16) |
                        (static_cast<uint32_t>(std::lround((1 - c.f) * 255)) << 8);
  EXPECT_TRUE(near_colour(pixel(rt, 32, 32), want, 1));
}

// The first two rows differ only in rhw and expect the same 0.3, so rhw must have no influence
// under the identity. In the last row fogging by w = 0.5 would give 0.5; the expected 0.3 shows
// that the RGB device keeps to z even with a perspective matrix.
const FogCase kFogCases[] = {
    {"RefIdentityRhw03", &IID_IDirect3DRefDevice, false, 0.3f, 0.3f},
    {"RefIdentityRhw3", &IID_IDirect3DRefDevice, false, 3.0f, 0.3f},
    {"HalIdentity", &IID_IDirect3DHALDevice, false, 2.0f, 0.3f},
    {"RefPerspective", &IID_IDirect3DRefDevice, true, 2.0f, 0.5f},
    {"HalPerspective", &IID_IDirect3DHALDevice, true, 1.25f, 0.2f},
    {"RgbPerspectiveStaysOnZ", &IID_IDirect3DRGBDevice, true, 2.0f, 0.3f},
};
// The row's name becomes the end of the test name, so it has to be unique in the table and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Devices, FogDecision, ::testing::ValuesIn(kFogCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Textures switched, rewritten and released between draws of one scene: each draw keeps
// the texels it was given.
TEST_F(DeviceTest, EachDrawKeepsTheTexelsOfItsOwnTexture) {
  make(IID_IDirect3DHALDevice);
  DDSURFACEDESC2 td = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
                           DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 4, 4);
  // 32-bit texels, which the device reads in place when it draws, not from a copy.
  td.ddpfPixelFormat = rgb(32, 0xFF0000, 0xFF00, 0xFF);
  // Writes one colour to all 4 x 4 texels. Rows are stepped by lPitch in bytes, which may exceed 4
  // texels, so the cast to DWORD comes after the row offset. Within this test the lambda hides the
  // fixture's fill().
  auto fill = [&](IDirectDrawSurface7* s, DWORD texel) {
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof l;
    ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(l.lpSurface) + y * l.lPitch)[x] = texel;
    ASSERT_EQ(s->Unlock(nullptr), D3D_OK);
  };
  IDirectDrawSurface7* red = create(dd, td);
  IDirectDrawSurface7* blue = create(dd, td);
  fill(red, 0xFF0000);
  fill(blue, 0x0000FF);
  // Three strips across the target, one a band.
  auto band = [&](float y0, float y1) {
    // Covers rows y0 to y1 at the full width of 64. The white diffuse leaves the texel colour
    // unchanged under the default MODULATE. No scene calls are made here, so the four bands can
    // share one scene.
    std::vector<D3DTLVERTEX> v = {{0, y0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                                  {64, y0, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0},
                                  {0, y1, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1},
                                  {64, y1, 0.5f, 1, 0xFFFFFFFF, 0, 1, 1}};
    WORD idx[] = {0, 1, 2, 3};
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v.data(), 4, idx, 4, 0), D3D_OK);
  };
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  // The scene stays open until the last band, so the rewrite and the release below happen while
  // earlier draws of the same scene must already be settled or protected.
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // Binding takes a reference on the texture, which the counts further down rely on.
  ASSERT_EQ(dev->SetTexture(0, red), D3D_OK);
  band(0, 16);
  ASSERT_EQ(dev->SetTexture(0, blue), D3D_OK);
  band(16, 32);
  // The first band was drawn with red texels and has to stay red although the same memory now
  // holds green.
  fill(red, 0x00FF00);  // red turns green once drawn with, unbound
  // Blue is still bound, so changing the unbound texture must not show here.
  band(32, 48);
  // The test gives up its own reference and the device's binding is the one left. The pointer is
  // not used again after this.
  EXPECT_EQ(blue->Release(), 1u) << "still bound";
  // Replacing the binding destroys blue while two bands drawn with it belong to the open scene;
  // they must come out blue all the same.
  ASSERT_EQ(dev->SetTexture(0, red), D3D_OK);  // the device held blue's last reference
  band(48, 64);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  // Rows 8, 24, 40 and 56 are the middles of the four 16-row bands, well away from their edges.
  EXPECT_TRUE(near_colour(pixel(rt, 32, 8), 0xFF0000, 1));
  EXPECT_TRUE(near_colour(pixel(rt, 32, 24), 0x0000FF, 1));
  EXPECT_TRUE(near_colour(pixel(rt, 32, 40), 0x0000FF, 1));
  EXPECT_TRUE(near_colour(pixel(rt, 32, 56), 0x00FF00, 1));
  // Unbinding drops the device's reference. Without it the Release below would return 1 and not 0.
  ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
  EXPECT_EQ(red->Release(), 0u);
}

TEST_F(DeviceTest, FoggedTexturedStripFromAVertexBufferMatchesTheAnalyticColours) {
  make(IID_IDirect3DRefDevice);
  // 2 x 2 texture: red, green / blue, white.
  DDSURFACEDESC2 td = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
                           DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 2, 2);
  // 5-6-5 texels: red is 0xF800, green 0x07E0, blue 0x001F, and 0xFFFF is white.
  td.ddpfPixelFormat = rgb(16, 0xF800, 0x7E0, 0x1F);
  // Both surfaces come from one description, because Load without rectangles needs equal sizes.
  IDirectDrawSurface7* staging = create(dd, td);
  IDirectDrawSurface7* tex = create(dd, td);
  DDSURFACEDESC2 l{};
  l.dwSize = sizeof l;
  ASSERT_EQ(staging->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
  WORD* row0 = (WORD*)l.lpSurface;
  // The pitch counts bytes, hence the step through BYTE* before going back to 16-bit texels.
  WORD* row1 = (WORD*)((BYTE*)l.lpSurface + l.lPitch);
  row0[0] = 0xF800;
  row0[1] = 0x07E0;
  row1[0] = 0x001F;
  row1[1] = 0xFFFF;
  ASSERT_EQ(staging->Unlock(nullptr), DD_OK);
  ASSERT_EQ(dev->Load(tex, nullptr, staging, nullptr, 0), D3D_OK);
  // Load has copied the texels, so the staging surface is no longer needed.
  staging->Release();
  ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
  tex->Release();  // the device keeps it

  // EXP fog on w = 1/rhw = 0.5 with density 1, black fog: every texel scaled by e^-0.5.
  D3DMATRIX p = PERSPECTIVE;
  ASSERT_EQ(dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p), D3D_OK);
  // FOGDENSITY is not set here: the formula relies on the 1.0 a new device starts with.
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_EXP), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0), D3D_OK);

  // Room for six vertices while the strip needs four, so that drawing can start at vertex 2 and
  // the start offset gets exercised.
  D3DVERTEXBUFFERDESC vbd{sizeof(D3DVERTEXBUFFERDESC), D3DVBCAPS_SYSTEMMEMORY, D3DFVF_TLVERTEX, 6};
  IDirect3DVertexBuffer7* vb = nullptr;
  ASSERT_EQ(d3d->CreateVertexBuffer(&vbd, &vb, 0), D3D_OK);
  void* data = nullptr;
  DWORD size = 0;
  ASSERT_EQ(vb->Lock(DDLOCK_WAIT, &data, &size), D3D_OK);
  // D3DTLVERTEX is eight 4-byte fields, 32 bytes, so the reported size must be 192.
  EXPECT_EQ(size, 6u * 32);
  std::vector<D3DTLVERTEX> v = quad(64, 64, 0.5f, 2.0f, 0xFFFFFFFF);
  // The strip goes to vertices 2 to 5. Indices count from the start vertex, so 0 to 3 with a start
  // of 2 reach exactly these; vertices 0 and 1 are left unwritten and unused.
  std::memcpy(static_cast<D3DTLVERTEX*>(data) + 2, v.data(), 4 * sizeof(D3DTLVERTEX));
  WORD idx[] = {0, 1, 2, 3};
  // The buffer is still locked, and this same call succeeds later once it is unlocked.
  EXPECT_EQ(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 2, 4, idx, 4, 0), D3DERR_VERTEXBUFFERLOCKED);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_EQ(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 3, 4, idx, 4, 0), DDERR_INVALIDPARAMS)
      << "3 + 4 vertices run past the buffer";

  // Magenta matches none of the four expected colours, so a quadrant that was not drawn fails its
  // check.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF00FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 2, 4, idx, 4, 0), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  vb->Release();

  // 255 * e^-0.5 is 154.7, rounded to 155. With black fog, a full channel ends at this value and
  // an empty one stays 0.
  const uint32_t k = static_cast<uint32_t>(std::lround(255 * std::exp(-0.5)));
  // Each texel covers 32 x 32 pixels under the default point filter. The samples at 16 and 48 lie
  // in the middle of the quadrants, so texel edges play no part.
  EXPECT_TRUE(near_colour(pixel(rt, 16, 16), k << 16, 2));
  EXPECT_TRUE(near_colour(pixel(rt, 48, 16), k << 8, 2));
  EXPECT_TRUE(near_colour(pixel(rt, 16, 48), k, 2));
  EXPECT_TRUE(near_colour(pixel(rt, 48, 48), (k << 16) | (k << 8) | k, 2));
}

TEST_F(DeviceTest, ClearTouchesOnlyItsRectanglesInsideTheViewport) {
  make(IID_IDirect3DRefDevice, true, 16);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000, 1.0f, 0), D3D_OK);
  // Right and bottom edges are exclusive: the first rectangle covers pixels 2 and 3 in each
  // direction and leaves (4, 4) black. The second reaches past the 16-pixel target and is cut to
  // 12..15.
  D3DRECT rects[] = {{2, 2, 4, 4}, {12, 12, 40, 40}};
  ASSERT_EQ(dev->Clear(2, rects, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0), D3D_OK);
  EXPECT_EQ(pixel(rt, 2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixel(rt, 3, 3) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixel(rt, 4, 4) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(rt, 15, 15) & 0xFFFFFF, 0xFF0000u) << "clipped to the target, not refused";
  EXPECT_EQ(pixel(rt, 11, 12) & 0xFFFFFF, 0u);
  // A count of 0 with rectangles clears nothing; rectangles missing with a count are an error.
  ASSERT_EQ(dev->Clear(0, rects, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0), D3D_OK);
  // Still red: the green clear did not touch this pixel, nor did a count of 0 turn into a clear of
  // the full viewport.
  EXPECT_EQ(pixel(rt, 2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), DDERR_INVALIDPARAMS);
}

TEST_F(DeviceTest, CreateDeviceChecksTheTargetAgainstTheDevice) {
  // make() is not used because the targets themselves are under test. dd and d3d are the fixture's
  // members, so TearDown releases them, while the two surfaces are released below.
  dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
  IDirectDrawSurface7* sys = offscreen(dd, 16, 16, DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY);
  IDirectDrawSurface7* plain = offscreen(dd, 16, 16);
  IDirect3DDevice7* d = nullptr;
  // The target has the 3D capability but lives in system memory, which the HAL device refuses. The
  // RGB device accepts the same surface further down, so the refusal concerns the pairing and not
  // the surface.
  EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, sys, &d), D3DERR_SURFACENOTINVIDMEM);
  // Here the capability DDSCAPS_3DDEVICE is what is missing.
  EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, plain, &d), DDERR_INVALIDCAPS);
  EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DTnLHalDevice, sys, &d), DDERR_INVALIDPARAMS) << "not on this machine";
  // Stays null through the three refusals, so none of them handed out a device.
  EXPECT_EQ(d, nullptr);
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, sys, &d), D3D_OK);
  d->Release();
  plain->Release();
  sys->Release();
}

TEST_F(DeviceTest, LoadNeedsEqualSizesWithoutARectangle) {
  make(IID_IDirect3DHALDevice);
  auto tex = [&](DWORD w, DWORD h) {
    return create(dd, desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, w, h));
  };
  IDirectDrawSurface7* a = tex(128, 128);
  IDirectDrawSurface7* b = tex(128, 128);
  IDirectDrawSurface7* wide = tex(256, 128);
  EXPECT_EQ(dev->Load(b, nullptr, a, nullptr, 0), D3D_OK);
  // Refused in both directions: neither a larger nor a smaller destination is accepted when no
  // rectangle is given.
  EXPECT_EQ(dev->Load(wide, nullptr, a, nullptr, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->Load(a, nullptr, wide, nullptr, 0), DDERR_INVALIDPARAMS);
  // The source rectangle is 128 wide and the destination point 128, so the copy fills columns 128
  // to 255, exactly the right half of the 256-wide texture.
  RECT r{0, 0, 128, 128};
  POINT p{128, 0};
  fill(a, 0x00ABCDEF);
  EXPECT_EQ(dev->Load(wide, &p, a, &r, 0), D3D_OK);
  // Column 200 lies in that right half and comes from column 72 of the source.
  EXPECT_EQ(pixel(wide, 200, 100) & 0xFFFFFF, 0xABCDEFu);
  // One column further, 129 + 128 = 257 runs past the width of 256.
  p.x = 129;
  EXPECT_EQ(dev->Load(wide, &p, a, &r, 0), DDERR_INVALIDPARAMS);
  wide->Release();
  b->Release();
  a->Release();
}

// Every operation can be made to fail with any result by the machine's fault plan.
TEST_F(DeviceTest, FaultInjectionReachesEveryOperation) {
  make(IID_IDirect3DRefDevice);
  IDirectDrawSurface7* tex =
      create(dd, desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 8, 8));
  D3DVERTEXBUFFERDESC vbd{sizeof(D3DVERTEXBUFFERDESC), 0, D3DFVF_TLVERTEX, 4};
  IDirect3DVertexBuffer7* vb = nullptr;
  ASSERT_EQ(d3d->CreateVertexBuffer(&vbd, &vb, 0), D3D_OK);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), D3D_OK);

  // These objects are captured by reference in the calls below, so they have to outlive the loop
  // over the operations.
  std::vector<D3DTLVERTEX> v = quad(8, 8, 0.5f, 1, 0xFFFFFFFF);
  WORD idx[] = {0, 1, 2, 3};
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  DDSCAPS2 caps{DDSCAPS_ZBUFFER, 0, 0, {0}};
  DWORD value = 0;
  D3DMATRIX m = PERSPECTIVE;
  D3DVIEWPORT7 vp{0, 0, 8, 8, 0, 1};
  D3DDEVICEDESC7 dd7{};
  DDCAPS ddcaps{};
  ddcaps.dwSize = sizeof ddcaps;
  void* data = nullptr;
  IDirectDrawSurface7* out = nullptr;

  // Pairs the name a fault rule matches with a call of that operation, wrapped so that differing
  // signatures all come down to one HRESULT.
  struct Op {
    const char* name;
    std::function<HRESULT()> call;
  };
  // The calls need not be able to succeed: rt->Flip works on an offscreen surface and EndScene
  // runs with no scene open. The injected result is expected all the same, so a fault must take
  // effect before an operation's own checks. GetCaps appears twice, once for DirectDraw and once
  // for the device.
  const Op ops[] = {
      {"DirectDrawEnumerateExA", [] { return DirectDrawEnumerateExA([](GUID*, LPSTR, LPSTR, LPVOID, HMONITOR) -> BOOL { return TRUE; }, nullptr, 0); }},
      {"DirectDrawCreateEx", [] { void* p = nullptr; return DirectDrawCreateEx(nullptr, &p, IID_IDirectDraw7, nullptr); }},
      {"QueryInterface", [&] { void* p = nullptr; return dd->QueryInterface(IID_IDirect3D7, &p); }},
      {"GetCaps", [&] { return dd->GetCaps(&ddcaps, nullptr); }},
      {"EnumDisplayModes", [&] { return dd->EnumDisplayModes(0, nullptr, nullptr, [](LPDDSURFACEDESC2, LPVOID) -> HRESULT { return 0; }); }},
      {"GetAvailableVidMem", [&] { return dd->GetAvailableVidMem(&caps, &value, nullptr); }},
      {"SetCooperativeLevel", [&] { return dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL); }},
      {"SetDisplayMode", [&] { return dd->SetDisplayMode(640, 480, 16, 0, 0); }},
      {"TestCooperativeLevel", [&] { return dd->TestCooperativeLevel(); }},
      {"CreateSurface", [&] { DDSURFACEDESC2 s = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 4, 4); return dd->CreateSurface(&s, &out, nullptr); }},
      {"CreateClipper", [&] { IDirectDrawClipper* c = nullptr; return dd->CreateClipper(0, &c, nullptr); }},
      {"FlipToGDISurface", [&] { return dd->FlipToGDISurface(); }},
      {"WaitForVerticalBlank", [&] { return dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr); }},
      {"SetHWnd", [&] { return clipper->SetHWnd(0, hwnd); }},
      {"GetSurfaceDesc", [&] { return rt->GetSurfaceDesc(&d); }},
      {"GetAttachedSurface", [&] { return rt->GetAttachedSurface(&caps, &out); }},
      {"AddAttachedSurface", [&] { return rt->AddAttachedSurface(z); }},
      {"DeleteAttachedSurface", [&] { return rt->DeleteAttachedSurface(0, z); }},
      {"SetClipper", [&] { return rt->SetClipper(clipper); }},
      {"Flip", [&] { return rt->Flip(nullptr, DDFLIP_WAIT); }},
      {"Blt", [&] { return rt->Blt(nullptr, rt, nullptr, DDBLT_WAIT, nullptr); }},
      {"GetBltStatus", [&] { return rt->GetBltStatus(DDGBS_ISBLTDONE); }},
      {"Lock", [&] { return rt->Lock(nullptr, &d, DDLOCK_WAIT, nullptr); }},
      {"Unlock", [&] { return rt->Unlock(nullptr); }},
      {"IsLost", [&] { return rt->IsLost(); }},
      {"Restore", [&] { return rt->Restore(); }},
      {"EnumDevices", [&] { return d3d->EnumDevices([](LPSTR, LPSTR, LPD3DDEVICEDESC7, LPVOID) -> HRESULT { return 0; }, nullptr); }},
      {"EnumZBufferFormats", [&] { return d3d->EnumZBufferFormats(IID_IDirect3DRefDevice, [](LPDDPIXELFORMAT, LPVOID) -> HRESULT { return 0; }, nullptr); }},
      {"CreateDevice", [&] { IDirect3DDevice7* x = nullptr; return d3d->CreateDevice(IID_IDirect3DRefDevice, rt, &x); }},
      {"CreateVertexBuffer", [&] { IDirect3DVertexBuffer7* x = nullptr; return d3d->CreateVertexBuffer(&vbd, &x, 0); }},
      {"EnumTextureFormats", [&] { return dev->EnumTextureFormats([](LPDDPIXELFORMAT, LPVOID) -> HRESULT { return 0; }, nullptr); }},
      {"BeginScene", [&] { return dev->BeginScene(); }},
      {"EndScene", [&] { return dev->EndScene(); }},
      {"Clear", [&] { return dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0); }},
      {"SetViewport", [&] { return dev->SetViewport(&vp); }},
      {"SetTransform", [&] { return dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &m); }},
      {"SetRenderState", [&] { return dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE); }},
      {"GetRenderState", [&] { return dev->GetRenderState(D3DRENDERSTATE_FOGENABLE, &value); }},
      {"SetTextureStageState", [&] { return dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE); }},
      {"GetTextureStageState", [&] { return dev->GetTextureStageState(0, D3DTSS_COLOROP, &value); }},
      {"SetTexture", [&] { return dev->SetTexture(0, tex); }},
      {"GetTexture", [&] { return dev->GetTexture(0, &out); }},
      {"DrawIndexedPrimitive", [&] { return dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v.data(), 4, idx, 4, 0); }},
      {"DrawIndexedPrimitiveVB", [&] { return dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 0, 4, idx, 4, 0); }},
      {"Load", [&] { return dev->Load(tex, nullptr, tex, nullptr, 0); }},
      {"GetCaps", [&] { return dev->GetCaps(&dd7); }},
  };
  // A single code shared by all operations, distinct from the errors the other tests expect, so a
  // genuine refusal is not mistaken for the injected one.
  const HRESULT injected = MAKE_DDHRESULT(0x3FF);
  for (const Op& op : ops) {
    machine::fault::Rule rule;
    rule.op = op.name;
    rule.result = injected;
    ASSERT_TRUE(machine::fault::arm(rule));
    EXPECT_EQ(op.call(), injected) << op.name;
    // Clears the plan even when the call never reached its rule. EXPECT lets the loop go on, and a
    // leftover rule could otherwise hit a later operation.
    machine::fault::disarm_all();
  }
  // Interface-specific rules: the vertex buffer's Lock, not the surface's.
  machine::fault::Rule vb_lock;
  // The operation name alone would match a Lock on either interface, so the interface name is what
  // narrows this rule.
  vb_lock.op = "Lock";
  vb_lock.name = "IDirect3DVertexBuffer7";
  vb_lock.result = injected;
  ASSERT_TRUE(machine::fault::arm(vb_lock));
  // Goes through with the rule armed and must not use it up, since the vertex buffer's Lock still
  // has to fail afterwards. The Unlock keeps the target from staying locked.
  EXPECT_EQ(rt->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  rt->Unlock(nullptr);
  EXPECT_EQ(vb->Lock(0, &data, nullptr), injected);
  machine::fault::disarm_all();

  clipper->Release();
  vb->Release();
  tex->Release();
}

TEST_F(DeviceTest, CapsFilterFailsOnlyTheDepthBufferCreation) {
  dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  machine::fault::Rule rule;
  // Both conditions must hold: the operation is CreateSurface and the requested surface has
  // DDSCAPS_ZBUFFER.
  rule.op = "CreateSurface";
  rule.caps = DDSCAPS_ZBUFFER;
  rule.result = DDERR_OUTOFVIDEOMEMORY;
  ASSERT_TRUE(machine::fault::arm(rule));
  // Created while the rule is armed. It has no depth capability, so it must succeed and leave the
  // rule waiting for the depth buffer.
  IDirectDrawSurface7* plain = offscreen(dd, 16, 16, DDSCAPS_3DDEVICE);
  ASSERT_NE(plain, nullptr);
  DDSURFACEDESC2 zd = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_ZBUFFER, 16, 16);
  zd.ddpfPixelFormat = depth16();
  // The third argument is the result create() should see; the surface it returns is then null.
  EXPECT_EQ(create(dd, zd, DDERR_OUTOFVIDEOMEMORY), nullptr);
  IDirectDrawSurface7* second = create(dd, zd);  // transient: the next call succeeds
  ASSERT_NE(second, nullptr);
  second->Release();
  plain->Release();
}

// A large windowed present is copied in bands on the device's threads: every pixel lands
// where a row-by-row copy puts it, and the client around the destination keeps its pixels.
TEST_F(DeviceTest, LargeWindowedPresentCopiesEveryPixel) {
  make(IID_IDirect3DHALDevice);
  HWND big = CreateWindowExA(0, "DDrawTestClass", "large", WS_OVERLAPPEDWINDOW, 0, 0, 1100, 900, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(big, nullptr);
  ShowWindow(big, SW_SHOW);
  IDirectDrawSurface7* primary = create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE));
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
  ASSERT_EQ(clipper->SetHWnd(0, big), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
  win32::host::Pixels client = win32::host::client_pixels(big);
  ASSERT_NE(client.data, nullptr);
  // Over 2 MB of rows, starting and ending off a band's edge.
  const int W = client.width, H = client.height - 3;
  // Widened to 64 bits before multiplying; the limit is 2,097,152 bytes. The check fails openly if
  // the client area is ever too small for the large copy this test is about.
  ASSERT_GE(static_cast<int64_t>(W) * H * 4, int64_t{2} << 20);
  // Marks the client before the present so that stray writes show up. This pitch counts pixels,
  // unlike the byte pitch of a locked surface.
  for (int y = 0; y < client.height; ++y)
    for (int x = 0; x < client.width; ++x) client.data[y * client.pitch + x] = 0xDEAD00;
  const DDPIXELFORMAT x888 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
  IDirectDrawSurface7* back = offscreen(dd, W, H, DDSCAPS_3DDEVICE, &x888);
  DDSURFACEDESC2 l{};
  l.dwSize = sizeof l;
  ASSERT_EQ(back->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
  // Each pixel encodes its own position: row 5, column 7 holds 0x5007. Columns stay below 4096, so
  // values do not repeat and a pixel off by a row or a column is detected.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(l.lpSurface) + y * l.lPitch)[x] = y << 12 | x;
  ASSERT_EQ(back->Unlock(nullptr), DD_OK);
  POINT origin{};
  ASSERT_TRUE(win32::host::client_origin_on_screen(big, &origin));
  RECT src{0, 0, W, H};
  // A blit to the primary takes screen coordinates, so the client's origin is added, along with
  // the one-row offset. Source and destination have equal sizes, so nothing is stretched.
  RECT dst{origin.x, origin.y + 1, origin.x + W, origin.y + 1 + H};
  ASSERT_EQ(primary->Blt(&dst, back, &src, DDBLT_WAIT, nullptr), DD_OK);
  client = win32::host::client_pixels(big);
  int64_t wrong = 0;
  for (int y = 0; y < client.height; ++y)
    for (int x = 0; x < client.width; ++x) {
      // Client row y shows source row y - 1 for y from 1 to H. Rows 0, H + 1 and H + 2 must still
      // hold the marker.
      const uint32_t want = y >= 1 && y <= H ? static_cast<uint32_t>((y - 1) << 12 | x) : 0xDEAD00u;
      // Mismatches are counted, with the unused top byte masked off, and asserted once, since an
      // EXPECT per pixel would flood the log.
      wrong += (client.data[y * client.pitch + x] & 0xFFFFFF) != want;
    }
  EXPECT_EQ(wrong, 0);
  back->Release();
  primary->SetClipper(nullptr);
  clipper->Release();
  primary->Release();
  DestroyWindow(big);
}

// The framework's configurations: enumerate, create, draw a fogged strip, present, read the
// picture back, release everything.
struct Config {
  const char* name;
  bool fullscreen;
  // Counts the primary too, so 3 means a primary with two back buffers. It is read for full-screen
  // cases only.
  DWORD buffers;
};

// Builds on DDrawTest and not on DeviceTest, because the test releases everything itself and
// checks the last count; a TearDown that releases would get in its way.
class Configuration : public DDrawTest, public ::testing::WithParamInterface<Config> {};

TEST_P(Configuration, DrawsPresentsAndReleasesEverything) {
  const Config& c = GetParam();
  const DWORD W = 640, H = 480;
  IDirectDraw7* dd = create_dd();
  IDirect3D7* d3d = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr, *target = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  // The size drawn at. Full screen keeps 640 x 480, while the window case replaces it with the
  // real client size.
  DWORD rw = W, rh = H;
  if (c.fullscreen) {
    // Exclusive full-screen mode comes first because DirectDraw ties changing the display mode to
    // it.
    ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(W, H, 16, 0, 0), DD_OK);
    // The primary gets the 3D capability since with a single buffer it is the render target
    // itself.
    DDSURFACEDESC2 d = desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE);
    if (c.buffers > 1) {
      d.dwFlags |= DDSD_BACKBUFFERCOUNT;
      d.dwBackBufferCount = c.buffers - 1;
      d.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    }
    primary = create(dd, d);
    if (c.buffers > 1) {
      DDSCAPS2 bc{DDSCAPS_BACKBUFFER, 0, 0, {0}};
      // Returns the first back buffer with a reference added, which is why it has its own Release
      // at the end.
      ASSERT_EQ(primary->GetAttachedSurface(&bc, &back), DD_OK);
    }
    target = back ? back : primary;
  } else {
    ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
    primary = create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE));
    win32::host::Pixels client = win32::host::client_pixels(hwnd);
    rw = static_cast<DWORD>(client.width);
    rh = static_cast<DWORD>(client.height);
    back = offscreen(dd, rw, rh, DDSCAPS_3DDEVICE);
    ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
    ASSERT_EQ(clipper->SetHWnd(0, hwnd), DD_OK);
    ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
    target = back;
  }
  IDirectDrawSurface7* z = zbuffer(dd, rw, rh);
  // Attached before CreateDevice, so the device starts with depth testing on, and sized like the
  // target.
  ASSERT_EQ(target->AddAttachedSurface(z), DD_OK);
  IDirect3DDevice7* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target, &dev), D3D_OK);
  D3DVIEWPORT7 vp{0, 0, rw, rh, 0, 1};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);

  // LINEAR w-fog 0..30 at w = 17 (the demo's model centre): f = 13/30.
  D3DMATRIX p = PERSPECTIVE;
  ASSERT_EQ(dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGEND, fbits(30.0f)), D3D_OK);
  // Fog colour (128, 160, 255) under a white quad. Red becomes 255 * 13/30 + 128 * 17/30 = 183,
  // green 201 by the same sum, and blue stays 255. FOGSTART is left at its default of 0.
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0xFF80A0FF), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  // Taken just before the scene so that the picture must add exactly one presented frame.
  // FullScreenSingle neither blits nor flips, so there the scene drawn on the primary has to
  // account for it.
  const unsigned presented = win32::host::presented_frames();
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // rhw is 1/17, so w is 17. Fogging by the z of 0.94 instead would give a factor near 0.97 and an
  // almost white picture, well outside the tolerance.
  std::vector<D3DTLVERTEX> v = quad(static_cast<float>(rw), static_cast<float>(rh), 0.94f, 1.0f / 17, 0xFFFFFFFF);
  WORD idx[] = {0, 1, 2, 3};
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v.data(), 4, idx, 4, D3DDP_WAIT), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const uint32_t want = 0xB7C9FF;  // (183, 201, 255)

  if (!c.fullscreen) {
    POINT origin{};
    ASSERT_TRUE(win32::host::client_origin_on_screen(hwnd, &origin));
    RECT src{0, 0, static_cast<LONG>(rw), static_cast<LONG>(rh)};
    RECT dst{origin.x, origin.y, origin.x + src.right, origin.y + src.bottom};
    ASSERT_EQ(primary->GetBltStatus(DDGBS_ISBLTDONE), DD_OK);
    ASSERT_EQ(primary->Blt(&dst, back, &src, DDBLT_WAIT, nullptr), DD_OK);
    win32::host::Pixels client = win32::host::client_pixels(hwnd);
    EXPECT_TRUE(near_colour(client.data[(rh / 2) * client.pitch + rw / 2], want, 2));
  } else if (c.buffers > 1) {
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  }
  EXPECT_EQ(win32::host::presented_frames(), presented + 1);

  // Captured from the surface now shown (565 in a 16-bit mode).
  IDirectDrawSurface7* shown = c.fullscreen ? primary : back;
  DDSURFACEDESC2 sd{};
  sd.dwSize = sizeof sd;
  ASSERT_EQ(shown->GetSurfaceDesc(&sd), DD_OK);
  // The raw value is in the surface's own format, so a 16-bit one is widened first: a 5-bit red of
  // 22 becomes 22 * 255 / 31 = 180.
  const uint32_t raw = pixel(shown, 10, 10);
  uint32_t argb = raw;
  if (sd.ddpfPixelFormat.dwRGBBitCount == 16)
    argb = (((raw >> 11) & 31) * 255 / 31) << 16 | (((raw >> 5) & 63) * 255 / 63) << 8 | (raw & 31) * 255 / 31;
  // One step of a 5-bit channel is about 8.2 in 8-bit terms, so 565 needs a tolerance of 9, while
  // 32-bit surfaces are held to 2.
  EXPECT_TRUE(near_colour(argb, want, sd.ddpfPixelFormat.dwRGBBitCount == 16 ? 9 : 2));

  dev->Release();
  z->Release();
  // back is null with a single full-screen buffer, and clipper is null in every full-screen case.
  if (back) back->Release();
  if (clipper) clipper->Release();
  primary->Release();
  d3d->Release();
  // A count of 0 shows that no surface, device or interface still keeps DirectDraw alive, so it
  // must come after the other releases.
  EXPECT_EQ(dd->Release(), 0u);
}

// Covers the three ways a frame reaches the screen: a blit in the window, direct drawing with one
// buffer, and a flip with two or three.
INSTANTIATE_TEST_SUITE_P(Buffering, Configuration,
                         ::testing::Values(Config{"Window", false, 1}, Config{"FullScreenSingle", true, 1},
                                           Config{"FullScreenDouble", true, 2}, Config{"FullScreenTriple", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ddtest
