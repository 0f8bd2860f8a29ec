// SDL events become the messages a Windows program gets.
#include <cstring>

#include "platform/win32/backend/sdl/sdl_internal.h"
#include "platform/win32/host.h"
#include "platform/win32/whole_file.h"

namespace win32::sdl {
namespace {

// Gives the virtual key for an SDL key, or 0 for one without a mapping, which pump then drops. SDL
// names letters by their lower-case code and Windows by the upper-case one, so 'a' (97) becomes
// 65. Left and right modifiers become the same key.
UINT vk_of(SDL_Keycode k) {
  if (k >= 'a' && k <= 'z') return (UINT)(k - 'a' + 'A');
  if (k >= '0' && k <= '9') return (UINT)k;
  // Both sets number F1 to F12 consecutively, so F5 is VK_F1 + 4.
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (UINT)(k - SDLK_F1);
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: return 0;
  }
}

// The user dragged the window to a new outer size: WM_SIZING may adjust it, then WM_SIZE.
void user_resized(Window& w, int width, int height) {
  SdlWindow* s = of(w);
  HWND h = w.handle;
  RECT r{w.rect.left, w.rect.top, w.rect.left + width, w.rect.top + height};
  // An event that repeats the size the layer already has ends here, so the layer's own resizing
  // does not come back as a drag by the user.
  if (r.right - r.left == w.rect.right - w.rect.left && r.bottom - r.top == w.rect.bottom - w.rect.top)
    return;
  s->last_w = width;
  s->last_h = height;
  // The handler may change r through the pointer, and the adjusted size is the one applied. It may
  // also destroy the window, hence the new lookup by handle and no use of w afterwards.
  send(h, WM_SIZING, WMSZ_BOTTOMRIGHT, (LPARAM)&r);
  if (window(h)) SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                              SWP_NOZORDER | SWP_NOACTIVATE);
}

void window_event(const SDL_WindowEvent& e) {
  Window* w = by_sdl_id(e.windowID);
  if (!w) return;
  SdlWindow* s = of(*w);
  HWND h = w->handle;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      post(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // Until settle_until a size other than the last known one is put back, not taken for a drag.
      // Asking only when it differs keeps the answering event from starting another round.
      if (!SDL_TICKS_PASSED(SDL_GetTicks(), s->settle_until) && !s->fullscreen) {
        // The X server restoring the size from before full screen: keep the layer's size.
        if (e.data1 != s->last_w || e.data2 != s->last_h) SDL_SetWindowSize(s->window, s->last_w, s->last_h);
        break;
      }
      if (!s->fullscreen && !w->minimized) user_resized(*w, e.data1, e.data2);
      break;
    case SDL_WINDOWEVENT_MOVED:
      // Moves in the settling time are ignored, so they do not overwrite the layer's position.
      if (!SDL_TICKS_PASSED(SDL_GetTicks(), s->settle_until)) break;
      if (!s->fullscreen && (e.data1 != w->rect.left || e.data2 != w->rect.top)) {
        s->last_x = e.data1;
        s->last_y = e.data2;
        SetWindowPos(h, nullptr, e.data1, e.data2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      s->minimized = true;
      // The check keeps a minimize that began in the layer from being sent to it a second time;
      // restoring below does the same.
      if (!w->minimized) send(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      s->minimized = false;
      if (w->minimized) send(h, WM_SYSCOMMAND, SC_RESTORE, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      st().active = h;
      activate_app(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      activate_app(false);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      // Only marks the window; pump shows it after the queue is empty, so several exposures in one
      // batch cost one present.
      w->dirty = true;
      break;
    default:
      break;
  }
}

void mouse_button(const SDL_MouseButtonEvent& e, bool down) {
  Window* w = by_sdl_id(e.windowID);
  if (!w) return;
  int bar = w->bar_h;
  if (down && e.button == SDL_BUTTON_LEFT && e.y < bar) {  // full screen too: the bar is hidden there, not gone
    // The menu command takes screen coordinates: a press at (30, 10) in a window at (100, 50)
    // posts (130, 60).
    post(w->handle, WM_SYSCOMMAND, SC_MOUSEMENU,
         MAKELONG(w->rect.left + e.x, w->rect.top + e.y));
    return;
  }
  UINT msg = e.button == SDL_BUTTON_LEFT ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
           : e.button == SDL_BUTTON_RIGHT ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : 0;
  // Button messages take client coordinates, so the bar's height comes off y. A release over the
  // bar gets here too and has a negative y. Buttons other than left and right have no message and
  // are dropped.
  if (msg) post(w->handle, msg, 0, MAKELONG(e.x, e.y - bar));
}

// The real desktop changed (a resolution or depth switch outside the program): once a second
// at most, compare and tell the top-level windows.
void watch_desktop() {
  static Uint32 next_check = 0;
  static int last_w = 0, last_h = 0, last_bpp = 0;
  Uint32 now = SDL_GetTicks();
  if (!SDL_TICKS_PASSED(now, next_check)) return;
  next_check = now + 1000;
  // The last values stay as they are meanwhile, so a change that outlasts this state is noticed at
  // the first check after it.
  if (st().fullscreen || st().desktop_override) return;
  int w, h, bpp;
  sdl_backend.desktop(&w, &h, &bpp);
  // last_w is 0 until the first reading, which is therefore recorded without being reported as a
  // change.
  bool changed = last_w && (w != last_w || h != last_h || bpp != last_bpp);
  last_w = w, last_h = h, last_bpp = bpp;
  if (changed) win32::host::display_mode_changed(w, h, bpp);
}

}  // namespace

// Empties SDL's queue into the layer's messages, then delivers a pending end request, and presents
// last so that one show covers all that the events changed.
void pump() {
  watch_desktop();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        UINT vk = vk_of(e.key.keysym.sym);
        if (vk) key_event(vk, e.type == SDL_KEYDOWN, (e.key.keysym.mod & KMOD_ALT) != 0);
        break;
      }
      case SDL_WINDOWEVENT:
        window_event(e.window);
        break;
      case SDL_MOUSEMOTION:
        if (Window* w = by_sdl_id(e.motion.windowID)) {
          // The cursor is set in screen coordinates before the message, which carries client
          // coordinates, is posted.
          SetCursorPos(w->rect.left + e.motion.x, w->rect.top + e.motion.y);
          int bar = w->bar_h;
          post(w->handle, WM_MOUSEMOVE, 0, MAKELONG(e.motion.x, e.motion.y - bar));
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        mouse_button(e.button, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      case SDL_QUIT:  // SIGINT or SIGTERM where SDL took them, or the session ending
        host::request_end();
        break;
      default:
        break;
    }
  }
  // Called on every pump, whether or not SDL_QUIT came in this batch.
  host::deliver_end_request();
  // What GDI drew or the layer changed since the last present is shown now.
  for (HWND h : std::vector<HWND>(st().window_order))
    if (Window* w = window(h); w && w->dirty && w->visible && !w->minimized) show(*w);
}

}  // namespace win32::sdl
