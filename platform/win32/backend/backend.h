// The host backend: what a display does for the layer. Three fill the same table: sdl (a
// desktop, backend/sdl/), web (a browser page, backend/web/) and headless (no display,
// backend/headless.cpp). One is chosen on first use from TABLEFOG_DISPLAY.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/host.h"
#include "platform/win32/internal.h"

namespace win32 {

struct Backend {
  const char* name;
  // Called once before the first window; false when the backend cannot start.
  bool (*init)();
  // A top-level window was created, destroyed, or changed (geometry, title, visibility,
  // menu, minimised state).
  void (*window_created)(Window& w);
  void (*window_destroyed)(Window& w);
  void (*window_changed)(Window& w);
  // Shows the client pixels of a window.
  void (*present)(Window& w);
  // Shows an emulated full-screen frame, scaled with aspect kept.
  void (*present_fullscreen)(Window& w, const uint32_t* xrgb, int width, int height, int pitch);
  void (*fullscreen_changed)(Window& w, bool on);
  // Turns pending host events into messages; never blocks.
  void (*pump)();
  // The real desktop.
  void (*desktop)(int* width, int* height, int* bpp);
  // Asks a person; returns 0 when no person can be asked.
  int (*message_box)(HWND owner, const char* text, const char* caption, UINT flags);
  void (*cursor_changed)(bool shown, const RECT* clip);
  // The modal menu loop on a window's bar, opened by the mouse at (x, y) (screen) or the
  // keyboard: runs the layer's loop (menu_loop.h) between its begin and end, feeding it the
  // host's keys and pointer and drawing what it holds; returns when the menu closes. nullptr
  // where there are no menus (headless).
  void (*track_menu)(HWND h, int x, int y, bool by_keyboard);
  // A file the program finished writing (a screen capture); nullptr where nothing follows.
  void (*file_saved)(const char* path) = nullptr;
  // The window's own OpenGL context, and the present from it (host::gl_context,
  // host::present_*_gl); nullptr where the backend has none.
  std::unique_ptr<raster::gl::Context> (*gl_context)(Window& w, bool renew, std::string* renderer,
                                                     std::string* why_not) = nullptr;
  bool (*present_gl)(Window& w, bool fullscreen, int width, int height, host::GlDraw draw, void* context) = nullptr;
  void (*gl_release)() = nullptr;
};

const Backend& backend();
extern const Backend headless_backend;
extern const Backend sdl_backend;
extern const Backend web_backend;
bool choose_backend(const char* name);
// Whether a backend is chosen yet: what only releases must not choose one.
bool backend_chosen();

}  // namespace win32
