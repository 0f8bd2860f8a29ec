// The layer's process-wide state: one table per kind of object, keyed by handle. Private to
// platform/win32; backends reach windows through it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace win32 {

// Handles are (kind << 24) | serial: never reused, never dereferenced.
enum Kind : uintptr_t {
  K_WINDOW = 1, K_MENU, K_ACCEL, K_DC, K_GDI, K_ICON, K_CURSOR, K_KEY
};
uintptr_t new_handle(Kind kind);
inline Kind kind_of(const void* h) { return (Kind)(((uintptr_t)h) >> 24); }

// The menu bar's height above the client area (also SM_CYMENU).
constexpr int MENU_BAR_HEIGHT = 20;

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

struct Window {
  HWND handle = nullptr;
  std::string class_name;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  std::string title;
  DWORD style = 0, ex_style = 0;
  RECT rect{};              // outer rectangle on the screen: menu bar + client (frame counts 0)
  HMENU menu = nullptr;     // may be stale after DestroyMenu; the bar keeps its room
  bool has_menu_bar = false;
  int bar_h = 0;            // the bar's height above the client: its rows, each MENU_BAR_HEIGHT
  bool visible = false, minimized = false, needs_paint = false, destroying = false;
  bool dirty = true;        // drawn on by GDI or changed since last shown
  bool gdi_drawn = false;   // GDI drew into the pixels since a frame was presented from the GPU
  LONG_PTR user_data = 0;
  LONG_PTR id = 0;
  // The client area as the program sees it (GetClientRect, WM_SIZE).
  int area_w = 0, area_h = 0;
  // The client area's pixels, XRGB8888, client_w x client_h: the area as far as the desktop
  // can show it. A window may be larger than the screen; what no screen shows is not kept.
  std::vector<uint32_t> pixels;
  int client_w = 0, client_h = 0;
  void* backend = nullptr;
};

struct MenuItem {
  UINT flags = 0;  // MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_DISABLED, MF_CHECKED
  UINT_PTR id = 0;
  std::string text;
  HMENU popup = nullptr;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  uint64_t due_ms;
};

enum GdiKind { G_BRUSH, G_PEN, G_FONT, G_BITMAP };

struct GdiObject {
  GdiKind kind = G_BRUSH;
  bool stock = false;
  bool null = false;       // NULL_BRUSH, NULL_PEN
  COLORREF color = 0;
  // bitmaps: 24-bit bottom-up rows
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bits;
};

struct Dc {
  HWND hwnd = nullptr;
  HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr;
  int bk_mode = OPAQUE;
  COLORREF text_color = 0, bk_color = 0xFFFFFF;
};

struct State {
  std::map<std::string, WindowClass> classes;  // keyed by upper-cased name
  std::map<uintptr_t, Window> windows;
  std::vector<HWND> window_order;              // creation order, for broadcasts
  std::map<uintptr_t, Menu> menus;
  std::map<uintptr_t, std::vector<ACCEL>> accels;
  std::vector<Timer> timers;
  std::map<uintptr_t, GdiObject> gdi;
  std::map<uintptr_t, Dc> dcs;
  std::deque<MSG> queue;
  bool quit_posted = false;
  int quit_code = 0;
  HWND active = nullptr;
  bool app_active = false;
  int cursor_count = 0;
  bool clip_on = false;
  RECT clip{};
  HCURSOR cursor = nullptr;
  DWORD last_error = 0;
  UINT_PTR next_timer_id = 0x7FFF;
  // full screen emulation
  bool fullscreen = false;
  HWND fullscreen_hwnd = nullptr;
  int fs_w = 0, fs_h = 0, fs_bpp = 0;
  bool desktop_override = false;
  int desk_w = 0, desk_h = 0, desk_bpp = 0;
  unsigned presented = 0;
  void (*loss_hook)(int) = nullptr;
  // key state for accelerators
  bool alt_down = false, ctrl_down = false, shift_down = false;
  bool alt_tapped = false;  // Alt pressed and released with no other key: opens the menu
  bool alt_alone = false;
};

State& st();

Window* window(HWND h);
Menu* menu(HMENU h);
GdiObject* gdi(HGDIOBJ h);

// Client size from the outer rectangle and the menu bar (its rows at this width); the pixels
// follow, limited to the
// desktop (the emulated mode in full screen) and to MAX_SCREEN_SIDE a side.
void update_client_size(Window& w);

// Sends through the window's procedure (nothing for a bad handle).
LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp);
void post(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// Input from the backend or the input script.
void key_event(UINT vk, bool down, bool alt);
void activate_app(bool active);
void menu_command(HWND h, UINT id);

// The top-level window that receives input: the active one, else the newest visible one.
HWND focus_window();

uint64_t now_ms();
uint64_t now_us();

void log_line(const std::string& line);  // stderr (and TABLEFOG_LOG through debug output)

void window_set_minimized(HWND h, bool minimized);
// The smallest and largest outer size the window accepts from the user: WM_GETMINMAXINFO,
// with the desktop's size as the default largest.
void size_limits(HWND h, POINT* least, POINT* most);
void reset_classes();
void reset_kernel();
void reset_gdi();
void reset_timers();
void reset_input_script();
void poll_input_script();
// A poll of the message queue found nothing: counts towards an input-script stall.
void note_idle_poll();
}  // namespace win32
