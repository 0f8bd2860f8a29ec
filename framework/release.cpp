// Release, quit, the hand-back of the screen to GDI and the cursor: shared by WinMain, the
// window procedure, the menus, the set-up and the frame, each to end or pause the drawing.
#include "framework/framework.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

// Ends or suspends drawing by undoing what the set-up built. D3DFEQuit pauses, stops the timer,
// runs D3DFEReleaseAll and then destroys the window, since the release still needs hMainWnd for
// the cooperative level. D3DFEReleaseAll tests each interface pointer and clears it after its
// release, so it can follow a half-finished set-up or run twice. D3DFEFlipToGDI keeps the
// interfaces and just makes the GDI screen visible. The cursor helpers share bCursorShown and the
// client rectangle in screen coordinates.
void D3DFEQuitOnFailure(void) {
  nFailureExitCode = EXIT_RUN_FAILED;
  D3DFEQuit();
}

void D3DFEQuit(void) {
  bPaused = 1;
  bReady = 0;
  KillTimer(hMainWnd, FRAME_RATE_TIMER_ID);
  D3DFEReleaseAll();
  DestroyWindow(hMainWnd);
}

// The application's popups live in the framework's menus; take them out before the
// framework's menus are destroyed so that the application keeps valid handles.
static void DetachApplicationMenus(void) {
  if (!hAppMenu) return;
  int items = GetMenuItemCount(hAppMenu);
  for (int i = 0; i < items; ++i) {
    char text[128];
    // An empty string stands in when the item has no text or the call fails, so the comparison
    // below never reads uninitialised bytes.
    text[0] = 0;
    GetMenuStringA(hAppMenu, (UINT)i, text, 100, MF_BYPOSITION);
    text[sizeof(text) - 1] = 0;
    bool isFile = strcasecmp(text, "File") == 0 || strcasecmp(text, "&File") == 0;
    if (!isFile) {
      HMENU popup = GetSubMenu(hAppMenu, i);
      if (!popup) continue;
      // Runs from the last position down because RemoveMenu shifts the later items. RemoveMenu
      // detaches a popup without destroying it, which DestroyMenu on the bar would do.
      for (int pos = GetMenuItemCount(hMainMenu) - 1; pos >= 0; --pos) {
        if (GetSubMenu(hMainMenu, pos) == popup) RemoveMenu(hMainMenu, (UINT)pos, MF_BYPOSITION);
      }
    } else if (hFileMenu) {
      for (int pos = GetMenuItemCount(hFileMenu) - 1; pos >= 0; --pos) {
        if (GetSubMenu(hFileMenu, pos)) RemoveMenu(hFileMenu, (UINT)pos, MF_BYPOSITION);
      }
    }
  }
}

// Goes from dependants to owners: textures, view, device, depth buffer, clipper, surfaces, then
// the two root interfaces.
void D3DFEReleaseAll(void) {
  bReady = 0;
  D3DFEReleaseTextures();
  // bViewOpen is set after InitView succeeds, so CloseView is paired with a successful InitView
  // and runs while the device still exists.
  if (bViewOpen) {
    CloseView();
    bViewOpen = 0;
  }
  if (pD3DDevice) {
    pD3DDevice->Release();
    pD3DDevice = nullptr;
  }
  if (pZBuffer) {
    // Mirrors CreateDepthBuffer, which attaches to the back buffer when there is one and to the
    // primary otherwise. A failed detach is logged and the release goes on.
    if (pBackBuffer) {
      if (pBackBuffer->DeleteAttachedSurface(0, pZBuffer) != DD_OK) {
        D3DFELog(LOG_WARNING, "Failed to delete Z-Buffer surface from back buffer in "
            "D3DFEReleaseAll()\n");
      }
    } else if (pPrimary) {
      if (pPrimary->DeleteAttachedSurface(0, pZBuffer) != DD_OK) {
        D3DFELog(LOG_WARNING, "Failed to delete Z-Buffer surface from primary surface in "
            "D3DFEReleaseAll()\n");
      }
    }
    pZBuffer->Release();
    pZBuffer = nullptr;
  }
  if (pClipper) {
    if (pPrimary) pPrimary->SetClipper(nullptr);
    pClipper->Release();
    pClipper = nullptr;
  }
  if (pBackBuffer) {
    pBackBuffer->Release();
    pBackBuffer = nullptr;
  }
  if (pPrimary) {
    pPrimary->Release();
    pPrimary = nullptr;
  }
  if (pDD) {
    // Leaves exclusive mode while pDD still exists. The flag covers the size and move messages
    // this can send to the window.
    bIgnoreSizeMove = 1;
    pDD->SetCooperativeLevel(hMainWnd, DDSCL_NORMAL);
    bIgnoreSizeMove = 0;
  }
  if (pD3D) {
    pD3D->Release();
    pD3D = nullptr;
  }
  if (pDD) {
    pDD->Release();
    pDD = nullptr;
  }
  if (hMainMenu || hFileMenu || hDevicesMenu || hBufferingMenu || hModesMenu) {
    DetachApplicationMenus();
    if (hMainMenu) {
      // DestroyMenu is recursive, so popups attached to the bar go with it.
      DestroyMenu(hMainMenu);
    } else {
      // Without a bar the popups were attached to nothing and go one by one.
      for (HMENU popup : {hFileMenu, hDevicesMenu, hBufferingMenu, hModesMenu})
        if (popup) DestroyMenu(popup);
    }
    hMainMenu = hFileMenu = hDevicesMenu = hBufferingMenu = hModesMenu = nullptr;
  }
}

