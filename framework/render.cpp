// One frame: auto-kill, clear, lost surfaces, the application's scene, presentation, the
// scheduled capture and the frame count; and the two frame-rate measures.
#include "framework/framework.h"

#include <cstdio>

// Marks the frequency as not asked for yet. It cannot be 0, because 0 is what gets stored when
// there is no counter.
static const DWORD NO_FREQUENCY_YET = 0xFFFFFFFFu;
static DWORD dwCounterFrequency = NO_FREQUENCY_YET;
static DWORD dwPreviousCounter = 0;

void D3DFEResetFrameRateCounter(void) {
  dwCounterFrequency = NO_FREQUENCY_YET;
  dwPreviousCounter = 0;
}

// Divides the counter's frequency by the ticks since the previous call: at 1000000 ticks a second,
// a gap of 20000 gives 50. The first call sets its own starting point just before measuring, so
// its result says nothing about a frame.
DWORD D3DFEGetInstantFrameRate(void) {
  LARGE_INTEGER value;
  if (dwCounterFrequency == NO_FREQUENCY_YET) {
    value.QuadPart = 0;
    if (!QueryPerformanceFrequency(&value)) value.QuadPart = 0;
    if (value.QuadPart == 0) {
      D3DFELog(LOG_WARNING, "High resolution performance counter not supported.\n");
    }
    dwCounterFrequency = value.u.LowPart;
    value.QuadPart = 0;
    QueryPerformanceCounter(&value);
    dwPreviousCounter = value.u.LowPart;
  }
  value.QuadPart = 0;
  QueryPerformanceCounter(&value);
  // From 0xFFFFFFF0 to 0x00000010 the unsigned difference is 32, as it should be.
  DWORD ticks = value.u.LowPart - dwPreviousCounter;  // wraps like the counter's low word
  // Two reads can give the same value, and so does a missing counter; the division below needs at
  // least 1.
  if (ticks == 0) ticks = 1;
  dwPreviousCounter = value.u.LowPart;
  return dwCounterFrequency / ticks;
}

void CALLBACK D3DFEFrameRateTimerProc(HWND hWnd, UINT msg, UINT_PTR id, DWORD time) {
  (void)hWnd;
  (void)msg;
  (void)id;
  (void)time;
  if (bReady && !bPaused && !bMinimised) {
    // Scales the frames of one timer period to a second. With a period of 500 ms, 30 frames would
    // give 30 * 1000 / 500 = 60.
    nFramesPerSecond = (int)((DWORD)nFramesSinceTick * 1000u / FRAME_RATE_TIMER_PERIOD);
  } else {
    nFramesPerSecond = 0;
  }
  // Reset while paused as well, so frames drawn before a pause are not counted in the first period
  // after it.
  nFramesSinceTick = 0;
}

// A texture or depth buffer that cannot be restored is noted and the rest are still tried, so one
// pass logs them all. A failed primary or back buffer ends the pass at once. Either way the result
// is 0, and D3DFERender gives up the frame.
BOOL CheckForLostSurfaces(void) {
  BOOL result = 1;
  for (int i = 0; i < nTextures; ++i) {
    IDirectDrawSurface7* texture = TextureList[i];
    if (!texture || texture->IsLost() != DDERR_SURFACELOST) continue;
    if (texture->Restore() != DD_OK) {
      D3DFELog(LOG_ERROR, "Failed to restore texture surface %d\n", i);
      result = 0;
    }
  }
  if (pZBuffer && pZBuffer->IsLost() == DDERR_SURFACELOST && pZBuffer->Restore() != DD_OK) {
    D3DFELog(LOG_ERROR, "Failed to restore Z-Buffer surface\n");
    result = 0;
  }
  if (pPrimary && pPrimary->IsLost() == DDERR_SURFACELOST && pPrimary->Restore() != DD_OK) {
    D3DFELog(LOG_ERROR, "Failed to restore primary surface\n");
    return 0;
  }
  // A window's back buffer is a surface of its own, not part of the primary's chain: left
  // lost, the clear and the copy to the window would fail and end the run.
  if (!bFullScreen && pBackBuffer && pBackBuffer->IsLost() == DDERR_SURFACELOST &&
      pBackBuffer->Restore() != DD_OK) {
    D3DFELog(LOG_ERROR, "Failed to restore back buffer surface\n");
    return 0;
  }
  return result;
}

