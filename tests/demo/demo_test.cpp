// The demonstration's hooks on a real headless device: keys, the mesh buffer and its
// failures, the states a frame sends, the view cycle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "demo/demo.h"
#include "tests/ddraw/fixture.h"
#include "tests/demo/demo_state.h"
#include "tools/maths/d3dtmaths.h"
#include "tools/text/glyphon.h"

namespace {

void reset_demo_state() { reset_demo_module_state(); }

// Calls the demo's handler directly, with no window and no message queue, so the key's effect is
// complete on return and a test can read the module variables on its next line.
void press(WPARAM key, UINT msg = WM_KEYDOWN) { ApplicationMessage(nullptr, msg, key, 0); }

// Copies the bits instead of converting the value: the device holds float states as DWORDs, so
// 0x3F000000 must read back as 0.5, whereas a cast would give 1056964608.
float bits_to_float(DWORD d) {
  float f;
  std::memcpy(&f, &d, sizeof f);
  return f;
}

// ---- keys ---------------------------------------------------------------------------------

struct KeyCase {
  // Also becomes the test's name suffix through the generator below, so it has to be unique in the
  // table and made of letters, digits or underscores, as GoogleTest requires.
  const char* name;
  std::vector<WPARAM> keys;
  int mode;
  float density;
  int page;
  BOOL show;
  BOOL paused;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Keys : public ::testing::TestWithParam<KeyCase> {};

// Module variables outlive a test, so each case resets them first; its expected values are
// absolute and do not depend on the order in which the cases run.
TEST_P(Keys, FromTheStartState) {
  reset_demo_state();
  const KeyCase& c = GetParam();
  for (WPARAM k : c.keys) press(k);
  EXPECT_EQ(nFogMode, c.mode);
  EXPECT_FLOAT_EQ(fFogDensity, c.density);
  EXPECT_EQ(nPage, c.page);
  EXPECT_EQ(bShowPage, c.show);
  EXPECT_EQ(bAnimationPaused, c.paused);
}

// The modes form a ring, EXP, EXP2, LINEAR: from LINEAR, Right wraps to EXP and Left goes back to
// EXP2. Entering a mode also sets its own density, 0.1 for the exponential ones and 0.5 for
// linear, which is why two Ups before Right still end at 0.1. Pages form a ring of 0 to 5: F1 goes
// back (0 to 5), F2 and Enter go forward (5 to 0). F3 flips only the visibility, and Enter turns
// the page even while it is hidden.
INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(
        KeyCase{"Right", {VK_RIGHT}, D3DFOG_EXP, 0.1f, 0, TRUE, FALSE},
        KeyCase{"Left", {VK_LEFT}, D3DFOG_EXP2, 0.1f, 0, TRUE, FALSE},
        KeyCase{"RightThrice", {VK_RIGHT, VK_RIGHT, VK_RIGHT}, D3DFOG_LINEAR, 0.5f, 0, TRUE, FALSE},
        KeyCase{"LeftThrice", {VK_LEFT, VK_LEFT, VK_LEFT}, D3DFOG_LINEAR, 0.5f, 0, TRUE, FALSE},
        KeyCase{"UpThenModeResets", {VK_UP, VK_UP, VK_RIGHT}, D3DFOG_EXP, 0.1f, 0, TRUE, FALSE},
        KeyCase{"Up", {VK_UP}, D3DFOG_LINEAR, 0.51f, 0, TRUE, FALSE},
        KeyCase{"F1WrapsToFive", {VK_F1}, D3DFOG_LINEAR, 0.5f, 5, TRUE, FALSE},
        KeyCase{"F1ThenEnterWraps", {VK_F1, VK_RETURN}, D3DFOG_LINEAR, 0.5f, 0, TRUE, FALSE},
        KeyCase{"F2Twice", {VK_F2, VK_F2}, D3DFOG_LINEAR, 0.5f, 2, TRUE, FALSE},
        KeyCase{"F3KeepsPage", {VK_F2, VK_F3}, D3DFOG_LINEAR, 0.5f, 1, FALSE, FALSE},
        KeyCase{"EnterWhileHidden", {VK_F1, VK_F3, VK_RETURN}, D3DFOG_LINEAR, 0.5f, 0, FALSE, FALSE},
        KeyCase{"SpaceTwice", {VK_SPACE, VK_SPACE}, D3DFOG_LINEAR, 0.5f, 0, TRUE, FALSE},
        KeyCase{"OtherKeysIgnored", {VK_ESCAPE, 'A', VK_F4, VK_TAB}, D3DFOG_LINEAR, 0.5f, 0, TRUE, FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeysOnly, KeyUpAndOtherMessagesChangeNothing) {
  reset_demo_state();
  for (UINT msg : {(UINT)WM_KEYUP, (UINT)WM_SYSKEYDOWN, (UINT)WM_CHAR})
    for (WPARAM k : {VK_RIGHT, VK_UP, VK_F1, VK_F3, VK_SPACE}) press(k, msg);
  EXPECT_EQ(nFogMode, D3DFOG_LINEAR);
  // Compared exactly, unlike the table's density: no step may have run, so there is no rounding to
  // allow for.
  EXPECT_EQ(fFogDensity, 0.5f);
  EXPECT_EQ(nPage, 0);
  EXPECT_TRUE(bShowPage);
  EXPECT_FALSE(bAnimationPaused);
}

// I and V toggle their view and nothing else; only a key-down does it.
TEST(KeysOnly, IAndVToggleTheirViewsAlone) {
  reset_demo_state();
  press('I');
  EXPECT_TRUE(bShowInspector);
  EXPECT_FALSE(bFogView);
  // The two flags are independent: with the inspector still on, V must add the fog view and not
  // replace it.
  press('V');
  EXPECT_TRUE(bFogView);
  press('I');
  EXPECT_FALSE(bShowInspector);
  EXPECT_TRUE(bFogView);
  press('V');
  EXPECT_FALSE(bFogView);
  EXPECT_EQ(nFogMode, D3DFOG_LINEAR);
  EXPECT_EQ(fFogDensity, 0.5f);
  EXPECT_EQ(nPage, 0);
  EXPECT_TRUE(bShowPage);
  EXPECT_FALSE(bAnimationPaused);
  for (UINT msg : {(UINT)WM_KEYUP, (UINT)WM_SYSKEYDOWN, (UINT)WM_CHAR})
    for (WPARAM k : {(WPARAM)'I', (WPARAM)'V', (WPARAM)'i', (WPARAM)'v'}) press(k, msg);
  press('i');  // as virtual keys these are numeric-pad 9 and F7
  press('v');
  EXPECT_FALSE(bShowInspector);
  EXPECT_FALSE(bFogView);
}

// The factors against the documented worked numbers and the demo's own derived ones.
TEST(FogFactor, TheThreeTablesAndTheirEdges) {
  // A factor of 1 is clear and 0 is all fog. Linear is (end - depth) / (end - start) held to 0..1:
  // (30 - 23.8095) / 30 = 0.2063. EXP is e^-(density * depth): e^-0.4 = 0.6703 for 0.5 and 0.8.
  // EXP2 squares the product first: 2.38095 squared is 5.669, which gives 0.0035. Each mode leaves
  // the fields it does not use without effect. With start equal to end there is no range to divide
  // by, so a depth below it is clear and one above it is all fog.
  const struct {
    const char* name;
    int mode;
    float start, end, density, depth, want;
  } cases[] = {
      {"LinearBackground", D3DFOG_LINEAR, 0, 30, 0.5f, 23.8095f, 0.2063f},
      {"ExpBackground", D3DFOG_EXP, 0, 54, 0.1f, 23.8095f, 0.0925f},
      {"Exp2Background", D3DFOG_EXP2, 0, 54, 0.1f, 23.8095f, 0.0035f},
      {"LinearModelCentre", D3DFOG_LINEAR, 0, 30, 0.5f, 17.0f, 0.4333f},
      {"ExpModelCentre", D3DFOG_EXP, 0, 30, 0.1f, 17.0f, 0.1827f},
      {"Exp2ModelCentre", D3DFOG_EXP2, 0, 30, 0.1f, 17.0f, 0.0556f},
      {"ExpWorkedExample", D3DFOG_EXP, 0, 1, 0.5f, 0.8f, 0.6703f},
      {"LinearOnZIsNearlyClear", D3DFOG_LINEAR, 0, 30, 0.5f, 0.958f, 0.9681f},
      {"LinearPastTheEndIsAllFog", D3DFOG_LINEAR, 0, 22.8f, 0.62f, 23.8095f, 0.0f},
      {"LinearBeforeTheStartIsClear", D3DFOG_LINEAR, 1, 2, 0.5f, 0.5f, 1.0f},
      {"LinearOtherStart", D3DFOG_LINEAR, -1, 0, 0.5f, -0.5f, 0.5f},
      {"StartEqualsEndBelow", D3DFOG_LINEAR, 0.5f, 0.5f, 1, 0.4f, 1.0f},
      {"StartEqualsEndAbove", D3DFOG_LINEAR, 0.5f, 0.5f, 1, 0.6f, 0.0f},
      {"ExpAtZero", D3DFOG_EXP, 0, 1, 0.9f, 0.0f, 1.0f},
  };
  // The wanted values are rounded to four decimals, an error of at most 0.00005, so a tolerance of
  // 0.0001 admits the rounding and little more.
  for (const auto& c : cases)
    EXPECT_NEAR(DemoFogFactor(c.mode, c.start, c.end, c.density, c.depth), c.want, 1e-4) << c.name;
}

TEST(KeysOnly, DensityStepsStopWhereTheFloatTestsSay) {
  reset_demo_state();
  // From 0.5, fifty steps of 0.01 are taken and the other ten presses do nothing. Summed in
  // floats, the density after 49 steps is still a little under 0.99, so one more step passes the
  // test and it ends just below 1.
  for (int i = 0; i < 60; ++i) press(VK_UP);
  EXPECT_NEAR(fFogDensity, 0.9999995f, 2e-7);
  // The end is (1 - density) * 60, here about 0.0000005 * 60 = 0.00003. The tolerance is smaller
  // than the value, so the end must stay above the fog start of 0.
  EXPECT_NEAR(DemoFogEnd(fFogDensity), 0.00003f, 0.00002f);

  reset_demo_state();
  // Going down, the drift leaves the density slightly above 0.01 after 49 steps, so the fiftieth
  // is still taken and ends next to zero, where the fog end reaches its largest value, 60.
  for (int i = 0; i < 50; ++i) press(VK_DOWN);
  EXPECT_NEAR(fFogDensity, 0.0000002f, 1e-6);
  EXPECT_NEAR(DemoFogEnd(fFogDensity), 60.0f, 0.001f);

  // From the exponential reset of 0.1, ten steps down land just above zero and stop.
  reset_demo_state();
  press(VK_RIGHT);
  for (int i = 0; i < 12; ++i) press(VK_DOWN);
  // The tolerance is below the value itself, so this also proves that the density has not gone
  // negative; one step too many would give about -0.01.
  EXPECT_NEAR(fFogDensity, 0.000000015f, 1e-8);

  // The bounds themselves do not step.
  fFogDensity = 0.01f;
  press(VK_DOWN);
  EXPECT_EQ(fFogDensity, 0.01f);
  fFogDensity = 0.99f;
  press(VK_UP);
  EXPECT_EQ(fFogDensity, 0.99f);
}

TEST(KeysOnly, FogNamesOfTheReadout) {
  EXPECT_STREQ(DemoFogName(D3DFOG_EXP), "D3DFOG_EXP");
  EXPECT_STREQ(DemoFogName(D3DFOG_EXP2), "D3DFOG_EXP2");
  EXPECT_STREQ(DemoFogName(D3DFOG_LINEAR), "D3DFOG_LINEAR");
}

// ---- device ---------------------------------------------------------------------------------

class DemoDevice : public ddtest::DDrawTest {
 protected:
  // The fixture owns one reference to each of these. They start null because TearDown also runs
  // when an ASSERT in SetUp stops it halfway, and it releases only what was obtained.
  IDirectDraw7* dd = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirectDrawSurface7* rt = nullptr;
  IDirectDrawSurface7* z = nullptr;
  IDirect3DDevice7* dev = nullptr;
  // True while a CloseView is owed. A test that closes the view itself must clear this, or
  // TearDown closes it a second time.
  bool view_open = false;

  // The order matters: the cooperative level has to be set before surfaces are made, and the depth
  // buffer attached before CreateDevice so that the device takes it up with its target.
  void SetUp() override {
    DDrawTest::SetUp();
    reset_demo_state();
    dd = create_dd();
    ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
    const DDPIXELFORMAT x888 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    rt = offscreen(dd, 160, 120, DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, &x888);
    z = zbuffer(dd, 160, 120);
    ASSERT_EQ(rt->AddAttachedSurface(z), DD_OK);
    ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, rt, &dev), D3D_OK);
  }

