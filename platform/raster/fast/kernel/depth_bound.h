// The depth bound: the greatest stored depth of each 4 x 4 block of a tile, so that a
// triangle or block behind it is turned away unseen. The sixteen- and eight-lane kernels keep
// one.
#pragma once

#include "platform/raster/fast/kernel/depth.h"
#include "platform/raster/fast/kernel/memory.h"

namespace raster::fast {
namespace {

// The greatest stored depth of each 4 x 4 block of a tile, or a value above it: a
// triangle whose nearest depth lies beyond a block's bound fails a LESS, LESSEQUAL or EQUAL
// test on every pixel of the block, which is then skipped without being looked at. Kept for
// one depth buffer at a time, through every clear and depth write of the tile. Kept by the
// kernels whose block groups are whole 4 x 4 blocks (sixteen lanes) or halves of one (eight).
template <int N>
constexpr bool KEEPS_BOUND = N >= 8;

struct DepthBound {
  static constexpr int BLOCKS = TILE / 4;
  static constexpr uint32_t UNKNOWN = 0xFFFFFFFFu;
  const uint8_t* pixels = nullptr;
  intptr_t pitch = 0;
  uint32_t max = 0;
  uint32_t block[BLOCKS * BLOCKS];

  // Starts over, knowing nothing, when the buffer is another one.
  TF_INLINE void use(const Image& depth, uint32_t depth_max) {
    if (depth.pixels == pixels && depth.pitch == pitch && depth_max == max) return;
    pixels = depth.pixels;
    pitch = depth.pitch;
    max = depth_max;
    std::fill_n(block, BLOCKS * BLOCKS, UNKNOWN);
  }
  // Every pixel of the tile now holds v.
  TF_INLINE void set(const Image& depth, uint32_t depth_max, uint32_t v) {
    use(depth, depth_max);
    std::fill_n(block, BLOCKS * BLOCKS, v);
  }
  // The greatest bound of blocks [bx0, bx1) x [by0, by1): a row of blocks is one vector of
  // sixteen lanes, or two of eight.
  template <int N>
  TF_INLINE uint32_t most(int bx0, int by0, int bx1, int by1) const {
    static_assert(BLOCKS % N == 0, "a row of blocks is whole vectors");
    const I<N> lane = iota_i<N>();
    U<N> acc{};
    if constexpr (N == BLOCKS) {
      for (int by = by0; by < by1; ++by) {
        U<N> row;
        std::memcpy(&row, block + by * BLOCKS, sizeof row);
        acc = acc > row ? acc : row;
      }
      return greatest<N>(acc & reinterpret_cast<U<N>>((lane >= bx0) & (lane < bx1)));
    }
    for (int by = by0; by < by1; ++by) {
      for (int part = 0; part < BLOCKS; part += N) {
        U<N> row;
        std::memcpy(&row, block + by * BLOCKS + part, sizeof row);
        row &= reinterpret_cast<U<N>>((lane + part >= bx0) & (lane + part < bx1));
        acc = acc > row ? acc : row;
      }
    }
    return greatest<N>(acc);
  }
  // Blocks [bx0, bx1) x [by0, by1) of the tile may now hold values up to v.
  TF_INLINE void raise(int bx0, int by0, int bx1, int by1, uint32_t v) {
    for (int by = by0; by < by1; ++by)
      for (int bx = bx0; bx < bx1; ++bx) block[by * BLOCKS + bx] = std::max(block[by * BLOCKS + bx], v);
  }
};

// The nearest stored depth a triangle can produce, for the depth bound; 0 when it cannot
// be told cheaply (0 rejects nothing). Plane values inside the triangle lie between its
// corners' depths but for rounding, which the margin covers for slopes up to one a pixel.
TF_INLINE uint32_t nearest_depth(const DrawState& ds, const Triangle& t) {
  const uint32_t f = ds.state.zfunc;
  if (!ds.depth_test || t.exact_z || (f != CMP_LESS && f != CMP_LESSEQUAL && f != CMP_EQUAL)) return 0;
  if (!(std::fabs(t.z_dx) <= 1.0 && std::fabs(t.z_dy) <= 1.0)) return 0;
  const double z = t.z_min - 1e-9;
  return !(z > 0.0) ? 0 : z >= 1.0 ? ds.depth_max : static_cast<uint32_t>(std::floor(z * ds.depth_max + 0.5));
}

// A lower bound of the triangle's unquantised depth over the pixels of a w x h box at (x, y),
// from its plane, which is least at a corner; less a margin for rounding, as above.
TF_INLINE double near_bound(const Triangle& t, int x, int y, int w, int h) {
  const double dx = (t.z_dx >= 0.0 ? x : x + w - 1) - t.x0, dy = (t.z_dy >= 0.0 ? y : y + h - 1) - t.y0;
  return t.z_at + t.z_dy * dy + t.z_dx * dx - 1e-9;
}

// Whether depth no less than `lower` stores above `most` (the block bound): stored values
// are round(z * max) of z clamped to [0, 1]. Only for triangles nearest_depth answers for.
TF_INLINE bool behind_plane(double lower, uint32_t max, uint32_t most) {
  return std::min(lower, 1.0) * max >= most + 0.5;
}

}  // namespace
}  // namespace raster::fast
