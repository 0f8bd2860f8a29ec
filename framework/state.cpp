// Definitions of the framework state, its defaults and the application's preference call.
#include "framework/framework.h"

#include <cstdio>
#include <cstring>

// Holds the one shared copy of the framework's state and the functions that set it in bulk.
// Defaults are restored by one function, while run counters, remembered sizes and the hardware
// tables are cleared by another. The application's preference call either stores one named value
// at once or adds flags to dwPreferences, which WinMain reads again after StartApplication
// returns. Index variables hold -1 until a choice is made.
DriverInfo DriverList[MAX_DRIVERS];
int nDrivers = 0;
ModeInfo ModeList[MAX_DRIVERS][MAX_MODES];
int nModes[MAX_DRIVERS];
int nDefaultMode[MAX_DRIVERS];
DeviceInfo DeviceList[MAX_DRIVERS][MAX_DEVICES];
int nDevices[MAX_DRIVERS];

TextureFormatInfo TextureFormatList[MAX_TEXTURE_FORMATS];
int nTextureFormats = 0;
int nOpaqueFormat = -1;
int nTranslucentFormat = -1;
IDirectDrawSurface7* TextureList[MAX_TEXTURES];
int nTextures = 0;

IDirectDraw7* pDD = nullptr;
IDirect3D7* pD3D = nullptr;
IDirect3DDevice7* pD3DDevice = nullptr;
IDirectDrawSurface7* pPrimary = nullptr;
IDirectDrawSurface7* pBackBuffer = nullptr;
IDirectDrawSurface7* pZBuffer = nullptr;
IDirectDrawClipper* pClipper = nullptr;

HWND hMainWnd = nullptr;
HINSTANCE hAppInstance = nullptr;
HICON hAppIcon = nullptr;
DWORD dwScreenWidth = 0, dwScreenHeight = 0;
DWORD dwGDIBpp = 0;
DWORD dwWindowStyle = 0;
// This default and many others are written again by D3DFEInitialiseVariables, which WinMain calls
// early, so a default changed only here is overwritten at start-up.
DWORD dwWindowWidth = 640, dwWindowHeight = 480;
DWORD dwMaxWindowWidth = MAX_WINDOW_SIDE, dwMaxWindowHeight = MAX_WINDOW_SIDE;
DWORD dwMinWindowWidth = 128, dwMinWindowHeight = 128;
int nClientLeft = 0, nClientTop = 0;
int nWindowLeft = 0, nWindowTop = 0, nWindowOuterWidth = 0, nWindowOuterHeight = 0;
int nFrameExtraWidth = 0, nFrameExtraHeight = 0;
BOOL bCustomWindowSize = 0;

HMENU hMainMenu = nullptr, hFileMenu = nullptr, hDevicesMenu = nullptr,
      hBufferingMenu = nullptr, hModesMenu = nullptr;
HMENU hAppMenu = nullptr;
ACCEL AccelTable[MAX_ACCELERATORS];
HACCEL hAccel = nullptr;

BOOL bPaused = 1;
BOOL bMinimised = 0;
BOOL bReady = 0;
BOOL bIgnoreSizeMove = 1;
BOOL bViewOpen = 0;
BOOL bDisplayChanged = 0;
BOOL bReclipCursor = 0;
BOOL bCursorShown = 1;

int nDriver = -1;
int nMode = -1;
int nDevice = -1;
int nZBufferFormat = -1;
BOOL bFullScreen = 0;
BOOL bZBuffer = 0;
int nBufferingMode = 2;
BOOL bVSync = 1;
BOOL bClear = 0;
BOOL bNoZBufferClear = 0;
DWORD dwClearColor = 0x969696;
int nRequestedZDepth = 0;
int nRequestedStencilDepth = 0;

int nFrameCount = 0;
int nIdleFrames = 0;
int nFramesSinceTick = 0;
int nFramesPerSecond = 0;
BOOL bAutoKill = 0;
int nAutoKillFrames = 20;
BOOL bAutoKilled = 0;
int nFailureExitCode = 0;
int nCaptureFrame = -1;
BOOL bCapturePending = 0;
char szCaptureDir[CAPTURE_DIR_SIZE] = "";

char szAppName[APP_NAME_SIZE] = "D3DTrellin";
char szPausedMessage[PAUSED_MESSAGE_SIZE] = "Loading";
char szMessage[MESSAGE_SIZE];

DWORD dwPreferences = 0;
int nPrefScreenWidth = 0, nPrefScreenHeight = 0, nPrefScreenBpp = 0;
int nCmdWidth = 0, nCmdHeight = 0, nCmdBpp = 0;

// render.cpp keeps the instant frame rate's counter between calls.
void D3DFEResetFrameRateCounter(void);