void D3DFEFlipToGDI(void) {
  if (pBackBuffer && pDD && pDD->FlipToGDISurface() != DD_OK) {
    D3DFELog(LOG_WARNING, "FlipToGDISurface() failed.\n");
  }
  if (hMainWnd && IsWindow(hMainWnd) && D3DFEValidDriver(nDriver) &&
      !DriverList[nDriver].bCanRenderWindowed) {
    RECT rect;
    if (bFullScreen && nDriver != 0 && D3DFEValidMode(nDriver, nMode)) {
      rect.left = 0;
      rect.top = 0;
      rect.right = (LONG)ModeList[nDriver][nMode].dwWidth;
      rect.bottom = (LONG)ModeList[nDriver][nMode].dwHeight;
    } else {
      D3DFEClientRectOnScreen(&rect);
    }
    HDC dc = GetDC(hMainWnd);
    if (dc) {
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
      int oldMode = SetBkMode(dc, TRANSPARENT);
      COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
      // With a null pen GDI fills one pixel less on the right and bottom: a right edge of 640 is
      // passed as 641 and columns 0 to 639 are painted.
      Rectangle(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1);
      static const char paused[] = "Paused";
      SIZE extent = {0, 0};
      GetTextExtentPoint32A(dc, paused, (int)strlen(paused), &extent);
      TextOutA(dc, (rect.right - extent.cx) / 2, (rect.bottom - extent.cy) / 2, paused,
               (int)strlen(paused));
      SetTextColor(dc, oldColour);
      SetBkMode(dc, oldMode);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      ReleaseDC(hMainWnd, dc);
    }
  }
  bIgnoreSizeMove = 1;
  DrawMenuBar(hMainWnd);
  // Neither moves nor resizes the window; SWP_FRAMECHANGED makes Windows recalculate and redraw
  // the frame.
  SetWindowPos(hMainWnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  bIgnoreSizeMove = 0;
}

// ShowCursor keeps a counter, not a switch. Calling it just on a change of bCursorShown keeps
// repeated requests from piling up.
void D3DFEShowCursor(BOOL show) {
  if (show && !bCursorShown) {
    ShowCursor(TRUE);
    bCursorShown = 1;
  } else if (!show && bCursorShown) {
    ShowCursor(FALSE);
    bCursorShown = 0;
  }
}

void D3DFEClientRectOnScreen(RECT* pRect) {
  // GetClientRect puts the left and top at zero, so adding the client origin to all four edges
  // gives screen coordinates, as ClipCursor expects.
  GetClientRect(hMainWnd, pRect);
  POINT origin = {0, 0};
  ClientToScreen(hMainWnd, &origin);
  pRect->left += origin.x;
  pRect->right += origin.x;
  pRect->top += origin.y;
  pRect->bottom += origin.y;
}

void D3DFEConfineCursorToClient(void) {
  RECT rect;
  D3DFEClientRectOnScreen(&rect);
  ClipCursor(&rect);
}
