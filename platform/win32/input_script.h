// The input script (TABLEFOG_INPUT): events for end-to-end runs, keyed to the number of frames
// presented so far (win32::host::presented_frames()). An event for frame N runs at the first
// message poll after N frames have been presented; events for the same frame run in file order.
//
// A program that presents nothing (deactivated, minimised, or with rendering stopped) would
// leave the next event waiting for ever. So when STALL_POLLS polls of the message queue in a
// row find it empty and no frame has been presented meanwhile, the next event runs without
// waiting for its frame, and the script's count moves on to that frame: later events count on
// from there. "5 deactivate" then "6 activate" thus ends; a script whose program presents
// steadily runs exactly as keyed.
//
//   # a comment; blank lines are ignored
//   <frame> key [alt+]<key>        press and release (WM_KEYDOWN/UP, or WM_SYSKEYDOWN/UP with Alt)
//   <frame> keydown [alt+]<key>
//   <frame> keyup [alt+]<key>
//   <frame> menu <id>              choose a menu command (menu loop entered and left, WM_COMMAND)
//   <frame> resize <w> <h>         the user drags the window to a client area of w x h
//   <frame> minimise               (or minimize) the minimise button
//   <frame> restore
//   <frame> deactivate             another application takes the focus
//   <frame> activate
//   <frame> display <w> <h> <bpp>  the desktop mode changes
//   <frame> lose-surfaces          DirectDraw surfaces are lost
//   <frame> close                  the close button
//
// Keys: VK_ names (VK_RIGHT, VK_F12, VK_RETURN, ...), the same without "VK_" (RIGHT, F12,
// RETURN, ESCAPE, SPACE, TAB), or one letter or digit. "Alt+F4" closes as the system does.
#pragma once

#include <string>

namespace win32::input_script {

// Empty polls without a present after which the next event stops waiting for its frame.
constexpr unsigned STALL_POLLS = 16;

// Replaces the script. false, with "line N: reason" in *error, on a bad line (the script is
// then empty). An empty text removes it.
bool load_text(const std::string& text, std::string* error);
// A file of more than machine::MAX_TEXT_FILE_BYTES (4 MB) is refused unread.
bool load_file(const std::string& path, std::string* error);

// Parses a key name; 0 when unknown.
unsigned key_code(const std::string& name);

}  // namespace win32::input_script
