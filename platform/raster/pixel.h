// Pixel encode and decode for every raster::Format, header only.
//
// Colours travel as 0xAARRGGBB. Rules, shared by blits, textures and render targets:
//   decode            expands each channel by bit replication (5 bits v -> v<<3 | v>>2), so
//                     the largest stored value reads 0xFF and zero reads 0; a format without
//                     alpha reads alpha 0xFF.
//   encode            keeps the top bits of each 8-bit channel (c >> (8 - bits)), as the
//                     card's blits and colour-key conversions do.
//   encode_rounded    rounds each channel to the nearest step (c * max + 127) / 255; the
//                     rasterisers use it when writing a computed colour into a target, so that
//                     a 16-bit target is never darker than the colour by a whole step.
//   Both encodes give decode(encode(c)) == c for every value decode can return.
//   decode_unit / encode_unit do the same on doubles in [0,1] (v / max and round(c * max)),
//                     for rasterisers that keep more than 8 bits between steps.
// Depth formats store an unsigned integer of their bit depth: a [0,1] depth d becomes
// round(d * max), clamped; Z24S8 keeps its stencil byte when depth is written.
// Memory is little-endian; R8G8B8 is three bytes B, G, R.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/raster/raster.h"

namespace raster {

// Bytes one pixel takes in memory; 0 for Unknown.
constexpr int bytes_per_pixel(Format f) {
  switch (f) {
    case Format::R5G6B5: case Format::X1R5G5B5: case Format::A1R5G5B5:
    case Format::A4R4G4B4: case Format::Z16:
      return 2;
    case Format::R8G8B8:
      return 3;
    case Format::X8R8G8B8: case Format::A8R8G8B8: case Format::Z24X8:
    case Format::Z24S8: case Format::Z32:
      return 4;
    case Format::Unknown:
      break;
  }
  return 0;
}

constexpr bool is_depth_format(Format f) {
  return f == Format::Z16 || f == Format::Z24X8 || f == Format::Z24S8 || f == Format::Z32;
}

constexpr bool is_colour_format(Format f) {
  return f != Format::Unknown && !is_depth_format(f);
}

constexpr bool has_alpha(Format f) {
  return f == Format::A1R5G5B5 || f == Format::A4R4G4B4 || f == Format::A8R8G8B8;
}

namespace pixel_detail {

// Bits and position of each channel: {alpha, red, green, blue} as {bits, shift}.
struct Layout {
  int abits, ashift, rbits, rshift, gbits, gshift, bbits, bshift;
};

constexpr Layout layout(Format f) {
  switch (f) {
    case Format::R5G6B5:   return {0, 0, 5, 11, 6, 5, 5, 0};
    case Format::X1R5G5B5: return {0, 0, 5, 10, 5, 5, 5, 0};
    case Format::A1R5G5B5: return {1, 15, 5, 10, 5, 5, 5, 0};
    case Format::A4R4G4B4: return {4, 12, 4, 8, 4, 4, 4, 0};
    case Format::R8G8B8:
    case Format::X8R8G8B8: return {0, 0, 8, 16, 8, 8, 8, 0};
    case Format::A8R8G8B8: return {8, 24, 8, 16, 8, 8, 8, 0};
    default:               return {0, 0, 0, 0, 0, 0, 0, 0};
  }
}

// Widens a channel of `bits` bits to 8 by repeating its bit pattern.
constexpr uint32_t expand(uint32_t v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return v & 0xFF;
  uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << bits) | v;
    filled += bits;
  }
  return (out >> (filled - 8)) & 0xFF;
}

constexpr uint32_t narrow_top(uint32_t c, int bits) { return bits <= 0 ? 0 : c >> (8 - bits); }

constexpr uint32_t narrow_round(uint32_t c, int bits) {
  if (bits <= 0) return 0;
  const uint32_t max = (1u << bits) - 1;
  return (c * max + 127) / 255;
}

template <typename Narrow>
constexpr uint32_t pack(Format f, uint32_t argb, Narrow narrow) {
  const Layout l = layout(f);
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return (narrow(a, l.abits) << l.ashift) | (narrow(r, l.rbits) << l.rshift) |
         (narrow(g, l.gbits) << l.gshift) | (narrow(b, l.bbits) << l.bshift);
}

}  // namespace pixel_detail

// Stored colour value -> 0xAARRGGBB.
constexpr uint32_t decode(Format f, uint32_t raw) {
  using namespace pixel_detail;
  if (!is_colour_format(f)) return 0;
  const Layout l = layout(f);
  auto field = [raw](int bits, int shift) { return expand((raw >> shift) & ((1u << bits) - 1), bits); };
  const uint32_t a = l.abits ? field(l.abits, l.ashift) : 0xFF;
  return (a << 24) | (field(l.rbits, l.rshift) << 16) | (field(l.gbits, l.gshift) << 8) |
         field(l.bbits, l.bshift);
}

// 0xAARRGGBB -> stored value, top bits of each channel (blits).
constexpr uint32_t encode(Format f, uint32_t argb) {
  if (!is_colour_format(f)) return 0;
  return pixel_detail::pack(f, argb, pixel_detail::narrow_top);
}

