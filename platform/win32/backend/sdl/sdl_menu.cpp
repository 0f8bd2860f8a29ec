// The menu bar drawn above the client area, and the modal menu loop that the mouse, Alt and
// F10 open: SDL's events fed to the layer's loop (menu_loop.h), which decides, and what it
// holds drawn. The popups are windows of their own, placed on the screen like a desktop's menus:
// they may reach beyond the window, open upwards or shift left where the screen ends, and
// scroll (arrows at both ends, the mouse wheel) when taller than the screen. They draw
// separators, check marks, greyed items, & mnemonics and right-aligned shortcut texts.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "platform/win32/backend/font.h"
#include "platform/win32/backend/sdl/popup_place.h"
#include "platform/win32/backend/sdl/sdl_internal.h"
#include "platform/win32/menu_bar.h"
#include "platform/win32/menu_loop.h"

namespace win32::sdl {
namespace {

constexpr uint32_t BAR_BG = 0xF0F0F0, TEXT = 0x000000, GREY = 0x9A9A9A, HILITE = 0x3875D7,
                   HILITE_TEXT = 0xFFFFFF, POPUP_BG = 0xFCFCFC, BORDER = 0x808080;
constexpr int ITEM_H = 22, SEPARATOR_H = 9, PAD = 8, CHECK_W = 22, EDGE = 4;
// Results of a hit test on a popup besides an item's index.
constexpr int HIT_NONE = -1, HIT_OUTSIDE = -2, HIT_UP = -3, HIT_DOWN = -4;
constexpr int WHEEL_STEP = 3 * ITEM_H;

struct Label {
  std::string text;      // without the & marks
  int mnemonic = -1;     // index in text of the underlined letter
  std::string shortcut;  // after the tab
};

Label label(const std::string& s) {
  Label l;
  size_t tab = s.find('\t');
  std::string main = s.substr(0, tab);
  if (tab != std::string::npos) l.shortcut = s.substr(tab + 1);
  for (size_t i = 0; i < main.size(); ++i) {
    if (main[i] == '&' && i + 1 < main.size()) {
      if (main[i + 1] != '&' && l.mnemonic < 0) l.mnemonic = (int)l.text.size();
      ++i;
    }
    l.text += main[i];
  }
  return l;
}

struct Canvas {
  uint32_t* px;
  int w, h;
  void fill(int x0, int y0, int x1, int y1, uint32_t c) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
    for (int y = y0; y < y1; ++y) std::fill(px + (size_t)y * w + x0, px + (size_t)y * w + std::max(x0, x1), c);
  }
  void text(int x, int y, const std::string& s, uint32_t c) {
    font_draw(px, w, w, h, x, y, s.data(), (int)s.size(), c);
  }
  void label_at(int x, int y, const Label& l, uint32_t c) {
    text(x, y, l.text, c);
    if (l.mnemonic >= 0) {
      int ux = x + font_width(l.text.data(), l.mnemonic);
      int uw = font_width(l.text.data() + l.mnemonic, 1);
      fill(ux, y + font_height() - 2, ux + uw, y + font_height() - 1, c);
    }
  }
};

int item_h(const MenuItem& it) { return (it.flags & MF_SEPARATOR) ? SEPARATOR_H : ITEM_H; }

// Screen position of the bar's pixels (the full-screen frame's, scaled, in full screen).
struct BarMap {
  float x0 = 0, y0 = 0, scale = 1;
  int to_screen_x(float x) const { return (int)std::lround(x0 + x * scale); }
  int to_screen_y(float y) const { return (int)std::lround(y0 + y * scale); }
  float from_screen_x(int x) const { return (x - x0) / scale; }
  float from_screen_y(int y) const { return (y - y0) / scale; }
};

BarMap bar_map(SdlWindow* s) {
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(s->window, &wx, &wy);
  FrameScale f = frame_scale(s);
  return {wx + f.x0, wy + f.y0, f.k};
}

// The screen the popups may use: the work area, or the whole display in full screen.
Box screen_of(SdlWindow* s) {
  SDL_Rect r{0, 0, 0, 0};
  int d = std::max(SDL_GetWindowDisplayIndex(s->window), 0);
  if (s->fullscreen ? SDL_GetDisplayBounds(d, &r) != 0 : SDL_GetDisplayUsableBounds(d, &r) != 0)
    SDL_GetDisplayBounds(d, &r);
  if (r.w <= 0 || r.h <= 0) r = {0, 0, 1 << 14, 1 << 14};
  return {r.x, r.y, r.w, r.h};
}

// An open popup: its own borderless window over everything, its items and what shows.
struct Popup {
  HMENU handle = nullptr;
  SDL_Window* window = nullptr;
  Uint32 id = 0;
  Box box{0, 0, 0, 0};        // on the screen
  std::vector<int> tops;      // each item's top within the items
  bool scrolls = false;
  Scroll scroll;
  int hot = -1;

