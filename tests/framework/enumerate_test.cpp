// Hardware enumeration: the four tables, their limits and sorts, the default mode, the
// memory figures, and every failure with its line; nothing stays alive afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ddraw/live.h"
#include "tests/framework/testapp.h"

namespace {

// Enumerates under a profile on a 1024 x 768 x 16 desktop, as WinMain would.
BOOL Enumerate(const std::string& profile) {
  // Only void functions can use gtest's ASSERT macros, so a failed reset is reported here with
  // EXPECT and the enumeration still runs. Callers wrap the returned BOOL in ASSERT_TRUE when they
  // need to stop.
  EXPECT_TRUE(testapp::reset(profile));
  // The desktop figures must be in place before the enumeration, because the primary driver's
  // total video memory includes the desktop surface.
  dwScreenWidth = 1024;
  dwScreenHeight = 768;
  dwGDIBpp = 16;
  // Clearing just before the call lets a test compare the whole debug output with one expected
  // string, even on its second or third enumeration.
  win32::observe::clear_debug_output();
  BOOL ok = D3DFEGetDirectDrawConfig();
  EXPECT_EQ(ddraw::live::total(), 0) << ddraw::live::describe();
  return ok;
}

// Entries come out in table order, each followed by a space, so the expected strings end in a
// space too. An empty table gives an empty string.
std::string Modes(int driver) {
  std::string out;
  for (int m = 0; m < nModes[driver]; ++m) {
    const ModeInfo& mode = ModeList[driver][m];
    out += std::to_string(mode.dwWidth) + "x" + std::to_string(mode.dwHeight) + "x" +
           std::to_string(mode.dwBPP) + " ";
  }
  return out;
}

// The number is zero-padded to the twelve digits of a GUID's last group, so Guid(1) ends in
// 000000000001. An int that is not negative has at most ten digits, so the text is 38 characters
// long and fits the buffer with its terminator.
std::string Guid(int i) {
  char text[64];
  snprintf(text, sizeof(text), "{12345678-1234-1234-1234-%012d}", i);
  return text;
}

// Depth outranks size in the first case: 640x480x32 comes ahead of the larger 800x600x16. At equal
// depth the larger sum of width and height goes first. The second case also shows that an 8-bit
// mode is left out of the table.
TEST(Enumerate, ModesSortedWithTheDefaultMode) {
  struct Case {
    const char* modes;
    const char* sorted;
    // An index into the sorted table, not into the profile. In the first case 640x480x16 is listed
    // first but ends up at 2. The second case has no such mode, and index 0 is expected.
    int default_mode;
  } cases[] = {
      {"[640,480,16],[800,600,16],[640,480,32]", "640x480x32 800x600x16 640x480x16 ", 2},
      {"[800,600,16],[1024,768,32],[640,480,8]", "1024x768x32 800x600x16 ", 0},
      // Equal keys keep their order: 700+500 = 600+600.
      {"[700,500,16],[600,600,16],[640,480,16]", "700x500x16 600x600x16 640x480x16 ", 2},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Enumerate(std::string(R"({"drivers": [{"modes": [)") + c.modes + "]}]}"))
        << win32::observe::debug_output();
    EXPECT_EQ(Modes(0), c.sorted) << c.modes;
    EXPECT_EQ(nDefaultMode[0], c.default_mode) << c.modes;
  }
}

TEST(Enumerate, OnlyTheFirst52ModesAreKept) {
  std::string modes;
  for (int i = 0; i < 52; ++i) {
    modes += "[" + std::to_string(640 + i) + ",480,16],";
  }
  modes += "[2048,1536,32]";  // the 53rd, larger than all: never seen
  // Running into the limit is a warning, not a failure, so the call still succeeds with the modes
  // it kept.
  ASSERT_TRUE(Enumerate(R"({"drivers": [{"modes": [)" + modes + "]}]}"));
  EXPECT_EQ(nModes[0], 52);
  // 691 is 640 + 51, the widest of the 52 kept modes. Had the 2048x1536x32 mode got in, its depth
  // and size would have put it here.
  EXPECT_EQ(ModeList[0][0].dwWidth, 691u);
  // 640x480x16 was enumerated first but has the smallest sum, so sorting moves it to the last
  // slot, and the default index has to follow it there.
  EXPECT_EQ(nDefaultMode[0], 51);
  EXPECT_EQ(win32::observe::debug_output(),
            "D3DTrellin *WARNING* : Reached maximum number of display modes.\n\n");
}

// In DDPIXELFORMAT this member shares its storage with the red mask of colour formats, so the
// value is a stencil depth only for depth-buffer formats like those passed here.
DWORD StencilBits(const DDPIXELFORMAT& f) { return f.dwStencilBitDepth; }

