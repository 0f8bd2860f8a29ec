// The main window's placement on the desktop.
#pragma once

#include "framework/state.h"

// Centres a client area of dwWindowWidth x dwWindowHeight on the desktop and works out the
// outer rectangle and frame sizes. The caller creates or moves the window.
void D3DFEPlaceWindow(void);