  Popup() = default;
  Popup(const Popup&) = delete;
  Popup& operator=(const Popup&) = delete;
  ~Popup() { close(); }
  void close() {
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    id = 0;
    handle = nullptr;
    hot = -1;
  }
  // Top of the items in the window.
  int items_y() const { return scrolls ? SCROLL_ARROW_H : EDGE; }
  int item_bottom(const Menu& m, int i) const { return tops[(size_t)i] + item_h(m.items[(size_t)i]); }
};

void open_popup(Popup& p, HMENU handle, const std::string& title, Box anchor, Box screen) {
  Menu* m = menu(handle);
  p.handle = handle;
  p.tops.clear();
  int items_h = 0, text_w = 0, short_w = 0;
  for (const MenuItem& it : m->items) {
    p.tops.push_back(items_h);
    items_h += item_h(it);
    Label l = label(it.text);
    text_w = std::max(text_w, font_width(l.text.c_str(), (int)l.text.size()));
    short_w = std::max(short_w, font_width(l.shortcut.c_str(), (int)l.shortcut.size()));
  }
  int w = CHECK_W + text_w + (short_w ? 3 * PAD + short_w : PAD) + PAD + 12;
  PopupPlace place = place_popup(w, items_h + 2 * EDGE, anchor, screen);
  p.box = place.box;
  p.scrolls = place.scrolls;
  p.scroll = Scroll{0, std::max(p.box.h - 2 * SCROLL_ARROW_H, 1), items_h};
  p.hot = -1;
  p.window = SDL_CreateWindow(title.c_str(), p.box.x, p.box.y, p.box.w, std::max(p.box.h, 1),
                              SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                  SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_HIDDEN);
  if (!p.window) return;
  p.id = SDL_GetWindowID(p.window);
  // Without a window manager (or before one is known) SDL hands a window that it shows the
  // keyboard: the keys stay with the window whose menu this is.
  SDL_Window* keys = SDL_GetKeyboardFocus();
  SDL_ShowWindow(p.window);
  if (keys && keys != p.window) SDL_SetWindowInputFocus(keys);
}

void draw_popup(Popup& p) {
  Menu* m = menu(p.handle);
  SDL_Surface* surf = p.window ? SDL_GetWindowSurface(p.window) : nullptr;
  if (!m || !surf) return;
  int w = p.box.w, h = p.box.h;
  std::vector<uint32_t> px((size_t)w * h);
  Canvas c{px.data(), w, h};
  c.fill(0, 0, w, h, BORDER);
  c.fill(1, 1, w - 1, h - 1, POPUP_BG);
  int th = font_height();
  int y0 = p.items_y() - (p.scrolls ? p.scroll.offset : 0);
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    int top = y0 + p.tops[i];
    if (top >= h || top + item_h(it) <= 0) continue;
    if (it.flags & MF_SEPARATOR) {
      c.fill(4, top + SEPARATOR_H / 2, w - 4, top + SEPARATOR_H / 2 + 1, 0xC8C8C8);
      continue;
    }
    bool grey = menu_item_greyed(it);
    bool lit = (int)i == p.hot && !grey;
    if (lit) c.fill(2, top, w - 2, top + ITEM_H, HILITE);
    uint32_t colour = grey ? GREY : lit ? HILITE_TEXT : TEXT;
    int ty = top + (ITEM_H - th) / 2;
    if (it.flags & MF_CHECKED) c.text(6, ty, "\xE2\x9C\x93", colour);
    Label l = label(it.text);
    c.label_at(CHECK_W, ty, l, colour);
    if (!l.shortcut.empty()) {
      int sw = font_width(l.shortcut.c_str(), (int)l.shortcut.size());
      c.text(w - PAD - 12 - sw, ty, l.shortcut, colour);
    }
    if (it.flags & MF_POPUP) c.text(w - 14, ty, "\xE2\x96\xB8", colour);
  }
  if (p.scrolls) {
    // The arrow strips cover the items cut at both ends; an arrow that cannot scroll is grey.
    const char* up = "\xE2\x96\xB2";
    const char* down = "\xE2\x96\xBC";
    int aw = font_width(up, 3), ay = (SCROLL_ARROW_H - th) / 2;
    c.fill(1, 1, w - 1, SCROLL_ARROW_H, POPUP_BG);
    c.fill(1, h - SCROLL_ARROW_H, w - 1, h - 1, POPUP_BG);
    c.text((w - aw) / 2, ay, up, p.scroll.offset > 0 ? TEXT : GREY);
    c.text((w - aw) / 2, h - SCROLL_ARROW_H + ay, down, p.scroll.offset < p.scroll.most() ? TEXT : GREY);
  }
  if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, px.data(), w * 4, surf->format->format,
                    surf->pixels, surf->pitch);
  if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
  SDL_UpdateWindowSurface(p.window);
}

