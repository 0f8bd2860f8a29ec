// Lookups on the hardware tables and the memory estimates behind the set-up check.
#include <gtest/gtest.h>

#include "tests/framework/testapp.h"

namespace {

// Builds a depth format whose fields agree with each other: DepthFormat(24, 8) reports 32 bits in
// total with 8 of stencil and carries the stencil flag, while DepthFormat(16, 0) reports 16 and
// leaves that flag out.
DDPIXELFORMAT DepthFormat(DWORD depth, DWORD stencil) {
  DDPIXELFORMAT f = {};
  f.dwSize = sizeof(f);
  f.dwFlags = DDPF_ZBUFFER | (stencil ? DDPF_STENCILBUFFER : 0);
  f.dwZBufferBitDepth = depth + stencil;  // the layout's total, as enumerated
  f.dwStencilBitDepth = stencil;
  return f;
}

// The functions under test read global tables, so the tests fill those tables by hand after a
// reset. With one driver declared, 0 is the only valid driver index; modes, devices and memory
// figures are left to the individual test.
class Lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testapp::reset());
    nDrivers = 1;
  }
};

// Depths must match a flag exactly. 15 is not rounded up to 16, and 0 and -16 also give no flag.
TEST_F(Lookups, BitsAndDepthFlags) {
  struct {
    int bpp;
    DWORD flag;
  } depths[] = {{1, DDBD_1},   {2, DDBD_2},   {4, DDBD_4}, {8, DDBD_8}, {16, DDBD_16},
                {24, DDBD_24}, {32, DDBD_32}, {15, 0},     {0, 0},      {-16, 0}};
  for (auto d : depths) EXPECT_EQ(D3DFEBitDepthToDDBD(d.bpp), d.flag) << d.bpp;

  // Set bits are counted wherever they lie, not the span between them: 0x80000001 has only its two
  // end bits set and gives 2, not 32.
  struct {
    DWORD mask;
    int bits;
  } masks[] = {{0, 0}, {1, 1}, {0xFFFF0000, 16}, {0x00FFFFFF, 24}, {0xFFFFFFFF, 32}, {0x80000001, 2}};
  for (auto m : masks) EXPECT_EQ(D3DFECountBits(m.mask), m.bits) << std::hex << m.mask;
}

// The result is an index into the driver's mode list, so 640x480x16 gives 3. Width, height and
// depth must all agree: 800x600 is listed at 32 and 16 bits, yet asking for 24 gives -1 rather
// than a neighbour.
TEST_F(Lookups, FindModeIsExact) {
  const ModeInfo modes[] = {{800, 600, 32}, {640, 480, 32}, {800, 600, 16}, {640, 480, 16}};
  nModes[0] = 4;
  for (int i = 0; i < 4; ++i) ModeList[0][i] = modes[i];
  EXPECT_EQ(D3DFEFindMode(0, 640, 480, 16), 3);
  EXPECT_EQ(D3DFEFindMode(0, 800, 600, 32), 0);
  EXPECT_EQ(D3DFEFindMode(0, 800, 600, 24), -1);
  EXPECT_EQ(D3DFEFindMode(1, 640, 480, 16), -1);  // no such driver
  EXPECT_EQ(D3DFEFindMode(-1, 640, 480, 16), -1);
}

// Three devices are listed with the T&L one in the middle, so that leaving it out later would show
// if it moved the HAL device from index 2.
TEST_F(Lookups, FindDeviceByGuid) {
  nDevices[0] = 3;
  DeviceList[0][0].D3DDeviceDesc.deviceGUID = IID_IDirect3DRGBDevice;
  DeviceList[0][1].D3DDeviceDesc.deviceGUID = IID_IDirect3DTnLHalDevice;
  DeviceList[0][1].D3DDeviceDesc.dwDevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  DeviceList[0][2].D3DDeviceDesc.deviceGUID = IID_IDirect3DHALDevice;

  // Cleared right before the call because the whole output is compared: finding the T&L device
  // must write this one line and nothing else.
  win32::observe::clear_debug_output();
  EXPECT_EQ(D3DFEFindDevice(0, &IID_IDirect3DTnLHalDevice), 1);
  EXPECT_EQ(win32::observe::debug_output(), "D3DTrellin : 3D Device has T&L capabilities\n");
  EXPECT_EQ(D3DFEFindDevice(0, &IID_IDirect3DHALDevice), 2);
  EXPECT_EQ(D3DFEFindDevice(0, &IID_IDirect3DRefDevice), -1);
  EXPECT_EQ(D3DFEFindDevice(0, nullptr), -1);
  EXPECT_EQ(D3DFEFindDevice(3, &IID_IDirect3DHALDevice), -1);

  // The preference works at lookup time and leaves the table alone, so the HAL device keeps index
  // 2. Code that stores a device index can rely on it across this change.
  dwPreferences = PREF_NO_TNL_DEVICE;  // the device stays listed but is never found
  EXPECT_EQ(D3DFEFindDevice(0, &IID_IDirect3DTnLHalDevice), -1);
  EXPECT_EQ(D3DFEFindDevice(0, &IID_IDirect3DHALDevice), 2);
}

