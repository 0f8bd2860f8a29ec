// Small scenes for the rasteriser tests: surfaces that own their pixels, quads, the state a
// new device starts with, and a picture of the target written when a test fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/raster/pixel.h"
#include "platform/raster/raster.h"
#include "tests/raster/pixels.h"

namespace raster::test {

// A surface with deliberately padded rows, so that a rasteriser ignoring the pitch shows.
struct Surface {
  std::vector<uint8_t> memory;
  Image image;

  Surface(int width, int height, Format format) {
    const int pitch = width * bytes_per_pixel(format) + 12;
    memory.assign(static_cast<size_t>(pitch) * height, 0);
    image = {memory.data(), pitch, width, height, format};
  }
  uint32_t colour(int x, int y) const { return read_colour(image, x, y); }
  uint32_t raw(int x, int y) const { return load_raw(pixel_address(image, x, y), image.format); }
  void fill_colour(uint32_t argb) {
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) write_colour(image, x, y, argb);
  }
  void fill_depth(double z) {
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) write_depth(image, x, y, z);
  }
};

// The pixel state of a new device: stage 0 modulates texture and diffuse, alpha from the
// texture; the viewport covers the target.
inline State device_state(int width, int height) {
  State s;
  s.stages[0].colorop = TOP_MODULATE;
  s.stages[0].alphaop = TOP_SELECTARG1;
  s.viewport = {0, 0, width, height, 0.0f, 1.0f};
  return s;
}

inline Vertex vertex(float x, float y, float z = 0.5f, float rhw = 1.0f, uint32_t diffuse = 0xFFFFFFFF,
                     uint32_t specular = 0, float u = 0.0f, float v = 0.0f) {
  return {x, y, z, rhw, diffuse, specular, u, v};
}

// A rectangle as a 4-vertex strip, clockwise on screen: top-left, top-right, bottom-left,
// bottom-right; u runs 0..1 left to right and v top to bottom.
inline std::vector<Vertex> quad(float x0, float y0, float x1, float y1, Vertex proto = vertex(0, 0)) {
  std::vector<Vertex> v(4, proto);
  const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    v[i].sx = xs[i];
    v[i].sy = ys[i];
    v[i].tu = (i & 1) ? 1.0f : 0.0f;
    v[i].tv = (i & 2) ? 1.0f : 0.0f;
  }
  return v;
}

inline void draw(Rasteriser& r, const State& state, const std::vector<Vertex>& v, Primitive p,
                 const Image& target, const Image& depth = Image{}) {
  DrawCall call;
  call.primitive = p;
  call.vertices = v.data();
  call.vertex_count = static_cast<uint32_t>(v.size());
  call.state = state;
  call.target = target;
  call.depth = depth;
  r.draw(call);
  r.flush();
}

// Per-channel distance of two 0xAARRGGBB colours, alpha ignored.
inline int rgb_distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    d = std::max(d, ca > cb ? ca - cb : cb - ca);
  }
  return d;
}

// Writes an image as a binary PPM.
inline bool write_ppm(const Image& img, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", img.width, img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const uint32_t c = is_colour_format(img.format)
                             ? read_colour(img, x, y)
                             : 0x010101u * static_cast<uint32_t>(read_depth(img, x, y) * 255.0 + 0.5);
      const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
      std::fwrite(rgb, 1, 3, f);
    }
  return std::fclose(f) == 0;
}

// Keeps the picture of a failed test in the build folder: <suite>.<test>.ppm.
inline void save_if_failed(const Image& img, const char* suffix = "") {
  if (!::testing::Test::HasFailure() || img.pixels == nullptr) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string path = std::string(TF_RASTER_TEST_OUTPUT) + "/" + name + ".ppm";
  if (write_ppm(img, path)) std::fprintf(stderr, "picture of the failure: %s\n", path.c_str());
}

}  // namespace raster::test
