// The HAL device drawing through OpenGL (TABLEFOG_GPU=force: Mesa's llvmpipe where there is
// no GPU): where each surface's newest pixels are, what is read back and when, what the
// setting chooses, and a lost context.
#include "tests/ddraw/fixture.h"

#include "platform/ddraw/gpu.h"

#include "platform/raster/gl/gl.h"
#include "platform/win32/host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ddtest {
namespace {

const char* const GL_LINE = "tablefog: the HAL device draws through OpenGL on ";
const char* const CPU_LINE = "tablefog: the HAL device draws on the processor: ";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

::testing::AssertionResult near_rgb(uint32_t got, uint32_t want, int tolerance = 1) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got 0x" << (got & 0xFFFFFF) << ", want 0x" << want;
  return ::testing::AssertionSuccess();
}

// A screen-space rectangle as a strip.
std::vector<D3DTLVERTEX> rect(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f) {
  return {{x0, y0, z, 1, c, 0, 0, 0}, {x1, y0, z, 1, c, 0, 1, 0}, {x0, y1, z, 1, c, 0, 0, 1}, {x1, y1, z, 1, c, 0, 1, 1}};
}

class GpuDevice : public DDrawTest {
 protected:
  static constexpr DWORD W = 64, H = 48;
  IDirectDraw7* dd = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirectDrawSurface7* primary = nullptr;
  IDirectDrawSurface7* back = nullptr;  // the window's back buffer, or the chain's
  IDirectDrawSurface7* z = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  IDirect3DDevice7* dev = nullptr;
  bool fullscreen = false;

  void SetUp() override {
    setenv("TABLEFOG_GPU", "force", 1);
    DDrawTest::SetUp();
  }

  void TearDown() override {
    release();
    unsetenv("TABLEFOG_GPU");
    DDrawTest::TearDown();
  }

  void release() {
    if (dev) dev->Release();
    if (z) z->Release();
    if (back && !fullscreen) back->Release();
    if (back && fullscreen) back->Release();  // GetAttachedSurface's reference
    if (primary) primary->SetClipper(nullptr);
    if (clipper) clipper->Release();
    if (primary) primary->Release();
    if (d3d) d3d->Release();
    if (dd) dd->Release();
    dev = nullptr, z = back = primary = nullptr, clipper = nullptr, d3d = nullptr, dd = nullptr;
  }

