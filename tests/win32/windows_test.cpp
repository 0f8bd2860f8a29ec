// Windows and the message queue: what is sent synchronously, in which order, and the
// default procedure's documented behaviour that the framework relies on.
#include "fixture.h"

// The whole list is compared, so an extra or reordered message fails the test just as a missing
// one does. WM_SIZE packs width into the low word and height into the high word; WM_MOVE packs x
// and y the same way.
TEST_F(Win32Test, CreateSendsCreateSizeAndMoveBeforeReturning) {
  HWND h = make(100, 50, 320, 240);
  std::vector<UINT> want = {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE};
  EXPECT_EQ(messages(), want);
  EXPECT_EQ(find(WM_SIZE)->lp, MAKELONG(320, 240));
  EXPECT_EQ(find(WM_MOVE)->lp, MAKELONG(100, 50));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
}

// Answering -1 to WM_CREATE vetoes the window. Creation must then undo itself: WM_DESTROY reaches
// the procedure, the caller gets a null handle and the live window count returns to 0.
TEST_F(Win32Test, CreateFailsWhenCreateAnswersMinusOne) {
  g_handler = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_CREATE ? -1 : DefWindowProcA(h, m, wp, lp);
  };
  HWND h = CreateWindowExA(0, "TestClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(find(WM_DESTROY), nullptr);
  EXPECT_EQ(win32::observe::live_objects().windows, 0);
}

TEST_F(Win32Test, CreateFailsForUnknownClassAndInjectedFault) {
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  machine::fault::Rule r;
  r.op = "CreateWindowExA";
  r.result = 1;
  // Asserted, because without an armed rule the next call would name a valid class and succeed.
  ASSERT_TRUE(machine::fault::arm(r));
  EXPECT_EQ(CreateWindowExA(0, "TestClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  // The list is not cleared between the two attempts, so this covers both: each has to fail before
  // it sends its first message.
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(Win32Test, FirstShowActivatesTheApplication) {
  HWND h = make();
  // Drops the creation messages, so that the list below holds only what ShowWindow sends.
  g_seen.clear();
  ShowWindow(h, SW_SHOWNORMAL);
  std::vector<UINT> want = {WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE};
  EXPECT_EQ(messages(), want);
  EXPECT_EQ(find(WM_ACTIVATEAPP)->wp, (WPARAM)TRUE);
  EXPECT_TRUE(win32::host::app_active());
  g_seen.clear();
  UpdateWindow(h);  // paints at once, through the procedure
  ASSERT_EQ(messages(), std::vector<UINT>{WM_PAINT});
  g_seen.clear();
  // With no quit message posted drain() gives -1; DestroyPostingQuitEndsTheLoopWithTheCode gets
  // the quit code from it instead.
  EXPECT_EQ(drain(), -1);  // DefWindowProc validated: no second WM_PAINT
  EXPECT_EQ(find(WM_PAINT), nullptr);
}

// WM_PAINT is not stored in the queue but produced for as long as the window has an invalid area.
// PM_REMOVE therefore does not use it up, and the second peek finds it again; only ValidateRect,
// where a null rectangle means the whole client area, ends it.
TEST_F(Win32Test, UnvalidatedPaintComesBackUntilValidated) {
  g_handler = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_PAINT ? 0 : DefWindowProcA(h, m, wp, lp);
  };
  HWND h = make();
  ShowWindow(h, SW_SHOW);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_PAINT);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_PAINT);
  ValidateRect(h, nullptr);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, SetWindowPosAndSetMenuSendSizeAndMoveSynchronously) {
  HWND h = make(0, 0, 640, 480);
  g_seen.clear();
  SetWindowPos(h, nullptr, 10, 20, 300, 200, SWP_NOZORDER);
  ASSERT_NE(find(WM_MOVE), nullptr);
  ASSERT_NE(find(WM_SIZE), nullptr);
  EXPECT_EQ(find(WM_MOVE)->lp, MAKELONG(10, 20));
  EXPECT_EQ(find(WM_SIZE)->lp, MAKELONG(300, 200));

  g_seen.clear();
  // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; without these flags the call would
  // move the window to (0, 0) and shrink it to nothing.
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(g_seen.empty());  // nothing changed, nothing sent

  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_STRING, 1, "&File");
  g_seen.clear();
  ASSERT_TRUE(SetMenu(h, bar));
  ASSERT_NE(find(WM_SIZE), nullptr);  // before SetMenu returned
  // The menu bar takes its height out of the client area, so the width stays 300 and only the
  // height shrinks.
  EXPECT_EQ(find(WM_SIZE)->lp, MAKELONG(300, 200 - GetSystemMetrics(SM_CYMENU)));
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.bottom, 200 - GetSystemMetrics(SM_CYMENU));
  GetWindowRect(h, &r);
  EXPECT_EQ(r.bottom - r.top, 200);  // the outer rectangle stays
}

