// Where a menu's popup goes on the screen and which part of it shows: the arithmetic of the
// sdl backend's menus, kept apart from SDL so that it can be checked without a display.
#pragma once

namespace win32::sdl {

struct Box {
  int x, y, w, h;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

// The height of the arrow strips at both ends of a popup that scrolls.
constexpr int SCROLL_ARROW_H = 16;

// A popup of w x content_h hanging from 'anchor' (the bar item that opened it), on 'screen'
// (the usable part of the display). Below the item when it fits there, else above it, else
// (as tall as the screen at most) against the screen's bottom edge; taller than the screen it
// takes the larger side of the item and scrolls. Shifted left where the screen ends.
struct PopupPlace {
  Box box;
  bool scrolls;
};
PopupPlace place_popup(int w, int content_h, Box anchor, Box screen);

// The part of the items that a scrolling popup shows: 'offset' pixels of them are above the
// view of 'view_h' pixels; they are 'items_h' high in all.
struct Scroll {
  int offset = 0, view_h = 0, items_h = 0;
  int most() const { return items_h > view_h ? items_h - view_h : 0; }
  void by(int dy);
  // Scrolls the least that brings [top, bottom) into view.
  void show(int top, int bottom);
};

}  // namespace win32::sdl
