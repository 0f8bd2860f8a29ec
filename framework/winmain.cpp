// The entry point: checks, window, enumeration, the application's preferences and the
// command line, the first set-up, the message loop; and the version check.
#include "framework/framework.h"

#include <cstdio>
#include <cstring>

// Takes the program from its first checks to its exit code. WinMain creates a hidden window, has
// the hardware listed, sets starting choices, and then lets the application, the command line and
// the preference flags change them in that order. The choices travel in global variables, are
// checked, and go to the Direct3D set-up; after that a loop alternates between emptying the
// message queue and drawing one frame. Start-up failures before StartApplication leave through
// EndOfProgram, later ones through EndAfterStart, which also calls EndApplication.
static const char* const CLASS_NAME = "D3DTrellinClass";

// Early exits after the window exists take it down again, with the quit message its
// destruction posts, so nothing is left behind; before EndApplication, which must stay the
// application's last call.
static void DestroyMainWindow(void) {
  // EndAfterStart reaches this twice, the second time through EndOfProgram. hMainWnd still holds
  // the old handle then, and IsWindow turns the repeat into a no-op.
  if (!hMainWnd || !IsWindow(hMainWnd)) return;
  DestroyWindow(hMainWnd);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Also serves failures before the window exists, when hMainWnd is null and there is nothing to
// destroy.
static int EndOfProgram(void) {
  DestroyMainWindow();
  D3DFELog(LOG_INFO, "End of program\n");
  return EXIT_START_FAILED;
}

// Every exit after StartApplication: the window, then the application, then the framework's
// own keys, and the end line.
static int EndAfterStart(void) {
  DestroyMainWindow();
  EndApplication();
  if (hAccel) DestroyAcceleratorTable(hAccel);
  hAccel = nullptr;
  return EndOfProgram();
}

static void ErrorBox(HWND owner, const char* text, UINT icon = MB_ICONERROR) {
  MessageBoxA(owner, text, szAppName, icon);
}

// No background brush is set, so the system does not erase the client area and painting is left to
// the window procedure. The redraw styles repaint all of it on a size change, which keeps the
// centred paused message in place.
void D3DFERegisterWindowClass(HINSTANCE hInstance) {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof(wc));
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = D3DFEWindowProc;
  wc.hInstance = hInstance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = CLASS_NAME;
  RegisterClassA(&wc);
}

void D3DFEReadScreen(void) {
  // WS_VISIBLE is left out, so the window stays hidden until WinMain shows it.
  dwWindowStyle = WS_POPUPWINDOW | WS_DLGFRAME | WS_THICKFRAME | WS_MINIMIZEBOX;
  dwScreenWidth = (DWORD)GetSystemMetrics(SM_CXSCREEN);
  dwScreenHeight = (DWORD)GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  dwGDIBpp = (DWORD)GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
}

// Messages sent during creation reach D3DFEWindowProc before hMainWnd is assigned, so handlers
// that run this early must use their own hWnd argument.
BOOL D3DFECreateMainWindow(HINSTANCE hInstance) {
  D3DFEPlaceWindow();
  hMainWnd = CreateWindowExA(0, CLASS_NAME, szAppName, dwWindowStyle, nWindowLeft, nWindowTop,
                             nWindowOuterWidth, nWindowOuterHeight, nullptr, nullptr,
                             hInstance, nullptr);
  return hMainWnd != nullptr;
}

// Needs the hardware tables filled. Running before StartApplication lets the application replace
// these choices; the depth format is only provisional, as ApplyPreferences chooses it again.
void D3DFESetStartingChoices(void) {
  nDriver = 0;
  nMode = nDefaultMode[0];
  bFullScreen = 0;
  bZBuffer = 0;
  nZBufferFormat = 0;
  nBufferingMode = 2;
  bVSync = 1;
  nDevice = D3DFEPreferredDevice(0);
}