  // Replaces the HAL device by another on the same target.
  void use_device(REFCLSID guid) {
    // The pointer is cleared before the new device is asked for, so a failed creation leaves null
    // and TearDown does not release the old device twice. The one caller closes the view first,
    // since InitView was handed the old device.
    dev->Release();
    dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(guid, rt, &dev), D3D_OK);
  }

  // The flag is set only after InitView has succeeded. An ASSERT in a helper returns from the
  // helper alone, so the calling test goes on after a failure here.
  void open_view() {
    ASSERT_TRUE(InitView(dd, d3d, dev, 160, 120));
    view_open = true;
  }

  // Undoes SetUp in reverse: the view goes first, while the device it was opened with still
  // exists, then the device, its surfaces and the interfaces that made them.
  void TearDown() override {
    if (view_open) CloseView();
    if (dev) dev->Release();
    if (z) z->Release();
    if (rt) rt->Release();
    if (d3d) d3d->Release();
    if (dd) dd->Release();
    DDrawTest::TearDown();
  }

  DWORD rs(D3DRENDERSTATETYPE t) {
    // A recognisable filler, so that a getter which writes nothing does not pass for a state of 0
    // or FALSE.
    DWORD v = 0xDEADBEEF;
    EXPECT_EQ(dev->GetRenderState(t, &v), D3D_OK);
    return v;
  }

