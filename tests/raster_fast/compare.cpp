/*
 * Measures how far two pictures are apart, saves a picture for viewing and supplies the list of
 * fast rasteriser set-ups to test. Both comparisons walk the size of the first image and read the
 * second at the same coordinates, so the second must be at least as large. Colour is judged with a
 * distance in channel steps, depth by exact equality. The two results are separate: comparing
 * colours leaves the depth count of Difference at zero.
 */
#include "tests/raster_fast/compare.h"

#include <cstdio>
#include <cstdlib>

#include "platform/raster/fast/fast.h"
#include "platform/raster/pixel.h"
#include "tests/raster/pixels.h"

namespace scene {

using namespace raster;

Difference compare_images(const Image& a, const Image& b) {
  Difference d;
  const pixel_detail::Layout l = pixel_detail::layout(a.format);
  const int bits[4] = {l.abits, l.rbits, l.gbits, l.bbits}, shift[4] = {l.ashift, l.rshift, l.gshift, l.bshift};
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const uint32_t ra = load_raw(pixel_address(a, x, y), a.format);
      const uint32_t rb = load_raw(pixel_address(b, x, y), b.format);
      int worst = 0;
      for (int k = 0; k < 4; ++k) {
        // A channel the format lacks is skipped, so differing unused bits do not count.
        if (bits[k] == 0) continue;
        const int m = (1 << bits[k]) - 1;
        // The distance is in the format's own steps: 0x8204 and 0x8A04 in R5G6B5 have red 16 and
        // 17, which is 1.
        const int diff = std::abs(int((ra >> shift[k]) & m) - int((rb >> shift[k]) & m));
        if (diff > worst) worst = diff;
      }
      ++d.pixels;
      if (worst > 1) ++d.over_one;
      // Strictly greater, so the position is that of the first pixel, row by row, with the largest
      // difference; it stays -1,-1 when the images agree.
      if (worst > d.worst) {
        d.worst = worst;
        d.worst_x = x;
        d.worst_y = y;
      }
    }
  }
  return d;
}

uint64_t compare_depth(const Image& a, const Image& b) {
  uint64_t n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (load_raw(pixel_address(a, x, y), a.format) != load_raw(pixel_address(b, x, y), b.format)) ++n;
  return n;
}

bool write_ppm(const Image& img, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", img.width, img.height);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const uint32_t c = read_colour(img, x, y);
      const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  return std::fclose(f) == 0;
}

const std::vector<FastVariant>& fast_variants() {
  using namespace raster::fast;
  // Built on the first call and kept, so the returned reference stays valid. The kernel pointers
  // refer to string literals and do not dangle.
  static const std::vector<FastVariant> variants = [] {
    std::vector<FastVariant> v;
    for (const char* kernel : {"sse2", "avx2", "avx512"})
      for (int threads : {1, 2}) v.push_back({std::string(kernel) + "_" + std::to_string(threads), kernel, threads, ALL_SWITCHES});
    for (const SwitchRow& o : SWITCHES)
      v.push_back({std::string("avx512_2_without_") + o.name, "avx512", 2, ALL_SWITCHES & ~o.bit});
    v.push_back({"avx512_2_without_all", "avx512", 2, 0});
    return v;
  }();
  return variants;
}

}  // namespace scene