// Pointers and handles are set to null without being released, so this may run only while the
// framework owns none of them. It leaves the hardware tables, the nPref and nCmd sizes and the two
// run counters alone.
void D3DFEInitialiseVariables(void) {
  pDD = nullptr;
  pD3D = nullptr;
  pD3DDevice = nullptr;
  pPrimary = nullptr;
  pBackBuffer = nullptr;
  pZBuffer = nullptr;
  pClipper = nullptr;

  hMainWnd = nullptr;
  hAppIcon = nullptr;
  dwWindowStyle = 0;
  dwWindowWidth = 640;
  dwWindowHeight = 480;
  dwMaxWindowWidth = MAX_WINDOW_SIDE;
  dwMaxWindowHeight = MAX_WINDOW_SIDE;
  dwMinWindowWidth = 128;
  dwMinWindowHeight = 128;
  bCustomWindowSize = 0;

  hMainMenu = hFileMenu = hDevicesMenu = hBufferingMenu = hModesMenu = nullptr;
  hAppMenu = nullptr;
  hAccel = nullptr;

  bPaused = 1;
  bMinimised = 0;
  bReady = 0;
  // While this is set, D3DFEWindowProc ignores WM_SIZE, whose handler would otherwise clear
  // bPaused before anything is ready to draw.
  bIgnoreSizeMove = 1;
  bViewOpen = 0;
  bDisplayChanged = 0;
  bReclipCursor = 0;

  nDriver = -1;
  nMode = -1;
  nDevice = -1;
  nZBufferFormat = -1;
  bFullScreen = 0;
  bZBuffer = 0;
  nBufferingMode = 2;
  bVSync = 1;
  bClear = 0;
  bNoZBufferClear = 0;
  dwClearColor = 0x969696;
  nRequestedZDepth = 0;
  nRequestedStencilDepth = 0;

  nFramesSinceTick = 0;
  nFramesPerSecond = 0;
  bAutoKill = 0;
  nAutoKillFrames = 20;
  bAutoKilled = 0;
  nFailureExitCode = 0;
  nCaptureFrame = -1;
  bCapturePending = 0;
  szCaptureDir[0] = 0;

  snprintf(szAppName, sizeof(szAppName), "%s", "D3DTrellin");
  snprintf(szPausedMessage, sizeof(szPausedMessage), "%s", "Loading");
  dwPreferences = 0;

  // The texture list holds no reference here: at start-up nothing was loaded yet.
  memset(TextureList, 0, sizeof(TextureList));
  nTextures = 0;
  nTextureFormats = 0;
  nOpaqueFormat = -1;
  nTranslucentFormat = -1;
}

// Clears the tables together with their counts. nDriver, nMode and nDevice are not touched, so
// they would index empty tables until D3DFEInitialiseVariables puts them back to -1.
void D3DFEResetProcessState(void) {
  nFrameCount = 0;
  nIdleFrames = 0;
  bCursorShown = 1;
  nPrefScreenWidth = nPrefScreenHeight = nPrefScreenBpp = 0;
  nCmdWidth = nCmdHeight = nCmdBpp = 0;
  memset(DriverList, 0, sizeof(DriverList));
  nDrivers = 0;
  memset(ModeList, 0, sizeof(ModeList));
  memset(nModes, 0, sizeof(nModes));
  memset(nDefaultMode, 0, sizeof(nDefaultMode));
  memset(DeviceList, 0, sizeof(DeviceList));
  memset(nDevices, 0, sizeof(nDevices));
  D3DFEResetFrameRateCounter();
}

