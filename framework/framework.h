// The application framework: what an application includes.
//
// An application supplies the seven hooks below and calls D3DFEUserPreferences() from its
// StartApplication hook. The framework owns WinMain, the message loop, the choice of driver,
// mode, device and depth format, the Direct3D set-up and release, frames and timing.
// Functions report success as non-zero and failure as 0; the failing function logs the
// detail on the debugger output and the caller adds one summarising line or message box.
#pragma once

#include "framework/log.h"
#include "framework/state.h"

// ---- preference bits (dwPreferences) -----------------------------------------------------
#define PREF_USE_SECONDARY 0x00000001u
#define PREF_RGB_DEVICE 0x00000002u
#define PREF_REF_DEVICE 0x00000004u
#define PREF_ZBUFFER 0x00000008u
#define PREF_SINGLE_BUFFER 0x00000010u
#define PREF_TRIPLE_BUFFER 0x00000020u
#define PREF_CLEAR 0x00000040u
#define PREF_FULLSCREEN 0x00000080u
#define PREF_PRIMARY_ONLY 0x00000100u
#define PREF_SECONDARY_ONLY 0x00000200u
#define PREF_LOCK_ZBUFFER_ON 0x00000400u
#define PREF_LOCK_ZBUFFER_OFF 0x00000800u
#define PREF_LOCK_SINGLE_BUFFER 0x00001000u
#define PREF_LOCK_DOUBLE_BUFFER 0x00002000u
#define PREF_LOCK_TRIPLE_BUFFER 0x00004000u
#define PREF_LOCK_CLEAR_ON 0x00008000u
#define PREF_LOCK_CLEAR_OFF 0x00010000u
#define PREF_LOCK_FULLSCREEN 0x00020000u
#define PREF_NO_SINGLE_BUFFER 0x00040000u
#define PREF_NO_TRIPLE_BUFFER 0x00080000u
#define PREF_MODES_UP_TO_1024 0x00100000u
#define PREF_FIXED_WINDOW_SIZE 0x00200000u
#define PREF_NO_ZBUFFER_CLEAR 0x00400000u
#define PREF_SMALL_WINDOW 0x00800000u
#define PREF_FRAME_RATE_EVERY_FRAME 0x01000000u
#define PREF_STENCIL 0x02000000u
#define PREF_NO_VSYNC 0x04000000u
#define PREF_NO_TNL_DEVICE 0x08000000u
#define PREF_SILENT_FAILURES 0x10000000u
#define PREF_NO_MENUS 0x20000000u
#define PREF_NO_MEMORY_CHECK 0x80000000u

// The process exit codes. A run that could not start, or whose drawing or rebuilding failed,
// must not look like success to a script.
#define EXIT_NORMAL 0
#define EXIT_START_FAILED 1
#define EXIT_RUN_FAILED 2
#define EXIT_AUTOKILLED 555

// Command lines longer than this (terminating zero included) are cut; an option-string
// buffer handed to D3DFEStripOptions must hold this many bytes.
#define CMDLINE_SIZE 300
#define OPTION_VALUE_SIZE 32

// What the memory queries report under PREF_NO_MEMORY_CHECK.
#define NO_MEMORY_CHECK_BYTES 0x10000000u

// ---- application hooks (defined by the application, called only by the framework) -------
// Once, after the window exists and the hardware is enumerated, before the command line is
// applied; the place for D3DFEUserPreferences. options: upper-cased command line without the
// framework's own options.
void StartApplication(HINSTANCE hInstance, HWND hWnd, LPSTR options);
// Once, last, on every path that called StartApplication.
void EndApplication(void);
// First thing for every message the window procedure sees, creation messages included.
void ApplicationMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// End of every successful set-up; create device resources here. 0 fails the set-up.
BOOL InitView(IDirectDraw7* dd, IDirect3D7* d3d, IDirect3DDevice7* device, DWORD width,
              DWORD height);
// From D3DFEReleaseAll when InitView had succeeded; release device resources here.
void CloseView(void);
// Once per frame, between the clear and the presentation. 0 ends the run.
BOOL RenderScene(IDirect3DDevice7* device);
// For --help, before anything else runs: the application's own keys and words, lines of text
// ending in a newline (or an empty string).
const char* ApplicationHelp(void);

// ---- help ---------------------------------------------------------------------------------
// A command line that asks for help or the version (--help, -h, -?, --version) is answered on
// standard output before any window opens; returns 1 when it was such a request.
BOOL D3DFEAnswerInformationRequest(const char* cmdLine);

// ---- state and preferences ---------------------------------------------------------------
// Every variable with a default back to it; WinMain's first step.
void D3DFEInitialiseVariables(void);
// From StartApplication. With one of the seven "_Default..." names only that value is set
// (value is a char* for "_DefaultPausedMessage"); any other name is the application's name
// and value ORs preference bits into dwPreferences.
void D3DFEUserPreferences(const char* name, HMENU menu, HACCEL accelerators, HICON icon,
                          DWORD_PTR value);
// The values a fresh process starts with that D3DFEInitialiseVariables never resets
// (frame count, cursor flag, option values, enumeration memory): for running WinMain more
// than once in one process (tests).
void D3DFEResetProcessState(void);

