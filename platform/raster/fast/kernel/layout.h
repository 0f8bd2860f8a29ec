// Target pixel layouts as the pipeline's last steps read them: a colour packed into the
// target's bits and a target pixel unpacked for blending, each written once for a layout
// read from the draw state (StateLayout) or fixed when compiled (FixedLayout: X8R8G8B8 and
// R5G6B5, whose loops keep the constants in the instructions; Plan::layout says which a
// state's target has). Channels are r, g, b, a.
#pragma once

#include "platform/raster/fast/kernel/lanes.h"

namespace raster::fast {
namespace {

// The draw state's layout arrays are a, r, g, b.
struct StateLayout {
  const DrawState& ds;
  static constexpr int INDEX[4] = {1, 2, 3, 0};
  TF_INLINE int bits(int k) const { return ds.bits[INDEX[k]]; }
  TF_INLINE int shift(int k) const { return ds.shift[INDEX[k]]; }
  TF_INLINE float max(int k) const { return ds.channel_max[INDEX[k]]; }
};

// BPP 4: X8R8G8B8; BPP 2: R5G6B5. Neither has alpha.
template <int BPP>
struct FixedLayout {
  static_assert(BPP == 4 || BPP == 2);
  static constexpr int BITS[4] = {BPP == 4 ? 8 : 5, BPP == 4 ? 8 : 6, BPP == 4 ? 8 : 5, 0};
  static constexpr int SHIFT[4] = {BPP == 4 ? 16 : 11, BPP == 4 ? 8 : 5, 0, 0};
  static constexpr int bits(int k) { return BITS[k]; }
  static constexpr int shift(int k) { return SHIFT[k]; }
  static constexpr float max(int k) { return static_cast<float>((1 << BITS[k]) - 1); }
};

// r, g, b, a in [0, 1] as the target's pixel, each channel rounded to its own bits.
template <int N, typename L>
TF_INLINE U<N> pack(const L& layout, const F<N> c[4]) {
  U<N> raw{};
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    if (layout.bits(k) == 0) continue;
    raw |= reinterpret_cast<U<N>>(__builtin_convertvector(saturate<N>(c[k]) * layout.max(k) + 0.5f, I<N>))
           << layout.shift(k);
  }
  return raw;
}

// The target's pixels as r, g, b, a in [0, 1]; a channel the target lacks reads 0, alpha 1.
template <int N, typename L>
TF_INLINE void unpack_target(const L& layout, U<N> old, F<N> dst[4]) {
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const int bits = layout.bits(k);
    if (bits == 0) {
      dst[k] = F<N>{} + (k == 3 ? 1.0f : 0.0f);
    } else {
      const uint32_t max = (1u << bits) - 1;
      dst[k] = __builtin_convertvector(reinterpret_cast<I<N>>((old >> layout.shift(k)) & max), F<N>) *
               (1.0f / layout.max(k));
    }
  }
}

}  // namespace
}  // namespace raster::fast
