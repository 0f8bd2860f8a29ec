/*
 * Turns script text into a list of events sorted by frame and plays them into the window layer as
 * if a user or the system had caused them. Loading parses every line before the new list replaces
 * the old one and restarts the counts. Each poll then runs the events whose frame has come,
 * measured by presents plus the frames skipped during stalls. Empty polls are reported separately,
 * and enough of them in a row without a present move the count on to the next event. All of this
 * lives in plain globals without locks, so loading, polling and resetting belong on one thread.
 */
#include "platform/win32/input_script.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "platform/abi/limits.h"
#include "platform/machine/text_file.h"
#include "platform/win32/host.h"
#include "platform/win32/internal.h"
#include "platform/win32/menu_bar.h"

using namespace win32;

namespace win32::input_script {
namespace {

enum Op { KEY, KEYDOWN, KEYUP, MENU, RESIZE, MINIMISE, RESTORE, DEACTIVATE, ACTIVATE, DISPLAY,
          LOSE, CLOSE };

// The meaning of a, b and c depends on op: the command id in a for MENU, width and height in a and
// b for RESIZE, and the same plus bits per pixel in c for DISPLAY. Other events leave them 0.
struct Event {
  unsigned frame;
  Op op;
  unsigned key;
  bool alt;
  int a, b, c;
};

// Sorted by frame; g_next is the index of the first event not yet taken. Events already run stay
// in the list until a load or a reset replaces it.
std::vector<Event> g_events;
size_t g_next = 0;
// Frames counted while none were presented (see STALL_POLLS), the presents last seen, and the
// empty polls since then.
unsigned g_skipped = 0;
unsigned g_seen_presented = 0;
unsigned g_idle_polls = 0;

unsigned script_frame() { return win32::host::presented_frames() + g_skipped; }

struct Name {
  const char* name;
  unsigned vk;
};
// Names are in upper case and without "VK_", because key_code() brings its input to that form
// before comparing. Several names may share one code.
const Name KEYS[] = {
    {"BACK", VK_BACK},     {"TAB", VK_TAB},       {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN},
    {"SHIFT", VK_SHIFT},   {"CONTROL", VK_CONTROL}, {"MENU", VK_MENU},   {"ALT", VK_MENU},
    {"PAUSE", VK_PAUSE},   {"ESCAPE", VK_ESCAPE}, {"ESC", VK_ESCAPE},    {"SPACE", VK_SPACE},
    {"PRIOR", VK_PRIOR},   {"NEXT", VK_NEXT},     {"END", VK_END},       {"HOME", VK_HOME},
    {"LEFT", VK_LEFT},     {"UP", VK_UP},         {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},
    {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE}, {"ADD", VK_ADD},       {"SUBTRACT", VK_SUBTRACT},
};

std::string upper(std::string s) {
  // toupper() is undefined for negative values, which a plain char may hold, hence the cast.
  for (char& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

bool number(const std::string& s, int* out, int lo, int hi) {
  // Nine digits are at most 999999999, which fits an int, so stoi() below cannot overflow. Signs
  // are refused by the digit test, and *out is written only on success.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit((unsigned char)c)) return false;
  int v = std::stoi(s);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The error returns use the comma operator: the message is stored in *why and the expression's
// value is false. *why therefore has to be a real string.
bool parse_line(const std::string& line, Event* e, std::string* why) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  if (w.empty()) return *why = "frame number expected", false;
  int frame;
  if (!number(w[0], &frame, 0, 100000000)) return *why = "frame number expected, got \"" + w[0] + "\"", false;
  if (w.size() < 2) return *why = "event expected after the frame number", false;
  *e = {(unsigned)frame, KEY, 0, false, 0, 0, 0};
  std::string op = upper(w[1]);
  size_t args = w.size() - 2;
  // Counts the words after the event name and demands exactly n, so w[2] onwards may be read only
  // after it has returned true.
  auto want = [&](size_t n) {
    if (args == n) return true;
    *why = "\"" + w[1] + "\" takes " + std::to_string(n) + " argument(s)";
    return false;
  };
  if (op == "KEY" || op == "KEYDOWN" || op == "KEYUP") {
    if (!want(1)) return false;
    e->op = op == "KEY" ? KEY : op == "KEYDOWN" ? KEYDOWN : KEYUP;
    std::string k = w[2];
    // The prefix is matched in upper case but cut from the original word: "alt+F4" sets alt and
    // leaves "F4" for key_code().
    if (upper(k).rfind("ALT+", 0) == 0) {
      e->alt = true;
      k = k.substr(4);
    }
    e->key = key_code(k);
    if (!e->key) return *why = "unknown key \"" + w[2] + "\"", false;
    return true;
  }
  if (op == "MENU") {
    e->op = MENU;
    if (!want(1)) return false;
    if (!number(w[2], &e->a, 0, 65535)) return *why = "menu command id 0-65535 expected", false;
    return true;
  }
  if (op == "RESIZE") {
    e->op = RESIZE;
    if (!want(2)) return false;
    static_assert(MAX_SURFACE_SIDE == 16384, "the message gives the limit");
    if (!number(w[2], &e->a, 0, MAX_SURFACE_SIDE) || !number(w[3], &e->b, 0, MAX_SURFACE_SIDE))
      return *why = "resize takes a width and a height (0-16384)", false;
    return true;
  }
  if (op == "DISPLAY") {
    e->op = DISPLAY;
    if (!want(3)) return false;
    if (!number(w[2], &e->a, 1, MAX_SURFACE_SIDE) || !number(w[3], &e->b, 1, MAX_SURFACE_SIDE) ||
        !number(w[4], &e->c, 1, 32) ||
        (e->c != 8 && e->c != 16 && e->c != 24 && e->c != 32))
      return *why = "display takes a width, a height and 8, 16, 24 or 32 bits", false;
    return true;
  }
  struct Simple {
    const char* name;
    Op op;
  };
  const Simple simple[] = {{"MINIMISE", MINIMISE}, {"MINIMIZE", MINIMISE}, {"RESTORE", RESTORE},
                           {"DEACTIVATE", DEACTIVATE}, {"ACTIVATE", ACTIVATE},
                           {"LOSE-SURFACES", LOSE}, {"CLOSE", CLOSE}};
  for (const Simple& s : simple) {
    if (op != s.name) continue;
    e->op = s.op;
    return want(0);
  }
  *why = "unknown event \"" + w[1] + "\"";
  return false;
}

// Imitates a user's drag, with the messages in the order a program expects. A 640x480 client area
// under a one-row menu bar asks for an outer rectangle of 640x500.
void resize_to(HWND h, int cw, int ch) {
  Window* w = window(h);
  if (!w) return;
  // The bar as it will lie at the new width: a wrapped bar takes more rows.
  int bar = w->has_menu_bar ? MENU_BAR_HEIGHT * menu_bar_rows(w->menu, cw) : 0;
  RECT r{w->rect.left, w->rect.top, w->rect.left + cw, w->rect.top + ch + bar};
  send(h, WM_ENTERSIZEMOVE, 0, 0);
  send(h, WM_SIZING, WMSZ_BOTTOMRIGHT, (LPARAM)&r);
  // The WM_SIZING handler may have changed r, which is why the size is taken from r and not from
  // cw and ch. It may also have destroyed the window, so w must not be used from here on.
  if (window(h))
    SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  send(h, WM_EXITSIZEMOVE, 0, 0);
}

void run(const Event& e) {
  // The target is looked up when the event runs, so it follows whatever earlier events activated
  // or closed. It may be null.
  HWND h = focus_window();
  State& s = st();
  switch (e.op) {
    case KEY:
      key_event(e.key, true, e.alt);
      key_event(e.key, false, e.alt);
      break;
    case KEYDOWN: key_event(e.key, true, e.alt); break;
    case KEYUP: key_event(e.key, false, e.alt); break;
    case MENU: menu_command(h, (UINT)e.a); break;
    case RESIZE: resize_to(h, e.a, e.b); break;
    case MINIMISE: if (h) send(h, WM_SYSCOMMAND, SC_MINIMIZE, 0); break;
    case RESTORE: if (h) send(h, WM_SYSCOMMAND, SC_RESTORE, 0); break;
    case DEACTIVATE: activate_app(false); break;
    case ACTIVATE: activate_app(true); break;
    case DISPLAY:
      // The override is stored before the broadcast, so a handler that asks for the desktop mode
      // gets the new one. It stays in force after the event.
      s.desktop_override = true;
      s.desk_w = e.a;
      s.desk_h = e.b;
      s.desk_bpp = e.c;
      win32::host::display_mode_changed(e.a, e.b, e.c);
      break;
    case LOSE:
      if (s.loss_hook) s.loss_hook(win32::host::LOSS_SCRIPT);
      break;
    case CLOSE: if (h) send(h, WM_SYSCOMMAND, SC_CLOSE, 0); break;
  }
}

}  // namespace

// "vk_f12" becomes "VK_F12", then "F12", and gives VK_F1 + 11. A single letter or digit is its own
// code, so "F" alone is the letter; "F25" is out of range, is not in the table either, and gives
// 0.
unsigned key_code(const std::string& name) {
  std::string n = upper(name);
  if (n.rfind("VK_", 0) == 0) n = n.substr(3);
  if (n.size() == 1 && (std::isupper((unsigned char)n[0]) || std::isdigit((unsigned char)n[0])))
    return (unsigned char)n[0];
  if (n.size() >= 2 && n[0] == 'F') {
    int f;
    if (number(n.substr(1), &f, 1, 24)) return VK_F1 + (unsigned)f - 1;
  }
  for (const Name& k : KEYS)
    if (n == k.name) return k.vk;
  return 0;
}

bool load_text(const std::string& text, std::string* error) {
  std::vector<Event> events;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    // Blank as the word splitter sees it: every white-space character, \v and \f included.
    if (std::all_of(line.begin(), line.end(), [](char c) { return std::isspace((unsigned char)c); }))
      continue;
    Event e;
    std::string why;
    if (!parse_line(line, &e, &why)) {
      if (error) *error = "line " + std::to_string(n) + ": " + why;
      g_events.clear();
      g_next = 0;
      return false;
    }
    events.push_back(e);
  }
  // The sort must be stable: events for the same frame keep the order of their lines.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
  g_events = std::move(events);
  g_next = 0;
  g_skipped = 0;
  g_idle_polls = 0;
  // Stall counting starts from the present count at loading, so earlier presents are not taken for
  // progress.
  g_seen_presented = win32::host::presented_frames();
  return true;
}

bool load_file(const std::string& path, std::string* error) {
  std::string text;
  // A file that cannot be read leaves the current script in place, whereas a bad line found by
  // load_text() empties it.
  switch (machine::read_text_file(path, &text)) {
    case machine::ReadResult::OK: break;
    case machine::ReadResult::CANNOT_READ:
      if (error) *error = "cannot read " + path;
      return false;
    case machine::ReadResult::TOO_LARGE:
      if (error) *error = path + " is larger than " + machine::MAX_TEXT_FILE_TEXT;
      return false;
  }
  if (!load_text(text, error)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace win32::input_script

namespace win32 {

void reset_input_script() {
  win32::input_script::g_events.clear();
  win32::input_script::g_next = 0;
  win32::input_script::g_skipped = 0;
  win32::input_script::g_idle_polls = 0;
  win32::input_script::g_seen_presented = 0;
}

void poll_input_script() {
  using namespace win32::input_script;
  // Events send messages, and a handler may poll again: one that waits handling messages (for
  // the cooperative level, say) runs the events that follow, in order, each taken first.
  constexpr int MAX_NESTED = 4;
  static int depth = 0;
  if (depth >= MAX_NESTED) return;
  ++depth;
  while (g_next < g_events.size() && g_events[g_next].frame <= script_frame()) {
    // The event is copied and g_next moved on before it runs, so a nested poll starts with the
    // following event and a reload during run() cannot pull the event away. The loop condition
    // reads everything afresh for the same reason.
    Event e = g_events[g_next++];
    run(e);
  }
  --depth;
}

void note_idle_poll() {
  using namespace win32::input_script;
  if (g_next >= g_events.size()) return;
  unsigned presented = win32::host::presented_frames();
  if (presented != g_seen_presented) {
    g_seen_presented = presented;
    g_idle_polls = 0;
    return;
  }
  if (++g_idle_polls < STALL_POLLS) return;
  // Nothing is being presented: the next event stops waiting for its frame.
  g_idle_polls = 0;
  // With 5 frames presented, none skipped and the next event at frame 6, the sixteenth empty poll
  // adds 1 to g_skipped; script_frame() is then 6 and the next poll runs the event. The test keeps
  // the unsigned difference from wrapping.
  unsigned want = g_events[g_next].frame, now = script_frame();
  if (want > now) g_skipped += want - now;
}

}  // namespace win32
