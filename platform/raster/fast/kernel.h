// The tile kernel, written once for N lanes and compiled once a lane width (kernel_sse2.cpp,
// kernel_avx2.cpp, kernel_avx512.cpp) with that width's instruction set. Everything here has internal linkage:
// the two copies are built with different instruction sets and must never be merged by the
// linker. Only the entry points named in fast.h leave this file.
//
// A lane group is N pixels of one row starting at a multiple of N from the tile's left edge,
// so it never crosses into a neighbour tile. Per group: coverage from the fixed-point edges,
// depth test (in double, exactly as stored), then the pixel pipeline in the order the device
// defines it: texture stages, specular, fog, alpha test, depth write, blending, colour write.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/raster/fast/fast.h"

// The helpers are small and called once a lane group; a call would spill every vector.
#define TF_INLINE inline __attribute__((always_inline))

namespace raster::fast {
namespace {

template <int N>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * N)));
  typedef int32_t I __attribute__((vector_size(4 * N)));
  typedef uint32_t U __attribute__((vector_size(4 * N)));
  typedef uint16_t H __attribute__((vector_size(2 * N)));
  typedef double D __attribute__((vector_size(8 * N)));
  typedef int64_t L __attribute__((vector_size(8 * N)));
};

template <int N> using F = typename Lanes<N>::F;
template <int N> using I = typename Lanes<N>::I;
template <int N> using U = typename Lanes<N>::U;

template <int N>
TF_INLINE F<N> iota_f() {
  F<N> r;
  for (int i = 0; i < N; ++i) r[i] = static_cast<float>(i);
  return r;
}

template <int N>
TF_INLINE I<N> iota_i() {
  I<N> r;
  for (int i = 0; i < N; ++i) r[i] = i;
  return r;
}

template <int N>
TF_INLINE bool any(I<N> m) {
#if defined(__AVX__)
  if constexpr (N == 8) return !_mm256_testz_si256(reinterpret_cast<__m256i>(m), reinterpret_cast<__m256i>(m));
#endif
#if defined(__AVX512F__)
  if constexpr (N == 16) return _mm512_test_epi32_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m)) != 0;
#endif
  if constexpr (N == 4) return _mm_movemask_epi8(reinterpret_cast<__m128i>(m)) != 0;
  int32_t acc = 0;
  for (int i = 0; i < N; ++i) acc |= m[i];
  return acc != 0;
}

template <int N>
TF_INLINE F<N> vfloor(F<N> x) {
  const F<N> t = __builtin_convertvector(__builtin_convertvector(x, I<N>), F<N>);
  return t > x ? t - 1.0f : t;
}

template <int N>
TF_INLINE F<N> saturate(F<N> x) {
  x = x > 0.0f ? x : F<N>{} + 0.0f;  // NaN goes to 0
  return x < 1.0f ? x : F<N>{} + 1.0f;
}

template <int N>
TF_INLINE F<N> vmin(F<N> a, F<N> b) { return a < b ? a : b; }

template <int N>
TF_INLINE U<N> gather(const uint32_t* base, I<N> index) {
#if defined(__AVX2__)
  if constexpr (N == 8)
    return reinterpret_cast<U<N>>(_mm256_i32gather_epi32(reinterpret_cast<const int*>(base),
                                                         reinterpret_cast<__m256i>(index), 4));
#endif
#if defined(__AVX512F__)
  if constexpr (N == 16)
    return reinterpret_cast<U<N>>(_mm512_i32gather_epi32(reinterpret_cast<__m512i>(index), base, 4));
#endif
  U<N> r;
  for (int i = 0; i < N; ++i) r[i] = base[index[i]];
  return r;
}

template <int N>
TF_INLINE F<N> gather(const float* base, I<N> index) {
#if defined(__AVX2__)
  if constexpr (N == 8)
    return reinterpret_cast<F<N>>(_mm256_i32gather_ps(base, reinterpret_cast<__m256i>(index), 4));
#endif
#if defined(__AVX512F__)
  if constexpr (N == 16) return reinterpret_cast<F<N>>(_mm512_i32gather_ps(reinterpret_cast<__m512i>(index), base, 4));
#endif
  F<N> r;
  for (int i = 0; i < N; ++i) r[i] = base[index[i]];
  return r;
}

// N pixels of 2, 3 or 4 bytes; only the first `valid` are read or written, the others are
// past the surface's right edge.
template <int N>
TF_INLINE U<N> load_pixels(const uint8_t* p, int bpp, int valid) {
  // A whole group straight into a register; a part through a zeroed copy.
  if (bpp == 4) {
    U<N> r;
    if (valid == N) {
      std::memcpy(&r, p, 4 * N);
      return r;
    }
    r = U<N>{};
    std::memcpy(&r, p, 4 * static_cast<size_t>(valid));
    return r;
  }
  if (bpp == 2) {
    typename Lanes<N>::H h;
    if (valid == N) {
#if defined(__AVX512F__)
      // One widening load; the generic conversion takes two halves and a join.
      if constexpr (N == 16)
        return reinterpret_cast<U<N>>(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
#endif
      std::memcpy(&h, p, 2 * N);
      return __builtin_convertvector(h, U<N>);
    }
    h = typename Lanes<N>::H{};
    std::memcpy(&h, p, 2 * static_cast<size_t>(valid));
    return __builtin_convertvector(h, U<N>);
  }
  U<N> r{};
  for (int i = 0; i < valid; ++i)
    r[i] = uint32_t(p[3 * i]) | (uint32_t(p[3 * i + 1]) << 8) | (uint32_t(p[3 * i + 2]) << 16);
  return r;
}

template <int N>
TF_INLINE void store_pixels(uint8_t* p, int bpp, int valid, U<N> v) {
  if (bpp == 4) {
    if (valid == N) std::memcpy(p, &v, 4 * N);
    else std::memcpy(p, &v, 4 * static_cast<size_t>(valid));
  } else if (bpp == 2) {
#if defined(__AVX512F__)
    if constexpr (N == 16) {
      if (valid == N) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(reinterpret_cast<__m512i>(v)));
        return;
      }
    }
#endif
    const typename Lanes<N>::H h = __builtin_convertvector(v, typename Lanes<N>::H);
    if (valid == N) std::memcpy(p, &h, 2 * N);
    else std::memcpy(p, &h, 2 * static_cast<size_t>(valid));
  } else {
    for (int i = 0; i < valid; ++i) {
      p[3 * i] = uint8_t(v[i]);
      p[3 * i + 1] = uint8_t(v[i] >> 8);
      p[3 * i + 2] = uint8_t(v[i] >> 16);
    }
  }
}

// log2 of a group's width, a power of two: a division by it would cost tens of cycles.
TF_INLINE int shift_of(int w) { return __builtin_ctz(static_cast<unsigned>(w)); }

// A group's pixels of an image: one row of N, or a block `w` wide over N / w rows (lane
// k at column k % w of row k / w). Only pixels inside the image are read or written.
template <int N>
TF_INLINE U<N> load_group(const Image& img, int bpp, int x, int y, int w) {
  const uint8_t* p = img.pixels + static_cast<intptr_t>(y) * img.pitch + static_cast<intptr_t>(x) * bpp;
  const int cols = img.width - x < w ? img.width - x : w;
  if (w == N) return load_pixels<N>(p, bpp, cols);
  const int rows = img.height - y < N >> shift_of(w) ? img.height - y : N >> shift_of(w);
#if defined(__AVX512F__)
  if constexpr (N == 16) {
    // A whole 4 x 4 block: four row loads put together in registers.
    if (w == 4 && cols == 4 && rows == 4) {
      const intptr_t pitch = img.pitch;
      if (bpp == 4) {
        __m512i r = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        r = _mm512_inserti32x4(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pitch)), 1);
        r = _mm512_inserti32x4(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * pitch)), 2);
        r = _mm512_inserti32x4(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * pitch)), 3);
        return reinterpret_cast<U<N>>(r);
      }
      if (bpp == 2) {
        const __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)));
        const __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * pitch)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 3 * pitch)));
        return reinterpret_cast<U<N>>(_mm512_cvtepu16_epi32(_mm256_set_m128i(b, a)));
      }
    }
  }
#endif
  if (bpp == 4) {
    U<N> r{};
    for (int row = 0; row < rows; ++row)
      std::memcpy(reinterpret_cast<uint32_t*>(&r) + row * w, p + static_cast<intptr_t>(row) * img.pitch,
                  4 * static_cast<size_t>(cols));
    return r;
  }
  if (bpp == 2) {
    typename Lanes<N>::H h{};
    for (int row = 0; row < rows; ++row)
      std::memcpy(reinterpret_cast<uint16_t*>(&h) + row * w, p + static_cast<intptr_t>(row) * img.pitch,
                  2 * static_cast<size_t>(cols));
    return __builtin_convertvector(h, U<N>);
  }
  U<N> r{};
  for (int row = 0; row < rows; ++row) {
    const U<N> part = load_pixels<N>(p + static_cast<intptr_t>(row) * img.pitch, bpp, cols);
    for (int k = 0; k < cols; ++k) r[row * w + k] = part[k];
  }
  return r;
}

template <int N>
TF_INLINE void store_group(const Image& img, int bpp, int x, int y, int w, U<N> v) {
  uint8_t* p = img.pixels + static_cast<intptr_t>(y) * img.pitch + static_cast<intptr_t>(x) * bpp;
  const int cols = img.width - x < w ? img.width - x : w;
  if (w == N) return store_pixels<N>(p, bpp, cols, v);
  const int rows = img.height - y < N >> shift_of(w) ? img.height - y : N >> shift_of(w);
#if defined(__AVX512F__)
  if constexpr (N == 16) {
    if (w == 4 && cols == 4 && rows == 4) {
      const intptr_t pitch = img.pitch;
      const __m512i r = reinterpret_cast<__m512i>(v);
      if (bpp == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_castsi512_si128(r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + pitch), _mm512_extracti32x4_epi32(r, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * pitch), _mm512_extracti32x4_epi32(r, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 3 * pitch), _mm512_extracti32x4_epi32(r, 3));
        return;
      }
      if (bpp == 2) {
        const __m256i h = _mm512_cvtepi32_epi16(r);
        const __m128i a = _mm256_castsi256_si128(h), b = _mm256_extracti128_si256(h, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), a);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + pitch), _mm_unpackhi_epi64(a, a));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 2 * pitch), b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 3 * pitch), _mm_unpackhi_epi64(b, b));
        return;
      }
    }
  }
