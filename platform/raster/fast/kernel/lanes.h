// Lanes of N pixels: the vector types, the few operations every step needs, a lane group
// and an attribute plane evaluated over it.
#pragma once

#include <immintrin.h>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/raster/fast/records.h"

// The helpers are small and called once a lane group; a call would spill every vector.
#define TF_INLINE inline __attribute__((always_inline))
// Before a loop over the lanes: unrolled, each lane's index is a constant and the lane stays
// in a register. clang (WebAssembly's compiler) otherwise keeps such loops and moves every
// vector through memory at each turn; GCC unrolls them by itself.
#if defined(__clang__)
#define TF_LANES _Pragma("clang loop unroll(full)")
#else
#define TF_LANES
#endif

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
  TF_LANES
  for (int i = 0; i < N; ++i) r[i] = static_cast<float>(i);
  return r;
}

template <int N>
TF_INLINE I<N> iota_i() {
  I<N> r;
  TF_LANES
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
  TF_LANES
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
  TF_LANES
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
  TF_LANES
  for (int i = 0; i < N; ++i) r[i] = base[index[i]];
  return r;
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

// log2 of a group's width, a power of two: a division by it would cost tens of cycles.
TF_INLINE int shift_of(int w) { return __builtin_ctz(static_cast<unsigned>(w)); }

template <int N>
TF_INLINE I<N> vmin_i(I<N> a, I<N> b) { return a < b ? a : b; }
template <int N>
TF_INLINE I<N> vmax_i(I<N> a, I<N> b) { return a > b ? a : b; }

// The lanes of v that mask names (each mask lane an index, modulo N): GCC's one-vector
// shuffle, which clang lacks; in WebAssembly one byte swizzle.
template <class V, class M>
TF_INLINE V pick(V v, M mask) {
#if defined(__clang__)
  constexpr int n = sizeof(V) / sizeof(v[0]);
#if defined(__wasm_simd128__)
  if constexpr (sizeof(V) == 16 && n == 4) {
    const v128_t bytes = reinterpret_cast<v128_t>((reinterpret_cast<U<4>>(mask) & 3u) * 0x04040404u + 0x03020100u);
    return reinterpret_cast<V>(wasm_i8x16_swizzle(reinterpret_cast<v128_t>(v), bytes));
  }
#endif
  V r;
  for (int i = 0; i < n; ++i) r[i] = v[mask[i] & (n - 1)];
  return r;
#else
  return __builtin_shuffle(v, mask);
#endif
}

// The least (or, with Max, the greatest) of the N lanes.
template <int N, bool Max>
TF_INLINE int32_t reduce(I<N> v) {
  if constexpr (N >= 16) {
    const I<N> s = pick(v, (iota_i<N>() + 8) & (N - 1));
    v = Max ? vmax_i<N>(v, s) : vmin_i<N>(v, s);
  }
  if constexpr (N >= 8) {
    const I<N> s = pick(v, (iota_i<N>() + 4) & (N - 1));
    v = Max ? vmax_i<N>(v, s) : vmin_i<N>(v, s);
  }
  const I<N> s2 = pick(v, (iota_i<N>() + 2) & (N - 1));
  v = Max ? vmax_i<N>(v, s2) : vmin_i<N>(v, s2);
  const I<N> s1 = pick(v, (iota_i<N>() + 1) & (N - 1));
  v = Max ? vmax_i<N>(v, s1) : vmin_i<N>(v, s1);
  return v[0];
}

}  // namespace
}  // namespace raster::fast
