// The menu loop in a browser: the page shows the bar's menus as HTML and runs them (mouse,
// keys, mnemonics); the program waits in its loop, as in a native menu loop, until an item is
// chosen or the menu closes.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "platform/win32/backend/web/web.h"

// clang-format off
EM_JS(int, tf_js_bar_item_at, (int x), { return Module.tf.barItemAt(x); });
EM_JS(void, tf_js_menu_open, (const char* json, int open, int by_keyboard), {
  Module.tf.menuOpen(UTF8ToString(json), open, !!by_keyboard);
});
EM_JS(int, tf_js_menu_result, (), { return Module.tf.menuResult(); });
// clang-format on

namespace win32::web {
namespace {

void append_quoted(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  out += '"';
}

void append_menu(std::string& out, HMENU handle, int depth) {
  out += '[';
  if (Menu* m = menu(handle)) {
    bool first = true;
    for (const MenuItem& it : m->items) {
      if (!first) out += ',';
      first = false;
      out += "{\"text\":";
      append_quoted(out, it.text);
      out += ",\"flags\":" + std::to_string(it.flags) + ",\"id\":" + std::to_string(it.id);
      if ((it.flags & MF_POPUP) && depth > 0) {
        out += ",\"items\":";
        append_menu(out, it.popup, depth - 1);
      }
      out += '}';
    }
  }
  out += ']';
}

}  // namespace

std::string menu_json(HMENU handle, bool nested) {
  std::string out;
  append_menu(out, handle, nested ? 1 : 0);
  return out;
}

void track_menu(HWND h, int x, int, bool by_keyboard) {
  Window* w = window(h);
  if (!w || !w->has_menu_bar || !menu(w->menu) || menu(w->menu)->items.empty()) return;
  HMENU bar_menu = w->menu;
  send(h, WM_ENTERMENULOOP, FALSE, 0);
  send(h, WM_INITMENU, (WPARAM)bar_menu, 0);
  UINT chosen = 0;
  int open = by_keyboard ? 0 : (window(h) ? tf_js_bar_item_at(x - window(h)->rect.left) : -1);
  if (open >= 0 && menu(bar_menu)) {
    // The checks and greys as WM_INITMENU left them.
    tf_js_menu_open(menu_json(bar_menu, true).c_str(), open, by_keyboard);
    int result;
    while ((result = tf_js_menu_result()) < 0) emscripten_sleep(16);
    chosen = (UINT)result;
  }
  send(h, WM_EXITMENULOOP, FALSE, 0);
  if (chosen && window(h)) post(h, WM_COMMAND, MAKELONG(chosen, 0), 0);
}

}  // namespace win32::web
