// The application's preference call: the seven named values, the flag word and how it is
// applied at once.
#include <gtest/gtest.h>

#include <string>

#include "tests/framework/testapp.h"

namespace {

// Sets up the state that a preference call works on: desktop, mode list and current choices. Mode
// 3 (640x480x16) and device 1 (HAL) are the starting choices, so a changed nMode or nDevice shows
// that a call acted.
class Preferences : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testapp::reset());
    // A 1280 x 1024 x 32 desktop after WinMain's limits, driver 0 without 800x600x16.
    dwScreenWidth = 1280;
    dwScreenHeight = 1024;
    dwGDIBpp = 32;
    const ModeInfo modes[] = {{1024, 768, 32}, {800, 600, 32}, {640, 480, 32}, {640, 480, 16}};
    nDrivers = 1;
    nModes[0] = 4;
    for (int i = 0; i < 4; ++i) ModeList[0][i] = modes[i];
    nDefaultMode[0] = 3;
    nDevices[0] = 2;
    DeviceList[0][0].D3DDeviceDesc.deviceGUID = IID_IDirect3DRGBDevice;
    DeviceList[0][1].D3DDeviceDesc.deviceGUID = IID_IDirect3DHALDevice;
    nDriver = 0;
    nMode = 3;
    nDevice = 1;
  }
  // Sends a named value with no handles. The value is a DWORD_PTR because the paused message
  // passes the address of its text through the same parameter that carries numbers elsewhere.
  static void Set(const char* name, DWORD_PTR value) {
    D3DFEUserPreferences(name, nullptr, nullptr, nullptr, value);
  }
};

// The text is cut to 62 characters. The shorter "Wait" then has to end where it ends, with nothing
// left of the 62 letters before it.
TEST_F(Preferences, PausedMessageIsCutAndReplacedWhole) {
  std::string seventy(70, 'p');
  Set("_DefaultPausedMessage", (DWORD_PTR)seventy.c_str());
  EXPECT_EQ(std::string(szPausedMessage), seventy.substr(0, 62));
  Set("_DefaultPausedMessage", (DWORD_PTR) "Wait");
  EXPECT_STREQ(szPausedMessage, "Wait");
  Set("_DefaultPausedMessage", 0);  // no text: empty, not a crash
  EXPECT_STREQ(szPausedMessage, "");
}

TEST_F(Preferences, NamedValuesTouchOnlyTheirVariable) {
  // A recognised name is used up by its variable: the value is not also read as flags, and the
  // name does not become the application's name.
  Set("_DefaultClearColor", 0x123456);
  EXPECT_EQ(dwClearColor, 0x123456u);
  EXPECT_EQ(dwPreferences, 0u);
  EXPECT_STREQ(szAppName, "D3DTrellin");

  // Sizes are held between 128 and the window maximums, here 1024x768. 0xFFFFFFFF gives 1024;
  // compared as signed it would be -1 and end at 128.
  struct Case {
    const char* name;
    DWORD value;
    DWORD width, height;
  } cases[] = {
      {"_DefaultWindowWidth", 5000, 1024, 480},
      {"_DefaultWindowWidth", 50, 128, 480},
      {"_DefaultWindowWidth", 0xFFFFFFFF, 1024, 480},  // unsigned comparison
      {"_DefaultWindowHeight", 600, 640, 600},
      {"_DefaultWindowHeight", 10, 640, 128},
  };
  for (const Case& c : cases) {
    SetUp();
    dwMaxWindowWidth = 1024, dwMaxWindowHeight = 768;  // as WinMain leaves them on such a screen
    Set(c.name, c.value);
    EXPECT_EQ(dwWindowWidth, c.width) << c.name << " " << c.value;
    EXPECT_EQ(dwWindowHeight, c.height) << c.name << " " << c.value;
    EXPECT_EQ(bCustomWindowSize, 1);
  }

  // Only an exact, case-sensitive name is a named value; anything else is an application name.
  SetUp();
  // The misspelt name turns this into an ordinary preference call: 0x40 is read as the flag
  // PREF_CLEAR, and the clear colour keeps its starting value.
  Set("_defaultclearcolor", 0x40);
  EXPECT_STREQ(szAppName, "_defaultclearcolor");
  EXPECT_EQ(dwPreferences, PREF_CLEAR);
  EXPECT_EQ(dwClearColor, 0x969696u);
}

// The three values are remembered one by one, and the mode is looked up again after each. nMode
// moves only when the combination is in the list, so the steps below build on one another and
// their order matters.
TEST_F(Preferences, ScreenModeLookupAfterEachValue) {
  Set("_DefaultScreenWidth", 800);
  EXPECT_EQ(nMode, 3);  // width alone changes nothing
  Set("_DefaultScreenHeight", 600);
  EXPECT_EQ(nMode, 1);  // 800x600 at the desktop's 32 bits
  Set("_DefaultScreenBPP", 16);
  EXPECT_EQ(nMode, 1);  // no 800x600x16: the previous choice stays
  EXPECT_EQ(nPrefScreenBpp, 16);
  Set("_DefaultScreenBPP", 8);
  EXPECT_EQ(nPrefScreenBpp, 16);  // 8 is ignored
  // The lookup now combines the new width with the remembered 600 and 16. The failed step still
  // counts: once the height becomes 480, 640x480x16 is found at index 3.
  Set("_DefaultScreenWidth", 640);
  EXPECT_EQ(nMode, 1);  // no 640x600x16 either
  Set("_DefaultScreenHeight", 480);
  EXPECT_EQ(nMode, 3);  // 640x480 with the asked 16 bits

  SetUp();
  Set("_DefaultScreenHeight", 768);  // any order
  Set("_DefaultScreenWidth", 1024);
  EXPECT_EQ(nMode, 0);
}