TEST_F(Win32Test, PlacementWithAdjustWindowRectGivesTheRequestedClientArea) {
  // A 640 x 480 client at (192, 144), grown for a menu bar; the OS frame counts nothing.
  RECT r{192, 144, 192 + 640 - 1, 144 + 480 - 1};
  DWORD style = WS_POPUPWINDOW | WS_DLGFRAME | WS_THICKFRAME | WS_MINIMIZEBOX;
  // The rectangle is inclusive: right is 192 + 640 - 1 = 831 and bottom is 623. Only the top
  // moves, up by one menu bar height.
  ASSERT_TRUE(AdjustWindowRect(&r, style, TRUE));
  EXPECT_EQ(r.left, 192);
  EXPECT_EQ(r.top, 144 - GetSystemMetrics(SM_CYMENU));
  RECT plain{0, 0, 99, 99};
  AdjustWindowRect(&plain, style, FALSE);
  EXPECT_EQ(plain.top, 0);
  EXPECT_EQ(plain.bottom, 99);

  // The + 1 turns inclusive edges back into sizes: 831 - 192 + 1 = 640. The height is 480 plus the
  // menu bar, which SetMenu then takes away again, leaving a client area of 480.
  HWND h = make(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, style);
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_STRING, 1, "x");
  SetMenu(h, bar);
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 640);
  EXPECT_EQ(c.bottom, 480);
  // The window's top lies one menu bar above 144, and the bar pushes the client origin back down
  // to exactly 144.
  POINT o{0, 0};
  ClientToScreen(h, &o);
  EXPECT_EQ(o.x, 192);
  EXPECT_EQ(o.y, 144);
  POINT via_host;
  ASSERT_TRUE(win32::host::client_origin_on_screen(h, &via_host));
  EXPECT_EQ(via_host.x, o.x);
  EXPECT_EQ(via_host.y, o.y);
  win32::host::Pixels px = win32::host::client_pixels(h);
  EXPECT_EQ(px.width, 640);
  EXPECT_EQ(px.height, 480);
}

// A window may be larger than the screen; its pixels stop at the desktop (1024 x 768 headless,
// the mode's size in full screen), and GDI on it is clipped there.
TEST_F(Win32Test, ClientPixelsStopAtTheDesktop) {
  HWND h = make(0, 0, 100000, 100000);
  // Read through GetClientRect because WM_SIZE has only 16 bits per dimension: 100000 would arrive
  // there as 34464.
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 100000);
  EXPECT_EQ(c.bottom, 100000);
  win32::host::Pixels px = win32::host::client_pixels(h);
  EXPECT_EQ(px.width, 1024);
  EXPECT_EQ(px.height, 768);
  HDC dc = GetDC(h);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  EXPECT_NE(Rectangle(dc, 0, 0, 100000, 100000), 0);
  ReleaseDC(h, dc);
  // The last pixel of the desktop, row 767 and column 1023; pitch counts elements of data here,
  // not bytes. The rectangle's right and bottom outline lies far outside, so this pixel shows the
  // white fill. The mask ignores the top byte.
  EXPECT_EQ(px.data[767 * px.pitch + 1023] & 0xFFFFFF, 0xFFFFFFu);

  win32::host::enter_fullscreen(h, 1600, 1200, 32);
  px = win32::host::client_pixels(h);
  EXPECT_EQ(px.width, 1600);
  EXPECT_EQ(px.height, 1200);
  win32::host::leave_fullscreen(h);
  // Back in windowed mode and smaller than the desktop, the pixel area follows the window's own
  // size again.
  SetWindowPos(h, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
  px = win32::host::client_pixels(h);
  EXPECT_EQ(px.width, 300);
  EXPECT_EQ(px.height, 200);
}

