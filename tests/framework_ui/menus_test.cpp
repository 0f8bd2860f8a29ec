// Menus, check marks, greying, accelerators and every command with its condition.
#include <gtest/gtest.h>

#include <regex>

#include "framework/menus.h"
#include "tests/framework_ui/ui_helpers.h"

namespace {

using testapp::Result;
using Lines = std::vector<std::string>;

// Modes listed out of order, a HAL that renders only at 32 bits, two plain depth formats.
const char* kSmallMachine = R"({"drivers": [{
  "modes": [[640, 480, 16], [800, 600, 32], [1280, 1024, 32]],
  "devices": ["RGB", {"type": "HAL", "render_depths": [32]}, "REF", "NULL"],
  "depth_formats": [[16, 0], [32, 0]]}]})";

size_t InitViewCount(const Result& r) { return static_cast<size_t>(testapp::count(r.hooks, "InitView")); }

// The bar as it stands while frame `frame` is drawn (marks are set once the set-up ends).
struct Snapshot {
  Lines titles, file, devices, buffering, modes;
};

void Take(Snapshot* s) {
  s->titles = ui::BarTitles(hMainMenu);
  s->file = ui::PopupLines(hMainMenu, "&File");
  s->devices = ui::PopupLines(hMainMenu, "&Devices");
  s->buffering = ui::PopupLines(hMainMenu, "&Buffering");
  s->modes = ui::PopupLines(hMainMenu, "&Modes");
}

TEST(Menus, TreeOfAWindowedStartWithMarksAndGreying) {
  Snapshot s;
  testapp::Run run;
  run.profile = kSmallMachine;
  run.command_line = "-AUTOKILL_TIME=1";
  run.app.on_render = [&](int frame) {
    if (frame == 0) Take(&s);
  };
  Result r = testapp::run(run);
  ASSERT_EQ(r.exit_code, 555);
  EXPECT_EQ(s.titles, (Lines{"&File", "&Devices", "&Buffering", "&Modes"}));
  EXPECT_EQ(s.file, (Lines{"19803 &Screen capture\tF12", "-", "19802 &Exit\tAlt+F4"}));
  EXPECT_EQ(s.devices, (Lines{"29810 Primary Display Driver [C]", "-", "29820 RGB Emulation",
                              "29821 Direct3D HAL [C]", "29822 Reference Rasterizer"}));
  // In a window the buffering modes are greyed; with the depth buffer off, so are its formats.
  EXPECT_EQ(s.buffering,
            (Lines{"39805 &VSync\tF4 [C]", "-", "39810 &Z Buffer\tF5", "39811 ZBuffer 16 bits [G]",
                   "39812 ZBuffer 32 bits [G]", "-", "39820 &Single Buffer [G]",
                   "39821 &Double Buffer [G]", "39822 &Triple Buffer [G]", "-", "39823 &Clear\tF6"}));
  // Deepest first; the HAL cannot render the 16-bit mode.
  EXPECT_EQ(s.modes, (Lines{"49809 &Full Screen\tAlt+Enter", "-", "49810 1280x1024x32",
                            "49811 800x600x32", "49812 640x480x16 [G]"}));
}

