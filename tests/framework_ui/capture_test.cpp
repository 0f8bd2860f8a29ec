// Screen capture: the file to the byte, source formats, names, every failure, real runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "framework/menus.h"
#include "tests/framework_ui/ui_helpers.h"

namespace {

using testapp::Result;

DDPIXELFORMAT Rgb(DWORD bits, DWORD r, DWORD g, DWORD b) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof(pf);
  pf.dwFlags = DDPF_RGB;
  pf.dwRGBBitCount = bits;
  pf.dwRBitMask = r;
  pf.dwGBitMask = g;
  pf.dwBBitMask = b;
  return pf;
}

const DDPIXELFORMAT k565 = Rgb(16, 0xF800, 0x07E0, 0x001F);
const DDPIXELFORMAT k555 = Rgb(16, 0x7C00, 0x03E0, 0x001F);
const DDPIXELFORMAT k888 = Rgb(24, 0xFF0000, 0xFF00, 0xFF);
const DDPIXELFORMAT kX888 = Rgb(32, 0xFF0000, 0xFF00, 0xFF);

// A window, a DirectDraw object and one system-memory surface standing in as the back
// buffer, on the real layers.
struct CaptureSurface {
  HWND window = nullptr;
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7* surface = nullptr;

  CaptureSurface(DWORD w, DWORD h, const DDPIXELFORMAT& pf) {
    testapp::reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "CaptureTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "CaptureTest", "capture", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                             nullptr, nullptr);
    if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr) != DD_OK) return;
    dd->SetCooperativeLevel(window, DDSCL_NORMAL);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = w;
    d.dwHeight = h;
    d.ddpfPixelFormat = pf;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    if (dd->CreateSurface(&d, &surface, nullptr) != DD_OK) surface = nullptr;
    pBackBuffer = surface;
    bFullScreen = 0;
    nBufferingMode = 2;
  }
  ~CaptureSurface() {
    pBackBuffer = nullptr;
    if (surface) surface->Release();
    if (dd) dd->Release();
    if (window) DestroyWindow(window);
  }
  // pixel(x, y) is the raw value written at (x, y), y = 0 the top row.
  void Fill(const std::function<uint32_t(int, int)>& pixel) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const DWORD bytes = d.ddpfPixelFormat.dwRGBBitCount / 8;
    BYTE* base = static_cast<BYTE*>(d.lpSurface);
    for (DWORD y = 0; y < d.dwHeight; ++y)
      for (DWORD x = 0; x < d.dwWidth; ++x) {
        uint32_t v = pixel(static_cast<int>(x), static_cast<int>(y));
        memcpy(base + y * static_cast<size_t>(d.lPitch) + x * bytes, &v, bytes);
      }
    surface->Unlock(nullptr);
  }
};

uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint32_t U16(const std::vector<uint8_t>& f, size_t at) { return f[at] | f[at + 1] << 8; }

std::string Dir(const ui::TempDir& dir) { return dir.path + "/"; }

struct LayoutCase {
  const char* what;
  DDPIXELFORMAT pf;
  DWORD width, height;
  uint32_t top, bottom;                  // raw values: the top row, the other rows
  uint8_t topBgr[3], bottomBgr[3];       // what the file must hold for them
};

class CaptureLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(CaptureLayout, WritesA24BitBottomUpBitmapToTheByte) {
  const LayoutCase& c = GetParam();
  ui::TempDir dir;
  CaptureSurface s(c.width, c.height, c.pf);
  ASSERT_NE(s.surface, nullptr);
  s.Fill([&](int, int y) { return y == 0 ? c.top : c.bottom; });
  unsigned beeps = win32::observe::beeps();
  ASSERT_TRUE(D3DFEScreenCapture(Dir(dir).c_str()));
  EXPECT_EQ(bPaused, 0);
  EXPECT_EQ(win32::observe::beeps(), beeps + 1);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"Screen00.bmp"});

  const std::vector<uint8_t> f = ui::ReadBytes(dir.file("Screen00.bmp"));
  const uint32_t row = c.width * 3 + c.width % 4;
  ASSERT_EQ(f.size(), 54 + row * c.height);
  const struct {
    size_t at, size;
    uint32_t value;
  } fields[] = {{0, 2, 0x4D42},     {2, 4, 54 + row * c.height}, {6, 4, 0},  {10, 4, 54},
                {14, 4, 40},        {18, 4, c.width},            {22, 4, c.height}, {26, 2, 1},
                {28, 2, 24},        {30, 4, 0},                  {34, 4, row * c.height},
                {38, 4, 0},         {42, 4, 0},                  {46, 4, 0}, {50, 4, 0}};
  for (const auto& field : fields)
    EXPECT_EQ(field.size == 2 ? U16(f, field.at) : U32(f, field.at), field.value) << "offset " << field.at;
  for (DWORD fileRow = 0; fileRow < c.height; ++fileRow) {
    const size_t start = 54 + fileRow * static_cast<size_t>(row);
    const bool top = fileRow == c.height - 1;  // the surface's last row is written first
    const uint8_t* want = top ? c.topBgr : c.bottomBgr;
    for (DWORD x = 0; x < c.width; x += c.width - 1) {
      EXPECT_EQ(f[start + x * 3 + 0], want[0]) << "row " << fileRow << " x " << x;
      EXPECT_EQ(f[start + x * 3 + 1], want[1]) << "row " << fileRow << " x " << x;
      EXPECT_EQ(f[start + x * 3 + 2], want[2]) << "row " << fileRow << " x " << x;
    }
    for (DWORD p = c.width * 3; p < row; ++p) EXPECT_EQ(f[start + p], 0) << "padding of row " << fileRow;
  }
  EXPECT_TRUE(testapp::has_lines(win32::observe::debug_output(),
                                 {"D3DTrellin : Saving " + Dir(dir) + "Screen00.bmp\n",
                                  "D3DTrellin : Screen capture successful\n"}));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CaptureLayout,
    testing::Values(
        // Each component scaled up by a shift: a 5-bit 31 becomes 248, a 6-bit 63 252.
        LayoutCase{"565 white over red", k565, 4, 2, 0xFFFF, 0xF800, {248, 252, 248}, {0, 0, 248}},
        LayoutCase{"565 green, width 101", k565, 101, 3, 0x07E0, 0x001F, {0, 252, 0}, {248, 0, 0}},
        LayoutCase{"555 white over red", k555, 6, 2, 0x7FFF, 0x7C00, {248, 248, 248}, {0, 0, 248}},
        LayoutCase{"555 green, width 3", k555, 3, 2, 0x03E0, 0x0001, {0, 248, 0}, {8, 0, 0}},
        LayoutCase{"24 bits as they are", k888, 5, 2, 0x112233, 0xA0B0C0, {0x33, 0x22, 0x11}, {0xC0, 0xB0, 0xA0}},
        LayoutCase{"32 bits, fourth byte dropped", kX888, 7, 2, 0xFF112233, 0x00A0B0C0, {0x33, 0x22, 0x11},
                   {0xC0, 0xB0, 0xA0}},
        LayoutCase{"640 x 480 has no padding", kX888, 640, 480, 0x010203, 0x040506, {3, 2, 1}, {6, 5, 4}}),
    [](const testing::TestParamInfo<LayoutCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Capture, TakesTheFirstFreeNameAndOverwritesScreen00WhenAllAreTaken) {
  ui::TempDir dir;
  CaptureSurface s(2, 2, kX888);
  ASSERT_NE(s.surface, nullptr);
  for (const char* name : {"Screen00.bmp", "Screen01.bmp", "Screen03.bmp"}) ui::WriteBytes(dir.file(name), {1});
  ASSERT_TRUE(D3DFEScreenCapture(Dir(dir).c_str()));
  ASSERT_TRUE(D3DFEScreenCapture(Dir(dir).c_str()));
  EXPECT_EQ(ui::ReadBytes(dir.file("Screen02.bmp")).size(), 70u);  // the gap first
  EXPECT_EQ(ui::ReadBytes(dir.file("Screen03.bmp")).size(), 1u);
  EXPECT_EQ(ui::ReadBytes(dir.file("Screen04.bmp")).size(), 70u);

  for (int n = 0; n < 100; ++n) {
    char name[16];
    snprintf(name, sizeof(name), "Screen%02d.bmp", n);
    ui::WriteBytes(dir.file(name), {1});
  }
  win32::observe::clear_debug_output();
  ASSERT_TRUE(D3DFEScreenCapture(Dir(dir).c_str()));
  EXPECT_TRUE(testapp::has_lines(win32::observe::debug_output(),
                                 {"D3DTrellin *WARNING* : Overwriting Screen00.bmp\n",
                                  "D3DTrellin : Saving " + Dir(dir) + "Screen00.bmp\n"}));
  EXPECT_EQ(ui::ReadBytes(dir.file("Screen00.bmp")).size(), 70u);
  EXPECT_EQ(ui::ReadBytes(dir.file("Screen01.bmp")).size(), 1u);
  EXPECT_EQ(dir.list().size(), 100u);
}

