// Textures: addressing (wrap, mirror, clamp, border), point and bilinear samples, and the
// row window that serves a magnified, unrotated texture without gathers.
#pragma once

#include "platform/raster/fast/kernel/lanes.h"

namespace raster::fast {
namespace {

// Texel index under an address mode; `outside` marks border lanes.
template <int N>
TF_INLINE I<N> address(uint32_t mode, I<N> i, int n, I<N>& outside) {
  const bool pow2 = (n & (n - 1)) == 0;
  switch (mode) {
    case TADDRESS_MIRROR: {
      // Period of two sizes: the second copy runs backwards.
      I<N> m;
      if (pow2) {
        m = i & (2 * n - 1);
      } else {
        TF_LANES
        for (int k = 0; k < N; ++k) {
          int64_t v = static_cast<int64_t>(i[k]) % (2 * n);
          m[k] = static_cast<int32_t>(v < 0 ? v + 2 * n : v);
        }
      }
      return m < n ? m : (2 * n - 1) - m;
    }
    case TADDRESS_CLAMP: {
      const I<N> lo = i > 0 ? i : I<N>{} + 0;
      return lo < n - 1 ? lo : I<N>{} + (n - 1);
    }
    case TADDRESS_BORDER: {
      const I<N> out = (i < 0) | (i >= n);
      outside |= out;
      return out ? I<N>{} + 0 : i;
    }
    default: {
      if (pow2) return i & (n - 1);
      I<N> m;
      TF_LANES
      for (int k = 0; k < N; ++k) {
        const int32_t v = i[k] % n;
        m[k] = v < 0 ? v + n : v;
      }
      return m;
    }
  }
}

// Wrap and mirror on a power-of-two size in bit operations: the mirrored copy of m is
// its complement within the size, selected by the bit just above it.
template <int N>
TF_INLINE I<N> address_pow2(bool mirror, I<N> i, int log2n) {
  if (mirror) i ^= (i << (31 - log2n)) >> 31;
  return i & ((1 << log2n) - 1);
}

template <int N>
TF_INLINE U<N> fetch(const Texture& t, const Stage& s, I<N> i, I<N> j) {
  if (t.fast_address) {
    const I<N> x = address_pow2<N>(s.addressu == TADDRESS_MIRROR, i, t.log2w);
    const I<N> y = address_pow2<N>(s.addressv == TADDRESS_MIRROR, j, t.log2h);
    return gather<N>(t.texels, (y << t.log2pitch) + x) | t.alpha_or;
  }
  I<N> outside{};
  const I<N> x = address<N>(s.addressu, i, t.width, outside);
  const I<N> y = address<N>(s.addressv, j, t.height, outside);
  U<N> texel = gather<N>(t.texels, y * t.pitch + x) | t.alpha_or;
  if (s.addressu == TADDRESS_BORDER || s.addressv == TADDRESS_BORDER)
    texel = outside ? U<N>{} + s.bordercolor : texel;
  return texel;
}

// Texel coordinates far outside any texture would overflow the index; a few thousand
// repeats are indistinguishable from the limit.
template <int N>
TF_INLINE F<N> limit_coordinate(F<N> t) {
  const F<N> lim = F<N>{} + 1e9f;
  t = t == t ? t : F<N>{} + 0.0f;
  t = t < lim ? t : lim;
  return t > -lim ? t : -lim;
}

// Byte b of each lane, zero-extended: one byte shuffle where there is one, else a shift and
// a mask.
template <int N, int B>
TF_INLINE I<N> byte_of(U<N> t) {
#if defined(__AVX512BW__)
  if constexpr (N == 16) {
    // Byte B of each dword of a 128-bit lane; 0x80 zeroes the other three.
    const I<N> pick = (iota_i<N>() & 3) * 4 + static_cast<int32_t>(0x80808000u | B);
    return reinterpret_cast<I<N>>(_mm512_shuffle_epi8(reinterpret_cast<__m512i>(t), reinterpret_cast<__m512i>(pick)));
  }
#endif
#if defined(__AVX2__)
  if constexpr (N == 8) {
    const I<N> pick = (iota_i<N>() & 3) * 4 + static_cast<int32_t>(0x80808000u | B);
    return reinterpret_cast<I<N>>(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(t), reinterpret_cast<__m256i>(pick)));
  }
#endif
  return reinterpret_cast<I<N>>((t >> (8 * B)) & 0xFF);
}

// Channels as floats; converted as signed, which they fit, as one instruction does that
// on every instruction set.
template <int N>
TF_INLINE void unpack(U<N> t, F<N> out[4], int channels) {
  out[0] = __builtin_convertvector(byte_of<N, 2>(t), F<N>);
  out[1] = __builtin_convertvector(byte_of<N, 1>(t), F<N>);
  out[2] = __builtin_convertvector(reinterpret_cast<I<N>>(t & 0xFF), F<N>);
  if (channels == 4) out[3] = __builtin_convertvector(reinterpret_cast<I<N>>(t >> 24), F<N>);
}


// Where the columns x0i and x1i of a group fit in N neighbouring texels, as along a row of a
// magnified, unrotated texture (the program's background): the first of them and each
// lane's place among them, so that a group's texels come from one row load and two
// permutes instead of gathers, which this processor serves slowly.
template <int N>
TF_INLINE bool window_of(const Texture& t, I<N> x0i, I<N> x1i, int32_t& base, I<N>& k0, I<N>& k1) {
  if (t.width < N) return false;
  base = reduce<N, false>(vmin_i<N>(x0i, x1i));
  if (reduce<N, true>(vmax_i<N>(x0i, x1i)) - base >= N) return false;
  if (base > t.width - N) base = t.width - N;
  k0 = x0i - base;
  k1 = x1i - base;
  return true;
}

// The four bilinear texels of a window: rows r0 and r1 (texel offsets) from column base.
template <int N>
TF_INLINE void window_texels(const Texture& t, int32_t r0, int32_t r1, int32_t base, I<N> k0, I<N> k1, U<N>& t00,
                             U<N>& t10, U<N>& t01, U<N>& t11) {
  U<N> a, b;
  std::memcpy(&a, t.texels + r0 + base, sizeof a);
  std::memcpy(&b, t.texels + r1 + base, sizeof b);
  t00 = pick(a, reinterpret_cast<U<N>>(k0));
  t10 = pick(a, reinterpret_cast<U<N>>(k1));
  t01 = pick(b, reinterpret_cast<U<N>>(k0));
  t11 = pick(b, reinterpret_cast<U<N>>(k1));
}

// The four bilinear texels when every lane reads the same two rows and the columns make a
// window. False: the caller gathers.
template <int N>
TF_INLINE bool window_fetch(const Texture& t, I<N> r0, I<N> r1, I<N> x0i, I<N> x1i, U<N>& t00, U<N>& t10,
                            U<N>& t01, U<N>& t11) {
#if defined(__AVX2__)
  if constexpr (N >= 8) {
    const int32_t row0 = r0[0], row1 = r1[0];
    if (any<N>((r0 != row0) | (r1 != row1))) return false;
    int32_t base;
    I<N> k0, k1;
    if (!window_of<N>(t, x0i, x1i, base, k0, k1)) return false;
    window_texels<N>(t, row0, row1, base, k0, k1, t00, t10, t01, t11);
    return true;
  }
#endif
  (void)t, (void)r0, (void)r1, (void)x0i, (void)x1i, (void)t00, (void)t10, (void)t01, (void)t11;
  return false;
}

// One axis of a bilinear sample on a power-of-two size: the fraction towards the second
// texel and the two texels, addressed.
template <int N>
TF_INLINE void bilinear_axis(F<N> c, int size, bool mirror, int log2n, F<N>& frac, I<N>& i0, I<N>& i1) {
  // Measured from texel centres; the fraction comes from the same floored value as the
  // index, so the weights sum to one.
  const F<N> x = limit_coordinate<N>(c * static_cast<float>(size)) - 0.5f;
  const F<N> x0 = vfloor<N>(x);
  frac = x - x0;
  const I<N> i = __builtin_convertvector(x0, I<N>);
  i0 = address_pow2<N>(mirror, i, log2n);
  i1 = address_pow2<N>(mirror, i + 1, log2n);
}

// r, g, b (and a with four channels) in [0, 1] from the 2x2 texels around a point. The
// alpha lanes are set and read under the same channel count, which the compiler's
// uninitialised-use check cannot follow once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int N>
TF_INLINE void bilinear(U<N> t00, U<N> t10, U<N> t01, U<N> t11, uint32_t alpha_or, F<N> fx, F<N> fy, F<N> out[4],
                        int channels) {
  F<N> c00[4], c10[4], c01[4], c11[4];
  unpack<N>(t00 | alpha_or, c00, channels);
  unpack<N>(t10 | alpha_or, c10, channels);
  unpack<N>(t01 | alpha_or, c01, channels);
  unpack<N>(t11 | alpha_or, c11, channels);
  auto lerp = [&](int ch) {
    const F<N> top = c00[ch] + fx * (c10[ch] - c00[ch]);
    const F<N> bottom = c01[ch] + fx * (c11[ch] - c01[ch]);
    out[ch] = (top + fy * (bottom - top)) * (1.0f / 255.0f);
  };
  // Written out, not looped: a loop over a run-time channel count keeps the channels in
  // memory instead of registers.
  lerp(0);
  lerp(1);
  lerp(2);
  if (channels == 4) lerp(3);
}
#pragma GCC diagnostic pop

// r, g, b, a in [0, 1] of the stage's texture at (u, v).
template <int N>
TF_INLINE void sample(const Texture& t, const Stage& s, uint32_t filter, F<N> u, F<N> v, F<N> out[4],
                      bool want_alpha) {
  // Without an alpha channel (or nobody reading it) alpha is 1 and never filtered.
  const bool alpha = want_alpha && t.alpha_or == 0;
  if (!alpha) out[3] = F<N>{} + 1.0f;
  const int channels = alpha ? 4 : 3;
  const F<N> tu = limit_coordinate<N>(u * static_cast<float>(t.width));
  const F<N> tv = limit_coordinate<N>(v * static_cast<float>(t.height));
  const float k = 1.0f / 255.0f;
  if (filter != TFILTER_LINEAR) {
    const U<N> c = fetch<N>(t, s, __builtin_convertvector(vfloor<N>(tu), I<N>),
                            __builtin_convertvector(vfloor<N>(tv), I<N>));
    unpack<N>(c, out, channels);
    #pragma GCC unroll 4
    for (int ch = 0; ch < 3; ++ch) out[ch] *= k;
    if (channels == 4) out[3] *= k;
    return;
  }
  if (t.fast_address) {
    // Each of the two columns and two rows is addressed once.
    F<N> fx, fy;
    I<N> x0i, x1i, y0i, y1i;
    bilinear_axis<N>(u, t.width, s.addressu == TADDRESS_MIRROR, t.log2w, fx, x0i, x1i);
    bilinear_axis<N>(v, t.height, s.addressv == TADDRESS_MIRROR, t.log2h, fy, y0i, y1i);
    const I<N> r0 = y0i << t.log2pitch, r1 = y1i << t.log2pitch;
    U<N> t00, t10, t01, t11;
    if (!window_fetch<N>(t, r0, r1, x0i, x1i, t00, t10, t01, t11)) {
      if (t.blocks) {
        // Block, then texel within it; the parts never share a bit as the width is at least 4.
        auto column = [](I<N> x) { return ((x & ~3) << 2) | (x & 3); };
        auto row = [&](I<N> y) { return ((y & ~3) << t.log2w) | ((y & 3) << 2); };
        const I<N> c0 = column(x0i), c1 = column(x1i), b0 = row(y0i), b1 = row(y1i);
        t00 = gather<N>(t.blocks, b0 | c0);
        t10 = gather<N>(t.blocks, b0 | c1);
        t01 = gather<N>(t.blocks, b1 | c0);
        t11 = gather<N>(t.blocks, b1 | c1);
      } else {
        t00 = gather<N>(t.texels, r0 + x0i);
        t10 = gather<N>(t.texels, r0 + x1i);
        t01 = gather<N>(t.texels, r1 + x0i);
        t11 = gather<N>(t.texels, r1 + x1i);
      }
    }
    bilinear<N>(t00, t10, t01, t11, t.alpha_or, fx, fy, out, channels);
    return;
  }
  // The 2x2 texels around the point, measured from texel centres, as above.
  const F<N> x = tu - 0.5f, y = tv - 0.5f;
  const F<N> x0 = vfloor<N>(x), y0 = vfloor<N>(y);
  const F<N> fx = x - x0, fy = y - y0;
  const I<N> i = __builtin_convertvector(x0, I<N>), j = __builtin_convertvector(y0, I<N>);
  bilinear<N>(fetch<N>(t, s, i, j), fetch<N>(t, s, i + 1, j), fetch<N>(t, s, i, j + 1), fetch<N>(t, s, i + 1, j + 1),
              0, fx, fy, out, channels);
}

}  // namespace
}  // namespace raster::fast
