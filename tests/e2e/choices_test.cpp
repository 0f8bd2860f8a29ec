// What a user asks for that cannot be had as asked: a full-screen mode too large for the card,
// settings the program does not understand. The run goes on with what it says it uses.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

constexpr int AUTOKILL_STATUS = 555 & 0xFF;
const char* const END = "D3DTrellin : End of program\n";

// ---- a mode too large for the card ------------------------------------------------------------

struct BigModeCase {
  const char* name;
  const char* args;
  const char* script;  // "" or an input script
};

class BigMode : public testing::TestWithParam<BigModeCase> {};

// Triple-buffered 3840 x 2160 x 32 needs 99.5 MB of a 64 MB card: every device offers the
// safe mode, as the HAL device does, instead of failing its set-up, at the start or from the
// Modes menu (the first of this driver's sorted modes).
TEST_P(BigMode, SoftwareDevicesFallBackAsTheHalDeviceDoes) {
  const BigModeCase& b = GetParam();
  const fs::path dir = fresh_dir();
  write_file(dir / "uhd.json", R"({"desktop": {"width": 3840, "height": 2160, "bpp": 32},
    "drivers": [{"description": "Primary Display Driver", "name": "display",
                 "modes": [[640, 480, 16], [3840, 2160, 32]]}]})");
  std::string env = std::string(HEADLESS) + " TABLEFOG_MACHINE=uhd.json";
  if (*b.script) {
    write_file(dir / "input.txt", b.script);
    env += " TABLEFOG_INPUT=input.txt";
  }
  Child c = start(dir, env, std::string(b.args) + " BUFFER=3 AUTOKILL_TIME=6");
  int status = finish(c, 60);
  const std::string err = slurp(c.err());
  EXPECT_EQ(status, AUTOKILL_STATUS << 8) << err;
  EXPECT_NE(err.find("Not enough memory to set this display mode with this 3D device.\nPress OK to use "
                     "safe mode (640*480*16)"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("*ERROR*"), std::string::npos) << err;
}

const char* const AT_START = "FULLSCREEN WIDTH=3840 HEIGHT=2160 BPP=32";
// The menu cases start in full screen: a window may be as large as the desktop, so a window
// no longer falls into full screen on this machine by itself.
#define SAFE_MODE "FULLSCREEN WIDTH=640 HEIGHT=480 BPP=16"

INSTANTIATE_TEST_SUITE_P(
    Modes, BigMode,
    testing::Values(BigModeCase{"HAL", AT_START, ""}, BigModeCase{"RGB", "RGBDEVICE FULLSCREEN WIDTH=3840 HEIGHT=2160 BPP=32", ""},
                    BigModeCase{"Reference", "REFDEVICE FULLSCREEN WIDTH=3840 HEIGHT=2160 BPP=32", ""},
                    BigModeCase{"RGBFromTheModesMenu", "RGBDEVICE " SAFE_MODE, "3 menu 49810\n"},
                    BigModeCase{"ReferenceFromTheModesMenu", "REFDEVICE " SAFE_MODE, "3 menu 49810\n"}),
    [](const testing::TestParamInfo<BigModeCase>& i) { return std::string(i.param.name); });

// ---- settings ---------------------------------------------------------------------------------

struct SettingCase {
  const char* name;
  const char* env;
  const char* args;
  const char* said;
  int exit_status = AUTOKILL_STATUS;
};

class Settings : public testing::TestWithParam<SettingCase> {};

// A setting that is not understood is said once, with its value and what is used instead.
TEST_P(Settings, NotUnderstoodAreSaidOnce) {
  const SettingCase& s = GetParam();
  const fs::path dir = fresh_dir();
  Child c = start(dir, std::string(HEADLESS) + " " + s.env, s.args);
  ASSERT_EQ(finish(c, 60), s.exit_status << 8) << slurp(c.err());
  const std::string err = slurp(c.err());
  EXPECT_EQ(count(err, s.said), 1u) << err;
  EXPECT_EQ(count(err, "is not understood"), 1u) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Host, Settings,
    testing::Values(
        SettingCase{"Vblank", "TABLEFOG_VBLANK=30", "AUTOKILL_TIME=3",
                    "tablefog: TABLEFOG_VBLANK=30 is not understood; an emulated 60 Hz vertical "
                    "blank is used (off or 60)\n"},
        SettingCase{"NegativeFrameLimit", "", "AUTOKILL AUTOKILL_TIME=-5",
                    "tablefog: AUTOKILL_TIME= is not understood; it is ignored (a number must "
                    "follow the \"=\", and a hyphen starts a new word)\n"},
        SettingCase{"WordFrameLimit", "", "AUTOKILL_TIME=ten AUTOKILL_TIME=3",
                    "tablefog: AUTOKILL_TIME=TEN is not understood; it is ignored"},
        // One driver: the warning box about the secondary one, and the run ends at once.
        SettingCase{"MessageBoxes", "TABLEFOG_MSGBOX=yes", "SECONDARY",
                    "tablefog: TABLEFOG_MSGBOX=yes is not understood; boxes are answered as "
                    "without it (ok, cancel or interactive)\n",
                    1}),
    [](const testing::TestParamInfo<SettingCase>& i) { return std::string(i.param.name); });

}  // namespace