// Copies the back buffer to the window's client area; an empty client area is no error.
static BOOL PresentToWindow(void) {
  RECT source;
  GetClientRect(hMainWnd, &source);
  // The back buffer has the size dwWindowWidth by dwWindowHeight. A larger client area must not
  // make the copy read past its edge.
  if (source.right > (LONG)dwWindowWidth) source.right = (LONG)dwWindowWidth;
  if (source.bottom > (LONG)dwWindowHeight) source.bottom = (LONG)dwWindowHeight;
  if (source.right - source.left < 1 || source.bottom - source.top < 1) return 1;

  // The primary surface covers the desktop, so the target is in screen coordinates. With the
  // client area at (100, 80), a 640x480 picture goes to (100, 80)-(740, 560).
  POINT origin = {0, 0};
  ClientToScreen(hMainWnd, &origin);
  RECT destination = source;
  destination.left += origin.x;
  destination.right += origin.x;
  destination.top += origin.y;
  destination.bottom += origin.y;

  if (bVSync && pDD->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr) != DD_OK) {
    D3DFELog(LOG_WARNING, "WaitForVerticalBlank() failed in D3DFERender()\n");
  }
  if (pPrimary->Blt(&destination, pBackBuffer, &source, DDBLT_WAIT, nullptr) != DD_OK) {
    D3DFELog(LOG_ERROR, "Blt() failed in D3DFERender()\n");
    return 0;
  }
  return 1;
}

static BOOL AutoKillReached(void) {
  const int elapsed = nFrameCount + nIdleFrames;
  if (!bAutoKill || bAutoKilled || elapsed <= nAutoKillFrames) return 0;
  snprintf(szMessage, sizeof(szMessage),
           "D3DTrellin AUTOKILL : %d frames elapsed, quitting application\n", elapsed);
  D3DFELogLine(szMessage);
  bAutoKilled = 1;
  D3DFEQuit();
  return 1;
}

// Frame periods that pass while no frame may be drawn (inactive, minimised, paused, a wait
// for the cooperative level) count at the emulated 60 Hz.
BOOL D3DFEAutoKillWhileIdle(void) {
  static DWORD dwLast = 0;
  static DWORD dwIdleMs = 0;
  if (!bAutoKill) return 0;
  const DWORD now = timeGetTime();
  // A gap longer than a few frames is time spent drawing or in a call, not idle polling.
  if (now - dwLast <= 100) dwIdleMs += now - dwLast;
  dwLast = now;
  nIdleFrames += (int)(dwIdleMs * 3 / 50);  // 60 a second
  dwIdleMs -= dwIdleMs * 3 / 50 * 50 / 3;
  return AutoKillReached();
}

BOOL D3DFERender(void) {
  if (AutoKillReached()) return 1;
  // Only ever called between a successful set-up and the next release.
  if (!pD3DDevice || !pPrimary) return 0;

  if (dwPreferences & PREF_FRAME_RATE_EVERY_FRAME) {
    nFramesPerSecond = (int)D3DFEGetInstantFrameRate();
  }
  if (bReclipCursor && bFullScreen) {
    D3DFEConfineCursorToClient();
    bReclipCursor = 0;
  }

  // Restored before anything is drawn into them.
  if (!CheckForLostSurfaces()) {
    D3DFELog(LOG_ERROR, "CheckForLostSurfaces() failed in D3DFERender()\n");
    return 0;
  }

  DWORD clearFlags = 0;
  if (bClear) clearFlags |= D3DCLEAR_TARGET;
  if (pZBuffer && !bNoZBufferClear) clearFlags |= D3DCLEAR_ZBUFFER;
  if (bClear && !bFullScreen) {
    while (pPrimary->GetBltStatus(DDGBS_ISBLTDONE) == DDERR_WASSTILLDRAWING) {
    }
  }
  if (clearFlags &&
      pD3DDevice->Clear(0, nullptr, clearFlags, dwClearColor, 1.0f, 0) != D3D_OK) {
    D3DFELog(LOG_WARNING, "Viewport clear failed in D3DFERender()\n");
  }

  if (!RenderScene(pD3DDevice)) {
    if (!(dwPreferences & PREF_SILENT_FAILURES)) {
      D3DFELog(LOG_ERROR, "RenderScene failed in D3DFERender()\n");
    }
    return 0;
  }

  if (bFullScreen) {
    if (nBufferingMode == 2 || nBufferingMode == 3) {
      DWORD flags = DDFLIP_WAIT | (bVSync ? 0 : DDFLIP_NOVSYNC);
      if (pPrimary->Flip(nullptr, flags) != DD_OK) {
        D3DFELog(LOG_ERROR, "Flip() failed in D3DFERender()\n");
        return 0;
      }
    }
  } else if (!PresentToWindow()) {
    return 0;
  }

  if ((nCaptureFrame != -1 && nCaptureFrame == nFrameCount) || bCapturePending) {
    bCapturePending = 0;
    D3DFEScreenCapture(szCaptureDir);
  }

  ++nFramesSinceTick;
  ++nFrameCount;
  return 1;
}