#endif
  if (bpp == 4) {
    for (int row = 0; row < rows; ++row)
      std::memcpy(p + static_cast<intptr_t>(row) * img.pitch, reinterpret_cast<const uint32_t*>(&v) + row * w,
                  4 * static_cast<size_t>(cols));
    return;
  }
  if (bpp == 2) {
    const typename Lanes<N>::H h = __builtin_convertvector(v, typename Lanes<N>::H);
    for (int row = 0; row < rows; ++row)
      std::memcpy(p + static_cast<intptr_t>(row) * img.pitch, reinterpret_cast<const uint16_t*>(&h) + row * w,
                  2 * static_cast<size_t>(cols));
    return;
  }
  for (int row = 0; row < rows; ++row) {
    U<N> part{};
    for (int k = 0; k < cols; ++k) part[k] = v[row * w + k];
    store_pixels<N>(p + static_cast<intptr_t>(row) * img.pitch, bpp, cols, part);
  }
}

// Stores the lanes m of a group and leaves the others' pixels untouched. With AVX-512 the
// stores are masked, so nothing is read: the old pixels would have to be loaded first, and
// a load of what the last group just stored waits for it.
template <int N>
TF_INLINE void store_group_masked(const Image& img, int bpp, int x, int y, int w, U<N> v, I<N> m) {
#if defined(__AVX512F__)
  if constexpr (N == 16) {
    if (bpp == 4 || bpp == 2) {
      uint8_t* p = img.pixels + static_cast<intptr_t>(y) * img.pitch + static_cast<intptr_t>(x) * bpp;
      const int cols = img.width - x < w ? img.width - x : w;
      const unsigned k = _mm512_movepi32_mask(reinterpret_cast<__m512i>(m));
      const unsigned row_bits = (1u << cols) - 1;
      const __m512i r = reinterpret_cast<__m512i>(v);
      if (w == N) {
        if (bpp == 4) _mm512_mask_storeu_epi32(p, static_cast<__mmask16>(k & row_bits), r);
        else _mm256_mask_storeu_epi16(p, static_cast<__mmask16>(k & row_bits), _mm512_cvtepi32_epi16(r));
        return;
      }
      if (w == 4) {
        const int rows = img.height - y < 4 ? img.height - y : 4;
        const intptr_t pitch = img.pitch;
        if (rows == 4 && cols == 4) {
          // The whole block: four stores, some perhaps of no lane, and no branch on which
          // rows have any, which no predictor could learn.
          if (bpp == 4) {
            _mm_mask_storeu_epi32(p, static_cast<__mmask8>(k), _mm512_castsi512_si128(r));
            _mm_mask_storeu_epi32(p + pitch, static_cast<__mmask8>(k >> 4), _mm512_extracti32x4_epi32(r, 1));
            _mm_mask_storeu_epi32(p + 2 * pitch, static_cast<__mmask8>(k >> 8), _mm512_extracti32x4_epi32(r, 2));
            _mm_mask_storeu_epi32(p + 3 * pitch, static_cast<__mmask8>(k >> 12), _mm512_extracti32x4_epi32(r, 3));
          } else {
            const __m256i h = _mm512_cvtepi32_epi16(r);
            const __m128i a = _mm256_castsi256_si128(h), b = _mm256_extracti128_si256(h, 1);
            _mm_mask_storeu_epi16(p, static_cast<__mmask8>(k & 15), a);
            _mm_mask_storeu_epi16(p + pitch - 8, static_cast<__mmask8>((k >> 4 & 15) << 4), a);
            _mm_mask_storeu_epi16(p + 2 * pitch, static_cast<__mmask8>(k >> 8 & 15), b);
            _mm_mask_storeu_epi16(p + 3 * pitch - 8, static_cast<__mmask8>((k >> 12 & 15) << 4), b);
          }
          return;
        }
        const __m256i h = bpp == 2 ? _mm512_cvtepi32_epi16(r) : __m256i{};
        for (int row = 0; row < rows; ++row) {
          const __mmask8 rk = static_cast<__mmask8>((k >> (4 * row)) & row_bits);
          if (!rk) continue;
          uint8_t* d = p + row * pitch;
          if (bpp == 4) {
            __m128i part;
            switch (row) {
              case 0: part = _mm512_extracti32x4_epi32(r, 0); break;
              case 1: part = _mm512_extracti32x4_epi32(r, 1); break;
              case 2: part = _mm512_extracti32x4_epi32(r, 2); break;
              default: part = _mm512_extracti32x4_epi32(r, 3); break;
            }
            _mm_mask_storeu_epi32(d, rk, part);
          } else {
            const __m128i half = row < 2 ? _mm256_castsi256_si128(h) : _mm256_extracti128_si256(h, 1);
            const __m128i part = row & 1 ? _mm_unpackhi_epi64(half, half) : half;
            _mm_mask_storeu_epi16(d, rk, part);
          }
        }
        return;
      }
    }
  }
#endif
  store_group<N>(img, bpp, x, y, w, m ? v : load_group<N>(img, bpp, x, y, w));
}

template <int N, typename T>
TF_INLINE I<N> compare(uint32_t func, T incoming, T stored) {
  switch (func) {
    case CMP_NEVER:        return I<N>{} + 0;
    case CMP_LESS:         return incoming < stored;
    case CMP_EQUAL:        return incoming == stored;
    case CMP_LESSEQUAL:    return incoming <= stored;
    case CMP_GREATER:      return incoming > stored;
    case CMP_NOTEQUAL:     return incoming != stored;
    case CMP_GREATEREQUAL: return incoming >= stored;
    default:               return I<N>{} - 1;
  }
}

// ---- Textures -------------------------------------------------------------------------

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

template <int N>
TF_INLINE I<N> vmin_i(I<N> a, I<N> b) { return a < b ? a : b; }
template <int N>
TF_INLINE I<N> vmax_i(I<N> a, I<N> b) { return a > b ? a : b; }

// The least (or, with Max, the greatest) of the N lanes.
template <int N, bool Max>
TF_INLINE int32_t reduce(I<N> v) {
  if constexpr (N >= 16) {
    const I<N> s = __builtin_shuffle(v, (iota_i<N>() + 8) & (N - 1));
    v = Max ? vmax_i<N>(v, s) : vmin_i<N>(v, s);
  }
  if constexpr (N >= 8) {
    const I<N> s = __builtin_shuffle(v, (iota_i<N>() + 4) & (N - 1));
    v = Max ? vmax_i<N>(v, s) : vmin_i<N>(v, s);
  }
  const I<N> s2 = __builtin_shuffle(v, (iota_i<N>() + 2) & (N - 1));
  v = Max ? vmax_i<N>(v, s2) : vmin_i<N>(v, s2);
  const I<N> s1 = __builtin_shuffle(v, (iota_i<N>() + 1) & (N - 1));
  v = Max ? vmax_i<N>(v, s1) : vmin_i<N>(v, s1);
  return v[0];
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
  t00 = __builtin_shuffle(a, reinterpret_cast<U<N>>(k0));
  t10 = __builtin_shuffle(a, reinterpret_cast<U<N>>(k1));
  t01 = __builtin_shuffle(b, reinterpret_cast<U<N>>(k0));
  t11 = __builtin_shuffle(b, reinterpret_cast<U<N>>(k1));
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

// ---- Stages ----------------------------------------------------------------------------

TF_INLINE bool known_op(uint32_t op) { return op >= TOP_SELECTARG1 && op <= TOP_BLENDCURRENTALPHA; }
TF_INLINE bool reads_texture(uint32_t arg) { return (arg & TA_SELECTMASK) == TA_TEXTURE; }

template <int N>
struct StageArgs {
  F<N> current[4], diffuse[4], specular[4], texture[4], tfactor[4];
};

template <int N>
TF_INLINE void select_arg(uint32_t arg, const StageArgs<N>& a, F<N> out[4]) {
  const F<N>* src;
  switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE:  src = a.diffuse; break;
    case TA_TEXTURE:  src = a.texture; break;
    case TA_TFACTOR:  src = a.tfactor; break;
    case TA_SPECULAR: src = a.specular; break;
    default:          src = a.current; break;
  }
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) out[k] = (arg & TA_COMPLEMENT) ? 1.0f - src[k] : src[k];
  if (arg & TA_ALPHAREPLICATE) out[0] = out[1] = out[2] = out[3];
}

template <int N>
TF_INLINE F<N> combine(uint32_t op, F<N> a1, F<N> a2, F<N> blend_alpha, F<N> texture_alpha) {
  switch (op) {
    case TOP_SELECTARG1:          return a1;
    case TOP_SELECTARG2:          return a2;
    case TOP_MODULATE:            return a1 * a2;
    case TOP_MODULATE2X:          return saturate<N>(2.0f * a1 * a2);
    case TOP_MODULATE4X:          return saturate<N>(4.0f * a1 * a2);
    case TOP_ADD:                 return saturate<N>(a1 + a2);
    case TOP_ADDSIGNED:           return saturate<N>(a1 + a2 - 0.5f);
    case TOP_ADDSIGNED2X:         return saturate<N>(2.0f * (a1 + a2 - 0.5f));
    case TOP_SUBTRACT:            return saturate<N>(a1 - a2);
    case TOP_ADDSMOOTH:           return saturate<N>(a1 + a2 - a1 * a2);
    case TOP_BLENDDIFFUSEALPHA:
    case TOP_BLENDTEXTUREALPHA:
    case TOP_BLENDFACTORALPHA:
    case TOP_BLENDCURRENTALPHA:   return a1 * blend_alpha + a2 * (1.0f - blend_alpha);
    case TOP_BLENDTEXTUREALPHAPM: return saturate<N>(a1 + a2 * (1.0f - texture_alpha));
    default:                      return a2;
  }
}

template <int N>
TF_INLINE F<N> blend_alpha_for(uint32_t op, const StageArgs<N>& a) {
  switch (op) {
    case TOP_BLENDDIFFUSEALPHA: return a.diffuse[3];
    case TOP_BLENDTEXTUREALPHA: return a.texture[3];
    case TOP_BLENDFACTORALPHA:  return a.tfactor[3];
    case TOP_BLENDCURRENTALPHA: return a.current[3];
    default:                    return F<N>{};
  }
}

