/*
 * Mixes a colour linearly with the fog colour: factor 1 leaves it unfogged, 0 replaces its RGB.
 */
#include "platform/raster/ref/fog.h"

namespace raster::ref {

Colour apply_fog(Colour c, double factor, uint32_t fogcolor) {
  const Colour fog = from_argb(fogcolor);
  c.r = factor * c.r + (1.0 - factor) * fog.r;
  c.g = factor * c.g + (1.0 - factor) * fog.g;
  c.b = factor * c.b + (1.0 - factor) * fog.b;
  return c;
}

}  // namespace raster::ref
