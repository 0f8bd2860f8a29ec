// Where the main window goes: its client centred on the desktop, and the outer rectangle and
// frame sizes that follow from it.
#include "framework/placement.h"

#include <algorithm>
#include <cstdint>

#include "framework/framework.h"

namespace {

// Geometry is worked out in 64 bits and kept within a LONG: a size asked on the command line
// is not limited until the check, and must not wrap before it.
LONG ToLong(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void D3DFEPlaceWindow(void) {
  // A window wider or taller than the desktop starts at its edge rather than wrapping.
  nClientLeft = dwScreenWidth > dwWindowWidth ? static_cast<int>((dwScreenWidth - dwWindowWidth) >> 1) : 0;
  nClientTop = dwScreenHeight > dwWindowHeight ? static_cast<int>((dwScreenHeight - dwWindowHeight) >> 1) : 0;
  // Keeps the caption below a task bar at the top of the screen.
  if (nClientTop < 38) nClientTop = 38;

  RECT rc = {nClientLeft, nClientTop, ToLong(int64_t{nClientLeft} + dwWindowWidth - 1),
             ToLong(int64_t{nClientTop} + dwWindowHeight - 1)};
  AdjustWindowRect(&rc, dwWindowStyle, (dwPreferences & PREF_NO_MENUS) ? FALSE : TRUE);
  nWindowLeft = rc.left;
  nWindowTop = rc.top;
  nWindowOuterWidth = ToLong(int64_t{rc.right} - rc.left + 1);
  nWindowOuterHeight = ToLong(int64_t{rc.bottom} - rc.top + 1);
  nFrameExtraWidth = ToLong(int64_t{nWindowOuterWidth} - dwWindowWidth);
  nFrameExtraHeight = ToLong(int64_t{nWindowOuterHeight} - dwWindowHeight);
}
