// A window with a small menu bar (a check-mark item, a greyed item, Exit), an accelerator
// (F2 toggles the check mark), a one-second timer and GDI text centred in the client area.
// Built on platform/win32 alone. "SECONDS=n" on the command line closes it after n ticks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"

namespace {

// Opens a small window with a menu and keeps it painted from an ordinary message loop. Menu
// choices, the F2 key and the timer all arrive in WindowProc, which changes the shared option or
// tick count and invalidates the client area; Paint then redraws everything from those globals.
// Destroying the window posts the quit message that ends the loop in WinMain.
constexpr UINT ID_CHECK = 101, ID_GREYED = 102, ID_EXIT = 103, TIMER_ID = 1;

HMENU hFileMenu;
bool bChecked = true;
// nCloseAfter at 0 means the window stays open until the user closes it.
unsigned nTicks, nCloseAfter;

void Paint(HWND hWnd) {
  PAINTSTRUCT ps;
  // BeginPaint also marks the window as valid; without it Windows would keep sending WM_PAINT.
  HDC hDC = BeginPaint(hWnd, &ps);
  RECT rc;
  GetClientRect(hWnd, &rc);
  HBRUSH hBack = CreateSolidBrush(RGB(24, 40, 72));
  FillRect(hDC, &rc, hBack);
  // A brush is created on every paint, so leaving it undeleted would leak one GDI object per tick.
  DeleteObject(hBack);
  char szText[128];
  std::snprintf(szText, sizeof szText, "tablefog window example  -  %u s  -  option %s", nTicks,
                bChecked ? "on" : "off");
  SIZE size;
  GetTextExtentPoint32A(hDC, szText, (int)std::strlen(szText), &size);
  SetBkMode(hDC, TRANSPARENT);
  SetTextColor(hDC, RGB(255, 255, 255));
  TextOutA(hDC, (rc.right - size.cx) / 2, (rc.bottom - size.cy) / 2, szText, (int)std::strlen(szText));
  EndPaint(hWnd, &ps);
}

LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case ID_CHECK:
          bChecked = !bChecked;
          OutputDebugStringA(bChecked ? "win32_example : option on\n" : "win32_example : option off\n");
          CheckMenuItem(hFileMenu, ID_CHECK, bChecked ? MF_CHECKED : MF_UNCHECKED);
          // FALSE skips erasing the background: Paint fills the whole client area itself, and an
          // erase first could flicker.
          InvalidateRect(hWnd, nullptr, FALSE);
          return 0;
        case ID_EXIT:
          DestroyWindow(hWnd);
          return 0;
      }
      break;
    case WM_ENTERMENULOOP:
      OutputDebugStringA("win32_example : menu opened\n");
      return 0;
    case WM_EXITMENULOOP:
      OutputDebugStringA("win32_example : menu closed\n");
      return 0;
    case WM_TIMER:
      ++nTicks;
      InvalidateRect(hWnd, nullptr, FALSE);
      if (nCloseAfter && nTicks >= nCloseAfter) DestroyWindow(hWnd);
      return 0;
    case WM_SIZE:
      InvalidateRect(hWnd, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      Paint(hWnd);
      return 0;
    case WM_DESTROY:
      KillTimer(hWnd, TIMER_ID);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
  // Skips the 8 characters of the key. "SECONDS=5" closes the window on the fifth tick; text that
  // is not a number reads as 0.
  if (const char* p = std::strstr(lpCmdLine, "SECONDS=")) nCloseAfter = (unsigned)std::atoi(p + 8);

  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(101));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "Win32Example";
  if (!RegisterClassA(&wc)) return 1;

  HMENU hBar = CreateMenu();
  hFileMenu = CreatePopupMenu();
  // The text after the tab is only a label, F2 itself works through the accelerator table. The
  // item starts checked to match bChecked.
  AppendMenuA(hFileMenu, MF_STRING | MF_CHECKED, ID_CHECK, "&Option\tF2");
  AppendMenuA(hFileMenu, MF_STRING | MF_GRAYED, ID_GREYED, "&Unavailable");
  AppendMenuA(hFileMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(hFileMenu, MF_STRING, ID_EXIT, "E&xit\tAlt+F4");
  AppendMenuA(hBar, MF_POPUP, (UINT_PTR)hFileMenu, "&File");

  RECT rc{0, 0, 480, 240};
  // Grows the wanted 480 by 240 client area by borders, caption and menu. Left and top may turn
  // negative, so the size is taken as differences.
  AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, TRUE);
  HWND hWnd = CreateWindowExA(0, "Win32Example", "tablefog - window example", WS_OVERLAPPEDWINDOW,
                              100, 100, rc.right - rc.left, rc.bottom - rc.top, nullptr, hBar,
                              hInstance, nullptr);
  if (!hWnd) return 1;
  ACCEL accel[] = {{FVIRTKEY, VK_F2, ID_CHECK}};
  HACCEL hAccel = CreateAcceleratorTableA(accel, 1);
  SetTimer(hWnd, TIMER_ID, 1000, nullptr);
  ShowWindow(hWnd, nCmdShow);
  UpdateWindow(hWnd);

  MSG msg;
  // Stops on WM_QUIT, which returns 0, and also on an error, which returns -1.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // A translated key has already been delivered as WM_COMMAND, so it must not be dispatched a
    // second time.
    if (!TranslateAcceleratorA(hWnd, hAccel, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  DestroyAcceleratorTable(hAccel);
  return (int)msg.wParam;
}
