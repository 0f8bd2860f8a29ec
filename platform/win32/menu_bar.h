// Where the titles of a window's menu bar sit: left to right, and onto a new row where the
// next title would pass the window's right edge, as a desktop's bar wraps in a narrow window.
// The client area lies below the last row. Measured with the layer's font, so every backend
// and the layer's geometry agree.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/internal.h"

namespace win32 {

struct BarSlot {
  int x0, x1;  // the title's left and right edges
  int row;     // 0 for the first row, each MENU_BAR_HEIGHT high
};

// The titles of bar m in a bar 'width' wide; a row holds one title at least.
std::vector<BarSlot> menu_bar_layout(HMENU m, int width);
// How many rows the bar takes: 1 at least (a bar without titles keeps its room).
int menu_bar_rows(HMENU m, int width);
// The title at (x, y) of the bar, -1 none.
int menu_bar_hit(HMENU m, int width, int x, int y);
// A menu text as shown: without its & marks and its tab-separated shortcut.
std::string menu_label_text(const std::string& s);

}  // namespace win32