TEST(Menus, FullScreenMarksAndGreysWhatMemoryCannotHold) {
  // 1024 x 768 x 32 double buffered without a depth buffer: 6291456 bytes for two buffers,
  // 9437184 for three, 1572864 for a 16-bit depth buffer.
  struct Case {
    DWORD total;
    bool zGreyed, doubleGreyed, tripleGreyed;
  } cases[] = {{8388608, false, false, true}, {7000000, true, false, true}, {20000000, false, false, false}};
  for (const Case& c : cases) {
    Snapshot s;
    HMENU bar = nullptr;
    bool zGreyed = false, doubleGreyed = false, tripleGreyed = false, singleGreyed = true;
    bool bigModeGreyed = false, smallModeGreyed = true;
    testapp::Run run;
    run.command_line = "-FULLSCREEN -AUTOKILL_TIME=1";
    run.app.on_start = [&] {
      D3DFEUserPreferences("_DefaultScreenWidth", nullptr, nullptr, nullptr, 1024);
      D3DFEUserPreferences("_DefaultScreenHeight", nullptr, nullptr, nullptr, 768);
      D3DFEUserPreferences("_DefaultScreenBPP", nullptr, nullptr, nullptr, 32);
      DriverList[0].dwTotalVideoMemory = c.total;
    };
    run.app.on_render = [&](int frame) {
      if (frame != 0) return;
      Take(&s);
      bar = hMainMenu;
      zGreyed = ui::Greyed(bar, IDM_ZBUFFER);
      singleGreyed = ui::Greyed(bar, IDM_SINGLE_BUFFER);
      doubleGreyed = ui::Greyed(bar, IDM_DOUBLE_BUFFER);
      tripleGreyed = ui::Greyed(bar, IDM_TRIPLE_BUFFER);
      int big = D3DFEFindMode(nDriver, 1024, 768, 32), small = D3DFEFindMode(nDriver, 640, 480, 32);
      bigModeGreyed = ui::Greyed(bar, IDM_MODE + big);
      smallModeGreyed = ui::Greyed(bar, IDM_MODE + small);
    };
    Result r = testapp::run(run);
    SCOPED_TRACE(c.total);
    ASSERT_EQ(r.exit_code, 555) << r.log;
    EXPECT_EQ(zGreyed, c.zGreyed);
    EXPECT_FALSE(singleGreyed);
    EXPECT_EQ(doubleGreyed, c.doubleGreyed);
    EXPECT_EQ(tripleGreyed, c.tripleGreyed);
    EXPECT_FALSE(bigModeGreyed);
    EXPECT_FALSE(smallModeGreyed);
    // Full screen: its item and the current mode checked, double buffering checked.
    EXPECT_EQ(s.modes[0], "49809 &Full Screen\tAlt+Enter [C]");
    EXPECT_TRUE(std::find(s.buffering.begin(), s.buffering.end(),
                          std::string("39821 &Double Buffer") + (c.doubleGreyed ? " [GC]" : " [C]")) !=
                s.buffering.end());
  }
}

TEST(Menus, ApplicationPopupsAreMergedAndSurviveEveryRebuild) {
  struct Case {
    const char* title;
    bool merged;
  } cases[] = {{"&File", true}, {"&file", true}, {"FILE", true}, {"F&ile", false}};
  for (const Case& c : cases) {
    HMENU appFile = nullptr, recent = nullptr, tools = nullptr;
    std::vector<Snapshot> seen;
    testapp::Run run;
    run.command_line = "-AUTOKILL_TIME=6";
    run.input_script = ui::Menu(2, IDM_FULLSCREEN) + ui::Menu(4, IDM_FULLSCREEN);
    run.app.on_start = [&] {
      HMENU bar = CreateMenu();
      appFile = CreatePopupMenu();
      AppendMenuA(appFile, MF_STRING, 100, "Open");
      AppendMenuA(appFile, MF_STRING | MF_GRAYED, 101, "Save");
      recent = CreatePopupMenu();
      AppendMenuA(recent, MF_STRING, 200, "Recent 1");
      AppendMenuA(appFile, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "Recent");
      AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(appFile), c.title);
      tools = CreatePopupMenu();
      AppendMenuA(tools, MF_STRING, 300, "Wire");
      AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "Tools");
      D3DFEUserPreferences("Merge", bar, nullptr, nullptr, 0);
    };
    int lastView = -1;
    run.app.on_render = [&](int) {
      int views = testapp::count(testapp::hooks(), "InitView");
      if (views == lastView) return;
      lastView = views;
      seen.emplace_back();
      Take(&seen.back());
    };
    Result r = testapp::run(run);
    SCOPED_TRACE(c.title);
    ASSERT_EQ(r.exit_code, 555);
    ASSERT_EQ(seen.size(), 3u);  // window, full screen, window again
    const Lines frameworkFile = {"19803 &Screen capture\tF12", "-", "19802 &Exit\tAlt+F4"};
    Lines file = frameworkFile, titles = {"&File", "&Devices", "&Buffering", "&Modes"};
    if (c.merged) {
      file = {"100 Open", "101 Save [G]", "Recent >", "  200 Recent 1", "-"};
      file.insert(file.end(), frameworkFile.begin(), frameworkFile.end());
    } else {
      titles.push_back(c.title);
    }
    titles.push_back("Tools");
    for (const Snapshot& s : seen) {
      EXPECT_EQ(s.titles, titles);
      EXPECT_EQ(s.file, file);
    }
    // The application's menus outlive the framework's last release.
    EXPECT_TRUE(IsMenu(appFile));
    EXPECT_TRUE(IsMenu(recent));
    EXPECT_TRUE(IsMenu(tools));
    EXPECT_EQ(GetMenuItemCount(recent), 1);
    EXPECT_EQ(GetMenuItemCount(tools), 1);
  }
}

