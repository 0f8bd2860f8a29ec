// Direct3D set-up: the check that validates and repairs a requested configuration, the
// set-up that realises it, and the video-memory queries and estimates behind the check.
#include "framework/framework.h"

#include <cstdio>
#include <cstring>

// Turns a requested configuration into a running Direct3D 7 device in two stages.
// D3DFECheckRenderingVariables works on local copies, repairs or refuses them with the user's
// help, and writes them back when it succeeds. D3DFEInitialiseDirect3D stores the result in the
// shared globals and creates DirectDraw, surfaces, depth buffer, device and view in that order,
// each step using the ones before. A failed step returns 0 and leaves earlier objects in their
// globals for D3DFEReleaseAll. The same release has to come before another set-up, because the
// interface pointers are simply overwritten.
void D3DFEMeasureFreeMemory(IDirectDraw7* dd, DriverInfo* driver);  // enumerate.cpp

// A shortage can be reported as lack of video memory or of memory in general. Callers use the
// answer to choose an error text that suggests a lower setting.
static bool IsOutOfMemory(HRESULT hr) {
  return hr == DDERR_OUTOFVIDEOMEMORY || hr == (HRESULT)E_OUTOFMEMORY;
}

// Depth bits of a format, 0 when the format does not exist (depth buffer off or none).
static DWORD DepthBits(int driver, int device, int format) {
  if (!D3DFEValidDevice(driver, device)) return 0;
  const DeviceInfo& info = DeviceList[driver][device];
  if (format < 0 || format >= info.nZBufferFormats) return 0;
  return info.ZBufferFormat[format].dwZBufferBitDepth;
}

// ---- memory ------------------------------------------------------------------------------

static DWORD QueryVideoMemory(IDirectDraw7* dd, DWORD caps, bool total) {
  // With the check switched off the driver is not asked at all, so this constant comes back even
  // when dd is null.
  if (dwPreferences & PREF_NO_MEMORY_CHECK) return NO_MEMORY_CHECK_BYTES;
  DDSCAPS2 ddscaps;
  memset(&ddscaps, 0, sizeof(ddscaps));
  ddscaps.dwCaps = caps;
  DWORD bytes = 0;
  // One call serves both queries: the figure that is not wanted gets a null pointer. A null dd is
  // turned into an error code and ends in the same warning and result of 0.
  HRESULT hr = dd ? dd->GetAvailableVidMem(&ddscaps, total ? &bytes : nullptr,
                                           total ? nullptr : &bytes)
                  : DDERR_INVALIDOBJECT;
  if (hr != DD_OK) {
    D3DFELog(LOG_WARNING, "GetAvailableVidMem() failed in %s()\n",
             total ? "D3DFETotalVideoMemoryInfo" : "D3DFEFreeVideoMemoryInfo");
    return 0;
  }
  return bytes;
}

DWORD D3DFEFreeVideoMemoryInfo(IDirectDraw7* dd, DWORD caps) {
  return QueryVideoMemory(dd, caps, false);
}

DWORD D3DFETotalVideoMemoryInfo(IDirectDraw7* dd, DWORD caps) {
  return QueryVideoMemory(dd, caps, true);
}

// Byte counts are taken in 64 bits so that a huge request can never wrap into a fit.
static uint64_t Bytes(DWORD width, DWORD height, DWORD bits, DWORD count = 1) {
  // The cast on the first factor carries the whole product into 64 bits. Two 640 x 480 buffers at
  // 16 bits give 640 * 480 * 16 * 2 / 8 = 1228800 bytes.
  return (uint64_t)width * height * bits * count / 8;
}

