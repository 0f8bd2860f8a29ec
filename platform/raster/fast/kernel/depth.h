// Depth as the reference stores it: quantised in double from the triangle's plane.
#pragma once

#include "platform/raster/fast/kernel/lanes.h"

namespace raster::fast {
namespace {

// The stored value of depth z, as the reference rounds it.
TF_INLINE uint32_t stored_depth(double z, uint32_t max) {
  return static_cast<uint32_t>(!(z > 0.0) ? 0.0 : z >= 1.0 ? static_cast<double>(max) : std::floor(z * max + 0.5));
}

// Edge i of t at pixel (x, y) without the fill rule's bias (setup::Edge::value).
TF_INLINE int64_t edge_value(const Triangle& t, int i, int64_t x, int64_t y) {
  return t.a[i] * x + t.b[i] * y + t.c[i] + setup::fill_bias((t.top_left >> i) & 1);
}

// The stored depth at pixel (x, y) by the reference's own arithmetic: the edge values as
// barycentric weights.
TF_INLINE uint32_t exact_depth(const Triangle& t, int64_t x, int64_t y, uint32_t max) {
  double z = 0;
  for (int i = 0; i < 3; ++i) {
    z += static_cast<double>(edge_value(t, i, x, y)) / t.area * t.z[i];
  }
  return stored_depth(z, max);
}

// The depth plane of a triangle as one tile evaluates it: value(xs, ys) = at + dy * ys + dx * xs
// with xs, ys the offsets from the triangle's x0, y0. Within `tol` (in steps of the stored
// value) of a rounding tie the plane cannot tell which side the reference lands on.
struct DepthPlane {
  double at = 0;
  double tol = 0;
  bool exact = false;  // every value from the weights
};

// Depth as the reference stores it: round(z * max) from z in double, in chunks as wide as
// a double vector (eight lanes with AVX-512, four on the other paths). Values near a tie are
// taken from the weights, so every value is the reference's.
template <int N>
TF_INLINE U<N> quantise_depth(const Triangle& t, const Group<N>& g, uint32_t max, const DepthPlane& p) {
  const bool exact = p.exact;
#if defined(__AVX512F__)
  constexpr int C = N >= 8 ? 8 : 4;
#else
  constexpr int C = 4;
#endif
  using DC = typename Lanes<C>::D;
  using FC = typename Lanes<C>::F;
  using IC = typename Lanes<C>::I;
  if (exact) {
    U<N> out;
    TF_LANES
    for (int k = 0; k < N; ++k) out[k] = exact_depth(t, g.x + (k & (g.w - 1)), g.y + (k >> shift_of(g.w)), max);
    return out;
  }
  using LC = typename Lanes<C>::L;
  auto chunk = [&](FC xc, FC yc) __attribute__((always_inline)) {
    const DC row = p.at + t.z_dy * __builtin_convertvector(yc, DC);
    DC z = row + t.z_dx * __builtin_convertvector(xc, DC);
    z = z > 0.0 ? z : DC{} + 0.0;
    z = z < 1.0 ? z : DC{} + 1.0;
    const DC scaled = z * static_cast<double>(max) + 0.5;
    IC u;
    LC near;
    if (max <= 0xFFFFFFu) {
      u = __builtin_convertvector(scaled, IC);  // positive: truncation is the floor
      const DC frac = scaled - __builtin_convertvector(u, DC);
      near = (frac < p.tol) | (frac > 1.0 - p.tol);
    } else {
      TF_LANES
      for (int k = 0; k < C; ++k) {
        const int64_t q = static_cast<int64_t>(scaled[k]);
        const double frac = scaled[k] - static_cast<double>(q);
        u[k] = static_cast<int32_t>(static_cast<uint32_t>(q));
        near[k] = frac < p.tol || frac > 1.0 - p.tol ? -1 : 0;  // a mask, as the vector compare gives
      }
    }
    if (any<C>(__builtin_convertvector(near, IC))) [[unlikely]] {
      TF_LANES
      for (int k = 0; k < C; ++k)
        if (near[k])
          u[k] = static_cast<int32_t>(exact_depth(t, t.x0 + static_cast<int64_t>(xc[k]), t.y0 + static_cast<int64_t>(yc[k]), max));
    }
    return u;
  };
  // Halves split and joined in registers: a round trip through memory in pieces stalls
  // the load on the stores it spans.
  if constexpr (C == N) {
    return reinterpret_cast<U<N>>(chunk(g.xs, g.ys));
  } else {
    static_assert(2 * C == N, "a group is one or two chunks");
    if constexpr (N == 8) {
      const IC lo = chunk(__builtin_shufflevector(g.xs, g.xs, 0, 1, 2, 3), __builtin_shufflevector(g.ys, g.ys, 0, 1, 2, 3));
      const IC hi = chunk(__builtin_shufflevector(g.xs, g.xs, 4, 5, 6, 7), __builtin_shufflevector(g.ys, g.ys, 4, 5, 6, 7));
      return reinterpret_cast<U<N>>(__builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7));
    }
#if defined(__AVX512F__)
    if constexpr (N == 16) {
      const IC lo = chunk(__builtin_shufflevector(g.xs, g.xs, 0, 1, 2, 3, 4, 5, 6, 7),
                          __builtin_shufflevector(g.ys, g.ys, 0, 1, 2, 3, 4, 5, 6, 7));
      const IC hi = chunk(__builtin_shufflevector(g.xs, g.xs, 8, 9, 10, 11, 12, 13, 14, 15),
                          __builtin_shufflevector(g.ys, g.ys, 8, 9, 10, 11, 12, 13, 14, 15));
      return reinterpret_cast<U<N>>(
          __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
#endif
  }
}

// The greatest of the N lanes, unsigned.
template <int N>
TF_INLINE uint32_t greatest(U<N> v) {
  return static_cast<uint32_t>(reduce<N, true>(reinterpret_cast<I<N>>(v ^ 0x80000000u))) ^ 0x80000000u;
}

}  // namespace
}  // namespace raster::fast