// What lies under a screen point: an item, an arrow strip, nothing, or outside the popup.
int hit_popup(const Popup& p, int sx, int sy) {
  Menu* m = menu(p.handle);
  int x = sx - p.box.x, y = sy - p.box.y;
  if (!m || !p.window || x < 0 || x >= p.box.w || y < 0 || y >= p.box.h) return HIT_OUTSIDE;
  if (p.scrolls && y < SCROLL_ARROW_H) return HIT_UP;
  if (p.scrolls && y >= p.box.h - SCROLL_ARROW_H) return HIT_DOWN;
  int iy = y - p.items_y() + (p.scrolls ? p.scroll.offset : 0);
  for (size_t i = 0; i < m->items.size(); ++i)
    if (iy >= p.tops[i] && iy < p.item_bottom(*m, (int)i)) return (int)i;
  return HIT_NONE;
}

// The hot item moved by the keyboard stays in view.
void set_hot(Popup& p, int i) {
  p.hot = i;
  Menu* m = menu(p.handle);
  if (m && p.scrolls && i >= 0) p.scroll.show(p.tops[(size_t)i], p.item_bottom(*m, i));
}

// Composes the window (or the full-screen frame) with the bar, item 'open' lit.
void render_bar(Window& w, HMENU bar_menu, int open) {
  SdlWindow* s = of(w);
  if (!s || !menu(bar_menu)) return;
  int width, height;
  std::vector<uint32_t> px;
  if (s->fullscreen && !s->last_fullscreen.empty()) {
    width = s->fs_w, height = s->fs_h;
    px = s->last_fullscreen;
  } else {
    width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    if (width <= 0 || height <= 0) return;
    px.assign((size_t)width * height, 0);
    for (int y = 0; y < w.client_h && y + w.bar_h < height; ++y)
      std::copy_n(w.pixels.data() + (size_t)y * w.client_w, std::min(w.client_w, width),
                  px.data() + (size_t)(y + w.bar_h) * width);
  }
  draw_bar(w, px.data(), width, height, open);
  show_composed(w, px.data(), width, height);
}

// The keys the menu loop knows, as virtual keys.
UINT menu_vk(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return (UINT)('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return (UINT)('0' + (k - SDLK_0));
  switch (k) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_F10: return VK_F10;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    default: return 0;
  }
}

// The width the bar is laid out in: the window's, or the full-screen frame's.
int bar_width(Window& w) {
  SdlWindow* s = of(w);
  if (s && s->fullscreen && s->fs_w > 0) return s->fs_w;
  return w.rect.right - w.rect.left;
}

// The next event within 'ms' milliseconds. Polled, not waited for: a waiting SDL wakes
// itself through its newest window, here a popup that may be gone by the time the X server
// reads the wake-up, which it then refuses and the process ends.
bool next_event(SDL_Event* e, Uint32 ms) {
  Uint32 until = SDL_GetTicks() + ms;
  while (!SDL_PollEvent(e)) {
    if (SDL_TICKS_PASSED(SDL_GetTicks(), until)) return false;
    SDL_Delay(5);
  }
  return true;
}