TEST(Menus, DevicesMenuFollowsTheDriverPreferences) {
  struct Case {
    const char* profile;
    DWORD prefs;
    Lines devices;
  } cases[] = {
      {"tnl-hal.json", 0,
       {"29810 Primary Display Driver [C]", "-", "29820 RGB Emulation", "29821 Direct3D HAL",
        "29822 Direct3D TnL HAL [C]", "29823 Reference Rasterizer"}},
      // Without the T&L device the others keep their numbers, and the HAL is chosen.
      {"tnl-hal.json", PREF_NO_TNL_DEVICE,
       {"29810 Primary Display Driver [C]", "-", "29820 RGB Emulation", "29821 Direct3D HAL [C]",
        "29823 Reference Rasterizer"}},
      {"two-drivers.json", PREF_PRIMARY_ONLY,
       {"29810 Primary Display Driver [C]", "-", "29820 RGB Emulation", "29821 Direct3D HAL [C]",
        "29822 Reference Rasterizer"}},
      {"two-drivers.json", 0,
       {"29810 Primary Display Driver [C]", "29811 Second 3D card", "-", "29820 RGB Emulation",
        "29821 Direct3D HAL [C]", "29822 Reference Rasterizer"}},
  };
  for (const Case& c : cases) {
    Lines devices;
    testapp::Run run;
    run.profile = c.profile;
    run.command_line = "-AUTOKILL_TIME=0";
    run.app.on_start = [&] { D3DFEUserPreferences("Devices", nullptr, nullptr, nullptr, c.prefs); };
    run.app.on_render = [&](int) { devices = ui::PopupLines(hMainMenu, "&Devices"); };
    Result r = testapp::run(run);
    SCOPED_TRACE(testing::Message() << c.profile << " prefs 0x" << std::hex << c.prefs);
    EXPECT_EQ(r.exit_code, 555) << r.log;
    EXPECT_EQ(devices, c.devices);
  }
}

