// Chooses the tile kernel for this processor.
#include <cstring>

#include "platform/raster/fast/fast.h"

namespace raster::fast {

// A name can only lower the choice: "sse2" or "avx2" caps it, and "avx2" without support gives
// sse2. Null or another name picks the widest supported kernel.
TileKernel pick_kernel(const char* name) {
#ifdef __EMSCRIPTEN__
  (void)name;
  return render_tile_sse2;
#else
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  // All four AVX-512 subsets must be present, or the choice drops to avx2.
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  if (name && std::strcmp(name, "sse2") == 0) return render_tile_sse2;
  if (name && std::strcmp(name, "avx2") == 0) return avx2 ? render_tile_avx2 : render_tile_sse2;
  if (avx512) return render_tile_avx512;
  return avx2 ? render_tile_avx2 : render_tile_sse2;
#endif
}

}  // namespace raster::fast
