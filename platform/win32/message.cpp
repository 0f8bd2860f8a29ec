// The message queue, sends, the default window procedure, timers and keyboard input.
#include <algorithm>
#include <thread>

#include "platform/win32/backend/backend.h"
#include "platform/win32/host.h"
#include "platform/win32/internal.h"
#include "platform/win32/menu_loop.h"

using namespace win32;

namespace win32 {
extern bool g_fake_clock;
// The menu loop on a window's bar: the layer's (menu_loop.h), fed and drawn by the backend;
// headless has none.
void track_menu(HWND h, int x, int y, bool by_keyboard);
}

namespace {

// A null h takes messages of any window, (HWND)-1 only those without one. lo and hi both 0 mean no
// range; otherwise both ends are included.
bool filter_ok(const MSG& m, HWND h, UINT lo, UINT hi) {
  if (h == (HWND)-1) {
    if (m.hwnd) return false;
  } else if (h && m.hwnd != h) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// For the messages PeekMessageA makes up on demand; time and cursor position are those of the
// moment it is asked.
void fill(MSG* out, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  out->hwnd = h;
  out->message = msg;
  out->wParam = wp;
  out->lParam = lp;
  out->time = (DWORD)now_ms();
  GetCursorPos(&out->pt);
}

}  // namespace

namespace win32 {

void activate_app(bool active) {
  State& s = st();
  if (s.app_active == active) return;
  s.app_active = active;
  if (!active && s.fullscreen && s.loss_hook) s.loss_hook(2);
  // Handlers may create or destroy windows, so the walk goes over a copy and checks that each
  // window still exists.
  std::vector<HWND> order = s.window_order;
  for (HWND h : order)
    if (window(h)) send(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
  if (active && !s.active && !order.empty()) s.active = focus_window();
}

void key_event(UINT vk, bool down, bool alt) {
  State& s = st();
  if (vk == VK_MENU) {
    s.alt_down = down;
    // Alt counts as tapped only if no other key went down before its release: Alt, F, release is
    // no tap. DefWindowProcA opens the menu on a tap.
    if (down) s.alt_alone = true;
  } else if (down) {
    s.alt_alone = false;
  }
  if (vk == VK_CONTROL) s.ctrl_down = down;
  if (vk == VK_SHIFT) s.shift_down = down;
  bool sys = alt || s.alt_down || vk == VK_MENU || vk == VK_F10;
  s.alt_tapped = (vk == VK_MENU && !down && s.alt_alone);
  // The modifier state above is updated even when no window has the focus and the key itself is
  // dropped.
  HWND h = focus_window();
  if (!h) return;
  // The low word is a repeat count of 1. Bit 29 means Alt, bit 30 that the key was down before,
  // bit 31 a release: Alt+F4 pressed gives 0x20000001.
  LPARAM lp = 1;
  if (alt || s.alt_down) lp |= (LPARAM)1 << 29;
  if (!down) lp |= ((LPARAM)1 << 30) | ((LPARAM)1 << 31);
  post(h, sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP), vk, lp);
}

void menu_command(HWND h, UINT id) {
  if (!window(h)) return;
  send(h, WM_ENTERMENULOOP, FALSE, 0);
  // A loop that chose the command at once.
  MenuLoop loop;
  loop.done = true;
  loop.chosen = id;
  menu_loop_end(h, loop);
}

void reset_timers() { st().timers.clear(); }

}  // namespace win32

// Looks in a fixed order: posted messages, quit, paint, timers. Quit, paint and timer messages are
// made here from state, so they appear only when nothing queued passes the filter.
BOOL PeekMessageA(LPMSG out, HWND h, UINT lo, UINT hi, UINT remove) {
  if (!out) return FALSE;
  backend();
  backend().pump();
  poll_input_script();
  State& s = st();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!filter_ok(*it, h, lo, hi)) continue;
    *out = *it;
    if (remove & PM_REMOVE) s.queue.erase(it);
    return TRUE;
  }
  if (s.quit_posted && (h == nullptr || h == (HWND)-1) &&
      ((lo == 0 && hi == 0) || (WM_QUIT >= lo && WM_QUIT <= hi))) {
    fill(out, nullptr, WM_QUIT, (WPARAM)s.quit_code, 0);
    if (remove & PM_REMOVE) s.quit_posted = false;
    return TRUE;
  }
  // Taking WM_PAINT does not clear needs_paint; DefWindowProcA does on handling it. While a window
  // still needs paint and passes the filter, its WM_PAINT is returned again and timers wait behind
  // it.
  for (HWND wh : s.window_order) {
    Window* w = window(wh);
    MSG m{};
    m.hwnd = wh;
    m.message = WM_PAINT;
    if (w && w->needs_paint && w->visible && !w->minimized && filter_ok(m, h, lo, hi)) {
      fill(out, wh, WM_PAINT, 0, 0);
      return TRUE;
    }
  }
  uint64_t now = now_ms();
  for (Timer& t : s.timers) {
    MSG m{};
    m.hwnd = t.hwnd;
    m.message = WM_TIMER;
    if (t.due_ms <= now && filter_ok(m, h, lo, hi)) {
      fill(out, t.hwnd, WM_TIMER, t.id, (LPARAM)t.proc);
      // The next tick counts from now, so missed ticks are not made up: a 50 ms timer due at 100
      // but taken at 230 fires once and is next due at 280. A peek without PM_REMOVE leaves it
      // due.
      if (remove & PM_REMOVE) t.due_ms = now + t.elapse;
      return TRUE;
    }
  }
  note_idle_poll();
  return FALSE;
}