TEST_F(Preferences, FlagWordIsAppliedAtOnce) {
  // The stored word may differ from the one passed in. Full screen drops the small window,
  // PREF_SECONDARY_ONLY adds the full-screen lock, and the two "only" flags together cancel out.
  // The clear locks decide bClear without touching PREF_CLEAR: locked off, the bit stays in the
  // word while bClear is 0.
  struct Case {
    DWORD value;
    DWORD prefs;
    BOOL fullScreen, clear, zBuffer;
    DWORD width, height;
  } cases[] = {
      {PREF_SMALL_WINDOW, PREF_SMALL_WINDOW, 0, 0, 0, 320, 240},
      {PREF_SMALL_WINDOW | PREF_FULLSCREEN, PREF_FULLSCREEN, 1, 0, 0, 640, 480},
      {PREF_SMALL_WINDOW | PREF_SECONDARY_ONLY,
       PREF_SECONDARY_ONLY | PREF_LOCK_FULLSCREEN, 1, 0, 0, 640, 480},
      {PREF_PRIMARY_ONLY | PREF_SECONDARY_ONLY, 0, 0, 0, 0, 640, 480},
      {PREF_USE_SECONDARY, PREF_USE_SECONDARY | PREF_FULLSCREEN, 1, 0, 0, 640, 480},
      {PREF_CLEAR | PREF_LOCK_CLEAR_OFF, PREF_CLEAR | PREF_LOCK_CLEAR_OFF, 0, 0, 0, 640, 480},
      {PREF_LOCK_CLEAR_ON, PREF_LOCK_CLEAR_ON, 0, 1, 0, 640, 480},
      {PREF_ZBUFFER | PREF_TRIPLE_BUFFER | PREF_FRAME_RATE_EVERY_FRAME, 0x1000028, 0, 0, 1, 640,
       480},
  };
  for (const Case& c : cases) {
    // Needed for each row because flags add up from call to call; without it a row would inherit
    // the bits of the one before.
    SetUp();
    D3DFEUserPreferences("App", nullptr, nullptr, nullptr, c.value);
    EXPECT_EQ(dwPreferences, c.prefs) << std::hex << c.value;
    EXPECT_EQ(bFullScreen, c.fullScreen) << std::hex << c.value;
    EXPECT_EQ(bClear, c.clear) << std::hex << c.value;
    EXPECT_EQ(bZBuffer, c.zBuffer) << std::hex << c.value;
    EXPECT_EQ(dwWindowWidth, c.width) << std::hex << c.value;
    EXPECT_EQ(dwWindowHeight, c.height) << std::hex << c.value;
  }
}

// Flags are added to the earlier ones and the name is replaced, so an application can state its
// preferences in several calls.
TEST_F(Preferences, CallsAccumulateAndKeepHandles) {
  HMENU menu = (HMENU)(uintptr_t)0x51;
  HICON icon = (HICON)(uintptr_t)0x52;
  D3DFEUserPreferences("First", menu, nullptr, icon, PREF_ZBUFFER);
  D3DFEUserPreferences("Second", nullptr, nullptr, nullptr, PREF_NO_ZBUFFER_CLEAR);
  EXPECT_STREQ(szAppName, "Second");
  EXPECT_EQ(hAppMenu, menu);  // a null handle keeps the earlier one
  EXPECT_EQ(hAppIcon, icon);
  EXPECT_EQ(dwPreferences, PREF_ZBUFFER | PREF_NO_ZBUFFER_CLEAR);
  EXPECT_EQ(bNoZBufferClear, 1);

  std::string longName(300, 'n');
  D3DFEUserPreferences(longName.c_str(), nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(std::string(szAppName), longName.substr(0, 127));
  // A missing name leaves the old one, cut to 127 characters, but the flags of the same call still
  // take effect.
  D3DFEUserPreferences(nullptr, nullptr, nullptr, nullptr, PREF_CLEAR);  // no name: kept
  EXPECT_EQ(std::string(szAppName), longName.substr(0, 127));
  EXPECT_EQ(bClear, 1);
}

TEST_F(Preferences, NoTnlDeviceFallsBackToHal) {
  // 7 lies outside the two listed devices, so the 1 expected below can only come from a new
  // choice, the HAL device's index.
  nDevice = 7;
  D3DFEUserPreferences("App", nullptr, nullptr, nullptr, PREF_NO_TNL_DEVICE);
  EXPECT_EQ(nDevice, 1);
  SetUp();
  // With no HAL device in the list the choice ends at index 0. The 1 left by SetUp would now point
  // past the list.
  nDevices[0] = 1;  // the RGB device alone
  D3DFEUserPreferences("App", nullptr, nullptr, nullptr, PREF_NO_TNL_DEVICE);
  EXPECT_EQ(nDevice, 0);
}

}  // namespace