TEST(Capture, EveryFailureLeavesNoFileAndRenderingGoesOn) {
  struct Case {
    const char* what;
    machine::fault::Rule rule;
    const char* line;  // %s: the capture's path
  } cases[] = {
      {"GetSurfaceDesc", {.op = "GetSurfaceDesc", .nth = 1, .times = 1, .result = E_FAIL},
       "D3DTrellin *WARNING* : GetSurfaceDesc() failed in D3DFEScreenCapture()\n"},
      {"Lock", {.op = "Lock", .nth = 1, .times = 1, .result = E_FAIL},
       "D3DTrellin *WARNING* : Lock() failed in D3DFEScreenCapture().\n"},
      {"Unlock", {.op = "Unlock", .nth = 1, .times = 1, .result = E_FAIL},
       "D3DTrellin *WARNING* : Unlock() failed in D3DFEScreenCapture.\n"},
      {"open", {.op = "fopen", .nth = 1, .times = 1, .result = 1, .name = ".tmp"},
       "D3DTrellin *WARNING* : Unable to write %s.\n"},
      {"file header", {.op = "fwrite", .nth = 1, .times = 1, .result = 1},
       "D3DTrellin *WARNING* : Error in writing BITMAPFILEHEADER in %s.\n"},
      {"information header", {.op = "fwrite", .nth = 2, .times = 1, .result = 1},
       "D3DTrellin *WARNING* : Error in writing BITMAPINFOHEADER in %s.\n"},
      {"half way through the rows", {.op = "fwrite", .nth = 4, .times = 1, .result = 1},
       "D3DTrellin *WARNING* : Error in writing %s.\n"},
      // A full disk often shows only when the buffered bytes go out at the close.
      {"close", {.op = "fclose", .nth = 1, .times = 1, .result = 1}, "D3DTrellin *WARNING* : Error in closing %s.\n"},
      {"rename", {.op = "rename", .nth = 1, .times = 1, .result = 1}, "D3DTrellin *WARNING* : Unable to write %s.\n"},
  };
  for (const Case& c : cases) {
    ui::TempDir dir;
    CaptureSurface s(5, 4, k565);
    ASSERT_NE(s.surface, nullptr);
    machine::fault::arm(c.rule);
    unsigned beeps = win32::observe::beeps();
    win32::observe::clear_debug_output();
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(D3DFEScreenCapture(Dir(dir).c_str()));
    machine::fault::disarm_all();
    EXPECT_EQ(bPaused, 0);
    EXPECT_EQ(win32::observe::beeps(), beeps);
    EXPECT_TRUE(dir.list().empty()) << dir.list().front();
    char line[512];
    snprintf(line, sizeof(line), c.line, (Dir(dir) + "Screen00.bmp").c_str());
    EXPECT_TRUE(testapp::has_lines(win32::observe::debug_output(), {line})) << win32::observe::debug_output();
    EXPECT_EQ(win32::observe::debug_output().find("Screen capture successful"), std::string::npos);
  }
}

TEST(Capture, MissingDirectoryFailsAndTheRunGoesOn) {
  ui::TempDir dir;
  testapp::Run run;
  run.command_line = "-CAPTURE=1 -CAPTURE_DIR=" + dir.path + "/none -AUTOKILL_TIME=3";
  Result r = testapp::run(run);
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin *WARNING* : Unable to write "})) << r.log;
  EXPECT_EQ(r.frames_drawn, 4);
  EXPECT_EQ(r.exit_code, 555);
  EXPECT_TRUE(dir.list().empty());
}