TEST(Enumerate, DevicesAndDepthFormats) {
  ASSERT_TRUE(Enumerate(R"({"drivers": [{
      "devices": ["RGB", "NULL", "TNLHAL", "HAL", "REF"],
      "depth_formats": [[24, 8], [16, 0], [24, 0]]}]})"));
  // Skipping the null device leaves no gap: the T&L HAL, third in the profile, is at index 1, and
  // the profile's order is otherwise kept.
  ASSERT_EQ(nDevices[0], 4);  // the null device is not listed
  EXPECT_EQ(DeviceList[0][0].D3DDeviceDesc.deviceGUID, IID_IDirect3DRGBDevice);
  EXPECT_EQ(DeviceList[0][1].D3DDeviceDesc.deviceGUID, IID_IDirect3DTnLHalDevice);
  EXPECT_STREQ(DeviceList[0][1].szName, "Direct3D TnL HAL");
  EXPECT_EQ(DeviceList[0][0].bHardware, 0);
  EXPECT_EQ(DeviceList[0][1].bHardware, 1);
  EXPECT_EQ(DeviceList[0][2].bHardware, 1);
  EXPECT_EQ(DeviceList[0][3].bHardware, 0);

  const DeviceInfo& hal = DeviceList[0][2];
  ASSERT_EQ(hal.nZBufferFormats, 3);
  // The profile lists 24/8, 16/0, 24/0, while the table holds 16/0, 24/0, 24/8. The indices
  // expected from the chooser below depend on this sorted order.
  EXPECT_EQ(StencilBits(hal.ZBufferFormat[0]), 0u);
  EXPECT_EQ(D3DFECountBits(hal.ZBufferFormat[0].dwZBitMask), 16);
  EXPECT_EQ(D3DFECountBits(hal.ZBufferFormat[1].dwZBitMask), 24);
  EXPECT_EQ(StencilBits(hal.ZBufferFormat[1]), 0u);
  EXPECT_EQ(StencilBits(hal.ZBufferFormat[2]), 8u);
  EXPECT_EQ(D3DFEChooseZBufferFormat(0, 2, 0), 0);
  // With PREF_STENCIL the chooser passes over the two formats without stencil bits and returns the
  // 24/8 one at index 2.
  EXPECT_EQ(D3DFEChooseZBufferFormat(0, 2, PREF_STENCIL), 2);

  EXPECT_EQ(D3DFEFindDevice(0, &IID_IDirect3DTnLHalDevice), 1);
  // The preference is read at lookup time, so it takes effect on a table that is already filled,
  // without a new enumeration.
  dwPreferences = PREF_NO_TNL_DEVICE;
  EXPECT_EQ(D3DFEFindDevice(0, &IID_IDirect3DTnLHalDevice), -1);
}

TEST(Enumerate, TableLimitsStopWithAWarning) {
  std::string drivers = "[{}";
  // The first entry is an empty object and five more follow with GUIDs of their own, which makes
  // six drivers, one more than the table holds.
  for (int i = 1; i < 6; ++i) drivers += R"(, {"guid": ")" + Guid(i) + R"("})";
  drivers += "]";
  ASSERT_TRUE(Enumerate(R"({"drivers": )" + drivers + "}"));
  EXPECT_EQ(nDrivers, 5);
  EXPECT_EQ(win32::observe::debug_output(),
            "D3DTrellin *WARNING* : Reached maximum number of DirectDraw drivers.\n\n");

  std::string devices = "[";
  // Eleven equal names also show that duplicates are not merged: each takes a slot until ten are
  // used.
  for (int i = 0; i < 11; ++i) devices += std::string(i ? "," : "") + "\"RGB\"";
  devices += "]";
  ASSERT_TRUE(Enumerate(R"({"drivers": [{"devices": )" + devices + "}]}"));
  EXPECT_EQ(nDevices[0], 10);
  EXPECT_EQ(win32::observe::debug_output(),
            "D3DTrellin *WARNING* : Reached maximum number of D3D drivers.\n\n");

  // Nine formats for eight slots. The first eight are four layouts given twice, so repeated
  // formats count towards the limit as well.
  ASSERT_TRUE(Enumerate(R"({"drivers": [{"devices": ["HAL"], "depth_formats":
      [[32,0],[24,8],[24,0],[16,0],[32,0],[24,8],[24,0],[16,0],[15,1]]}]})"));
  EXPECT_EQ(DeviceList[0][0].nZBufferFormats, 8);
  EXPECT_EQ(win32::observe::debug_output(),
            "D3DTrellin *WARNING* : Reached maximum number of ZBuffer formats.\n\n");
}

