// The framework's process-wide state: one main window, one DirectDraw object, one 3D device
// and one configuration at a time. Every framework file reads and writes these directly.
// D3DFEInitialiseVariables() (framework.h) sets every variable that has a default; the
// hardware tables are filled once by D3DFEGetDirectDrawConfig() and never rebuilt.
#pragma once

#include "platform/win32/win32.h"
#include "platform/ddraw/ddraw7.h"

// ---- limits of the fixed tables --------------------------------------------------------
#define MAX_DRIVERS 5
#define MAX_MODES 52
#define MAX_DEVICES 10
#define MAX_ZBUFFER_FORMATS 8
#define MAX_ACCELERATORS 50
#define MAX_TEXTURES 256
#define MAX_TEXTURE_FORMATS 30
// The window has no largest client size of its own: WinMain lowers it to the screen's.
#define MAX_WINDOW_SIDE 65535u

#define FRAME_RATE_TIMER_ID 99
#define FRAME_RATE_TIMER_PERIOD 2000

// Sizes of the text buffers (terminating zero included).
#define APP_NAME_SIZE 128
#define PAUSED_MESSAGE_SIZE 64
#define MESSAGE_SIZE 512
#define CAPTURE_DIR_SIZE 256
#define DRIVER_DESCRIPTION_SIZE 256
#define DEVICE_NAME_SIZE 50

// ---- hardware tables -------------------------------------------------------------------
struct DriverInfo {
  GUID Guid;                 // all zero for the primary display driver
  char szDescription[DRIVER_DESCRIPTION_SIZE];
  DDCAPS DDCaps;             // hardware caps; only dwCaps2 is read
  BOOL bCanRenderWindowed;   // primary driver with DDCAPS2_CANRENDERWINDOWED
  BOOL bUnifiedMemory;       // frame and depth buffers share one pool
  DWORD dwTotalVideoMemory;  // bytes; the desktop is added for driver 0
  DWORD dwFreeZBufferMemory; // bytes, 32 KB reserve taken off
  DWORD dwFreeVideoMemory;   // bytes, 32 KB reserve taken off
};

struct ModeInfo {
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwBPP;
};

struct DeviceInfo {
  BOOL bHardware;            // HAL or T&L HAL device
  D3DDEVICEDESC7 D3DDeviceDesc;
  int nZBufferFormats;
  DDPIXELFORMAT ZBufferFormat[MAX_ZBUFFER_FORMATS];  // shallowest first
  char szName[DEVICE_NAME_SIZE];
};

extern DriverInfo DriverList[MAX_DRIVERS];
extern int nDrivers;
extern ModeInfo ModeList[MAX_DRIVERS][MAX_MODES];  // deepest, then largest first
extern int nModes[MAX_DRIVERS];
extern int nDefaultMode[MAX_DRIVERS];              // 640x480x16, else 0
extern DeviceInfo DeviceList[MAX_DRIVERS][MAX_DEVICES];
extern int nDevices[MAX_DRIVERS];

// ---- texture list (filled by the loader, walked by the frame and the release) ----------
struct TextureFormatInfo {
  DDPIXELFORMAT ddpf;
  int nRedBits;
  int nGreenBits;
  int nBlueBits;
  int nAlphaBits;            // 0 without DDPF_ALPHAPIXELS
};

extern TextureFormatInfo TextureFormatList[MAX_TEXTURE_FORMATS];
extern int nTextureFormats;
extern int nOpaqueFormat;        // -1 = none chosen
extern int nTranslucentFormat;   // -1 = none chosen
extern IDirectDrawSurface7* TextureList[MAX_TEXTURES];  // the list owns one reference each
extern int nTextures;

// ---- DirectX objects (owned by the framework; null when absent) -------------------------
extern IDirectDraw7* pDD;
extern IDirect3D7* pD3D;
extern IDirect3DDevice7* pD3DDevice;
extern IDirectDrawSurface7* pPrimary;
extern IDirectDrawSurface7* pBackBuffer;
extern IDirectDrawSurface7* pZBuffer;
extern IDirectDrawClipper* pClipper;

// ---- window, desktop and geometry ------------------------------------------------------
extern HWND hMainWnd;
extern HINSTANCE hAppInstance;
extern HICON hAppIcon;
extern DWORD dwScreenWidth, dwScreenHeight;
extern DWORD dwGDIBpp;
extern DWORD dwWindowStyle;
extern DWORD dwWindowWidth, dwWindowHeight;        // client size in a window
extern DWORD dwMaxWindowWidth, dwMaxWindowHeight;
extern DWORD dwMinWindowWidth, dwMinWindowHeight;
extern int nClientLeft, nClientTop;
extern int nWindowLeft, nWindowTop, nWindowOuterWidth, nWindowOuterHeight;
extern int nFrameExtraWidth, nFrameExtraHeight;
extern BOOL bCustomWindowSize;

// ---- menus and accelerators ------------------------------------------------------------
extern HMENU hMainMenu, hFileMenu, hDevicesMenu, hBufferingMenu, hModesMenu;
extern HMENU hAppMenu;
extern ACCEL AccelTable[MAX_ACCELERATORS];
extern HACCEL hAccel;

// ---- run state -------------------------------------------------------------------------
extern BOOL bPaused;
extern BOOL bMinimised;
extern BOOL bReady;
extern BOOL bIgnoreSizeMove;
extern BOOL bViewOpen;
extern BOOL bDisplayChanged;
extern BOOL bReclipCursor;
extern BOOL bCursorShown;     // initially 1, never reset

// ---- rendering choices -----------------------------------------------------------------
extern int nDriver;
extern int nMode;
extern int nDevice;
extern int nZBufferFormat;
extern BOOL bFullScreen;
extern BOOL bZBuffer;
extern int nBufferingMode;    // 1 single, 2 double, 3 triple
extern BOOL bVSync;
extern BOOL bClear;
extern BOOL bNoZBufferClear;
extern DWORD dwClearColor;
extern int nRequestedZDepth;
extern int nRequestedStencilDepth;

// ---- timing, auto-kill and capture -----------------------------------------------------
extern int nFrameCount;       // never reset
extern int nIdleFrames;       // frame periods that passed with nothing drawn; never reset
extern int nFramesSinceTick;
extern int nFramesPerSecond;
extern BOOL bAutoKill;
extern int nAutoKillFrames;
extern BOOL bAutoKilled;
extern int nFailureExitCode;  // 0, or the code of the failure that is ending the run
extern int nCaptureFrame;     // -1 = none
extern BOOL bCapturePending;  // a capture asked for while its surface was lost: the next frame takes it
extern char szCaptureDir[CAPTURE_DIR_SIZE];

// ---- strings ---------------------------------------------------------------------------
extern char szAppName[APP_NAME_SIZE];
extern char szPausedMessage[PAUSED_MESSAGE_SIZE];
extern char szMessage[MESSAGE_SIZE];

// ---- preferences and option values (never reset) ---------------------------------------
extern DWORD dwPreferences;
extern int nPrefScreenWidth, nPrefScreenHeight, nPrefScreenBpp;
extern int nCmdWidth, nCmdHeight, nCmdBpp;