  // A window's set-up as the framework makes it: the desktop's primary with a clipper, an
  // off-screen back buffer in video memory with a depth buffer, and the device on it.
  void make_window(const GUID& device = IID_IDirect3DHALDevice) {
    dd = create_dd();
    ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
    primary = create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE));
    ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
    ASSERT_EQ(clipper->SetHWnd(0, hwnd), DD_OK);
    ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
    const DDPIXELFORMAT x888 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    back = offscreen(dd, W, H, DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, &x888);
    z = zbuffer(dd, W, H);
    ASSERT_EQ(back->AddAttachedSurface(z), DD_OK);
    ASSERT_EQ(d3d->CreateDevice(device, back, &dev), D3D_OK);
  }

  // Full screen with a flip chain of one back buffer (bpp 16 or 32).
  void make_chain(DWORD bpp) {
    fullscreen = true;
    dd = create_dd();
    ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, bpp, 0, 0), DD_OK);
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
    DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                            DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    d.dwBackBufferCount = 1;
    primary = create(dd, d);
    DDSCAPS2 bc{DDSCAPS_BACKBUFFER, 0, 0, {0}};
    ASSERT_EQ(primary->GetAttachedSurface(&bc, &back), DD_OK);
    z = zbuffer(dd, 640, 480);
    ASSERT_EQ(back->AddAttachedSurface(z), DD_OK);
    ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, back, &dev), D3D_OK);
  }

  void draw(const std::vector<D3DTLVERTEX>& v) {
    WORD idx[] = {0, 1, 2, 3};
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, const_cast<D3DTLVERTEX*>(v.data()), 4,
                                        idx, 4, 0),
              D3D_OK);
  }

  // Cleared to blue, a red rectangle over the left half, as a frame is drawn.
  void frame(D3DCOLOR left = 0xFFFF0000, D3DCOLOR clear = 0x000000FF) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    draw(rect(0, 0, W / 2.0f, H, left));
    ASSERT_EQ(dev->EndScene(), D3D_OK);
  }

  void present() {
    if (fullscreen) ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    else ASSERT_EQ(primary->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  }

  // A pixel as 0xRRGGBB from a 565 or 32-bit surface.
  static uint32_t rgb_at(IDirectDrawSurface7* s, int x, int y) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    if (s->GetPixelFormat(&pf) != DD_OK) return 0xDEADBEEF;
    const uint32_t raw = pixel(s, x, y);
    if (pf.dwRGBBitCount != 16) return raw & 0xFFFFFF;
    const uint32_t r = (raw >> 11) & 31, g = (raw >> 5) & 63, b = raw & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  }

  void expect_gpu() {
    ASSERT_TRUE(starts_with(ddraw::gpu::last_choice(), GL_LINE))
        << "TABLEFOG_GPU=force must draw through OpenGL here; the device said: " << ddraw::gpu::last_choice();
  }

  // A texture in video memory, its pixels loaded from a system-memory one as the framework
  // loads them.
  IDirectDrawSurface7* texture(DWORD texel) {
    DDSURFACEDESC2 td = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_TEXTURE, 4, 4);
    td.ddpfPixelFormat = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    IDirectDrawSurface7* t = create(dd, td);
    load_texels(t, texel);
    return t;
  }

  void load_texels(IDirectDrawSurface7* t, DWORD texel) {
    DDSURFACEDESC2 td = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
                             DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 4, 4);
    td.ddpfPixelFormat = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    IDirectDrawSurface7* staging = create(dd, td);
    paint(staging, texel);
    ASSERT_EQ(dev->Load(t, nullptr, staging, nullptr, 0), D3D_OK);
    staging->Release();
  }

  // Writes every pixel of a 32-bit surface through Lock.
  static void paint(IDirectDrawSurface7* s, DWORD value, DWORD flags = DDLOCK_WAIT) {
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof l;
    ASSERT_EQ(s->Lock(nullptr, &l, flags, nullptr), DD_OK);
    for (DWORD y = 0; y < l.dwHeight; ++y)
      for (DWORD x = 0; x < l.dwWidth; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(l.lpSurface) + y * l.lPitch)[x] = value;
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
  }

  void textured_quad(IDirectDrawSurface7* t) {
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    draw(rect(0, 0, W, H, 0xFFFFFFFF));
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
  }
};

