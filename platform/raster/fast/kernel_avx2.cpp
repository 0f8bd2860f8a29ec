// The tile kernel on eight lanes with gathers; built with AVX2 and run only where the
// processor has it.
#include "platform/raster/fast/kernel.h"

namespace raster::fast {

void render_tile_avx2(const Frame& frame, TileJob& job) { render_tile<8>(frame, job); }

}  // namespace raster::fast
