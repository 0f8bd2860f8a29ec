/*
 * Measures and draws text with one TTF font at size 12, opened on first use and kept in g_font.
 * The three public functions get it through font(), and each has its own answer when there is
 * none. Drawing renders the string to a temporary surface, then blends that into the caller's
 * pixels.
 */
#include "platform/win32/backend/font.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <string>

namespace win32 {
namespace {

TTF_Font* g_font = nullptr;
bool g_tried = false;

TTF_Font* font() {
  // A failure is remembered as well, so the paths are searched and the message printed once, not
  // for every string.
  if (g_tried) return g_font;
  g_tried = true;
  if (!TTF_WasInit() && TTF_Init() != 0) {
    std::fprintf(stderr, "win32: no font engine (%s); text is not drawn\n", TTF_GetError());
    return nullptr;
  }
  const char* paths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/dejavu/DejaVuSans.ttf",
                         "/usr/local/share/fonts/DejaVuSans.ttf"};
  for (const char* p : paths)
    if ((g_font = TTF_OpenFont(p, 12))) return g_font;
  std::fprintf(stderr, "win32: DejaVuSans.ttf not found; text is not drawn\n");
  return nullptr;
}

}  // namespace

int font_height() {
  TTF_Font* f = font();
  return f ? TTF_FontHeight(f) : 16;
}

int font_width(const char* text, int n) {
  if (!text || n <= 0) return 0;
  TTF_Font* f = font();
  if (!f) return 8 * n;
  // The copy supplies the terminating zero SDL_ttf needs, as the caller gives a length; a zero
  // byte inside the text ends it early.
  std::string s(text, (size_t)n);
  int w = 0, h = 0;
  if (TTF_SizeUTF8(f, s.c_str(), &w, &h) != 0) return 8 * n;
  return w;
}

void font_draw(uint32_t* pixels, int pitch, int clip_w, int clip_h, int x, int y,
               const char* text, int n, uint32_t xrgb) {
  TTF_Font* f = font();
  if (!f || !pixels || !text || n <= 0) return;
  std::string s(text, (size_t)n);
  SDL_Color c{(Uint8)(xrgb >> 16), (Uint8)(xrgb >> 8), (Uint8)xrgb, 255};
  SDL_Surface* g = TTF_RenderUTF8_Blended(f, s.c_str(), c);
  if (!g) return;
  SDL_Surface* a = SDL_ConvertSurfaceFormat(g, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(g);
  if (!a) return;
  for (int j = 0; j < a->h; ++j) {
    int dy = y + j;
    if (dy < 0 || dy >= clip_h) continue;
    const uint32_t* src = (const uint32_t*)((const uint8_t*)a->pixels + (size_t)j * a->pitch);
    // pitch counts pixels here, while the surface's own pitch above counts bytes, hence the cast
    // there.
    uint32_t* dst = pixels + (size_t)dy * pitch;
    for (int i = 0; i < a->w; ++i) {
      int dx = x + i;
      if (dx < 0 || dx >= clip_w) continue;
      uint32_t alpha = src[i] >> 24;
      if (!alpha) continue;
      uint32_t d = dst[dx];
      uint32_t out = 0;
      for (int sh = 0; sh < 24; sh += 8) {
        uint32_t sc = (xrgb >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
        // Adding 127 rounds to nearest: source 200 over 100 at alpha 128 gives (25600 + 12700 +
        // 127) / 255 = 150. The loop covers three channels, so the top byte of a written pixel
        // becomes 0.
        out |= ((sc * alpha + dc * (255 - alpha) + 127) / 255) << sh;
      }
      dst[dx] = out;
    }
  }
  SDL_FreeSurface(a);
}

}  // namespace win32
