// Forced into every file of the fuzz build (clang). The fast rasteriser uses GCC's one-vector
// shuffle with a mask vector, which clang lacks; here the same lanes are picked one at a
// time. Only the fuzz build sees this: every other build is GCC's.
#pragma once

#if defined(__clang__) && defined(__cplusplus)
template <class V, class M>
inline __attribute__((always_inline)) V tf_clang_shuffle(V v, M mask) {
  constexpr int n = sizeof(V) / sizeof(v[0]);
  V r;
  for (int i = 0; i < n; ++i) r[i] = v[mask[i] & (n - 1)];
  return r;
}
#define __builtin_shuffle(v, mask) tf_clang_shuffle((v), (mask))
#endif
