// The menu loop in a browser: the layer's loop (menu_loop.h) runs here while the program waits
// in it, as in a native menu loop, fed with the keys the page hands over and with what lies
// under the pointer there; the page draws what the loop holds (the selected title, the
// drop-down's items, the lit one).
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "platform/win32/backend/web/web.h"
#include "platform/win32/menu_loop.h"

// clang-format off
EM_JS(void, tf_js_menu_show, (int open, const char* items, int hot), {
  Module.tf.menuShow(open, items ? UTF8ToString(items) : null, hot);
});
EM_JS(void, tf_js_menu_close, (), { Module.tf.menuClose(); });
EM_JS(int, tf_js_menu_event, (int* out), {
  const e = Module.tf.menuEvents.shift();
  if (!e) return 0;
  const heap = new Int32Array(wasmMemory.buffer);
  for (let i = 0; i < 3; ++i) heap[(out >> 2) + i] = e[i] | 0;
  return 1;
});
// clang-format on

namespace win32::web {
namespace {

enum MenuEventKind { MEV_KEY = 1, MEV_MOVE = 2, MEV_PRESS = 3, MEV_RELEASE = 4 };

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

MenuAt place(int kind, int index) {
  if (kind < MENU_OUTSIDE || kind > MENU_POPUP) return {};
  return {(MenuPlace)kind, index};
}

void feed(MenuLoop& loop, const int e[3]) {
  switch (e[0]) {
    case MEV_KEY: menu_loop_key(loop, (UINT)e[1]); break;
    case MEV_MOVE: menu_loop_move(loop, place(e[1], e[2])); break;
    case MEV_PRESS: menu_loop_press(loop, place(e[1], e[2])); break;
    case MEV_RELEASE: menu_loop_release(loop, place(e[1], e[2])); break;
    default: break;
  }
}

}  // namespace

std::string menu_json(HMENU handle) {
  std::string out = "[";
  if (Menu* m = menu(handle)) {
    for (const MenuItem& it : m->items) {
      if (out.size() > 1) out += ',';
      out += "{\"text\":";
      append_quoted(out, it.text);
      out += ",\"grey\":" + std::to_string(menu_item_greyed(it) ? 1 : 0);
      out += ",\"check\":" + std::to_string((it.flags & MF_CHECKED) ? 1 : 0);
      out += ",\"sub\":" + std::to_string((it.flags & MF_POPUP) ? 1 : 0);
      out += ",\"sep\":" + std::to_string((it.flags & MF_SEPARATOR) ? 1 : 0);
      out += '}';
    }
  }
  out += ']';
  return out;
}

void track_menu(HWND h, int x, int y, bool by_keyboard) {
  MenuLoop loop;
  if (!menu_loop_begin(h, x, y, by_keyboard, &loop)) return;
  bool shown = false;
  int shown_open = -1, shown_hot = -1;
  std::string shown_items;
  while (menu_loop_running(loop)) {
    // The checks and greys as WM_INITMENU left them.
    Menu* pm = menu_loop_popup(loop);
    std::string items = pm ? menu_json(menu(loop.bar)->items[(size_t)loop.open].popup) : std::string();
    if (!shown || loop.open != shown_open || loop.hot != shown_hot || items != shown_items) {
      tf_js_menu_show(loop.open, pm ? items.c_str() : nullptr, loop.hot);
      shown = true;
      shown_open = loop.open, shown_hot = loop.hot, shown_items = items;
    }
    int e[3];
    bool any = false;
    while (!loop.done && tf_js_menu_event(e)) {
      feed(loop, e);
      any = true;
    }
    if (!any) emscripten_sleep(16);
  }
  tf_js_menu_close();
  menu_loop_end(h, loop);
}

}  // namespace win32::web