TEST(Enumerate, DriversAndMemoryFigures) {
  ASSERT_TRUE(Enumerate(R"({"drivers": [
      {"video_memory": 8388608},
      {"guid": ")" + Guid(1) + R"(", "description": "Second", "video_memory": 4194304,
       "depth_memory": 1048576}]})"));
  ASSERT_EQ(nDrivers, 2);
  // The primary driver is stored with an all-zero GUID, as the profile gives it none.
  EXPECT_EQ(DriverList[0].Guid, GUID{});
  EXPECT_EQ(DriverList[0].bCanRenderWindowed, 1);
  EXPECT_EQ(DriverList[1].bCanRenderWindowed, 0);  // only the primary driver renders windowed
  EXPECT_STREQ(DriverList[1].szDescription, "Second");
  // The primary driver's total includes the 1024x768x16 desktop.
  EXPECT_EQ(DriverList[0].dwTotalVideoMemory, 8388608u + 1572864u);
  // No desktop surface is added for a secondary driver, so its total equals the profile's figure.
  EXPECT_EQ(DriverList[1].dwTotalVideoMemory, 4194304u);
  // Without a depth_memory entry the driver counts as unified: depth buffers come out of the same
  // pool, so both free figures must agree. The second driver has its own depth memory and is
  // marked separate.
  EXPECT_EQ(DriverList[0].bUnifiedMemory, 1);
  EXPECT_EQ(DriverList[0].dwFreeVideoMemory, DriverList[0].dwFreeZBufferMemory);
  EXPECT_EQ(DriverList[1].bUnifiedMemory, 0);
  // A reserve of 32768 bytes is held back from the free figure: 1048576 - 32768 = 1015808.
  EXPECT_EQ(DriverList[1].dwFreeZBufferMemory, 1048576u - 32768u);
}

// The 32 KB reserve: 32768 stays, 32769 becomes 1.
TEST(Enumerate, ReserveIsTakenOnlyAboveIt) {
  ASSERT_TRUE(Enumerate(R"({"drivers": [{}, {"guid": ")" + Guid(1) +
                        R"(", "depth_memory": 32768}, {"guid": ")" + Guid(2) +
                        R"(", "depth_memory": 32769}]})"));
  // Taking the reserve here would leave 0, and from a smaller figure the unsigned DWORD would wrap
  // round to a huge value, so the reserve comes off only when the figure is greater.
  EXPECT_EQ(DriverList[1].dwFreeZBufferMemory, 32768u);
  EXPECT_EQ(DriverList[2].dwFreeZBufferMemory, 1u);
}

struct EnumRow {
  const char* name;
  const char* profile;
  // A row with an empty rule arms nothing and relies on its profile to make the enumeration fail.
  machine::fault::Rule fault;
  // The complete debug output expected, so an additional message fails the row just as a missing
  // one does.
  const char* line;
  bool box;
};

// gtest finds this overload through the type's namespace. Without it a failing row would be
// printed as raw bytes instead of its name.
void PrintTo(const EnumRow& r, std::ostream* os) { *os << r.name; }

class EnumerationFailure : public ::testing::TestWithParam<EnumRow> {};

TEST_P(EnumerationFailure, FailsWithItsLineAndReleasesEverything) {
  const EnumRow& row = GetParam();
  ASSERT_TRUE(testapp::reset(row.profile));
  // The fault is armed between the reset and the enumeration, which is why this test does not go
  // through Enumerate().
  if (row.fault.op) machine::fault::arm(row.fault);
  dwScreenWidth = 1024;
  dwScreenHeight = 768;
  dwGDIBpp = 32;
  win32::observe::clear_debug_output();
  EXPECT_EQ(D3DFEGetDirectDrawConfig(), 0);
  EXPECT_EQ(win32::observe::debug_output(), row.line);
  // The count must be back to zero on the failure path too, whichever step the enumeration had
  // reached.
  EXPECT_EQ(ddraw::live::total(), 0) << ddraw::live::describe();
  if (row.box) {
    EXPECT_EQ(testapp::compare_boxes(
                  win32::observe::message_boxes(),
                  {testapp::Box{"DirectX 7.0 is not installed\nExiting program"}}),
              "");
  } else {
    EXPECT_TRUE(win32::observe::message_boxes().empty());
  }
  // The checks after arming are all EXPECTs, so control gets here even when one fails and the rule
  // does not carry over into the next test.
  machine::fault::disarm_all();
}

// nth counts from 1, so the default makes the first matching call fail; a higher number lets the
// earlier calls through.
machine::fault::Rule Fail(const char* op, unsigned nth = 1, const char* name = nullptr) {
  machine::fault::Rule rule;
  rule.op = op;
  rule.result = (int32_t)E_FAIL;
  rule.nth = nth;
  rule.name = name;
  return rule;
}