TEST(Menus, DepthFormatItemsListStencilFormatsOnlyWhenAskedFor) {
  // Hand-made tables: a 16-bit format and one with 24 depth and 8 stencil bits, the depth
  // either above (ZS) or below (SZ) the stencil.
  struct Case {
    DWORD prefs;
    DWORD zMask, stencilMask;
    int formats;
    Lines items;
  } cases[] = {
      {0, 0xFFFFFF00, 0xFF, 2, {"39810 &Z Buffer\tF5", "39811 ZBuffer 16 bits"}},
      {PREF_STENCIL, 0xFFFFFF00, 0xFF, 2,
       {"39810 &Z Buffer\tF5", "39811 ZBuffer 16 bits", "39812 ZBuffer Z:24 S:8  (ZS)"}},
      {PREF_STENCIL, 0x00FFFFFF, 0xFF000000, 2,
       {"39810 &Z Buffer\tF5", "39811 ZBuffer 16 bits", "39812 ZBuffer Z:24 S:8  (SZ)"}},
      {PREF_STENCIL, 0xFFFFFF00, 0xFF, 1, {"39810 &Z Buffer\tF5"}},  // one format: no list
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(testapp::reset());
    dwPreferences = c.prefs | PREF_LOCK_SINGLE_BUFFER | PREF_LOCK_CLEAR_ON;
    nDrivers = 1;
    nDriver = 0;
    nDevices[0] = 1;
    nDevice = 0;
    DeviceInfo& dev = DeviceList[0][0];
    dev.nZBufferFormats = c.formats;
    dev.ZBufferFormat[0] = DDPIXELFORMAT{};
    dev.ZBufferFormat[0].dwFlags = DDPF_ZBUFFER;
    dev.ZBufferFormat[0].dwZBufferBitDepth = 16;
    dev.ZBufferFormat[0].dwZBitMask = 0xFFFF;
    dev.ZBufferFormat[1] = DDPIXELFORMAT{};
    dev.ZBufferFormat[1].dwFlags = DDPF_ZBUFFER | DDPF_STENCILBUFFER;
    dev.ZBufferFormat[1].dwZBufferBitDepth = 32;
    dev.ZBufferFormat[1].dwStencilBitDepth = 8;
    dev.ZBufferFormat[1].dwZBitMask = c.zMask;
    dev.ZBufferFormat[1].dwStencilBitMask = c.stencilMask;
    ASSERT_TRUE(D3DFEBuildMenus());
    EXPECT_EQ(ui::PopupLines(hMainMenu, "&Buffering"), c.items);
    DestroyMenu(hMainMenu);
    hMainMenu = nullptr;
  }
}

TEST(Menus, BufferingPopupDisappearsWhenEverythingInItIsLocked) {
  HMENU buffering = reinterpret_cast<HMENU>(1);
  Lines titles;
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=0";
  run.app.on_start = [] {
    D3DFEUserPreferences("Locked", nullptr, nullptr, nullptr,
                         PREF_LOCK_ZBUFFER_ON | PREF_LOCK_DOUBLE_BUFFER | PREF_LOCK_CLEAR_OFF);
  };
  run.app.on_render = [&](int) {
    titles = ui::BarTitles(hMainMenu);
    buffering = hBufferingMenu;
  };
  Result r = testapp::run(run);
  EXPECT_EQ(r.exit_code, 555);
  EXPECT_EQ(titles, (Lines{"&File", "&Devices", "&Modes"}));
  EXPECT_EQ(buffering, nullptr);
  EXPECT_EQ(win32::observe::live_objects().menus, 0);
}

TEST(Menus, NoMenusMeansNoBar) {
  HMENU bar = reinterpret_cast<HMENU>(1), attached = reinterpret_cast<HMENU>(1);
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=0";
  run.app.on_start = [] { D3DFEUserPreferences("Bare", nullptr, nullptr, nullptr, PREF_NO_MENUS); };
  run.app.on_render = [&](int) {
    bar = hMainMenu;
    attached = GetMenu(hMainWnd);
  };
  Result r = testapp::run(run);
  EXPECT_EQ(r.exit_code, 555);
  EXPECT_EQ(bar, nullptr);
  EXPECT_EQ(attached, nullptr);
}