// The pointer's place on the screen after a mouse event: popup events come in the popup's
// pixels, the window's in bar pixels. Leaving a window, the pointer is last reported on the
// window's edge (SDL keeps positions inside), which is not where it went: no place then,
// until the window it went to reports it.
void pointer_at(const SDL_Event& e, SdlWindow* s, const BarMap& map, const Popup& popup, int* x, int* y) {
  Uint32 id;
  int ex, ey;
  switch (e.type) {
    case SDL_MOUSEMOTION: id = e.motion.windowID, ex = e.motion.x, ey = e.motion.y; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = e.button.windowID, ex = e.button.x, ey = e.button.y; break;
    case SDL_MOUSEWHEEL: id = e.wheel.windowID, ex = e.wheel.mouseX, ey = e.wheel.mouseY; break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) *x = *y = -(1 << 20);
      return;
    default: return;
  }
  if (e.type == SDL_MOUSEMOTION) {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 1 &&
        next.window.windowID == id && next.window.event == SDL_WINDOWEVENT_LEAVE)
      return;
  }
  if (popup.window && id == popup.id) {
    *x = popup.box.x + ex, *y = popup.box.y + ey;
  } else if (id == SDL_GetWindowID(s->window)) {
    *x = map.to_screen_x((float)ex), *y = map.to_screen_y((float)ey);
  }
}

// The place the loop knows under a screen point: a popup's item or other part (as hit_popup
// found it, HIT_OUTSIDE when no popup shows), else a title of the bar, else outside.
MenuAt place_of(int hit, HMENU bar_menu, const BarMap& map, int width, int x, int y) {
  if (hit >= 0) return {MENU_ITEM, hit};
  if (hit != HIT_OUTSIDE) return {MENU_POPUP, -1};
  float bx = map.from_screen_x(x), by = map.from_screen_y(y);
  int title = (bx >= 0 && bx < width) ? menu_bar_hit(bar_menu, width, (int)bx, (int)std::floor(by)) : -1;
  return title >= 0 ? MenuAt{MENU_TITLE, title} : MenuAt{};
}

}  // namespace

void draw_bar(const Window& w, uint32_t* pixels, int width, int height, int open) {
  int bar_h = std::min(height, MENU_BAR_HEIGHT * menu_bar_rows(w.menu, width));
  Canvas c{pixels, width, bar_h};
  c.fill(0, 0, width, bar_h, BAR_BG);
  c.fill(0, bar_h - 1, width, bar_h, 0xD8D8D8);
  Menu* m = menu(w.menu);
  if (!m) return;
  std::vector<BarSlot> slots = menu_bar_layout(w.menu, width);
  int ty = (MENU_BAR_HEIGHT - font_height()) / 2;
  for (size_t i = 0; i < m->items.size() && i < slots.size(); ++i) {
    const MenuItem& it = m->items[i];
    const BarSlot& b = slots[i];
    int top = b.row * MENU_BAR_HEIGHT;
    bool lit = (int)i == open;
    if (lit) c.fill(b.x0, top + 1, b.x1, top + MENU_BAR_HEIGHT - 1, HILITE);
    uint32_t colour = menu_item_greyed(it) ? GREY : lit ? HILITE_TEXT : TEXT;
    c.label_at(b.x0 + PAD, top + ty, label(it.text), colour);
  }
}