// The X screen's pixel at (x, y) as 0xRRGGBB, from a screenshot of the root window.
std::vector<uint8_t> screenshot(int* width, int* height) {
  const std::string path = ::testing::TempDir() + "gpu_window_screen.ppm";
  if (std::system(("import -window root -depth 8 ppm:" + path).c_str()) != 0) return {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  int maxval = 0;
  if (std::fscanf(f, "P6 %d %d %d", width, height, &maxval) != 3 || maxval != 255) {
    std::fclose(f);
    return {};
  }
  std::fgetc(f);
  std::vector<uint8_t> rgb(static_cast<size_t>(*width) * *height * 3);
  const size_t got = std::fread(rgb.data(), 1, rgb.size(), f);
  std::fclose(f);
  std::remove(path.c_str());
  return got == rgb.size() ? rgb : std::vector<uint8_t>{};
}

// Under a real display (TABLEFOG_DISPLAY=sdl, Xvfb): the window presents from the GPU, so
// a hundred frames read nothing back, and the screen shows the frame's own colours.
TEST_F(GpuDevice, AWindowOnAScreenPresentsFromTheGpuWithoutReadBacks) {
  if (std::strcmp(win32::host::backend_name(), "sdl") != 0) GTEST_SKIP() << "needs a display (the sdl backend)";
  make_window();
  expect_gpu();
  const uint64_t before = ddraw::gpu::read_backs(), gl_before = raster::gl::read_back_count();
  for (int i = 0; i < 100; ++i) {
    frame(i % 2 ? 0xFFFF0000 : 0xFF00FF00);
    present();
  }
  EXPECT_EQ(ddraw::gpu::read_backs(), before) << "100 frames presented in a window";
  EXPECT_EQ(raster::gl::read_back_count(), gl_before) << "100 frames presented in a window";
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  POINT origin{};
  ASSERT_TRUE(win32::host::client_origin_on_screen(hwnd, &origin));
  const win32::host::Pixels client = win32::host::client_pixels(hwnd);
  int sw = 0, sh = 0;
  const std::vector<uint8_t> shot = screenshot(&sw, &sh);
  if (shot.empty()) GTEST_SKIP() << "no screenshot (ImageMagick's import)";
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(origin.y + y) * sw + origin.x + x) * 3;
    return static_cast<uint32_t>(shot[i]) << 16 | static_cast<uint32_t>(shot[i + 1]) << 8 | shot[i + 2];
  };
  // The last frame: red on the left half, the blue clear on the right, stretched to the client.
  for (int y : {2, client.height / 2, client.height - 3}) {
    EXPECT_EQ(at(client.width / 4, y), 0xFF0000u) << "left, row " << y;
    EXPECT_EQ(at(client.width * 3 / 4, y), 0x0000FFu) << "right, row " << y;
  }
  EXPECT_EQ(ddraw::gpu::read_backs(), before);
}

// A present from the GPU that fails is a lost context: the drawn surfaces are lost, and once
// restored the window presents from a new context of its own, still without read-backs.
TEST_F(GpuDevice, AFailedPresentFromTheGpuLosesTheDrawnSurfacesUntilTheyAreRestored) {
  if (std::strcmp(win32::host::backend_name(), "sdl") != 0) GTEST_SKIP() << "needs a display (the sdl backend)";
  make_window();
  expect_gpu();
  frame();
  present();
  ASSERT_TRUE(machine::fault::arm({.op = "GLPresent", .nth = 1, .times = 1, .result = 1}));
  frame();
  present();
  EXPECT_EQ(back->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(z->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(primary->IsLost(), DD_OK);
  ASSERT_EQ(back->Restore(), DD_OK);
  ASSERT_EQ(z->Restore(), DD_OK);
  expect_gpu();
  const uint64_t before = raster::gl::read_back_count();
  for (int i = 0; i < 10; ++i) {
    frame(0xFF00FF00);
    present();
  }
  EXPECT_EQ(raster::gl::read_back_count(), before) << "presents from the new context";
  EXPECT_EQ(back->IsLost(), DD_OK);
  POINT origin{};
  ASSERT_TRUE(win32::host::client_origin_on_screen(hwnd, &origin));
  const win32::host::Pixels client = win32::host::client_pixels(hwnd);
  int sw = 0, sh = 0;
  const std::vector<uint8_t> shot = screenshot(&sw, &sh);
  if (shot.empty()) GTEST_SKIP() << "no screenshot (ImageMagick's import)";
  const size_t i = (static_cast<size_t>(origin.y + client.height / 2) * sw + origin.x + client.width / 4) * 3;
  EXPECT_EQ(static_cast<uint32_t>(shot[i]) << 16 | static_cast<uint32_t>(shot[i + 1]) << 8 | shot[i + 2], 0x00FF00u);
}

// Frames drawn and presented in a window headless, with nothing looking at the presented
// pixels, leave the picture on the GPU; the capture's Lock brings it home once.
TEST_F(GpuDevice, AWindowsFramesReadNothingBackAndACaptureReadsOnce) {
  make_window();
  expect_gpu();
  const uint64_t before = ddraw::gpu::read_backs();
  for (int i = 0; i < 3; ++i) {
    frame();
    present();
  }
  EXPECT_EQ(ddraw::gpu::read_backs(), before) << "frames without a capture";
  EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000));
  EXPECT_EQ(ddraw::gpu::read_backs(), before + 1) << "the capture's Lock";
  EXPECT_TRUE(near_rgb(pixel(back, W - 5, H - 5), 0x0000FF));
  EXPECT_EQ(ddraw::gpu::read_backs(), before + 1) << "nothing drawn since the last Lock";
  frame(0xFF00FF00);
  present();
  EXPECT_EQ(ddraw::gpu::read_backs(), before + 1);
  EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0x00FF00)) << "the next frame, after the Unlock made the copy stale";
  EXPECT_EQ(ddraw::gpu::read_backs(), before + 2);
}

