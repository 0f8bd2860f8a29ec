// The command line: options, separators, upper-casing, removal from the application's
// string, and the limits of line, value and directory.
#include <gtest/gtest.h>

#include <string>

#include "tests/framework/testapp.h"

namespace {

// Driver 0 with the usual modes, deepest first, as enumeration leaves them.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testapp::reset());
    const ModeInfo modes[] = {{1024, 768, 32}, {800, 600, 32}, {640, 480, 32},
                              {1024, 768, 16}, {800, 600, 16}, {640, 480, 16}};
    nDrivers = 1;
    nModes[0] = 6;
    for (int i = 0; i < 6; ++i) ModeList[0][i] = modes[i];
    nDefaultMode[0] = 5;
    nDriver = 0;
    nMode = 5;
  }

  static std::string Strip(const char* line) {
    char out[CMDLINE_SIZE];
    D3DFEStripOptions(line, out);
    return out;
  }
};

TEST_F(CommandLine, RemoveOptionTakesTheFollowingCharacter) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"-A -B -C", "-B", "-A -C"},
      {"-A -B", "-B", "-A "},            // at the end only the pattern goes
      {"-A -B -C", "-X", "-A -B -C"},    // absent: unchanged
      {"-AB -A -C", "-A", " -A -C"},     // the first occurrence, even inside a word
      {"-a -A", "-A", "-a "},            // case-sensitive
  };
  for (const Case& c : cases) {
    char text[64];
    snprintf(text, sizeof(text), "%s", c.text);
    D3DFERemoveOption(text, c.pattern);
    EXPECT_STREQ(text, c.expected) << c.text << " minus " << c.pattern;
  }
}

TEST_F(CommandLine, StripLeavesTheApplicationItsOwnWords) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"-AUTOKILL -mine -WIDTH=640", "-MINE "},
      {"-fullscreen -secondary -nomemorycheck -rgbdevice -refdevice -x", "-X"},
      // BUFFER=, DEPTH= and STENCIL= stay; so do options written without their hyphen.
      {"-BUFFER=1 -DEPTH=16 -STENCIL=8 AUTOKILL", "-BUFFER=1 -DEPTH=16 -STENCIL=8 AUTOKILL"},
      {"-capture=3 -capture_dir=c:\\shots -autokill_time=9 -setting=2 -bpp=16 -height=5 -y",
       "-Y"},
      {"-CAPTURE_DIR=\"C:\\SHOTS\" -Z", "-Z"},
      // AUTOKILL_TIME= is not the plain word AUTOKILL.
      {"-AUTOKILL_TIME=50 -A", "-A"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Strip(c.line), c.expected) << c.line;

  char untouched[] = "keep";
  D3DFEStripOptions(nullptr, untouched);
  EXPECT_STREQ(untouched, "");
  D3DFEStripOptions("-AUTOKILL", nullptr);  // no buffer: nothing happens
}

TEST_F(CommandLine, FullScreenSizeChoosesAMode) {
  struct Case {
    const char* line;
    int mode;
  } cases[] = {
      {"-fullscreen -width=800 -height=600", 4},          // 16 bits when BPP= is absent
      {"-fullscreen -width=800 -height=600 -bpp=32", 1},
      {"-fullscreen -width=800 -height=600 -bpp=8", 4},   // BPP=8 counts as not given
      {"-fullscreen -width=800", 5},                      // both sizes are needed
      {"-fullscreen -width=720 -height=400", 5},          // no such mode: unchanged
  };
  for (const Case& c : cases) {
    SetUp();
    D3DFEParseCommandLine(c.line);
    EXPECT_EQ(nMode, c.mode) << c.line;
    EXPECT_EQ(dwWindowWidth, 640u) << c.line;
  }
}

TEST_F(CommandLine, WindowSizeIsTakenAsGiven) {
  D3DFEParseCommandLine("-WIDTH=800 -HEIGHT=600");
  EXPECT_EQ(dwWindowWidth, 800u);
  EXPECT_EQ(dwWindowHeight, 600u);
  EXPECT_EQ(bCustomWindowSize, 1);
  EXPECT_EQ(nMode, 5);

  SetUp();
  D3DFEParseCommandLine("-WIDTH=5000");  // limited later, by the check
  EXPECT_EQ(dwWindowWidth, 5000u);
  EXPECT_EQ(dwWindowHeight, 480u);

  SetUp();
  D3DFEParseCommandLine("-WIDTH=0 -HEIGHT=-20");
  EXPECT_EQ(dwWindowWidth, 640u);
  EXPECT_EQ(dwWindowHeight, 480u);
  EXPECT_EQ(bCustomWindowSize, 1);  // set in any case in a window
}

