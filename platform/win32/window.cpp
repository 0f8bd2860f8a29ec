// Window classes and top-level windows: creation, geometry, styles, painting state.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/machine/fault.h"
#include "platform/win32/backend/backend.h"
#include "platform/win32/internal.h"

using namespace win32;

namespace {

// Class names are compared without regard to case, and this makes the key. The cast to unsigned
// char is needed because toupper is undefined for negative values, which a plain char above 127
// can have. Null becomes an empty string.
std::string upper(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = (char)std::toupper((unsigned char)c);
  return r;
}

// Maps each atom to the upper-case key of its class. Being a local static, it is built on first
// use, so a class can be registered before main runs.
std::map<ATOM, std::string>& atoms() {
  static std::map<ATOM, std::string> a;
  return a;
}

// The name may be a string or an atom passed in the pointer's low 16 bits, which must be sorted
// out before it is read as text. An atom whose class has gone still finds its key here, but the
// lookup in the class table then gives null.
WindowClass* find_class(LPCSTR name) {
  std::string key;
  if (IS_INTRESOURCE(name)) {
    auto it = atoms().find((ATOM)(uintptr_t)name);
    if (it == atoms().end()) return nullptr;
    key = it->second;
  } else {
    key = upper(name);
  }
  auto it = st().classes.find(key);
  return it == st().classes.end() ? nullptr : &it->second;
}

ATOM add_class(const WindowClass& c) {
  if (!c.proc || c.name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key = upper(c.name.c_str());
  if (st().classes.count(key)) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  st().classes[key] = c;
  // 0xC000 is where Win32's range of string atoms begins. The number only goes up, so a class that
  // is unregistered and registered again gets a new atom.
  static ATOM next = 0xC000;
  ATOM a = next++;
  atoms()[a] = key;
  return a;
}

void bad_window() { SetLastError(ERROR_INVALID_WINDOW_HANDLE); }

// Window coordinates stay within 27 bits and a sign, the range the system's GDI addresses, so
// that no position plus size, or difference of two, can wrap.
constexpr int64_t MAX_COORD = (1 << 27) - 1;
// Callers add in 64 bits first and clamp afterwards; adding in int could overflow before the clamp
// saw it. A window at x = 2147483647 with width 640 has both edges clamped to 134217727 and so
// ends up with no width.
LONG coord(int64_t v) { return (LONG)std::clamp<int64_t>(v, -MAX_COORD - 1, MAX_COORD); }

LPARAM client_origin_lparam(const Window& w) {
  int y = w.rect.top + w.bar_h;
  return MAKELONG(w.rect.left, y);
}

}  // namespace

namespace win32 {
// Atoms are kept, so an old atom finds nothing until a class of the same name is registered again.
void reset_classes() {
  st().classes.clear();
}
void window_set_minimized(HWND h, bool minimized) {
  Window* w = window(h);
  // Returning when nothing changes keeps a repeated report of the same state from sending a second
  // WM_SIZE.
  if (!w || w->minimized == minimized) return;
  w->minimized = minimized;
  // Minimizing a hidden window makes it visible too: it then counts as shown and minimized.
  w->visible = true;
  backend().window_changed(*w);
  if (minimized) {
    send(h, WM_SIZE, SIZE_MINIMIZED, 0);
  } else {
    w->needs_paint = true;
    send(h, WM_SIZE, SIZE_RESTORED, MAKELONG(w->area_w, w->area_h));
  }
}
// The window procedure may change the defaults, so the answers are corrected afterwards: the least
// size is at least 1 by 1, and the most is never below the least. If a procedure asks for a
// minimum of 800 and a maximum of 600, both become 800. A handle without a window gets the
// defaults.
void size_limits(HWND h, POINT* least, POINT* most) {
  Window* w = window(h);
  int dw = 0, dh = 0, dbpp = 0;
  backend().desktop(&dw, &dh, &dbpp);
  MINMAXINFO info{};
  info.ptMaxSize = {dw, dh};
  // One pixel of client area must remain below the menu bar.
  info.ptMinTrackSize = {1, (w ? w->bar_h : 0) + 1};
  info.ptMaxTrackSize = {dw, dh};
  if (w) send(h, WM_GETMINMAXINFO, 0, (LPARAM)&info);
  *least = {std::max<LONG>(info.ptMinTrackSize.x, 1), std::max<LONG>(info.ptMinTrackSize.y, 1)};
  *most = {std::max(info.ptMaxTrackSize.x, least->x), std::max(info.ptMaxTrackSize.y, least->y)};
}
}  // namespace win32

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName) return 0;
  WindowClass c;
  // A class named by a number ends up with an empty name, which add_class refuses with
  // ERROR_INVALID_PARAMETER.
  c.name = IS_INTRESOURCE(wc->lpszClassName) ? "" : wc->lpszClassName;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.instance = wc->hInstance;
  c.icon = wc->hIcon;
  c.cursor = wc->hCursor;
  c.background = wc->hbrBackground;
  return add_class(c);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName) return 0;
  WNDCLASSA a{wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
              wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName};
  return RegisterClassA(&a);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  WindowClass* c = find_class(name);
  if (!c) return FALSE;
  // A window holds its class by name and looks it up again later, so the class must outlive its
  // windows.
  for (auto& [h, w] : st().windows)
    if (upper(w.class_name.c_str()) == upper(c->name.c_str())) return FALSE;  // still in use
  st().classes.erase(upper(c->name.c_str()));
  return TRUE;
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU hmenu, HINSTANCE instance,
                     LPVOID param) {
  // A nonzero result makes creation fail here, before a handle or a window record exists.
  if (machine::fault::check("CreateWindowExA", {0, title}) != 0) return nullptr;
  WindowClass* c = find_class(class_name);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if ((style & WS_CHILD) || parent) {
    OutputDebugStringA("win32: child windows are not supported\n");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (hmenu && !menu(hmenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  backend();  // chooses the backend before the first window
  int dw = 0, dh = 0, dbpp = 0;
  backend().desktop(&dw, &dh, &dbpp);
  if (x == CW_USEDEFAULT) x = y = 32;
  if (width == CW_USEDEFAULT) width = 640, height = 480;
  width = std::max(width, 0);
  height = std::max(height, 0);

  HWND h = (HWND)new_handle(K_WINDOW);
  Window& w = st().windows[(uintptr_t)h];
  w.handle = h;
  w.class_name = c->name;
  w.proc = c->proc;
  w.instance = instance;
  w.title = title ? title : "";
  // WS_VISIBLE is taken out here and acted on by ShowWindow at the end, so the procedure has had
  // its first size and position before the window appears. The CREATESTRUCTA still carries the
  // style as the caller gave it.
  w.style = style & ~WS_VISIBLE;
  w.ex_style = ex_style;
  w.rect = {coord(x), coord(y), coord((int64_t)x + width), coord((int64_t)y + height)};
  w.menu = hmenu;
  w.has_menu_bar = hmenu != nullptr;
  // The record is completed, listed and made known to the backend before the first message,
  // because the procedure may call back with this handle while handling WM_NCCREATE.
  update_client_size(w);
  st().window_order.push_back(h);
  backend().window_created(w);

  CREATESTRUCTA cs{param, instance, hmenu, parent, height, width, y, x, (LONG)style, title,
                   class_name, ex_style};
  if (!send(h, WM_NCCREATE, 0, (LPARAM)&cs) || send(h, WM_CREATE, 0, (LPARAM)&cs) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // Any message may lead the procedure to destroy its window, which would leave w dangling. From
  // here on the window is looked up again after each send, and null is returned if it has gone.
  Window* pw = window(h);
  if (!pw) return nullptr;
  send(h, WM_SIZE, SIZE_RESTORED, MAKELONG(pw->area_w, pw->area_h));
  if ((pw = window(h))) send(h, WM_MOVE, 0, client_origin_lparam(*pw));
  if ((style & WS_VISIBLE) && window(h)) ShowWindow(h, SW_SHOW);
  return window(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND h) {
  Window* w = window(h);
  // The flag stops a second DestroyWindow, called from a WM_DESTROY handler, from running the
  // teardown twice.
  if (!w || w->destroying) {
    bad_window();
    return FALSE;
  }
  w->destroying = true;
  send(h, WM_DESTROY, 0, 0);
  send(h, WM_NCDESTROY, 0, 0);
  State& s = st();
  if ((w = window(h))) {
    // The attached menu goes with its window, unless the procedure has already destroyed it; the
    // handle is checked first for that reason.
    if (w->menu && menu(w->menu)) DestroyMenu(w->menu);
    backend().window_destroyed(*w);
  }
  // Timers, queued messages and device contexts are removed after the two messages, so that those
  // the handlers create while the window is ending go as well. The record itself goes last.
  s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                [h](const Timer& t) { return t.hwnd == h; }),
                 s.timers.end());
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                               [h](const MSG& m) { return m.hwnd == h; }),
                s.queue.end());
  s.window_order.erase(std::remove(s.window_order.begin(), s.window_order.end(), h),
                       s.window_order.end());
  for (auto it = s.dcs.begin(); it != s.dcs.end();)
    it = it->second.hwnd == h ? s.dcs.erase(it) : std::next(it);
  if (s.active == h) s.active = nullptr;
  if (s.fullscreen_hwnd == h) {
    s.fullscreen = false;
    s.fullscreen_hwnd = nullptr;
  }
  s.windows.erase((uintptr_t)h);
  return TRUE;
}

// Returns whether the window was visible before the call, not whether the call worked. SW_HIDE and
// the minimizing commands finish inside the switch; every other command shows the window and may
// then restore and activate it.
BOOL ShowWindow(HWND h, int cmd) {
  Window* w = window(h);
  if (!w) {
    bad_window();
    return FALSE;
  }
  BOOL was_visible = w->visible;
  switch (cmd) {
    case SW_HIDE:
      if (w->visible) {
        w->visible = false;
        backend().window_changed(*w);
        send(h, WM_SHOWWINDOW, FALSE, 0);
      }
      return was_visible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      window_set_minimized(h, true);
      return was_visible;
    default:
      break;
  }
  if (!w->visible) {
    w->visible = true;
    w->needs_paint = true;
    backend().window_changed(*w);
    send(h, WM_SHOWWINDOW, TRUE, 0);
  }
  // SW_SHOW is not in this list, so it leaves a minimized window minimized. SW_MAXIMIZE restores
  // such a window and otherwise acts as a plain show.
  if ((w = window(h)) && w->minimized &&
      (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWDEFAULT || cmd == SW_MAXIMIZE))
    window_set_minimized(h, false);
  if (window(h) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && st().active != h) {
    st().active = h;
    // The application is made active before its window, so WM_ACTIVATE reaches a procedure whose
    // application already counts as active.
    if (!st().app_active) activate_app(true);
    send(h, WM_ACTIVATE, WA_ACTIVE, 0);
  }
  return was_visible;
}

BOOL UpdateWindow(HWND h) {
  Window* w = window(h);
  if (!w) {
    bad_window();
    return FALSE;
  }
  // Calls the procedure directly instead of going through the queue, so the painting is done when
  // this returns. Hidden and minimized windows keep their mark until later.
  if (w->needs_paint && w->visible && !w->minimized) send(h, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL IsWindow(HWND h) { return window(h) && !window(h)->destroying ? TRUE : FALSE; }
BOOL IsIconic(HWND h) { return window(h) && window(h)->minimized; }
BOOL IsWindowVisible(HWND h) { return window(h) && window(h)->visible; }

BOOL SetWindowTextA(HWND h, LPCSTR text) {
  Window* w = window(h);
  if (!w) {
    bad_window();
    return FALSE;
  }
  w->title = text ? text : "";
  backend().window_changed(*w);
  return TRUE;
}

int GetWindowTextA(HWND h, LPSTR out, int max) {
  Window* w = window(h);
  if (!w || !out || max <= 0) return 0;
  // max counts the terminating zero. An 8-character title read with max = 5 copies 4 characters,
  // writes the zero as the fifth and returns 4.
  int n = std::min((int)w->title.size(), max - 1);
  std::memcpy(out, w->title.data(), (size_t)n);
  out[n] = 0;
  return n;
}

BOOL SetWindowPos(HWND h, HWND, int x, int y, int cx, int cy, UINT flags) {
  Window* w = window(h);
  if (!w) {
    bad_window();
    return FALSE;
  }
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    // The far edges move before left and top are overwritten, since they need the old values.
    // Moving {100, 100, 740, 580} to (50, 60) gives right = 740 + 50 - 100 = 690 and bottom = 580
    // + 60 - 100 = 540, still 640 by 480.
    r.right = coord((int64_t)r.right + x - r.left);
    r.bottom = coord((int64_t)r.bottom + y - r.top);
    r.left = coord(x);
    r.top = coord(y);
  }
  if (!(flags & SWP_NOSIZE)) {
    // Measured from the new left and top, so the move above must come first. A negative size
    // counts as 0.
    r.right = coord((int64_t)r.left + std::max(cx, 0));
    r.bottom = coord((int64_t)r.top + std::max(cy, 0));
  }
  bool moved = r.left != w->rect.left || r.top != w->rect.top;
  bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
               (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
  bool frame = (flags & SWP_FRAMECHANGED) != 0;
  // The comparisons with the old rectangle are done by now. The new one is stored before any
  // message is sent, so a handler that asks for the geometry gets the new values.
  w->rect = r;
  update_client_size(*w);
  if (flags & SWP_SHOWWINDOW) w->visible = true;
  if (flags & SWP_HIDEWINDOW) w->visible = false;
  backend().window_changed(*w);
  if (moved || frame) send(h, WM_MOVE, 0, client_origin_lparam(*w));
  if ((w = window(h)) && (sized || frame) && !w->minimized)
    send(h, WM_SIZE, SIZE_RESTORED, MAKELONG(w->area_w, w->area_h));
  return TRUE;
}

BOOL GetWindowRect(HWND h, LPRECT r) {
  Window* w = window(h);
  if (!w || !r) {
    bad_window();
    return FALSE;
  }
  *r = w->rect;
  return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT r) {
  Window* w = window(h);
  if (!w || !r) {
    bad_window();
    return FALSE;
  }
  if (w->minimized) *r = {0, 0, 0, 0};
  else *r = {0, 0, w->area_w, w->area_h};
  return TRUE;
}

BOOL ClientToScreen(HWND h, LPPOINT p) {
  Window* w = window(h);
  if (!w || !p) return FALSE;
  p->x = coord((int64_t)p->x + w->rect.left);
  // Client coordinates start below the menu bar, so its height is added to y only.
  p->y = coord((int64_t)p->y + w->rect.top + w->bar_h);
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT r, DWORD, BOOL has_menu) {
  if (!r) return FALSE;
  // Only the top edge moves, because the frame counts as nothing. A client area of {0, 0, 640,
  // 480} keeps its left, right and bottom and grows upwards by MENU_BAR_HEIGHT.
  if (has_menu) r->top = coord((int64_t)r->top - MENU_BAR_HEIGHT);
  return TRUE;
}

LONG_PTR SetWindowLongPtrA(HWND h, int index, LONG_PTR value) {
  Window* w = window(h);
  if (!w) {
    bad_window();
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE:
      old = (LONG)w->style;
      w->style = (DWORD)value & ~WS_VISIBLE;
      backend().window_changed(*w);
      break;
    case GWL_EXSTYLE:
      old = (LONG)w->ex_style;
      w->ex_style = (DWORD)value;
      break;
    case GWL_USERDATA:
      old = w->user_data;
      w->user_data = value;
      break;
    case GWL_ID:
      old = w->id;
      w->id = value;
      break;
    case GWLP_WNDPROC:
      old = (LONG_PTR)w->proc;
      w->proc = (WNDPROC)value;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return old;
}

LONG_PTR GetWindowLongPtrA(HWND h, int index) {
  Window* w = window(h);
  if (!w) {
    bad_window();
    return 0;
  }
  switch (index) {
    // Visible and minimized are separate flags and are merged into the style on reading. Writing
    // this value back through GWL_STYLE drops WS_VISIBLE again and changes neither flag.
    case GWL_STYLE: return (LONG)(w->style | (w->visible ? WS_VISIBLE : 0) |
                                  (w->minimized ? WS_MINIMIZE : 0));
    case GWL_EXSTYLE: return (LONG)w->ex_style;
    case GWL_USERDATA: return w->user_data;
    case GWL_ID: return w->id;
    case GWLP_WNDPROC: return (LONG_PTR)w->proc;
    case GWL_HINSTANCE: return (LONG_PTR)w->instance;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

LONG SetWindowLongA(HWND h, int index, LONG value) {
  if (index == GWL_WNDPROC) {  // a pointer does not fit
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return (LONG)SetWindowLongPtrA(h, index, value);
}

LONG GetWindowLongA(HWND h, int index) {
  if (index == GWL_WNDPROC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return (LONG)GetWindowLongPtrA(h, index);
}

ULONG_PTR SetClassLongPtrA(HWND h, int index, LONG_PTR value) {
  Window* w = window(h);
  WindowClass* c = w ? find_class(w->class_name.c_str()) : nullptr;
  if (!c) {
    bad_window();
    return 0;
  }
  ULONG_PTR old = 0;
  switch (index) {
    case GCL_HICON:
      old = (ULONG_PTR)c->icon;
      c->icon = (HICON)value;
      // The icon belongs to the class, so the backend is told about every window that uses it. The
      // other class values are only stored.
      for (auto& [k, other] : st().windows)
        if (upper(other.class_name.c_str()) == upper(c->name.c_str()))
          backend().window_changed(other);
      break;
    case GCL_HCURSOR:
      old = (ULONG_PTR)c->cursor;
      c->cursor = (HCURSOR)value;
      break;
    case GCL_HBRBACKGROUND:
      old = (ULONG_PTR)c->background;
      c->background = (HBRUSH)value;
      break;
    case GCL_STYLE:
      old = c->style;
      c->style = (UINT)value;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return old;
}

ULONG_PTR GetClassLongPtrA(HWND h, int index) {
  Window* w = window(h);
  WindowClass* c = w ? find_class(w->class_name.c_str()) : nullptr;
  if (!c) {
    bad_window();
    return 0;
  }
  switch (index) {
    case GCL_HICON: return (ULONG_PTR)c->icon;
    case GCL_HCURSOR: return (ULONG_PTR)c->cursor;
    case GCL_HBRBACKGROUND: return (ULONG_PTR)c->background;
    case GCL_STYLE: return c->style;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

DWORD SetClassLongA(HWND h, int index, LONG value) {
  // Going through DWORD keeps a handle with its top bit set from being sign-extended: 0x80000001
  // stays 0x0000000080000001.
  return (DWORD)SetClassLongPtrA(h, index, (LONG_PTR)(uintptr_t)(DWORD)value);
}
DWORD GetClassLongA(HWND h, int index) { return (DWORD)GetClassLongPtrA(h, index); }

// Painting is tracked by one flag for each window, so the rectangle is ignored and the whole
// client area is marked. A null handle marks every window.
BOOL InvalidateRect(HWND h, const RECT*, BOOL) {
  if (!h) {
    for (auto& [k, w] : st().windows) w.needs_paint = true;
    return TRUE;
  }
  Window* w = window(h);
  if (!w) return FALSE;
  w->needs_paint = true;
  return TRUE;
}

BOOL ValidateRect(HWND h, const RECT*) {
  Window* w = window(h);
  if (!w) return FALSE;
  w->needs_paint = false;
  return TRUE;
}

HDC BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  Window* w = window(h);
  if (!w || !ps) return nullptr;
  // Cleared before the program draws, so an InvalidateRect made during the painting survives and
  // asks for another round.
  w->needs_paint = false;
  std::memset(ps, 0, sizeof(*ps));
  ps->hdc = GetDC(h);
  // Always the whole client area, as no smaller region is kept. A procedure must be ready to
  // redraw everything.
  ps->rcPaint = {0, 0, w->area_w, w->area_h};
  return ps->hdc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  ReleaseDC(h, ps->hdc);
  return TRUE;
}
