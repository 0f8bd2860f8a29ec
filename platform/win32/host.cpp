// The host interface for the DirectDraw layer: client pixels, presents, full screen, desktop.
#include "platform/win32/host.h"

#include "platform/raster/gl/context.h"

#include <algorithm>
#include <thread>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "platform/machine/system.h"
#include "platform/win32/backend/backend.h"
#include "platform/win32/internal.h"

using namespace win32;

namespace win32 {
// A backend may leave this entry empty; the request is then dropped and the caller is not told.
void track_menu(HWND h, int x, int y, bool by_keyboard) {
  if (backend().track_menu) backend().track_menu(h, x, y, by_keyboard);
}
}  // namespace win32

namespace win32::host {

void wait_for(std::chrono::nanoseconds how_long) {
#ifdef __EMSCRIPTEN__
  // Whole milliseconds: the page's timers have no finer grain.
  emscripten_sleep((unsigned)std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(how_long).count()));
#else
  std::this_thread::sleep_for(how_long);
#endif
}

// Rows lie one after another without padding, so pitch equals client_w: in a client area 640 wide,
// pixel (3, 2) is data[2 * 640 + 3], entry 1283. The pointer goes into the window's own vector, so
// the caller must not free it.
Pixels client_pixels(HWND h) {
  Window* w = window(h);
  if (!w || w->client_w <= 0 || w->client_h <= 0) return {nullptr, 0, 0, 0};
  return {w->pixels.data(), w->client_w, w->client_h, w->client_w};
}

void file_saved(const char* windows_path) {
  if (windows_path && backend().file_saved) backend().file_saved(map_path(windows_path).c_str());
}

void present_client(HWND h) {
  Window* w = window(h);
  if (!w) return;
  ++st().presented;
  backend().present(*w);
}

std::unique_ptr<raster::gl::Context> gl_context(HWND h, bool renew, std::string* renderer, std::string* why_not) {
  Window* w = window(h);
  if (!w || !backend().gl_context) {
    if (why_not) *why_not = "the window cannot present through OpenGL";
    return nullptr;
  }
  return backend().gl_context(*w, renew, renderer, why_not);
}

void gl_context_release() {
  // backend() makes its choice on first use, so backend_chosen() is asked first: a release alone
  // does not bring a choice about.
  if (backend_chosen() && backend().gl_release) backend().gl_release();
}

bool present_client_gl(HWND h, GlDraw draw, void* context) {
  Window* w = window(h);
  if (!w || !backend().present_gl || w->client_w <= 0 || w->client_h <= 0) return false;
  // The frame is counted only after the backend has accepted it, so a caller that gets false and
  // falls back to present_client() counts it once, not twice.
  if (!backend().present_gl(*w, false, w->client_w, w->client_h, draw, context)) return false;
  ++st().presented;
  return true;
}

bool present_fullscreen_gl(HWND h, int width, int height, GlDraw draw, void* context) {
  Window* w = window(h);
  if (!w || !backend().present_gl || width <= 0 || height <= 0) return false;
  if (!backend().present_gl(*w, true, width, height, draw, context)) return false;
  ++st().presented;
  return true;
}

bool client_origin_on_screen(HWND h, POINT* origin) {
  if (!origin || !window(h)) return false;
  *origin = {0, 0};
  return ClientToScreen(h, origin);
}

void enter_fullscreen(HWND h, int width, int height, int bpp) {
  Window* w = window(h);
  if (!w) return;
  State& s = st();
  // The state is set before the backend and SetWindowPos() run, because desktop_mode() must by
  // then answer with the emulated size, which also limits the client pixels.
  s.fullscreen = true;
  s.fullscreen_hwnd = h;
  s.fs_w = width;
  s.fs_h = height;
  s.fs_bpp = bpp;
  backend().fullscreen_changed(*w, true);
  // Exclusive mode gives the window the whole screen, as the system would.
  SetWindowPos(h, HWND_TOPMOST, 0, 0, width, height, SWP_NOACTIVATE);
}

void leave_fullscreen(HWND h) {
  State& s = st();
  if (!s.fullscreen) return;
  // Full screen ends even if its window is already gone; only the notice to the backend needs a
  // live window.
  s.fullscreen = false;
  s.fullscreen_hwnd = nullptr;
  if (Window* w = window(h)) backend().fullscreen_changed(*w, false);
}

bool in_fullscreen() { return st().fullscreen; }

void present_fullscreen(HWND h, const uint32_t* xrgb, int width, int height, int pitch) {
  Window* w = window(h);
  if (!w || !xrgb || width <= 0 || height <= 0 || pitch < width) return;
  ++st().presented;
  backend().present_fullscreen(*w, xrgb, width, height, pitch);
}

void desktop_mode(int* width, int* height, int* bpp) {
  State& s = st();
  int w, h, b;
  // Full screen wins over a script's override: with an override of 800x600 and a mode of 640x480,
  // callers get 640x480, then 800x600 once full screen is left.
  if (s.fullscreen) {
    w = s.fs_w, h = s.fs_h, b = s.fs_bpp;
  } else if (s.desktop_override) {
    w = s.desk_w, h = s.desk_h, b = s.desk_bpp;
  } else {
    backend().desktop(&w, &h, &b);
  }
  if (width) *width = w;
  if (height) *height = h;
  if (bpp) *bpp = b;
}

void display_mode_changed(int width, int height, int bpp) {
  // Whoever changed the desktop (a script or the real one), the display layer's surfaces in
  // it are lost and its mode is wrong before any window hears of the change.
  if (st().loss_hook) st().loss_hook(LOSS_DISPLAY_CHANGE);
  // This is a copy, because a handler may create or destroy windows while the messages go out.
  // Each handle is looked up again before its send, so a window that an earlier handler destroyed
  // is passed over. For 800x600, lParam is 0x02580320, with the width in the low word.
  std::vector<HWND> order = st().window_order;
  for (HWND h : order)
    if (window(h)) send(h, WM_DISPLAYCHANGE, (WPARAM)bpp, MAKELONG(width, height));
}

unsigned presented_frames() { return st().presented; }

void set_surface_loss_hook(void (*hook)(int reason)) { st().loss_hook = hook; }

bool app_active() { return st().app_active; }

const char* backend_name() { return backend().name; }

}  // namespace win32::host