TEST(Accelerators, ApplicationTableIsKeptWhenAllFitIn50) {
  for (int n : {43, 44}) {
    int merged = -1, appAfter = -1;
    std::vector<ACCEL> entries;
    HACCEL appTable = nullptr;
    testapp::Run run;
    run.command_line = "-AUTOKILL_TIME=0";
    run.app.on_start = [&] {
      std::vector<ACCEL> table;
      for (int i = 0; i < n; ++i)
        table.push_back({FVIRTKEY | FCONTROL, static_cast<WORD>('A' + i % 26), static_cast<WORD>(1000 + i)});
      appTable = CreateAcceleratorTableA(table.data(), n);
      D3DFEUserPreferences("Keys", nullptr, appTable, nullptr, 0);
    };
    run.app.on_render = [&](int) {
      merged = CopyAcceleratorTableA(hAccel, nullptr, 0);
      entries.resize(static_cast<size_t>(merged));
      CopyAcceleratorTableA(hAccel, entries.data(), merged);
      appAfter = CopyAcceleratorTableA(appTable, nullptr, 0);
    };
    Result r = testapp::run(run);
    SCOPED_TRACE(n);
    const bool fits = n == 43;
    ASSERT_EQ(merged, fits ? 50 : 7);
    EXPECT_EQ(appAfter, n);  // copied, not destroyed
    EXPECT_EQ(r.log.find("D3DTrellin *WARNING* : Number of accelerators is too high : disabling user "
                         "accelerators\n") != std::string::npos,
              !fits);
    if (fits) {
      EXPECT_EQ(entries[42].cmd, 1042);
    }
    const ACCEL ours[7] = {{FALT | FVIRTKEY, VK_RETURN, 49809}, {FVIRTKEY, VK_ESCAPE, 19802},
                           {FVIRTKEY, VK_TAB, 19804},           {FVIRTKEY, VK_F4, 39805},
                           {FVIRTKEY, VK_F5, 39810},            {FVIRTKEY, VK_F6, 39823},
                           {FVIRTKEY, VK_F12, 19803}};
    for (int i = 0; i < 7; ++i) {
      const ACCEL& e = entries[static_cast<size_t>(merged - 7 + i)];
      EXPECT_EQ(e.fVirt, ours[i].fVirt);
      EXPECT_EQ(e.key, ours[i].key);
      EXPECT_EQ(e.cmd, ours[i].cmd);
    }
  }
}

// Each command with its condition: what it changes, and whether Direct3D was rebuilt.
struct CommandCase {
  const char* what;
  std::string script;
  DWORD prefs = 0;
  const char* profile = "";
  std::vector<int> answers = {};
  std::function<bool()> state = [] { return true; };
  size_t initViews = 1;
};

class Commands : public testing::TestWithParam<CommandCase> {};

TEST_P(Commands, ActOnlyWhenTheirConditionHolds) {
  const CommandCase& c = GetParam();
  testapp::Run run;
  run.profile = c.profile;
  run.command_line = "-AUTOKILL_TIME=5";
  run.input_script = c.script;
  run.answers = c.answers;
  DWORD prefs = c.prefs;
  run.app.on_start = [prefs] { D3DFEUserPreferences("Commands", nullptr, nullptr, nullptr, prefs); };
  Result r = testapp::run(run);
  EXPECT_EQ(r.exit_code, 555) << r.log;
  EXPECT_EQ(InitViewCount(r), c.initViews) << testapp::names(r.hooks);
  EXPECT_TRUE(c.state()) << "state after " << c.what;
  EXPECT_EQ(r.live_ddraw, 0) << r.live_description;
}

const char* kNoVSync = R"({"drivers": [{"flip_novsync": false}]})";
const std::string kModeQuestion =
    "Your current GDI colour depth is 32 bpp\nand does not correspond to the selected resolution.\n"
    "Therefore you can not set this resolution in Window Mode.\nSelect OK to set this resolution in "
    "FullScreen mode.";

INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    testing::Values(
        CommandCase{"F4 toggles vsync", ui::Key(2, "F4"), 0, "", {}, [] { return bVSync == 0; }},
        CommandCase{"F4 needs FLIPNOVSYNC", ui::Key(2, "F4"), 0, kNoVSync, {}, [] { return bVSync == 1; }},
        CommandCase{"F5 toggles the depth buffer", ui::Key(2, "F5"), 0, "", {}, [] { return bZBuffer == 1; }, 2},
        CommandCase{"F5 locked", ui::Key(2, "F5"), PREF_LOCK_ZBUFFER_OFF, "", {}, [] { return bZBuffer == 0; }},
        CommandCase{"F5 without menus", ui::Key(2, "F5"), PREF_NO_MENUS, "", {}, [] { return bZBuffer == 0; }},
        CommandCase{"F6 toggles clear", ui::Key(2, "F6"), 0, "", {}, [] { return bClear == 1; }},
        CommandCase{"F6 locked", ui::Key(2, "F6"), PREF_LOCK_CLEAR_OFF, "", {}, [] { return bClear == 0; }},
        CommandCase{"F6 without menus", ui::Key(2, "F6"), PREF_NO_MENUS, "", {}, [] { return bClear == 0; }},
        CommandCase{"Alt+Enter", ui::Key(2, "alt+RETURN"), 0, "", {}, [] { return bFullScreen == 1; }, 2},
        CommandCase{"Alt+Enter twice", ui::Key(2, "alt+RETURN") + ui::Key(3, "alt+RETURN"), 0, "", {},
                    [] { return bFullScreen == 0; }, 3},
        CommandCase{"Alt+Enter without menus", ui::Key(2, "alt+RETURN"), PREF_NO_MENUS, "", {},
                    [] { return bFullScreen == 0; }},
        CommandCase{"full screen item hidden but obeyed", ui::Menu(2, IDM_FULLSCREEN), PREF_LOCK_FULLSCREEN,
                    "", {}, [] { return bFullScreen == 0; }, 2},
        CommandCase{"current driver", ui::Menu(2, IDM_DRIVER), 0, "", {}, [] { return nDriver == 0; }},
        CommandCase{"driver not in the table", ui::Menu(2, IDM_DRIVER + 3), 0, "", {}, [] { return nDriver == 0; }},
        CommandCase{"current device", ui::Menu(2, IDM_DEVICE + 1), 0, "", {}, [] { return nDevice == 1; }},
        CommandCase{"another device", ui::Menu(2, IDM_DEVICE + 0), 0, "", {}, [] { return nDevice == 0; }, 2},
        CommandCase{"device not in the table", ui::Menu(2, IDM_DEVICE + 9), 0, "", {}, [] { return nDevice == 1; }},
        CommandCase{"current buffering", ui::Menu(2, IDM_DOUBLE_BUFFER), 0, "", {},
                    [] { return nBufferingMode == 2; }},
        CommandCase{"another buffering", ui::Menu(2, IDM_TRIPLE_BUFFER), 0, "", {},
                    [] { return nBufferingMode == 3; }, 2},
        CommandCase{"current depth format", ui::Menu(2, IDM_ZBUFFER_FORMAT), PREF_ZBUFFER, "", {},
                    [] { return nZBufferFormat == 0; }},
        CommandCase{"another depth format", ui::Menu(2, IDM_ZBUFFER_FORMAT + 1), PREF_ZBUFFER, "", {},
                    [] { return nZBufferFormat == 1 && bZBuffer == 1; }, 2},
        CommandCase{"a mode of the desktop's depth resizes the window",
                    ui::Menu(2, IDM_MODE + 1), 0, kSmallMachine, {},
                    [] { return bFullScreen == 0 && dwWindowWidth == 800 && dwWindowHeight == 600; }, 2},
        CommandCase{"a mode of another depth, Cancel", ui::Menu(2, IDM_MODE + 2), 0, kSmallMachine,
                    {IDCANCEL}, [] { return bFullScreen == 0 && dwWindowWidth == 640; }},
        CommandCase{"a mode of another depth, OK", ui::Menu(2, IDM_MODE + 1), 0,
                    R"({"drivers": [{"modes": [[640, 480, 16], [800, 600, 32]]}]})", {IDOK},
                    [] { return bFullScreen == 1 && ModeList[0][nMode].dwBPP == 16; }, 2}),
    [](const testing::TestParamInfo<CommandCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Commands, CurrentModeAlwaysRebuilds) {
  testapp::Run run;
  run.command_line = "-FULLSCREEN -AUTOKILL_TIME=4";
  run.app.on_render = [&](int frame) {
    if (frame == 1) PostMessageA(hMainWnd, WM_COMMAND, IDM_MODE + nMode, 0);
  };
  Result r = testapp::run(run);
  EXPECT_EQ(r.exit_code, 555);
  EXPECT_EQ(InitViewCount(r), 2u) << testapp::names(r.hooks);
  EXPECT_TRUE(bFullScreen);
}

