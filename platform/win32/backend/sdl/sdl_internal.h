// The SDL backend's per-window data, shared by its files (window, events, menu, message box).
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/win32/backend/backend.h"

namespace win32::sdl {

struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* client = nullptr;  // client pixels, streaming
  int client_w = 0, client_h = 0;
  SDL_Texture* bar = nullptr;     // menu bar, streaming
  int bar_w = 0;
  bool bar_valid = false;         // the bar texture shows the current menu
  SDL_Texture* frame = nullptr;   // full-screen frames, or a composed window while a menu is open
  int frame_w = 0, frame_h = 0;
  std::vector<uint32_t> last_fullscreen;  // for drawing menus over it
  int fs_w = 0, fs_h = 0;
  bool fullscreen = false;
  int last_x = -100000, last_y = -100000, last_w = -1, last_h = -1;
  bool shown = false, minimized = false;
  SDL_Rect clip{0, 0, 0, 0};           // where the pointer is confined, in window pixels
  SDL_Point least{0, 0}, most{0, 0};  // the outer size limits the window manager was given
  Uint32 settle_until = 0;  // geometry events before this come from our own full-screen switch
  // Back from full screen the window is put where the layer has it once the window manager
  // has given it its frame again: placed before, X puts the frame where the client belongs.
  bool place_pending = false;
  HICON icon = nullptr;
  struct GlPresent* gl = nullptr;  // the present through OpenGL (gl_present.cpp), once asked
};

SdlWindow* of(Window& w);

// Where the layer's coordinates of a window fall in the SDL window's pixels: in full screen
// the frame's pixels are shown scaled, aspect kept (and SDL gives mouse positions in frame
// pixels); otherwise one to one.
struct FrameScale {
  float x0 = 0, y0 = 0, k = 1;  // window pixel = x0 + k * layer coordinate
};
FrameScale frame_scale(SdlWindow* s);
Window* by_sdl_id(Uint32 id);

// Draws the menu bar of w, its rows at this width, into width x height pixels (or fewer rows);
// 'open' highlights a top item.
void draw_bar(const Window& w, uint32_t* pixels, int width, int height, int open);
// Shows w as it is now: bar and client pixels, or the last full-screen frame.
void show(Window& w);
// Shows a composed picture of the whole window area (bar included) or full-screen frame.
void show_composed(Window& w, const uint32_t* pixels, int width, int height);

void pump();
void track_menu(HWND h, int x, int y, bool by_keyboard);
int message_box(HWND owner, const char* text, const char* caption, UINT flags);

}  // namespace win32::sdl
