// The demo's module state as the program starts it (nothing in the program resets it), for
// suites that run the demo more than once in one process.
#pragma once

#include "demo/demo.h"

inline void reset_demo_module_state() {
  nFogMode = D3DFOG_LINEAR;
  fFogDensity = 0.5f;
  bShowPage = TRUE;
  nPage = 0;
  bAnimationPaused = FALSE;
  nFrame = 0;
  bShowInspector = FALSE;
  bFogView = FALSE;
}
