// Table fog: the factor for one pixel, and its application to a colour.
#pragma once

#include <cstdint>

#include "platform/raster/ref/colour.h"

namespace raster::ref {

// Fog factor for a depth under FOG_EXP, FOG_EXP2 or FOG_LINEAR: 1 keeps the colour, 0 gives
// the fog colour; always in [0, 1]. Any other mode gives 1.
double fog_factor(uint32_t mode, double depth, double start, double end, double density);

// Blends the RGB of c towards the fog colour (0xAARRGGBB, alpha ignored); alpha is kept.
Colour apply_fog(Colour c, double factor, uint32_t fogcolor);

}  // namespace raster::ref
