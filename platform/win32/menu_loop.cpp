/*
 * Runs the menu bar as a state machine: MenuLoop holds the state, and each key, move, press or
 * release changes it without drawing or sending anything. Messages go out only in menu_loop_begin
 * and menu_loop_end, which bracket the events. The event handlers for keys and pointer first call
 * menu_loop_running, since the program may change its menus between two events. A loop ends
 * through choose or leave, and menu_loop_end then posts the command, if there is one.
 */
#include "platform/win32/menu_loop.h"

#include <algorithm>
#include <cctype>

#include "platform/win32/menu_bar.h"

namespace win32 {
namespace {

Menu* bar_of(const MenuLoop& loop) {
  Menu* m = menu(loop.bar);
  return m && !m->items.empty() ? m : nullptr;
}

void choose(MenuLoop& loop, const MenuItem& it) {
  // 0 stands for no command, so an item with id 0 ends the loop without a WM_COMMAND.
  loop.chosen = (UINT)it.id;
  loop.done = true;
}

void leave(MenuLoop& loop) {
  loop.chosen = 0;
  loop.done = true;
}

// Title i selected; dropped, its drop-down shows with its first (or last) item lit.
void select(MenuLoop& loop, int i, bool drop, int dir) {
  // The bar must have titles and i must be one of them; callers make sure of it through
  // menu_loop_running.
  Menu* bar = bar_of(loop);
  loop.open = i;
  loop.dropped = drop;
  loop.hot = -1;
  const MenuItem& t = bar->items[(size_t)i];
  Menu* sub = (t.flags & MF_POPUP) ? menu(t.popup) : nullptr;
  if (drop && sub) loop.hot = menu_step(*sub, -1, dir);
}

}  // namespace

// An item with a submenu holds a popup handle instead of a command, so it cannot be chosen.
bool menu_item_choosable(const MenuItem& it) {
  return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

bool menu_item_greyed(const MenuItem& it) { return it.flags & (MF_GRAYED | MF_DISABLED); }

int menu_step(const Menu& m, int from, int dir) {
  int n = (int)m.items.size();
  int i = from;
  // At most n steps, so a menu of separators alone gives -1. Adding n keeps the index from going
  // negative: from 0 with dir -1 in 4 items, (0 - 1 + 4) % 4 is 3. Greyed items are stopped at
  // too.
  for (int k = 0; k < n; ++k) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (!(m.items[(size_t)i].flags & MF_SEPARATOR)) return i;
  }
  return -1;
}

int menu_mnemonic(const Menu& m, char c) {
  int want = std::tolower((unsigned char)c);
  for (size_t i = 0; i < m.items.size(); ++i) {
    const std::string& t = m.items[i].text;
    // The scan ends at the tab, before the shortcut text. "&&" is a literal '&' and is skipped,
    // and only the first real mark counts: "Cut && &Paste" answers to p.
    for (size_t k = 0; k + 1 < t.size() && t[k] != '\t'; ++k) {
      if (t[k] != '&') continue;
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

MenuLoop menu_loop_start(HMENU bar, int title, bool by_keyboard) {
  MenuLoop loop;
  loop.bar = bar;
  loop.open = by_keyboard ? 0 : title;
  loop.dropped = !by_keyboard;
  loop.done = !by_keyboard && title < 0;
  return loop;
}

bool menu_loop_begin(HWND h, int x, int y, bool by_keyboard, MenuLoop* loop) {
  Window* w = window(h);
  if (!w || !w->has_menu_bar || !menu(w->menu) || menu(w->menu)->items.empty()) return false;
  HMENU bar = w->menu;
  send(h, WM_ENTERMENULOOP, FALSE, 0);
  send(h, WM_INITMENU, (WPARAM)bar, 0);
  int title = -1;
  // The two sends run program code that may destroy the window or rebuild the menu, so both are
  // looked up again. The screen point is made relative to the window's corner, where the bar's
  // layout starts.
  if (!by_keyboard && (w = window(h)) && menu(bar))
    title = menu_bar_hit(bar, w->rect.right - w->rect.left, x - w->rect.left, y - w->rect.top);
  *loop = menu_loop_start(bar, title, by_keyboard);
  return true;
}

void menu_loop_end(HWND h, const MenuLoop& loop) {
  send(h, WM_EXITMENULOOP, FALSE, 0);
  // The window is checked again because the WM_EXITMENULOOP handler may destroy it. The command is
  // posted, so it arrives through the queue after the loop is over.
  if (loop.chosen && window(h)) post(h, WM_COMMAND, MAKELONG(loop.chosen, 0), 0);
}

bool menu_loop_running(MenuLoop& loop) {
  if (loop.done) return false;
  Menu* bar = bar_of(loop);
  if (!bar) {
    leave(loop);
    return false;
  }
  // The bar may have shrunk since the last event: with title 3 open and 2 titles left, title 1
  // becomes the open one.
  loop.open = std::clamp(loop.open, 0, (int)bar->items.size() - 1);
  return true;
}

Menu* menu_loop_popup(const MenuLoop& loop) {
  Menu* m = bar_of(loop);
  if (!m || !loop.dropped || loop.open < 0 || (size_t)loop.open >= m->items.size()) return nullptr;
  const MenuItem& top = m->items[(size_t)loop.open];
  return (top.flags & MF_POPUP) ? menu(top.popup) : nullptr;
}

void menu_loop_key(MenuLoop& loop, UINT vk) {
  if (!menu_loop_running(loop)) return;
  Menu* bar = bar_of(loop);
  int n = (int)bar->items.size();
  const MenuItem& top = bar->items[(size_t)loop.open];
  Menu* sub = (top.flags & MF_POPUP) ? menu(top.popup) : nullptr;
  // pm is the drop-down on show; sub is the open title's menu even when it is not dropped.
  Menu* pm = menu_loop_popup(loop);
  switch (vk) {
    case VK_ESCAPE:
      if (!loop.dropped) return leave(loop);
      loop.dropped = false;
      loop.hot = -1;
      return;
    case VK_F10:
    case VK_MENU:
      return leave(loop);
    // Left adds n - 1 instead of taking 1 away, so from title 0 of 3 it goes to 2.
    case VK_LEFT:
    case VK_RIGHT:
      // Across the bar the drop-down stays as it was: shown, or not.
      return select(loop, (loop.open + (vk == VK_LEFT ? n - 1 : 1)) % n, loop.dropped, 1);
    case VK_DOWN:
    case VK_UP:
      if (pm) loop.hot = menu_step(*pm, loop.hot, vk == VK_DOWN ? 1 : -1);
      else if (sub) select(loop, loop.open, true, vk == VK_DOWN ? 1 : -1);
      return;
    case VK_HOME:
    case VK_END:
      if (pm) loop.hot = menu_step(*pm, -1, vk == VK_HOME ? 1 : -1);
      return;
    case VK_RETURN:
      if (pm) {
        // Enter on a greyed item, or with none lit, leaves the menu open.
        if (loop.hot >= 0 && menu_item_choosable(pm->items[(size_t)loop.hot])) choose(loop, pm->items[(size_t)loop.hot]);
        return;
      }
      if (sub) return select(loop, loop.open, true, 1);
      return menu_item_choosable(top) ? choose(loop, top) : leave(loop);
    default:
      break;
  }
  // Virtual-key codes of letters and digits equal their ASCII characters, so vk can be passed on
  // as a char.
  if (!((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) return;
  // A letter: a drop-down's item is chosen by it; on the bar alone a title drops its menu.
  if (pm) {
    int i = menu_mnemonic(*pm, (char)vk);
    if (i >= 0 && menu_item_choosable(pm->items[(size_t)i])) choose(loop, pm->items[(size_t)i]);
    return;
  }
  int i = menu_mnemonic(*bar, (char)vk);
  if (i < 0) return;
  const MenuItem& t = bar->items[(size_t)i];
  if (t.flags & MF_POPUP) return select(loop, i, true, 1);
  loop.open = i;
  loop.hot = -1;
  if (menu_item_choosable(t)) choose(loop, t);
}

void menu_loop_move(MenuLoop& loop, MenuAt at) {
  if (!menu_loop_running(loop)) return;
  int n = (int)bar_of(loop)->items.size();
  if (at.place == MENU_TITLE && at.index >= 0 && at.index < n && at.index != loop.open) {
    // The pointer moves the selection along the bar; a drop-down follows it when one shows.
    loop.open = at.index;
    // hot counted items of the previous title's drop-down and means nothing in the new one.
    loop.hot = -1;
  } else if (Menu* pm = menu_loop_popup(loop)) {
    bool item = at.place == MENU_ITEM && at.index >= 0 && (size_t)at.index < pm->items.size();
    loop.hot = item ? at.index : -1;
  }
}

void menu_loop_press(MenuLoop& loop, MenuAt at) {
  if (!menu_loop_running(loop)) return;
  Menu* bar = bar_of(loop);
  switch (at.place) {
    case MENU_TITLE: {
      if (at.index < 0 || at.index >= (int)bar->items.size()) return;
      // Another title, or one not yet dropped, opens with no item lit, unlike by keyboard.
      if (at.index != loop.open || !loop.dropped) {
        loop.open = at.index;
        loop.dropped = true;
        loop.hot = -1;
        return;
      }
      // The open title again closes the menu, or chooses a title that is a command.
      const MenuItem& top = bar->items[(size_t)loop.open];
      if (!menu_loop_popup(loop) && menu_item_choosable(top)) return choose(loop, top);
      return leave(loop);
    }
    case MENU_OUTSIDE:
      return leave(loop);
    case MENU_ITEM:  // chosen when the button comes up
    case MENU_POPUP:
      return;
  }
}

void menu_loop_release(MenuLoop& loop, MenuAt at) {
  if (!menu_loop_running(loop)) return;
  Menu* pm = menu_loop_popup(loop);
  // A release on a title changes nothing, so a menu can be opened with one click and chosen from
  // with another, or by dragging to an item.
  if (pm && at.place == MENU_ITEM && at.index >= 0 && (size_t)at.index < pm->items.size() &&
      menu_item_choosable(pm->items[(size_t)at.index]))
    choose(loop, pm->items[(size_t)at.index]);
}

void menu_loop_cancel(MenuLoop& loop) {
  // A loop that is already done keeps the command it chose.
  if (!loop.done) leave(loop);
}

}  // namespace win32