TEST(Menus, ModesTooLargeForVideoMemoryAreGreyedInAWindowToo) {
  // Double buffering is the default: 1024 x 768 x 32 needs 6291456 bytes, 640 x 480 x 32 2457600.
  bool bigGreyed = false, smallGreyed = true;
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=0";
  run.app.on_start = [] { DriverList[0].dwTotalVideoMemory = 3000000; };
  run.app.on_render = [&](int) {
    bigGreyed = ui::Greyed(hMainMenu, IDM_MODE + D3DFEFindMode(nDriver, 1024, 768, 32));
    smallGreyed = ui::Greyed(hMainMenu, IDM_MODE + D3DFEFindMode(nDriver, 640, 480, 32));
  };
  Result r = testapp::run(run);
  EXPECT_EQ(r.exit_code, 555);
  EXPECT_TRUE(bigGreyed);
  EXPECT_FALSE(smallGreyed);
}

TEST(Commands, ModeOfAnotherDepthAsksInAWindow) {
  testapp::Run run;
  run.profile = kSmallMachine;
  run.command_line = "-AUTOKILL_TIME=4";
  run.input_script = ui::Menu(2, IDM_MODE + 2);
  run.answers = {IDCANCEL};
  Result r = testapp::run(run);
  EXPECT_EQ(testapp::compare_boxes(r.boxes, {{kModeQuestion, MB_ICONWARNING, true, MB_OKCANCEL}}), "");
}

TEST(Commands, RefusedDeviceChangeKeepsTheDepthFormatInUse) {
  // With stencil preferred the HAL uses its format 1; the reference device's own choice would
  // be its format 0, but it cannot render at the desktop's 32 bits, so the change is refused.
  const char* profile = R"({"drivers": [{"devices": [
    "RGB", {"type": "HAL", "depth_formats": [[16, 0], [24, 8]]},
    {"type": "REF", "render_depths": [16], "depth_formats": [[24, 8]]}, "NULL"]}]})";
  testapp::Run run;
  run.profile = profile;
  run.command_line = "-AUTOKILL_TIME=4";
  run.input_script = ui::Menu(2, IDM_DEVICE + 2);
  int formatInUse = -1;
  run.app.on_start = [] {
    D3DFEUserPreferences("Refused", nullptr, nullptr, nullptr, PREF_STENCIL | PREF_ZBUFFER);
  };
  run.app.on_render = [&](int frame) {
    if (frame == 0) formatInUse = nZBufferFormat;
  };
  Result r = testapp::run(run);
  EXPECT_EQ(r.exit_code, 555);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].text, "GDI color depth (32 bpp) is not supported by this D3D device.\n");
  EXPECT_EQ(InitViewCount(r), 1u);
  EXPECT_EQ(formatInUse, 1);
  EXPECT_EQ(nDevice, 1);
  EXPECT_EQ(nZBufferFormat, formatInUse);
}

TEST(Commands, StatusLineGoesToTheDebuggerOutput) {
  struct Case {
    const char* command_line;
    DWORD prefs;
    const char* pattern;
  } cases[] = {
      {"-AUTOKILL_TIME=3", 0, "640x480x32        [0-9]+ fps\n"},
      {"-AUTOKILL_TIME=3", PREF_ZBUFFER, "640x480x32  Z     [0-9]+ fps\n"},
      {"-FULLSCREEN -AUTOKILL_TIME=3", PREF_ZBUFFER | PREF_TRIPLE_BUFFER, "640x480x(16|32)  Z  TB   [0-9]+ fps\n"},
      {"-FULLSCREEN -AUTOKILL_TIME=3", 0, "640x480x(16|32)     DB   [0-9]+ fps\n"},
  };
  for (const Case& c : cases) {
    testapp::Run run;
    run.command_line = c.command_line;
    run.input_script = ui::Key(1, "TAB");
    DWORD prefs = c.prefs;
    run.app.on_start = [prefs] { D3DFEUserPreferences("Status", nullptr, nullptr, nullptr, prefs); };
    Result r = testapp::run(run);
    SCOPED_TRACE(c.pattern);
    EXPECT_TRUE(std::regex_search(r.log, std::regex(c.pattern))) << r.log;
    EXPECT_TRUE(r.boxes.empty());
  }
}

}  // namespace