TEST_F(CommandLine, NumericOptions) {
  struct Case {
    const char* line;
    DWORD prefs;  // application's bits before the line
    int buffering, zDepth, stencil, capture, autoKill, autoKillFrames;
    DWORD prefsAfter;
  } cases[] = {
      {"-BUFFER=4 -BUFFER=0", 0, 2, 0, 0, -1, 0, 20, 0},
      {"-BUFFER=1", PREF_LOCK_DOUBLE_BUFFER | PREF_NO_SINGLE_BUFFER | PREF_ZBUFFER, 1, 0, 0, -1,
       0, 20, PREF_ZBUFFER},
      {"-BUFFER=2", PREF_TRIPLE_BUFFER, 2, 0, 0, -1, 0, 20, 0},
      {"-DEPTH=20 -STENCIL=3", 0, 2, 0, 0, -1, 0, 20, 0},
      {"-DEPTH=24 -STENCIL=8", 0, 2, 24, 8, -1, 0, 20, 0},
      {"-CAPTURE=0", 0, 2, 0, 0, 0, 0, 20, 0},
      {"-CAPTURE=x", 0, 2, 0, 0, -1, 0, 20, 0},  // not a number: unchanged
      {"-AUTOKILL", 0, 2, 0, 0, -1, 1, 20, 0},
      {"-AUTOKILL_TIME=100", 0, 2, 0, 0, -1, 1, 100, 0},
      {"-autokill_time=7x", 0, 2, 0, 0, -1, 1, 7, 0},  // leading digits
  };
  for (const Case& c : cases) {
    SetUp();
    dwPreferences = c.prefs;
    D3DFEParseCommandLine(c.line);
    EXPECT_EQ(nBufferingMode, c.buffering) << c.line;
    EXPECT_EQ(nRequestedZDepth, c.zDepth) << c.line;
    EXPECT_EQ(nRequestedStencilDepth, c.stencil) << c.line;
    EXPECT_EQ(nCaptureFrame, c.capture) << c.line;
    EXPECT_EQ(bAutoKill, c.autoKill) << c.line;
    EXPECT_EQ(nAutoKillFrames, c.autoKillFrames) << c.line;
    EXPECT_EQ(dwPreferences, c.prefsAfter) << c.line;
  }
}

TEST_F(CommandLine, DeviceWordsInOrder) {
  D3DFEParseCommandLine("-RGBDEVICE -REFDEVICE");
  EXPECT_EQ(dwPreferences, PREF_RGB_DEVICE | PREF_REF_DEVICE);
  SetUp();
  dwPreferences = PREF_REF_DEVICE;  // the application's
  D3DFEParseCommandLine("-REFDEVICE -RGBDEVICE");
  EXPECT_EQ(dwPreferences, PREF_RGB_DEVICE);
  SetUp();
  D3DFEParseCommandLine("fullscreen--secondary  nomemorycheck");
  EXPECT_EQ(dwPreferences, PREF_FULLSCREEN | PREF_USE_SECONDARY | PREF_NO_MEMORY_CHECK);
}

TEST_F(CommandLine, CaptureDirectory) {
  struct Case {
    const char* line;
    const char* dir;
  } cases[] = {
      {"-CAPTURE_DIR=c:\\shots\\today", "C:\\SHOTS\\TODAY\\"},
      {"-CAPTURE_DIR=c:\\my-shots", "C:\\MY\\"},             // the hyphen ends the word
      {"-CAPTURE_DIR=c:\\my shots", "C:\\MY\\"},             // so does the space
      {"-CAPTURE_DIR=\"c:\\shots\" -x", "C:\\SHOTS\\"},
      {"-CAPTURE_DIR=\"c:\\open", "C:\\OPEN\\"},             // no closing quote
  };
  for (const Case& c : cases) {
    SetUp();
    D3DFEParseCommandLine(c.line);
    EXPECT_STREQ(szCaptureDir, c.dir) << c.line;
  }
}

TEST_F(CommandLine, LimitsCutOrRefuseWithALogLine) {
  // A directory of 254 characters fits with its backslash; 255 is refused.
  std::string fits(254, 'D'), tooLong(255, 'D');
  D3DFEParseCommandLine(("-CAPTURE_DIR=" + fits).c_str());
  EXPECT_EQ(std::string(szCaptureDir), fits + "\\");
  win32::observe::clear_debug_output();
  D3DFEParseCommandLine(("-CAPTURE_DIR=" + tooLong).c_str());
  EXPECT_EQ(std::string(szCaptureDir), fits + "\\");  // unchanged
  EXPECT_NE(win32::observe::debug_output().find("CAPTURE_DIR longer than 254"), std::string::npos);
  EXPECT_EQ(Strip(("-CAPTURE_DIR=" + tooLong).c_str()), "-CAPTURE_DIR=" + tooLong);

  // A value of 31 characters is read; 32 is refused and left to the application.
  SetUp();
  std::string value31 = "1" + std::string(30, '0'), value32 = "2" + std::string(31, '0');
  D3DFEParseCommandLine(("-CAPTURE=" + value31).c_str());
  EXPECT_EQ(nCaptureFrame, 2147483647);  // saturated, not wrapped
  win32::observe::clear_debug_output();
  D3DFEParseCommandLine(("-CAPTURE=" + value32 + " -AUTOKILL").c_str());
  EXPECT_EQ(nCaptureFrame, 2147483647);
  EXPECT_EQ(bAutoKill, 1);
  EXPECT_NE(win32::observe::debug_output().find("longer than 31 characters"), std::string::npos);
  EXPECT_EQ(Strip(("-CAPTURE=" + value32 + " -A").c_str()), "-CAPTURE=" + value32 + " -A");

  // Past 299 characters the line is cut before the word that crosses the limit.
  SetUp();
  std::string filler(290, 'X');
  std::string line = filler + " -AUTOKILL_TIME=12345";  // crosses 299
  win32::observe::clear_debug_output();
  D3DFEParseCommandLine(line.c_str());
  EXPECT_EQ(bAutoKill, 0);
  EXPECT_EQ(nAutoKillFrames, 20);
  EXPECT_NE(win32::observe::debug_output().find("Command line longer than 299"),
            std::string::npos);
  EXPECT_EQ(Strip(line.c_str()), filler + " -");
  std::string huge;
  while (huge.size() < 3000) huge += "-AB";
  EXPECT_EQ(Strip(huge.c_str()), huge.substr(0, 298));  // the crossing word is dropped
}

}  // namespace