// A flip rotates where the newest pixels are with the memories: the front holds the frame
// just drawn, the back the one before, and neither is read back until locked.
TEST_F(GpuDevice, AFlipChainsFramesReadNothingBackAndTheFrontHoldsTheLastFrame) {
  for (DWORD bpp : {32u, 16u}) {
    SCOPED_TRACE(bpp);
    make_chain(bpp);
    expect_gpu();
    const uint64_t before = ddraw::gpu::read_backs();
    frame(0xFFFF0000);
    present();
    frame(0xFF00FF00);
    present();
    EXPECT_EQ(ddraw::gpu::read_backs(), before);
    EXPECT_TRUE(near_rgb(rgb_at(primary, 5, 5), 0x00FF00, 8)) << "the front: the last frame";
    EXPECT_TRUE(near_rgb(rgb_at(back, 5, 5), 0xFF0000, 8)) << "the back: the frame before";
    EXPECT_EQ(ddraw::gpu::read_backs(), before + 2);
    release();
    fullscreen = false;
  }
}


// The lock's flags decide what is read back: nothing for a write-only lock of the whole
// surface; the rest of the surface for a write-only lock of a part, since the memory
// replaces the copy at Unlock.
TEST_F(GpuDevice, ALockReadsBackUnlessItOnlyWritesTheWholeSurface) {
  make_window();
  expect_gpu();
  const struct {
    const char* name;
    DWORD flags;
    bool part;
    uint64_t reads;
  } cases[] = {
      {"read and write, whole", 0, false, 1},
      {"read only, whole", DDLOCK_READONLY, false, 1},
      {"write only, whole", DDLOCK_WRITEONLY, false, 0},
      {"write only, a part", DDLOCK_WRITEONLY, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame();
    const uint64_t before = ddraw::gpu::read_backs();
    RECT part{W / 2, 0, W, H};
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof l;
    ASSERT_EQ(back->Lock(c.part ? &part : nullptr, &l, c.flags, nullptr), DD_OK);
    ASSERT_EQ(back->Unlock(nullptr), DD_OK);
    EXPECT_EQ(ddraw::gpu::read_backs() - before, c.reads);
    if (c.part) {
      EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000)) << "the part not locked keeps its pixels";
    }
  }
}

// What the processor writes through a lock that may write replaces the GPU's copy at the next
// draw; what it writes through a read-only lock does not.
TEST_F(GpuDevice, UnlockOfALockThatMayWriteMakesTheCopyStale) {
  make_window();
  expect_gpu();
  for (DWORD flags : {DDLOCK_WAIT, DDLOCK_WAIT | DDLOCK_READONLY}) {
    SCOPED_TRACE(flags);
    frame();
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof l;
    ASSERT_EQ(back->Lock(nullptr, &l, flags, nullptr), DD_OK);
    *static_cast<DWORD*>(l.lpSurface) = 0x00FFFF00;  // pixel (0, 0)
    ASSERT_EQ(back->Unlock(nullptr), DD_OK);
    // A draw that leaves (0, 0) alone.
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    draw(rect(W / 2.0f, 0, W, H, 0xFF00FF00));
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_TRUE(near_rgb(pixel(back, 0, 0), flags & DDLOCK_READONLY ? 0xFF0000 : 0xFFFF00));
    EXPECT_TRUE(near_rgb(pixel(back, W - 1, 0), 0x00FF00));
  }
}

