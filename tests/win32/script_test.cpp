// The input script: parsing with line numbers, and events delivered at their frame as the
// messages a Windows program would get.
#include "fixture.h"
#include "platform/win32/input_script.h"

namespace {
// Surface losses counted by reason, with the LOSS_ constants as indexes. The array outlives a
// single test, so each test that installs on_loss zeroes it first.
int g_losses[4];
void on_loss(int reason) { ++g_losses[reason]; }
}  // namespace

TEST(InputScript, BadLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 key VK_F12\nx key F1\n", "line 2: frame number expected, got \"x\""},
      {"# c\n\n3 key VK_NOPE\n", "line 3: unknown key \"VK_NOPE\""},
      {"1 resize 640\n", "line 1: \"resize\" takes 2 argument(s)"},
      {"1 display 640 480 15\n", "line 1: display takes a width, a height and 8, 16, 24 or 32 bits"},
      {"1 menu 70000\n", "line 1: menu command id 0-65535 expected"},
      {"1 close now\n", "line 1: \"close\" takes 0 argument(s)"},
      {"5\n", "line 1: event expected after the frame number"},
      {"-1 close\n", "line 1: frame number expected, got \"-1\""},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(win32::input_script::load_text(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  EXPECT_TRUE(win32::input_script::load_text("# only comments\n\n  \n", &error));
  EXPECT_FALSE(win32::input_script::load_file("/nonexistent/script.txt", &error));
  EXPECT_FALSE(win32::input_script::load_file("/dev/zero", &error));  // endless: refused at 4 MB
  EXPECT_EQ(error, "/dev/zero is larger than 4 MB");
  // Key names ignore case and may drop the VK_ prefix, and a single letter gives its upper-case
  // code. An unknown name gives 0, as F25 does: the function keys end at F24.
  EXPECT_EQ(win32::input_script::key_code("vk_right"), (unsigned)VK_RIGHT);
  EXPECT_EQ(win32::input_script::key_code("F12"), (unsigned)VK_F12);
  EXPECT_EQ(win32::input_script::key_code("a"), (unsigned)'A');
  EXPECT_EQ(win32::input_script::key_code("F25"), 0u);
}

// Any white space makes a blank line, as it separates words: a line of a vertical tab or a
// form feed, alone or before a comment, holds no event.
TEST_F(Win32Test, LinesOfAnyWhiteSpaceAreBlank) {
  // Each string is put in front of a close event. The script must load, and the window must be
  // gone after the drain, so a blank line can neither be an error nor swallow the line after it.
  // The close destroys the window, so every pass makes a new one.
  for (const char* blank : {"\v", "\f", "\v# comment", " \t\f\v\r"}) {
    HWND h = make();
    ShowWindow(h, SW_SHOW);
    std::string error;
    EXPECT_TRUE(win32::observe::set_input_script(std::string(blank) + "\n0 close\n", &error))
        << error;
    drain();
    EXPECT_FALSE(IsWindow(h)) << "the event after the blank line ran";
  }
}

TEST_F(Win32Test, EventsWaitForTheirFrame) {
  HWND h = make(0, 0, 320, 240);
  ShowWindow(h, SW_SHOW);
  ASSERT_TRUE(win32::observe::set_input_script("2 key VK_RIGHT\n2 key alt+VK_RETURN\n", nullptr));
  // Delivers what showing the window left in the queue, so that after the clear only messages from
  // the presents and the script are recorded.
  drain();
  g_seen.clear();
  win32::host::present_client(h);
  drain();
  EXPECT_EQ(find(WM_KEYDOWN), nullptr);  // one frame presented: not yet
  win32::host::present_client(h);
  drain();
  std::vector<UINT> keys;
  // The range runs from 0x100 to 0x105 and so takes in WM_CHAR as well as the four key messages. A
  // stray character message would therefore also break the comparison below.
  for (const Seen& s : g_seen)
    if (s.msg >= WM_KEYDOWN && s.msg <= WM_SYSKEYUP) keys.push_back(s.msg);
  // One script line gives both the press and the release. The alt+ prefix turns the pair into the
  // WM_SYSKEY forms, and lines for the same frame keep their order.
  std::vector<UINT> want = {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(find(WM_KEYDOWN)->wp, (WPARAM)VK_RIGHT);
  EXPECT_TRUE(find(WM_SYSKEYDOWN)->lp & ((LPARAM)1 << 29));  // Alt held
  EXPECT_EQ(win32::host::presented_frames(), 2u);
}

TEST_F(Win32Test, AltF4AndCloseEndInDestroy) {
  for (const char* script : {"0 key alt+F4\n", "0 close\n"}) {
    HWND h = make();
    ShowWindow(h, SW_SHOW);
    g_seen.clear();
    ASSERT_TRUE(win32::observe::set_input_script(script, nullptr));
    drain();
    ASSERT_NE(find(WM_SYSCOMMAND), nullptr) << script;
    // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off
    // before comparing. Both scripts must pass through this message on the way to WM_DESTROY.
    EXPECT_EQ(find(WM_SYSCOMMAND)->wp & 0xFFF0, (WPARAM)SC_CLOSE);
    EXPECT_NE(find(WM_DESTROY), nullptr);
    EXPECT_FALSE(IsWindow(h));
  }
}

// A deactivated program presents nothing; the event keyed a frame later still comes once the
// queue has stayed empty without a present, and later events count on from there.
TEST_F(Win32Test, EventsDoNotWaitForFramesThatNeverCome) {
  HWND h = make(0, 0, 320, 240);
  ShowWindow(h, SW_SHOW);
  ASSERT_TRUE(win32::observe::set_input_script("0 deactivate\n1 activate\n3 key A\n", nullptr));
  drain();
  EXPECT_FALSE(win32::host::app_active());
  // Counts the drain above, which ended on one empty PeekMessageA; each further drain adds
  // another. The limit of 4 * STALL_POLLS lets the test fail instead of looping forever if the
  // event never comes.
  unsigned polls = 1;
  while (!win32::host::app_active() && polls < 4 * win32::input_script::STALL_POLLS) {
    drain();
    ++polls;
  }
  EXPECT_TRUE(win32::host::app_active()) << "still inactive after " << polls << " empty polls";
  EXPECT_GE(polls, win32::input_script::STALL_POLLS) << "the event did not wait for its frame first";
  g_seen.clear();
  // The activate event ran as frame 1 although nothing was presented, so this present counts as 2
  // and the key for frame 3 must still wait.
  win32::host::present_client(h);  // the script's frame 2
  drain();
  EXPECT_EQ(find(WM_KEYDOWN), nullptr);
  win32::host::present_client(h);  // 3
  drain();
  EXPECT_NE(find(WM_KEYDOWN), nullptr);
}

TEST_F(Win32Test, WindowEventsFromTheScript) {
  HWND h = make(0, 0, 320, 240);
  ShowWindow(h, SW_SHOW);
  win32::host::set_surface_loss_hook(on_loss);
  std::fill(std::begin(g_losses), std::end(g_losses), 0);
  ASSERT_TRUE(win32::observe::set_input_script(
      "0 resize 400 300\n0 minimise\n0 restore\n0 deactivate\n0 activate\n"
      "0 display 800 600 16\n0 lose-surfaces\n0 menu 19803\n", nullptr));
  // Drops what creating and showing the window recorded, so that indexes into g_seen below line up
  // with the positions in want.
  g_seen.clear();
  drain();
  // All events belong to frame 0, so one drain delivers them in script order: resize gives the
  // first four messages, minimise and restore two each, the two activation changes one each,
  // display one and menu the last three before the paint. lose-surfaces sends no message and shows
  // only in g_losses.
  std::vector<UINT> want = {WM_ENTERSIZEMOVE, WM_SIZING, WM_SIZE, WM_EXITSIZEMOVE,
                            WM_SYSCOMMAND, WM_SIZE, WM_SYSCOMMAND, WM_SIZE,
                            WM_ACTIVATEAPP, WM_ACTIVATEAPP, WM_DISPLAYCHANGE,
                            WM_ENTERMENULOOP, WM_EXITMENULOOP, WM_COMMAND,
                            WM_PAINT};  // the restored window is repainted last
  EXPECT_EQ(messages(), want);
  // Sizes are packed with the width in the low word and the height in the high word. Index 2 is
  // the WM_SIZE of the resize, and index 10 below is WM_DISPLAYCHANGE, whose wParam is the colour
  // depth.
  EXPECT_EQ(g_seen[2].lp, MAKELONG(400, 300));
  EXPECT_EQ(g_seen[5].wp, (WPARAM)SIZE_MINIMIZED);
  EXPECT_EQ(g_seen[7].wp, (WPARAM)SIZE_RESTORED);
  EXPECT_EQ(g_seen[8].wp, (WPARAM)FALSE);
  EXPECT_EQ(g_seen[9].wp, (WPARAM)TRUE);
  EXPECT_EQ(g_seen[10].wp, 16u);
  EXPECT_EQ(g_seen[10].lp, MAKELONG(800, 600));
  EXPECT_EQ(g_seen[13].wp, (WPARAM)19803);
  EXPECT_EQ(g_losses[win32::host::LOSS_DISPLAY_CHANGE], 1);
  EXPECT_EQ(g_losses[win32::host::LOSS_SCRIPT], 1);
  EXPECT_EQ(g_losses[win32::host::LOSS_DEACTIVATED], 0);  // not holding full screen
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  // Unhooks on_loss so that later tests do not count into g_losses.
  win32::host::set_surface_loss_hook(nullptr);
}

TEST_F(Win32Test, ResizeHonoursTheProcedureLimitsOnTheDraggedRectangle) {
  // WM_SIZING passes a pointer to the proposed rectangle, and the procedure changes it in place.
  // The script asks for a width of 50, which becomes left + 128, while the height of 200 is left
  // alone. The lambda captures nothing, as g_handler is a plain function pointer.
  g_handler = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_SIZING) {
      RECT* r = (RECT*)lp;
      if (r->right - r->left < 128) r->right = r->left + 128;
    }
    return DefWindowProcA(h, m, wp, lp);
  };
  HWND h = make(0, 0, 320, 240);
  ASSERT_TRUE(win32::observe::set_input_script("0 resize 50 200\n", nullptr));
  drain();
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 128);
  EXPECT_EQ(c.bottom, 200);
}