TEST(Capture, CommandLineDirectoryIsFoundWhateverItsCase) {
  // The command line reaches us upper-cased, with a backslash added.
  ui::TempDir dir;
  std::filesystem::create_directory(dir.file("Shots"));
  testapp::Run run;
  run.command_line = "-CAPTURE=1 -CAPTURE_DIR=" + dir.path + "/Shots -AUTOKILL_TIME=2";
  Result r = testapp::run(run);
  EXPECT_EQ(r.exit_code, 555);
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin : Screen capture successful\n"})) << r.log;
  ASSERT_EQ(ui::ReadBytes(dir.file("Shots/Screen00.bmp")).size(), 921654u);  // the 640 x 480 window
  EXPECT_EQ(std::filesystem::directory_iterator(dir.file("Shots"))->path().filename(), "Screen00.bmp");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"Shots"});
}

TEST(Capture, F12CapturesWhatWasDrawn) {
  ui::TempDir dir;
  ui::ChangeDir cd(dir.path);
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=4";
  run.input_script = ui::Key(2, "F12");
  run.app.on_render = [](int) {
    D3DRECT whole = {0, 0, static_cast<LONG>(dwWindowWidth), static_cast<LONG>(dwWindowHeight)};
    pD3DDevice->Clear(1, &whole, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0);
  };
  Result r = testapp::run(run);
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin : Screen capture occuring\n", "D3DTrellin : Saving Screen00.bmp\n",
                                         "D3DTrellin : Screen capture successful\n"}))
      << r.log;
  std::vector<uint8_t> f = ui::ReadBytes(dir.file("Screen00.bmp"));
  ASSERT_EQ(f.size(), 921654u);
  EXPECT_EQ(f[54], 0x99);
  EXPECT_EQ(f[55], 0x66);
  EXPECT_EQ(f[56], 0x33);
  EXPECT_EQ(r.exit_code, 555);
}

TEST(Capture, FullScreenSingleBufferingReadsThePrimary) {
  ui::TempDir dir;
  testapp::Run run;
  run.command_line = "-FULLSCREEN -BUFFER=1 -CAPTURE=0 -CAPTURE_DIR=" + dir.path + " -AUTOKILL_TIME=1";
  DWORD w = 0, h = 0;
  run.app.on_render = [&](int) {
    w = ModeList[nDriver][nMode].dwWidth;
    h = ModeList[nDriver][nMode].dwHeight;
  };
  Result r = testapp::run(run);
  ASSERT_EQ(r.exit_code, 555) << r.log;
  std::vector<uint8_t> f = ui::ReadBytes(dir.file("Screen00.bmp"));
  ASSERT_GE(f.size(), 54u);
  EXPECT_EQ(U32(f, 18), w);
  EXPECT_EQ(U32(f, 22), h);
  EXPECT_EQ(pPrimary, nullptr);  // released at the end like everything else
}

// Leaving a menu in full screen on a driver that cannot render in a window loses the primary,
// and the command arrives before a frame restores it: the capture waits for that frame.
TEST(Capture, MenuCommandAfterTheMenuLostThePrimary) {
  ui::TempDir dir;
  ui::ChangeDir cd(dir.path);
  testapp::Run run;
  run.profile = "no-windowed.json";
  run.command_line = "-FULLSCREEN -BUFFER=1 -AUTOKILL_TIME=6";
  run.input_script = "3 menu 19803\n";
  run.app.on_render = [](int) {
    pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0);
  };
  Result r = testapp::run(run);
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin : Screen capture occuring\n",
                                         "D3DTrellin : Screen capture successful\n"}))
      << r.log;
  std::vector<uint8_t> f = ui::ReadBytes(dir.file("Screen00.bmp"));
  ASSERT_GE(f.size(), 57u);
  // The mode is 16 bits deep: each channel keeps its top 5 or 6 bits.
  EXPECT_NEAR(f[54], 0x99, 8);
  EXPECT_NEAR(f[55], 0x66, 8);
  EXPECT_NEAR(f[56], 0x33, 8);
  EXPECT_EQ(r.exit_code, 555) << r.log;
}

}  // namespace