BOOL WaitMessage() {
  MSG m;
  while (!PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) {
    State& s = st();
    // With the fake clock, sleep straight to the earliest timer: at 100 with timers due at 120 and
    // 150, that is 20 ms.
    if (g_fake_clock && !s.timers.empty()) {
      uint64_t due = s.timers[0].due_ms;
      for (const Timer& t : s.timers) due = std::min(due, t.due_ms);
      uint64_t now = now_ms();
      if (due > now) Sleep((DWORD)(due - now));
      continue;
    }
    host::wait_for(std::chrono::milliseconds(1));
  }
  return TRUE;
}

BOOL GetMessageA(LPMSG out, HWND h, UINT lo, UINT hi) {
  // -1 is nonzero too, so a loop that tests only for zero takes it for a message.
  if (!out) return -1;
  while (!PeekMessageA(out, h, lo, hi, PM_REMOVE)) WaitMessage();
  return out->message != WM_QUIT;
}

BOOL TranslateMessage(const MSG* m) {
  if (!m) return FALSE;
  if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) {
    return m->message == WM_KEYUP || m->message == WM_SYSKEYUP;
  }
  UINT vk = (UINT)m->wParam;
  int ch = 0;
  // Lower-case ASCII letters lie 32 above the key codes: 'A' is 65, 'a' is 97.
  if (vk >= 'A' && vk <= 'Z') ch = st().shift_down ? (int)vk : (int)vk + 32;
  else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) ch = (int)vk;
  else if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || vk == VK_BACK) ch = (int)vk;
  // The character goes through the queue and keeps the key's lParam, so the Alt bit is still there
  // for TranslateAcceleratorA.
  if (ch) post(m->hwnd, m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, (WPARAM)ch, m->lParam);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* m) {
  if (!m) return 0;
  // PeekMessageA puts the timer's callback in lParam; when there is one, it is called instead of
  // the window procedure.
  if (m->message == WM_TIMER && m->lParam) {
    ((TIMERPROC)m->lParam)(m->hwnd, WM_TIMER, (UINT_PTR)m->wParam, GetTickCount());
    return 0;
  }
  return send(m->hwnd, m->message, m->wParam, m->lParam);
}

BOOL PostMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // A null window is allowed: the message then belongs to no window and can be fetched with the
  // (HWND)-1 filter.
  if (h && !window(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (msg == WM_QUIT) {  // posting WM_QUIT directly behaves as PostQuitMessage
    PostQuitMessage((int)wp);
    return TRUE;
  }
  post(h, msg, wp, lp);
  return TRUE;
}

LRESULT SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!window(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return send(h, msg, wp, lp);
}

// Sets a flag instead of queueing, so messages already posted come first, and a second call before
// the quit is taken replaces the code.
void PostQuitMessage(int code) {
  st().quit_posted = true;
  st().quit_code = code;
}

LRESULT DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_PAINT:
      w->needs_paint = false;
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT:
      SetWindowTextA(h, (LPCSTR)lp);
      return TRUE;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system and must be masked off
      // before comparing.
      switch (wp & 0xFFF0) {
        case SC_CLOSE: send(h, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: window_set_minimized(h, true); return 0;
        case SC_RESTORE: window_set_minimized(h, false); return 0;
        case SC_KEYMENU: track_menu(h, 0, 0, true); return 0;
        case SC_MOUSEMENU:
          // The casts keep the sign, as a screen coordinate can be negative: 0xFFF6 is -10.
          track_menu(h, (SHORT)LOWORD(lp), (SHORT)HIWORD(lp), false);
          return 0;
        default: return 0;
      }
    case WM_SYSKEYDOWN:
      // Each step to closing is a message of its own, SC_CLOSE, then WM_CLOSE, then DestroyWindow,
      // so a window procedure can stop it at either message.
      if (wp == VK_F4 && (lp & ((LPARAM)1 << 29))) send(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      else if (wp == VK_F10) send(h, WM_SYSCOMMAND, SC_KEYMENU, 0);
      return 0;
    case WM_SYSKEYUP:
      if (wp == VK_MENU && st().alt_tapped) {
        // Cleared before the send, as the menu runs inside it and must not find the same tap
        // again.
        st().alt_tapped = false;
        send(h, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    default:
      return 0;
  }
}

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  State& s = st();
  if (h && !window(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // An interval below 10 ms is raised to 10, so 0 does not make a timer that is due at every poll.
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
  // A timer without a window ignores the caller's id and gets a new one, which the caller needs
  // for KillTimer.
  if (!h) id = ++s.next_timer_id;
  // The same window and id restart the existing timer with the new interval and callback.
  for (Timer& t : s.timers) {
    if (t.hwnd == h && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due_ms = now_ms() + elapse;
      return h ? (id ? id : 1) : id;
    }
  }
  s.timers.push_back({h, id, elapse, proc, now_ms() + elapse});
  return h ? (id ? id : 1) : id;
}

// WM_TIMER is made from this list when asked for, so PeekMessageA makes no further tick for a
// timer once it is removed.
BOOL KillTimer(HWND h, UINT_PTR id) {
  State& s = st();
  auto it = std::find_if(s.timers.begin(), s.timers.end(),
                         [&](const Timer& t) { return t.hwnd == h && t.id == id; });
  if (it == s.timers.end()) return FALSE;
  s.timers.erase(it);
  return TRUE;
}
