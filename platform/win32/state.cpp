// The layer's tables and the helpers every file shares: handles, lookups, time, sends.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/machine/system.h"
#include "platform/win32/host.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/internal.h"
#include "platform/win32/menu_bar.h"

namespace win32 {

namespace {
// Holds the state the whole layer shares and the helpers that reach it. Handles carry their kind,
// and each lookup checks that kind before searching its table, so a handle of another kind or one
// no longer listed gives nullptr. Messages either go straight to the window procedure or are
// queued with a time stamp from the real or the fake clock.
uintptr_t g_serial = 0;
}

bool g_fake_clock = false;
uint64_t g_fake_us = 1000000;

// The kind sits above bit 24 and the serial below it, counted from 1: a kind of value 2 would make
// the first handle 0x2000001.
uintptr_t new_handle(Kind kind) { return ((uintptr_t)kind << 24) | (++g_serial & 0xFFFFFF); }

State& st() {
  static State s;
  return s;
}

Window* window(HWND h) {
  if (kind_of(h) != K_WINDOW) return nullptr;
  auto it = st().windows.find((uintptr_t)h);
  return it == st().windows.end() ? nullptr : &it->second;
}

Menu* menu(HMENU h) {
  if (kind_of(h) != K_MENU) return nullptr;
  auto it = st().menus.find((uintptr_t)h);
  return it == st().menus.end() ? nullptr : &it->second;
}

GdiObject* gdi(HGDIOBJ h) {
  if (kind_of(h) != K_GDI) return nullptr;
  auto it = st().gdi.find((uintptr_t)h);
  return it == st().gdi.end() ? nullptr : &it->second;
}

void update_client_size(Window& w) {
  // Widened to 64 bits so that extreme coordinates cannot overflow; an inverted rectangle counts
  // as 0.
  const int64_t cw = std::max<int64_t>(0, (int64_t)w.rect.right - w.rect.left);
  w.bar_h = w.has_menu_bar ? MENU_BAR_HEIGHT * menu_bar_rows(w.menu, (int)std::min<int64_t>(cw, INT32_MAX)) : 0;
  const int64_t bar = w.bar_h;
  const int64_t ch = std::max<int64_t>(0, (int64_t)w.rect.bottom - w.rect.top - bar);
  int dw = 0, dh = 0;
  win32::host::desktop_mode(&dw, &dh, nullptr);
  auto limit = [](int desktop) {
    return desktop > 0 ? std::min(desktop, machine::MAX_SCREEN_SIDE) : machine::MAX_SCREEN_SIDE;
  };
  const int aw = (int)std::min<int64_t>(cw, INT32_MAX), ah = (int)std::min<int64_t>(ch, INT32_MAX);
  const int pw = std::min(aw, limit(dw)), ph = std::min(ah, limit(dh));
  if (aw != w.area_w || ah != w.area_h || pw != w.client_w || ph != w.client_h) {
    w.area_w = aw;
    w.area_h = ah;
    // The area is the true size and the client size is capped: with a limit of 1920, a width of
    // 2500 gives area_w 2500 and client_w 1920. Pixels are reallocated and zeroed only when the
    // capped size changes.
    if (pw != w.client_w || ph != w.client_h) {
      w.client_w = pw;
      w.client_h = ph;
      w.pixels.assign((size_t)pw * (size_t)ph, 0);
    }
    w.needs_paint = true;
  }
}

uint64_t now_us() {
  if (g_fake_clock) return g_fake_us;
  static const auto start = std::chrono::steady_clock::now();
  // The offset makes real time start at one second, like the fake clock, so now_ms begins at 1000
  // rather than 0.
  return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now() - start).count() + 1000000;
}

uint64_t now_ms() { return now_us() / 1000; }

LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w || !w->proc) return 0;
  return w->proc(h, msg, wp, lp);
}

void post(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = (DWORD)now_ms();
  st().queue.push_back(m);
}

HWND focus_window() {
  State& s = st();
  if (s.active && window(s.active)) return s.active;
  // Without a live active window, the last visible one in the order is taken, then the last one
  // even if hidden.
  for (auto it = s.window_order.rbegin(); it != s.window_order.rend(); ++it) {
    Window* w = window(*it);
    if (w && w->visible) return *it;
  }
  return s.window_order.empty() ? nullptr : s.window_order.back();
}

}  // namespace win32