BOOL D3DFECheckWindowMemory(int driver, DWORD width, DWORD height, BOOL zBuffer,
                            DWORD zBits) {
  // Tested before the preference below, so PREF_NO_MEMORY_CHECK lifts the memory limit but not the
  // maximum window size.
  if (width > dwMaxWindowWidth || height > dwMaxWindowHeight) {
    D3DFELog(LOG_WARNING, "Window dimensions exceeds maximums.\n");
    return 0;
  }
  if (dwPreferences & PREF_NO_MEMORY_CHECK) return 1;
  if (!D3DFEValidDriver(driver)) return 0;
  const DriverInfo& info = DriverList[driver];
  uint64_t surface = Bytes(width, height, dwGDIBpp);
  uint64_t depth = Bytes(width, height, zBits);
  // With unified memory the colour surface and depth buffer draw on one pool and are added
  // together. At 640 x 480 with 16 bits each that is 614400 + 614400 = 1228800 bytes; with
  // separate pools each 614400 is compared with its own figure.
  if (info.bUnifiedMemory) {
    if (zBuffer) {
      if (surface + depth <= info.dwFreeVideoMemory) return 1;
      D3DFELog(LOG_WARNING, "Not enough memory for Z-Buffer.\n");
      return 0;
    }
    if (surface <= info.dwFreeVideoMemory) return 1;
    D3DFELog(LOG_WARNING, "Not enough memory for window surface.\n");
    return 0;
  }
  if (zBuffer && depth > info.dwFreeZBufferMemory) {
    D3DFELog(LOG_WARNING, "Not enough memory for Z-Buffer.\n");
    return 0;
  }
  if (surface <= info.dwFreeVideoMemory) return 1;
  D3DFELog(LOG_WARNING, "Not enough memory for window surface.\n");
  return 0;
}

// Counts every buffer of the flip chain but a single depth buffer. For 800 x 600 at 16 bits, three
// buffers take 2880000 bytes and a 16-bit depth buffer 960000, so unified memory must hold
// 3840000. The caller supplies the memory figures; the check below passes the driver's total for
// the frames, where the window check uses the free amount.
BOOL D3DFECheckFullScreenMemory(int driver, DWORD width, DWORD height, DWORD bpp,
                                BOOL zBuffer, DWORD zBits, DWORD bufferCount,
                                DWORD totalMemory, DWORD freeZBufferMemory) {
  if (dwPreferences & PREF_NO_MEMORY_CHECK) return 1;
  if (!D3DFEValidDriver(driver)) return 0;
  uint64_t frames = Bytes(width, height, bpp, bufferCount);
  uint64_t depth = Bytes(width, height, zBits);
  if (DriverList[driver].bUnifiedMemory) {
    if (zBuffer) {
      if (frames + depth <= totalMemory) return 1;
      D3DFELog(LOG_WARNING, "Not enough memory for Z-Buffer.\n");
      return 0;
    }
    if (frames <= totalMemory) return 1;
    D3DFELog(LOG_WARNING, "Not enough memory for frame buffer.\n");
    return 0;
  }
  if (zBuffer && depth > freeZBufferMemory) {
    D3DFELog(LOG_WARNING, "Not enough memory for Z-Buffer.\n");
    return 0;
  }
  if (frames <= totalMemory) return 1;
  D3DFELog(LOG_WARNING, "Not enough memory for frame buffer.\n");
  return 0;
}

// ---- the check ---------------------------------------------------------------------------

static int Ask(UINT icon, const char* text) {
  // MessageBoxA returns 0 when it cannot show the box. Callers compare with IDOK, so that counts
  // as a refusal.
  return MessageBoxA(hMainWnd, text, szAppName, icon | MB_OKCANCEL);
}

// Marks drawing as ready and unpaused and returns 0, so a refusal is a single return statement.
// The caller's arguments stay as they were, because they are written at the very end of the check.
static BOOL Cancel(bool cursorHidden) {
  if (cursorHidden) D3DFEShowCursor(0);
  bReady = 1;
  bPaused = 0;
  return 0;
}

