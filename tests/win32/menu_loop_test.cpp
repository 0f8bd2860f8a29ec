// The menu loop: what each sequence of keys and pointer events leaves open, and when the loop
// ends with which command; and the messages its window gets around it.
#include "platform/win32/menu_loop.h"

#include "fixture.h"
#include "platform/win32/menu_bar.h"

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

// How the loop stands after an event.
enum Ends { STAYS, LEAVES, CHOOSES };

Ends ends(const win32::MenuLoop& loop) {
  if (!loop.done) return STAYS;
  return loop.chosen ? CHOOSES : LEAVES;
}

struct KeyCase {
  const char* name;
  bool by_keyboard;
  int title;                 // the title the mouse opened
  std::vector<UINT> keys;
  Ends last;                 // what the last key did
  int open;                  // then: the selected title, its drop-down, the lit item
  bool dropped;
  int hot;
  UINT chosen;
};

}  // namespace

TEST_F(Win32Test, MenuKeysCloseOneLevelAtATime) {
  using namespace win32;
  const KeyCase cases[] = {
      // Alt or F10 selects the first title; Esc leaves the bar.
      {"keyboard, Esc", true, 0, {VK_ESCAPE}, LEAVES, 0, false, -1, 0},
      // Down drops the menu; the first Esc closes only the drop-down, the second the bar.
      {"keyboard, Down, Esc", true, 0, {VK_DOWN, VK_ESCAPE}, STAYS, 0, false, -1, 0},
      {"keyboard, Down, Esc, Esc", true, 0, {VK_DOWN, VK_ESCAPE, VK_ESCAPE}, LEAVES, 0, false, -1, 0},
      // Opened by the mouse, Esc closes the drop-down and keeps the title selected.
      {"mouse, Esc", false, 1, {VK_ESCAPE}, STAYS, 1, false, -1, 0},
      {"mouse, Esc, Esc", false, 1, {VK_ESCAPE, VK_ESCAPE}, LEAVES, 1, false, -1, 0},
      // Arrows across the bar keep the drop-down as it was; Down skips the separator.
      {"keyboard, Right", true, 0, {VK_RIGHT}, STAYS, 1, false, -1, 0},
      {"mouse, Left", false, 0, {VK_LEFT}, STAYS, 2, true, -1, 0},
      {"mouse, Right", false, 0, {VK_RIGHT}, STAYS, 1, true, 0, 0},
      {"keyboard, Down, Down", true, 0, {VK_DOWN, VK_DOWN}, STAYS, 0, true, 2, 0},
      {"keyboard, Up", true, 0, {VK_UP}, STAYS, 0, true, 2, 0},
      // Home and End light the first and last items; round the end Down comes back to the first.
      {"keyboard, Down, End", true, 0, {VK_DOWN, VK_END}, STAYS, 0, true, 2, 0},
      {"keyboard, Up, Home", true, 0, {VK_UP, VK_HOME}, STAYS, 0, true, 0, 0},
      {"keyboard, Down, Down, Down", true, 0, {VK_DOWN, VK_DOWN, VK_DOWN}, STAYS, 0, true, 0, 0},
      // Enter drops a menu, then chooses its lit item; on a command title it chooses it.
      {"keyboard, Enter, Enter", true, 0, {VK_RETURN, VK_RETURN}, CHOOSES, 0, true, 0, 100},
      {"keyboard, Left, Enter", true, 0, {VK_LEFT, VK_RETURN}, CHOOSES, 2, false, -1, 300},
      // A greyed item is not chosen, by Enter or by its letter.
      {"mouse, Down, Down, Enter", false, 1, {VK_DOWN, VK_DOWN, VK_RETURN}, STAYS, 1, true, 1, 0},
      {"mouse, its letter greyed", false, 1, {'6'}, STAYS, 1, true, -1, 0},
      // Letters: a title's drops it, an item's chooses it; a title that is a command is chosen.
      {"keyboard, M", true, 0, {'M'}, STAYS, 1, true, 0, 0},
      {"keyboard, M, F", true, 0, {'M', 'F'}, CHOOSES, 1, true, 0, 200},
      {"mouse, X", false, 0, {'X'}, CHOOSES, 0, true, -1, 101},
      {"keyboard, H", true, 0, {'H'}, CHOOSES, 2, false, -1, 300},
      {"keyboard, a letter of no title", true, 0, {'Q'}, STAYS, 0, false, -1, 0},
      // F10 and Alt leave from any level.
      {"mouse, F10", false, 0, {VK_F10}, LEAVES, 0, true, -1, 0},
      {"keyboard, Down, Alt", true, 0, {VK_DOWN, VK_MENU}, LEAVES, 0, true, 0, 0},
  };
  HMENU bar = build();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MenuLoop loop = menu_loop_start(bar, c.title, c.by_keyboard);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      menu_loop_key(loop, c.keys[i]);
      if (i + 1 < c.keys.size()) {
        ASSERT_EQ(ends(loop), STAYS) << "key " << i << " ended the loop";
      }
    }
    EXPECT_EQ(ends(loop), c.last);
    EXPECT_EQ(loop.open, c.open);
    EXPECT_EQ(loop.dropped, c.dropped);
    EXPECT_EQ(loop.hot, c.hot);
    EXPECT_EQ(loop.chosen, c.chosen);
  }
}

