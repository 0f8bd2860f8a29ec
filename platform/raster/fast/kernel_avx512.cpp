// The tile kernel on sixteen lanes; built with AVX-512 and run only where the processor
// has it.
#include "platform/raster/fast/kernel.h"

namespace raster::fast {

void render_tile_avx512(const Frame& frame, TileJob& job) { render_tile<16>(frame, job); }

}  // namespace raster::fast
