/*
 * Lets tests read and steer the layer through its shared state: the recorder globals, the fake
 * clock and the tables behind st(). The recorders are returned by reference, so a caller sees
 * later additions and loses the contents when they are cleared. reset() prepares the next run in a
 * set order: the backend hears of each window while its record still exists, and only then are the
 * tables emptied.
 */
#include "platform/win32/observe.h"

#include <deque>

#include "platform/win32/backend/backend.h"
#include "platform/win32/input_script.h"
#include "platform/win32/internal.h"

using namespace win32;

namespace win32 {
extern std::string g_debug_output;
extern std::deque<int> g_answers;
extern std::vector<win32::observe::MessageBoxRecord> g_boxes;
extern unsigned g_beeps;
extern bool g_fake_clock;
extern uint64_t g_fake_us;
}  // namespace win32

namespace win32::observe {

const std::string& debug_output() { return g_debug_output; }
void clear_debug_output() { g_debug_output.clear(); }
const std::vector<MessageBoxRecord>& message_boxes() { return g_boxes; }
void queue_answer(int id) { g_answers.push_back(id); }
int cursor_show_count() { return st().cursor_count; }

bool cursor_clip(RECT* rect) {
  if (!st().clip_on) return false;
  // A null rect asks only whether a clip is set.
  if (rect) *rect = st().clip;
  return true;
}

void set_fake_clock(bool on) { g_fake_clock = on; }

void advance_clock_ms(DWORD ms) {
  // The product is taken in 64 bits, so even the largest DWORD does not overflow; 5 ms adds 5000.
  // With the real clock the call has no effect.
  if (g_fake_clock) g_fake_us += (uint64_t)ms * 1000;
}

unsigned beeps() { return g_beeps; }

LiveObjects live_objects() {
  State& s = st();
  LiveObjects o{};
  o.windows = (int)s.windows.size();
  o.classes = (int)s.classes.size();
  o.menus = (int)s.menus.size();
  o.accelerators = (int)s.accels.size();
  o.timers = (int)s.timers.size();
  for (auto& [h, g] : s.gdi) {
    // Stock objects are not created by the program, so counting them would show up as a leak.
    if (g.stock) continue;
    if (g.kind == G_BITMAP) ++o.bitmaps;
    if (g.kind == G_BRUSH) ++o.brushes;
  }
  o.dcs = (int)s.dcs.size();
  return o;
}

bool set_input_script(const std::string& text, std::string* error) {
  return win32::input_script::load_text(text, error);
}

void reset() {
  State& s = st();
  std::vector<HWND> order = s.window_order;
  for (HWND h : order)
    if (Window* w = window(h)) backend().window_destroyed(*w);
  s.windows.clear();
  s.window_order.clear();
  s.menus.clear();
  s.accels.clear();
  s.queue.clear();
  s.quit_posted = false;
  s.quit_code = 0;
  s.active = nullptr;
  s.app_active = false;
  s.cursor_count = 0;
  s.clip_on = false;
  s.cursor = nullptr;
  s.fullscreen = false;
  s.fullscreen_hwnd = nullptr;
  s.desktop_override = false;
  s.presented = 0;
  s.alt_down = s.ctrl_down = s.shift_down = s.alt_tapped = s.alt_alone = false;
  reset_classes();
  reset_timers();
  reset_gdi();
  reset_kernel();
  reset_input_script();
  g_answers.clear();
  g_boxes.clear();
  g_beeps = 0;
  // Comes after the count and the clip are reset, so the backend agrees with them: cursor shown,
  // no clip.
  backend().cursor_changed(true, nullptr);
}

bool select_backend(const char* name) { return choose_backend(name); }

}  // namespace win32::observe