  // Returns a copy, so a snapshot stays as it was when the mesh is updated later. With no buffer,
  // or when the lock fails, the result is empty, which is why callers check the size before they
  // index or compare.
  std::vector<D3DTLVERTEX> buffer() {
    std::vector<D3DTLVERTEX> out;
    LPVOID data = nullptr;
    if (!DemoMesh.pVertexBuffer || DemoMesh.pVertexBuffer->Lock(DDLOCK_WAIT, &data, nullptr) != D3D_OK)
      return out;
    out.assign((D3DTLVERTEX*)data, (D3DTLVERTEX*)data + DemoMesh.nNumVertex);
    DemoMesh.pVertexBuffer->Unlock();
    return out;
  }
};

TEST_F(DemoDevice, InitViewFillsTheBufferAndSetsTheFixedStates) {
  open_view();
  ASSERT_NE(DemoMesh.pVertexBuffer, nullptr);
  EXPECT_EQ(DemoMesh.nNumVertex, 181);
  EXPECT_EQ(DemoMesh.nNumStrips, 45);
  std::vector<D3DTLVERTEX> v = buffer();
  ASSERT_EQ(v.size(), 181u);
  for (int i = 0; i < 181; ++i) {
    EXPECT_EQ(v[i].color, 0x80000000u) << i;
    EXPECT_EQ(v[i].specular, 0xFF000000u) << i;
    // The table holds u and v in turn: vertex 3 takes its pair from entries 6 and 7.
    EXPECT_EQ(v[i].tu, MeshTable[0].pUV[2 * i]) << i;
    EXPECT_EQ(v[i].tv, MeshTable[0].pUV[2 * i + 1]) << i;
  }
  D3DVERTEXBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  ASSERT_EQ(DemoMesh.pVertexBuffer->GetVertexBufferDesc(&desc), D3D_OK);
  // Masked, so the driver may report further flags. System memory is needed for a buffer that a
  // software device, such as the RGB one used further down, is to draw from.
  EXPECT_EQ(desc.dwCaps & D3DVBCAPS_SYSTEMMEMORY, D3DVBCAPS_SYSTEMMEMORY);
  EXPECT_EQ(desc.dwFVF, (DWORD)D3DFVF_TLVERTEX);

  EXPECT_EQ(rs(D3DRENDERSTATE_SHADEMODE), (DWORD)D3DSHADE_GOURAUD);
  EXPECT_EQ(rs(D3DRENDERSTATE_SPECULARENABLE), (DWORD)FALSE);
  EXPECT_EQ(rs(D3DRENDERSTATE_CULLMODE), (DWORD)D3DCULL_NONE);
  DWORD a = 0;
  dev->GetTextureStageState(0, D3DTSS_ADDRESS, &a);
  EXPECT_EQ(a, (DWORD)D3DTADDRESS_MIRROR);
}

