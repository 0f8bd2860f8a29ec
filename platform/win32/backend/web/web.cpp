// The web backend: the page is the display. The one top-level window shown is the page's
// canvas (client pixels) under an HTML menu bar; input comes from the page's queue; message
// boxes are HTML dialogs; full screen is the browser's. The page's half is page.js.
//
// The program keeps its own message loop: every present hands the page its turn (and every
// wait does, through host::wait_for), so the page paints and takes input between frames.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/system.h"
#include "platform/win32/backend/backend.h"
#include "platform/win32/backend/web/web.h"
#include "platform/win32/menu_bar.h"
#include "platform/win32/resources.h"

// clang-format off
EM_JS(void, tf_js_present, (const void* rgba, int w, int h), { Module.tf.present(rgba, w, h); });
EM_JS(void, tf_js_set_title, (const char* title), { Module.tf.setTitle(UTF8ToString(title)); });
EM_JS(void, tf_js_set_icon, (const void* rgba, int w, int h), { Module.tf.setIcon(rgba, w, h); });
EM_JS(void, tf_js_set_bar, (const char* json, int width), {
  Module.tf.setBar(json ? UTF8ToString(json) : null, width);
});
EM_JS(void, tf_js_set_fullscreen, (int on), { Module.tf.setFullscreen(!!on); });
EM_JS(void, tf_js_set_frames, (int n), { Module.tf.setFrames(n); });
EM_JS(int, tf_js_next_event, (int* out), {
  const e = Module.tf.events.shift();
  if (!e) return 0;
  const heap = new Int32Array(wasmMemory.buffer);
  for (let i = 0; i < 5; ++i) heap[(out >> 2) + i] = e[i] | 0;
  return 1;
});
EM_JS(void, tf_js_dialog_open, (const char* text, const char* caption, int cancel), {
  Module.tf.dialogOpen(UTF8ToString(text), UTF8ToString(caption), !!cancel);
});
EM_JS(int, tf_js_dialog_result, (), { return Module.tf.dialogResult; });
EM_JS(void, tf_js_download, (const char* name, const void* data, int size), {
  Module.tf.download(UTF8ToString(name), data, size);
});
EM_JS(void, tf_js_screen, (int* w, int* h), {
  const heap = new Int32Array(wasmMemory.buffer);
  heap[w >> 2] = screen.width | 0;
  heap[h >> 2] = screen.height | 0;
});
// A turn of the page's event loop without a timer's clamp: a message to itself.
EM_ASYNC_JS(void, tf_js_yield, (), {
  await new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
});
// clang-format on

