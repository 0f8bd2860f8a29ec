/*
 * Lays a bar's titles out in slots, from which both the row count and the hit test are read, so
 * the two agree for the same menu and width.
 */
#include "platform/win32/menu_bar.h"

#include <algorithm>

#include "platform/win32/backend/font.h"

namespace win32 {
namespace {
constexpr int LEFT = 2, PAD = 8;
}

std::string menu_label_text(const std::string& s) {
  std::string out;
  std::string main = s.substr(0, s.find('\t'));
  for (size_t i = 0; i < main.size(); ++i) {
    // "&&" shows as one '&', and a lone '&' at the end stays.
    if (main[i] == '&' && i + 1 < main.size()) ++i;
    out += main[i];
  }
  return out;
}

std::vector<BarSlot> menu_bar_layout(HMENU handle, int width) {
  std::vector<BarSlot> slots;
  Menu* m = menu(handle);
  if (!m) return slots;
  int x = LEFT, row = 0;
  for (const MenuItem& it : m->items) {
    std::string t = menu_label_text(it.text);
    int w = font_width(t.c_str(), (int)t.size()) + 2 * PAD;
    // With width 100 and three titles 40 wide, the third would end at 122, so it starts row 1.
    if (x > LEFT && x + w > width) x = LEFT, ++row;
    slots.push_back({x, x + w, row});
    x += w;
  }
  return slots;
}

int menu_bar_rows(HMENU m, int width) {
  std::vector<BarSlot> slots = menu_bar_layout(m, width);
  return slots.empty() ? 1 : slots.back().row + 1;
}

int menu_bar_hit(HMENU m, int width, int x, int y) {
  // Division rounds toward zero, so a small negative y would otherwise hit row 0.
  if (y < 0) return -1;
  std::vector<BarSlot> slots = menu_bar_layout(m, width);
  for (size_t i = 0; i < slots.size(); ++i)
    if (y / MENU_BAR_HEIGHT == slots[i].row && x >= slots[i].x0 && x < slots[i].x1) return (int)i;
  return -1;
}

}  // namespace win32