void track_menu(HWND h, int sx, int sy, bool by_keyboard) {
  Window* w = window(h);
  MenuLoop loop;
  if (!w || !of(*w) || !menu_loop_begin(h, sx, sy, by_keyboard, &loop)) return;
  bool focus_gone = false;
  Popup popup;
  int shown = -2;                  // the bar item (and whether dropped) the screen shows
  bool redraw = true;
  int mouse_x = -1, mouse_y = -1;  // last pointer position on the screen
  std::vector<SDL_Event> later;    // the window's own events, for the message loop
  // Every click comes here while the menu is open, the window's frame and other windows'
  // too, as a desktop's menu captures the mouse: a click outside the menus closes them.
  SDL_Window* captured = nullptr;
  if (!loop.done && (w = window(h)) && of(*w) && of(*w)->window && SDL_GetKeyboardFocus() == of(*w)->window &&
      SDL_CaptureMouse(SDL_TRUE) == 0)
    captured = of(*w)->window;
  while (menu_loop_running(loop)) {
    w = window(h);
    SdlWindow* s = w ? of(*w) : nullptr;
    if (!s) break;
    const MenuItem& top = menu(loop.bar)->items[(size_t)loop.open];
    Menu* pm = menu_loop_popup(loop);
    BarMap map = bar_map(s);
    if (shown != loop.open * 2 + (pm ? 1 : 0)) {
      popup.close();
      render_bar(*w, loop.bar, loop.open);
      if (pm) {
        BarSlot b = menu_bar_layout(loop.bar, bar_width(*w))[(size_t)loop.open];
        Box anchor{map.to_screen_x((float)b.x0), map.to_screen_y((float)(b.row * MENU_BAR_HEIGHT)), 0, 0};
        anchor.w = map.to_screen_x((float)b.x1) - anchor.x;
        anchor.h = map.to_screen_y((float)((b.row + 1) * MENU_BAR_HEIGHT)) - anchor.y;
        open_popup(popup, top.popup, label(top.text).text, anchor, screen_of(s));
        set_hot(popup, loop.hot);
      }
      shown = loop.open * 2 + (pm ? 1 : 0);
      redraw = true;
    }
    if (redraw && pm) draw_popup(popup);
    redraw = false;
    // While the pointer rests on an arrow the popup keeps scrolling.
    int rest = pm ? hit_popup(popup, mouse_x, mouse_y) : HIT_OUTSIDE;
    bool on_arrow = rest == HIT_UP || rest == HIT_DOWN;
    SDL_Event e;
    if (!next_event(&e, on_arrow ? 50 : 100)) {
      if (on_arrow) {
        popup.scroll.by(rest == HIT_UP ? -ITEM_H : ITEM_H);
        redraw = true;
      }
      continue;
    }
    pointer_at(e, s, map, popup, &mouse_x, &mouse_y);
    int hit = pm ? hit_popup(popup, mouse_x, mouse_y) : HIT_OUTSIDE;
    MenuAt at = place_of(hit, loop.bar, map, bar_width(*w), mouse_x, mouse_y);
    int was_open = loop.open;
    switch (e.type) {
      case SDL_MOUSEMOTION:
        menu_loop_move(loop, at);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (hit == HIT_UP || hit == HIT_DOWN) {
          popup.scroll.by(hit == HIT_UP ? -ITEM_H : ITEM_H);
          redraw = true;
        }
        menu_loop_press(loop, at);
        break;
      case SDL_MOUSEBUTTONUP:
        menu_loop_release(loop, at);
        break;
      case SDL_MOUSEWHEEL:
        if (pm && popup.scrolls) {
          int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
          popup.scroll.by(-notches * WHEEL_STEP);
          int under = hit_popup(popup, mouse_x, mouse_y);
          if (under >= 0) menu_loop_move(loop, {MENU_ITEM, under});
          redraw = true;
        }
        break;
      case SDL_KEYDOWN:
        if (UINT vk = menu_vk(e.key.keysym.sym)) {
          menu_loop_key(loop, vk);
          // The item the keys light is scrolled into view.
          if (pm && loop.open == was_open && menu_loop_popup(loop) == pm && loop.hot != popup.hot)
            set_hot(popup, loop.hot), redraw = true;
        }
        break;
      case SDL_WINDOWEVENT:
        if (popup.window && e.window.windowID == popup.id) {
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED) redraw = true;
        } else if (e.window.windowID == SDL_GetWindowID(s->window)) {
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            render_bar(*w, loop.bar, loop.open);
          } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Without a window manager the popup takes the keyboard when it appears; the menu
            // closes only when another program's window takes it.
            SDL_Window* kb = SDL_GetKeyboardFocus();
            if (!kb || (kb != s->window && kb != popup.window)) {
              later.push_back(e);
              focus_gone = true;
              menu_loop_cancel(loop);
            }
          } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            later.push_back(e);
            menu_loop_cancel(loop);
          } else if (e.window.event != SDL_WINDOWEVENT_FOCUS_GAINED) {
            later.push_back(e);
          }
        }
        break;
      case SDL_QUIT:
        later.push_back(e);
        menu_loop_cancel(loop);
        break;
      default:
        break;
    }
    // The item under the pointer is lit.
    if (!loop.done && pm && loop.open == was_open && menu_loop_popup(loop) == pm && loop.hot != popup.hot)
      popup.hot = loop.hot, redraw = true;
  }
  if (captured) SDL_CaptureMouse(SDL_FALSE);
  popup.close();
  menu_loop_end(h, loop);
  if ((w = window(h))) {
    SdlWindow* s = of(*w);
    if (s && s->window && !focus_gone && SDL_GetKeyboardFocus() != s->window)
      SDL_SetWindowInputFocus(s->window);
    if (s && s->fullscreen && !s->last_fullscreen.empty())
      show_composed(*w, s->last_fullscreen.data(), s->fs_w, s->fs_h);
    else
      show(*w);
  }
  for (SDL_Event& e : later) SDL_PushEvent(&e);  // handled by the message loop now
}

}  // namespace win32::sdl
