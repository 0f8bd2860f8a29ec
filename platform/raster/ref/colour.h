// Colours inside the reference rasteriser: four doubles in [0, 1].
#pragma once

#include <algorithm>
#include <cstdint>

namespace raster::ref {

struct Colour {
  double r = 0, g = 0, b = 0, a = 0;
};

// A NaN fails both comparisons and comes out as 0.
inline double saturate(double v) { return v > 1.0 ? 1.0 : (v > 0.0 ? v : 0.0); }

inline Colour saturate(Colour c) { return {saturate(c.r), saturate(c.g), saturate(c.b), saturate(c.a)}; }

inline Colour from_argb(uint32_t argb) {
  // Alpha needs no mask, since the unsigned shift leaves just its 8 bits; 0x80 becomes 128 / 255,
  // about 0.502.
  return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
          (argb >> 24) / 255.0};
}

}  // namespace raster::ref
