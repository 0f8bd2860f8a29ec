// Where the keyboard stands in a window's menu loop, and what each key does there, as on a
// desktop: the bar's selection and, below it, the selected title's drop-down. Esc closes one
// level at a time (the drop-down, then the bar's selection); it never reaches the program.
// Keys are virtual-key codes; the backends map their own keys to them.
#pragma once

#include "platform/win32/internal.h"

namespace win32 {

struct MenuNav {
  int open = 0;          // the selected title of the bar
  bool dropped = false;  // its drop-down is shown
  int hot = -1;          // the lit item of the drop-down, -1 none
};

enum MenuAct {
  MENU_STAY,    // the loop goes on (the state may have changed)
  MENU_LEAVE,   // the loop ends without a command
  MENU_CHOOSE,  // the loop ends with a command
};

// The loop's start: opened by the mouse on a title, the drop-down shows; from the keyboard
// (Alt, F10) only the bar's first title is selected.
MenuNav menu_nav_start(int title, bool by_keyboard);

// The drop-down of the selected title, or nullptr (a title without one, or none shown).
Menu* menu_nav_popup(HMENU bar, const MenuNav& nav);

// A key pressed in the loop; *chosen is the command of MENU_CHOOSE.
MenuAct menu_nav_key(HMENU bar, MenuNav& nav, UINT vk, UINT* chosen);

// The next item of m after 'from' in direction dir (+1, -1) that is not a separator, round
// the end; from -1 starts at the first (or the last).
int menu_nav_step(const Menu& m, int from, int dir);

// An item that is a command and can be chosen.
bool menu_nav_choosable(const MenuItem& it);

// The item whose underlined letter (after '&') is c, any case; -1 none.
int menu_nav_mnemonic(const Menu& m, char c);

}  // namespace win32
