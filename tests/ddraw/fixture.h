// A headless window, a clean machine and a leak check around every test, and the set-ups the
// framework makes (windowed, full screen with 1 to 3 buffers).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ddraw/ddraw7.h"
#include "platform/ddraw/live.h"
#include "platform/machine/fault.h"
#include "platform/machine/machine.h"
#include "platform/win32/host.h"
#include "platform/win32/observe.h"
#include "platform/win32/win32.h"

namespace ddtest {

inline LRESULT test_wndproc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Objects that the helpers return belong to the test, which must release them before TearDown
// counts what is alive. A derived fixture therefore releases its own first and calls this TearDown
// last.
class DDrawTest : public ::testing::Test {
 protected:
  HWND hwnd = nullptr;

  void SetUp() override {
    // Headless unless a script that started a display asks for the real one.
    const char* display = std::getenv("TF_TEST_DISPLAY");
    // Unset and empty count alike, and both mean headless.
    if (!display || !*display) display = "headless";
    setenv("TABLEFOG_DISPLAY", display, 1);
    setenv("TABLEFOG_VBLANK", "off", 1);
    win32::observe::select_backend(display);
    win32::observe::reset();
    machine::reset();
    machine::fault::disarm_all();
    WNDCLASSA wc{};
    wc.lpfnWndProc = test_wndproc;
    wc.lpszClassName = "DDrawTestClass";
    // The result is not checked here; a class that cannot be used shows up as a null window below.
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, "DDrawTestClass", "ddraw test", WS_OVERLAPPEDWINDOW, 100, 50, 336, 278, nullptr,
                           nullptr, nullptr, nullptr);
    // A failure here makes GoogleTest skip the test body, but TearDown still runs.
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
  }

  void TearDown() override {
    // Counted before the resets, and with EXPECT so that a leak still lets them run and the next
    // test starts clean.
    EXPECT_EQ(ddraw::live::total(), 0) << "still alive: " << ddraw::live::describe();
    machine::fault::disarm_all();
    machine::reset();
    win32::observe::reset();
  }

  void load(const char* profile) {
    std::string error;
    // ASSERT returns from load only, so the test itself goes on after a failure.
    ASSERT_TRUE(machine::load_profile_file(std::string(TF_MACHINES_DIR) + "/" + profile, &error)) << error;
  }

  static IDirectDraw7* create_dd(GUID* guid = nullptr) {
    IDirectDraw7* dd = nullptr;
    EXPECT_EQ(DirectDrawCreateEx(guid, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
    return dd;
  }

  static DDSURFACEDESC2 desc(DWORD flags, DWORD caps, DWORD w = 0, DWORD h = 0) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = flags;
    d.ddsCaps.dwCaps = caps;
    d.dwWidth = w;
    d.dwHeight = h;
    return d;
  }

  // The descriptor is taken by value, so one can be reused for several surfaces. Pass expect to
  // test a refusal.
  static IDirectDrawSurface7* create(IDirectDraw7* dd, DDSURFACEDESC2 d, HRESULT expect = DD_OK) {
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), expect);
    return s;
  }

  static IDirectDrawSurface7* offscreen(IDirectDraw7* dd, DWORD w, DWORD h, DWORD extra_caps = 0,
                                        const DDPIXELFORMAT* pf = nullptr) {
    DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN | extra_caps, w, h);
    if (pf) {
      // DirectDraw reads only the fields whose flags are set, so the format needs its flag as
      // well.
      d.dwFlags |= DDSD_PIXELFORMAT;
      d.ddpfPixelFormat = *pf;
    }
    return create(dd, d);
  }

  static DDPIXELFORMAT rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a = 0) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    // A zero alpha mask leaves the alpha flag off: rgb(32, 0xFF0000, 0xFF00, 0xFF) has 8 unused
    // bits.
    pf.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = r;
    pf.dwGBitMask = g;
    pf.dwBBitMask = b;
    pf.dwRGBAlphaBitMask = a;
    return pf;
  }

  static DDPIXELFORMAT depth16() {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_ZBUFFER;
    pf.dwZBufferBitDepth = 16;
    pf.dwZBitMask = 0xFFFF;
    return pf;
  }

  static IDirectDrawSurface7* zbuffer(IDirectDraw7* dd, DWORD w, DWORD h, DWORD mem = DDSCAPS_VIDEOMEMORY) {
    DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_ZBUFFER | mem, w, h);
    d.ddpfPixelFormat = depth16();
    return create(dd, d);
  }

  // Reads a pixel of a surface through Lock.
  static uint32_t pixel(IDirectDrawSurface7* s, int x, int y) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    // The lock may write, so a picture held on the GPU is read back and its copy there is stale
    // after Unlock. Tests that count read-backs rely on this.
    if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEF;
    // Rows are lPitch bytes apart, which can exceed the width: with a pitch of 256, 32-bit pixel
    // (5, 2) is at byte 2 * 256 + 4 * 5 = 532.
    const BYTE* row = (const BYTE*)d.lpSurface + y * d.lPitch;
    uint32_t v = 0;
    if (d.ddpfPixelFormat.dwRGBBitCount == 16) {
      WORD w;
      std::memcpy(&w, row + 2 * x, 2);
      v = w;
    } else {
      std::memcpy(&v, row + 4 * x, 4);
    }
    s->Unlock(nullptr);
    return v;
  }

  // raw is in the surface's own format, so red is 0xF800 on a 565 surface. A null r fills
  // everything.
  static void fill(IDirectDrawSurface7* s, DWORD raw, RECT* r = nullptr) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = raw;
    ASSERT_EQ(s->Blt(r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  }
};

}  // namespace ddtest
