// Table fog applied to a colour: raster::fog_blend of the factor raster::fog_factor (../fog.h).
#pragma once

#include <cstdint>

#include "platform/raster/fog.h"
#include "platform/raster/ref/colour.h"

namespace raster::ref {

// Blends the RGB of c towards the fog colour (0xAARRGGBB, alpha ignored); alpha is kept.
Colour apply_fog(Colour c, double factor, uint32_t fogcolor);

}  // namespace raster::ref