// Steps run in an order that matters: choose a mode, settle window or full screen, settle the
// driver, then the depth format, then test colour depth and memory. Earlier steps may replace the
// driver, mode or device, so later ones must read the locals and not the arguments. Returns 1 with
// the repaired values written back, or 0.
BOOL D3DFECheckRenderingVariables(int* pDriverArg, int* pFullScreenArg, int* pModeArg,
                                  int* pZBufferArg, int* pZBufferFormatArg,
                                  int* pBufferingArg, int* pDeviceArg, int fromModesMenu) {
  int driver = *pDriverArg, fullScreen = *pFullScreenArg, mode = *pModeArg;
  int zBuffer = *pZBufferArg, zFormat = *pZBufferFormatArg;
  int buffering = *pBufferingArg, device = *pDeviceArg;

  // The message boxes below run their own message loop, so the frame-rate timer can fire in the
  // middle of the check; while paused it reports 0.
  bPaused = 1;
  if (bFullScreen) bReady = 0;
  if (bDisplayChanged) bReady = 0;

  // Indices outside the tables cannot be set up; refuse them rather than read past a table.
  if (!D3DFEValidDriver(driver) || !D3DFEValidDriver(nDriver)) {
    D3DFELog(LOG_ERROR, "No such display driver in D3DFECheckRenderingVariables()\n");
    return Cancel(false);
  }

  // Switching from a window to full screen looks for a mode of the window's size at the desktop's
  // depth: a 640 x 480 window on a 16-bit desktop looks for 640 x 480 x 16. Without a match (-1)
  // the driver's default mode is taken. A choice from the modes menu is kept.
  if (fullScreen && !bFullScreen && !fromModesMenu) {
    mode = D3DFEFindMode(driver, dwWindowWidth, dwWindowHeight, dwGDIBpp);
    if (mode == -1) mode = nDefaultMode[driver];
  }

  // In a window a chosen mode stands for a client size, and the display mode is not changed. It
  // therefore has to share the desktop's colour depth and fit in memory; otherwise the user is
  // offered the same mode in full screen.
  if (!fullScreen && fromModesMenu && D3DFEValidMode(driver, mode)) {
    const ModeInfo& m = ModeList[driver][mode];
    if (m.dwBPP != dwGDIBpp) {
      snprintf(szMessage, sizeof(szMessage),
               "Your current GDI colour depth is %u bpp\nand does not correspond to the "
               "selected resolution.\nTherefore you can not set this resolution in Window "
               "Mode.\nSelect OK to set this resolution in FullScreen mode.",
               (unsigned)dwGDIBpp);
      if (Ask(MB_ICONWARNING, szMessage) != IDOK) return Cancel(false);
      fullScreen = 1;
    } else if (D3DFECheckWindowMemory(driver, m.dwWidth, m.dwHeight, zBuffer,
                                      DepthBits(driver, device, zFormat))) {
      // D3DFEPlaceWindow reads these two globals, so they must be set before it is called.
      dwWindowWidth = m.dwWidth;
      dwWindowHeight = m.dwHeight;
      D3DFEPlaceWindow();
    } else {
      if (Ask(MB_ICONWARNING, "Your current GDI memory is not enough to set this window "
                              "size.\nSelect OK to enter FullScreen mode.") != IDOK) {
        return Cancel(false);
      }
      fullScreen = 1;
    }
  }

  // nDriver is the driver now in use, while driver is the one asked for. When the current one
  // cannot draw in a window, the request falls back to driver 0, and the exclusive hold on the
  // screen is given up first.
  if (!DriverList[nDriver].bCanRenderWindowed && !fullScreen) {
    D3DFEShowCursor(1);
    if (pDD) {
      bIgnoreSizeMove = 1;
      pDD->SetCooperativeLevel(hMainWnd, DDSCL_NORMAL);
      bIgnoreSizeMove = 0;
    }
    driver = 0;
    bReady = 0;
  }

  // Mode and device are indices into one driver's tables and mean something else under another
  // driver, so both are chosen afresh, including when the step above changed the driver.
  if (driver != nDriver) {
    mode = nDefaultMode[driver];
    device = D3DFEPreferredDevice(driver);
  }

  // A format is an index into one device's list: one asked for on another driver or device
  // means nothing here, and a device with no format at all draws without a depth buffer.
  if (D3DFEValidDevice(driver, device)) {
    const DeviceInfo& chosen = DeviceList[driver][device];
    // Compares with the original arguments to notice a driver or device replaced above. An index
    // that happens to be in range could still name a different format in the new list.
    if (driver != *pDriverArg || device != *pDeviceArg || zFormat < 0 ||
        zFormat >= chosen.nZBufferFormats) {
      zFormat = D3DFEChooseRequestedZBufferFormat(driver, device);
    }
    // The index alone cannot express an empty list, so the depth buffer itself is turned off. The
    // memory checks and the set-up then leave it out.
    if (zBuffer && chosen.nZBufferFormats == 0) {
      D3DFELog(LOG_WARNING, "This 3D device has no Z-Buffer format, Z-Buffer disabled.\n");
      zBuffer = 0;
    }
  }

  bool fullScreenChecks;
  // bFullScreen is the present state, so the question is put just when the program would have to
  // leave a window.
  if (!DriverList[driver].bCanRenderWindowed && !bFullScreen) {
    if (MessageBoxA(hMainWnd,
                    "This display driver requires a FullScreen mode.\nPress OK to enter "
                    "FullScreen mode\n",
                    szAppName, MB_ICONINFORMATION | MB_OKCANCEL) != IDOK) {
      return Cancel(false);
    }
    fullScreen = 1;
    fullScreenChecks = true;
  } else if (fullScreen) {
    fullScreenChecks = true;
  } else {
    if (dwWindowWidth > dwScreenWidth || dwWindowHeight > dwScreenHeight) {
      // Each side is limited by itself: a 1600 x 900 window on a 1280 x 1024 desktop becomes 1280
      // x 900.
      if (dwWindowWidth > dwScreenWidth) dwWindowWidth = dwScreenWidth;
      if (dwWindowHeight > dwScreenHeight) dwWindowHeight = dwScreenHeight;
      // The window was placed for the larger size; the set-up moves it to this one.
      D3DFEPlaceWindow();
    }
    fullScreenChecks = false;
  }

  if (!D3DFEValidMode(driver, mode) || !D3DFEValidDevice(driver, device)) {
    // Tested this late because the steps above may have replaced mode and device. The table reads
    // that follow rely on both being valid.
    D3DFELog(LOG_ERROR, "No such mode or device in D3DFECheckRenderingVariables()\n");
    return Cancel(false);
  }
  const DeviceInfo& dev = DeviceList[driver][device];
  const int safe = nDefaultMode[driver];

  // Offers the driver's default mode instead; false when the user declines.
  auto offer_safe_mode = [&](const char* reason) {
    // The cursor is brought up for the question and hidden again before the answer is looked at,
    // so both outcomes leave it hidden.
    D3DFEShowCursor(1);
    snprintf(szMessage, sizeof(szMessage), "%s\nPress OK to use safe mode (%u*%u*%u)", reason,
             (unsigned)ModeList[driver][safe].dwWidth, (unsigned)ModeList[driver][safe].dwHeight,
             (unsigned)ModeList[driver][safe].dwBPP);
    const int answer = Ask(MB_ICONWARNING, szMessage);
    D3DFEShowCursor(0);
    if (answer != IDOK) return false;
    mode = safe;
    return true;
  };

  // Every device's flip chain lives in video memory, so the memory check applies to software
  // devices too: a mode too large for the card is refused or replaced by the safe mode here,
  // not left to fail the set-up and end the run.
  if (fullScreenChecks) {
    // D3DFEBitDepthToDDBD gives the flag that is tested against the device's mask of supported
    // depths. The question comes last in the chain, so it appears just for an unsupported depth;
    // accepting it replaces mode and the check goes on.
    if (dev.bHardware &&
        !(dev.D3DDeviceDesc.dwDeviceRenderBitDepth &
          D3DFEBitDepthToDDBD((int)ModeList[driver][mode].dwBPP)) &&
        !offer_safe_mode("This 3D device does not support this color depth."))
      return Cancel(true);
    // Bound after the question above, so the memory test measures the safe mode if that was
    // accepted.
    const ModeInfo& m = ModeList[driver][mode];
    if (!D3DFECheckFullScreenMemory(driver, m.dwWidth, m.dwHeight, m.dwBPP, zBuffer,
                                    DepthBits(driver, device, zFormat), (DWORD)buffering,
                                    DriverList[driver].dwTotalVideoMemory,
                                    DriverList[driver].dwFreeZBufferMemory)) {
      if (!offer_safe_mode("Not enough memory to set this display mode with this 3D device."))
        return Cancel(true);
      // The safe mode goes with one front and one back buffer, so a request for three buffers
      // drops to two.
      buffering = 2;
    }
  }

  // A window is drawn at the desktop's depth, so the device must support that depth. Desktops
  // below 16 bits are refused even when the device's mask includes them.
  if (!fullScreen && (!(dev.D3DDeviceDesc.dwDeviceRenderBitDepth &
                        D3DFEBitDepthToDDBD((int)dwGDIBpp)) ||
                      dwGDIBpp < 16)) {
    snprintf(szMessage, sizeof(szMessage),
             "GDI color depth (%d bpp) is not supported by this D3D device.\n", (int)dwGDIBpp);
    D3DFELogLine(szMessage);
    D3DFEShowCursor(1);
    // Makes the GDI surface visible before the box is opened, as a flipped page could otherwise
    // cover it.
    D3DFEFlipToGDI();
    MessageBoxA(hMainWnd, szMessage, szAppName, MB_ICONWARNING | MB_OK);
    return Cancel(true);
  }

  *pDriverArg = driver;
  *pFullScreenArg = fullScreen;
  *pModeArg = mode;
  *pZBufferArg = zBuffer;
  *pZBufferFormatArg = zFormat;
  *pBufferingArg = buffering;
  *pDeviceArg = device;
  // Undoes the clearing at the top for full screen. In a window bReady is left alone, so it stays
  // 0 after a display change or a fallback to driver 0 until the set-up raises it.
  if (bFullScreen) bReady = 1;
  bPaused = 0;
  return 1;
}

