// Depth as the reference stores it: quantised in double from the triangle's plane.
#pragma once

#include "platform/raster/fast/kernel/lanes.h"

namespace raster::fast {
namespace {

// The stored value of depth z, as the reference rounds it.
TF_INLINE uint32_t stored_depth(double z, uint32_t max) {
  return static_cast<uint32_t>(!(z > 0.0) ? 0.0 : z >= 1.0 ? static_cast<double>(max) : std::floor(z * max + 0.5));
}

// Depth as the reference stores it: round(z * max) from z in double, in chunks as wide as
// a double vector (eight lanes with AVX-512, four on the other paths).
template <int N>
TF_INLINE U<N> quantise_depth(const Triangle& t, const Group<N>& g, uint32_t max, bool exact) {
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
    for (int k = 0; k < N; ++k) {
      const int64_t x = g.x + (k & (g.w - 1)), y = g.y + (k >> shift_of(g.w));
      double z = 0;
      for (int i = 0; i < 3; ++i) {
        const int64_t e = t.a[i] * x + t.b[i] * y + t.c[i] + ((t.top_left >> i) & 1 ? 0 : 1);
        z += static_cast<double>(e) / t.area * t.z[i];
      }
      out[k] = stored_depth(z, max);
    }
    return out;
  }
  auto chunk = [&](FC xc, FC yc) {
    const DC row = t.z_at + t.z_dy * __builtin_convertvector(yc, DC);
    DC z = row + t.z_dx * __builtin_convertvector(xc, DC);
    z = z > 0.0 ? z : DC{} + 0.0;
    z = z < 1.0 ? z : DC{} + 1.0;
    const DC scaled = z * static_cast<double>(max) + 0.5;
    if (max <= 0xFFFFFFu) return __builtin_convertvector(scaled, IC);  // positive: truncation is the floor
    IC u;
    for (int k = 0; k < C; ++k) u[k] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(scaled[k])));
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