// A texture written after a draw (Load from system memory, or a Lock of its own) is sampled
// with its new pixels by the next draw.
TEST_F(GpuDevice, ATextureWrittenAfterADrawIsSampledWithItsNewPixels) {
  make_window();
  expect_gpu();
  IDirectDrawSurface7* t = texture(0x00FF0000);
  textured_quad(t);
  EXPECT_TRUE(near_rgb(pixel(back, 10, 10), 0xFF0000));
  textured_quad(t);  // the back buffer's copy, stale after the Lock, is uploaded here
  load_texels(t, 0x0000FF00);
  const uint64_t uploads = ddraw::gpu::uploads();
  textured_quad(t);
  textured_quad(t);
  EXPECT_EQ(ddraw::gpu::uploads() - uploads, 1u) << "the texture, once, by the first draw that samples it";
  EXPECT_TRUE(near_rgb(pixel(back, 10, 10), 0x00FF00)) << "after Load";
  paint(t, 0x000000FF);
  textured_quad(t);
  EXPECT_TRUE(near_rgb(pixel(back, 10, 10), 0x0000FF)) << "after Lock and Unlock of the texture";
  t->Release();
}

// A blit between two surfaces the GPU holds stays there; a fill of a part of a drawn surface
// too; a blit into a surface the GPU does not hold brings the source home once.
TEST_F(GpuDevice, BlitsAndFillsOfSurfacesOnTheGpuReadNothingBack) {
  make_window();
  expect_gpu();
  const DDPIXELFORMAT x888 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
  IDirectDrawSurface7* copy = offscreen(dd, W, H, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, &x888);
  IDirectDrawSurface7* plain = offscreen(dd, W, H, DDSCAPS_SYSTEMMEMORY, &x888);
  textured_quad(copy);  // the GPU holds it now
  frame();
  uint64_t before = ddraw::gpu::read_backs();
  ASSERT_EQ(copy->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  RECT corner{W - 8, H - 8, W, H};
  fill(back, 0x00FFFF00, &corner);
  EXPECT_EQ(ddraw::gpu::read_backs(), before) << "a blit and a fill on the GPU";
  EXPECT_TRUE(near_rgb(pixel(copy, 5, 5), 0xFF0000));
  EXPECT_TRUE(near_rgb(pixel(copy, W - 5, 5), 0x0000FF));
  EXPECT_TRUE(near_rgb(pixel(back, W - 2, H - 2), 0xFFFF00)) << "the fill";
  EXPECT_TRUE(near_rgb(pixel(back, W - 12, H - 2), 0x0000FF)) << "beside the fill";
  EXPECT_EQ(ddraw::gpu::read_backs(), before + 2);
  frame();
  before = ddraw::gpu::read_backs();
  ASSERT_EQ(plain->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(ddraw::gpu::read_backs(), before + 1) << "into system memory";
  EXPECT_TRUE(near_rgb(pixel(plain, 5, 5), 0xFF0000));
  plain->Release();
  copy->Release();
}

// A lost context loses the surfaces whose newest pixels were on the GPU (the back buffer and
// the depth buffer), not those whose memory is current (a loaded texture); once restored,
// drawing goes on through OpenGL.
TEST_F(GpuDevice, ALostContextLosesTheDrawnSurfacesUntilTheyAreRestored) {
  make_window();
  expect_gpu();
  IDirectDrawSurface7* t = texture(0x00FF0000);
  textured_quad(t);
  frame();
  ASSERT_TRUE(machine::fault::arm({.op = "GLContextLost", .nth = 1, .times = 1, .result = 1}));
  frame();
  present();
  EXPECT_EQ(back->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(z->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(t->IsLost(), DD_OK);
  EXPECT_EQ(primary->IsLost(), DD_OK);
  ASSERT_EQ(back->Restore(), DD_OK);
  ASSERT_EQ(z->Restore(), DD_OK);
  expect_gpu();
  textured_quad(t);
  EXPECT_TRUE(near_rgb(pixel(back, 10, 10), 0xFF0000)) << "the texture sampled on the new context";
  frame(0xFF00FF00);
  present();
  EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0x00FF00));
  EXPECT_TRUE(near_rgb(pixel(back, W - 5, 5), 0x0000FF));
  EXPECT_EQ(back->IsLost(), DD_OK);
  t->Release();
}

// auto takes the GPU only on a hardware renderer, off never, force on any; an unknown value
// is auto. The RGB and reference devices draw on the processor whatever the setting.
TEST_F(GpuDevice, TheSettingChoosesWhatTheHalDeviceDrawsWith) {
  make_window();
  expect_gpu();
  const std::string renderer = ddraw::gpu::last_choice().substr(std::string(GL_LINE).size());
  release();
  bool software = false;
  for (const char* name : {"llvmpipe", "softpipe", "SwiftShader"}) software |= renderer.find(name) != std::string::npos;
  const struct {
    const char* value;
    bool gpu;
  } cases[] = {{"auto", !software}, {"off", false}, {"force", true}, {"sometimes", !software}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("TABLEFOG_GPU", c.value, 1);
    make_window();
    const std::string line = ddraw::gpu::last_choice();
    if (c.gpu) {
      EXPECT_EQ(line, GL_LINE + renderer);
    } else {
      EXPECT_TRUE(starts_with(line, CPU_LINE)) << line;
      EXPECT_GT(line.size(), std::string(CPU_LINE).size()) << "a reason";
      if (std::string(c.value) == "off") {
        EXPECT_EQ(line, std::string(CPU_LINE) + "TABLEFOG_GPU is off");
      }
    }
    frame();
    const uint64_t before = ddraw::gpu::read_backs();
    EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000));
    EXPECT_EQ(ddraw::gpu::read_backs() - before, c.gpu ? 1u : 0u);
    release();
  }
  // A software renderer, once refused, is not asked again.
  setenv("TABLEFOG_GPU", "auto", 1);
  machine::fault::set_counting(true);
  machine::fault::reset_counts();
  make_window();
  EXPECT_EQ(machine::fault::calls("GLCreateContext"), software ? 0u : 1u);
  machine::fault::set_counting(false);
  if (software) {
    EXPECT_TRUE(starts_with(ddraw::gpu::last_choice(), CPU_LINE));
  }
  release();
  setenv("TABLEFOG_GPU", "force", 1);
  for (const GUID* device : {&IID_IDirect3DRGBDevice, &IID_IDirect3DRefDevice}) {
    const std::string said = ddraw::gpu::last_choice();
    make_window(*device);
    frame();
    const uint64_t before = ddraw::gpu::read_backs();
    EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000));
    EXPECT_EQ(ddraw::gpu::read_backs(), before) << "on the processor";
    EXPECT_EQ(ddraw::gpu::last_choice(), said) << "nothing said";
    release();
  }
}

