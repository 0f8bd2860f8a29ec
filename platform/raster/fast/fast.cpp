// Until the tiled rasteriser lands, the fast one is the reference one.
#include "platform/raster/raster.h"

namespace raster {

std::unique_ptr<Rasteriser> make_fast(int /*threads*/) { return make_ref(); }

}  // namespace raster
