#include "platform/raster/ref/texture.h"

#include <cmath>

#include "platform/raster/pixel.h"

namespace raster::ref {

int address_texel(uint32_t mode, int64_t i, int size) {
  const int64_t n = size;
  if (i >= 0 && i < n) return static_cast<int>(i);  // inside: every mode agrees
  switch (mode) {
    case TADDRESS_MIRROR: {
      // Period of two sizes: the second copy runs backwards.
      int64_t m = i % (2 * n);
      if (m < 0) m += 2 * n;
      return static_cast<int>(m < n ? m : 2 * n - 1 - m);
    }
    case TADDRESS_CLAMP:
      return static_cast<int>(i < 0 ? 0 : (i >= n ? n - 1 : i));
    case TADDRESS_BORDER:
      return (i < 0 || i >= n) ? -1 : static_cast<int>(i);
    case TADDRESS_WRAP:
    default: {
      int64_t m = i % n;
      return static_cast<int>(m < 0 ? m + n : m);
    }
  }
}

bool has_texture(const Stage& stage) {
  const Image& t = stage.texture;
  return t.pixels != nullptr && t.width > 0 && t.height > 0 && is_colour_format(t.format);
}

static Colour texel(const Stage& stage, int64_t i, int64_t j) {
  const Image& t = stage.texture;
  const int x = address_texel(stage.addressu, i, t.width);
  const int y = address_texel(stage.addressv, j, t.height);
  if (x < 0 || y < 0) return from_argb(stage.bordercolor);
  double argb[4];
  decode_unit(t.format, load_raw(pixel_address(t, x, y), t.format), argb);
  return {argb[1], argb[2], argb[3], argb[0]};
}

// Texel coordinates far outside any texture would overflow the index; a few thousand
// repeats are indistinguishable from the limit, so coordinates are kept within it.
static double limit_coordinate(double t) {
  const double kLimit = 1e9;
  if (!(t == t)) return 0.0;
  return t > kLimit ? kLimit : (t < -kLimit ? -kLimit : t);
}

Colour sample_texture(const Stage& stage, double u, double v, bool minified) {
  if (!has_texture(stage)) return {1.0, 1.0, 1.0, 1.0};
  const double w = stage.texture.width, h = stage.texture.height;
  const uint32_t filter = minified ? stage.minfilter : stage.magfilter;
  const double tu = limit_coordinate(u * w), tv = limit_coordinate(v * h);

  if (filter != TFILTER_LINEAR) {
    // The texel whose square holds the sample point.
    return texel(stage, static_cast<int64_t>(std::floor(tu)), static_cast<int64_t>(std::floor(tv)));
  }

  // Bilinear: the 2x2 texels around the point, measured from texel centres (hence -0.5).
  // The fraction is taken from the same floored value as the indices, so the weights always
  // sum to one and a sample on a texel centre returns that texel exactly.
  const double x = tu - 0.5, y = tv - 0.5;
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double fx = x - x0, fy = y - y0;
  const int64_t i = static_cast<int64_t>(x0), j = static_cast<int64_t>(y0);
  const Colour c00 = texel(stage, i, j), c10 = texel(stage, i + 1, j);
  const Colour c01 = texel(stage, i, j + 1), c11 = texel(stage, i + 1, j + 1);
  auto mix = [&](double a00, double a10, double a01, double a11) {
    return (1 - fy) * ((1 - fx) * a00 + fx * a10) + fy * ((1 - fx) * a01 + fx * a11);
  };
  return {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g),
          mix(c00.b, c10.b, c01.b, c11.b), mix(c00.a, c10.a, c01.a, c11.a)};
}

}  // namespace raster::ref
