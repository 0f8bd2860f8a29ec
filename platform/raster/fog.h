// The table-fog factor, shared by both rasterisers: the reference evaluates it at each
// pixel, the fast rasteriser samples it into its fog table.
#pragma once

#include <cstdint>

namespace raster {

// Fog factor for a depth under FOG_EXP, FOG_EXP2 or FOG_LINEAR: 1 keeps the colour, 0 gives
// the fog colour; always in [0, 1]. Any other mode gives 1.
double fog_factor(uint32_t mode, double depth, double start, double end, double density);

}  // namespace raster