// Two rows need no fault: one offers 8-bit modes alone, the other the null device alone, and as
// both kinds are dropped, the table stays empty. The lambda's names become part of the test names,
// so gtest needs them unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, EnumerationFailure,
    ::testing::Values(
        EnumRow{"EnumerateEx", "", Fail("DirectDrawEnumerateExA"),
                "D3DTrellin *ERROR* : DirectDrawEnumerateEx() failed.\n", false},
        // The first object is made while listing the driver, the second to enumerate it.
        EnumRow{"CreateEx", "", Fail("DirectDrawCreateEx", 2),
                "D3DTrellin *ERROR* : DirectDrawCreateEx() failed.\n", true},
        EnumRow{"EnumDisplayModes", "", Fail("EnumDisplayModes"),
                "D3DTrellin *ERROR* : EnumDisplayModes() failed.\n", false},
        EnumRow{"OnlyPaletteModes", R"({"drivers": [{"modes": [[640,480,8],[800,600,8]]}]})",
                {}, "D3DTrellin *ERROR* : No display modes were found for that DirectDraw device\n",
                false},
        EnumRow{"QueryInterface", "", Fail("QueryInterface"),
                "D3DTrellin *ERROR* : QueryInterface() failed (for IDirect3D7).\n", false},
        EnumRow{"EnumDevices", "", Fail("EnumDevices"),
                "D3DTrellin *ERROR* : EnumDevices() failed.\n", false},
        EnumRow{"OnlyTheNullDevice", R"({"drivers": [{"devices": ["NULL"]}]})", {},
                "D3DTrellin *ERROR* : No Direct3D driver was found\n", false},
        EnumRow{"EnumZBufferFormats", "", Fail("EnumZBufferFormats", 2),
                "D3DTrellin *ERROR* : No ZBuffer format was found\n", false}),
    [](const ::testing::TestParamInfo<EnumRow>& info) { return std::string(info.param.name); });

// A driver whose object or caps cannot be had is left out without a word.
TEST(Enumerate, DriverWithoutCapsIsLeftOut) {
  ASSERT_TRUE(testapp::reset(R"({"drivers": [{}, {"guid": ")" + Guid(1) + R"("}]})"));
  // The first matching GetCaps call succeeds and the second fails, so one of the two drivers is
  // left and the enumeration as a whole still reports success.
  machine::fault::arm(Fail("GetCaps", 2, "IDirectDraw7"));
  win32::observe::clear_debug_output();
  EXPECT_EQ(D3DFEGetDirectDrawConfig(), 1);
  EXPECT_EQ(nDrivers, 1);
  EXPECT_EQ(win32::observe::debug_output(), "");
  EXPECT_EQ(ddraw::live::total(), 0) << ddraw::live::describe();
  machine::fault::disarm_all();
}

TEST(Enumerate, DepthRequestPicksTheMatchingFormat) {
  const char* profile = R"({"drivers": [{"depth_formats": [[16, 0], [24, 8], [24, 0], [32, 0]]}]})";
  struct Case {
    const char* command_line;
    int depth, stencil;
  } cases[] = {{"-DEPTH=24 -AUTOKILL_TIME=0", 24, 8},  // the last of the 24-bit formats
               {"-DEPTH=24 -STENCIL=8 -AUTOKILL_TIME=0", 24, 8},
               {"-DEPTH=32 -AUTOKILL_TIME=0", 32, 0},
               {"-DEPTH=32 -STENCIL=8 -AUTOKILL_TIME=0", 16, 0},  // none: the chooser's
               {"-DEPTH=16 -STENCIL=8 -AUTOKILL_TIME=0", 16, 0}};
  for (const Case& c : cases) {
    // A new Run for each case keeps one command line's settings out of the next.
    testapp::Run run;
    run.profile = profile;
    run.command_line = c.command_line;
    testapp::Result out = testapp::run(run);
    EXPECT_EQ(out.exit_code, 555) << c.command_line;
    // The tables and the chosen indices are globals and are read after the run has ended, so they
    // must still hold that run's choice.
    const DDPIXELFORMAT& f = DeviceList[nDriver][nDevice].ZBufferFormat[nZBufferFormat];
    // Mask bits are counted because the bit-depth member of a 24/8 format holds the total of 32,
    // which could not be told from a 32/0 format.
    EXPECT_EQ(D3DFECountBits(f.dwZBitMask), c.depth) << c.command_line;
    EXPECT_EQ(D3DFECountBits(f.dwStencilBitMask), c.stencil) << c.command_line;
  }
}

}  // namespace