TEST_F(Win32Test, FullScreenEmulationAndDeactivation) {
  HWND h = make(100, 100, 320, 240);
  ShowWindow(h, SW_SHOW);
  win32::host::set_surface_loss_hook(on_loss);
  std::fill(std::begin(g_losses), std::end(g_losses), 0);
  // Full screen replaces the reported desktop mode and moves the window from (100, 100) to cover
  // the screen from the origin, as the checks below show.
  win32::host::enter_fullscreen(h, 640, 480, 16);
  int w, hh, bpp;
  win32::host::desktop_mode(&w, &hh, &bpp);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(bpp, 16);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 640);
  std::vector<uint32_t> frame(640 * 480, 0xFF00FF);
  unsigned before = win32::host::presented_frames();
  win32::host::present_fullscreen(h, frame.data(), 640, 480, 640);
  // Full-screen presents advance the same counter as presents of the client area.
  EXPECT_EQ(win32::host::presented_frames(), before + 1);
  ASSERT_TRUE(win32::observe::set_input_script("0 deactivate\n", nullptr));
  drain();
  // The window holds full screen here, so deactivation costs it its surfaces. In the windowed
  // script test the same event leaves this count at 0.
  EXPECT_EQ(g_losses[win32::host::LOSS_DEACTIVATED], 1);
  EXPECT_FALSE(win32::host::app_active());
  // Leaving brings back the desktop mode from before, 1024 wide at 32 bits, even though the
  // program is inactive at this point.
  win32::host::leave_fullscreen(h);
  win32::host::desktop_mode(&w, &hh, &bpp);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(bpp, 32);
  win32::host::set_surface_loss_hook(nullptr);
}
