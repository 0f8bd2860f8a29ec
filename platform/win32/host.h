// The Win32 layer's own interface for the DirectDraw layer and the framework: the pixels of a
// window's client area, presentation, emulated exclusive full screen, the desktop mode, the
// frame count that the input script is keyed to, surface-loss notification, and the mapping
// of Windows paths to Linux files.
//
// Backends (TABLEFOG_DISPLAY): "sdl" shows one SDL window per top-level window; "headless"
// has no display at all and only counts presents. By default sdl when a display opens,
// otherwise headless with one line on stderr saying so. In a browser, "web" (the page) unless
// headless is asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/win32/win32.h"

namespace raster::gl {
class Context;
}

namespace win32::host {

// XRGB8888 pixels; pitch counts pixels, not bytes.
struct Pixels {
  uint32_t* data;
  int width, height, pitch;
};

// The client area's pixels of a top-level window, sized to its client rectangle (the menu
// bar lies outside it) as far as the desktop goes: a client area larger than the desktop has
// pixels only for its top-left desktop-sized part. Valid until the window is resized or
// destroyed; {nullptr,0,0,0} for a bad handle or an empty client area.
Pixels client_pixels(HWND hwnd);

// Shows the client pixels (sdl: upload and present; headless: counted). Counts a frame.
void present_client(HWND hwnd);

// The window's own OpenGL context, for the HAL device to draw in (sdl): what it draws there
// reaches the screen without leaving the GPU. `renew` gives up the window's context first (it
// was lost). nullptr, with why_not, where the window cannot have one. `renderer` is its
// GL_RENDERER.
std::unique_ptr<raster::gl::Context> gl_context(HWND hwnd, bool renew, std::string* renderer, std::string* why_not);

// Presents from the GPU, in the window's own context: `draw(context, framebuffer, width,
// height)` draws the frame into `framebuffer` (X8R8G8B8, the client's size, or the mode's in
// full screen, rows top-down); our layer's menu bar and the GDI's pixels go over it. Counts a
// frame. False, counting nothing, when the window presents pixels instead (the caller then
// presents them as usual).
using GlDraw = bool (*)(void* context, unsigned framebuffer, int width, int height);
// No window's context stays current on this thread: before a context of another kind (EGL) is
// made current, which a current window context would refuse.
void gl_context_release();
bool present_client_gl(HWND hwnd, GlDraw draw, void* context);
bool present_fullscreen_gl(HWND hwnd, int width, int height, GlDraw draw, void* context);

// Screen position of the client area's top-left corner; false for a bad handle.
bool client_origin_on_screen(HWND hwnd, POINT* origin);

// Emulated exclusive full screen: the real desktop mode never changes. The mode's frames are
// shown scaled, aspect kept, on a borderless full-screen window (sdl) or counted (headless).
// While full screen, desktop_mode() reports the emulated mode.
void enter_fullscreen(HWND hwnd, int width, int height, int bpp);
void leave_fullscreen(HWND hwnd);
bool in_fullscreen();
void present_fullscreen(HWND hwnd, const uint32_t* xrgb, int width, int height, int pitch);

// The desktop as the DirectDraw layer reports it: the emulated full-screen mode while one is
// set, else the real (or profiled) desktop; X's depth of 24 is reported as 32.
void desktop_mode(int* width, int* height, int* bpp);

// The desktop's mode changed (a script's event or the real desktop): the surface-loss hook
// runs with LOSS_DISPLAY_CHANGE, then WM_DISPLAYCHANGE (wParam bpp, lParam MAKELONG(w, h)) goes
// to every top-level window, synchronously.
void display_mode_changed(int width, int height, int bpp);

// Presents so far (client or full screen); the input script's events are keyed to it.
unsigned presented_frames();

// Why surfaces must be lost.
enum LossReason { LOSS_SCRIPT = 1, LOSS_DEACTIVATED = 2, LOSS_DISPLAY_CHANGE = 3 };

// The DirectDraw layer registers one hook; the layer calls it when surfaces must be lost
// (the input script's "lose surfaces", deactivation while holding full screen, a display
// change). nullptr unregisters.
void set_surface_loss_hook(void (*hook)(int reason));

// Waits. In a browser the page has its turn meanwhile (its events, its painting): the program
// keeps its own loop and every wait is where it lets the page run.
void wait_for(std::chrono::nanoseconds how_long);

// Whether the application has the focus (for TestCooperativeLevel).
bool app_active();

// "sdl", "web" or "headless": the backend in use (chosen on first use of any window call).
const char* backend_name();

// Windows path -> Linux path: backslash or slash separate components; each component that
// exists is matched without regard to case; the rest are kept as given (so a file not yet
// created is created with the name as written). "C:" drive prefixes are dropped; an empty
// path stays empty.
std::string map_path(const char* windows_path);

// The program finished a file meant for the person (a screen capture): in a browser it
// becomes a download.
void file_saved(const char* windows_path);

// fopen/fwrite/fclose through map_path() and the fault hooks "fopen", "fwrite", "fclose":
// every file the program touches goes through these.
FILE* open_file(const char* windows_path, const char* mode);
size_t write_file(const void* data, size_t size, size_t count, FILE* file);
int close_file(FILE* file);

}  // namespace win32::host
