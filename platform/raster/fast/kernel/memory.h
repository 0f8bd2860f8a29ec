// Pixels of a surface in and out of lanes: 2, 3 or 4 bytes a pixel, a group one row of N
// or a block over several rows, stores masked to the covered lanes.
#pragma once

#include "platform/raster/fast/kernel/lanes.h"

namespace raster::fast {
namespace {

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

// Stores lane k of the lanes m at (x[k], y[k]), a pixel of the tile whose top-left is
// (x0, y0): a packed group's (sixteen lanes).
template <int N>
TF_INLINE void store_lanes(const Image& img, int bpp, int x0, int y0, I<N> x, I<N> y, U<N> v, I<N> m) {
#if defined(__AVX512F__)
  if constexpr (N == 16) {
    if (bpp == 4) {
      // Offsets within the tile's rows fit 32 bits.
      const I<N> at = (y - y0) * img.pitch + ((x - x0) << 2);
      uint8_t* base = img.pixels + static_cast<intptr_t>(y0) * img.pitch + static_cast<intptr_t>(x0) * 4;
      _mm512_mask_i32scatter_epi32(base, _mm512_movepi32_mask(reinterpret_cast<__m512i>(m)),
                                   reinterpret_cast<__m512i>(at), reinterpret_cast<__m512i>(v), 1);
      return;
    }
  }
#endif
  (void)x0, (void)y0;
  TF_LANES
  for (int k = 0; k < N; ++k) {
    if (!m[k]) continue;
    uint8_t* p = img.pixels + static_cast<intptr_t>(y[k]) * img.pitch + static_cast<intptr_t>(x[k]) * bpp;
    if (bpp == 4) {
      const uint32_t w = v[k];
      std::memcpy(p, &w, 4);
    } else if (bpp == 2) {
      const uint16_t w = static_cast<uint16_t>(v[k]);
      std::memcpy(p, &w, 2);
    } else {
      p[0] = uint8_t(v[k]);
      p[1] = uint8_t(v[k] >> 8);
      p[2] = uint8_t(v[k] >> 16);
    }
  }
}

}  // namespace
}  // namespace raster::fast
