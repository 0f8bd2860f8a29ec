// The menu bar, check marks, accelerators and the commands they send.
#include "framework/menus.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "framework/capture.h"
#include "framework/framework.h"
#include "framework/wndproc.h"

namespace {

// Texts of the application's menu: fetched into this much, at most MENU_TEXT_MAX of it.
constexpr int MENU_TEXT_SIZE = 128;
// Kept below MENU_TEXT_SIZE so that a text cut at this length still fits the buffer with its
// terminator.
constexpr int MENU_TEXT_MAX = 100;

// BuildFileMenu merges the popups this accepts and AppendApplicationPopups skips them, so both
// must use the same test or a popup would appear twice or not at all. Only these two spellings
// count, in any case; "F&ile" is an ordinary popup.
bool IsFileMenuText(const char* text) {
  return strcasecmp(text, "File") == 0 || strcasecmp(text, "&File") == 0;
}

// Null when nDriver and nDevice do not name an entry in the tables, so callers must test the
// result before using it.
const DeviceInfo* CurrentDevice() {
  return D3DFEValidDevice(nDriver, nDevice) ? &DeviceList[nDriver][nDevice] : nullptr;
}

bool IsTnLHalDevice(const DeviceInfo& dev) {
  return dev.D3DDeviceDesc.deviceGUID == IID_IDirect3DTnLHalDevice;
}

// Appends the items of one application popup to hFileMenu, in their order. Plain items are
// recreated with the same identifier, so the application still receives its own commands. Submenus
// are attached by handle, not copied, and so belong to two menus at once; destroying one parent
// would destroy them for the other too.
void AppendFileItems(HMENU appFile) {
  char text[MENU_TEXT_SIZE];
  int count = GetMenuItemCount(appFile);
  for (int j = 0; j < count; ++j) {
    // Emptied on each round so that an item without text, such as a separator, does not take the
    // text of the item before it.
    text[0] = '\0';
    GetMenuStringA(appFile, static_cast<UINT>(j), text, MENU_TEXT_MAX, MF_BYPOSITION);
    if (HMENU sub = GetSubMenu(appFile, j)) {
      AppendMenuA(hFileMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text);
    } else {
      UINT state = GetMenuState(appFile, static_cast<UINT>(j), MF_BYPOSITION);
      // GetMenuState reports a missing item as -1, which read as flags would have every bit set.
      if (state == static_cast<UINT>(-1)) state = 0;
      // Keeps only the bits that carry over to AppendMenuA. MF_STRING is zero, so adding it leaves
      // a separator a separator.
      state &= MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK |
               MF_MENUBREAK;
      AppendMenuA(hFileMenu, MF_STRING | state, GetMenuItemID(appFile, j), text);
    }
  }
  AppendMenuA(hFileMenu, MF_SEPARATOR, 0, nullptr);
}

void BuildFileMenu() {
  hFileMenu = CreatePopupMenu();
  if (!hFileMenu) {
    D3DFELog(LOG_WARNING, "Failed to create System menu in BuildMenus().\n");
  } else {
    AppendMenuA(hMainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(hFileMenu), "&File");
    if (hAppMenu) {
      char text[MENU_TEXT_SIZE];
      int count = GetMenuItemCount(hAppMenu);
      for (int i = 0; i < count; ++i) {
        text[0] = '\0';
        GetMenuStringA(hAppMenu, static_cast<UINT>(i), text, MENU_TEXT_MAX, MF_BYPOSITION);
        HMENU sub = GetSubMenu(hAppMenu, i);
        if (sub && IsFileMenuText(text)) AppendFileItems(sub);
      }
    }
  }
  AppendMenuA(hFileMenu, MF_STRING, IDM_SCREEN_CAPTURE, "&Screen capture\tF12");
  AppendMenuA(hFileMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(hFileMenu, MF_STRING, IDM_EXIT, "&Exit\tAlt+F4");
}

void BuildDevicesMenu() {
  hDevicesMenu = CreatePopupMenu();
  if (!hDevicesMenu) {
    D3DFELog(LOG_WARNING, "Failed to create Devices menu in D3DFEBuildMenus().\n");
    return;
  }
  AppendMenuA(hMainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(hDevicesMenu), "&Devices");
  // The range starts as the whole driver table and a preference narrows it to index 0 or 1;
  // primary wins if both bits are set. The extra test against nDrivers in the loop leaves the list
  // empty when the chosen driver does not exist, as with secondary only on a machine with one
  // driver.
  int first = 0, last = nDrivers - 1;
  if (dwPreferences & PREF_PRIMARY_ONLY) {
    first = last = 0;
  } else if (dwPreferences & PREF_SECONDARY_ONLY) {
    first = last = 1;
  }
  for (int i = first; i <= last && i < nDrivers; ++i)
    AppendMenuA(hDevicesMenu, MF_STRING, IDM_DRIVER + i, DriverList[i].szDescription);
  AppendMenuA(hDevicesMenu, MF_SEPARATOR, 0, nullptr);
  // The devices listed are those of the current driver, so without a valid one the menu ends at
  // the separator.
  if (!D3DFEValidDriver(nDriver)) return;
  for (int j = 0; j < nDevices[nDriver]; ++j) {
    const DeviceInfo& dev = DeviceList[nDriver][j];
    // A skipped device leaves a gap in the identifiers. The others keep IDM_DEVICE plus their
    // table index, which D3DFEMenuCommand subtracts again to find the device.
    if ((dwPreferences & PREF_NO_TNL_DEVICE) && IsTnLHalDevice(dev)) continue;
    AppendMenuA(hDevicesMenu, MF_STRING, IDM_DEVICE + j, dev.szName);
  }
}

void BuildBufferingMenu() {
  hBufferingMenu = CreatePopupMenu();
  if (!hBufferingMenu) {
    D3DFELog(LOG_WARNING, "Failed to create Buffering menu in D3DFEBuildMenus().\n");
    return;
  }
  AppendMenuA(hMainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(hBufferingMenu), "&Buffering");

  // D3DFEMenuCommand repeats this capability test, since F4 sends IDM_VSYNC even when the item is
  // absent.
  if (D3DFEValidDriver(nDriver) && (DriverList[nDriver].DDCaps.dwCaps2 & DDCAPS2_FLIPNOVSYNC)) {
    AppendMenuA(hBufferingMenu, MF_STRING, IDM_VSYNC, "&VSync\tF4");
    AppendMenuA(hBufferingMenu, MF_SEPARATOR, 0, nullptr);
  }

  // Either lock bit fixes the setting, so the switch and the list of formats both disappear.
  bool zGroup = !(dwPreferences & (PREF_LOCK_ZBUFFER_ON | PREF_LOCK_ZBUFFER_OFF));
  if (zGroup) {
    AppendMenuA(hBufferingMenu, MF_STRING, IDM_ZBUFFER, "&Z Buffer\tF5");
    const DeviceInfo* dev = CurrentDevice();
    // A single format offers no choice, so the list appears from two formats up.
    if (dev && dev->nZBufferFormats >= 2) {
      char text[64];
      for (int k = 0; k < dev->nZBufferFormats; ++k) {
        const DDPIXELFORMAT& f = dev->ZBufferFormat[k];
        if (f.dwFlags & DDPF_STENCILBUFFER) {
          if (!(dwPreferences & PREF_STENCIL)) continue;
          // The last part tells which field sits in the higher bits. With a depth mask of
          // 0xFFFFFF00 and a stencil mask of 0x000000FF the text is "ZBuffer Z:24 S:8  (ZS)".
          snprintf(text, sizeof(text), "ZBuffer Z:%d S:%d  (%s)", D3DFECountBits(f.dwZBitMask),
                   D3DFECountBits(f.dwStencilBitMask),
                   f.dwZBitMask > f.dwStencilBitMask ? "ZS" : "SZ");
        } else {
          snprintf(text, sizeof(text), "ZBuffer %d bits", static_cast<int>(f.dwZBufferBitDepth));
        }
        AppendMenuA(hBufferingMenu, MF_STRING, IDM_ZBUFFER_FORMAT + k, text);
      }
    }
  }

  bool bufferGroup = !(dwPreferences & (PREF_LOCK_SINGLE_BUFFER | PREF_LOCK_DOUBLE_BUFFER |
                                        PREF_LOCK_TRIPLE_BUFFER));
  if (bufferGroup) {
    AppendMenuA(hBufferingMenu, MF_SEPARATOR, 0, nullptr);
    if (!(dwPreferences & PREF_NO_SINGLE_BUFFER))
      AppendMenuA(hBufferingMenu, MF_STRING, IDM_SINGLE_BUFFER, "&Single Buffer");
    AppendMenuA(hBufferingMenu, MF_STRING, IDM_DOUBLE_BUFFER, "&Double Buffer");
    if (!(dwPreferences & PREF_NO_TRIPLE_BUFFER))
      AppendMenuA(hBufferingMenu, MF_STRING, IDM_TRIPLE_BUFFER, "&Triple Buffer");
  }

  bool clearGroup = !(dwPreferences & (PREF_LOCK_CLEAR_ON | PREF_LOCK_CLEAR_OFF));
  if (clearGroup) {
    AppendMenuA(hBufferingMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(hBufferingMenu, MF_STRING, IDM_CLEAR, "&Clear\tF6");
  }

  // Nothing left to choose: a popup holding only VSync is not worth a title on the bar.
  if (!zGroup && !bufferGroup && !clearGroup) {
    int count = GetMenuItemCount(hMainMenu);
    for (int i = 0; i < count; ++i) {
      // The popup was attached to the bar at the start, so its position is looked up by handle.
      if (GetSubMenu(hMainMenu, i) == hBufferingMenu) {
        DeleteMenu(hMainMenu, static_cast<UINT>(i), MF_BYPOSITION);
        break;
      }
    }
    // DeleteMenu already destroys a popup it removes; this covers the case where it was not found
    // on the bar. The null handle then makes D3DFEUpdateMenus and GreyByMemory pass over the
    // buffering items.
    if (IsMenu(hBufferingMenu)) DestroyMenu(hBufferingMenu);
    hBufferingMenu = nullptr;
  }
}

void BuildModesMenu() {
  hModesMenu = CreatePopupMenu();
  if (!hModesMenu) {
    D3DFELog(LOG_WARNING, "Failed to create Modes menu in D3DFEBuildMenus().\n");
    return;
  }
  AppendMenuA(hMainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(hModesMenu), "&Modes");
  if (!(dwPreferences & PREF_LOCK_FULLSCREEN)) {
    AppendMenuA(hModesMenu, MF_STRING, IDM_FULLSCREEN, "&Full Screen\tAlt+Enter");
    AppendMenuA(hModesMenu, MF_SEPARATOR, 0, nullptr);
  }
  if (!D3DFEValidDriver(nDriver)) return;
  char text[48];
  for (int m = 0; m < nModes[nDriver]; ++m) {
    const ModeInfo& mode = ModeList[nDriver][m];
    // Only the width counts: 1024x768 stays and 1280x720 goes. The identifiers still follow the
    // index in ModeList, gaps included.
    if ((dwPreferences & PREF_MODES_UP_TO_1024) && mode.dwWidth > 1024) continue;
    snprintf(text, sizeof(text), "%ux%ux%u", mode.dwWidth, mode.dwHeight, mode.dwBPP);
    AppendMenuA(hModesMenu, MF_STRING, IDM_MODE + m, text);
  }
}

// Puts the application's other popups after the framework's, attached by handle. An item directly
// on the application's bar that opens no popup is left out.
void AppendApplicationPopups() {
  if (!hAppMenu) return;
  char text[MENU_TEXT_SIZE];
  int count = GetMenuItemCount(hAppMenu);
  for (int i = 0; i < count; ++i) {
    text[0] = '\0';
    GetMenuStringA(hAppMenu, static_cast<UINT>(i), text, MENU_TEXT_MAX, MF_BYPOSITION);
    if (IsFileMenuText(text)) continue;
    if (HMENU sub = GetSubMenu(hAppMenu, i))
      AppendMenuA(hMainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text);
  }
}

// The item is found by identifier, and Windows ignores one that is not in the menu. Callers can
// therefore run over whole tables without knowing which entries were left out, and may pass a null
// menu.
void SetCheck(HMENU menu, UINT id, bool on) {
  if (menu) CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void SetEnabled(HMENU menu, UINT id, bool on) {
  if (menu) EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// Greys what would not fit in video memory; see D3DFEUpdateMenus.
void GreyByMemory(const DriverInfo& drv, const DeviceInfo& dev) {
  DWORD W, H, B, N, M;
  // Full screen counts all the buffers of the display mode against total video memory. A window
  // counts one buffer of its own size at the desktop depth against the memory that is free now.
  if (bFullScreen && D3DFEValidMode(nDriver, nMode)) {
    const ModeInfo& mode = ModeList[nDriver][nMode];
    W = mode.dwWidth;
    H = mode.dwHeight;
    B = mode.dwBPP;
    N = static_cast<DWORD>(nBufferingMode);
    M = drv.dwTotalVideoMemory;
  } else {
    W = dwWindowWidth;
    H = dwWindowHeight;
    B = dwGDIBpp;
    N = 1;
    M = drv.dwFreeVideoMemory;
  }
  // Sizes are in bytes: 16 bits at 640x480 give 614400. The division comes last, so the product in
  // bits has to fit a DWORD.
  auto zsize = [&](DWORD z) -> DWORD { return z * W * H / 8; };
  DWORD csize = N * B * W * H / 8;
  bool unified = drv.bUnifiedMemory != 0;
  // With unified memory depth and colour share one pool and are added; otherwise the depth buffer
  // is measured alone against its own free pool.
  auto zDoesNotFit = [&](DWORD z) {
    return unified ? zsize(z) + csize > M : zsize(z) > drv.dwFreeZBufferMemory;
  };

  if (hBufferingMenu) {
    // While the depth buffer is off, the question is whether it can be switched on, judged by the
    // first format. While it is on, each format offered is judged separately.
    if (!bZBuffer) {
      DWORD z0 = dev.nZBufferFormats > 0 ? dev.ZBufferFormat[0].dwZBufferBitDepth : 0;
      if (zDoesNotFit(z0)) SetEnabled(hBufferingMenu, IDM_ZBUFFER, false);
    } else {
      for (int k = 0; k < dev.nZBufferFormats; ++k) {
        const DDPIXELFORMAT& f = dev.ZBufferFormat[k];
        if ((f.dwFlags & DDPF_STENCILBUFFER) && !(dwPreferences & PREF_STENCIL)) continue;
        if (zDoesNotFit(f.dwZBufferBitDepth)) SetEnabled(hBufferingMenu, IDM_ZBUFFER_FORMAT + k, false);
      }
    }
  }

  // Stays 0 when no valid format is in use, so the depth buffer then adds nothing to the sums
  // below.
  DWORD zc = 0;
  if (nZBufferFormat >= 0 && nZBufferFormat < dev.nZBufferFormats)
    zc = dev.ZBufferFormat[nZBufferFormat].dwZBufferBitDepth;

  if (bFullScreen && hBufferingMenu) {
    DWORD m2 = M;
    // What the depth buffer leaves for colour. Without the test the unsigned subtraction would
    // wrap to a huge number and nothing would be greyed.
    if (bZBuffer && unified) m2 = zsize(zc) > M ? 0 : M - zsize(zc);
    // At 640x480x16 two buffers take 1228800 bytes and three take 1843200, so with 1500000 left
    // only triple buffering is greyed.
    if (2 * B * W * H / 8 > m2) SetEnabled(hBufferingMenu, IDM_DOUBLE_BUFFER, false);
    if (3 * B * W * H / 8 > m2) SetEnabled(hBufferingMenu, IDM_TRIPLE_BUFFER, false);
  }

  // Each mode is judged with the current number of buffers and depth format. For 1024x768x16,
  // double buffered with 16-bit depth, f is 3145728 and z is 1572864. In 4 MB (4194304) of unified
  // memory the sum is too large and the mode is greyed; with separate pools f fits and z is held
  // against the depth pool.
  for (int m = 0; m < nModes[nDriver]; ++m) {
    const ModeInfo& mode = ModeList[nDriver][m];
    DWORD w = mode.dwWidth, h = mode.dwHeight, b = mode.dwBPP;
    DWORD f = b * w * h * static_cast<DWORD>(nBufferingMode) / 8;
    DWORD z = zc * w * h / 8;
    bool grey;
    if (bZBuffer && unified)
      grey = z + f > drv.dwTotalVideoMemory;
    else if (bZBuffer)
      grey = f > drv.dwTotalVideoMemory || z > drv.dwFreeZBufferMemory;
    else
      grey = f > drv.dwTotalVideoMemory;
    if (grey) SetEnabled(hModesMenu, IDM_MODE + m, false);
  }
}

// The seven choices with one replaced, through the reconfiguration sequence.
struct Choices {
  // The initialisers read the globals at the moment a Choices is created, so create it just before
  // use and then change the field wanted. Apply hands over the addresses of these copies, not of
  // the globals.
  int driver = nDriver, fullScreen = bFullScreen, mode = nMode, zBuffer = bZBuffer;
  int zBufferFormat = nZBufferFormat, buffering = nBufferingMode, device = nDevice;
  BOOL Apply(int fromModesMenu) {
    return D3DFEReconfigure(&driver, &fullScreen, &mode, &zBuffer, &zBufferFormat, &buffering,
                            &device, fromModesMenu);
  }
};

// A command that picks a new depth format before the check: when the check refuses, the
// old configuration goes on and so must its format.
BOOL ReconfigureWithFormat(Choices c, int newFormat) {
  // The caller filled c before this point, so the new format has to go into both the global and c.
  int oldFormat = nZBufferFormat;
  nZBufferFormat = newFormat;
  c.zBufferFormat = newFormat;
  if (!c.Apply(0)) {
    nZBufferFormat = oldFormat;
    return 0;
  }
  return 1;
}

void StatusLine() {
  DWORD w, h, bpp;
  const char* buffering;
  if (bFullScreen && D3DFEValidMode(nDriver, nMode)) {
    const ModeInfo& mode = ModeList[nDriver][nMode];
    w = mode.dwWidth;
    h = mode.dwHeight;
    bpp = mode.dwBPP;
  } else {
    w = dwWindowWidth;
    h = dwWindowHeight;
    bpp = dwGDIBpp;
  }
  // In a window the buffering column stays empty. In full screen any mode other than 1 or 2 reads
  // as "TB".
  if (bFullScreen)
    buffering = nBufferingMode == 1 ? "SB" : nBufferingMode == 2 ? "DB" : "TB";
  else
    buffering = "";
  char line[64];
  // A full screen example: "640x480x16  Z  DB   60 fps".
  snprintf(line, sizeof(line), "%ux%ux%u  %s  %s   %d fps\n", w, h, bpp, bZBuffer ? "Z" : " ",
           buffering, nFramesPerSecond);
  D3DFELogLine(line);
}

}  // namespace

BOOL D3DFEBuildMenus(void) {
  if (dwPreferences & PREF_NO_MENUS) return 1;

  hMainMenu = CreateMenu();
  if (!hMainMenu) D3DFELog(LOG_WARNING, "Failed to create main menu in BuildMenus().\n");

  // The order of these calls is the order of the titles on the bar. Each appends to hMainMenu,
  // which must therefore exist first.
  BuildFileMenu();
  BuildDevicesMenu();
  BuildBufferingMenu();
  BuildModesMenu();
  AppendApplicationPopups();

  // Attaching a menu changes the client area and can bring size messages before SetMenu returns;
  // the flag is up for just that time.
  bIgnoreSizeMove = 1;
  SetMenu(hMainWnd, hMainMenu);
  DrawMenuBar(hMainWnd);
  bIgnoreSizeMove = 0;
  return 1;
}

// Sets every mark afresh from the globals, so it can be called after any change. Items are enabled
// first and greyed last, because GreyByMemory only ever greys: run earlier, its work would be
// undone here.
void D3DFEUpdateMenus(void) {
  if (dwPreferences & PREF_NO_MENUS) return;
  if (!D3DFEValidDriver(nDriver)) return;

  for (int i = 0; i < nDrivers; ++i) SetCheck(hDevicesMenu, IDM_DRIVER + i, false);
  SetCheck(hDevicesMenu, IDM_DRIVER + nDriver, true);
  for (int j = 0; j < nDevices[nDriver]; ++j) SetCheck(hDevicesMenu, IDM_DEVICE + j, false);
  if (nDevice >= 0) SetCheck(hDevicesMenu, IDM_DEVICE + nDevice, true);

  const DeviceInfo* dev = CurrentDevice();
  if (hBufferingMenu) {
    SetCheck(hBufferingMenu, IDM_VSYNC, bVSync);
    SetEnabled(hBufferingMenu, IDM_ZBUFFER, true);
    SetCheck(hBufferingMenu, IDM_ZBUFFER, bZBuffer);
    int formats = dev ? dev->nZBufferFormats : 0;
    for (int k = 0; k < formats; ++k) {
      // A format can be picked only while the depth buffer is on.
      SetEnabled(hBufferingMenu, IDM_ZBUFFER_FORMAT + k, bZBuffer);
      SetCheck(hBufferingMenu, IDM_ZBUFFER_FORMAT + k, false);
    }
    if (bZBuffer && nZBufferFormat >= 0) SetCheck(hBufferingMenu, IDM_ZBUFFER_FORMAT + nZBufferFormat, true);

    // Needs the three identifiers to be consecutive and in the order of nBufferingMode: mode 2
    // gives 39820 + 2 - 1 = 39821, double. In a window all three are greyed.
    for (UINT id = IDM_SINGLE_BUFFER; id <= IDM_TRIPLE_BUFFER; ++id) {
      SetCheck(hBufferingMenu, id, false);
      SetEnabled(hBufferingMenu, id, bFullScreen);
    }
    if (bFullScreen) {
      if (nBufferingMode >= 1 && nBufferingMode <= 3)
        SetCheck(hBufferingMenu, IDM_SINGLE_BUFFER + nBufferingMode - 1, true);
      else
        D3DFELog(LOG_WARNING, "Incorrect value for Buffering Mode\n");
    }
    SetCheck(hBufferingMenu, IDM_CLEAR, bClear);
  }

  for (int m = 0; m < nModes[nDriver]; ++m) SetCheck(hModesMenu, IDM_MODE + m, false);
  SetCheck(hModesMenu, IDM_FULLSCREEN, bFullScreen);
  if (bFullScreen && nMode >= 0) SetCheck(hModesMenu, IDM_MODE + nMode, true);

  // A mode stays enabled only if the device can render at its depth. With no device the mask is 0
  // and every mode is greyed.
  DWORD renderDepths = dev ? dev->D3DDeviceDesc.dwDeviceRenderBitDepth : 0;
  for (int m = 0; m < nModes[nDriver]; ++m) {
    DWORD ddbd = D3DFEBitDepthToDDBD(static_cast<int>(ModeList[nDriver][m].dwBPP));
    SetEnabled(hModesMenu, IDM_MODE + m, (renderDepths & ddbd) != 0);
  }

  // Software devices and PREF_NO_MEMORY_CHECK skip the memory test; the greying by depth above
  // still holds.
  if (!dev || !dev->bHardware || (dwPreferences & PREF_NO_MEMORY_CHECK)) return;
  GreyByMemory(DriverList[nDriver], *dev);
}

void D3DFEBuildAccelerators(void) {
  int n = 0;
  if (hAccel) {
    // With a null destination the call only returns the number of entries.
    n = CopyAcceleratorTableA(hAccel, nullptr, 0);
    if (n < 0) n = 0;
    // The application's table is taken whole or not at all, as the framework's entries must always
    // fit in AccelTable after it.
    if (n + FRAMEWORK_ACCELERATORS > MAX_ACCELERATORS) {
      D3DFELog(LOG_WARNING, "Number of accelerators is too high : disabling user accelerators\n");
      n = 0;
    } else if (n > 0) {
      n = CopyAcceleratorTableA(hAccel, AccelTable, n);
      if (n < 0) n = 0;
    }
  }
  static const ACCEL kFramework[FRAMEWORK_ACCELERATORS] = {
      {FALT | FVIRTKEY, VK_RETURN, IDM_FULLSCREEN}, {FVIRTKEY, VK_ESCAPE, IDM_EXIT},
      {FVIRTKEY, VK_TAB, IDM_STATUS},               {FVIRTKEY, VK_F4, IDM_VSYNC},
      {FVIRTKEY, VK_F5, IDM_ZBUFFER},               {FVIRTKEY, VK_F6, IDM_CLEAR},
      {FVIRTKEY, VK_F12, IDM_SCREEN_CAPTURE},
  };
  for (int i = 0; i < FRAMEWORK_ACCELERATORS; ++i) AccelTable[n + i] = kFramework[i];
  // From here hAccel names the joined table. A second call would take that for the application's
  // own and append the framework's entries again.
  hAccel = CreateAcceleratorTableA(AccelTable, n + FRAMEWORK_ACCELERATORS);
}

// The indexed identifiers are tested as ranges, so the MAX_ limits must keep them apart: drivers
// start at 29810 and devices at 29820, depth formats at 39811 and the buffering choices at 39820.
// A limit that grows past its gap would send one command to the wrong branch.
BOOL D3DFEMenuCommand(WORD id) {
  const DWORD stencil = dwPreferences & PREF_STENCIL;

  if (id == IDM_EXIT) {
    bPaused = 1;
    D3DFEQuit();
    return 1;
  }
  if (id == IDM_SCREEN_CAPTURE) {
    D3DFELog(LOG_INFO, "Screen capture occuring\n");
    // Leaving a menu can lose the surface; the next frame restores and redraws it first.
    IDirectDrawSurface7* source = D3DFECaptureSource();
    if (source && source->IsLost() == DDERR_SURFACELOST)
      bCapturePending = 1;
    else
      D3DFEScreenCapture(szCaptureDir);
    return 1;
  }
  if (id == IDM_STATUS) {
    StatusLine();
    return 1;
  }
  // Identifiers inside our ranges but past the tables are ours and do nothing: the check
  // must never be asked about a driver, device, format or mode that does not exist.
  if (id >= IDM_DRIVER && id < IDM_DRIVER + MAX_DRIVERS) {
    int i = id - IDM_DRIVER;
    if (i != nDriver && D3DFEValidDriver(i)) {
      Choices c;
      c.driver = i;
      // A format index has meaning only within one device's table, so a change of driver or device
      // chooses the format anew instead of keeping the old number.
      ReconfigureWithFormat(c, D3DFEChooseZBufferFormat(i, nDevice, stencil));
    }
    return 1;
  }
  if (id >= IDM_DEVICE && id < IDM_DEVICE + MAX_DEVICES) {
    int j = id - IDM_DEVICE;
    if (j != nDevice && D3DFEValidDevice(nDriver, j)) {
      Choices c;
      c.device = j;
      ReconfigureWithFormat(c, D3DFEChooseZBufferFormat(nDriver, j, stencil));
    }
    return 1;
  }
  if (id == IDM_VSYNC) {
    if (D3DFEValidDriver(nDriver) && (DriverList[nDriver].DDCaps.dwCaps2 & DDCAPS2_FLIPNOVSYNC)) {
      // Only the flag and its check mark change; nothing is set up again.
      bVSync = !bVSync;
      D3DFEUpdateMenus();
    }
    return 1;
  }
  if (id == IDM_ZBUFFER) {
    // F5 arrives whether or not the item is on the menu, so the preferences are tested again here.
    if (!(dwPreferences & (PREF_NO_MENUS | PREF_LOCK_ZBUFFER_ON | PREF_LOCK_ZBUFFER_OFF))) {
      Choices c;
      c.zBuffer = !bZBuffer;
      ReconfigureWithFormat(c, D3DFEChooseZBufferFormat(nDriver, nDevice, stencil));
    }
    return 1;
  }
  if (id >= IDM_ZBUFFER_FORMAT && id < IDM_ZBUFFER_FORMAT + MAX_ZBUFFER_FORMATS) {
    int k = id - IDM_ZBUFFER_FORMAT;
    const DeviceInfo* dev = CurrentDevice();
    if (k != nZBufferFormat && dev && k < dev->nZBufferFormats) {
      // The check is given the globals themselves, still holding the old format; k goes directly
      // to the set-up. A refusal leaves the running configuration in place. Once D3DFEReleaseAll
      // has run there is nothing to return to, so a failed set-up ends the program.
      if (D3DFECheckRenderingVariables(&nDriver, &bFullScreen, &nMode, &bZBuffer, &nZBufferFormat,
                                       &nBufferingMode, &nDevice, 0)) {
        D3DFEReleaseAll();
        if (!D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode, nDevice, k))
          D3DFEQuitOnFailure();
      }
    }
    return 1;
  }
  if (id >= IDM_SINGLE_BUFFER && id <= IDM_TRIPLE_BUFFER) {
    // Turns the identifier back into a buffer count: 39822 gives 3.
    int mode = id - IDM_SINGLE_BUFFER + 1;
    if (mode != nBufferingMode) {
      Choices c;
      c.buffering = mode;
      c.Apply(0);
    }
    return 1;
  }
  if (id == IDM_CLEAR) {
    // F6 also works without its menu item, hence the test of the locks here.
    if (!(dwPreferences & (PREF_NO_MENUS | PREF_LOCK_CLEAR_ON | PREF_LOCK_CLEAR_OFF))) {
      bClear = !bClear;
      D3DFEUpdateMenus();
    }
    return 1;
  }
  if (id == IDM_FULLSCREEN) {
    if (!(dwPreferences & PREF_NO_MENUS)) {
      Choices c;
      c.fullScreen = bFullScreen ? 0 : 1;
      c.Apply(0);
    }
    return 1;
  }
  if (id >= IDM_MODE && id < IDM_MODE + MAX_MODES) {
    int m = id - IDM_MODE;
    if (D3DFEValidMode(nDriver, m)) {
      Choices c;
      c.mode = m;
      // This is the one command that passes 1 for fromModesMenu. The mode is not compared with
      // nMode first, so choosing the current one also goes through Apply.
      c.Apply(1);
    }
    return 1;
  }
  return 0;
}