TEST_F(DemoDevice, UpdateWritesOnlyWhatItsFlagsAsk) {
  open_view();
  D3DMATRIX m;
  D3DTMatrixIdentity(&m);
  std::vector<D3DTLVERTEX> before = buffer();
  // The first flag asks for positions and the second for colours. With neither set, the buffer
  // must stay the same byte for byte.
  UpdateMeshVertices(&m, &DemoMesh, FALSE, FALSE);
  std::vector<D3DTLVERTEX> none = buffer();
  ASSERT_EQ(none.size(), before.size());
  EXPECT_EQ(std::memcmp(none.data(), before.data(), none.size() * sizeof(D3DTLVERTEX)), 0);

  UpdateMeshVertices(&m, &DemoMesh, FALSE, TRUE);
  std::vector<D3DTLVERTEX> lit = buffer();
  int changed = 0;
  for (size_t i = 0; i < lit.size(); ++i) {
    changed += lit[i].color != before[i].color;
    // The first 16 bytes of a D3DTLVERTEX are its four floats sx, sy, sz and rhw; the colour
    // follows them.
    EXPECT_EQ(std::memcmp(&lit[i], &before[i], 16), 0) << "position moved at " << i;
    EXPECT_EQ(lit[i].tu, before[i].tu);
    EXPECT_EQ(lit[i].specular, before[i].specular);
  }
  // At least 91 of the 181 vertices, just over half. Not all are required to change, as lighting
  // may give a vertex the colour it already had.
  EXPECT_GT(changed, 90);

  UpdateMeshVertices(&m, &DemoMesh, TRUE, TRUE);
  std::vector<D3DTLVERTEX> placed = buffer();
  for (const D3DTLVERTEX& v : placed) {
    // Identity world: the model sits at the screen centre, 170 units out.
    EXPECT_GT(v.sx, 0.0f);
    EXPECT_LT(v.sx, 160.0f);
    EXPECT_GT(v.rhw, 0.0f);
    // rhw is 10 over the distance: 10 / 170 = 0.059 at the model's centre. Staying under 10 / 150
    // = 0.067 means that no vertex comes nearer than 150 units.
    EXPECT_LT(v.rhw, 10.0f / 150.0f);
  }
}

TEST_F(DemoDevice, DrawMeshIssuesOneStripDrawPerStrip) {
  open_view();
  machine::fault::set_counting(true);
  // Cleared after open_view, so that only the calls made by DrawMesh are counted.
  machine::fault::reset_counts();
  dev->BeginScene();
  DrawMesh(dev, nullptr, &DemoMesh);
  dev->EndScene();
  EXPECT_EQ(machine::fault::calls("DrawIndexedPrimitiveVB"), 45u);
  // One SetTexture even though the texture passed is null: it is sent once for the mesh, not once
  // for each of the 45 strips.
  EXPECT_EQ(machine::fault::calls("SetTexture"), 1u);
  // Reached even when a check above fails, because EXPECT does not return; counting therefore does
  // not stay on for later tests.
  machine::fault::set_counting(false);
}

