/*
 * Turns key presses in a menu loop into a new selection, a command or the end of the loop, without
 * drawing or reading input. The caller owns the MenuNav and passes it back with each key; menu
 * handles are looked up again on every call. menu_nav_key does the work: menu_nav_popup tells it
 * whether a drop-down takes the key, menu_nav_step moves the light, and menu_nav_choosable decides
 * whether an item may end the loop.
 */
#include "platform/win32/backend/menu_nav.h"

#include <cctype>

namespace win32 {

MenuNav menu_nav_start(int title, bool by_keyboard) {
  MenuNav nav;
  nav.open = by_keyboard ? 0 : title;
  nav.dropped = !by_keyboard;
  return nav;
}

Menu* menu_nav_popup(HMENU bar, const MenuNav& nav) {
  Menu* m = menu(bar);
  if (!m || !nav.dropped || nav.open < 0 || (size_t)nav.open >= m->items.size()) return nullptr;
  const MenuItem& top = m->items[(size_t)nav.open];
  return (top.flags & MF_POPUP) ? menu(top.popup) : nullptr;
}

bool menu_nav_choosable(const MenuItem& it) {
  return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

// Greyed items are stopped at too; menu_nav_choosable refuses them later. The n tries end the
// search, so an empty menu or one of separators gives -1.
int menu_nav_step(const Menu& m, int from, int dir) {
  int n = (int)m.items.size();
  int i = from;
  for (int k = 0; k < n; ++k) {
    // Adding n keeps the remainder from going negative: with 3 items, from 0 upwards, (0 - 1 + 3)
    // % 3 = 2.
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (!(m.items[(size_t)i].flags & MF_SEPARATOR)) return i;
  }
  return -1;
}

int menu_nav_mnemonic(const Menu& m, char c) {
  int want = std::tolower((unsigned char)c);
  for (size_t i = 0; i < m.items.size(); ++i) {
    const std::string& t = m.items[i].text;
    for (size_t k = 0; k + 1 < t.size() && t[k] != '\t'; ++k) {
      if (t[k] != '&') continue;
      // A doubled && is a literal ampersand, so both are skipped: "R&&D &Log" answers to l, not d.
      // The first real marker settles the item, and text after a tab is not searched.
      if (t[k + 1] == '&') {
        ++k;
        continue;
      }
      if (std::tolower((unsigned char)t[k + 1]) == want) return (int)i;
      break;
    }
  }
  return -1;
}

MenuAct menu_nav_key(HMENU bar_handle, MenuNav& nav, UINT vk, UINT* chosen) {
  *chosen = 0;
  Menu* bar = menu(bar_handle);
  if (!bar || bar->items.empty()) return MENU_LEAVE;
  int n = (int)bar->items.size();
  // The index is brought into range before anything uses it, so the lookups below agree on one
  // title.
  if (nav.open < 0 || nav.open >= n) nav.open = 0;
  const MenuItem& top = bar->items[(size_t)nav.open];
  Menu* sub = (top.flags & MF_POPUP) ? menu(top.popup) : nullptr;
  Menu* pm = menu_nav_popup(bar_handle, nav);
  // Opens the selected title's drop-down with its first (or last) item lit.
  auto drop = [&](int dir) {
    nav.dropped = true;
    nav.hot = sub ? menu_nav_step(*sub, -1, dir) : -1;
  };
  auto choose = [&](const MenuItem& it) {
    *chosen = (UINT)it.id;
    return MENU_CHOOSE;
  };
  switch (vk) {
    case VK_ESCAPE:
      if (!nav.dropped) return MENU_LEAVE;
      nav.dropped = false;
      nav.hot = -1;
      return MENU_STAY;
    case VK_F10:
    case VK_MENU:
      return MENU_LEAVE;
    case VK_LEFT:
    case VK_RIGHT:
      // Left adds n - 1 rather than subtracting 1: with 4 titles, 0 goes to (0 + 3) % 4 = 3.
      nav.open = (nav.open + (vk == VK_LEFT ? n - 1 : 1)) % n;
      nav.hot = -1;
      if (nav.dropped) {
        const MenuItem& next = bar->items[(size_t)nav.open];
        Menu* m = (next.flags & MF_POPUP) ? menu(next.popup) : nullptr;
        nav.hot = m ? menu_nav_step(*m, -1, 1) : -1;
      }
      return MENU_STAY;
    case VK_DOWN:
    case VK_UP:
      // With nothing dropped, Down opens the drop-down at its first item and Up at its last.
      if (!pm) {
        if (sub) drop(vk == VK_DOWN ? 1 : -1);
        return MENU_STAY;
      }
      nav.hot = menu_nav_step(*pm, nav.hot, vk == VK_DOWN ? 1 : -1);
      return MENU_STAY;
    case VK_HOME:
    case VK_END:
      if (pm) nav.hot = menu_nav_step(*pm, -1, vk == VK_HOME ? 1 : -1);
      return MENU_STAY;
    case VK_RETURN:
      if (pm) {
        if (nav.hot >= 0 && menu_nav_choosable(pm->items[(size_t)nav.hot])) return choose(pm->items[(size_t)nav.hot]);
        return MENU_STAY;
      }
      if (sub) {
        drop(1);
        return MENU_STAY;
      }
      return menu_nav_choosable(top) ? choose(top) : MENU_LEAVE;
    default:
      break;
  }
  // The virtual-key codes of letters and digits equal their ASCII values, so vk can be passed on
  // as a character.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
    if (pm) {
      int i = menu_nav_mnemonic(*pm, (char)vk);
      if (i >= 0 && menu_nav_choosable(pm->items[(size_t)i])) return choose(pm->items[(size_t)i]);
      return MENU_STAY;
    }
    int i = menu_nav_mnemonic(*bar, (char)vk);
    if (i < 0) return MENU_STAY;
    nav.open = i;
    const MenuItem& t = bar->items[(size_t)i];
    if (t.flags & MF_POPUP) {
      Menu* m = menu(t.popup);
      nav.dropped = true;
      nav.hot = m ? menu_nav_step(*m, -1, 1) : -1;
      return MENU_STAY;
    }
    return menu_nav_choosable(t) ? choose(t) : MENU_STAY;
  }
  return MENU_STAY;
}

}  // namespace win32
