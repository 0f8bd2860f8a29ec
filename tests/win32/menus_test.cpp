// Menus by position and by command, and accelerators turned into WM_COMMAND.
#include <cstring>

#include "fixture.h"

namespace {

// Handles of one menu bar and its three popups. Once build() has attached them, destroying the bar
// destroys the popups as well, unless a test detaches one first.
struct Bar {
  HMENU bar, file, modes, app;
};

// File: Open, separator, Exit (greyed); Modes: Full Screen (checked), 640x480; App: one item.
Bar build() {
  Bar b{CreateMenu(), CreatePopupMenu(), CreatePopupMenu(), CreatePopupMenu()};
  AppendMenuA(b.file, MF_STRING, 100, "&Open");
  AppendMenuA(b.file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(b.file, MF_STRING | MF_GRAYED, 19802, "&Exit\tAlt+F4");
  AppendMenuA(b.modes, MF_STRING | MF_CHECKED, 49809, "&Full Screen\tAlt+Enter");
  AppendMenuA(b.modes, MF_STRING, 49810, "640x480x16");
  AppendMenuA(b.app, MF_STRING, 500, "&Fog");
  // With MF_POPUP the id argument carries the popup's handle. The order of these three calls fixes
  // the positions the tests use: File 0, Modes 1, Scene 2.
  AppendMenuA(b.bar, MF_POPUP, (UINT_PTR)b.file, "&File");
  AppendMenuA(b.bar, MF_POPUP, (UINT_PTR)b.modes, "&Modes");
  AppendMenuA(b.bar, MF_POPUP, (UINT_PTR)b.app, "&Scene");
  return b;
}

}  // namespace

TEST_F(Win32Test, MenuTextsAndStatesByPosition) {
  Bar b = build();
  EXPECT_EQ(GetMenuItemCount(b.bar), 3);
  EXPECT_EQ(GetMenuItemCount(b.file), 3);
  char text[128];
  // The result is the length without the terminator, and the ampersand counts: "&Modes" gives 6.
  EXPECT_EQ(GetMenuStringA(b.bar, 1, text, 100, MF_BYPOSITION), 6);
  EXPECT_STREQ(text, "&Modes");
  // A limit of 4 includes the terminator, so three characters of "&Exit\tAlt+F4" are copied and 3
  // is returned.
  EXPECT_EQ(GetMenuStringA(b.file, 2, text, 4, MF_BYPOSITION), 3);  // truncated, terminated
  EXPECT_STREQ(text, "&Ex");
  EXPECT_EQ(GetMenuStringA(b.bar, 7, text, 100, MF_BYPOSITION), 0);

  EXPECT_EQ(GetMenuState(b.file, 0, MF_BYPOSITION), (UINT)MF_STRING);
  EXPECT_EQ(GetMenuState(b.file, 1, MF_BYPOSITION), (UINT)MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(b.file, 2, MF_BYPOSITION), (UINT)MF_GRAYED);
  // File has three items, the separator included, so the expected value is 0x300 | 0x10 = 0x310.
  EXPECT_EQ(GetMenuState(b.bar, 0, MF_BYPOSITION), (3u << 8) | MF_POPUP);  // popup: count in the high byte
  EXPECT_EQ(GetMenuState(b.bar, 9, MF_BYPOSITION), (UINT)-1);
  EXPECT_EQ(GetSubMenu(b.bar, 1), b.modes);
  EXPECT_EQ(GetSubMenu(b.file, 0), nullptr);
  EXPECT_EQ(GetMenuItemID(b.file, 2), 19802u);
}

TEST_F(Win32Test, CheckAndEnableByCommandReachIntoPopups) {
  Bar b = build();
  // The return value is the state before the call, not the one just set. The ids live in the Modes
  // popup but are looked up from the bar, so the search has to descend.
  EXPECT_EQ(CheckMenuItem(b.bar, 49809, MF_UNCHECKED), (DWORD)MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(b.bar, 49810, MF_CHECKED), (DWORD)MF_UNCHECKED);
  EXPECT_EQ(GetMenuState(b.modes, 49810, MF_BYCOMMAND), (UINT)MF_CHECKED);
  EXPECT_EQ(GetMenuState(b.modes, 49809, MF_BYCOMMAND), (UINT)MF_UNCHECKED);
  EXPECT_EQ(EnableMenuItem(b.bar, 19802, MF_ENABLED), (BOOL)MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(b.bar, 100, MF_GRAYED), (BOOL)MF_ENABLED);
  EXPECT_EQ(GetMenuState(b.file, 0, MF_BYPOSITION), (UINT)MF_GRAYED);
  // An id found in no popup gives -1, which cannot be mistaken for a previous state: MF_UNCHECKED
  // and MF_ENABLED are both 0.
  EXPECT_EQ(CheckMenuItem(b.bar, 12345, MF_CHECKED), (DWORD)-1);
  EXPECT_EQ(EnableMenuItem(b.bar, 12345, MF_GRAYED), -1);
  // Checking and greying combine: state carries both.
  CheckMenuItem(b.modes, 1, MF_BYPOSITION | MF_CHECKED);
  // Position 1 in Modes is the 640x480 item. Enabling and checking touch separate bits, so greying
  // must leave the check mark: 0x8 | 0x1 = 0x9.
  EnableMenuItem(b.modes, 1, MF_BYPOSITION | MF_GRAYED);
  EXPECT_EQ(GetMenuState(b.modes, 1, MF_BYPOSITION), (UINT)(MF_CHECKED | MF_GRAYED));
}

TEST_F(Win32Test, RemovedPopupSurvivesTheBarBeingDestroyed) {
  Bar b = build();
  // The application's popup is taken out by handle, then the bar goes with the rest.
  ASSERT_TRUE(RemoveMenu(b.bar, (UINT)(uintptr_t)b.app, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(b.bar), 2);
  // Destroying a bar takes along the popups still attached to it. File and Modes go with it, while
  // the detached popup keeps its handle and its item.
  ASSERT_TRUE(DestroyMenu(b.bar));
  EXPECT_FALSE(IsMenu(b.bar));
  EXPECT_FALSE(IsMenu(b.file));
  EXPECT_FALSE(IsMenu(b.modes));
  ASSERT_TRUE(IsMenu(b.app));
  EXPECT_EQ(GetMenuItemID(b.app, 0), 500u);
  // ... and can be merged into the next bar.
  HMENU bar2 = CreateMenu();
  EXPECT_TRUE(AppendMenuA(bar2, MF_POPUP, (UINT_PTR)b.app, "&Scene"));
  EXPECT_EQ(GetSubMenu(bar2, 0), b.app);
  // The popup now belongs to bar2 and is destroyed with it. The live count of 0 then proves that
  // no menu from either bar is left over.
  DestroyMenu(bar2);
  EXPECT_EQ(win32::observe::live_objects().menus, 0);
}

TEST_F(Win32Test, DeleteMenuDestroysAPopupRemoveMenuDoesNot) {
  Bar b = build();
  // Position 1 is Modes. After the deletion the bar holds File at 0 and Scene at 1, so the
  // RemoveMenu below takes out File.
  ASSERT_TRUE(DeleteMenu(b.bar, 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(b.modes));
  ASSERT_TRUE(RemoveMenu(b.bar, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(b.file));
  EXPECT_FALSE(RemoveMenu(b.bar, 5, MF_BYPOSITION));
  EXPECT_FALSE(AppendMenuA((HMENU)nullptr, MF_STRING, 1, "x"));
  // The value is not the handle of a live menu, so the append is refused. The same check makes
  // DestroyMenu fail below for the popup that DeleteMenu already destroyed.
  EXPECT_FALSE(AppendMenuA(b.bar, MF_POPUP, 0xDEAD, "bad popup"));
  EXPECT_FALSE(DestroyMenu(b.modes));
}

TEST_F(Win32Test, MenuCreationFaultsReturnNull) {
  machine::fault::Rule r;
  r.op = "CreatePopupMenu";
  r.result = 1;
  // The rule fires on the second matching call only: the first CreatePopupMenu succeeds, the
  // second returns null and the third succeeds again.
  r.nth = 2;
  ASSERT_TRUE(machine::fault::arm(r));
  EXPECT_NE(CreatePopupMenu(), nullptr);
  EXPECT_EQ(CreatePopupMenu(), nullptr);
  EXPECT_NE(CreatePopupMenu(), nullptr);
  EXPECT_NE(CreateMenu(), nullptr);
}

namespace {
// The framework's seven keys.
const ACCEL kFramework[] = {
    {FALT | FVIRTKEY, VK_RETURN, 49809}, {FVIRTKEY, VK_ESCAPE, 19802}, {FVIRTKEY, VK_TAB, 19804},
    {FVIRTKEY, VK_F4, 39805},            {FVIRTKEY, VK_F5, 39810},     {FVIRTKEY, VK_F6, 39823},
    {FVIRTKEY, VK_F12, 19803},
};
}  // namespace

TEST_F(Win32Test, AcceleratorsTranslateKeysToCommands) {
  HWND h = make();
  // The API takes a non-const pointer, hence the cast on the constant table. The 7 must match the
  // number of entries in kFramework.
  HACCEL acc = CreateAcceleratorTableA(const_cast<ACCEL*>(kFramework), 7);
  ASSERT_NE(acc, nullptr);
  struct Case {
    UINT msg;
    UINT vk;
    bool alt;
    int command;  // -1: not translated
  } cases[] = {
      {WM_SYSKEYDOWN, VK_RETURN, true, 49809},  // Alt+Enter
      {WM_KEYDOWN, VK_RETURN, false, -1},       // Enter alone is the demo's key
      {WM_KEYDOWN, VK_ESCAPE, false, 19802},
      {WM_SYSKEYDOWN, VK_ESCAPE, true, -1},     // Alt+Esc is not Esc
      {WM_KEYDOWN, VK_F12, false, 19803},
      {WM_KEYUP, VK_F12, false, -1},            // only key-down translates
      {WM_KEYDOWN, VK_F7, false, -1},
      {WM_SYSKEYDOWN, VK_F4, true, -1},         // Alt+F4 is the system's close
  };
  for (const Case& c : cases) {
    // Without this, a WM_COMMAND recorded by an earlier case would still be found and the cases
    // that expect no command would fail.
    g_seen.clear();
    // Bit 29 of lParam is the Alt flag of a key message. FALT entries need it set and entries
    // without FALT need it clear, which is why Alt+Esc does not match the plain Esc entry.
    MSG m{h, c.msg, c.vk, c.alt ? (LPARAM)1 << 29 : 0, 0, {0, 0}};
    int r = TranslateAcceleratorA(h, acc, &m);
    SCOPED_TRACE(c.vk);
    if (c.command < 0) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(find(WM_COMMAND), nullptr);
    } else {
      EXPECT_EQ(r, 1);
      ASSERT_NE(find(WM_COMMAND), nullptr);  // sent, not posted
      // The high word 1 marks a command that came from an accelerator rather than a menu. For F12
      // the value is 19803 = 0x4D5B with 1 above it, so 0x14D5B.
      EXPECT_EQ(find(WM_COMMAND)->wp, (WPARAM)MAKELONG(c.command, 1));
    }
  }
}

TEST_F(Win32Test, CopyAcceleratorTableCountsAndCopies) {
  HACCEL acc = CreateAcceleratorTableA(const_cast<ACCEL*>(kFramework), 7);
  // With a null destination the call copies nothing and returns the number of entries, so a caller
  // can size its buffer first.
  EXPECT_EQ(CopyAcceleratorTableA(acc, nullptr, 0), 7);
  ACCEL out[3];
  // The copy stops at the given capacity and returns the number copied. Entries keep their order,
  // so the third is the Tab key with command 19804.
  EXPECT_EQ(CopyAcceleratorTableA(acc, out, 3), 3);
  EXPECT_EQ(out[2].cmd, 19804);
  EXPECT_EQ(out[0].fVirt, FALT | FVIRTKEY);
  EXPECT_TRUE(DestroyAcceleratorTable(acc));
  EXPECT_EQ(CopyAcceleratorTableA(acc, nullptr, 0), 0);
  EXPECT_EQ(CreateAcceleratorTableA(out, 0), nullptr);
}
