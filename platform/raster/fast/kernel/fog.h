// Table fog in lanes: the factor (raster::fog_factor_of, ../../fog.h) from the draw's Fog,
// its exponential curves read from the fog table when that is exact enough, and the depth
// it reads (z, or w = 1/rhw).
#pragma once

#include "platform/raster/fast/kernel/lanes.h"
#include "platform/raster/fog.h"

namespace raster::fast {
namespace {

template <int N>
TF_INLINE F<N> fog_factor(const Fog& fog, F<N> d) {
  const auto ramp = [&](F<N> x) __attribute__((always_inline)) { return x * fog.linear_scale; };
  const auto exponential = [&](F<N> depth) __attribute__((always_inline)) {
    F<N> f;
    if (fog.use_table) {
      F<N> x = (depth - fog.table_origin) * fog.table_scale;
      x = x > 0.0f ? x : F<N>{} + 0.0f;
      x = x < static_cast<float>(FOG_TABLE_SIZE) ? x : F<N>{} + static_cast<float>(FOG_TABLE_SIZE);
      I<N> i = __builtin_convertvector(x, I<N>);
      i = i < FOG_TABLE_SIZE - 1 ? i : I<N>{} + (FOG_TABLE_SIZE - 1);
      const F<N> frac = x - __builtin_convertvector(i, F<N>);
      const F<N> f0 = gather<N>(fog.table, i), f1 = gather<N>(fog.table, i + 1);
      return f0 + frac * (f1 - f0);
    }
    TF_LANES
    for (int k = 0; k < N; ++k)
      f[k] = static_cast<float>(fog_exponential(fog.mode, static_cast<double>(fog.density), depth[k]));
    return f;
  };
  return fog_factor_of(fog.mode, d, fog.start, fog.end, ramp, exponential);
}

}  // namespace
}  // namespace raster::fast