// The result is an index into the device's depth formats. Without PREF_STENCIL the plain 16-bit
// format at 0 is taken; with it, the search passes the two plain formats and takes index 2, the
// one that has stencil bits.
TEST_F(Lookups, ChooseDepthFormat) {
  nDevices[0] = 2;
  DeviceInfo& mixed = DeviceList[0][0];
  mixed.nZBufferFormats = 3;
  mixed.ZBufferFormat[0] = DepthFormat(16, 0);
  mixed.ZBufferFormat[1] = DepthFormat(24, 0);
  mixed.ZBufferFormat[2] = DepthFormat(24, 8);
  EXPECT_EQ(D3DFEChooseZBufferFormat(0, 0, 0), 0);
  EXPECT_EQ(D3DFEChooseZBufferFormat(0, 0, PREF_STENCIL), 2);

  // With a single format there is no choice: the stencil layout is returned even when no stencil
  // was asked for.
  DeviceInfo& stencilOnly = DeviceList[0][1];
  stencilOnly.nZBufferFormats = 1;
  stencilOnly.ZBufferFormat[0] = DepthFormat(24, 8);
  EXPECT_EQ(D3DFEChooseZBufferFormat(0, 1, 0), 0);
  EXPECT_EQ(D3DFEChooseZBufferFormat(0, 1, PREF_STENCIL), 0);
  // An empty list also gives 0, as does the unknown device 9 below, so the index alone does not
  // tell that a format exists. That has to be read from nZBufferFormats.
  stencilOnly.nZBufferFormats = 0;
  EXPECT_EQ(D3DFEChooseZBufferFormat(0, 1, PREF_STENCIL), 0);
  EXPECT_EQ(D3DFEChooseZBufferFormat(0, 9, 0), 0);  // no such device
}

// Window estimate: back buffer at the desktop depth plus the depth buffer, against the
// free figures; the size limit comes first and holds even without memory checks.
TEST_F(Lookups, WindowMemory) {
  // At 640x480 the surface needs 640 * 480 * 4 = 1228800 bytes on a 32-bit desktop and a 24-bit
  // depth buffer 640 * 480 * 3 = 921600. Separate memory checks each need against its own figure;
  // unified memory checks the sum, 2150400. The log line tells which need failed: 2150399 still
  // holds the surface, so the depth buffer is blamed, while 1228799 fails on the surface.
  struct Case {
    const char* what;
    BOOL unified;
    DWORD freeVideo, freeDepth;
    DWORD prefs;
    DWORD width, height;
    BOOL zBuffer;
    DWORD zBits;
    BOOL fits;
    const char* line;
  } cases[] = {
      {"separate, both fit", 0, 1228800, 921600, 0, 640, 480, 1, 24, 1, ""},
      {"separate, depth short by one", 0, 1228800, 921599, 0, 640, 480, 1, 24, 0,
       "D3DTrellin *WARNING* : Not enough memory for Z-Buffer.\n"},
      {"separate, surface short by one", 0, 1228799, 921600, 0, 640, 480, 1, 24, 0,
       "D3DTrellin *WARNING* : Not enough memory for window surface.\n"},
      {"separate, no depth buffer ignores depth memory", 0, 1228800, 0, 0, 640, 480, 0, 24, 1,
       ""},
      {"unified, sum fits", 1, 2150400, 2150400, 0, 640, 480, 1, 24, 1, ""},
      {"unified, sum short", 1, 2150399, 2150399, 0, 640, 480, 1, 24, 0,
       "D3DTrellin *WARNING* : Not enough memory for Z-Buffer.\n"},
      {"unified, surface short", 1, 1228799, 1228799, 0, 640, 480, 0, 0, 0,
       "D3DTrellin *WARNING* : Not enough memory for window surface.\n"},
      {"too wide", 1, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1025, 480, 0, 0, 0,
       "D3DTrellin *WARNING* : Window dimensions exceeds maximums.\n"},
      {"too high, even unchecked", 1, 0, 0, PREF_NO_MEMORY_CHECK, 640, 769, 0, 0, 0,
       "D3DTrellin *WARNING* : Window dimensions exceeds maximums.\n"},
      {"unchecked", 1, 0, 0, PREF_NO_MEMORY_CHECK, 1024, 768, 1, 32, 1, ""},
  };
  for (const Case& c : cases) {
    // Starts the row from fresh state, so preferences and memory figures of the previous row
    // cannot decide this one. The assignments below must come after it, since the reset would
    // overwrite them.
    SetUp();
    dwMaxWindowWidth = 1024, dwMaxWindowHeight = 768;  // as WinMain leaves them on such a screen
    dwGDIBpp = 32;
    dwPreferences = c.prefs;
    DriverList[0].bUnifiedMemory = c.unified;
    DriverList[0].dwFreeVideoMemory = c.freeVideo;
    DriverList[0].dwFreeZBufferMemory = c.freeDepth;
    // A fitting row expects an empty string, so the log must hold nothing from earlier calls. The
    // check has to stay silent on success.
    win32::observe::clear_debug_output();
    EXPECT_EQ(D3DFECheckWindowMemory(0, c.width, c.height, c.zBuffer, c.zBits), c.fits) << c.what;
    EXPECT_EQ(win32::observe::debug_output(), c.line) << c.what;
  }
}