// ---- start-up, loop and shutdown ---------------------------------------------------------
// WinMain itself is declared by platform/win32/win32.h and defined in winmain.cpp. Its
// start-up steps, in its order, for a program that drives the frames itself (a benchmark):
void D3DFERegisterWindowClass(HINSTANCE hInstance); // the main window's class
void D3DFEReadScreen(void);      // window style, screen size and depth (dwGDIBpp)
BOOL D3DFECreateMainWindow(HINSTANCE hInstance); // placed at dwWindowWidth x dwWindowHeight
void D3DFESetStartingChoices(void); // driver 0, its default mode and preferred device, ...
void D3DFEReleaseAll(void);      // everything InitialiseDirect3D made; a second call is a no-op
void D3DFEQuit(void);            // release, destroy the window; the quit message follows
void D3DFEQuitOnFailure(void);   // the same, and the run ends with EXIT_RUN_FAILED
void D3DFEFlipToGDI(void);       // hand the screen back to GDI (full-screen boxes and menus)
void D3DFEShowCursor(BOOL show); // keeps the platform's show count at one level
void D3DFEClientRectOnScreen(RECT* pRect); // the main window's client area, screen coordinates
void D3DFEConfineCursorToClient(void);     // the cursor kept inside that area
BOOL D3DFECheckWindowsVersion(DWORD major, DWORD minor, DWORD servicePack);

// ---- Direct3D set-up ---------------------------------------------------------------------
// Validates and repairs a requested configuration, asking the user where a choice must
// change; on success writes the seven values back. fromModesMenu is 1 only for a mode item.
BOOL D3DFECheckRenderingVariables(int* driver, int* fullScreen, int* mode, int* zBuffer,
                                  int* zBufferFormat, int* bufferingMode, int* device,
                                  int fromModesMenu);
// Builds DirectDraw, surfaces, clipper, depth buffer, device and viewport, then InitView.
// On failure the objects made so far stay for the caller to release.
BOOL D3DFEInitialiseDirect3D(int driver, BOOL fullScreen, int mode, BOOL zBuffer,
                             int bufferingMode, int device, int zBufferFormat);
DWORD D3DFEFreeVideoMemoryInfo(IDirectDraw7* dd, DWORD caps);
DWORD D3DFETotalVideoMemoryInfo(IDirectDraw7* dd, DWORD caps);
BOOL D3DFECheckWindowMemory(int driver, DWORD width, DWORD height, BOOL zBuffer,
                            DWORD zBits);
BOOL D3DFECheckFullScreenMemory(int driver, DWORD width, DWORD height, DWORD bpp,
                                BOOL zBuffer, DWORD zBits, DWORD bufferCount,
                                DWORD totalMemory, DWORD freeZBufferMemory);

// ---- frames and timing -------------------------------------------------------------------
BOOL D3DFERender(void);          // one frame; 0 ends the run
// Called while no frame may be drawn: the frame limit counts the frame periods that pass, and
// ends the run (1) when they and the frames drawn reach it.
BOOL D3DFEAutoKillWhileIdle(void);
BOOL CheckForLostSurfaces(void); // restores textures, depth buffer and primary
void CALLBACK D3DFEFrameRateTimerProc(HWND hWnd, UINT msg, UINT_PTR id, DWORD time);
DWORD D3DFEGetInstantFrameRate(void);

// ---- command line ------------------------------------------------------------------------
void D3DFEParseCommandLine(const char* cmdLine);
// out must hold CMDLINE_SIZE bytes.
void D3DFEStripOptions(const char* cmdLine, char* out);
void D3DFERemoveOption(char* str, const char* pattern);

// ---- hardware enumeration and lookups ----------------------------------------------------
BOOL D3DFEGetDirectDrawConfig(void);
BOOL WINAPI D3DFEDriverCallback(GUID* guid, LPSTR description, LPSTR name, LPVOID context,
                                HMONITOR monitor);
HRESULT WINAPI D3DFEModeCallback(DDSURFACEDESC2* desc, LPVOID context);
HRESULT WINAPI D3DFEDeviceCallback(LPSTR description, LPSTR name, D3DDEVICEDESC7* desc,
                                   LPVOID context);
HRESULT WINAPI D3DFEZBufferFormatCallback(DDPIXELFORMAT* format, LPVOID context);
int D3DFEFindDevice(int driver, const GUID* guid);
// The device the framework picks for a driver by itself: its T&L HAL device, else its HAL
// device, else device 0.
int D3DFEPreferredDevice(int driver);
// 1 when the index names an entry of DriverList, of the driver's DeviceList or of its ModeList.
BOOL D3DFEValidDriver(int driver);
BOOL D3DFEValidDevice(int driver, int device);
BOOL D3DFEValidMode(int driver, int mode);
int D3DFEChooseZBufferFormat(int driver, int device, DWORD stencil);
// The format a start-up picks on that device: as above for the preferences' stencil bit, then
// the last format with the depth (and stencil) bits the command line asked for, if any.
int D3DFEChooseRequestedZBufferFormat(int driver, int device);
int D3DFEFindMode(int driver, DWORD width, DWORD height, DWORD bpp);
DWORD D3DFEBitDepthToDDBD(int bpp);
int D3DFECountBits(DWORD mask);

// ---- window procedure, menus, textures and capture ---------------------------------------
#include "framework/capture.h"
#include "framework/menus.h"
#include "framework/placement.h"
#include "framework/textures.h"
#include "framework/wndproc.h"