// 0xAARRGGBB -> stored value, each channel rounded to the nearest step (drawing).
constexpr uint32_t encode_rounded(Format f, uint32_t argb) {
  if (!is_colour_format(f)) return 0;
  return pixel_detail::pack(f, argb, pixel_detail::narrow_round);
}

// Exact channel maths for the rasterisers: a stored value -> {a, r, g, b} in [0,1] as v / max
// (alpha 1 without an alpha channel), and back, each channel rounded to the nearest step of
// its own bit depth, without passing through 8 bits on the way.
inline void decode_unit(Format f, uint32_t raw, double argb[4]) {
  using namespace pixel_detail;
  const Layout l = layout(f);
  const int bits[4] = {l.abits, l.rbits, l.gbits, l.bbits};
  const int shift[4] = {l.ashift, l.rshift, l.gshift, l.bshift};
  for (int i = 0; i < 4; ++i) {
    if (bits[i] == 0) { argb[i] = (i == 0) ? 1.0 : 0.0; continue; }
    const uint32_t max = (1u << bits[i]) - 1;
    argb[i] = static_cast<double>((raw >> shift[i]) & max) / max;
  }
}

inline uint32_t encode_unit(Format f, const double argb[4]) {
  using namespace pixel_detail;
  const Layout l = layout(f);
  const int bits[4] = {l.abits, l.rbits, l.gbits, l.bbits};
  const int shift[4] = {l.ashift, l.rshift, l.gshift, l.bshift};
  uint32_t raw = 0;
  for (int i = 0; i < 4; ++i) {
    if (bits[i] == 0) continue;
    const uint32_t max = (1u << bits[i]) - 1;
    double c = argb[i];
    if (!(c > 0.0)) c = 0.0;  // NaN too
    if (c > 1.0) c = 1.0;
    raw |= static_cast<uint32_t>(std::floor(c * max + 0.5)) << shift[i];
  }
  return raw;
}

// Largest value a depth format stores (its 1.0); 0 for colour formats.
constexpr uint32_t depth_max(Format f) {
  switch (f) {
    case Format::Z16: return 0xFFFFu;
    case Format::Z24X8: case Format::Z24S8: return 0xFFFFFFu;
    case Format::Z32: return 0xFFFFFFFFu;
    default: return 0;
  }
}

// [0,1] depth -> stored integer, nearest step; out-of-range and NaN clamp (NaN to 0).
inline uint32_t encode_depth(Format f, double d) {
  const double max = static_cast<double>(depth_max(f));
  if (!(d > 0.0)) return 0;
  if (d >= 1.0) return depth_max(f);
  return static_cast<uint32_t>(std::floor(d * max + 0.5));
}

// Stored integer -> [0,1] depth.
inline double decode_depth(Format f, uint32_t raw) {
  const uint32_t max = depth_max(f);
  if (max == 0) return 0.0;
  return static_cast<double>(raw & max) / static_cast<double>(max);
}

// Raw little-endian access to one pixel of any format.
inline uint32_t load_raw(const uint8_t* p, Format f) {
  switch (bytes_per_pixel(f)) {
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 3: return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: return 0;
  }
}

inline void store_raw(uint8_t* p, Format f, uint32_t v) {
  switch (bytes_per_pixel(f)) {
    case 2: { const uint16_t s = static_cast<uint16_t>(v); std::memcpy(p, &s, 2); break; }
    case 3: p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break;
    case 4: std::memcpy(p, &v, 4); break;
    default: break;
  }
}

inline uint8_t* pixel_address(const Image& img, int x, int y) {
  return img.pixels + static_cast<intptr_t>(y) * img.pitch +
         static_cast<intptr_t>(x) * bytes_per_pixel(img.format);
}

// The red, green and blue of a 565 pixel widened to 8 bits each by bit replication, as
// decode widens them, with the top byte 0.
inline uint32_t rgb_of_565(uint16_t v) {
  const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// n stored pixels from src as decode gives them; 565, the full-screen modes' default, in
// straight-line arithmetic that the compiler vectorises.
inline void decode_row(Format f, const uint8_t* src, uint32_t* out, int n) {
  if (f == Format::R5G6B5) {
    for (int x = 0; x < n; ++x) {
      uint16_t v;
      std::memcpy(&v, src + 2 * x, 2);
      out[x] = 0xFF000000u | rgb_of_565(v);
    }
    return;
  }
  const int bpp = bytes_per_pixel(f);
  for (int x = 0; x < n; ++x) out[x] = decode(f, load_raw(src + x * bpp, f));
}

// Writes depth; the stencil byte of Z24S8 and the pad byte of Z24X8 are kept.
inline void write_depth(const Image& img, int x, int y, double d) {
  uint8_t* p = pixel_address(img, x, y);
  const uint32_t max = depth_max(img.format);
  const uint32_t keep = load_raw(p, img.format) & ~max;
  store_raw(p, img.format, keep | encode_depth(img.format, d));
}

}  // namespace raster
