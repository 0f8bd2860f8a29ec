// What the rasterisers' scene tests build their triangles from: a seeded generator and a
// vertex with the defaults most scenes want.
#pragma once

#include <cstdint>

#include "platform/raster/raster.h"

namespace raster::test_scene {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
  float uniform(float lo, float hi) { return lo + (hi - lo) * (next() & 0xFFFFFF) / 16777216.0f; }
};

inline Vertex vtx(float x, float y, uint32_t colour, float z = 0.5f, float rhw = 1.0f, float u = 0, float v = 0) {
  return Vertex{x, y, z, rhw, colour, 0xFF000000u, u, v};
}

}  // namespace raster::test_scene
