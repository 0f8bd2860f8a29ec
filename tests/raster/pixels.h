// One pixel read or written at a time, for tests that check or set up single pixels; the
// rasterisers work on rows and never need these.
#pragma once

#include <cstdint>

#include "platform/raster/pixel.h"
#include "platform/raster/ref/colour.h"

namespace raster {

// Colour of one pixel as 0xAARRGGBB; the caller keeps (x, y) inside the image.
inline uint32_t read_colour(const Image& img, int x, int y) {
  return decode(img.format, load_raw(pixel_address(img, x, y), img.format));
}

inline void write_colour(const Image& img, int x, int y, uint32_t argb) {
  store_raw(pixel_address(img, x, y), img.format, encode_rounded(img.format, argb));
}

// Depth of one pixel in [0,1].
inline double read_depth(const Image& img, int x, int y) {
  return decode_depth(img.format, load_raw(pixel_address(img, x, y), img.format));
}

namespace ref {

// Nearest 8-bit value of each channel, as 0xAARRGGBB.
inline uint32_t to_argb(Colour c) {
  auto q = [](double v) { return static_cast<uint32_t>(saturate(v) * 255.0 + 0.5); };
  return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

}  // namespace ref
}  // namespace raster
