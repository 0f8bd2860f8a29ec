// The keyboard in a menu loop: what each key sequence leaves open, and when the loop ends.
#include "platform/win32/backend/menu_nav.h"

#include "fixture.h"

namespace {

// File: Open, separator, Exit; Modes: Full Screen, 640x480 (greyed); Help: a command title.
HMENU build() {
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), modes = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 100, "&Open");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, 101, "E&xit");
  AppendMenuA(modes, MF_STRING, 200, "&Full Screen\tAlt+Enter");
  AppendMenuA(modes, MF_STRING | MF_GRAYED, 201, "&640x480x16");
  AppendMenuA(bar, MF_POPUP, (UINT_PTR)file, "&File");
  AppendMenuA(bar, MF_POPUP, (UINT_PTR)modes, "&Modes");
  AppendMenuA(bar, MF_STRING, 300, "&Help");
  return bar;
}

struct Case {
  const char* name;
  bool by_keyboard;
  int title;                 // the title the mouse opened
  std::vector<UINT> keys;
  win32::MenuAct last;             // what the last key did
  int open;                  // then: the selected title, its drop-down, the lit item
  bool dropped;
  int hot;
  UINT chosen;
};

}  // namespace

TEST_F(Win32Test, MenuKeysCloseOneLevelAtATime) {
  using namespace win32;
  const Case cases[] = {
      // Alt or F10 selects the first title; Esc leaves the bar.
      {"keyboard, Esc", true, 0, {VK_ESCAPE}, MENU_LEAVE, 0, false, -1, 0},
      // Down drops the menu; the first Esc closes only the drop-down, the second the bar.
      {"keyboard, Down, Esc", true, 0, {VK_DOWN, VK_ESCAPE}, MENU_STAY, 0, false, -1, 0},
      {"keyboard, Down, Esc, Esc", true, 0, {VK_DOWN, VK_ESCAPE, VK_ESCAPE}, MENU_LEAVE, 0, false, -1, 0},
      // Opened by the mouse, Esc closes the drop-down and keeps the title selected.
      {"mouse, Esc", false, 1, {VK_ESCAPE}, MENU_STAY, 1, false, -1, 0},
      {"mouse, Esc, Esc", false, 1, {VK_ESCAPE, VK_ESCAPE}, MENU_LEAVE, 1, false, -1, 0},
      // Arrows across the bar keep the drop-down as it was; Down skips the separator.
      {"keyboard, Right", true, 0, {VK_RIGHT}, MENU_STAY, 1, false, -1, 0},
      {"mouse, Left", false, 0, {VK_LEFT}, MENU_STAY, 2, true, -1, 0},
      {"keyboard, Down, Down", true, 0, {VK_DOWN, VK_DOWN}, MENU_STAY, 0, true, 2, 0},
      {"keyboard, Up", true, 0, {VK_UP}, MENU_STAY, 0, true, 2, 0},
      // Enter drops a menu, then chooses its lit item; on a command title it chooses it.
      {"keyboard, Enter, Enter", true, 0, {VK_RETURN, VK_RETURN}, MENU_CHOOSE, 0, true, 0, 100},
      {"keyboard, Left, Enter", true, 0, {VK_LEFT, VK_RETURN}, MENU_CHOOSE, 2, false, -1, 300},
      // A greyed item is not chosen, by Enter or by its letter.
      {"mouse, Down, Down, Enter", false, 1, {VK_DOWN, VK_DOWN, VK_RETURN}, MENU_STAY, 1, true, 1, 0},
      {"mouse, its letter greyed", false, 1, {'6'}, MENU_STAY, 1, true, -1, 0},
      // Letters: a title's drops it, an item's chooses it.
      {"keyboard, M", true, 0, {'M'}, MENU_STAY, 1, true, 0, 0},
      {"keyboard, M, F", true, 0, {'M', 'F'}, MENU_CHOOSE, 1, true, 0, 200},
      {"mouse, X", false, 0, {'X'}, MENU_CHOOSE, 0, true, -1, 101},
      // F10 and Alt leave from any level.
      {"mouse, F10", false, 0, {VK_F10}, MENU_LEAVE, 0, true, -1, 0},
      {"keyboard, Down, Alt", true, 0, {VK_DOWN, VK_MENU}, MENU_LEAVE, 0, true, 0, 0},
  };
  HMENU bar = build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuNav nav = menu_nav_start(c.title, c.by_keyboard);
    MenuAct act = MENU_STAY;
    UINT chosen = 0;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      act = menu_nav_key(bar, nav, c.keys[i], &chosen);
      if (i + 1 < c.keys.size()) {
        ASSERT_EQ(act, MENU_STAY) << "key " << i << " ended the loop";
      }
    }
    EXPECT_EQ(act, c.last);
    EXPECT_EQ(nav.open, c.open);
    EXPECT_EQ(nav.dropped, c.dropped);
    EXPECT_EQ(nav.hot, c.hot);
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST_F(Win32Test, MenuDropDownOnlyWhenDropped) {
  using namespace win32;
  HMENU bar = build();
  MenuNav nav = menu_nav_start(0, true);
  EXPECT_EQ(menu_nav_popup(bar, nav), nullptr);
  nav.dropped = true;
  EXPECT_EQ(menu_nav_popup(bar, nav), menu(GetSubMenu(bar, 0)));
  nav.open = 2;  // a command title has none
  EXPECT_EQ(menu_nav_popup(bar, nav), nullptr);
}