// Turns the accumulated preference word into the starting choices.
static void ApplyPreferences(void) {
  // Entry 1 exists here because WinMain has already refused these flags with fewer than two
  // drivers. Mode and device are indices into per-driver tables, so both are chosen anew.
  if (dwPreferences & (PREF_USE_SECONDARY | PREF_SECONDARY_ONLY)) {
    nDriver = 1;
    nMode = nDefaultMode[1];
    nDevice = D3DFEPreferredDevice(1);
  }
  if (dwPreferences & (PREF_FULLSCREEN | PREF_LOCK_FULLSCREEN)) bFullScreen = 1;
  if (dwPreferences & PREF_NO_VSYNC) bVSync = 0;
  if (dwPreferences & (PREF_ZBUFFER | PREF_LOCK_ZBUFFER_ON)) bZBuffer = 1;
  // Later tests win: single and triple buffering requested together give 3.
  if (dwPreferences & (PREF_SINGLE_BUFFER | PREF_LOCK_SINGLE_BUFFER)) nBufferingMode = 1;
  if (dwPreferences & PREF_LOCK_DOUBLE_BUFFER) nBufferingMode = 2;
  if (dwPreferences & (PREF_TRIPLE_BUFFER | PREF_LOCK_TRIPLE_BUFFER)) nBufferingMode = 3;
  if (dwPreferences & PREF_RGB_DEVICE) nDevice = 0;
  if (dwPreferences & PREF_REF_DEVICE) {
    nDevice = D3DFEFindDevice(nDriver, &IID_IDirect3DRefDevice);
    if (nDevice == -1) {
      D3DFELog(LOG_WARNING, "Reference driver not available.\nUse the registry file "
          "enablerefrast.reg in the DirectX 7 SDK to enable it.\nUsing RGB driver.\n");
      nDevice = 0;
    }
  }
  // Must stay last, since the choice depends on the final driver and device.
  nZBufferFormat = D3DFEChooseRequestedZBufferFormat(nDriver, nDevice);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                   int nShowCmd) {
  if (D3DFEAnswerInformationRequest(lpCmdLine)) return EXIT_NORMAL;
  D3DFEInitialiseVariables();
  hAppInstance = hInstance;

  if (!D3DFECheckWindowsVersion(4, 0, 0)) {
    D3DFELog(LOG_ERROR, "Windows 98 minimum is required to run D3DTrellin for DirectX 7.\n");
    ErrorBox(nullptr, "Windows 98 minimum is required to run D3DTrellin for DirectX 7.");
    return EndOfProgram();
  }

  // Win32 passes a null hPrevInstance, so the class is registered at each start.
  if (!hPrevInstance) D3DFERegisterWindowClass(hInstance);
  D3DFEReadScreen();

  if (dwGDIBpp < 16) {
    D3DFELog(LOG_ERROR, "Color depth is lower than 16 bpp.\n");
    snprintf(szMessage, sizeof(szMessage),
             "Can not run program with a color depth of %u\nColor depth must be at least 16 bpp",
             (unsigned)dwGDIBpp);
    ErrorBox(nullptr, szMessage);
    return EndOfProgram();
  }

  // Brings the limit of 65535 down to the desktop size. Window sizes named later by the
  // application are clamped to these lowered limits.
  if (dwMaxWindowWidth > dwScreenWidth) dwMaxWindowWidth = dwScreenWidth;
  if (dwMaxWindowHeight > dwScreenHeight) dwMaxWindowHeight = dwScreenHeight;
  // A desktop 640 wide gets 512x384; from 800 upwards the default 640x480 stays.
  if (dwScreenWidth < 640) {
    dwWindowWidth = 320;
    dwWindowHeight = 240;
  } else if (dwScreenWidth < 800) {
    dwWindowWidth = 512;
    dwWindowHeight = 384;
  }
  if (dwWindowWidth > dwMaxWindowWidth) dwWindowWidth = dwMaxWindowWidth;
  if (dwWindowHeight > dwMaxWindowHeight) dwWindowHeight = dwMaxWindowHeight;

  if (!D3DFECreateMainWindow(hInstance)) {
    D3DFELog(LOG_ERROR, "Window could not be created\n");
    ErrorBox(nullptr, "Unable to create Window");
    return EndOfProgram();
  }

  if (!D3DFEGetDirectDrawConfig()) {
    D3DFELog(LOG_ERROR, "D3DFEGetDirectDrawConfig() failed.\n");
    ErrorBox(nullptr, "DirectDraw configuration does not match minimal requirements");
    return EndOfProgram();
  }

  D3DFESetStartingChoices();

  char options[CMDLINE_SIZE];
  D3DFEStripOptions(lpCmdLine, options);
  StartApplication(hInstance, hMainWnd, options);

  // Parsed after StartApplication, so settings made here come later than the application's own.
  D3DFEParseCommandLine(lpCmdLine);

  // Waits until both sources of flags have been read, and must precede ApplyPreferences, which
  // reads entry 1 of the driver tables.
  if ((dwPreferences & (PREF_USE_SECONDARY | PREF_SECONDARY_ONLY)) && nDrivers < 2) {
    D3DFELog(LOG_ERROR, "No secondary device exists so it can't be forced On!\n");
    ErrorBox(nullptr,
             "Secondary device has been selected in the User Preferences\nbut no secondary "
             "device is available. Exiting program",
             MB_ICONWARNING);
    return EndAfterStart();
  }

  ApplyPreferences();

  SetWindowTextA(hMainWnd, szAppName);
  SetClassLongPtrA(hMainWnd, GCLP_HICON, (LONG_PTR)hAppIcon);
  if (dwPreferences & PREF_FIXED_WINDOW_SIZE) {
    dwWindowStyle &= ~(DWORD)WS_THICKFRAME;
    SetWindowLongA(hMainWnd, GWL_STYLE, (LONG)dwWindowStyle);
  }

  if (bCustomWindowSize || (dwPreferences & PREF_NO_MENUS)) {
    D3DFEPlaceWindow();
    // SetWindowPos sends WM_SIZE before it returns; the flag keeps that message from reaching the
    // resize handler.
    bIgnoreSizeMove = 1;
    SetWindowPos(hMainWnd, nullptr, nWindowLeft, nWindowTop, nWindowOuterWidth,
                 nWindowOuterHeight, SWP_SHOWWINDOW | SWP_NOZORDER);
    bIgnoreSizeMove = 0;
  }

  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  D3DFEShowCursor(1);
  D3DFEBuildAccelerators();
  ShowWindow(hMainWnd, nShowCmd);
  UpdateWindow(hMainWnd);

  if (!D3DFECheckRenderingVariables(&nDriver, &bFullScreen, &nMode, &bZBuffer, &nZBufferFormat,
                                    &nBufferingMode, &nDevice, 0)) {
    D3DFELog(LOG_ERROR, "D3DFECheckRenderingVariables failed in Winmain().\n");
    D3DFEShowCursor(1);  // a refused question may have left it hidden
    ErrorBox(hMainWnd, "Default variables are not supported");
    return EndAfterStart();
  }

  // The depth format is the last argument here but the fifth in the check above. Both lists are
  // plain integers, so the compiler would not catch a mix-up.
  if (!D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode, nDevice,
                               nZBufferFormat)) {
    D3DFELog(LOG_ERROR, "D3DFEInitialiseDirect3D() failed in Winmain().\n");
    D3DFEShowCursor(1);  // full screen hides it before some of the failures
    ErrorBox(hMainWnd, "Failed to initialise Direct3D\n");
    // Released before the window goes, so the menus are detached while it still exists;
    // no view is open on this path, so no hook runs here.
    D3DFEReleaseAll();
    return EndAfterStart();
  }

  if (!(dwPreferences & PREF_FRAME_RATE_EVERY_FRAME)) {
    // The message loop delivers the timer to this callback, not to the window procedure.
    SetTimer(hMainWnd, FRAME_RATE_TIMER_ID, FRAME_RATE_TIMER_PERIOD, D3DFEFrameRateTimerProc);
  }

  int exitCode = 0;
  bool quit = false;
  while (!quit) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageA also returns true for WM_QUIT, so it has to be tested for. Its wParam carries
      // the exit code given to PostQuitMessage.
      if (msg.message == WM_QUIT) {
        quit = true;
        exitCode = (int)msg.wParam;
        break;
      }
      // A key translated into a command is not dispatched as well, or it would be handled twice.
      if (!hAccel || !TranslateAcceleratorA(hMainWnd, hAccel, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    if (quit) break;
    if (!bMinimised && !bPaused && bReady) {
      if (!D3DFERender()) {
        // Cleared before the message box, which handles messages itself: WM_PAINT then draws the
        // paused text instead of the back buffer, and WM_ACTIVATEAPP cannot unpause while bReady
        // is 0.
        bReady = 0;
        bPaused = 1;
        D3DFEShowCursor(1);
        if (!(dwPreferences & PREF_SILENT_FAILURES)) {
          D3DFELog(LOG_INFO, "D3DFERender() has failed! Aborting program\n");
          ErrorBox(hMainWnd, "Rendering has failed\nAborting program");
        }
        D3DFEQuitOnFailure();
      }
    } else {
      // Nothing may be drawn: keep polling, but give the processor back between polls.
      Sleep(1);
      D3DFEAutoKillWhileIdle();
    }
  }

  Sleep(100);
  // The cursor is shared by the whole desktop, so any confinement is lifted before leaving.
  ClipCursor(nullptr);
  if (hAccel) DestroyAcceleratorTable(hAccel);
  hAccel = nullptr;
  EndApplication();
  D3DFEShowCursor(1);
  D3DFELog(LOG_INFO, "End of program\n");
  return exitCode;
}

// Compares major, then minor, then service pack, stopping at the first difference. Against 4.0,
// version 5.1 passes on the major number and 3.51 fails on it. A failed query counts as not met.
BOOL D3DFECheckWindowsVersion(DWORD major, DWORD minor, DWORD servicePack) {
  OSVERSIONINFOA info;
  memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return 0;
  if (info.dwMajorVersion > major) return 1;
  if (info.dwMajorVersion < major) return 0;
  if (info.dwMinorVersion > minor) return 1;
  if (info.dwMinorVersion < minor) return 0;
  // WinMain asks for service pack 0, so its check never gets as far as the registry.
  if (servicePack == 0 || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return 1;

  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD value = 0, type = 0, size = sizeof(value);
  LONG result = RegQueryValueExA(key, "CSDVersion", nullptr, &type, (LPBYTE)&value, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_DWORD) return 0;
  return (value & 0xFFFF) >= servicePack;
}