// Positions and sizes that do not add up within a LONG are held at the edge of the
// coordinate range: the window keeps a size, never a wrapped negative one.
TEST_F(Win32Test, HugeSizesAndPositionsDoNotWrap) {
  // The smallest int is written as a difference because its magnitude does not fit in a positive
  // int.
  const int big = 0x7FFFFFFF, small = -0x7FFFFFFF - 1;
  HWND h = make(100, 50, big, big);
  RECT w, c;
  GetClientRect(h, &c);
  // The bound 1 << 26 (67108864) only asks for a large positive value, so the test does not depend
  // on the exact limit at which sizes are held.
  EXPECT_GT(c.right, 1 << 26);
  EXPECT_GT(c.bottom, 1 << 26);
  SetWindowPos(h, nullptr, big, small, big, big, SWP_NOZORDER);
  GetWindowRect(h, &w);
  EXPECT_GT(w.left, 1 << 26);
  EXPECT_LT(w.top, -(1 << 26));
  // Only greater or equal horizontally: a window pushed against the right end of the range may
  // have no room left for its width. Vertically it starts at the low end, so a large height must
  // survive.
  EXPECT_GE(w.right, w.left);
  EXPECT_GT(w.bottom, w.top + (1 << 26));
  // Adding the client origin to this point would overflow in both directions; the signs show that
  // neither sum wrapped.
  POINT p{big, small};
  ClientToScreen(h, &p);
  EXPECT_GT(p.x, 0);
  EXPECT_LT(p.y, 0);
  // Growing this rectangle for a menu bar subtracts from the smallest LONG; a wrapped result would
  // be positive.
  RECT r{0, small, 10, 10};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, TRUE);
  EXPECT_LT(r.top, 0);
}

TEST_F(Win32Test, QuitCodeComesAfterPostedMessagesAndOnlyOnce) {
  HWND h = make();
  PostMessageA(h, WM_USER + 1, 0, 0);
  // The quit request waits until no posted message is left, so WM_USER + 2 still comes out first
  // although it is posted later.
  PostQuitMessage(555);
  PostMessageA(h, WM_USER + 2, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_USER + 1);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_USER + 2);
  // PM_NOREMOVE must leave the quit request pending; the removing peek that follows takes it, and
  // the last one finds nothing.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  EXPECT_EQ(m.wParam, 555u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, CloseMinimiseAndRestoreThroughTheDefaultProcedure) {
  HWND h = make(0, 0, 200, 100);
  ShowWindow(h, SW_SHOW);
  g_seen.clear();
  SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_NE(find(WM_SIZE), nullptr);
  EXPECT_EQ(find(WM_SIZE)->wp, (WPARAM)SIZE_MINIMIZED);
  EXPECT_TRUE(IsIconic(h));
  RECT r;
  // A minimised window has an empty client area, while its normal size is kept for the restore
  // below, which reports 200 x 100 again.
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 0);

  g_seen.clear();
  SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_NE(find(WM_SIZE), nullptr);
  EXPECT_EQ(find(WM_SIZE)->wp, (WPARAM)SIZE_RESTORED);
  EXPECT_EQ(find(WM_SIZE)->lp, MAKELONG(200, 100));
  EXPECT_FALSE(IsIconic(h));

  // Queued before the close and never fetched, so that the final peek can show that destroying a
  // window discards its messages.
  PostMessageA(h, WM_USER, 0, 0);
  g_seen.clear();
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  // The default procedure turns SC_CLOSE into WM_CLOSE, and WM_CLOSE into DestroyWindow. All of it
  // is sent, so the window is gone when SendMessageA returns.
  std::vector<UINT> want = {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY};
  EXPECT_EQ(messages(), want);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // its queued message went with it
}

TEST_F(Win32Test, DestroyPostingQuitEndsTheLoopWithTheCode) {
  g_handler = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_DESTROY) PostQuitMessage(555);
    return DefWindowProcA(h, m, wp, lp);
  };
  HWND h = make();
  ShowWindow(h, SW_SHOW);
  DestroyWindow(h);
  EXPECT_EQ(drain(), 555);
  // The handle died with the first call, so destroying it again reports failure.
  EXPECT_FALSE(DestroyWindow(h));
}