namespace {

// One event of the loop: a key, or the pointer at a place.
struct Ev {
  enum Kind { KEY, MOVE, PRESS, RELEASE, CANCEL } kind;
  win32::MenuPlace place = win32::MENU_OUTSIDE;
  int index = -1;  // the title or item; the key for KEY
};

Ev key(UINT vk) { return {Ev::KEY, win32::MENU_OUTSIDE, (int)vk}; }
Ev move(win32::MenuPlace p, int i = -1) { return {Ev::MOVE, p, i}; }
Ev press(win32::MenuPlace p, int i = -1) { return {Ev::PRESS, p, i}; }
Ev release(win32::MenuPlace p, int i = -1) { return {Ev::RELEASE, p, i}; }

void feed(win32::MenuLoop& loop, const Ev& e) {
  using namespace win32;
  switch (e.kind) {
    case Ev::KEY: menu_loop_key(loop, (UINT)e.index); break;
    case Ev::MOVE: menu_loop_move(loop, {e.place, e.index}); break;
    case Ev::PRESS: menu_loop_press(loop, {e.place, e.index}); break;
    case Ev::RELEASE: menu_loop_release(loop, {e.place, e.index}); break;
    case Ev::CANCEL: menu_loop_cancel(loop); break;
  }
}

struct PointerCase {
  const char* name;
  bool by_keyboard;
  int title;
  std::vector<Ev> events;
  Ends last;
  int open;
  bool dropped;
  int hot;
  UINT chosen;
};

}  // namespace

TEST_F(Win32Test, MenuPointerLightsChoosesAndClosesOutside) {
  using namespace win32;
  const PointerCase cases[] = {
      // Opened by the mouse on no title, the loop is over before it began.
      {"mouse on no title", false, -1, {}, LEAVES, -1, true, -1, 0},
      // The pointer lights the item under it, the separator and the greyed one too (they are
      // drawn unlit); on the popup's edge or off it, none.
      {"over Exit", false, 0, {move(MENU_ITEM, 2)}, STAYS, 0, true, 2, 0},
      {"over the separator", false, 0, {move(MENU_ITEM, 1)}, STAYS, 0, true, 1, 0},
      {"over Exit, then the edge", false, 0, {move(MENU_ITEM, 2), move(MENU_POPUP)}, STAYS, 0, true, -1, 0},
      {"over Exit, then outside", false, 0, {move(MENU_ITEM, 2), move(MENU_OUTSIDE)}, STAYS, 0, true, -1, 0},
      {"over an item past the end", false, 0, {move(MENU_ITEM, 7)}, STAYS, 0, true, -1, 0},
      // Released on an item the loop chooses it; on a greyed item or a separator it goes on.
      {"release on Exit", false, 0, {move(MENU_ITEM, 2), release(MENU_ITEM, 2)}, CHOOSES, 0, true, 2, 101},
      {"release on the greyed one", false, 1, {release(MENU_ITEM, 1)}, STAYS, 1, true, -1, 0},
      {"release on the separator", false, 0, {release(MENU_ITEM, 1)}, STAYS, 0, true, -1, 0},
      {"release off the menus", false, 0, {release(MENU_OUTSIDE)}, STAYS, 0, true, -1, 0},
      // A press on an item waits for the release; on the popup's edge (an arrow) nothing.
      {"press on Open", false, 0, {press(MENU_ITEM, 0)}, STAYS, 0, true, -1, 0},
      {"press on an arrow", false, 0, {press(MENU_POPUP)}, STAYS, 0, true, -1, 0},
      // A press outside every menu closes them without a command.
      {"click outside", false, 0, {move(MENU_ITEM, 0), press(MENU_OUTSIDE)}, LEAVES, 0, true, 0, 0},
      {"keyboard, click outside", true, 0, {press(MENU_OUTSIDE)}, LEAVES, 0, false, -1, 0},
      // Along the bar the pointer moves the selection; the drop-down follows only when shown.
      {"over Modes", false, 0, {move(MENU_ITEM, 0), move(MENU_TITLE, 1)}, STAYS, 1, true, -1, 0},
      {"keyboard, over Modes", true, 0, {move(MENU_TITLE, 1)}, STAYS, 1, false, -1, 0},
      {"over its own title", false, 0, {move(MENU_ITEM, 0), move(MENU_TITLE, 0)}, STAYS, 0, true, -1, 0},
      // A press on another title drops it; on the open title again it closes the menu, and
      // chooses a title that is a command.
      {"press Modes", false, 0, {press(MENU_TITLE, 1)}, STAYS, 1, true, -1, 0},
      {"keyboard, press File", true, 0, {press(MENU_TITLE, 0)}, STAYS, 0, true, -1, 0},
      {"press File again", false, 0, {press(MENU_TITLE, 0)}, LEAVES, 0, true, -1, 0},
      {"press Help, again", false, 0, {press(MENU_TITLE, 2), press(MENU_TITLE, 2)}, CHOOSES, 2, true, -1, 300},
      // Pressed on a title and released on an item of its menu, the item is chosen.
      {"drag to Full Screen", true, 0, {press(MENU_TITLE, 1), move(MENU_ITEM, 0), release(MENU_ITEM, 0)}, CHOOSES, 1, true, 0, 200},
      // The keys go on from the item the pointer lit.
      {"over Open, Down, Enter", false, 0, {move(MENU_ITEM, 0), key(VK_DOWN), key(VK_RETURN)}, CHOOSES, 0, true, 2, 101},
      // The window losing the keyboard, or closing, ends the loop without a command.
      {"cancel", false, 0, {move(MENU_ITEM, 2), {Ev::CANCEL}}, LEAVES, 0, true, 2, 0},
      // After the end nothing more happens.
      {"after the end", false, 0, {press(MENU_OUTSIDE), move(MENU_TITLE, 1), release(MENU_ITEM, 0), key(VK_RETURN)}, LEAVES, 0, true, -1, 0},
  };
  HMENU bar = build();
  for (const PointerCase& c : cases) {
    SCOPED_TRACE(c.name);
    MenuLoop loop = menu_loop_start(bar, c.title, c.by_keyboard);
    for (const Ev& e : c.events) feed(loop, e);
    EXPECT_EQ(ends(loop), c.last);
    EXPECT_EQ(loop.open, c.open);
    EXPECT_EQ(loop.dropped, c.dropped);
    EXPECT_EQ(loop.hot, c.hot);
    EXPECT_EQ(loop.chosen, c.chosen);
  }
}

