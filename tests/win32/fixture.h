// A clean layer for every test: headless, fake clock, no profile, empty recorders; and a
// window class whose procedure records every message it gets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/fault.h"
#include "platform/machine/machine.h"
#include "platform/win32/host.h"
#include "platform/win32/observe.h"
#include "platform/win32/win32.h"

struct Seen {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

inline std::vector<Seen> g_seen;
// What the procedure answers after recording; DefWindowProcA unless set.
inline LRESULT (*g_handler)(HWND, UINT, WPARAM, LPARAM) = nullptr;

inline LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  g_seen.push_back({m, wp, lp});
  if (g_handler) return g_handler(h, m, wp, lp);
  return DefWindowProcA(h, m, wp, lp);
}

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(win32::observe::select_backend("headless"));
    win32::observe::reset();
    machine::reset();
    machine::fault::disarm_all();
    win32::observe::set_fake_clock(true);
    g_seen.clear();
    g_handler = nullptr;
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "TestClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override {
    win32::observe::reset();
    machine::reset();
  }

  HWND make(int x = 100, int y = 50, int w = 320, int h = 240, DWORD style = WS_OVERLAPPEDWINDOW) {
    HWND hwnd = CreateWindowExA(0, "TestClass", "test", style, x, y, w, h, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }

  static std::vector<UINT> messages() {
    std::vector<UINT> m;
    for (const Seen& s : g_seen) m.push_back(s.msg);
    return m;
  }
  static const Seen* find(UINT msg) {
    for (const Seen& s : g_seen)
      if (s.msg == msg) return &s;
    return nullptr;
  }
  // Dispatches everything waiting, as the program's loop does; returns the quit code or -1.
  static int drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) return (int)m.wParam;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    return -1;
  }
};