// When no context can be had, or one without its buffers, the HAL device draws on the
// processor and says why; the next device asks again.
TEST_F(GpuDevice, NoContextFallsBackToTheProcessor) {
  for (const char* op : {"GLCreateContext", "GLCreateBuffer"}) {
    SCOPED_TRACE(op);
    ASSERT_TRUE(machine::fault::arm({.op = op, .nth = 1, .times = 1, .result = 1}));
    make_window();
    EXPECT_TRUE(starts_with(ddraw::gpu::last_choice(), CPU_LINE)) << ddraw::gpu::last_choice();
    frame();
    present();
    EXPECT_EQ(back->IsLost(), DD_OK);
    const uint64_t before = ddraw::gpu::read_backs();
    EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000));
    EXPECT_EQ(ddraw::gpu::read_backs(), before);
    release();
    make_window();
    expect_gpu();
    release();
    machine::fault::disarm_all();
  }
}

// A context that is lost again soon after the last loss (a program that can never be made)
// gives way to the processor, which says so; drawing goes on there.
TEST_F(GpuDevice, AContextLostAgainSoonGivesWayToTheProcessor) {
  ASSERT_TRUE(machine::fault::arm({.op = "GLCompileProgram", .nth = 1, .times = -1, .result = 1}));
  make_window();
  expect_gpu();
  for (int loss = 0; loss < 2; ++loss) {
    SCOPED_TRACE(loss);
    frame();
    present();
    ASSERT_EQ(back->IsLost(), DDERR_SURFACELOST);
    ASSERT_EQ(back->Restore(), DD_OK);
    ASSERT_EQ(z->Restore(), DD_OK);
  }
  EXPECT_EQ(ddraw::gpu::last_choice(),
            std::string(CPU_LINE) + "the OpenGL context was lost twice within 60 frames");
  frame();
  present();
  EXPECT_EQ(back->IsLost(), DD_OK);
  EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000));
}

