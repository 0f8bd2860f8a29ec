// The layer's proportional font in a browser: the page's own sans-serif through a canvas,
// drawn as coverage and blended as the desktop build blends its glyphs.
#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/win32/backend/font.h"

// clang-format off
EM_JS(int, tf_js_text_width, (const char* text, int n), {
  const tf = Module.tf;
  if (!tf.fontCtx) {
    // The context is made on the first width measurement and kept on Module.tf. The coverage
    // function below uses it without creating it, so a width has to be measured before anything is
    // drawn.
    tf.fontCtx = document.createElement('canvas').getContext('2d', {willReadFrequently: true});
  }
  tf.fontCtx.font = '12px "DejaVu Sans", sans-serif';
  return Math.ceil(tf.fontCtx.measureText(UTF8ToString(text, n)).width);
});
// Coverage of each pixel (0 to 255), width x height bytes.
EM_JS(void, tf_js_text_coverage, (const char* text, int n, unsigned char* out, int width, int height), {
  const c = Module.tf.fontCtx.canvas;
  c.width = width;
  c.height = height;
  const g = Module.tf.fontCtx;
  g.font = '12px "DejaVu Sans", sans-serif';
  g.textBaseline = 'top';
  g.fillStyle = '#fff';
  g.fillText(UTF8ToString(text, n), 0, 1);
  const px = g.getImageData(0, 0, width, height).data;
  const heap = new Uint8Array(wasmMemory.buffer, out, width * height);
  for (let i = 0; i < width * height; ++i) heap[i] = px[4 * i + 3];
});
// clang-format on

namespace win32 {

// Fixed, not measured: the 12-pixel text starts one row down in the coverage canvas, which leaves
// two rows beneath it.
int font_height() { return 15; }

int font_width(const char* text, int n) {
  if (!text || n <= 0) return 0;
  return tf_js_text_width(text, n);
}

// Measures the text, has the page rasterise it into a buffer of exactly that size, then blends it
// over the existing pixels. Clipping is per pixel, so text partly outside the clip area still
// shows its visible part.
void font_draw(uint32_t* pixels, int pitch, int clip_w, int clip_h, int x, int y, const char* text, int n,
               uint32_t xrgb) {
  if (!text || n <= 0) return;
  const int w = font_width(text, n), h = font_height();
  if (w <= 0) return;
  std::vector<unsigned char> cover((size_t)w * h);
  tf_js_text_coverage(text, n, cover.data(), w, h);
  for (int j = 0; j < h; ++j) {
    const int dy = y + j;
    if (dy < 0 || dy >= clip_h) continue;
    uint32_t* dst = pixels + (size_t)dy * pitch;
    for (int i = 0; i < w; ++i) {
      const int dx = x + i;
      const uint32_t alpha = cover[(size_t)j * w + i];
      if (dx < 0 || dx >= clip_w || !alpha) continue;
      const uint32_t d = dst[dx];
      uint32_t out = 0;
      for (int sh = 0; sh < 24; sh += 8) {
        const uint32_t sc = (xrgb >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
        // Adding 127 rounds to the nearest value: 255 over 0 at alpha 128 gives (32640 + 127) /
        // 255 = 128. The result cannot exceed 255, so no channel spills into the next.
        out |= ((sc * alpha + dc * (255 - alpha) + 127) / 255) << sh;
      }
      dst[dx] = out;
    }
  }
}

}  // namespace win32