// ---- the set-up --------------------------------------------------------------------------

// One log line and one error box owned by the main window; the cursor first where the user
// must be able to answer it.
// logLine: the error line without its prefix.
static BOOL Fail(bool showCursor, const char* logLine, const char* text) {
  // Returns 0 so that a failing step can end with this call. It releases nothing: objects already
  // created stay in their globals.
  if (showCursor) D3DFEShowCursor(1);
  // Passed through "%s" so that a percent sign in the line is not read as a format.
  D3DFELog(LOG_ERROR, "%s", logLine);
  MessageBoxA(hMainWnd, text, szAppName, MB_ICONERROR);
  return 0;
}

// DirectDraw rejects a description whose dwSize is not set. A description is cleared again before
// each reuse, because GetSurfaceDesc and earlier requests leave their own flags and sizes in it.
static void InitDesc(DDSURFACEDESC2* desc) {
  memset(desc, 0, sizeof(*desc));
  desc->dwSize = sizeof(*desc);
}

// Needs pDD and nBufferingMode. Mode 1 draws straight on the primary and leaves pBackBuffer null;
// modes 2 and 3 build a flip chain that D3DFERender flips.
static BOOL CreateFullScreenSurfaces(const ModeInfo& mode) {
  bIgnoreSizeMove = 1;
  // Exclusive access comes before the mode change and the flip chain, since DirectDraw creates a
  // flipping primary just for an exclusive owner. The flag around the call covers the size and
  // move messages that can reach the window before it returns.
  HRESULT hr = pDD->SetCooperativeLevel(hMainWnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  bIgnoreSizeMove = 0;
  if (hr != DD_OK) {
    return Fail(true, "SetCooperativeLevel() (EXCLUSIVE | FULLSCREEN) failed.\n",
                "Failed to set Cooperative Level to FullScreen\nExiting program");
  }
  bIgnoreSizeMove = 1;
  hr = pDD->SetDisplayMode(mode.dwWidth, mode.dwHeight, mode.dwBPP, 0, 0);
  bIgnoreSizeMove = 0;
  if (hr != DD_OK) {
    snprintf(szMessage, sizeof(szMessage), "Unable to set display mode to %ux%ux%u\nExiting program",
             (unsigned)mode.dwWidth, (unsigned)mode.dwHeight, (unsigned)mode.dwBPP);
    return Fail(false, "SetDisplayMode() failed\n", szMessage);
  }

  DDSURFACEDESC2 desc;
  InitDesc(&desc);
  if (nBufferingMode == 1) {
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE;
    hr = pDD->CreateSurface(&desc, &pPrimary, nullptr);
    if (hr != DD_OK) {
      pPrimary = nullptr;
      return Fail(true, "CreateSurface() failed (Primary surface)\n",
                  IsOutOfMemory(hr) ? "Not enough memory to create front buffer\nPlease restart "
                                      "the program with a lower resolution"
                                    : "Failed to create primary surface");
    }
    InitDesc(&desc);
    if (pPrimary->GetSurfaceDesc(&desc) != DD_OK) {
      return Fail(true, "GetSurfaceDesc() failed (Primary surface).\n",
                  "Unable to get front buffer surface description\nExiting program");
    }
  } else {
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    // The count leaves out the primary: nBufferingMode 3 asks for two back buffers, nBufferingMode
    // 2 for one.
    desc.dwBackBufferCount = (DWORD)(nBufferingMode - 1);
    desc.ddsCaps.dwCaps =
        DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    hr = pDD->CreateSurface(&desc, &pPrimary, nullptr);
    if (hr != DD_OK) {
      pPrimary = nullptr;
      return Fail(true, "CreateSurface() failed (Primary surface).\n",
                  IsOutOfMemory(hr) ? "Not enough memory to create surfaces\nPlease restart the "
                                      "program with a lower resolution or with a lower "
                                      "Buffering mode"
                                    : "Failed to create surface");
    }
    DDSCAPS2 caps;
    memset(&caps, 0, sizeof(caps));
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    // The back buffer was created together with the primary and is only looked up here. The lookup
    // adds a reference, which is why D3DFEReleaseAll releases pBackBuffer separately.
    if (pPrimary->GetAttachedSurface(&caps, &pBackBuffer) != DD_OK) {
      pBackBuffer = nullptr;
      return Fail(true, "GetAttachedSurface() failed (Primary surface) \n",
                  "Unable to retrieve variable to back buffer");
    }
    InitDesc(&desc);
    if (pBackBuffer->GetSurfaceDesc(&desc) != DD_OK) {
      return Fail(true, "GetSurfaceDesc() failed (Back buffer).\n",
                  "Unable to get back buffer surface description");
    }
  }
  D3DFEShowCursor(0);
  return 1;
}

// Windows cannot flip, so drawing goes to an off-screen surface that PresentToWindow copies to the
// primary. The clipper keeps that copy inside the visible part of the window.
static BOOL CreateWindowSurfaces(void) {
  bIgnoreSizeMove = 1;
  HRESULT hr = pDD->SetCooperativeLevel(hMainWnd, DDSCL_NORMAL);
  bIgnoreSizeMove = 0;
  if (hr != DD_OK) {
    return Fail(false, "SetCooperativeLevel() (NORMAL) failed.\n",
                "Unable to set Cooperative Level to Normal for Window mode\nExiting program");
  }
  bIgnoreSizeMove = 1;
  // Uses the rectangle that D3DFEPlaceWindow last worked out, so the placement must match
  // dwWindowWidth and dwWindowHeight by now.
  SetWindowPos(hMainWnd, nullptr, nWindowLeft, nWindowTop, nWindowOuterWidth,
               nWindowOuterHeight, SWP_SHOWWINDOW | SWP_NOZORDER);
  bIgnoreSizeMove = 0;

  DDSURFACEDESC2 desc;
  InitDesc(&desc);
  desc.dwFlags = DDSD_CAPS;
  // No size is given: in a window the primary is the whole desktop, which is why PresentToWindow
  // shifts its destination to screen coordinates.
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  hr = pDD->CreateSurface(&desc, &pPrimary, nullptr);
  if (hr != DD_OK) {
    pPrimary = nullptr;
    return Fail(false, "CreateSurface() failed (Primary surface).\n",
                IsOutOfMemory(hr) ? "Not enough memory to create primary surface\nPlease restart "
                                    "the program with a lower window size"
                                  : "Failed to create primary surface for Window mode\nExiting "
                                    "program");
  }

  InitDesc(&desc);
  // The size is that of the client area without the frame, the same as the viewport will get. No
  // pixel format is given, so the surface takes the desktop's.
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = dwWindowWidth;
  desc.dwHeight = dwWindowHeight;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
  hr = pDD->CreateSurface(&desc, &pBackBuffer, nullptr);
  if (hr != DD_OK) {
    pBackBuffer = nullptr;
    return Fail(false, "CreateSurface() failed (Back buffer).\n",
                IsOutOfMemory(hr) ? "Not enough memory to create back buffer\nPlease restart the "
                                    "program with a lower window size"
                                  : "Failed to create back buffer in Window mode\nExiting program");
  }

  if (pDD->CreateClipper(0, &pClipper, nullptr) != DD_OK) {
    pClipper = nullptr;
    return Fail(false, "CreateClipper() failed.\n",
                "Failed to create Clipper\nExiting program");
  }
  // Tied to the window and not to a fixed list of rectangles, the clipper follows it as it is
  // moved or covered.
  if (pClipper->SetHWnd(0, hMainWnd) != DD_OK) {
    return Fail(false, "SetHWnd() failed.\n",
                "Failed to set window handle for clipping\nExiting program");
  }
  pPrimary->SetClipper(pClipper);  // its result does not decide anything
  D3DFEShowCursor(1);
  return 1;
}

// Runs after the colour surfaces, since it attaches to one of them, and before CreateDevice, which
// picks up the depth buffer attached to its target. Width and height must be those of the target.
static BOOL CreateDepthBuffer(const DeviceInfo& device, DWORD width, DWORD height) {
  DDSURFACEDESC2 desc;
  InitDesc(&desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  if (nZBufferFormat >= 0 && nZBufferFormat < device.nZBufferFormats) {
    desc.ddpfPixelFormat = device.ZBufferFormat[nZBufferFormat];
  }
  // A hardware device needs its depth buffer in video memory, while a software device reads and
  // writes it with the processor and gets system memory.
  desc.ddsCaps.dwCaps =
      DDSCAPS_ZBUFFER | (device.bHardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  HRESULT hr = pDD->CreateSurface(&desc, &pZBuffer, nullptr);
  if (hr != DD_OK) {
    pZBuffer = nullptr;
    if (IsOutOfMemory(hr)) {
      return Fail(true, "Not enough memory to create Z-Buffer.\n",
                  "Not enough memory to create Z-Buffer surface\nExiting program");
    }
    return Fail(true, "CreateSurface() failed (Z-Buffer).\n",
                "Failed to create Z-Buffer\nExiting program");
  }
  if (pBackBuffer) {
    if (pBackBuffer->AddAttachedSurface(pZBuffer) != DD_OK) {
      return Fail(true,
                  "AddAttachedSurface() failed (Z-Buffer to Back buffer).\n",
                  "Failed to attach Z-Buffer to back buffer\nExiting program");
    }
  } else if (pPrimary->AddAttachedSurface(pZBuffer) != DD_OK) {
    return Fail(true,
                "AddAttachedSurface() failed (Z-Buffer to Primary surface).\n",
                "Failed to attach Z-Buffer to primary buffer\nExiting program");
  }
  return 1;
}

BOOL D3DFEInitialiseDirect3D(int driver, BOOL fullScreen, int mode, BOOL zBuffer,
                             int bufferingMode, int device, int zBufferFormat) {
  D3DFELogLine("*******************************\n");
  D3DFELogLine("** D3DTrellin Initialising D3D **\n");
  D3DFELogLine("*******************************\n");

  // Stored before validation because the helpers below read nBufferingMode and nZBufferFormat from
  // the globals. After a refusal the globals therefore hold the refused configuration.
  nDriver = driver;
  bFullScreen = fullScreen;
  nMode = mode;
  bZBuffer = zBuffer;
  nBufferingMode = bufferingMode;
  nDevice = device;
  nZBufferFormat = zBufferFormat;
  bPaused = 1;
  bReady = 0;

  // A configuration outside the tables would index past them below.
  if (!D3DFEValidDevice(driver, device) || (fullScreen && !D3DFEValidMode(driver, mode)) ||
      (fullScreen && (bufferingMode < 1 || bufferingMode > 3))) {
    D3DFELog(LOG_ERROR, "Invalid configuration in D3DFEInitialiseDirect3D()\n");
    return 0;
  }
  DriverInfo* info = &DriverList[driver];
  const DeviceInfo& dev = DeviceList[driver][device];

  if (DirectDrawCreateEx(&info->Guid, (LPVOID*)&pDD, IID_IDirectDraw7, nullptr) != DD_OK ||
      !pDD) {
    // Cleared so that D3DFEReleaseAll skips it; the other creation steps do the same with their
    // own pointers.
    pDD = nullptr;
    return Fail(true, "DirectDrawCreateEx() failed\n",
                "Failed to create DirectDraw object");
  }
  if (pDD->QueryInterface(IID_IDirect3D7, (LPVOID*)&pD3D) != DD_OK || !pD3D) {
    pD3D = nullptr;
    return Fail(true, "QueryInterface() for IDirect3D7 failed\n",
                "Unable to get D3D7 interface from DirectDraw7\n");
  }

  // Measured before any surface exists, so this set-up's own buffers do not lower the free
  // amounts.
  D3DFEMeasureFreeMemory(pDD, info);
  D3DFEBuildMenus();

  DWORD width, height;
  if (fullScreen) {
    const ModeInfo& m = ModeList[driver][mode];
    if (!CreateFullScreenSurfaces(m)) return 0;
    width = m.dwWidth;
    height = m.dwHeight;
  } else {
    if (!CreateWindowSurfaces()) return 0;
    width = dwWindowWidth;
    height = dwWindowHeight;
  }

  if (zBuffer && !CreateDepthBuffer(dev, width, height)) return 0;

  // Single buffering in full screen has no back buffer and draws on the primary.
  IDirectDrawSurface7* target = pBackBuffer ? pBackBuffer : pPrimary;
  if (pD3D->CreateDevice(dev.D3DDeviceDesc.deviceGUID, target, &pD3DDevice) != D3D_OK ||
      !pD3DDevice) {
    pD3DDevice = nullptr;
    if (pBackBuffer) {
      return Fail(true,
                  "CreateDevice() failed (D3D Device to Back buffer).\n",
                  "Unable to create D3D device 3\nExiting program");
    }
    return Fail(true,
                "CreateDevice() failed (D3D Device to primary surface) .\n",
                "Unable to create D3D device 3\nExiting program");
  }

  D3DVIEWPORT7 viewport;
  memset(&viewport, 0, sizeof(viewport));
  viewport.dwX = 0;
  viewport.dwY = 0;
  viewport.dwWidth = width;
  viewport.dwHeight = height;
  // The full depth range matches D3DFERender, which clears the depth buffer to 1.0, the far end.
  viewport.dvMinZ = 0.0f;
  viewport.dvMaxZ = 1.0f;
  if (pD3DDevice->SetViewport(&viewport) != D3D_OK) {
    return Fail(true, "SetViewport() failed.\n",
                "Failed to set viewport\nExiting program");
  }

  // bViewOpen is still 0 here, so a failed InitView is not followed by CloseView on release.
  // PREF_SILENT_FAILURES drops the log line and the box, but the set-up still fails.
  if (!InitView(pDD, pD3D, pD3DDevice, width, height)) {
    if (dwPreferences & PREF_SILENT_FAILURES) return 0;
    return Fail(true, "InitView() failed.\n",
                "The InitView() function has failed\nExiting program");
  }

  if (fullScreen) {
    D3DFEConfineCursorToClient();
  } else {
    // Lifts a confinement that an earlier full-screen run may have left on the cursor.
    ClipCursor(nullptr);
  }

  bViewOpen = 1;
  D3DFEUpdateMenus();
  bPaused = 0;
  bDisplayChanged = 0;
  // Raised last, when device, viewport and view all exist; until then the frame-rate timer reports
  // 0.
  bReady = 1;
  return 1;
}
