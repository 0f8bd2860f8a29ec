/*
 * Tries the spots for a popup from best to worst and returns at the first that fits, while the
 * Scroll methods keep the offset within 0 to most().
 */
#include "platform/win32/backend/sdl/popup_place.h"

#include <algorithm>

namespace win32::sdl {

PopupPlace place_popup(int w, int content_h, Box anchor, Box screen) {
  PopupPlace p{{anchor.x, anchor.bottom(), w, content_h}, false};
  if (p.box.right() > screen.right()) p.box.x = screen.right() - w;
  // Done after the shift to the left, so a popup wider than the screen keeps its left edge visible
  // and loses its right.
  p.box.x = std::max(p.box.x, screen.x);
  int below = screen.bottom() - anchor.bottom(), above = anchor.y - screen.y;
  if (content_h <= below) return p;
  if (content_h <= above) {
    p.box.y = anchor.y - content_h;
  } else if (content_h <= screen.h) {
    p.box.y = screen.bottom() - content_h;
  } else {
    p.scrolls = true;
    p.box.h = std::max(below, above);
    p.box.y = below >= above ? anchor.bottom() : screen.y;
  }
  return p;
}

void Scroll::by(int dy) { offset = std::clamp(offset + dy, 0, most()); }

void Scroll::show(int top, int bottom) {
  if (top < offset) offset = top;
  else if (bottom > offset + view_h) offset = bottom - view_h;
  offset = std::clamp(offset, 0, most());
}

}  // namespace win32::sdl
