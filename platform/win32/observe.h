// What tests observe of the Win32 layer and what they steer: debugger output, message boxes
// and their answers, the cursor, a fake clock, live objects, and a full reset so that one
// process can run WinMain many times.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace win32::observe {

// Every byte written by OutputDebugStringA since the last reset or clear.
const std::string& debug_output();
void clear_debug_output();

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  UINT flags;
  HWND owner;
  int answer;  // what MessageBoxA returned
};

// Boxes shown since the last reset, in order.
const std::vector<MessageBoxRecord>& message_boxes();

// Scripted answers (IDOK, IDCANCEL), taken in order before TABLEFOG_MSGBOX is consulted.
void queue_answer(int id);

// Win32's cursor show count (starts at 0: shown) and the clip rectangle (false: none).
int cursor_show_count();
bool cursor_clip(RECT* rect);

// Fake clock: Sleep and the performance counter advance virtual time instantly; timers fall
// due in virtual time. Off by default; reset() keeps the setting.
void set_fake_clock(bool on);
// Moves virtual time on (fake clock only), as a wait would.
void advance_clock_ms(DWORD ms);

// MessageBeep calls since the last reset.
unsigned beeps();

// Live objects of the layer, for leak checks.
struct LiveObjects {
  int windows, classes, menus, accelerators, timers, bitmaps, brushes, dcs;
};
LiveObjects live_objects();

// Replaces the input script (the format is in input_script.h); false with a message naming
// the line on a bad line. An empty text removes it.
bool set_input_script(const std::string& text, std::string* error);

// Destroys every window (without sending messages), class, menu, accelerator table, timer,
// bitmap and brush; empties the queue, the quit state and the recorders; leaves full screen;
// resets the frame count and the input script. The backend and the surface-loss hook stay.
void reset();

// Chooses the backend before first use ("headless" or "sdl"); false when already chosen
// differently or unknown.
bool select_backend(const char* name);

}  // namespace win32::observe