// ---- Fog -------------------------------------------------------------------------------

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

// ---- Pixels ----------------------------------------------------------------------------

// N pixels shaded together: a row of N, or for small triangles a block w wide, which
// wastes fewer lanes on pixels outside the triangle.
template <int N>
struct Group {
  int x, y;        // top-left pixel
  int w;           // N: one row; else the block's width
  I<N> mask;       // covered lanes
  F<N> xs, ys;     // x - x0 and y - y0 of each lane
};

template <int N>
TF_INLINE F<N> eval(const Plane& p, const Group<N>& g) {
  return (p.at + p.dy * g.ys) + p.dx * g.xs;
}

// Every stage operation and argument, for states off the common path.
template <int N>
TF_INLINE void generic_stages(const DrawState& ds, const Triangle& t, const Group<N>& g, F<N> u, F<N> v,
                              StageArgs<N>& a) {
  const State& s = ds.state;
  for (int i = 0; i < ds.stage_count; ++i) {
    const Stage& st = s.stages[i];
    const Texture& tex = ds.textures[i];
    const bool has_texture = tex.texels != nullptr;
    if (has_texture) {
      if (st.minfilter == st.magfilter) {
        sample<N>(tex, st, st.magfilter, u, v, a.texture, true);
      } else {
        // Minified where one pixel step moves more than a texel, right or down.
        Group<N> right = g, below = g;
        right.xs += 1.0f;
        below.ys += 1.0f;
        auto footprint = [&](const Group<N>& o) {
          const F<N> iq = 1.0f / eval<N>(t.plane[A_Q], o);
          const F<N> du = (eval<N>(t.plane[A_U], o) * iq - u) * static_cast<float>(tex.width);
          const F<N> dv = (eval<N>(t.plane[A_V], o) * iq - v) * static_cast<float>(tex.height);
          return du * du + dv * dv;
        };
        const F<N> fr = footprint(right), fb = footprint(below);
        const I<N> minified = (fr > fb ? fr : fb) > 1.0f;
        F<N> mag[4] = {}, min[4] = {};  // all four set by sample; the compiler cannot see it
        sample<N>(tex, st, st.magfilter, u, v, mag, true);
        sample<N>(tex, st, st.minfilter, u, v, min, true);
        #pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) a.texture[k] = minified ? min[k] : mag[k];
      }
    } else {
      #pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) a.texture[k] = F<N>{} + 1.0f;
    }

    F<N> out[4] = {a.current[0], a.current[1], a.current[2], a.current[3]};
    if (known_op(st.colorop)) {
      F<N> c1[4], c2[4];
      select_arg<N>(st.colorarg1, a, c1);
      select_arg<N>(st.colorarg2, a, c2);
      const F<N> ba = blend_alpha_for<N>(st.colorop, a);
      #pragma GCC unroll 4
      for (int k = 0; k < 3; ++k) out[k] = combine<N>(st.colorop, c1[k], c2[k], ba, a.texture[3]);
    }
    const bool alpha_needs_texture = reads_texture(st.alphaarg1) || reads_texture(st.alphaarg2) ||
                                     st.alphaop == TOP_BLENDTEXTUREALPHA ||
                                     st.alphaop == TOP_BLENDTEXTUREALPHAPM;
    if (known_op(st.alphaop) && !(alpha_needs_texture && !has_texture)) {
      F<N> c1[4], c2[4];
      select_arg<N>(st.alphaarg1, a, c1);
      select_arg<N>(st.alphaarg2, a, c2);
      out[3] = combine<N>(st.alphaop, c1[3], c2[3], blend_alpha_for<N>(st.alphaop, a), a.texture[3]);
    }
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) a.current[k] = out[k];
  }
}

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

// The greatest stored depth of each 4 x 4 block of a tile, or a value above it: a
// triangle whose nearest depth lies beyond a block's bound fails a LESS, LESSEQUAL or EQUAL
// test on every pixel of the block, which is then skipped without being looked at. Kept for
// one depth buffer at a time, through every clear and depth write of the tile. Only the
// sixteen-lane kernel, whose block groups are whole 4 x 4 blocks, keeps one.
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
  // The greatest bound of blocks [bx0, bx1) x [by0, by1): a row of blocks is one vector.
  template <int N>
  TF_INLINE uint32_t most(int bx0, int by0, int bx1, int by1) const {
    static_assert(N == BLOCKS, "one lane a block");
    const I<N> lane = iota_i<N>();
    U<N> acc{};
    for (int by = by0; by < by1; ++by) {
      U<N> row;
      std::memcpy(&row, block + by * BLOCKS, sizeof row);
      acc = acc > row ? acc : row;
    }
    return greatest<N>(acc & reinterpret_cast<U<N>>((lane >= bx0) & (lane < bx1)));
  }
  // Blocks [bx0, bx1) x [by0, by1) of the tile may now hold values up to v.
  TF_INLINE void raise(int bx0, int by0, int bx1, int by1, uint32_t v) {
    for (int by = by0; by < by1; ++by)
      for (int bx = bx0; bx < bx1; ++bx) block[by * BLOCKS + bx] = std::max(block[by * BLOCKS + bx], v);
  }
};

// Sets the bound of the blocks over [x0, x1) x [y0, y1), pixels of the tile, to the greatest
// depth they hold. Groups one row high can only raise their blocks' bounds, which would
// stay at the deepest value ever written there.
template <int N>
TF_INLINE void refresh(DepthBound& bound, const DrawState& ds, const TileJob& job, int x0, int y0, int x1, int y1) {
  if constexpr (N == 16) {
    const I<N> lane = iota_i<N>();
    for (int by = (y0 - job.y0) >> 2; by < (y1 - job.y0 + 3) >> 2; ++by) {
      const int py = job.y0 + 4 * by, rows = std::min(4, ds.depth.height - py);
      for (int bx = (x0 - job.x0) >> 4 << 2; job.x0 + 4 * bx < x1; bx += 4) {
        U<N> v{};
        for (int r = 0; r < rows; ++r) {
          const U<N> d = load_group<N>(ds.depth, ds.depth_bpp, job.x0 + 4 * bx, py + r, N) & ds.depth_max;
          v = v > d ? v : d;
        }
        U<N> o = __builtin_shuffle(v, reinterpret_cast<U<N>>(lane ^ 1));
        v = v > o ? v : o;
        o = __builtin_shuffle(v, reinterpret_cast<U<N>>(lane ^ 2));
        v = v > o ? v : o;
        uint32_t* b = bound.block + by * DepthBound::BLOCKS + bx;
        b[0] = v[0];
        b[1] = v[4];
        b[2] = v[8];
        b[3] = v[12];
      }
    }
  }
}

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

// What stays the same over a whole triangle, worked out once: a triangle of one depth
// (the background) needs no division, no depth quantising and one fog factor. Each value is
// the one the per-pixel arithmetic would give, so pictures do not change.
template <int N>
struct Hoisted {
  bool const_q = false, const_z = false, const_fog = false;
  bool exact_z = false;  // depth by the reference's own arithmetic
  bool const_diffuse = false;
  bool white = false;    // diffuse r, g, b all exactly 1: modulating by it changes nothing
  F<N> inv_q{}, fog{};
  F<N> fog_part[3]{};    // (1 - fog) * fog colour
  F<N> diffuse[4]{};
  U<N> zq{};
};

// A triangle of one depth that lies halfway between two stored values: the reference's
// per-pixel sum lands on either side of the tie, so the plane's exact value would not do.
TF_INLINE bool on_tie(const Triangle& t, uint32_t max) {
  if (t.z_dx != 0.0 || t.z_dy != 0.0) return false;
  const double scaled = t.z_at * static_cast<double>(max);
  return std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-6;
}

TF_INLINE bool constant(const Plane& p) { return p.dx == 0.0f && p.dy == 0.0f; }

template <int N>
TF_INLINE F<N> fog_depth(const Fog& fog, const Triangle& t, const Group<N>& g, F<N> inv_q) {
  return !fog.on_w ? eval<N>(t.plane[A_Z], g) : t.q_is_rhw ? inv_q : 1.0f / eval<N>(t.plane[A_RHW], g);
}

// depth_only: the depth and nothing else, for a pass that shades nothing.
template <int N>
Hoisted<N> hoist(const DrawState& ds, const Triangle& t, const Group<N>& g, bool depth_only = false) {
  Hoisted<N> h;
  h.exact_z = t.exact_z || (ds.depth_test && on_tie(t, ds.depth_max));
  h.const_z = ds.depth_test && !h.exact_z && t.z_dx == 0.0 && t.z_dy == 0.0;
  if (h.const_z) h.zq = quantise_depth<N>(t, g, ds.depth_max, false);
  if (depth_only) return h;
  h.const_q = constant(t.plane[A_Q]);
  if (h.const_q) h.inv_q = 1.0f / eval<N>(t.plane[A_Q], g);
  if (ds.fog && ds.state.fogtablemode != FOG_NONE) {
    const Fog& fog = *ds.fog_table;
    h.const_fog = !fog.on_w ? constant(t.plane[A_Z])
                            : t.q_is_rhw ? h.const_q : constant(t.plane[A_RHW]);
    if (h.const_fog) {
      h.fog = fog_factor<N>(fog, fog_depth<N>(fog, t, g, h.inv_q));
      for (int k = 0; k < 3; ++k) h.fog_part[k] = (1.0f - h.fog) * fog.colour[k];
    }
  }
  // Diffuse of one value over a triangle of one q, as the background's. Evaluated
  // elsewhere its plane could differ only in the sign of a zero, which no step keeps.
  h.const_diffuse = !t.flat && h.const_q && constant(t.plane[A_DR]) && constant(t.plane[A_DG]) &&
                    constant(t.plane[A_DB]) && constant(t.plane[A_DA]);
  if (h.const_diffuse) {
    for (int k = 0; k < 4; ++k)
      h.diffuse[k] = k == 3 && !ds.needs_alpha ? F<N>{} + 1.0f : eval<N>(t.plane[A_DR + k], g) * h.inv_q;
    h.white = h.diffuse[0][0] == 1.0f && h.diffuse[1][0] == 1.0f && h.diffuse[2][0] == 1.0f;
  }
  return h;
}