TEST_F(DemoDevice, AFrameSendsTheFogStatesAsFloatBits) {
  open_view();
  struct Case {
    std::vector<WPARAM> keys;
    DWORD mode;
    // The fog end follows from the density, (1 - density) * 60: 0.5 gives 30, 0.1 gives 54, 0.51
    // gives 29.4 and 0.11 gives 53.4.
    float density, end;
  } cases[] = {
      {{}, D3DFOG_LINEAR, 0.5f, 30.0f},
      {{VK_RIGHT}, D3DFOG_EXP, 0.1f, 54.0f},  // the exponential modes get linear's end too
      {{VK_RIGHT, VK_RIGHT}, D3DFOG_EXP2, 0.1f, 54.0f},
      {{VK_UP}, D3DFOG_LINEAR, 0.51f, (1.0f - 0.51f) * 60.0f},
      {{VK_RIGHT, VK_UP}, D3DFOG_EXP, 0.11f, (1.0f - 0.11f) * 60.0f},
  };
  for (const Case& c : cases) {
    // The cases share one open view, so the keys of the case before have to be undone first.
    reset_demo_state();
    for (WPARAM k : c.keys) press(k);
    ASSERT_TRUE(RenderScene(dev));
    EXPECT_EQ(rs(D3DRENDERSTATE_FOGENABLE), (DWORD)TRUE);
    EXPECT_EQ(rs(D3DRENDERSTATE_FOGCOLOR), 0xFF80A0FFu);
    EXPECT_EQ(rs(D3DRENDERSTATE_FOGTABLEMODE), c.mode);
    EXPECT_EQ(bits_to_float(rs(D3DRENDERSTATE_FOGSTART)), 0.0f);
    EXPECT_FLOAT_EQ(bits_to_float(rs(D3DRENDERSTATE_FOGEND)), c.end);
    EXPECT_FLOAT_EQ(bits_to_float(rs(D3DRENDERSTATE_FOGDENSITY)), c.density);
  }
  // Zeroed first, so a GetTransform that writes nothing fails the check below; an orthographic
  // projection would have 0 in _34 as well.
  D3DMATRIX p{};
  dev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
  EXPECT_EQ(p._34, 1.0f);  // a perspective the HAL device fogs on w
}

TEST_F(DemoDevice, PauseStopsTheFrameCountAndResumesWhereItStopped) {
  open_view();
  RenderScene(dev);
  RenderScene(dev);
  EXPECT_EQ(nFrame, 2);
  press(VK_SPACE);
  // Paused frames are still rendered; only the counter that drives the animation stands still.
  RenderScene(dev);
  RenderScene(dev);
  EXPECT_EQ(nFrame, 2);
  press(VK_SPACE);
  RenderScene(dev);
  EXPECT_EQ(nFrame, 3);
}

TEST_F(DemoDevice, ViewCycleMakesTheBufferAgainAndKeepsTheState) {
  open_view();
  press(VK_LEFT);
  press(VK_F2);
  RenderScene(dev);
  CloseView();
  // Cleared before open_view, which sets it again only on success; if the second opening fails,
  // TearDown does not close a view that is already closed.
  view_open = false;
  EXPECT_EQ(DemoMesh.pVertexBuffer, nullptr);
  EXPECT_EQ(ddraw::live::count(ddraw::live::VERTEXBUFFER), 0);
  open_view();
  EXPECT_NE(DemoMesh.pVertexBuffer, nullptr);
  EXPECT_EQ(ddraw::live::count(ddraw::live::VERTEXBUFFER), 1);
  EXPECT_EQ(nFogMode, D3DFOG_EXP2);
  EXPECT_EQ(nPage, 1);
  // Still 1 from the frame before the close: neither CloseView nor InitView touches the counter,
  // so the animation carries on.
  EXPECT_EQ(nFrame, 1);
  RenderScene(dev);
  EXPECT_EQ(nFrame, 2);
}