namespace win32::web {
namespace {

enum EventKind { EV_KEY = 1, EV_MOVE = 2, EV_BUTTON = 3, EV_BAR = 4, EV_FOCUS = 6 };

struct WebWindow {
  std::string title;
  HICON icon = nullptr;
  std::string bar;  // the bar as last given to the page
  int bar_width = -1;
  bool fullscreen = false;
  std::vector<uint32_t> rgba;
};

WebWindow* of(Window& w) { return static_cast<WebWindow*>(w.backend); }

// The window the page shows: the newest visible top-level one.
Window* shown_window() {
  for (auto it = st().window_order.rbegin(); it != st().window_order.rend(); ++it)
    if (Window* w = window(*it); w && w->visible && w->backend) return w;
  return nullptr;
}

// XRGB rows to the canvas's RGBA bytes, opaque.
void to_rgba(std::vector<uint32_t>& out, const uint32_t* px, int w, int h, int pitch) {
  out.resize((size_t)w * h);
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = px + (size_t)y * pitch;
    uint32_t* d = out.data() + (size_t)y * w;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = s[x];
      d[x] = 0xFF000000u | (v & 0x0000FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    }
  }
}

// Each present is where the page gets its turn: without it the page would neither paint nor
// take input until the program ends.
void hand_over() { tf_js_yield(); }

void show_icon(Window& w, WebWindow* s) {
  HICON icon = (HICON)GetClassLongPtrA(w.handle, GCLP_HICON);
  if (icon == s->icon) return;
  s->icon = icon;
  const win32::bmp::Image* img = win32::resources::icon_image(icon);
  if (!img || img->width <= 0 || img->height == 0) return;
  const int h = std::abs(img->height);
  std::vector<uint32_t> rgba((size_t)img->width * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = img->bits.data() + (size_t)(img->height > 0 ? h - 1 - y : y) * img->stride;
    for (int x = 0; x < img->width; ++x)
      rgba[(size_t)y * img->width + x] =
          0xFF000000u | row[3 * x + 2] | (uint32_t)row[3 * x + 1] << 8 | (uint32_t)row[3 * x] << 16;
  }
  tf_js_set_icon(rgba.data(), img->width, h);
}

void show_bar(Window& w, WebWindow* s) {
  std::string json = w.has_menu_bar ? menu_json(w.menu) : std::string();
  const int width = (int)(w.rect.right - w.rect.left);
  if (json == s->bar && width == s->bar_width) return;
  s->bar = json;
  s->bar_width = width;
  tf_js_set_bar(json.empty() ? nullptr : json.c_str(), width);
}

bool init() { return true; }

void created(Window& w) { w.backend = new WebWindow; }

void destroyed(Window& w) {
  delete of(w);
  w.backend = nullptr;
}

void changed(Window& w) {
  WebWindow* s = of(w);
  if (!s || w.style & WS_CHILD) return;
  if (w.title != s->title) {
    s->title = w.title;
    tf_js_set_title(w.title.c_str());
  }
  show_icon(w, s);
  show_bar(w, s);
  w.dirty = true;
}

void present(Window& w) {
  WebWindow* s = of(w);
  if (s && !s->fullscreen && w.client_w > 0 && w.client_h > 0) {
    to_rgba(s->rgba, w.pixels.data(), w.client_w, w.client_h, w.client_w);
    tf_js_present(s->rgba.data(), w.client_w, w.client_h);
    w.dirty = false;
  }
  tf_js_set_frames((int)st().presented);
  hand_over();
}

void present_fullscreen(Window& w, const uint32_t* px, int width, int height, int pitch) {
  if (WebWindow* s = of(w)) {
    to_rgba(s->rgba, px, width, height, pitch);
    tf_js_present(s->rgba.data(), width, height);
    w.dirty = false;
  }
  tf_js_set_frames((int)st().presented);
  hand_over();
}

void fullscreen_changed(Window& w, bool on) {
  WebWindow* s = of(w);
  if (!s) return;
  s->fullscreen = on;
  tf_js_set_fullscreen(on);
  w.dirty = true;
}

void pump() {
  int e[5];
  while (tf_js_next_event(e)) {
    Window* w = shown_window();
    switch (e[0]) {
      case EV_KEY:
        key_event((UINT)e[1], e[2] != 0, e[3] != 0);
        break;
      case EV_MOVE:
        if (w) {
          const int bar = w->bar_h;
          SetCursorPos(w->rect.left + e[1], w->rect.top + bar + e[2]);
          post(w->handle, WM_MOUSEMOVE, 0, MAKELONG(e[1], e[2]));
        }
        break;
      case EV_BUTTON:
        if (w) {
          const bool down = e[4] != 0;
          UINT msg = e[3] == 1 ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP) : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
          post(w->handle, msg, 0, MAKELONG(e[1], e[2]));
        }
        break;
      case EV_BAR:  // title e[1] of the page's bar clicked: the mouse on it in the layer's bar
        if (w) {
          std::vector<BarSlot> slots = menu_bar_layout(w->menu, (int)(w->rect.right - w->rect.left));
          if (e[1] >= 0 && (size_t)e[1] < slots.size()) {
            const BarSlot& b = slots[(size_t)e[1]];
            post(w->handle, WM_SYSCOMMAND, SC_MOUSEMENU,
                 MAKELONG(w->rect.left + (b.x0 + b.x1) / 2, w->rect.top + b.row * MENU_BAR_HEIGHT + MENU_BAR_HEIGHT / 2));
          }
        }
        break;
      case EV_FOCUS:
        if (e[1] && w) st().active = w->handle;
        activate_app(e[1] != 0);
        break;
      default:
        break;
    }
  }
  // What GDI drew or the layer changed since the last present is shown now.
  Window* w = shown_window();
  if (w && w->dirty && !w->minimized) {
    WebWindow* s = of(*w);
    if (s && !s->fullscreen && w->client_w > 0) {
      to_rgba(s->rgba, w->pixels.data(), w->client_w, w->client_h, w->client_w);
      tf_js_present(s->rgba.data(), w->client_w, w->client_h);
    }
    w->dirty = false;
  }
}

void desktop(int* width, int* height, int* bpp) {
  machine::Desktop d = machine::desktop();
  if (d.given) {
    *width = d.width, *height = d.height, *bpp = d.bpp;
    return;
  }
  tf_js_screen(width, height);
  if (*width <= 0 || *height <= 0) *width = 1024, *height = 768;
  *bpp = 32;
}

int message_box(HWND, const char* text, const char* caption, UINT flags) {
  tf_js_dialog_open(text ? text : "", caption ? caption : "", (flags & MB_TYPEMASK) == MB_OKCANCEL);
  int answer;
  while (!(answer = tf_js_dialog_result())) emscripten_sleep(20);
  return answer == 2 ? IDCANCEL : IDOK;
}

void cursor_changed(bool, const RECT*) {}

}  // namespace

void file_saved(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return;
  std::vector<char> bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  const char* slash = std::strrchr(path, '/');
  tf_js_download(slash ? slash + 1 : path, bytes.data(), (int)bytes.size());
}

}  // namespace win32::web

namespace win32 {
const Backend web_backend = {"web",        web::init,    web::created,
                             web::destroyed, web::changed, web::present,
                             web::present_fullscreen, web::fullscreen_changed, web::pump,
                             web::desktop,  web::message_box, web::cursor_changed,
                             web::track_menu, web::file_saved};
}  // namespace win32
