// Cursor show count and clip, message-box answers and records.
#include <cstdlib>

#include "fixture.h"

// ShowCursor returns the count after the change. It is a counter and not a flag, so two shows need
// two hides to get back to 0, and one more hide gives -1.
TEST_F(Win32Test, CursorShowCountFollowsWin32) {
  EXPECT_EQ(win32::observe::cursor_show_count(), 0);
  EXPECT_EQ(ShowCursor(TRUE), 1);
  EXPECT_EQ(ShowCursor(TRUE), 2);
  EXPECT_EQ(ShowCursor(FALSE), 1);
  EXPECT_EQ(ShowCursor(FALSE), 0);
  EXPECT_EQ(ShowCursor(FALSE), -1);  // hidden below zero
  EXPECT_EQ(win32::observe::cursor_show_count(), -1);

  RECT r{10, 20, 330, 260}, got;
  EXPECT_FALSE(win32::observe::cursor_clip(&got));
  ClipCursor(&r);
  ASSERT_TRUE(win32::observe::cursor_clip(&got));
  EXPECT_EQ(got.right, 330);
  GetClipCursor(&got);
  EXPECT_EQ(got.top, 20);
  ClipCursor(nullptr);
  EXPECT_FALSE(win32::observe::cursor_clip(&got));
  GetClipCursor(&got);  // no clip: the whole screen
  EXPECT_EQ(got.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

TEST_F(Win32Test, MessageBoxAnswersInOrderOfPolicy) {
  HWND h = make();
  // A value inherited from the environment would answer box "f" in place of the headless default.
  // The tests share the process environment, so the variable is also unset again after use.
  unsetenv("TABLEFOG_MSGBOX");
  ASSERT_TRUE(machine::load_profile_text(R"({"msgbox": ["cancel", "ok"]})", nullptr));
  // This answer goes to box "a". Boxes "b" and "c" then use up the profile's cancel and ok, which
  // leaves "d" and "e" to the environment variable and "f" to the default.
  win32::observe::queue_answer(IDOK);
  // Scripted answers first, then the profile's, then TABLEFOG_MSGBOX, then OK headless.
  EXPECT_EQ(MessageBoxA(h, "a", "T", MB_ICONERROR | MB_OKCANCEL), IDOK);
  EXPECT_EQ(MessageBoxA(h, "b", "T", MB_ICONWARNING | MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "c", "T", MB_ICONERROR | MB_OKCANCEL), IDOK);
  setenv("TABLEFOG_MSGBOX", "cancel", 1);
  EXPECT_EQ(MessageBoxA(nullptr, "d", "T", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "e", "T", MB_OK | MB_ICONINFORMATION), IDOK);  // no Cancel to press
  unsetenv("TABLEFOG_MSGBOX");
  EXPECT_EQ(MessageBoxA(nullptr, "f", "T", MB_OKCANCEL), IDOK);

  const auto& boxes = win32::observe::message_boxes();
  // Every box is recorded in call order whichever source answered it, so index 1 is box "b" with
  // the profile's cancel.
  ASSERT_EQ(boxes.size(), 6u);
  EXPECT_EQ(boxes[0].text, "a");
  EXPECT_EQ(boxes[0].caption, "T");
  EXPECT_EQ(boxes[0].owner, h);
  EXPECT_EQ(boxes[0].flags, (UINT)(MB_ICONERROR | MB_OKCANCEL));
  EXPECT_EQ(boxes[2].owner, nullptr);
  EXPECT_EQ(boxes[1].answer, IDCANCEL);
  EXPECT_TRUE(win32::observe::debug_output().empty());  // boxes never reach the debugger output
}

TEST_F(Win32Test, MessageBoxFaultReturnsZeroAndRecordsNothing) {
  machine::fault::Rule r;
  r.op = "MessageBoxA";
  r.result = 1;
  ASSERT_TRUE(machine::fault::arm(r));
  // 0 is what MessageBoxA returns on failure and is no button id, so callers can tell it from an
  // answer.
  EXPECT_EQ(MessageBoxA(nullptr, "x", "T", MB_OK), 0);
  EXPECT_TRUE(win32::observe::message_boxes().empty());
  // Beeps are counted apart from boxes. A total of 1 after this single call also shows that the
  // failed box added none.
  MessageBeep(MB_ICONERROR);
  EXPECT_EQ(win32::observe::beeps(), 1u);
}
