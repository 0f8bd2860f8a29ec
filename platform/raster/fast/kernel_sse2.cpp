// The tile kernel on four lanes: the x86-64 baseline.
#include "platform/raster/fast/kernel.h"

namespace raster::fast {

void render_tile_sse2(const Frame& frame, TileJob& job) { render_tile<4>(frame, job); }

}  // namespace raster::fast