// A magnified, unrotated texture over a triangle of one q (the program's background): u
// follows the column alone and v the row alone, so each column group's texels across and
// each row's texels down are found once, not once a group. The values are the ones each
// group would compute, so pictures do not change.
template <int N>
struct Separable {
  static constexpr int COLS = TILE / N;
  bool on = false;
  bool ok[COLS];  // the column group's texels make a window; else it samples as usual
  int32_t base[COLS];
  I<N> k0[COLS], k1[COLS];
  F<N> fx[COLS];
  int32_t r0 = 0, r1 = 0;  // the current row's texture rows
  F<N> fy{};
  // Every row's, from row `first` on, worked out a row a lane.
  int first = 0;
  int32_t rows0[TILE], rows1[TILE];
  float fys[TILE];
  // Every other step is of one value over the triangle, or off: windowed groups take
  // shade_layer, whose few steps the compiler keeps in registers.
  bool layer = false;

  // Row groups [gx0, x1) of rows [g.y, y1) of a tile whose left edge is tile_x0; g holds
  // the first row.
  TF_INLINE void start(const DrawState& ds, const Triangle& t, const Hoisted<N>& h, Group<N> g, int tile_x0,
                       int gx0, int x1, int y1) {
    const Stage& st = ds.state.stages[0];
    const Texture& tex = ds.textures[0];
    on = N >= 8 && ds.simple_stage && st.magfilter == TFILTER_LINEAR && tex.fast_address && h.const_q &&
         t.plane[A_U].dy == 0.0f && t.plane[A_V].dx == 0.0f;
    if (!on) return;
    const State& s = ds.state;
    layer = !ds.needs_alpha && ds.bits[0] == 0 && h.const_diffuse && (!ds.fog || h.const_fog) && !s.specularenable &&
            !s.alphatestenable && !ds.blend && (!ds.depth_test || h.const_z);
    for (int cx = gx0; cx < x1; cx += N) {
      const int c = (cx - tile_x0) >> shift_of(N);
      g.xs = iota_f<N>() + static_cast<float>(cx - t.x0);
      F<N> fx_c;
      I<N> x0i, x1i;
      bilinear_axis<N>(eval<N>(t.plane[A_U], g) * h.inv_q, tex.width, st.addressu == TADDRESS_MIRROR, tex.log2w, fx_c,
                       x0i, x1i);
      ok[c] = window_of<N>(tex, x0i, x1i, base[c], k0[c], k1[c]);
      fx[c] = fx_c;
    }
    // v takes no part of x (dx is 0), and the sign of the zero that x adds is lost in the
    // half-texel step: a lane a row gives each row what its own groups would.
    first = g.y;
    g.xs = F<N>{} + 0.0f;
    for (int r = 0; r < y1 - first; r += N) {
      g.ys = iota_f<N>() + static_cast<float>(first + r - t.y0);
      F<N> fy_r;
      I<N> y0i, y1i;
      bilinear_axis<N>(eval<N>(t.plane[A_V], g) * h.inv_q, tex.height, st.addressv == TADDRESS_MIRROR, tex.log2h, fy_r,
                       y0i, y1i);
      const I<N> a = y0i << tex.log2pitch, b = y1i << tex.log2pitch;
      std::memcpy(fys + r, &fy_r, sizeof fy_r);
      std::memcpy(rows0 + r, &a, sizeof a);
      std::memcpy(rows1 + r, &b, sizeof b);
    }
  }
  TF_INLINE void row(int y) {
    r0 = rows0[y - first];
    r1 = rows1[y - first];
    fy = F<N>{} + fys[y - first];
  }
  // Column group col's bilinear sample on the current row, as sample would give it.
  TF_INLINE void sample(const Texture& tex, int col, F<N> out[4], int channels) const {
    U<N> t00, t10, t01, t11;
    window_texels<N>(tex, r0, r1, base[col], k0[col], k1[col], t00, t10, t01, t11);
    bilinear<N>(t00, t10, t01, t11, tex.alpha_or, fx[col], fy, out, channels);
  }
};

// r, g, b, a in [0, 1] as the target's pixel, each channel rounded to its own bits.
template <int N>
TF_INLINE U<N> pack(const DrawState& ds, const F<N> c[4]) {
  // Channel order here is r, g, b, a; the layout arrays are a, r, g, b.
  static constexpr int layout_index[4] = {1, 2, 3, 0};
  U<N> raw{};
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    if (ds.bits[layout_index[k]] == 0) continue;
    raw |= reinterpret_cast<U<N>>(__builtin_convertvector(saturate<N>(c[k]) * ds.channel_max[layout_index[k]] + 0.5f, I<N>))
           << ds.shift[layout_index[k]];
  }
  return raw;
}

// How a triangle is drawn: whole; its depth alone, naming it in the tile's owner map where
// it passes; or its colour alone, on the pixels the map still names it on (render_tile).
enum class Pass { WHOLE, DEPTH, COLOUR };

// A lane group where a triangle passed the depth test: its top-left pixel within the tile
// and its width.
struct Hit {
  uint32_t id;
  uint8_t x, y, w;
};

// Which triangle last passed the depth test at each pixel of the tile: an image of ids over
// the tile, its pixel (0, 0) the tile's top-left; 0 names none. The depth pass names
// triangle `id` there and appends the groups it passed in to `hits`.
struct Owner {
  Image map;
  uint32_t id;
  Hit* hits;
  uint32_t* hit_count;
};

// Writes depth zq over zraw in the lanes m and keeps the depth bound.
template <int N>
TF_INLINE void write_depth(const DrawState& ds, const Group<N>& g, U<N> zraw, U<N> zq, I<N> m, DepthBound& bound,
                           const TileJob& job) {
  const U<N> updated = (zraw & ~ds.depth_max) | zq;
  store_group_masked<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w, updated, m);
  if (N == 16) {
    // A group of one whole block knows the block's new greatest depth exactly (lanes past
    // the image hold 0, which raises nothing); a group of other shape may raise its blocks
    // to the greatest depth it wrote.
    const int bx = (g.x - job.x0) >> 2, by = (g.y - job.y0) >> 2;
    if (g.w == 4) {
      bound.block[by * DepthBound::BLOCKS + bx] = greatest<N>(m ? zq : zraw & ds.depth_max);
    } else {
      bound.raise(bx, by, (g.x - job.x0 + g.w + 3) >> 2, (g.y - job.y0 + (N >> shift_of(g.w)) + 3) >> 2,
                  greatest<N>(m ? zq : U<N>{}));
    }
  }
}

template <int N, Pass P>
TF_INLINE void shade(const DrawState& ds, const Triangle& t, const Group<N>& g, const Hoisted<N>& h, DepthBound& bound,
                     const TileJob& job, const Separable<N>& sep, const Owner& owner) {
  const State& s = ds.state;
  I<N> m = g.mask;

  // Depth test first: a fragment that fails it needs no shading. The alpha test still
  // comes before the depth write below, as the pipeline orders them. The colour pass's
  // pixels passed already.
  U<N> zq{}, zraw{};
  if (P != Pass::COLOUR && ds.depth_test) {
    zraw = load_group<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w);
    zq = h.const_z ? h.zq : quantise_depth<N>(t, g, ds.depth_max, h.exact_z);
    if (P == Pass::DEPTH && (s.zfunc == CMP_LESS || s.zfunc == CMP_LESSEQUAL)) {
      // Triangles may come out of order (Deferred): a tie goes to the one that would have
      // won it in order, the later under LESSEQUAL, the earlier under LESS. Ids rise in
      // drawing order, and whatever the map names from before (0, none) came earlier.
      const U<N> stored = zraw & ds.depth_max;
      const U<N> o = load_group<N>(owner.map, 4, g.x - job.x0, g.y - job.y0, g.w);
      const I<N> tie = s.zfunc == CMP_LESSEQUAL ? o < owner.id : o > owner.id;
      m &= (zq < stored) | ((zq == stored) & tie);
    } else {
      m &= compare<N, U<N>>(s.zfunc, zq, zraw & ds.depth_max);
    }
    if (!any<N>(m)) return;
  }
  if constexpr (P == Pass::DEPTH) {
    if (s.zwriteenable) write_depth<N>(ds, g, zraw, zq, m, bound, job);
    const int x = g.x - job.x0, y = g.y - job.y0;
    store_group_masked<N>(owner.map, 4, x, y, g.w, U<N>{} + owner.id, m);
    owner.hits[(*owner.hit_count)++] = {owner.id, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                        static_cast<uint8_t>(g.w)};
    return;
  }

  const F<N> inv_q = h.const_q ? h.inv_q : 1.0f / eval<N>(t.plane[A_Q], g);

  StageArgs<N> a;
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    if (h.const_diffuse) {
      a.diffuse[k] = h.diffuse[k];
    } else if (k == 3 && !ds.needs_alpha) {
      a.diffuse[3] = F<N>{} + 1.0f;
    } else {
      a.diffuse[k] = t.flat ? F<N>{} + t.flat_diffuse[k] : eval<N>(t.plane[A_DR + k], g) * inv_q;
    }
  }

  const int col = (g.x - job.x0) >> shift_of(N);
  const bool windowed = sep.on && sep.ok[col];
  F<N> u{}, v{};
  if (ds.needs_texcoords && !windowed) {
    u = eval<N>(t.plane[A_U], g) * inv_q;
    v = eval<N>(t.plane[A_V], g) * inv_q;
  }
  if (ds.simple_stage) {
    // One textured stage: colour = texture * diffuse; alpha as the stage says.
    const Stage& st = s.stages[0];
    F<N> tex[4] = {};  // all four set below; the compiler cannot see it through the channel count
    if (windowed) {
      const Texture& tx = ds.textures[0];
      const bool alpha = ds.needs_alpha && tx.alpha_or == 0;
      if (!alpha) tex[3] = F<N>{} + 1.0f;
      sep.sample(tx, col, tex, alpha ? 4 : 3);
    } else {
      sample<N>(ds.textures[0], st, st.magfilter, u, v, tex, ds.needs_alpha);
    }
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) a.current[k] = h.white ? tex[k] : tex[k] * a.diffuse[k];
    switch (ds.simple_alpha) {
      case SIMPLE_ALPHA_TEXTURE: a.current[3] = tex[3]; break;
      case SIMPLE_ALPHA_MODULATE: a.current[3] = tex[3] * a.diffuse[3]; break;
      default: a.current[3] = a.diffuse[3]; break;
    }
  } else {
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      a.specular[k] = t.flat ? F<N>{} + t.flat_specular[k] : eval<N>(t.plane[A_SR + k], g) * inv_q;
      a.current[k] = a.diffuse[k];
      a.tfactor[k] = F<N>{} + ds.tfactor[k];
    }
    generic_stages<N>(ds, t, g, u, v, a);
  }
  F<N>* c = a.current;

  if (s.specularenable) {
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      const F<N> specular = t.flat ? F<N>{} + t.flat_specular[k] : eval<N>(t.plane[A_SR + k], g) * inv_q;
      c[k] = saturate<N>(c[k] + specular);
    }
  }

  if (ds.fog) {
    const Fog& fog = *ds.fog_table;
    F<N> f;
    if (h.const_fog) {
      f = h.fog;
    } else if (s.fogtablemode != FOG_NONE) {
      f = fog_factor<N>(fog, fog_depth<N>(fog, t, g, inv_q));
    } else {
      // No table mode: the vertices' own fog in the specular alpha, interpolated even
      // under flat shading.
      f = saturate<N>(eval<N>(t.plane[A_SA], g) * inv_q);
    }
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) c[k] = f * c[k] + (h.const_fog ? h.fog_part[k] : (1.0f - f) * fog.colour[k]);
  }

  if (s.alphatestenable) {
    const I<N> alpha = __builtin_convertvector(saturate<N>(c[3]) * 255.0f + 0.5f, I<N>);
    m &= compare<N, I<N>>(s.alphafunc, alpha, I<N>{} + static_cast<int32_t>(s.alpharef & 0xFF));
    if (!any<N>(m)) return;
  }

  if (P == Pass::WHOLE && ds.depth_test && s.zwriteenable) write_depth<N>(ds, g, zraw, zq, m, bound, job);

  // Channel order here is r, g, b, a; the layout arrays are a, r, g, b.
  static constexpr int layout_index[4] = {1, 2, 3, 0};
  const U<N> old = ds.blend ? load_group<N>(ds.target, ds.target_bpp, g.x, g.y, g.w) : U<N>{};
  if (ds.blend) {
    F<N> dst[4];
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const int bits = ds.bits[layout_index[k]];
      if (bits == 0) {
        dst[k] = F<N>{} + (k == 3 ? 1.0f : 0.0f);
      } else {
        const uint32_t max = (1u << bits) - 1;
        dst[k] = __builtin_convertvector(reinterpret_cast<I<N>>((old >> ds.shift[layout_index[k]]) & max), F<N>) *
                 (1.0f / ds.channel_max[layout_index[k]]);
      }
    }
    F<N> fs[4], fd[4];
    auto factor = [&](uint32_t mode, bool is_src, F<N> out[4]) {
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
    };
    factor(s.srcblend, true, fs);
    factor(s.destblend, false, fd);
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) c[k] = saturate<N>(c[k] * fs[k] + dst[k] * fd[k]);
  }

  const U<N> raw = pack<N>(ds, c);
  if (ds.blend) store_group<N>(ds.target, ds.target_bpp, g.x, g.y, g.w, m ? raw : old);
  else store_group_masked<N>(ds.target, ds.target_bpp, g.x, g.y, g.w, raw, m);
}

