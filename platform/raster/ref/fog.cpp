/*
 * Fogs red, green and blue independently: fog_share takes the fog's channel, and fog_blend
 * combines its result with the colour's.
 */
#include "platform/raster/ref/fog.h"

namespace raster::ref {

Colour apply_fog(Colour c, double factor, uint32_t fogcolor) {
  const Colour fog = from_argb(fogcolor);
  c.r = fog_blend(factor, c.r, fog_share(factor, fog.r));
  c.g = fog_blend(factor, c.g, fog_share(factor, fog.g));
  c.b = fog_blend(factor, c.b, fog_share(factor, fog.b));
  return c;
}

}  // namespace raster::ref
