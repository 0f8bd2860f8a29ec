// The main window's procedure: run state, geometry, desktop changes and commands.
#include "framework/wndproc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/framework.h"
#include "framework/menus.h"

namespace {

// DirectDraw's "usable again" answers after a desktop change: carry on, or the mode
// changed under us and the surfaces must be made again (which the rebuild does).
bool CooperativeLevelUsable(HRESULT hr) { return hr == DD_OK || hr == DDERR_WRONGMODE; }

// The current depth format's bit depth, 0 when none is chosen yet.
DWORD CurrentZBits() {
  if (nDriver < 0 || nDriver >= nDrivers || nDevice < 0 || nDevice >= nDevices[nDriver])
    return 0;
  const DeviceInfo& dev = DeviceList[nDriver][nDevice];
  if (nZBufferFormat < 0 || nZBufferFormat >= dev.nZBufferFormats) return 0;
  return dev.ZBufferFormat[nZBufferFormat].dwZBufferBitDepth;
}

// Geometry is worked out in 64 bits and kept within a LONG: a size asked on the command line
// is not limited until the check, and must not wrap before it.
LONG ToLong(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void ClampWindowSize(DWORD* w, DWORD* h) {
  if (*w < dwMinWindowWidth) *w = dwMinWindowWidth;
  if (*w > dwMaxWindowWidth) *w = dwMaxWindowWidth;
  if (*h < dwMinWindowHeight) *h = dwMinWindowHeight;
  if (*h > dwMaxWindowHeight) *h = dwMaxWindowHeight;
}

// Shrinks the longer side so that w x h at bits per pixel fits in bytes. 64-bit on the way
// so that a card with more than 512 MB free does not wrap to a tiny window.
void ShrinkToFit(DWORD* w, DWORD* h, DWORD bytes, DWORD bits) {
  if (bits == 0) return;
  uint64_t budget = static_cast<uint64_t>(bytes) * 8;
  if (*w > *h) {
    if (*h) *w = static_cast<DWORD>(budget / (static_cast<uint64_t>(bits) * *h));
  } else {
    if (*w) *h = static_cast<DWORD>(budget / (static_cast<uint64_t>(bits) * *w));
  }
}

// Waits ms while the messages go on being handled, so that a close, a quit or the frame limit
// still ends the run; false when the run is ending (the quit message is posted again for the
// main loop).
bool WaitHandlingMessages(DWORD ms) {
  const DWORD start = timeGetTime();
  while (timeGetTime() - start < ms) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage((int)msg.wParam);
        return false;
      }
      if (!hAccel || !TranslateAcceleratorA(hMainWnd, hAccel, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    if (!hMainWnd || !IsWindow(hMainWnd)) return false;
    Sleep(1);
    if (D3DFEAutoKillWhileIdle()) return false;
  }
  return true;
}

LRESULT OnDisplayChange(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Our own full-screen switches change the display; they are not the user's doing.
  if (bFullScreen && !bMinimised) return DefWindowProcA(hWnd, msg, wParam, lParam);

  bDisplayChanged = 1;
  dwScreenWidth = LOWORD(lParam);
  dwScreenHeight = HIWORD(lParam);
  dwGDIBpp = static_cast<DWORD>(wParam);

  if (!bFullScreen && dwGDIBpp < 16) {
    bPaused = 1;
    bReady = 0;
    snprintf(szMessage, sizeof(szMessage),
             "This color depth (%u bpp) is not supported by any 3D device. Exiting program.\n",
             dwGDIBpp);
    if (MessageBoxA(hMainWnd, szMessage, szAppName, MB_ICONERROR | MB_OKCANCEL) == IDOK)
      D3DFEQuitOnFailure();
    return DefWindowProcA(hWnd, msg, wParam, lParam);
  }

  // Minimised: the restore rebuilds. Without a DirectDraw object a set-up is still to come
  // (or the run is ending), and it reads the new desktop figures itself.
  if (bMinimised || !pDD) return DefWindowProcA(hWnd, msg, wParam, lParam);

  // A display change that arrives during the wait below has had its figures stored; the wait
  // in progress rebuilds with them.
  static bool bWaitingForLevel = false;
  if (bWaitingForLevel) return DefWindowProcA(hWnd, msg, wParam, lParam);
  bWaitingForLevel = true;
  bool ending = false;
  while (!ending && pDD && !CooperativeLevelUsable(pDD->TestCooperativeLevel())) {
    D3DFELog(LOG_INFO, "Waiting for cooperative level\n");
    ending = !WaitHandlingMessages(2000);
  }
  bWaitingForLevel = false;
  if (ending || !pDD) return DefWindowProcA(hWnd, msg, wParam, lParam);
  D3DFELog(LOG_INFO, "GDI Resolution has changed, recreating D3D\n");
  D3DFEReconfigure(&nDriver, &bFullScreen, &nMode, &bZBuffer, &nZBufferFormat,
                   &nBufferingMode, &nDevice, 0);
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// While a menu is open in full screen the GDI needs the screen. A driver that cannot
// render in a window must leave exclusive mode to show it when there is no flip chain.
void SwitchCooperativeLevelForMenu(DWORD level) {
  if (nDriver < 0 || nDriver >= nDrivers) return;
  if (DriverList[nDriver].bCanRenderWindowed || nBufferingMode != 1 || !pDD) return;
  bIgnoreSizeMove = 1;
  HRESULT hr = pDD->SetCooperativeLevel(hMainWnd, level);
  bIgnoreSizeMove = 0;
  if (hr != DD_OK) D3DFELog(LOG_WARNING, "SetCooperativeLevel() failed in D3DFEWindowProc()\n");
}

LRESULT OnSysCommand(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (wParam & 0xFFF0) {
    case SC_MINIMIZE:
      bMinimised = 1;
      break;
    case SC_CLOSE:
      bPaused = 1;
      D3DFEQuit();
      break;
    case SC_SCREENSAVE:
    case SC_MONITORPOWER:
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// Tells the system the outer sizes the user may give the window, so that a maximised or
// dragged window never leaves the limits that WM_SIZING keeps (the memory limit stays with
// WM_SIZING: it depends on the shape, not only the size). Where sizing is refused the
// window's own size is both limits.
void OnGetMinMaxInfo(HWND hWnd, MINMAXINFO* info) {
  RECT rc;
  if (((dwPreferences & PREF_FIXED_WINDOW_SIZE) || bFullScreen) && GetWindowRect(hWnd, &rc)) {
    info->ptMinTrackSize = {rc.right - rc.left, rc.bottom - rc.top};
    info->ptMaxTrackSize = info->ptMinTrackSize;
  } else {
    info->ptMinTrackSize = {static_cast<LONG>(dwMinWindowWidth) + nFrameExtraWidth,
                            static_cast<LONG>(dwMinWindowHeight) + nFrameExtraHeight};
    info->ptMaxTrackSize = {static_cast<LONG>(dwMaxWindowWidth) + nFrameExtraWidth,
                            static_cast<LONG>(dwMaxWindowHeight) + nFrameExtraHeight};
  }
  info->ptMaxSize = info->ptMaxTrackSize;
}

}  // namespace

BOOL D3DFEReconfigure(int* driver, int* fullScreen, int* mode, int* zBuffer, int* zBufferFormat,
                      int* bufferingMode, int* device, int fromModesMenu) {
  if (!D3DFECheckRenderingVariables(driver, fullScreen, mode, zBuffer, zBufferFormat,
                                    bufferingMode, device, fromModesMenu))
    return 0;
  // The pointers may be local copies that the release does not know about: take the
  // values before anything is torn down.
  int d = *driver, fs = *fullScreen, m = *mode, z = *zBuffer, zf = *zBufferFormat;
  int buf = *bufferingMode, dev = *device;
  D3DFEReleaseAll();
  if (!D3DFEInitialiseDirect3D(d, fs, m, z, buf, dev, zf)) {
    D3DFEQuitOnFailure();
    return 0;
  }
  return 1;
}

LRESULT CALLBACK D3DFEWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ApplicationMessage(hWnd, msg, wParam, lParam);

  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(nFailureExitCode ? nFailureExitCode : bAutoKilled ? EXIT_AUTOKILLED : EXIT_NORMAL);
      return 0;

    case WM_MOVE:
      if (!bFullScreen && !bMinimised && !bIgnoreSizeMove && !bPaused) {
        RECT rc;
        if (GetWindowRect(hWnd, &rc)) {
          nWindowLeft = rc.left;
          nWindowTop = rc.top;
        }
      }
      return 0;

    case WM_SIZE:
      if (!bIgnoreSizeMove) {
        LRESULT ignored = 0;
        bPaused = 1;
        D3DFEHandleWM_SIZE(&ignored, hWnd, msg, wParam, lParam);
        bPaused = 0;
      }
      return 0;

    case WM_PAINT:
      if (bPaused) D3DFEPaintWindow(hWnd);
      return DefWindowProcA(hWnd, msg, wParam, lParam);

    case WM_QUIT:
      D3DFELog(LOG_INFO, "Exiting...\n");
      return 0;

    case WM_ACTIVATEAPP:
      if (bReady) bPaused = wParam ? 0 : 1;
      return 0;

    case WM_GETMINMAXINFO:
      if (lParam) OnGetMinMaxInfo(hWnd, reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;

    case WM_DISPLAYCHANGE:
      return OnDisplayChange(hWnd, msg, wParam, lParam);

    case WM_COMMAND:
      if (D3DFEMenuCommand(LOWORD(wParam))) return 0;
      return DefWindowProcA(hWnd, msg, wParam, lParam);

    case WM_SYSCOMMAND:
      return OnSysCommand(hWnd, msg, wParam, lParam);

    case WM_ENTERMENULOOP:
      if (bFullScreen) {
        SwitchCooperativeLevelForMenu(DDSCL_NORMAL);
        D3DFEFlipToGDI();
        ClipCursor(nullptr);
        D3DFEShowCursor(1);
      }
      return 0;

    case WM_EXITMENULOOP:
      if (bFullScreen) {
        SwitchCooperativeLevelForMenu(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
        bReclipCursor = 1;
        D3DFEShowCursor(0);
      }
      return 0;

    case WM_SIZING:
      if (lParam) {
        if ((dwPreferences & PREF_FIXED_WINDOW_SIZE) || bFullScreen)
          GetWindowRect(hWnd, reinterpret_cast<RECT*>(lParam));
        else
          D3DFEHandleWM_SIZING(nullptr, hWnd, msg, wParam, lParam);
      }
      return 0;

    case WM_MOVING:
      if (bFullScreen && lParam) GetWindowRect(hWnd, reinterpret_cast<RECT*>(lParam));
      return 0;

    default:
      return DefWindowProcA(hWnd, msg, wParam, lParam);
  }
}

int D3DFEHandleWM_SIZE(LRESULT* result, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT unused = 0;
  if (!result) result = &unused;

  if (wParam == SIZE_MINIMIZED) {
    bMinimised = 1;
    *result = DefWindowProcA(hWnd, msg, wParam, lParam);
    return 1;
  }

  BOOL ok = 1;
  if (bMinimised) {
    *result = DefWindowProcA(hWnd, msg, wParam, lParam);
    bMinimised = 0;
    // A window keeps its surfaces over a restore; full screen and a changed desktop do not.
    if (bDisplayChanged || bFullScreen || dwGDIBpp == 8) {
      if (D3DFECheckRenderingVariables(&nDriver, &bFullScreen, &nMode, &bZBuffer,
                                       &nZBufferFormat, &nBufferingMode, &nDevice, 0)) {
        D3DFEReleaseAll();
        ok = D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode,
                                     nDevice, nZBufferFormat);
      }
    }
  } else if (bFullScreen) {
    return 1;
  } else {
    DWORD w = LOWORD(lParam), h = HIWORD(lParam);
    // A back buffer of no pixels cannot be made; keep it within the limits and let the
    // presentation copy what fits.
    ClampWindowSize(&w, &h);
    dwWindowWidth = w;
    dwWindowHeight = h;
    RECT rc;
    if (GetWindowRect(hWnd, &rc)) {
      nWindowLeft = rc.left;
      nWindowTop = rc.top;
      nWindowOuterWidth = rc.right - rc.left;
      nWindowOuterHeight = rc.bottom - rc.top;
    }
    // Before the first set-up (or after the last release) there is nothing to rebuild.
    if (!pDD) return 1;
    bReady = 0;
    D3DFEReleaseAll();
    ok = D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode,
                                 nDevice, nZBufferFormat);
  }

  if (!ok) {
    D3DFELog(LOG_ERROR, "D3DFEInitialiseDirect3D() failed in D3DFEHandleWM_SIZE().\n");
    MessageBoxA(hMainWnd, "Failed to recreate Direct3D variables\n", szAppName, MB_ICONERROR);
    D3DFEQuitOnFailure();
  }
  return 1;
}

void D3DFEHandleWM_SIZING(LRESULT*, HWND, UINT, WPARAM, LPARAM lParam) {
  RECT* rc = reinterpret_cast<RECT*>(lParam);
  if (!rc) return;

  // The system's rectangles leave out their right and bottom edges (unlike our inclusive
  // client rectangles), so no +1 here and no -1 below: the limits are then exact.
  // A rectangle dragged smaller than the frame leaves no client at all: the minimum, not a
  // wrapped-around huge size.
  int64_t dragW = int64_t{rc->right} - rc->left - nFrameExtraWidth;
  int64_t dragH = int64_t{rc->bottom} - rc->top - nFrameExtraHeight;
  DWORD w = static_cast<DWORD>(std::clamp<int64_t>(dragW, 0, UINT32_MAX));
  DWORD h = static_cast<DWORD>(std::clamp<int64_t>(dragH, 0, UINT32_MAX));
  ClampWindowSize(&w, &h);

  if (nDriver >= 0 && nDriver < nDrivers) {
    const DriverInfo& drv = DriverList[nDriver];
    DWORD b = dwGDIBpp;
    DWORD z = CurrentZBits();
    if (drv.bUnifiedMemory) {
      DWORD need = bZBuffer ? (z * h * w) / 8 + (b * h * w) / 8 : (b * h * w) / 8;
      if (need > drv.dwFreeVideoMemory)
        ShrinkToFit(&w, &h, drv.dwFreeVideoMemory, bZBuffer ? z + b : b);
    } else {
      if (bZBuffer && (z * h * w) / 8 > drv.dwFreeZBufferMemory)
        ShrinkToFit(&w, &h, drv.dwFreeZBufferMemory, z);
      if ((b * h * w) / 8 > drv.dwFreeVideoMemory) ShrinkToFit(&w, &h, drv.dwFreeVideoMemory, b);
    }
  }
  ClampWindowSize(&w, &h);

  rc->right = ToLong(int64_t{rc->left} + nFrameExtraWidth + w);
  rc->bottom = ToLong(int64_t{rc->top} + nFrameExtraHeight + h);
}

void D3DFEPaintWindow(HWND hWnd) {
  if (bReady && pBackBuffer && pPrimary && pBackBuffer->IsLost() == DD_OK) {
    RECT src;
    GetClientRect(hWnd, &src);
    src.left = 0;
    src.top = 0;
    // The windowed back buffer can be smaller than a client area being dragged larger.
    if (!bFullScreen) {
      if (src.right > int64_t{dwWindowWidth}) src.right = ToLong(dwWindowWidth);
      if (src.bottom > int64_t{dwWindowHeight}) src.bottom = ToLong(dwWindowHeight);
    }
    if (src.right <= 0 || src.bottom <= 0) return;
    POINT origin = {0, 0};
    ClientToScreen(hWnd, &origin);
    RECT dst = {ToLong(int64_t{src.left} + origin.x), ToLong(int64_t{src.top} + origin.y),
                ToLong(int64_t{src.right} + origin.x), ToLong(int64_t{src.bottom} + origin.y)};
    HRESULT hr = pPrimary->Blt(&dst, pBackBuffer, &src, DDBLT_WAIT, nullptr);
    if (hr == DDERR_SURFACELOST) {
      if (pPrimary->Restore() != DD_OK) D3DFELog(LOG_WARNING, "Failed to restore primary surface.\n");
    } else if (hr != DD_OK) {
      D3DFELog(LOG_WARNING, "Blt() failed during painting operation.\n");
    }
    return;
  }

  HDC dc = GetDC(hWnd);
  if (!dc) return;
  RECT rc;
  GetClientRect(hWnd, &rc);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(dc, 0xFFFFFF);
  Rectangle(dc, rc.left, rc.top, ToLong(int64_t{rc.right} + 1), ToLong(int64_t{rc.bottom} + 1));
  int len = static_cast<int>(strnlen(szPausedMessage, sizeof(szPausedMessage)));
  SIZE ext = {0, 0};
  GetTextExtentPoint32A(dc, szPausedMessage, len, &ext);
  TextOutA(dc, ToLong((int64_t{rc.right} - ext.cx) / 2), ToLong((int64_t{rc.bottom} - ext.cy) / 2),
           szPausedMessage, len);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  ReleaseDC(hWnd, dc);
}