// A windowed group of a layer (Separable::layer): what shade does for it, and only that, in
// the same arithmetic, so pictures do not change.
template <int N>
TF_INLINE void shade_layer(const DrawState& ds, const Group<N>& g, const Hoisted<N>& h, DepthBound& bound,
                           const TileJob& job, const Separable<N>& sep) {
  I<N> m = g.mask;
  U<N> zraw{};
  // A test that always passes, writing a depth that keeps no old bits, needs no old depth.
  if (ds.depth_test && !(ds.state.zfunc == CMP_ALWAYS && ds.depth_whole)) {
    zraw = load_group<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w);
    m &= compare<N, U<N>>(ds.state.zfunc, h.zq, zraw & ds.depth_max);
    if (!any<N>(m)) return;
  }
  F<N> c[4];
  sep.sample(ds.textures[0], (g.x - job.x0) >> shift_of(N), c, 3);
  if (!h.white) {
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) c[k] = c[k] * h.diffuse[k];
  }
  if (ds.fog) {
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) c[k] = h.fog * c[k] + h.fog_part[k];
  }
  if (ds.depth_test && ds.state.zwriteenable) {
    store_group_masked<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w, (zraw & ~ds.depth_max) | h.zq, m);
    if (N == 16) {
      const int bx = (g.x - job.x0) >> 2, by = (g.y - job.y0) >> 2;
      bound.raise(bx, by, bx + N / 4, by + 1, h.zq[0]);
    }
  }
  c[3] = F<N>{} + 1.0f;  // the target has no alpha
  store_group_masked<N>(ds.target, ds.target_bpp, g.x, g.y, g.w, pack<N>(ds, c), m);
}

// ---- Triangles and clears --------------------------------------------------------------

// The covered pixels of one row form one run: each edge e(x) = a * x + e0 >= 0 holds on a
// half-line of x. Its end is estimated in double and settled exactly in integers, so no lane
// evaluates an edge and no row pays for a 64-bit division.
TF_INLINE bool row_span(const Triangle& t, int y, int64_t& lo, int64_t& hi) {
  const int64_t min = lo - 2, max = hi + 2;
  for (int i = 0; i < 3; ++i) {
    const int64_t e0 = t.b[i] * y + t.c[i], a = t.a[i];
    if (a == 0) {
      if (e0 < 0) return false;
      continue;
    }
    const double edge = -static_cast<double>(e0) * t.inv_a[i];
    int64_t x = edge < static_cast<double>(min) ? min : edge > static_cast<double>(max) ? max : static_cast<int64_t>(edge);
    if (a > 0) {
      // First x with e >= 0.
      while (x < max && e0 + a * x < 0) ++x;
      while (x > min && e0 + a * (x - 1) >= 0) --x;
      if (x > lo) lo = x;
    } else {
      // Last x with e >= 0, plus one.
      while (x > min && e0 + a * x < 0) --x;
      while (x < max && e0 + a * (x + 1) >= 0) ++x;
      if (x + 1 < hi) hi = x + 1;
    }
  }
  return lo < hi;
}

// Whether the triangle covers every pixel of [x0, x1) x [y0, y1): the box lies in the
// triangle's own (scissored) box, and each edge, being linear, is least at one of its corners.
TF_INLINE bool covers(const Triangle& t, int x0, int y0, int x1, int y1) {
  if (x0 < t.minx || y0 < t.miny || x1 > t.maxx || y1 > t.maxy) return false;
  for (int i = 0; i < 3; ++i) {
    const int64_t x = t.a[i] >= 0 ? x0 : x1 - 1, y = t.b[i] >= 0 ? y0 : y1 - 1;
    if (t.a[i] * x + t.b[i] * y + t.c[i] < 0) return false;
  }
  return true;
}