TEST_F(Win32Test, MenuDropDownOnlyWhenDropped) {
  using namespace win32;
  HMENU bar = build();
  MenuLoop loop = menu_loop_start(bar, 0, true);
  EXPECT_EQ(menu_loop_popup(loop), nullptr);
  loop.dropped = true;
  EXPECT_EQ(menu_loop_popup(loop), menu(GetSubMenu(bar, 0)));
  loop.open = 2;  // a command title has none
  EXPECT_EQ(menu_loop_popup(loop), nullptr);
}

TEST_F(Win32Test, MenuLoopEndsWhenItsBarLosesItsTitles) {
  using namespace win32;
  HMENU bar = build();
  MenuLoop loop = menu_loop_start(bar, 2, false);
  ASSERT_TRUE(menu_loop_running(loop));
  // A bar that shrank under the selection keeps a title selected.
  RemoveMenu(bar, 2, MF_BYPOSITION);
  ASSERT_TRUE(menu_loop_running(loop));
  EXPECT_EQ(loop.open, 1);
  RemoveMenu(bar, 0, MF_BYPOSITION);
  RemoveMenu(bar, 0, MF_BYPOSITION);
  EXPECT_FALSE(menu_loop_running(loop));
  EXPECT_TRUE(loop.done);
  EXPECT_EQ(loop.chosen, 0u);
}

TEST_F(Win32Test, MenuLoopBeginsAndEndsWithItsMessages) {
  using namespace win32;
  HMENU bar = build();
  HWND h = CreateWindowExA(0, "TestClass", "x", WS_OVERLAPPEDWINDOW, 100, 50, 640, 300, nullptr, bar, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  std::vector<BarSlot> slots = menu_bar_layout(bar, 640);
  ASSERT_EQ(slots.size(), 3u);
  // The mouse on Modes (the screen point over its title) drops Modes.
  g_seen.clear();
  MenuLoop loop;
  ASSERT_TRUE(menu_loop_begin(h, 100 + (slots[1].x0 + slots[1].x1) / 2, 50 + MENU_BAR_HEIGHT / 2, false, &loop));
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU}));
  EXPECT_EQ(g_seen[1].wp, (WPARAM)bar);
  EXPECT_EQ(loop.open, 1);
  EXPECT_TRUE(loop.dropped);
  EXPECT_FALSE(loop.done);
  menu_loop_key(loop, VK_RETURN);  // nothing lit: stays
  menu_loop_key(loop, 'F');
  ASSERT_EQ(loop.chosen, 200u);
  g_seen.clear();
  menu_loop_end(h, loop);
  drain();
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_EXITMENULOOP, WM_COMMAND}));
  EXPECT_EQ(LOWORD(g_seen[1].wp), 200);
  // Below the bar the mouse opens nothing, and the loop ends without a command.
  g_seen.clear();
  ASSERT_TRUE(menu_loop_begin(h, 110, 50 + MENU_BAR_HEIGHT + 5, false, &loop));
  EXPECT_TRUE(loop.done);
  menu_loop_end(h, loop);
  drain();
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_EXITMENULOOP}));
  // A window without a bar has no loop: nothing is sent.
  SetMenu(h, nullptr);
  g_seen.clear();
  EXPECT_FALSE(menu_loop_begin(h, 110, 55, true, &loop));
  EXPECT_TRUE(g_seen.empty());
  DestroyWindow(h);
}
