// The menu bar drawn above the client area, and the modal menu loop that the mouse, Alt and
// F10 open: popups with separators, check marks, greyed items, & mnemonics and right-aligned
// shortcut texts after a tab.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/win32/backend/sdl_internal.h"
#include "platform/win32/font.h"

namespace w32::sdl {
namespace {

// Colours are 0xRRGGBB, the layout of the RGB888 textures that the finished pixels are uploaded
// to.
constexpr uint32_t BAR_BG = 0xF0F0F0, TEXT = 0x000000, GREY = 0x9A9A9A, HILITE = 0x3875D7,
                   HILITE_TEXT = 0xFFFFFF, POPUP_BG = 0xFCFCFC, BORDER = 0x808080;
constexpr int ITEM_H = 22, SEPARATOR_H = 9, PAD = 8, CHECK_W = 22;

struct Label {
  std::string text;      // without the & marks
  int mnemonic = -1;     // index in text of the underlined letter
  std::string shortcut;  // after the tab
};

// Splits at the first tab, then strips the & marks: "Save &As\tF12" gives text "Save As", mnemonic
// 5 and shortcut "F12". A doubled && leaves one literal &, a lone & at the very end is kept as
// text, and only the first marked letter becomes the mnemonic.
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

// A view over pixels owned by the caller, with rows packed exactly w apart.
struct Canvas {
  uint32_t* px;
  int w, h;
  void fill(int x0, int y0, int x1, int y1, uint32_t c) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
    // The end is raised to x0 because a rectangle wholly off one side has x1 below x0 after
    // clipping, and std::fill needs an ordered range.
    for (int y = y0; y < y1; ++y) std::fill(px + (size_t)y * w + x0, px + (size_t)y * w + std::max(x0, x1), c);
  }
  void text(int x, int y, const std::string& s, uint32_t c) {
    font_draw(px, w, w, h, x, y, s.data(), (int)s.size(), c);
  }
  void label_at(int x, int y, const Label& l, uint32_t c) {
    text(x, y, l.text, c);
    if (l.mnemonic >= 0) {
      // The underline starts after the width of the text before the mnemonic, so it follows the
      // letter in a proportional font.
      int ux = x + font_width(l.text.data(), l.mnemonic);
      int uw = font_width(l.text.data() + l.mnemonic, 1);
      fill(ux, y + font_height() - 2, ux + uw, y + font_height() - 1, c);
    }
  }
};

// Left edges of the bar's items and the end of the last one.
std::vector<int> bar_layout(const Menu& m) {
  // Holds one entry more than there are items, so item i spans xs[i] to xs[i + 1]. Text widths of
  // 30 and 40 give 2, 48 and 104. An empty menu still yields one entry, which hit_bar and draw_bar
  // rely on.
  std::vector<int> xs;
  int x = 2;
  for (const MenuItem& it : m.items) {
    xs.push_back(x);
    x += font_width(label(it.text).text.c_str(), (int)label(it.text).text.size()) + 2 * PAD;
  }
  xs.push_back(x);
  return xs;
}

int hit_bar(const Menu& m, int x) {
  std::vector<int> xs = bar_layout(m);
  for (size_t i = 0; i + 1 < xs.size(); ++i)
    if (x >= xs[i] && x < xs[i + 1]) return (int)i;
  return -1;
}

struct PopupLayout {
  int x, y, w, h;
  std::vector<int> tops;  // top of each item, relative to y
};

// Stacks the items below 4 pixels of padding and closes with 4 more: item, separator, item gives
// tops 4, 26 and 35 and a height of 61. Both drawing and hit testing use this layout, so a change
// here moves them together.
PopupLayout popup_layout(const Menu& m, int x, int y) {
  PopupLayout p{x, y, 0, 4, {}};
  int text_w = 0, short_w = 0;
  for (const MenuItem& it : m.items) {
    p.tops.push_back(p.h);
    p.h += (it.flags & MF_SEPARATOR) ? SEPARATOR_H : ITEM_H;
    Label l = label(it.text);
    text_w = std::max(text_w, font_width(l.text.c_str(), (int)l.text.size()));
    short_w = std::max(short_w, font_width(l.shortcut.c_str(), (int)l.shortcut.size()));
  }
  p.h += 4;
  // The last PAD + 12 is the right margin that draw_popup also subtracts when it right-aligns
  // shortcuts, which leaves 3 * PAD between the widest text and the widest shortcut.
  p.w = CHECK_W + text_w + (short_w ? 3 * PAD + short_w : PAD) + PAD + 12;
  return p;
}

// Items that open a popup are refused too, so a nested popup is drawn with its marker but can be
// neither opened nor chosen from here.
bool choosable(const MenuItem& it) {
  return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

void draw_popup(Canvas& c, const Menu& m, const PopupLayout& p, int hot) {
  // The border is what remains of this larger fill once the background covers all but its
  // outermost pixel.
  c.fill(p.x, p.y, p.x + p.w, p.y + p.h, BORDER);
  c.fill(p.x + 1, p.y + 1, p.x + p.w - 1, p.y + p.h - 1, POPUP_BG);
  int th = font_height();
  for (size_t i = 0; i < m.items.size(); ++i) {
    const MenuItem& it = m.items[i];
    int top = p.y + p.tops[i];
    if (it.flags & MF_SEPARATOR) {
      c.fill(p.x + 4, top + SEPARATOR_H / 2, p.x + p.w - 4, top + SEPARATOR_H / 2 + 1, 0xC8C8C8);
      continue;
    }
    bool grey = it.flags & (MF_GRAYED | MF_DISABLED);
    bool lit = (int)i == hot && !grey;
    if (lit) c.fill(p.x + 2, top, p.x + p.w - 2, top + ITEM_H, HILITE);
    uint32_t colour = grey ? GREY : lit ? HILITE_TEXT : TEXT;
    int ty = top + (ITEM_H - th) / 2;
    if (it.flags & MF_CHECKED) c.text(p.x + 6, ty, "\xE2\x9C\x93", colour);
    Label l = label(it.text);
    c.label_at(p.x + CHECK_W, ty, l, colour);
    if (!l.shortcut.empty()) {
      int sw = font_width(l.shortcut.c_str(), (int)l.shortcut.size());
      c.text(p.x + p.w - PAD - 12 - sw, ty, l.shortcut, colour);
    }
    if (it.flags & MF_POPUP) c.text(p.x + p.w - 14, ty, "\xE2\x96\xB8", colour);
  }
}

// Returns the item's index, -1 on the padding inside the popup, or -2 outside it. The two
// negatives differ because a press outside closes the menu and one on the padding does not.
// Separators and greyed items return their index too, so callers must still ask choosable().
int hit_popup(const Menu& m, const PopupLayout& p, int x, int y) {
  if (x < p.x || x >= p.x + p.w || y < p.y || y >= p.y + p.h) return -2;  // outside
  for (size_t i = 0; i < m.items.size(); ++i) {
    int top = p.y + p.tops[i];
    int bottom = top + ((m.items[i].flags & MF_SEPARATOR) ? SEPARATOR_H : ITEM_H);
    if (y >= top && y < bottom) return (int)i;
  }
  return -1;
}

// Composes the window (or the full-screen frame) with the bar, 'open' lit, and its popup.
void render(Window& w, HMENU bar_menu, int open, int hot) {
  SdlWindow* s = of(w);
  Menu* bar = menu(bar_menu);
  if (!s || !bar) return;
  int width, height;
  std::vector<uint32_t> px;
  if (s->fullscreen && !s->last_fullscreen.empty()) {
    width = s->fs_w, height = s->fs_h;
    // Works on a copy, so the remembered frame stays free of menu pixels and track_menu can put it
    // back afterwards.
    px = s->last_fullscreen;
  } else {
    width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    if (width <= 0 || height <= 0) return;
    px.assign((size_t)width * height, 0);
    // Client rows are moved down by the bar's height and cut to the window. The popup is drawn
    // into the same buffer, so it cannot reach beyond the window either.
    for (int y = 0; y < w.client_h && y + MENU_BAR_HEIGHT < height; ++y)
      std::copy_n(w.pixels.data() + (size_t)y * w.client_w, std::min(w.client_w, width),
                  px.data() + (size_t)(y + MENU_BAR_HEIGHT) * width);
  }
  draw_bar(w, px.data(), width, open);
  if (open >= 0 && (size_t)open < bar->items.size()) {
    const MenuItem& it = bar->items[(size_t)open];
    if (Menu* pm = (it.flags & MF_POPUP) ? menu(it.popup) : nullptr) {
      Canvas c{px.data(), width, height};
      draw_popup(c, *pm, popup_layout(*pm, bar_layout(*bar)[(size_t)open], MENU_BAR_HEIGHT), hot);
    }
  }
  show_composed(w, px.data(), width, height);
}

// Moves the highlight by dir, wrapping and skipping separators; with 3 items, 2 steps down to 0. A
// negative from starts at the first item going down and at the last going up. Greyed items are
// stopped on, though Enter won't choose them. The count of n tries ends the search with -1 when
// there is nothing but separators, or no items.
int step(const Menu& m, int from, int dir) {
  int n = (int)m.items.size();
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (!(m.items[(size_t)i].flags & MF_SEPARATOR)) return i;
  }
  return -1;
}

}  // namespace

