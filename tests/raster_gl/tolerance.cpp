/*
 * Compares two pictures pixel by pixel and judges the resulting counts against fixed limits.
 * Colour and depth are measured in separate passes: spread leaves depth_over_one at zero, so the
 * caller stores the depth pass's count there before asking for the verdict. Both passes take size
 * and bit layout from the first image, so the second must match its format and be at least as
 * large.
 */
#include "tests/raster_gl/tolerance.h"

#include <cstdio>
#include <cstdlib>

#include "platform/raster/pixel.h"

namespace gltest {

using namespace raster;

std::string Spread::describe() const {
  char b[256];
  std::snprintf(b, sizeof b, "%llu pixels: %llu differ, %llu over 1 step, %llu over 4, %llu over 16 (worst %d at %d,%d); depth %llu over 1",
                static_cast<unsigned long long>(pixels), static_cast<unsigned long long>(differ),
                static_cast<unsigned long long>(over_one),
                static_cast<unsigned long long>(over_four), static_cast<unsigned long long>(over_sixteen), worst,
                worst_x, worst_y, static_cast<unsigned long long>(depth_over_one));
  return b;
}

Spread spread(const Image& a, const Image& b) {
  Spread s;
  const pixel_detail::Layout l = pixel_detail::layout(a.format);
  const int bits[4] = {l.abits, l.rbits, l.gbits, l.bbits}, shift[4] = {l.ashift, l.rshift, l.gshift, l.bshift};
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const uint32_t ra = load_raw(pixel_address(a, x, y), a.format);
      const uint32_t rb = load_raw(pixel_address(b, x, y), b.format);
      int worst = 0;
      for (int k = 0; k < 4; ++k) {
        if (bits[k] == 0) continue;
        const int m = (1 << bits[k]) - 1;
        // The worst single channel stands for the pixel, not the sum: red off by 5 and green by 2
        // gives 5, counted in differ, over_one and over_four.
        worst = std::max(worst, std::abs(int((ra >> shift[k]) & m) - int((rb >> shift[k]) & m)));
      }
      ++s.pixels;
      s.differ += worst > 0;
      s.over_one += worst > 1;
      s.over_four += worst > 4;
      s.over_sixteen += worst > 16;
      // Strictly greater keeps the first worst pixel in row order; identical pictures leave the
      // position at -1,-1.
      if (worst > s.worst) {
        s.worst = worst;
        s.worst_x = x;
        s.worst_y = y;
      }
    }
  }
  return s;
}

uint64_t depth_over_one(const Image& a, const Image& b) {
  uint64_t n = 0;
  const uint32_t max = depth_max(a.format);
  // A GPU interpolates depth in single precision from its own snapped corners: on 24 and 32
  // bits it drifts by more than a step of its own along a triangle, so those are measured
  // in steps of 16 bits.
  const int64_t step = max / 0xFFFF;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const int64_t da = load_raw(pixel_address(a, x, y), a.format) & max;
      const int64_t db = load_raw(pixel_address(b, x, y), b.format) & max;
      n += std::llabs(da - db) > step;
      // n already includes this pixel, so at most 19 are printed.
      if (getenv("DEPTH_DUMP") && std::llabs(da - db) > step && n < 20) fprintf(stderr, "%d,%d ref %lld gl %lld\n", x, y, (long long)da, (long long)db);
    }
  }
  return n;
}

bool within_gpu_tolerance(const Spread& s) {
  // Cross-multiplying keeps the limits exact in integers: of 76800 pixels, 1152 may be over one
  // step, 153 over 4, 38 over 16 and 384 over in depth.
  return s.over_one * 1000 <= s.pixels * 15 && s.over_four * 1000 <= s.pixels * 2 &&
         s.over_sixteen * 10000 <= s.pixels * 5 && s.depth_over_one * 1000 <= s.pixels * 5;
}

std::unique_ptr<Rasteriser> make(std::string& why_not, gl::Api api) {
  gl::Options o;
  o.accept_software = true;
  o.api = api;
  gl::Made m = gl::make_gl(o);
  why_not = m.why_not;
  return std::move(m.rasteriser);
}

}  // namespace gltest