// A device on the processor drawing into a surface the GPU holds (the RGB device beside the
// HAL device on one back buffer) draws over the GPU's picture, and the GPU draws over its.
TEST_F(GpuDevice, AProcessorDeviceAndTheGpuDrawInTurnIntoOneSurface) {
  make_window();
  expect_gpu();
  IDirect3DDevice7* rgb_dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, back, &rgb_dev), D3D_OK);
  frame();  // blue, the left half red, on the GPU
  WORD idx[] = {0, 1, 2, 3};
  std::vector<D3DTLVERTEX> right = rect(W / 2.0f, 0, W, H / 2.0f, 0xFF00FF00);
  ASSERT_EQ(rgb_dev->BeginScene(), D3D_OK);
  ASSERT_EQ(rgb_dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE), D3D_OK);
  ASSERT_EQ(rgb_dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, right.data(), 4, idx, 4, 0), D3D_OK);
  ASSERT_EQ(rgb_dev->EndScene(), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE), D3D_OK);
  draw(rect(0, H - 8.0f, 8, H, 0xFFFFFF00));
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000)) << "the GPU's";
  EXPECT_TRUE(near_rgb(pixel(back, W - 5, 5), 0x00FF00)) << "the processor's, over the GPU's";
  EXPECT_TRUE(near_rgb(pixel(back, W - 5, H - 5), 0x0000FF)) << "the GPU's clear";
  EXPECT_TRUE(near_rgb(pixel(back, 2, H - 2), 0xFFFF00)) << "the GPU's, after the processor's";
  rgb_dev->Release();
}