// The inspector reads the depth as the device decides it: the set-up's first frame fogs the
// background on z (its projection is not set yet), later frames fog everything on w on a
// device with w-fog; the RGB device stays on z.
TEST_F(DemoDevice, InspectorReadsTheDepthTheDeviceFogsOn) {
  const struct {
    const char* name;
    const GUID* device;
    BOOL w;
  } cases[] = {{"Hal", &IID_IDirect3DHALDevice, TRUE}, {"Rgb", &IID_IDirect3DRGBDevice, FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view of the case before has to be closed while its device still exists, because
    // use_device releases that device.
    if (view_open) CloseView();
    view_open = false;
    use_device(*c.device);
    open_view();
    reset_demo_state();
    // Has to follow the reset, which turns the inspector off.
    bShowInspector = TRUE;
    RenderScene(dev);
    // A copy, because the next RenderScene overwrites DemoInspection. The later reading can be a
    // reference, as no frame is rendered after it within the case.
    const FogInspection first = DemoInspection;
    EXPECT_FALSE(first.Background.bOnW);
    EXPECT_FLOAT_EQ(first.Background.fDepth, 0.958f);
    EXPECT_NEAR(first.Background.fFactor, 0.968f, 1e-3);
    // The record as a whole already says w on the HAL device while its background says z: the
    // background was drawn before this frame set the projection.
    EXPECT_EQ(first.bOnW, c.w);
    EXPECT_EQ(first.bDeviceWFog, c.w);

    RenderScene(dev);
    const FogInspection& in = DemoInspection;
    EXPECT_EQ(in.nMode, D3DFOG_LINEAR);
    EXPECT_EQ(in.fEnd, 30.0f);
    EXPECT_EQ(in.Background.bOnW, c.w);
    // Both numbers describe the same depth, since z is about 1 - 1/w here: 1 - 1/23.8095 = 0.958.
    // The fog differs greatly, though: (30 - 23.8095) / 30 = 0.206 on w, but (30 - 0.958) / 30 =
    // 0.968 on z.
    EXPECT_NEAR(in.Background.fDepth, c.w ? 23.8095f : 0.958f, 1e-3);
    EXPECT_NEAR(in.Background.fFactor, c.w ? 0.2063f : 0.968f, 1e-3);
    // Frame 1: the copies near the screen centre, about 170 units out (w about 17).
    ASSERT_TRUE(in.Nearest.bValid && in.Farthest.bValid);
    EXPECT_LE(in.Nearest.fDepth, in.Farthest.fDepth);
    if (c.w) {
      EXPECT_GT(in.Nearest.fDepth, 9.0f);
      EXPECT_LT(in.Farthest.fDepth, 25.0f);
    } else {
      // The same copies on z: a w of 17 is about 1 - 1/17 = 0.941, and the bounds 0.9 and 0.96
      // match a w of 10 and 25.
      EXPECT_GT(in.Nearest.fDepth, 0.9f);
      EXPECT_LT(in.Farthest.fDepth, 0.96f);
    }
    for (const FogMarker* m : {&in.Nearest, &in.Farthest}) {
      EXPECT_EQ(m->bOnW, c.w);
      EXPECT_FLOAT_EQ(m->fFactor, DemoFogFactor(D3DFOG_LINEAR, 0, 30, 0.5f, m->fDepth));
    }
  }
}

// The nearest and farthest are the extremes of the copies' centres, as the transform places
// them, among those on the screen.
TEST_F(DemoDevice, InspectorMarkersAreTheExtremeCopiesOnScreen) {
  open_view();
  bShowInspector = TRUE;
  for (int n : {0, 40, 400}) {
    SCOPED_TRACE(n);
    nFrame = n;
    RenderScene(dev);  // sets the projection for the next
    // RenderScene has moved the counter on by one, so it is put back to make the second call draw
    // the same frame, now with the projection set.
    nFrame = n;
    RenderScene(dev);
    D3DMATRIX m;
    D3DTMatrixIdentity(&m);
    float lo = 1e9f, hi = -1e9f;
    int seen = 0;
    for (int i = 0; i < 18; ++i) {
      // f is the same for all 18 copies, while g runs one frame ahead per copy, so the copies
      // trail along the same motion.
      const float f = (float)n, g = (float)(n + i);
      // The identity is set once, ahead of the loop, so m carries over from copy to copy. The
      // order of these calls, and leaving m alone between copies, are part of the expected result.
      D3DTMatrixRotate(&m, 0, 0, f * 0.0045045046f);
      D3DTMatrixRotate(&m, 0, g * 0.027777778f, 0);
      D3DTMatrixRotate(&m, g * 0.011627907f, 0, 0);
      D3DTMatrixTranslate(&m, 20.0f * std::sin(g * 0.016666668f), 0, 0);
      const D3DVECTOR c = {MeshTable[0].fCenter[0], MeshTable[0].fCenter[1], MeshTable[0].fCenter[2]};
      const D3DVECTOR from = {0, 0, -170}, to = {0, 0, 0};
      D3DTLVERTEX v{};
      D3DTTransformVertices(&m, 1, &c, &v, 160, 120, &from, &to, 0, 10, 100000, 0.8726639f, 0);
      // Leaves out a centre with a w of 1 or less and one outside the 160 x 120 target, whose
      // right and bottom edges do not count as inside.
      if (v.rhw >= 1.0f || v.sx < 0 || v.sy < 0 || v.sx >= 160 || v.sy >= 120) continue;
      ++seen;
      // SetUp's HAL device fogs on w, so the expected depth is 1 / rhw and not sz.
      lo = std::min(lo, 1.0f / v.rhw);
      hi = std::max(hi, 1.0f / v.rhw);
    }
    // With no copy on the screen, lo and hi would still hold their starting values and the
    // comparison would mean nothing.
    ASSERT_GT(seen, 0);
    EXPECT_FLOAT_EQ(DemoInspection.Nearest.fDepth, lo);
    EXPECT_FLOAT_EQ(DemoInspection.Farthest.fDepth, hi);
  }
}

// The fog view changes the fog colour and the first stage for the scene only: the text and
// the next frame find the states as they were.
TEST_F(DemoDevice, FogViewPutsItsStatesBack) {
  open_view();
  auto tss = [&](D3DTEXTURESTAGESTATETYPE t) {
    DWORD v = 0xDEADBEEF;
    dev->GetTextureStageState(0, t, &v);
    return v;
  };
  // Read from the device and not written as constants, so the test holds whatever values InitView
  // leaves in these states.
  const DWORD op = tss(D3DTSS_COLOROP), arg = tss(D3DTSS_COLORARG1), tf = rs(D3DRENDERSTATE_TEXTUREFACTOR);
  bFogView = TRUE;
  RenderScene(dev);
  // The fog view's white is still set when the frame ends, while the stage and the texture factor
  // are already back. The fog colour returns with the next ordinary frame, which sends its own.
  EXPECT_EQ(rs(D3DRENDERSTATE_FOGCOLOR), 0xFFFFFFFFu);
  EXPECT_EQ(tss(D3DTSS_COLOROP), op);
  EXPECT_EQ(tss(D3DTSS_COLORARG1), arg);
  EXPECT_EQ(rs(D3DRENDERSTATE_TEXTUREFACTOR), tf);
  bFogView = FALSE;
  RenderScene(dev);
  EXPECT_EQ(rs(D3DRENDERSTATE_FOGCOLOR), 0xFF80A0FFu);
}

// A buffer that cannot be made or locked is never written through, and frames go on.
TEST_F(DemoDevice, FailedBufferOrLockIsNeverWrittenThrough) {
  struct Case {
    const char* op;
    // A failed creation leaves the pointer null. A failed lock comes after the buffer was made, so
    // the buffer stays although the call returns an error.
    bool buffer_exists;
  } cases[] = {{"CreateVertexBuffer", false}, {"Lock", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    machine::fault::disarm_all();
    ASSERT_TRUE(machine::fault::arm({.op = c.op, .nth = 1, .times = -1, .result = (int32_t)DDERR_OUTOFMEMORY}));
    // CreateMeshVertexBuffer is called without InitView, so the module variables for the interface
    // and the view size are filled in by hand.
    pDemoD3D = d3d;
    nViewWidth = 160;
    nViewHeight = 120;
    HRESULT hr = CreateMeshVertexBuffer(&DemoMesh, 0);
    EXPECT_EQ(hr, DDERR_OUTOFMEMORY);
    EXPECT_EQ(DemoMesh.pVertexBuffer != nullptr, c.buffer_exists);
    D3DMATRIX m;
    D3DTMatrixIdentity(&m);
    // Runs with the fault still armed. There is nothing to compare afterwards: the check is that
    // the update and the draw return without writing through a missing pointer.
    UpdateMeshVertices(&m, &DemoMesh, TRUE, TRUE);
    dev->BeginScene();
    DrawMesh(dev, nullptr, &DemoMesh);
    dev->EndScene();
    machine::fault::disarm_all();
    // view_open is false throughout this test, so TearDown will not call CloseView and the buffer
    // has to be released here. Nulling the pointer keeps the shared DemoMesh from naming a
    // released buffer in the next case.
    if (DemoMesh.pVertexBuffer) {
      DemoMesh.pVertexBuffer->Release();
      DemoMesh.pVertexBuffer = nullptr;
    }
  }
}

// ---- windows --------------------------------------------------------------------------------

TEST(DemoWindows, SevenWindowsInOrderWithTheirTexts) {
  // The window table is shared by the whole process, so windows left by an earlier test are
  // dropped before the indices are checked.
  D3DTGlyphonFreeAllWindows();
  CreateInfoWindows();
  ASSERT_GT(nReadoutWindow, 0);
  for (int i = 0; i < DEMO_PAGES; ++i) EXPECT_EQ(nPageWindows[i], nReadoutWindow + 1 + i);
  const char* titles[DEMO_PAGES] = {"OSSIVELA - Table fog     ",   "OSSIVELA Table Fog (1 of 5)",
                                    "OSSIVELA Table Fog (2 of 5)", "OSSIVELA Table Fog (3 of 5)",
                                    "OSSIVELA Table Fog (4 of 5)", "OSSIVELA Table Fog (5 of 5)"};
  const DWORD widths[DEMO_PAGES] = {50, 50, 65, 65, 65, 65};
  for (int i = 0; i < DEMO_PAGES; ++i) {
    const TextWindow& w = WindowTable[nPageWindows[i]];
    EXPECT_STREQ(w.pszTitleLeft, titles[i]) << i;
    // Lines lie at a fixed stride of the width plus one for the terminator: 50 characters take 51
    // bytes.
    EXPECT_EQ(w.nLineStride, widths[i] + 1) << i;
    EXPECT_EQ(w.dwFlags & WINDOW_BODY_ON, i == 0 ? 0u : (DWORD)WINDOW_BODY_ON) << i;
  }
  // Page 1's text, wrapped over lines, reads back whole.
  const TextWindow& p1 = WindowTable[nPageWindows[1]];
  std::string joined;
  for (DWORD l = 0; l < p1.nLines; ++l) {
    std::string line = p1.pszBody + l * p1.nLineStride;
    if (line.empty()) continue;
    // A space is added only where neither side of the break has one, so the text reads back the
    // same whether the wrap kept the space or dropped it.
    if (!joined.empty() && joined.back() != ' ' && line.front() != ' ') joined += ' ';
    joined += line;
  }
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  EXPECT_EQ(joined, "This demo shows the different dynamics of the three defined fog tables.");
  EXPECT_EQ(WindowTable[nReadoutWindow].nLines, 1u);
  EXPECT_FALSE(WindowTable[nReadoutWindow].dwFlags & WINDOW_TITLE_ON);
  EXPECT_STREQ(WindowTable[nReadoutWindow].pszBody, " ");

  // The first print follows the initial " " on its line; from the second on, the one-line
  // window holds just the latest line.
  for (double d : {0.5, 0.1})
    D3DTGlyphonWindowPrint(nReadoutWindow, "(CURSOR) FogIntensity = %.2f  FogType = %s\n", d,
                           DemoFogName(d == 0.5 ? D3DFOG_LINEAR : D3DFOG_EXP));
  EXPECT_STREQ(WindowTable[nReadoutWindow].pszBody,
               "(CURSOR) FogIntensity = 0.10  FogType = D3DFOG_EXP");
  D3DTGlyphonFreeAllWindows();
}

// What a window covers as drawn: the union of its frames, in virtual units (the picture's
// pixels at 640 x 480, the same layout at every size).
struct Extent {
  // Starts inside out, so the first frame sets all four sides. A window that draws no frame stays
  // that way and would meet nothing, which is why the test asserts x0 < x1 before relying on
  // meets.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  // Strict comparisons: windows that only share an edge, such as 0 to 10 and 10 to 20, do not
  // meet.
  bool meets(const Extent& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The callback captures nothing, so the extent reaches it through the user pointer; commands other
// than frames are passed over.
Extent drawn(int window) {
  Extent e;
  D3DTGlyphonLayoutWindow(
      window, TRUE,
      [](const GlyphonDrawCmd& c, void* user) {
        if (c.nKind != GLYPHON_CMD_FRAME) return;
        Extent& x = *static_cast<Extent*>(user);
        x.x0 = std::min(x.x0, c.fX), x.y0 = std::min(x.y0, c.fY);
        x.x1 = std::max(x.x1, c.fX + c.fWidth), x.y1 = std::max(x.y1, c.fY + c.fHeight);
      },
      &e);
  return e;
}

// The fog view's label, the readout and the title page keep off the inspector's panel, the
// panel's plot stays inside it, and its texts read on it.
TEST(DemoWindows, TheInspectorsPanelMeetsNoOtherWindow) {
  D3DTGlyphonFreeAllWindows();
  CreateInfoWindows();
  CreateInspectorWindow();
  const Extent panel = drawn(nInspectorWindow);
  ASSERT_LT(panel.x0, panel.x1);
  for (int other : {nFogViewWindow, nReadoutWindow, nPageWindows[0]}) {
    const Extent e = drawn(other);
    ASSERT_LT(e.x0, e.x1) << other;
    EXPECT_FALSE(panel.meets(e)) << "window " << other << " spans (" << e.x0 << ", " << e.y0 << ")-(" << e.x1
                                 << ", " << e.y1 << "), the panel (" << panel.x0 << ", " << panel.y0 << ")-("
                                 << panel.x1 << ", " << panel.y1 << ")";
  }
  // The marker texts read on the panel over any scene (its body blends over white fog or a
  // dark model): a contrast of 3 to 1 at least, as for large text.
  const D3DCOLOR body = WindowTable[nInspectorWindow].dwBodyBackColor;
  // The sRGB curve taken back to linear light, as the WCAG definition of relative luminance needs
  // before the channels are weighted.
  auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto luminance = [&](double r, double g, double b) {
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const double a = (body >> 24) / 255.0;
  // Black and white are the two extremes of what the scene can put under the panel.
  for (double under : {0.0, 1.0}) {
    // Ordinary alpha blending for one channel: with an alpha of 0.5, a body channel of 0 over
    // white would show as 0.5.
    auto mix = [&](int shift) { return a * ((body >> shift) & 0xFF) / 255.0 + (1 - a) * under; };
    const double lp = luminance(mix(16), mix(8), mix(0));
    for (D3DCOLOR c : {INSPECTOR_BACKGROUND_COLOR, INSPECTOR_NEAREST_COLOR, INSPECTOR_FARTHEST_COLOR, 0xFFFFFFFFu}) {
      const double lc = luminance(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
      // The WCAG contrast ratio, lighter over darker with 0.05 added to each; it runs from 1 for
      // equal colours to 1.05 / 0.05 = 21 for white on black.
      EXPECT_GE((std::max(lc, lp) + 0.05) / (std::min(lc, lp) + 0.05), 3.0)
          << std::hex << "text 0x" << c << " on the panel 0x" << body << " over " << under;
    }
  }
  // The plot's constants are in the same virtual units as the extents, and 3 units are kept free
  // on its left and right.
  EXPECT_GE(INSPECTOR_PLOT_LEFT - 3.0f, panel.x0);
  EXPECT_LE(INSPECTOR_PLOT_RIGHT + 3.0f, panel.x1);
  EXPECT_LE(INSPECTOR_PLOT_BOTTOM + 16.0f, panel.y1);  // the depth axis's labels below it
  D3DTGlyphonFreeAllWindows();
}

}  // namespace
