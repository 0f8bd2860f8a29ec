// The modal loop of a window's menu bar, as a desktop runs it: the selected title, whether its
// drop-down shows, the lit item, and what each key and click does there. Every backend feeds
// it its own events (keys as virtual-key codes, the pointer as what lies under it, which only
// the backend that draws the menus knows) and draws what it holds; the loop decides.
// Esc closes one level at a time (the drop-down, then the bar's selection) and never reaches
// the program; F10 and Alt leave from any level; a click outside the menus closes them.
#pragma once

#include "platform/win32/internal.h"

namespace win32 {

struct MenuLoop {
  HMENU bar = nullptr;
  int open = 0;          // the selected title of the bar
  bool dropped = false;  // its drop-down is shown
  int hot = -1;          // the lit item of the drop-down, -1 none
  bool done = false;     // the loop has ended
  UINT chosen = 0;       // the command it ended with, 0 none
};

// What lies under the pointer.
enum MenuPlace {
  MENU_OUTSIDE = 0,  // none of the menus: the client area, the frame, another window
  MENU_TITLE = 1,    // a title of the bar
  MENU_ITEM = 2,     // an item of the shown drop-down, separators included
  MENU_POPUP = 3,    // the drop-down, on no item (its edge, a scroll arrow)
};
struct MenuAt {
  MenuPlace place = MENU_OUTSIDE;
  int index = -1;  // of the title or the item
};

// The loop of h's bar begins: WM_ENTERMENULOOP and WM_INITMENU are sent, then the mouse's
// title (under the screen point x, y) drops its menu, or the keyboard (Alt, F10) selects the
// first title without one; opened by the mouse on no title, the loop is done at once. False,
// with nothing sent, when h has no bar with titles.
bool menu_loop_begin(HWND h, int x, int y, bool by_keyboard, MenuLoop* loop);
// The loop ends: WM_EXITMENULOOP is sent and the chosen command posted as WM_COMMAND.
void menu_loop_end(HWND h, const MenuLoop& loop);

// The state begin gives, for a title the mouse opened (-1 none) or the keyboard.
MenuLoop menu_loop_start(HMENU bar, int title, bool by_keyboard);
// True while the loop goes on; it ends (without a command) when its bar lost its titles.
bool menu_loop_running(MenuLoop& loop);
// The drop-down shown, or nullptr (none dropped, or a title without one).
Menu* menu_loop_popup(const MenuLoop& loop);

// Events, each of which may end the loop.
void menu_loop_key(MenuLoop& loop, UINT vk);        // a key pressed
void menu_loop_move(MenuLoop& loop, MenuAt at);     // the pointer came to 'at'
void menu_loop_press(MenuLoop& loop, MenuAt at);    // the left button went down at 'at'
void menu_loop_release(MenuLoop& loop, MenuAt at);  // and up
void menu_loop_cancel(MenuLoop& loop);              // the window lost the keyboard or closes

// An item that is a command and can be chosen.
bool menu_item_choosable(const MenuItem& it);
// An item drawn grey.
bool menu_item_greyed(const MenuItem& it);
// The next item of m after 'from' in direction dir (+1, -1) that is not a separator, round
// the end; from -1 starts at the first (or the last).
int menu_step(const Menu& m, int from, int dir);
// The item whose underlined letter (after '&') is c, any case; -1 none.
int menu_mnemonic(const Menu& m, char c);

}  // namespace win32
