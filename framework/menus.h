// The menu bar, its check marks and the accelerator table, and the commands they send.
//
// D3DFEBuildMenus builds the bar at every set-up from the hardware tables and preference
// bits, merging the application's File popup into ours and appending its other popups.
// The release (D3DFEReleaseAll) takes the application's popups back out before the bar is
// destroyed, so they survive every rebuild.
#pragma once

#include "framework/state.h"

// Command identifiers: the low word of WM_COMMAND's wParam. Applications use other numbers.
#define IDM_EXIT 19802
#define IDM_SCREEN_CAPTURE 19803
#define IDM_STATUS 19804
#define IDM_DRIVER 29810        // + driver index, 0..MAX_DRIVERS-1
#define IDM_DEVICE 29820        // + device index, 0..MAX_DEVICES-1
#define IDM_VSYNC 39805
#define IDM_ZBUFFER 39810
#define IDM_ZBUFFER_FORMAT 39811  // + format index, 0..MAX_ZBUFFER_FORMATS-1
#define IDM_SINGLE_BUFFER 39820
#define IDM_DOUBLE_BUFFER 39821
#define IDM_TRIPLE_BUFFER 39822
#define IDM_CLEAR 39823
#define IDM_FULLSCREEN 49809
#define IDM_MODE 49810          // + mode index, 0..MAX_MODES-1

// The framework's own accelerators, appended after the application's.
#define FRAMEWORK_ACCELERATORS 7

// Builds the bar and attaches it to hMainWnd; nothing with PREF_NO_MENUS. Always non-zero.
BOOL D3DFEBuildMenus(void);
// Check marks and greyed items for the configuration in use; nothing with PREF_NO_MENUS.
void D3DFEUpdateMenus(void);
// Once at start-up: the application's table (when it fits) then ours, into hAccel.
void D3DFEBuildAccelerators(void);

// Carries out a framework command. Returns 1 when id is one of ours (handled or refused by
// its condition), 0 when the caller must pass the message to DefWindowProcA.
BOOL D3DFEMenuCommand(WORD id);
