// Table fog in lanes: the factor from the draw's Fog (a table or the formula of
// raster::fog_factor), and the depth it reads (z, or w = 1/rhw).
#pragma once

#include "platform/raster/fast/kernel/lanes.h"

namespace raster::fast {
namespace {

template <int N>
TF_INLINE F<N> fog_factor(const Fog& fog, F<N> d) {
  F<N> f;
  switch (fog.mode) {
    case FOG_LINEAR:
      if (fog.end == fog.start) return d < fog.end ? F<N>{} + 1.0f : F<N>{} + 0.0f;
      f = (fog.end - d) * fog.linear_scale;
      break;
    case FOG_EXP:
    case FOG_EXP2:
      if (fog.use_table) {
        F<N> x = (d - fog.table_origin) * fog.table_scale;
        x = x > 0.0f ? x : F<N>{} + 0.0f;
        x = x < static_cast<float>(FOG_TABLE_SIZE) ? x : F<N>{} + static_cast<float>(FOG_TABLE_SIZE);
        I<N> i = __builtin_convertvector(x, I<N>);
        i = i < FOG_TABLE_SIZE - 1 ? i : I<N>{} + (FOG_TABLE_SIZE - 1);
        const F<N> frac = x - __builtin_convertvector(i, F<N>);
        const F<N> f0 = gather<N>(fog.table, i), f1 = gather<N>(fog.table, i + 1);
        return f0 + frac * (f1 - f0);
      }
      TF_LANES
      for (int k = 0; k < N; ++k) {
        const double kd = static_cast<double>(fog.density) * d[k];
        f[k] = static_cast<float>(std::exp(fog.mode == FOG_EXP ? -kd : -kd * kd));
      }
      break;
    default:
      return F<N>{} + 1.0f;
  }
  f = f >= 0.0f ? f : F<N>{} + 0.0f;  // NaN fogs fully
  return f < 1.0f ? f : F<N>{} + 1.0f;
}

}  // namespace
}  // namespace raster::fast