TEST_F(Win32Test, StyleAndClassIconChangeThroughLongs) {
  HWND h = make(0, 0, 10, 10, WS_POPUPWINDOW | WS_THICKFRAME);
  LONG style = GetWindowLongA(h, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  SetWindowLongA(h, GWL_STYLE, style & ~WS_THICKFRAME);
  EXPECT_FALSE(GetWindowLongA(h, GWL_STYLE) & WS_THICKFRAME);
  HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101));
  ASSERT_NE(icon, nullptr);
  SetClassLongPtrA(h, GCLP_HICON, (LONG_PTR)icon);
  EXPECT_EQ((HICON)GetClassLongPtrA(h, GCLP_HICON), icon);
  SetWindowTextA(h, "OSSIVELA");
  char text[16];
  // The count includes the terminating zero: a limit of 5 leaves room for 4 characters.
  EXPECT_EQ(GetWindowTextA(h, text, 5), 4);
  EXPECT_STREQ(text, "OSSI");
}

TEST_F(Win32Test, TimerCallbackRunsThroughDispatchInVirtualTime) {
  // Static because a lambda can only serve as a timer callback if it captures nothing; calls is
  // set to 0 below so that a repeated run starts afresh.
  static int calls;
  static UINT_PTR seen_id;
  calls = 0;
  HWND h = make();
  ASSERT_EQ(SetTimer(h, 99, 2000, [](HWND, UINT, UINT_PTR id, DWORD) {
              ++calls;
              seen_id = id;
            }), 99u);
  drain();
  EXPECT_EQ(calls, 0);
  // One millisecond short of the period; the Sleep(1) below completes it.
  Sleep(1999);
  drain();
  EXPECT_EQ(calls, 0);
  Sleep(1);
  drain();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_id, 99u);
  drain();
  EXPECT_EQ(calls, 1);  // one tick per period, not one per poll
  // Three whole periods pass without a poll, yet only one tick is delivered.
  Sleep(6000);
  drain();
  EXPECT_EQ(calls, 2);  // ticks do not pile up while nobody polls
  ASSERT_TRUE(KillTimer(h, 99));
  Sleep(4000);
  drain();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(KillTimer(h, 99));
}

TEST_F(Win32Test, TimerWithoutCallbackReachesTheProcedure) {
  HWND h = make();
  SetTimer(h, 7, 100, nullptr);
  Sleep(100);
  // Cleared after the sleep: the elapsed timer is reported only when drain() polls, so WM_TIMER
  // still appears in the list.
  g_seen.clear();
  drain();
  ASSERT_NE(find(WM_TIMER), nullptr);
  EXPECT_EQ(find(WM_TIMER)->wp, 7u);
  // The timer is not killed first; destroying its window has to remove it.
  DestroyWindow(h);
  EXPECT_EQ(win32::observe::live_objects().timers, 0);
}

TEST_F(Win32Test, ResetLeavesNothingBehind) {
  HWND h = make();
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_POPUP, (UINT_PTR)CreatePopupMenu(), "&File");
  SetMenu(h, bar);
  ACCEL a{FVIRTKEY, VK_F5, 1};
  CreateAcceleratorTableA(&a, 1);
  SetTimer(h, 1, 100, nullptr);
  // Nothing is released on purpose: window, menus, accelerator table, timer, device context and
  // quit request are all outstanding when reset() runs.
  GetDC(h);
  PostQuitMessage(3);
  win32::observe::reset();
  win32::observe::LiveObjects o = win32::observe::live_objects();
  EXPECT_EQ(o.windows + o.classes + o.menus + o.accelerators + o.timers + o.dcs, 0);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(Win32Test, GetMessageWaitsForTheNextTimerInVirtualTime) {
  HWND h = make();
  SetTimer(h, 5, 500, nullptr);
  DWORD t0 = GetTickCount();
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, (UINT)WM_TIMER);
  EXPECT_EQ(GetTickCount() - t0, 500u);  // the wait cost no real time
  PostQuitMessage(4);
  // GetMessageA answers 0 for WM_QUIT, which ends a message loop. The timer is still running, but
  // the pending quit is delivered without waiting for its next tick.
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 4u);
}
