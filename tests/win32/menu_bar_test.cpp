// The menu bar in a narrow window: its titles wrap onto more rows, each reachable, and the
// client area shrinks by the rows.
#include "platform/win32/menu_bar.h"

#include "fixture.h"

namespace {

HMENU bar_of_four() {
  HMENU bar = CreateMenu();
  for (const char* t : {"&File", "&Devices", "&Buffering", "&Modes"}) AppendMenuA(bar, MF_POPUP, (UINT_PTR)CreatePopupMenu(), t);
  return bar;
}

}  // namespace

TEST_F(Win32Test, MenuBarWrapsOntoRowsAndTheClientShrinks) {
  using namespace win32;
  HMENU bar = bar_of_four();
  const std::vector<BarSlot> wide = menu_bar_layout(bar, 4000);
  ASSERT_EQ(wide.size(), 4u);
  const int one_row = wide.back().x1;  // the width the four titles need on one row
  struct Case {
    int width;
    int rows;  // at least
  } cases[] = {{4000, 1}, {one_row, 1}, {one_row - 1, 2}, {128, 2}, {1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<BarSlot> slots = menu_bar_layout(bar, c.width);
    ASSERT_EQ(slots.size(), 4u);
    int rows = menu_bar_rows(bar, c.width);
    EXPECT_GE(rows, c.rows);
    if (c.rows == 1 || c.rows == 4) {
      EXPECT_EQ(rows, c.rows);
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      bool first_of_row = i == 0 || slots[i].row != slots[i - 1].row;
      // A title passes the right edge only alone on its row; rows go down one at a time.
      if (!first_of_row) {
        EXPECT_LE(slots[i].x1, c.width) << i;
      }
      if (i > 0) {
        EXPECT_TRUE(slots[i].row == slots[i - 1].row || slots[i].row == slots[i - 1].row + 1) << i;
      }
      // Every title answers at its middle, on its own row.
      int x = (slots[i].x0 + slots[i].x1) / 2, y = slots[i].row * MENU_BAR_HEIGHT + MENU_BAR_HEIGHT / 2;
      EXPECT_EQ(menu_bar_hit(bar, c.width, x, y), (int)i);
    }
    EXPECT_EQ(rows, slots.back().row + 1);

    // The window: WM_SIZE and GetClientRect give the client below the last row.
    g_seen.clear();
    HWND h = CreateWindowExA(0, "TestClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, c.width, 300, nullptr, bar, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.bottom, 300 - rows * MENU_BAR_HEIGHT);
    POINT p{0, 0};
    ClientToScreen(h, &p);
    EXPECT_EQ(p.y, rows * MENU_BAR_HEIGHT);
    SetMenu(h, nullptr);
    DestroyWindow(h);
  }
  EXPECT_EQ(menu_bar_hit(bar, 4000, wide.back().x1 + 1, 5), -1);
  EXPECT_EQ(menu_bar_hit(bar, 4000, 10, MENU_BAR_HEIGHT + 1), -1);  // below the one row
}

TEST_F(Win32Test, NarrowingAWindowSendsTheClientWithoutTheNewRows) {
  HMENU bar = bar_of_four();
  HWND h = CreateWindowExA(0, "TestClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 300, nullptr, bar, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  g_seen.clear();
  SetWindowPos(h, nullptr, 0, 0, 128, 300, SWP_NOZORDER | SWP_NOMOVE);
  int rows = win32::menu_bar_rows(bar, 128);
  ASSERT_GE(rows, 2);
  const Seen* sized = find(WM_SIZE);
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->lp, MAKELONG(128, 300 - rows * win32::MENU_BAR_HEIGHT));
  DestroyWindow(h);
}

TEST_F(Win32Test, AScriptedResizeGivesTheClientAskedForUnderAWrappedBar) {
  HMENU bar = bar_of_four();
  HWND h = CreateWindowExA(0, "TestClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 300, nullptr, bar, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_GE(win32::menu_bar_rows(bar, 128), 2);
  for (const char* script : {"0 resize 128 200\n", "0 resize 900 200\n"}) {
    SCOPED_TRACE(script);
    ASSERT_TRUE(win32::observe::set_input_script(script, nullptr));
    drain();
    RECT c;
    GetClientRect(h, &c);
    EXPECT_EQ(c.bottom, 200);
  }
  DestroyWindow(h);
}
