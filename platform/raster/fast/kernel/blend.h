// Alpha blending: the source colour with the target's pixels by the draw's two factors,
// written once for any target layout (layout.h); a path that fixes the factors when compiled
// (the translucent layer's SRCALPHA over INVSRCALPHA) passes them as constants.
#pragma once

#include "platform/raster/fast/kernel/layout.h"

namespace raster::fast {
namespace {

// One blend factor of each channel, r, g, b, a, from the source colour c and the target's
// dst; a mode the device does not know is ONE for the source and ZERO for the target.
template <int N>
TF_INLINE void blend_factor(uint32_t mode, bool is_src, const F<N> c[4], const F<N> dst[4], F<N> out[4]) {
  const F<N> one = F<N>{} + 1.0f, zero = F<N>{} + 0.0f;
  switch (mode) {
    case BLEND_ZERO: for (int k = 0; k < 4; ++k) out[k] = zero; break;
    case BLEND_ONE: for (int k = 0; k < 4; ++k) out[k] = one; break;
    case BLEND_SRCCOLOR: for (int k = 0; k < 4; ++k) out[k] = c[k]; break;
    case BLEND_INVSRCCOLOR: for (int k = 0; k < 4; ++k) out[k] = 1.0f - c[k]; break;
    case BLEND_SRCALPHA: for (int k = 0; k < 4; ++k) out[k] = c[3]; break;
    case BLEND_INVSRCALPHA: for (int k = 0; k < 4; ++k) out[k] = 1.0f - c[3]; break;
    case BLEND_DESTALPHA: for (int k = 0; k < 4; ++k) out[k] = dst[3]; break;
    case BLEND_INVDESTALPHA: for (int k = 0; k < 4; ++k) out[k] = 1.0f - dst[3]; break;
    case BLEND_DESTCOLOR: for (int k = 0; k < 4; ++k) out[k] = dst[k]; break;
    case BLEND_INVDESTCOLOR: for (int k = 0; k < 4; ++k) out[k] = 1.0f - dst[k]; break;
    case BLEND_SRCALPHASAT: {
      const F<N> f = vmin<N>(c[3], 1.0f - dst[3]);
      out[0] = out[1] = out[2] = f;
      out[3] = one;
      break;
    }
    default:
      for (int k = 0; k < 4; ++k) out[k] = is_src ? one : zero;
  }
}

// c with the target's pixels `old` by the factors src and dest.
template <int N, typename L>
TF_INLINE void blend(const L& layout, uint32_t src, uint32_t dest, U<N> old, F<N> c[4]) {
  F<N> dst[4];
  unpack_target<N>(layout, old, dst);
  F<N> fs[4], fd[4];
  blend_factor<N>(src, true, c, dst, fs);
  blend_factor<N>(dest, false, c, dst, fd);
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) c[k] = saturate<N>(c[k] * fs[k] + dst[k] * fd[k]);
}

}  // namespace
}  // namespace raster::fast
