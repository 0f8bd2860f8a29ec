// Drivers, modes, devices and formats as each machine profile describes them.
#include "tests/ddraw/fixture.h"

#include <vector>

namespace ddtest {
namespace {

// Records what DirectDraw and Direct3D report through their enumeration callbacks and compares it
// with what a machine profile should give. The collectors cast the context pointer back to a
// vector and append a copy of what they were handed; Enumerate::take() runs them in turn and
// returns an Inventory. A test that wants another machine loads its profile first, because take()
// describes whatever machine is current. Tests about a second driver, cancelling or texture
// formats also drive the interfaces directly.
struct DriverSeen {
  // False when the callback got a null GUID; guid is then zeroed and must not be used to open the
  // driver.
  bool has_guid;
  GUID guid;
  std::string description;
};

// Storing the GUID by value keeps the list usable after the enumeration has returned. TRUE asks
// for the next driver.
BOOL collect_driver(GUID* guid, LPSTR description, LPSTR, LPVOID ctx, HMONITOR) {
  static_cast<std::vector<DriverSeen>*>(ctx)->push_back({guid != nullptr, guid ? *guid : GUID{}, description});
  return TRUE;
}

// The context must be a vector of DDSURFACEDESC2, since the cast is unchecked; DDENUMRET_OK keeps
// the enumeration going.
HRESULT collect_mode(LPDDSURFACEDESC2 d, LPVOID ctx) {
  static_cast<std::vector<DDSURFACEDESC2>*>(ctx)->push_back(*d);
  return DDENUMRET_OK;
}

struct DeviceSeen {
  std::string name;
  D3DDEVICEDESC7 desc;
};

HRESULT collect_device(LPSTR, LPSTR name, LPD3DDEVICEDESC7 desc, LPVOID ctx) {
  static_cast<std::vector<DeviceSeen>*>(ctx)->push_back({name, *desc});
  return D3DENUMRET_OK;
}

// Serves both the depth formats in take() and the texture formats of a device, as the two
// enumerations share this callback type.
HRESULT collect_format(LPDDPIXELFORMAT pf, LPVOID ctx) {
  static_cast<std::vector<DDPIXELFORMAT>*>(ctx)->push_back(*pf);
  return D3DENUMRET_OK;
}

struct Inventory {
  std::vector<DriverSeen> drivers;
  std::vector<DDSURFACEDESC2> modes;     // of the first driver
  std::vector<DeviceSeen> devices;       // of the first driver
  std::vector<DDPIXELFORMAT> zformats;   // of its first device
};

class Enumerate : public DDrawTest {
 protected:
  // Uses EXPECT rather than ASSERT because a gtest fatal assertion cannot be used in a function
  // that returns a value. Both interfaces are released before returning, so an Inventory holds
  // plain data and no references.
  Inventory take() {
    Inventory inv;
    EXPECT_EQ(DirectDrawEnumerateExA(collect_driver, &inv.drivers,
                                     DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES),
              DD_OK);
    // No GUID is passed, so the modes and devices below are those of the primary driver even when
    // several drivers were listed.
    IDirectDraw7* dd = create_dd();
    EXPECT_EQ(dd->EnumDisplayModes(0, nullptr, &inv.modes, collect_mode), DD_OK);
    IDirect3D7* d3d = nullptr;
    EXPECT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
    EXPECT_EQ(d3d->EnumDevices(collect_device, &inv.devices), D3D_OK);
    // Depth formats are asked for by device GUID, so an empty device list has to skip this step.
    if (!inv.devices.empty()) {
      EXPECT_EQ(d3d->EnumZBufferFormats(inv.devices[0].desc.deviceGUID, collect_format, &inv.zformats), D3D_OK);
    }
    d3d->Release();
    dd->Release();
    return inv;
  }
};

TEST_F(Enumerate, DefaultMachineIsOneCardWithRgbHalAndReferenceDevicesInThatOrder) {
  Inventory inv = take();
  // Fatal, because the next line indexes the list.
  ASSERT_EQ(inv.drivers.size(), 1u);
  EXPECT_FALSE(inv.drivers[0].has_guid);

  ASSERT_EQ(inv.devices.size(), 4u);
  EXPECT_EQ(inv.devices[0].desc.deviceGUID, IID_IDirect3DRGBDevice);
  EXPECT_EQ(inv.devices[1].desc.deviceGUID, IID_IDirect3DHALDevice);
  EXPECT_EQ(inv.devices[2].desc.deviceGUID, IID_IDirect3DRefDevice);
  EXPECT_EQ(inv.devices[3].desc.deviceGUID, IID_IDirect3DNullDevice);
  const DWORD rgb = inv.devices[0].desc.dpcTriCaps.dwRasterCaps, hal = inv.devices[1].desc.dpcTriCaps.dwRasterCaps,
              ref = inv.devices[2].desc.dpcTriCaps.dwRasterCaps;
  EXPECT_TRUE(rgb & D3DPRASTERCAPS_FOGTABLE);
  EXPECT_FALSE(rgb & D3DPRASTERCAPS_WFOG) << "a software device fogs on z";
  // Comparing against the whole mask requires all three bits; a plain truth test would pass with
  // just one of them set.
  EXPECT_EQ(hal & (D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG),
            D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG);
  EXPECT_TRUE(ref & D3DPRASTERCAPS_WFOG);
  EXPECT_TRUE(inv.devices[1].desc.dpcTriCaps.dwZCmpCaps & D3DPCMPCAPS_ALWAYS);
  EXPECT_FALSE(inv.devices[1].desc.dwDevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(inv.devices[1].desc.dwDeviceRenderBitDepth & DDBD_16);
  EXPECT_TRUE(inv.devices[1].desc.dwDeviceRenderBitDepth & DDBD_32);

  // Headless desktop 1024 x 768: three sizes at two depths, nothing above the desktop.
  ASSERT_EQ(inv.modes.size(), 6u);
  for (const auto& m : inv.modes) {
    EXPECT_LE(m.dwWidth, 1024u);
    EXPECT_TRUE(m.ddpfPixelFormat.dwRGBBitCount == 16 || m.ddpfPixelFormat.dwRGBBitCount == 32);
  }
  EXPECT_EQ(inv.modes[0].dwWidth, 640u);
  // 0xF800 is the top five bits of a 16-bit pixel, so the first mode is 640 wide at 16 bits in 565
  // layout.
  EXPECT_EQ(inv.modes[0].ddpfPixelFormat.dwRBitMask, 0xF800u);

  // 16, 24, 24+8 and 32 bits, each flagged as a depth buffer.
  ASSERT_EQ(inv.zformats.size(), 4u);
  // The depth count includes the stencil bits: the third format is 24 + 8 = 32 with 8 of stencil,
  // while the fourth is 32 with none.
  const DWORD bits[4] = {16, 24, 32, 32}, stencil[4] = {0, 0, 8, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(inv.zformats[i].dwFlags & DDPF_ZBUFFER);
    EXPECT_EQ(inv.zformats[i].dwZBufferBitDepth, bits[i]) << i;
    EXPECT_EQ(inv.zformats[i].dwStencilBitDepth, stencil[i]) << i;
    // The stencil flag has to agree with the stencil count in both directions.
    EXPECT_EQ((inv.zformats[i].dwFlags & DDPF_STENCILBUFFER) != 0, stencil[i] != 0) << i;
  }
}

struct ProfileCase {
  const char* profile;
  // Expected list sizes; modes and devices are counted on the primary driver, as take() collects
  // them.
  size_t drivers, modes, devices;
};

// Enumerate already derives from the gtest fixture, so only the parameter interface is added here
// to supply GetParam().
class EnumerateProfile : public Enumerate, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(EnumerateProfile, ListsWhatTheProfileDescribes) {
  load(GetParam().profile);
  Inventory inv = take();
  EXPECT_EQ(inv.drivers.size(), GetParam().drivers);
  EXPECT_EQ(inv.modes.size(), GetParam().modes);
  EXPECT_EQ(inv.devices.size(), GetParam().devices);
}

// The two-driver row still expects 6 modes because the second driver's own list is not part of the
// Inventory. The tnl-hal row has one device more than the default four.
INSTANTIATE_TEST_SUITE_P(Profiles, EnumerateProfile,
                         ::testing::Values(ProfileCase{"one-driver.json", 1, 6, 4},
                                           ProfileCase{"two-drivers.json", 2, 6, 4},
                                           ProfileCase{"tnl-hal.json", 1, 6, 5},
                                           ProfileCase{"many-modes.json", 1, 60, 4},
                                           ProfileCase{"many-devices.json", 1, 6, 12},
                                           ProfileCase{"only-8bit-modes.json", 1, 3, 4},
                                           ProfileCase{"desktop-16.json", 1, 6, 4}),
                         [](const auto& info) {
                           // gtest accepts only letters, digits and underscores in a parameter
                           // name, so "tnl-hal.json" becomes "tnl_hal_json". The results must also
                           // stay distinct.
                           std::string n = info.param.profile;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST_F(Enumerate, SecondDriverHasItsGuidItsOwnCapsAndModes) {
  load("two-drivers.json");
  Inventory inv = take();
  ASSERT_EQ(inv.drivers.size(), 2u);
  // The GUID is used below to open this driver, so it has to be a real one.
  ASSERT_TRUE(inv.drivers[1].has_guid);

  // Without the flags only the primary display driver is listed.
  std::vector<DriverSeen> primary_only;
  ASSERT_EQ(DirectDrawEnumerateExA(collect_driver, &primary_only, 0), DD_OK);
  EXPECT_EQ(primary_only.size(), 1u);

  // A local copy, because the create call takes a pointer to a non-const GUID.
  GUID g = inv.drivers[1].guid;
  IDirectDraw7* dd = create_dd(&g);
  DDCAPS hw{}, hel{};
  // Both structures carry their size, which the callee uses to recognise them.
  hw.dwSize = hel.dwSize = sizeof(DDCAPS);
  ASSERT_EQ(dd->GetCaps(&hw, &hel), DD_OK);
  EXPECT_FALSE(hw.dwCaps2 & DDCAPS2_CANRENDERWINDOWED);
  std::vector<DDSURFACEDESC2> modes;
  ASSERT_EQ(dd->EnumDisplayModes(0, nullptr, &modes, collect_mode), DD_OK);
  // Five modes against the primary driver's six shows that the list belongs to the driver that was
  // opened.
  EXPECT_EQ(modes.size(), 5u);
  DWORD total = 0;
  DDSCAPS2 caps{DDSCAPS_PRIMARYSURFACE, 0, 0, {0}};
  ASSERT_EQ(dd->GetAvailableVidMem(&caps, &total, nullptr), DD_OK);
  EXPECT_EQ(total, 16u * 1024 * 1024);
  dd->Release();

  GUID unknown = g;
  // Flipping the lowest bit of Data1 gives a GUID one bit away from a listed one, so a near match
  // must be refused and the output pointer left null.
  unknown.Data1 ^= 1;
  IDirectDraw7* none = nullptr;
  EXPECT_EQ(DirectDrawCreateEx(&unknown, reinterpret_cast<void**>(&none), IID_IDirectDraw7, nullptr),
            DDERR_INVALIDPARAMS);
  EXPECT_EQ(none, nullptr);
}

TEST_F(Enumerate, CallbacksStopTheEnumerationWhenTheyCancel) {
  load("many-modes.json");
  IDirectDraw7* dd = create_dd();
  int calls = 0;
  // Counts through the context pointer, as a lambda with captures could not convert to a callback
  // pointer. Calls 1 and 2 return OK and call 3 cancels, so the count stops at 3 of the profile's
  // 60 modes.
  auto stop_at_three = [](LPDDSURFACEDESC2, LPVOID ctx) -> HRESULT {
    return ++*static_cast<int*>(ctx) < 3 ? DDENUMRET_OK : DDENUMRET_CANCEL;
  };
  // Cancelling is a normal way to end, so the result is still DD_OK.
  ASSERT_EQ(dd->EnumDisplayModes(0, nullptr, &calls, stop_at_three), DD_OK);
  EXPECT_EQ(calls, 3);
  dd->Release();
}

TEST_F(Enumerate, EightBitModesCarryAPaletteFormatAndNoRgbMasks) {
  load("only-8bit-modes.json");
  Inventory inv = take();
  for (const auto& m : inv.modes) {
    EXPECT_EQ(m.ddpfPixelFormat.dwRGBBitCount, 8u);
    EXPECT_TRUE(m.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8);
  }
}

TEST_F(Enumerate, TnlHalDeviceReportsHardwareTransformAndLighting) {
  load("tnl-hal.json");
  Inventory inv = take();
  ASSERT_EQ(inv.devices.size(), 5u);
  // The extra device sits at index 2, where the default machine has its reference device.
  EXPECT_EQ(inv.devices[2].desc.deviceGUID, IID_IDirect3DTnLHalDevice);
  EXPECT_TRUE(inv.devices[2].desc.dwDevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(inv.devices[2].name, "Direct3D T&L HAL");
}

TEST_F(Enumerate, TextureFormatsFollowTheProfile) {
  struct Case {
    const char* profile;
    std::vector<DWORD> alpha_masks;  // one per format, in order
  };
  // 28 formats without alpha followed by six more make 34 expected entries.
  std::vector<DWORD> many(28, 0);
  many.insert(many.end(), {0xF000, 0x8000, 0, 0xFF000000, 0, 0});
  // A null profile stands for the default machine. The masks give the alpha bits: 0x8000 is the
  // single bit of 1555 and 0xF000 the four bits of 4444.
  const Case cases[] = {
      {nullptr, {0, 0, 0x8000, 0xF000, 0xFF000000, 0}},
      {"only-1555-4444.json", {0x8000, 0xF000}},
      {"many-texture-formats.json", many},
  };
  for (const Case& c : cases) {
    // Drops the profile of the previous round, so each case starts from the default machine.
    machine::reset();
    if (c.profile) load(c.profile);
    IDirectDraw7* dd = create_dd();
    ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
    IDirect3D7* d3d = nullptr;
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
    // The device needs a render target, and DDSCAPS_3DDEVICE makes this small surface eligible as
    // one.
    IDirectDrawSurface7* rt = offscreen(dd, 8, 8, DDSCAPS_3DDEVICE);
    IDirect3DDevice7* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, rt, &dev), D3D_OK);
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(dev->EnumTextureFormats(collect_format, &formats), D3D_OK);
    // Fatal, since the loop indexes the expected masks by the number of formats found.
    ASSERT_EQ(formats.size(), c.alpha_masks.size()) << (c.profile ? c.profile : "default");
    for (size_t i = 0; i < formats.size(); ++i) {
      EXPECT_EQ(formats[i].dwRGBAlphaBitMask, c.alpha_masks[i]);
      EXPECT_EQ((formats[i].dwFlags & DDPF_ALPHAPIXELS) != 0, c.alpha_masks[i] != 0);
    }
    dev->Release();
    rt->Release();
    d3d->Release();
    dd->Release();
  }
}

TEST_F(Enumerate, MalformedHardwareSectionFallsBackToTheDefaultMachine) {
  std::string error;
  // Loading succeeds even though the device type is unknown; the complaint comes later, when the
  // hardware is first enumerated.
  ASSERT_TRUE(machine::load_profile_text(R"({"drivers": [{"devices": ["WARP"]}]})", &error));
  // The capture has to surround take(), because the message is written to stderr during it.
  testing::internal::CaptureStderr();
  Inventory inv = take();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unknown device type"), std::string::npos) << err;
  EXPECT_EQ(inv.devices.size(), 4u);
}

}  // namespace
}  // namespace ddtest
