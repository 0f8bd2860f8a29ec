// The main window's procedure and the window geometry it keeps.
//
// D3DFEWindowProc sees every message after the application's ApplicationMessage hook. It
// pauses and resumes drawing, follows moves and resizes, tells the system the window's size
// limits, paints while paused, reacts to desktop changes, hands the screen to GDI while a
// menu is open in full screen, and runs menu and key commands (menus.h). Every change of configuration goes through
// D3DFEReconfigure: check, release everything, set up again, quit when that fails.
#pragma once

#include "framework/state.h"

// The window procedure registered with the window class.
LRESULT CALLBACK D3DFEWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// WM_SIZE: minimise, restore and resize. *result receives DefWindowProcA's answer where it
// is called. Always returns 1; a failed rebuild ends the run after a message.
int D3DFEHandleWM_SIZE(LRESULT* result, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// WM_SIZING: keeps the dragged rectangle (a RECT* in lParam) within the size limits and
// the free video memory; only lParam is used.
void D3DFEHandleWM_SIZING(LRESULT* result, HWND hWnd, UINT msg, WPARAM wParam,
                          LPARAM lParam);

// WM_PAINT while paused: the last frame from the back buffer, else szPausedMessage.
void D3DFEPaintWindow(HWND hWnd);

// The reconfiguration sequence with the seven choices given (a command passes a local copy
// for the one it changes). Returns 1 when the new set-up runs, 0 when the check refused
// (old configuration kept) or the set-up failed (the run is then ending).
BOOL D3DFEReconfigure(int* driver, int* fullScreen, int* mode, int* zBuffer,
                      int* zBufferFormat, int* bufferingMode, int* device, int fromModesMenu);