// The buffer must hold MENU_BAR_HEIGHT rows of width pixels. Pass -1 as open to light no item, as
// show() does; a window without a menu gets just the blank strip.
void draw_bar(const Window& w, uint32_t* pixels, int width, int open) {
  Canvas c{pixels, width, MENU_BAR_HEIGHT};
  c.fill(0, 0, width, MENU_BAR_HEIGHT, BAR_BG);
  c.fill(0, MENU_BAR_HEIGHT - 1, width, MENU_BAR_HEIGHT, 0xD8D8D8);
  Menu* m = menu(w.menu);
  if (!m) return;
  std::vector<int> xs = bar_layout(*m);
  int ty = (MENU_BAR_HEIGHT - font_height()) / 2;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    bool lit = (int)i == open;
    if (lit) c.fill(xs[i], 1, xs[i + 1], MENU_BAR_HEIGHT - 1, HILITE);
    uint32_t colour = (it.flags & (MF_GRAYED | MF_DISABLED)) ? GREY : lit ? HILITE_TEXT : TEXT;
    c.label_at(xs[i] + PAD, ty, label(it.text), colour);
  }
}

// Runs its own event loop until something is chosen or the menu is dismissed. Handlers of the
// messages sent here may destroy the window or change the menu, so both are looked up again from
// their handles rather than kept as pointers.
void track_menu(HWND h, int sx, int sy, bool by_keyboard) {
  Window* w = window(h);
  if (!w || !w->has_menu_bar || !menu(w->menu) || menu(w->menu)->items.empty()) return;
  HMENU bar_menu = w->menu;
  send(h, WM_ENTERMENULOOP, FALSE, 0);
  send(h, WM_INITMENU, (WPARAM)bar_menu, 0);
  int open = by_keyboard ? 0 : -1;
  if (!by_keyboard && (w = window(h)) && menu(bar_menu))
    open = hit_bar(*menu(bar_menu), sx - w->rect.left);
  (void)sy;
  int hot = -1;
  UINT chosen = 0;
  // A click beside the items skips the loop, but the exit message below still pairs with the enter
  // message.
  bool done = open < 0;
  while (!done) {
    w = window(h);
    Menu* bar = menu(bar_menu);
    if (!w || !bar || bar->items.empty()) break;
    // The menu may have lost items since the last pass, and open is used as an index right below.
    open = std::clamp(open, 0, (int)bar->items.size() - 1);
    const MenuItem& top = bar->items[(size_t)open];
    Menu* pm = (top.flags & MF_POPUP) ? menu(top.popup) : nullptr;
    render(*w, bar_menu, open, hot);
    SDL_Event e;
    // The timeout brings the loop round to redraw and to recheck the window even when no input
    // arrives.
    if (!SDL_WaitEventTimeout(&e, 100)) continue;
    // Built from the same inputs as in render(), so the hit areas match what was just drawn.
    PopupLayout p = pm ? popup_layout(*pm, bar_layout(*bar)[(size_t)open], MENU_BAR_HEIGHT)
                       : PopupLayout{0, 0, 0, 0, {}};
    int mx = 0, my = 0;
    if (e.type == SDL_MOUSEMOTION) mx = e.motion.x, my = e.motion.y;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) mx = e.button.x, my = e.button.y;
    switch (e.type) {
      case SDL_MOUSEMOTION:
        if (my < MENU_BAR_HEIGHT) {
          int i = hit_bar(*bar, mx);
          if (i >= 0 && i != open) open = i, hot = -1;
        } else if (pm) {
          int i = hit_popup(*pm, p, mx, my);
          hot = i >= 0 ? i : -1;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        // On the bar, a press on another item switches to it, while a press on the item already
        // open chooses it if it has no popup. Inside a popup a press does nothing, since the
        // choice is made on release.
        if (my < MENU_BAR_HEIGHT) {
          int i = hit_bar(*bar, mx);
          if (i < 0) done = true;
          else if (i == open && !pm && choosable(top)) chosen = (UINT)top.id, done = true;
          else if (i != open) open = i, hot = -1;
        } else if (!pm || hit_popup(*pm, p, mx, my) == -2) {
          done = true;
        }
        break;
      case SDL_MOUSEBUTTONUP:
        // Acting on release allows both click-then-click and press, drag, release. A release on
        // the bar, a separator or a greyed item leaves the menu open.
        if (pm && my >= MENU_BAR_HEIGHT) {
          int i = hit_popup(*pm, p, mx, my);
          if (i >= 0 && choosable(pm->items[(size_t)i])) chosen = (UINT)pm->items[(size_t)i].id, done = true;
        }
        break;
      case SDL_KEYDOWN: {
        SDL_Keycode k = e.key.keysym.sym;
        int n = (int)bar->items.size();
        if (k == SDLK_ESCAPE || k == SDLK_F10 || k == SDLK_LALT || k == SDLK_RALT) done = true;
        else if (k == SDLK_LEFT) open = (open + n - 1) % n, hot = -1;
        else if (k == SDLK_RIGHT) open = (open + 1) % n, hot = -1;
        else if (pm && k == SDLK_DOWN) hot = step(*pm, hot, 1);
        else if (pm && k == SDLK_UP) hot = step(*pm, hot, -1);
        else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
          if (pm && hot >= 0 && choosable(pm->items[(size_t)hot])) chosen = (UINT)pm->items[(size_t)hot].id;
          else if (!pm && choosable(top)) chosen = (UINT)top.id;
          // With a popup open, Enter on nothing choosable keeps the menu up; without one, Enter
          // closes it either way. An id of 0 counts as nothing chosen.
          done = chosen != 0 || !pm;
        } else if (pm && k >= SDLK_a && k <= SDLK_z) {
          for (const MenuItem& it : pm->items) {
            Label l = label(it.text);
            if (l.mnemonic >= 0 && std::tolower((unsigned char)l.text[(size_t)l.mnemonic]) == (int)k &&
                choosable(it)) {
              chosen = (UINT)it.id;
              done = true;
              break;
            }
          }
        }
        break;
      }
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          // Pushing the event back is only sound because done ends this loop; otherwise the loop
          // would fetch the same event again and again.
          SDL_PushEvent(&e);  // handled by the message loop once the menu is closed
          done = true;
        }
        break;
      case SDL_QUIT:
        done = true;
        break;
      default:
        break;
    }
  }
  send(h, WM_EXITMENULOOP, FALSE, 0);
  if ((w = window(h))) {
    // Posted rather than sent, so the command runs from the message loop after this function has
    // returned and the menu has been wiped from the window.
    if (chosen) post(h, WM_COMMAND, MAKELONG(chosen, 0), 0);
    SdlWindow* s = of(*w);
    // Redraws without the menu: from the remembered frame in full screen, otherwise from the
    // window's own bar and client pixels.
    if (s && s->fullscreen && !s->last_fullscreen.empty())
      show_composed(*w, s->last_fullscreen.data(), s->fs_w, s->fs_h);
    else
      show(*w);
  }
}

}  // namespace w32::sdl