// Full-screen estimate: every buffer of the chain at the mode's depth against the total.
TEST_F(Lookups, FullScreenMemory) {
  // In unified memory the frames and the depth buffer share total, and freeDepth plays no part: it
  // is 0 in the row that fits exactly. In separate memory the depth buffer is held against
  // freeDepth alone. In the last row the need is 65536 * 65536 * 4 * 2 = 2^35 bytes, whose low 32
  // bits are 0; a 32-bit product would seem to fit.
  struct Case {
    const char* what;
    BOOL unified;
    DWORD width, height, bpp;
    BOOL zBuffer;
    DWORD zBits, buffers, total, freeDepth;
    DWORD prefs;
    BOOL fits;
    const char* line;
  } cases[] = {
      // 1024x768x16 triple: F = 4718592, Z(16) = 1572864, together 6291456.
      {"unified exact fit", 1, 1024, 768, 16, 1, 16, 3, 6291456, 0, 0, 1, ""},
      {"unified one byte short", 1, 1024, 768, 16, 1, 16, 3, 6291455, 0, 0, 0,
       "D3DTrellin *WARNING* : Not enough memory for Z-Buffer.\n"},
      {"unified frames only", 1, 1024, 768, 16, 0, 16, 3, 4718592, 0, 0, 1, ""},
      {"unified frames short", 1, 1024, 768, 16, 0, 16, 3, 4718591, 0, 0, 0,
       "D3DTrellin *WARNING* : Not enough memory for frame buffer.\n"},
      {"separate depth short", 0, 1024, 768, 16, 1, 16, 3, 4718592, 1572863, 0, 0,
       "D3DTrellin *WARNING* : Not enough memory for Z-Buffer.\n"},
      {"separate both fit", 0, 1024, 768, 16, 1, 16, 3, 4718592, 1572864, 0, 1, ""},
      {"separate frames short", 0, 1024, 768, 16, 1, 16, 3, 4718591, 1572864, 0, 0,
       "D3DTrellin *WARNING* : Not enough memory for frame buffer.\n"},
      {"unchecked", 1, 1024, 768, 32, 1, 32, 3, 0, 0, PREF_NO_MEMORY_CHECK, 1, ""},
      // Beyond 32 bits the need must not wrap round into a fit.
      {"no wrap", 1, 65536, 65536, 32, 0, 0, 2, 0xFFFFFFFF, 0, 0, 0,
       "D3DTrellin *WARNING* : Not enough memory for frame buffer.\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    dwPreferences = c.prefs;
    // Only the memory layout comes from the driver table; the sizes and both memory figures are
    // passed as arguments.
    DriverList[0].bUnifiedMemory = c.unified;
    win32::observe::clear_debug_output();
    EXPECT_EQ(D3DFECheckFullScreenMemory(0, c.width, c.height, c.bpp, c.zBuffer, c.zBits,
                                         c.buffers, c.total, c.freeDepth),
              c.fits)
        << c.what;
    EXPECT_EQ(win32::observe::debug_output(), c.line) << c.what;
  }
}

}  // namespace