// The comparison is unsigned: with limits 128 and 1024, 50 gives 128 and 5000 gives 1024, while -1
// arrives as a huge number and also gives 1024.
static DWORD ClampDword(DWORD value, DWORD low, DWORD high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// Repeated after each of the three screen names, so they may come in any order.
static void LookUpPreferredMode(void) {
  // A width of 800 alone changes nothing; the search starts once the height is known too.
  if (nPrefScreenWidth == 0 || nPrefScreenHeight == 0) return;
  if (nDriver < 0 || nDriver >= nDrivers) return;
  DWORD bpp = nPrefScreenBpp ? (DWORD)nPrefScreenBpp : dwGDIBpp;
  int mode = D3DFEFindMode(nDriver, (DWORD)nPrefScreenWidth, (DWORD)nPrefScreenHeight, bpp);
  // A miss keeps the earlier mode. On a 32-bit desktop 800x600 is first looked up at 32 bits; a
  // later depth of 16 replaces that mode only if a 16-bit one is found.
  if (mode != -1) nMode = mode;
}

// Returns 1 for a recognised name even when its value is ignored, so that the caller does not take
// the name for a caption. The value is a text pointer for the message and a number for the others.
static BOOL SetNamedVariable(const char* name, DWORD_PTR value) {
  if (strcmp(name, "_DefaultPausedMessage") == 0) {
    const char* text = (const char*)value;
    // At most 62 characters are kept; the whole earlier text is replaced.
    snprintf(szPausedMessage, sizeof(szPausedMessage), "%.62s", text ? text : "");
  } else if (strcmp(name, "_DefaultClearColor") == 0) {
    dwClearColor = (DWORD)value;
  } else if (strcmp(name, "_DefaultWindowWidth") == 0) {
    dwWindowWidth = ClampDword((DWORD)value, dwMinWindowWidth, dwMaxWindowWidth);
    // The main window already exists when StartApplication runs; this flag makes WinMain resize it
    // afterwards.
    bCustomWindowSize = 1;
  } else if (strcmp(name, "_DefaultWindowHeight") == 0) {
    dwWindowHeight = ClampDword((DWORD)value, dwMinWindowHeight, dwMaxWindowHeight);
    bCustomWindowSize = 1;
  } else if (strcmp(name, "_DefaultScreenWidth") == 0) {
    nPrefScreenWidth = (int)(DWORD)value;
    LookUpPreferredMode();
  } else if (strcmp(name, "_DefaultScreenHeight") == 0) {
    nPrefScreenHeight = (int)(DWORD)value;
    LookUpPreferredMode();
  } else if (strcmp(name, "_DefaultScreenBPP") == 0) {
    DWORD bpp = (DWORD)value;
    if (bpp == 16 || bpp == 24 || bpp == 32) nPrefScreenBpp = (int)bpp;
    LookUpPreferredMode();
  } else {
    return 0;
  }
  return 1;
}

// A recognised variable name ends the call, and the other arguments are ignored. Otherwise null
// handles keep what was set before, and flags add to those of earlier calls.
void D3DFEUserPreferences(const char* name, HMENU menu, HACCEL accelerators, HICON icon,
                          DWORD_PTR value) {
  if (name && SetNamedVariable(name, value)) return;

  // A longer name is cut to the buffer rather than refused: the caption stays readable.
  if (name) snprintf(szAppName, sizeof(szAppName), "%s", name);
  if (menu) hAppMenu = menu;
  if (accelerators) hAccel = accelerators;
  if (icon) hAppIcon = icon;
  dwPreferences |= (DWORD)value;

  // Done before the full-screen test below, so that bFullScreen follows in the same call.
  if (dwPreferences & PREF_USE_SECONDARY) dwPreferences |= PREF_FULLSCREEN;
  if (dwPreferences & PREF_ZBUFFER) bZBuffer = 1;
  if (dwPreferences & PREF_CLEAR) bClear = 1;
  if (dwPreferences & PREF_FULLSCREEN) bFullScreen = 1;
  if (dwPreferences & PREF_LOCK_FULLSCREEN) bFullScreen = 1;
  if (dwPreferences & PREF_LOCK_CLEAR_ON) bClear = 1;
  // Tested last, so this lock wins over both PREF_CLEAR and PREF_LOCK_CLEAR_ON.
  if (dwPreferences & PREF_LOCK_CLEAR_OFF) bClear = 0;
  // Asking for both exclusive drivers cancels both, which must happen before the secondary one
  // forces full screen.
  if ((dwPreferences & PREF_PRIMARY_ONLY) && (dwPreferences & PREF_SECONDARY_ONLY)) {
    dwPreferences &= ~(PREF_PRIMARY_ONLY | PREF_SECONDARY_ONLY);
  }
  if (dwPreferences & PREF_SECONDARY_ONLY) {
    dwPreferences |= PREF_LOCK_FULLSCREEN;
    bFullScreen = 1;
  }
  // Comes after the flags that force full screen, since those drop it. The flag otherwise stays
  // set, so a later call with flags writes 320x240 again over a width or height named in between.
  if (dwPreferences & PREF_SMALL_WINDOW) {
    if (dwPreferences & (PREF_FULLSCREEN | PREF_LOCK_FULLSCREEN)) {
      dwPreferences &= ~PREF_SMALL_WINDOW;
    } else {
      dwWindowWidth = 320;
      dwWindowHeight = 240;
      bCustomWindowSize = 1;
    }
  }
  if (dwPreferences & PREF_NO_ZBUFFER_CLEAR) bNoZBufferClear = 1;
  if (dwPreferences & PREF_NO_TNL_DEVICE) {
    // Searches the driver chosen so far, so the tables and nDriver must be set first. Without a
    // HAL device, entry 0 is used.
    int hal = D3DFEFindDevice(nDriver, &IID_IDirect3DHALDevice);
    nDevice = hal != -1 ? hal : 0;
  }
}