// A program ending releases its device, then its surfaces: the pictures on the GPU are not
// read back for the release. One used after its device has gone comes home then, once, and
// a new device draws over it.
TEST_F(GpuDevice, ReleasingTheDeviceReadsNothingBackUntilASurfaceIsUsed) {
  make_window();
  expect_gpu();
  frame();
  uint64_t before = ddraw::gpu::read_backs();
  dev->Release();
  dev = nullptr;
  EXPECT_EQ(ddraw::gpu::read_backs(), before) << "the device's release";
  EXPECT_EQ(ddraw::gpu::kept_rasterisers(), 1u);
  EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000));
  EXPECT_TRUE(near_rgb(pixel(back, W - 5, 5), 0x0000FF));
  EXPECT_EQ(ddraw::gpu::read_backs(), before + 1) << "the Lock after it, once";
  // The depth buffer's picture is still on the released device's context; a new device
  // draws with it there, and over the back buffer's picture now in memory.
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, back, &dev), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  draw(rect(W / 2.0f, 0, W, H / 2.0f, 0xFF00FF00));
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000));
  EXPECT_TRUE(near_rgb(pixel(back, W - 5, 5), 0x00FF00));
  EXPECT_TRUE(near_rgb(pixel(back, W - 5, H - 5), 0x0000FF));
  // Released with the pictures on the GPU again, then the surfaces: nothing is read back.
  before = ddraw::gpu::read_backs();
  dev->Release();
  dev = nullptr;
  EXPECT_EQ(ddraw::gpu::kept_rasterisers(), 1u);
  release();
  EXPECT_EQ(ddraw::gpu::read_backs(), before);
  EXPECT_EQ(ddraw::gpu::kept_rasterisers(), 0u) << "gone with the last surface it held";
}

// A vertex buffer drawn, locked and rewritten in place, then drawn again in the same scene
// (as the demo draws each copy of its model): the second draw takes the new vertices, also
// when each draw is a strip of the same buffer and user vertices are drawn between.
TEST_F(GpuDevice, AVertexBufferRewrittenBetweenDrawsIsDrawnWithItsNewVertices) {
  make_window();
  expect_gpu();
  D3DVERTEXBUFFERDESC vbd{};
  vbd.dwSize = sizeof vbd;
  vbd.dwFVF = D3DFVF_TLVERTEX;
  vbd.dwNumVertices = 4;
  IDirect3DVertexBuffer7* vb = nullptr;
  ASSERT_EQ(d3d->CreateVertexBuffer(&vbd, &vb, 0), D3D_OK);
  auto fill = [&](const std::vector<D3DTLVERTEX>& v) {
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(DDLOCK_WAIT, &data, nullptr), D3D_OK);
    std::memcpy(data, v.data(), v.size() * sizeof(D3DTLVERTEX));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
  };
  WORD idx[] = {0, 1, 2, 3};
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x000000FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  fill(rect(0, 0, 16, 16, 0xFFFF0000));
  ASSERT_EQ(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 0, 4, idx, 4, 0), D3D_OK);
  ASSERT_EQ(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 0, 4, idx, 4, 0), D3D_OK);
  fill(rect(32, 0, 48, 16, 0xFF00FF00));
  ASSERT_EQ(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 0, 4, idx, 4, 0), D3D_OK);
  draw(rect(0, 32, 16, 48, 0xFFFFFF00));
  fill(rect(32, 32, 48, 48, 0xFFFFFFFF));
  ASSERT_EQ(dev->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, vb, 0, 4, 0), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_TRUE(near_rgb(pixel(back, 8, 8), 0xFF0000));
  EXPECT_TRUE(near_rgb(pixel(back, 40, 8), 0x00FF00)) << "drawn after the rewrite";
  EXPECT_TRUE(near_rgb(pixel(back, 8, 40), 0xFFFF00));
  EXPECT_TRUE(near_rgb(pixel(back, 40, 40), 0xFFFFFF)) << "drawn after the second rewrite";
  EXPECT_TRUE(near_rgb(pixel(back, 24, 24), 0x0000FF));
  vb->Release();
}

// The T&L HAL device is a HAL device: it draws through OpenGL too.
TEST_F(GpuDevice, TheTnlHalDeviceDrawsThroughOpenGLToo) {
  load("tnl-hal.json");
  make_window(IID_IDirect3DTnLHalDevice);
  expect_gpu();
  frame();
  const uint64_t before = ddraw::gpu::read_backs();
  EXPECT_TRUE(near_rgb(pixel(back, 5, 5), 0xFF0000));
  EXPECT_EQ(ddraw::gpu::read_backs(), before + 1);
}

}  // namespace
}  // namespace ddtest