template <int N>
TF_INLINE uint64_t count(I<N> m) {
#if defined(__AVX512F__)
  if constexpr (N == 16) return __builtin_popcount(_mm512_movepi32_mask(reinterpret_cast<__m512i>(m)));
#endif
#if defined(__AVX__)
  if constexpr (N == 8) return __builtin_popcount(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
#endif
  if constexpr (N == 4) return __builtin_popcount(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
  uint64_t n = 0;
  for (int i = 0; i < N; ++i) n += m[i] != 0;
  return n;
}

// Blocks pay off on triangles narrower than this many pixels in the tile.
constexpr int BLOCK_BELOW = 40;
constexpr int BLOCK_W = 4;

template <int N, Pass P>
TF_INLINE void draw_groups(const DrawState& ds, const Triangle& t, TileJob& job, DepthBound& bound, const Owner& owner,
                           int x0, int y0, int x1, int y1, Group<N> g, uint32_t near);

template <int N, Pass P = Pass::WHOLE>
void draw_triangle(const DrawState& ds, const Triangle& t, TileJob& job, DepthBound& bound, const Owner& owner = {}) {
  const int x0 = t.minx > job.x0 ? t.minx : job.x0, x1 = t.maxx < job.x1 ? t.maxx : job.x1;
  const int y0 = t.miny > job.y0 ? t.miny : job.y0, y1 = t.maxy < job.y1 ? t.maxy : job.y1;
  if (x0 >= x1 || y0 >= y1) return;
  const F<N> lane_f = iota_f<N>();
  Group<N> g;
  g.x = x0;
  g.y = y0;
  g.w = N;
  g.ys = F<N>{} + static_cast<float>(y0 - t.y0);
  g.xs = lane_f + static_cast<float>(x0 - t.x0);
  if (N == 16 && ds.depth_test) bound.use(ds.depth, ds.depth_max);
  // A triangle behind every block it touches fails the test on each of its pixels: those
  // pixels never reach the depth test, and are not counted.
  const uint32_t near = N == 16 ? nearest_depth(ds, t) : 0;
  if constexpr (N == 16) {
    if (near != 0) {
      const uint32_t most = bound.most<N>((x0 - job.x0) >> 2, (y0 - job.y0) >> 2, (x1 - job.x0 + 3) >> 2,
                                          (y1 - job.y0 + 3) >> 2);
      if (near > most || behind_plane(near_bound(t, x0, y0, x1 - x0, y1 - y0), ds.depth_max, most)) return;
    }
  }
  if constexpr (P == Pass::WHOLE) {
    // Pixels are stored through byte pointers, which may alias any state the compiler
    // cannot see is private; from a copy of its own it keeps the state in registers across
    // the stores. Whole draws are mostly layers: hundreds of groups a triangle.
    const DrawState own = ds;
    draw_groups<N, P>(own, t, job, bound, owner, x0, y0, x1, y1, g, near);
  } else {
    draw_groups<N, P>(ds, t, job, bound, owner, x0, y0, x1, y1, g, near);
  }
}

// The lane groups of a triangle over [x0, x1) x [y0, y1) of the tile; g holds the first.
template <int N, Pass P>
TF_INLINE void draw_groups(const DrawState& ds, const Triangle& t, TileJob& job, DepthBound& bound, const Owner& owner,
                           int x0, int y0, int x1, int y1, Group<N> g, uint32_t near) {
  const I<N> lane = iota_i<N>();
  const F<N> lane_f = iota_f<N>();
  const Hoisted<N> h = hoist<N>(ds, t, g, P == Pass::DEPTH);
  const uint32_t hits_before = P == Pass::DEPTH ? *owner.hit_count : 0;
  // Counted here and added once: the job is written by no group, so the compiler need not
  // store the count after every pixel store that might alias it.
  uint64_t fragments = 0;

  // Lane groups are aligned to their shape within the tile, so none crosses into another.
  const int w = N > BLOCK_W && x1 - x0 < BLOCK_BELOW ? BLOCK_W : N;
  const int rows = N >> shift_of(w);
  const I<N> lx = lane & (w - 1), ly = lane >> shift_of(w);
  const F<N> lxf = __builtin_convertvector(lx, F<N>), lyf = __builtin_convertvector(ly, F<N>);
  const int gx0 = job.x0 + ((x0 - job.x0) & ~(w - 1)), gy0 = job.y0 + ((y0 - job.y0) & ~(rows - 1));
  Separable<N> sep;
  if (P != Pass::DEPTH && w == N) sep.start(ds, t, h, g, job.x0, job.x0 + ((x0 - job.x0) & ~(N - 1)), x1, y1);

  // Over the lane groups of the box the edges take their extremes at its corners; when
  // they fit 32 bits, each group tests its lanes in 32-bit arithmetic, exactly.
  int64_t e00[3];
  bool narrow = true;
  const int64_t span_x = x1 - gx0 + 2 * N, span_y = y1 - gy0 + 2 * N;  // with the steps past the end
  for (int i = 0; i < 3; ++i) {
    e00[i] = t.a[i] * gx0 + t.b[i] * gy0 + t.c[i];
    const int64_t reach = (t.a[i] < 0 ? -t.a[i] : t.a[i]) * span_x + (t.b[i] < 0 ? -t.b[i] : t.b[i]) * span_y;
    narrow = narrow && e00[i] < (int64_t{1} << 30) && e00[i] > -(int64_t{1} << 30) && reach < (int64_t{1} << 30);
  }
  if (narrow) {
    I<N> ramp[3];
    int32_t row[3], down[3], step[3];
    for (int i = 0; i < 3; ++i) {
      ramp[i] = lx * static_cast<int32_t>(t.a[i]) + ly * static_cast<int32_t>(t.b[i]);
      row[i] = static_cast<int32_t>(e00[i]);
      down[i] = static_cast<int32_t>(t.b[i]) * rows;
      step[i] = static_cast<int32_t>(t.a[i]) * w;
    }
    g.w = w;
    // Whole blocks are checked against the bound, a block each; in the depth pass row
    // groups are too, against their four blocks (the layers' rows seldom lie behind).
    // Row groups of a box inside the triangle (the background's tiles but those its
    // diagonal crosses): every row has the same masks, found once.
    I<N> masks[TILE / BLOCK_W];
    uint32_t full_live = 0;
    uint64_t full_count = 0;
    const bool full = w == N && covers(t, x0, y0, x1, y1);
    if (full) {
      for (int cx = gx0, k = 0; cx < x1; cx += N, ++k) {
        const I<N> xl = lx + cx;
        masks[k] = (xl >= x0) & (xl < x1);
        full_count += count<N>(masks[k]);
        full_live |= static_cast<uint32_t>(any<N>(masks[k])) << k;
      }
    }
    for (int y = gy0; y < y1; y += rows) {
      g.y = y;
      g.ys = lyf + static_cast<float>(y - t.y0);
      if (sep.on) sep.row(y);
      const I<N> yl = ly + y;
      const I<N> in_rows = (yl >= y0) & (yl < y1);
      I<N> e0 = ramp[0] + row[0], e1 = ramp[1] + row[1], e2 = ramp[2] + row[2];
      // Which groups of the row have pixels to draw, found before any is drawn: a branch a
      // group on it could not be predicted with small triangles. Drawing a group changes
      // only its own blocks' bounds, so none of the others' answers.
      uint32_t live = full_live;
      if (full) fragments += full_count;
      for (int cx = gx0, k = 0; !full && cx < x1; cx += w, ++k) {
        const I<N> xl = lx + cx;
        const I<N> m = ((e0 | e1 | e2) >= 0) & (xl >= x0) & (xl < x1) & in_rows;
        e0 += step[0];
        e1 += step[1];
        e2 += step[2];
        masks[k] = m;
        bool behind = false;
        if (near != 0 && (w == 4 || P == Pass::DEPTH)) {
          const uint32_t* b = bound.block + ((y - job.y0) >> 2) * DepthBound::BLOCKS + ((cx - job.x0) >> 2);
          const uint32_t most = w == 4 ? b[0] : std::max(std::max(b[0], b[1]), std::max(b[2], b[3]));
          behind = near > most || behind_plane(near_bound(t, cx, y, w, rows), ds.depth_max, most);
        }
        fragments += behind ? 0 : count<N>(m);
        live |= static_cast<uint32_t>(any<N>(m) & !behind) << k;
      }
      for (; live; live &= live - 1) {
        const int k = __builtin_ctz(live), cx = gx0 + k * w;
        g.x = cx;
        g.mask = masks[k];
        g.xs = lxf + static_cast<float>(cx - t.x0);
        if (sep.layer && sep.ok[(cx - job.x0) >> shift_of(N)]) shade_layer<N>(ds, g, h, bound, job, sep);
        else shade<N, P>(ds, t, g, h, bound, job, sep, owner);
      }
      for (int i = 0; i < 3; ++i) row[i] += down[i];
    }
    job.fragments += fragments;
    if (P == Pass::DEPTH && N == 16 && w == N && ds.state.zwriteenable && *owner.hit_count != hits_before)
      refresh<N>(bound, ds, job, x0, y0, x1, y1);
    return;
  }
  for (int y = y0; y < y1; ++y) {
    int64_t lo = x0, hi = x1;
    if (!row_span(t, y, lo, hi)) continue;
    const int first = static_cast<int>(lo), last = static_cast<int>(hi);
    g.y = y;
    g.ys = F<N>{} + static_cast<float>(y - t.y0);
    if (sep.on) sep.row(y);
    for (int cx = job.x0 + ((first - job.x0) & ~(N - 1)); cx < last; cx += N) {
      const I<N> xl = lane + cx;
      const I<N> m = (xl >= first) & (xl < last);
      fragments += static_cast<uint64_t>((last < cx + N ? last : cx + N) - (first > cx ? first : cx));
      g.x = cx;
      g.mask = m;
      g.xs = lane_f + static_cast<float>(cx - t.x0);
      if (sep.layer && sep.ok[(cx - job.x0) >> shift_of(N)]) shade_layer<N>(ds, g, h, bound, job, sep);
      else shade<N, P>(ds, t, g, h, bound, job, sep, owner);
    }
  }
  job.fragments += fragments;
}

TF_INLINE void clear_tile(const ClearRecord& c, const Rect* rects, const TileJob& job, DepthBound* bound) {
  for (uint32_t i = 0; i < c.rect_count; ++i) {
    const Rect& r = rects[c.first_rect + i];
    auto fill = [&](const Image& img, int bpp, bool depth) {
      const int x0 = r.x1 > job.x0 ? r.x1 : job.x0, y0 = r.y1 > job.y0 ? r.y1 : job.y0;
      int x1 = r.x2 < job.x1 ? r.x2 : job.x1, y1 = r.y2 < job.y1 ? r.y2 : job.y1;
      x1 = x1 < img.width ? x1 : img.width;
      y1 = y1 < img.height ? y1 : img.height;
      if (x0 >= x1) return;
      const uint32_t value = depth ? c.depth_raw : c.colour_raw;
      // Depth in 32 bits keeps the bits above its own (stencil, pad); colour is replaced.
      const uint32_t keep = depth && bpp == 4 ? ~c.depth_max : 0;
      for (int y = y0; y < y1; ++y) {
        uint8_t* row = img.pixels + static_cast<intptr_t>(y) * img.pitch + static_cast<intptr_t>(x0) * bpp;
        const int n = x1 - x0;
        const bool aligned = reinterpret_cast<uintptr_t>(row) % bpp == 0;
        if (bpp == 4 && keep == 0 && aligned) {
          std::fill_n(reinterpret_cast<uint32_t*>(row), n, value);
        } else if (bpp == 4) {
          for (int x = 0; x < n; ++x) {
            uint32_t old;
            std::memcpy(&old, row + 4 * x, 4);
            const uint32_t v = (old & keep) | value;
            std::memcpy(row + 4 * x, &v, 4);
          }
        } else if (bpp == 2 && aligned) {
          std::fill_n(reinterpret_cast<uint16_t*>(row), n, static_cast<uint16_t>(value));
        } else if (bpp == 2) {
          const uint16_t h = static_cast<uint16_t>(value);
          for (int x = 0; x < n; ++x) std::memcpy(row + 2 * x, &h, 2);
        } else {
          for (int x = 0; x < n; ++x) {
            row[3 * x] = uint8_t(value);
            row[3 * x + 1] = uint8_t(value >> 8);
            row[3 * x + 2] = uint8_t(value >> 16);
          }
        }
      }
    };
    if (c.flags & CLEAR_TARGET) fill(c.target, c.target_bpp, false);
    if (c.flags & CLEAR_ZBUFFER) {
      fill(c.depth, c.depth_bpp, true);
      if (!bound) continue;
      // Blocks wholly cleared hold the value alone; others may hold it besides.
      const int x0 = std::max(r.x1, job.x0) - job.x0, y0 = std::max(r.y1, job.y0) - job.y0;
      const int x1 = std::min({r.x2, job.x1, c.depth.width}) - job.x0, y1 = std::min({r.y2, job.y1, c.depth.height}) - job.y0;
      if (x0 < x1 && y0 < y1) {
        bound->use(c.depth, c.depth_max);
        const uint32_t v = c.depth_raw & c.depth_max;
        bound->raise(x0 >> 2, y0 >> 2, (x1 + 3) >> 2, (y1 + 3) >> 2, v);
        // A block counts as whole when the clear reaches its last pixel or the image's edge.
        const int w_end = std::min(job.x1, c.depth.width) - job.x0, h_end = std::min(job.y1, c.depth.height) - job.y0;
        const int bx0 = (x0 + 3) >> 2, by0 = (y0 + 3) >> 2;
        const int bx1 = x1 == w_end ? (x1 + 3) >> 2 : x1 >> 2, by1 = y1 == h_end ? (y1 + 3) >> 2 : y1 >> 2;
        for (int by = by0; by < by1; ++by)
          for (int bx = bx0; bx < bx1; ++bx) bound->block[by * DepthBound::BLOCKS + bx] = v;
      }
    }
  }
}

// ---- Layers redrawn whole --------------------------------------------------------------

// Quantised depth of a triangle of one depth, or false when its depth varies.
TF_INLINE bool flat_depth(const DrawState& ds, const Triangle& t, uint32_t& q) {
  if (!ds.depth_test || t.exact_z || t.z_dx != 0.0 || t.z_dy != 0.0 || on_tie(t, ds.depth_max)) return false;
  q = stored_depth(t.z_at, ds.depth_max);
  return true;
}

// The end of the run of triangles from entry k (a triangle) that share its state.
TF_INLINE uint32_t run_end(const RunBin& bin, uint32_t k) {
  const uint32_t state = bin.triangles[bin.entries[k]].state;
  uint32_t end = k + 1;
  while (end < bin.count && !(bin.entries[end] & CLEAR_BIT) && bin.triangles[bin.entries[end]].state == state) ++end;
  return end;
}

// Whether the draw starting at entry k (its state s; it ends at `end`) replaces colour and
// depth at one depth z wherever it draws: no blended or alpha-tested pixel, and a test of
// ALWAYS, or LESSEQUAL with every triangle at z, so that it passes wherever z does.
inline bool opaque_layer(const DrawState& s, const RunBin& bin, uint32_t k, uint32_t& end, uint32_t& z) {
  if (!s.depth_test || !s.state.zwriteenable || s.blend || s.state.alphatestenable) return false;
  if (s.state.zfunc != CMP_LESSEQUAL && s.state.zfunc != CMP_ALWAYS) return false;
  // Most draws fail on their first triangle: find where the draw ends only after.
  if (!flat_depth(s, bin.triangles[bin.entries[k]], z)) return false;
  end = run_end(bin, k);
  for (uint32_t i = k + 1; i < end; ++i) {
    uint32_t q;
    if (!flat_depth(s, bin.triangles[bin.entries[i]], q) || q != z) return false;
  }
  return true;
}

// Whether the triangles of entries [from, to) together cover every pixel of [x0, x1) x
// [y0, y1), a box of the tile.
inline bool covered(const RunBin& bin, uint32_t from, uint32_t to, int x0, int y0, int x1, int y1,
                    const TileJob& job) {
  if (x0 >= x1 || y0 >= y1) return true;
  for (uint32_t i = from; i < to; ++i)
    if (covers(bin.triangles[bin.entries[i]], x0, y0, x1, y1)) return true;
  uint64_t rows[TILE] = {};
  static_assert(TILE <= 64, "a row of a tile is one 64-bit mask");
  // Bits a .. b - 1 of a row, counted from the tile's left edge.
  auto columns = [](int a, int b) { return (b >= 64 ? ~uint64_t{0} : (uint64_t{1} << b) - 1) & ~((uint64_t{1} << a) - 1); };
  for (uint32_t i = from; i < to; ++i) {
    const Triangle& t = bin.triangles[bin.entries[i]];
    const int ty0 = t.miny > y0 ? t.miny : y0, ty1 = t.maxy < y1 ? t.maxy : y1;
    for (int y = ty0; y < ty1; ++y) {
      int64_t lo = t.minx > x0 ? t.minx : x0, hi = t.maxx < x1 ? t.maxx : x1;
      if (lo >= hi || !row_span(t, y, lo, hi)) continue;
      rows[y - job.y0] |= columns(static_cast<int>(lo) - job.x0, static_cast<int>(hi) - job.x0);
    }
  }
  const uint64_t need = columns(x0 - job.x0, x1 - job.x0);
  for (int y = y0; y < y1; ++y)
    if ((rows[y - job.y0] & need) != need) return false;
  return true;
}

// covered's last answer in a tile: whether a layer is redrawn and whether the clear under
// it is are asked of the same triangles over the same box, as is the layer again when drawn.
struct Coverage {
  struct Question {
    const RunBin* bin = nullptr;
    uint32_t from = 0, to = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Question&) const = default;
  };
  Question last;
  bool answer = false;

  bool operator()(const RunBin& b, uint32_t f, uint32_t t, int x0, int y0, int x1, int y1, const TileJob& job) {
    const Question q{&b, f, t, x0, y0, x1, y1};
    if (!(q == last)) {
      last = q;
      answer = covered(b, f, t, x0, y0, x1, y1, job);
    }
    return answer;
  }
};

inline bool same_target(const DrawState& a, const DrawState& b) {
  return a.target.pixels == b.target.pixels && a.target.pitch == b.target.pitch && a.target.format == b.target.format;
}

inline bool same_depth(const DrawState& a, const DrawState& b) {
  return a.depth.pixels == b.depth.pixels && a.depth.pitch == b.depth.pitch && a.depth_max == b.depth_max;
}

// Whether the draw in entries [k, end) leaves no trace in this tile because the next draw,
// [end, next), redraws every pixel it could touch: the next one replaces colour and depth
// at one depth and passes wherever the first one wrote. A background drawn twice, the
// second time opaque, is then drawn once.
inline bool redrawn(const Frame& f, const RunBin& bin, uint32_t k, uint32_t end, const TileJob& job,
                    Coverage& coverage) {
  if (end >= bin.count || (bin.entries[end] & CLEAR_BIT)) return false;
  const DrawState& s1 = f.states[bin.triangles[bin.entries[k]].state];
  const DrawState& s2 = f.states[bin.triangles[bin.entries[end]].state];
  if (!same_target(s1, s2)) return false;
  uint32_t next = 0, z2 = 0;
  if (!opaque_layer(s2, bin, end, next, z2)) return false;
  if (s2.state.zfunc == CMP_LESSEQUAL) {
    // The first draw must have passed only where its depth was at most the stored one, so
    // that the second, no deeper, passes there too; and share the depth buffer.
    if (!s1.depth_test || !same_depth(s1, s2)) return false;
    const uint32_t f1 = s1.state.zfunc;
    if (f1 != CMP_LESS && f1 != CMP_LESSEQUAL && f1 != CMP_EQUAL) return false;
    for (uint32_t i = k; i < end; ++i) {
      uint32_t q;
      if (!flat_depth(s1, bin.triangles[bin.entries[i]], q) || q < z2) return false;
    }
  }
  // Every pixel of the tile the first draw may touch must be covered by the second.
  const setup::Box& sc = s1.scissor;
  const int x0 = job.x0 > sc.x0 ? job.x0 : sc.x0, x1 = job.x1 < sc.x1 ? job.x1 : sc.x1;
  const int y0 = job.y0 > sc.y0 ? job.y0 : sc.y0, y1 = job.y1 < sc.y1 ? job.y1 : sc.y1;
  return coverage(bin, end, next, x0, y0, x1, y1, job);
}

// Whether the clear at entry k leaves no trace in this tile: it clears the whole tile, and
// the first draw after it that is drawn at all, [j, end), replaces colour and depth over the
// whole tile, on the same surfaces, passing the depth test against the cleared value. That
// draw drawn with its test always passing then leaves the very pixels the clear and it
// would have left, and the tile's memory is written once instead of twice.
inline bool clear_redrawn(const Frame& f, const RunBin& bin, uint32_t k, const TileJob& job, uint32_t& j,
                          uint32_t& end, uint32_t& z, Coverage& coverage) {
  const ClearRecord& c = f.clears[bin.entries[k] & ~CLEAR_BIT];
  bool whole = false;
  for (uint32_t i = 0; i < c.rect_count; ++i) {
    const Rect& r = f.rects[c.first_rect + i];
    whole = whole || (r.x1 <= job.x0 && r.y1 <= job.y0 && r.x2 >= job.x1 && r.y2 >= job.y1);
  }
  if (!whole) return false;
  for (j = k + 1;; j = end) {
    if (j >= bin.count || (bin.entries[j] & CLEAR_BIT)) return false;
    end = run_end(bin, j);
    if (!redrawn(f, bin, j, end, job, coverage)) break;
  }
  const DrawState& s = f.states[bin.triangles[bin.entries[j]].state];
  if (!opaque_layer(s, bin, j, end, z)) return false;
  if ((c.flags & CLEAR_TARGET) &&
      (c.target.pixels != s.target.pixels || c.target.pitch != s.target.pitch || c.target_bpp != s.target_bpp))
    return false;
  if (!(c.flags & CLEAR_ZBUFFER) || c.depth.pixels != s.depth.pixels || c.depth.pitch != s.depth.pitch ||
      c.depth_max != s.depth_max)
    return false;
  if (s.state.zfunc == CMP_LESSEQUAL && z > (c.depth_raw & c.depth_max)) return false;
  return coverage(bin, j, end, job.x0, job.y0, job.x1, job.y1, job);
}

TF_INLINE void prefetch(const Triangle& t) {
  const char* p = reinterpret_cast<const char*>(&t);
  for (size_t off = 0; off < sizeof t; off += 64) __builtin_prefetch(p + off);
}

// ---- Opaque draws, colour last ----------------------------------------------------------

// Draws that replace a pixel's colour outright wherever they pass the depth test leave at
// each pixel the colour of the last fragment that passed there, whatever was drawn before
// it. Drawn depth first, each triangle naming itself in an owner map where it passes, then
// colour only where the map still names it, they leave the very same pixels, and each pixel
// is shaded once instead of once a nearer fragment (the model copies overlap many deep).
// Where the order cannot change what is left (Deferred::sortable), the depth pass takes the
// triangles nearest first, so that the depth bound turns the hidden ones away.
// A draw that starts with a triangle of one q, facing the screen as a layer does, is drawn
// whole: layers seldom lie many deep, and have a faster path of their own.
inline bool deferrable(const DrawState& s, const Triangle& first) {
  return s.depth_test && !s.blend && !s.state.alphatestenable && !constant(first.plane[A_Q]);
}

// The deferred draws of a tile: their depth drawn, their colour still to draw.
template <int N>
struct Deferred {
  // Groups a triangle can pass in within one tile, at most.
  static constexpr uint32_t TRIANGLE_HITS = TILE * TILE / N;
  static constexpr uint32_t MAX_HITS = 4096;
  static_assert(MAX_HITS >= TRIANGLE_HITS);
  uint32_t hit_count = 0;
  const DrawState* first = nullptr;  // of the first deferred draw; nullptr: none
  bool map_clear = false;            // the map holds no id of this tile's
  alignas(64) uint32_t ids[TILE * TILE];
  Hit hits[MAX_HITS];
  static constexpr uint32_t MAX_PENDING = 2048;
  uint32_t pending_count = 0;
  const DrawState* pending_state = nullptr;  // of the last draw waiting
  uint64_t pending[MAX_PENDING];             // the nearest corner's depth above, the id below
  uint64_t sorted[MAX_PENDING];              // pending, nearest first

  // A triangle's id: its bin above ENTRY_BITS, its entry plus one below; 0 is none.
  static constexpr int ENTRY_BITS = 28;
  static_assert(MAX_RUNS <= 1 << (32 - ENTRY_BITS));
  static uint32_t id(uint32_t run, uint32_t entry) { return (run << ENTRY_BITS) + entry + 1; }
  static bool fits(const RunBin& bin) { return bin.count < (1u << ENTRY_BITS) - 1; }
  static const Triangle& triangle(const TileJob& job, uint32_t id) {
    const RunBin& bin = job.runs[id >> ENTRY_BITS];
    return bin.triangles[bin.entries[(id & ((1u << ENTRY_BITS) - 1)) - 1]];
  }

  Image map(const TileJob& job) {
    return {reinterpret_cast<uint8_t*>(ids), TILE * 4, job.x1 - job.x0, job.y1 - job.y0, Format::X8R8G8B8};
  }
  // The owner map names pixels of one target. (Each draw's depth test runs in the depth
  // pass, in order, on whichever depth buffer it names.)
  bool accepts(const DrawState& s) const { return first == nullptr || same_target(*first, s); }

  // The depth of entries [from, to) of bin `run`, a draw of state s.
  void add(const Frame& f, TileJob& job, DepthBound& bound, uint32_t run, uint32_t from, uint32_t to,
           const DrawState& s) {
    if (!map_clear) {
      std::memset(ids, 0, sizeof ids);
      map_clear = true;
    }
    if (first == nullptr) first = &s;
    const RunBin& bin = job.runs[run];
    if (sortable(s)) {
      for (uint32_t i = from; i < to; ++i) {
        if (pending_count == MAX_PENDING) draw_pending(f, job, bound);
        const Triangle& t = bin.triangles[bin.entries[i]];
        const float z = static_cast<float>(t.z_min);
        uint32_t key = 0;
        if (z > 0.0f) std::memcpy(&key, &z, sizeof key);  // positive floats order as their bits
        pending[pending_count++] = uint64_t{key} << 32 | id(run, i);
      }
      pending_state = &s;
      return;
    }
    draw_pending(f, job, bound);
    Owner o{map(job), 0, hits, &hit_count};
    for (uint32_t i = from; i < to; ++i) {
      // The colour drawn so far leaves room for the next triangle's groups.
      if (hit_count > MAX_HITS - TRIANGLE_HITS) {
        colour(f, job, bound);
        first = &s;
      }
      if (i + 1 < to) prefetch(bin.triangles[bin.entries[i + 1]]);
      o.id = id(run, i);
      draw_triangle<N, Pass::DEPTH>(s, bin.triangles[bin.entries[i]], job, bound, o);
    }
  }

  // Whether s's triangles may join those waiting: under LESS or LESSEQUAL with depth
  // writes, the fragment left at a pixel is the nearest, ties settled by order, whatever
  // order they come in; nearest first, the depth bound turns most hidden ones away whole.
  bool sortable(const DrawState& s) const {
    if (!s.state.zwriteenable || (s.state.zfunc != CMP_LESS && s.state.zfunc != CMP_LESSEQUAL)) return false;
    const DrawState* p = pending_state;
    return pending_count == 0 || (p->state.zfunc == s.state.zfunc && same_depth(*p, s));
  }

  // The waiting triangles into `sorted`, nearest first near enough: in buckets over their
  // range of depths, each bucket in the order it was filled. The order changes nothing
  // drawn (ties are settled by id), only how many the depth bound turns away, and one pass
  // over them costs less than a sort.
  void nearest_first() {
    uint32_t lo = UINT32_MAX, hi = 0;
    for (uint32_t k = 0; k < pending_count; ++k) {
      const uint32_t key = static_cast<uint32_t>(pending[k] >> 32);
      lo = key < lo ? key : lo;
      hi = key > hi ? key : hi;
    }
    constexpr uint32_t BUCKETS = 256;
    const uint64_t span = uint64_t{hi} - lo + 1;
    auto bucket = [&](uint64_t p) { return static_cast<uint32_t>(((p >> 32) - lo) * BUCKETS / span); };
    uint32_t start[BUCKETS + 1] = {};
    for (uint32_t k = 0; k < pending_count; ++k) ++start[bucket(pending[k]) + 1];
    for (uint32_t b = 0; b < BUCKETS; ++b) start[b + 1] += start[b];
    for (uint32_t k = 0; k < pending_count; ++k) sorted[start[bucket(pending[k])]++] = pending[k];
  }

  // The depth pass of the waiting triangles, nearest first.
  void draw_pending(const Frame& f, TileJob& job, DepthBound& bound) {
    if (pending_count == 0) return;
    nearest_first();
    Owner o{map(job), 0, hits, &hit_count};
    for (uint32_t k = 0; k < pending_count; ++k) {
      o.id = static_cast<uint32_t>(sorted[k]);
      const Triangle& t = triangle(job, o.id);
      const DrawState& s = f.states[t.state];
      if (hit_count > MAX_HITS - TRIANGLE_HITS) {
        colour(f, job, bound);
        first = &s;
      }
      if (k + 1 < pending_count) prefetch(triangle(job, static_cast<uint32_t>(sorted[k + 1])));
      draw_triangle<N, Pass::DEPTH>(s, t, job, bound, o);
    }
    pending_count = 0;
  }

  void finish(const Frame& f, TileJob& job, DepthBound& bound) {
    draw_pending(f, job, bound);
    colour(f, job, bound);
  }

  // The colour of every deferred triangle on the pixels it still owns, group by group as
  // its depth was drawn.
  void colour(const Frame& f, TileJob& job, DepthBound& bound) {
    const Image m = map(job);
    const I<N> lane = iota_i<N>();
    uint32_t current = 0;
    const Triangle* t = nullptr;
    const DrawState* ds = nullptr;
    Hoisted<N> h;
    Separable<N> sep;  // off: every group samples as usual
    const Owner none{};
    for (uint32_t k = 0; k < hit_count; ++k) {
      const Hit& hit = hits[k];
      const I<N> mask = reinterpret_cast<I<N>>(load_group<N>(m, 4, hit.x, hit.y, hit.w) == hit.id);
      if (!any<N>(mask)) continue;
      const bool next = hit.id != current;
      if (next) {
        current = hit.id;
        t = &triangle(job, hit.id);
        ds = &f.states[t->state];
      }
      Group<N> g;
      g.x = job.x0 + hit.x;
      g.y = job.y0 + hit.y;
      g.w = hit.w;
      g.mask = mask;
      g.xs = __builtin_convertvector(lane & (hit.w - 1), F<N>) + static_cast<float>(g.x - t->x0);
      g.ys = __builtin_convertvector(lane >> shift_of(hit.w), F<N>) + static_cast<float>(g.y - t->y0);
      if (next) h = hoist<N>(*ds, *t, g);
      shade<N, Pass::COLOUR>(*ds, *t, g, h, bound, job, sep, none);
    }
    hit_count = 0;
    first = nullptr;
  }
};

template <int N>
void render_tile(const Frame& f, TileJob& job) {
  DepthBound bound;
  DrawState passing;  // the draw that stands in for a clear, with its depth test always passing
  Deferred<N> deferred;
  Coverage coverage;
  for (int r = 0; r < job.run_count; ++r) {
    const RunBin& bin = job.runs[r];
    uint32_t passing_at = bin.count, passing_z = 0;
    for (uint32_t k = 0; k < bin.count;) {
      const uint32_t e = bin.entries[k];
      if (e & CLEAR_BIT) {
        deferred.finish(f, job, bound);
        uint32_t j, end;
        if (clear_redrawn(f, bin, k, job, j, end, passing_z, coverage)) {
          passing = f.states[bin.triangles[bin.entries[j]].state];
          passing.state.zfunc = CMP_ALWAYS;
          passing_at = j;
        } else {
          clear_tile(f.clears[e & ~CLEAR_BIT], f.rects, job, N == 16 ? &bound : nullptr);
        }
        ++k;
        continue;
      }
      const uint32_t end = run_end(bin, k);
      if (!redrawn(f, bin, k, end, job, coverage)) {
        const DrawState& ds = k == passing_at ? passing : f.states[bin.triangles[e].state];
        if (k != passing_at && deferrable(ds, bin.triangles[e]) && Deferred<N>::fits(bin)) {
          if (!deferred.accepts(ds)) deferred.finish(f, job, bound);
          deferred.add(f, job, bound, static_cast<uint32_t>(r), k, end, ds);
        } else {
          deferred.finish(f, job, bound);
          for (uint32_t i = k; i < end; ++i) {
            // Triangles of a frame outgrow the caches: fetch the next one while this one draws.
            if (i + 1 < end) prefetch(bin.triangles[bin.entries[i + 1]]);
            draw_triangle<N>(ds, bin.triangles[bin.entries[i]], job, bound);
          }
          // It left its one depth on every pixel of the tile.
          if (N == 16 && k == passing_at) bound.set(ds.depth, ds.depth_max, passing_z);
        }
      }
      k = end;
    }
  }
  deferred.finish(f, job, bound);
}

}  // namespace
}  // namespace raster::fast
