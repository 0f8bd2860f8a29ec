// The layer's one proportional font, used by GDI text and the menu bar: DejaVuSans through
// SDL2_ttf on a desktop (sdl/font_sdl.cpp, headless runs included), the page's sans-serif in a
// browser (web/font_web.cpp). Where the desktop finds no font file, text is measured as 8 x 16
// cells and drawn as nothing.
#pragma once

#include <cstdint>

namespace win32 {

// Line height in pixels.
int font_height();
// Width of n bytes of text.
int font_width(const char* text, int n);
// Draws n bytes at (x, y) (top of the line) into XRGB pixels, clipped to clip_w x clip_h.
void font_draw(uint32_t* pixels, int pitch, int clip_w, int clip_h, int x, int y,
               const char* text, int n, uint32_t xrgb);

}  // namespace win32
