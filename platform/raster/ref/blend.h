// Alpha blending and the compare functions shared by the depth and alpha tests.
#pragma once

#include <cstdint>

#include "platform/raster/ref/colour.h"

namespace raster::ref {

// CMP_* of `incoming` against `stored`; an unknown function passes.
bool compare(uint32_t func, uint64_t incoming, uint64_t stored);

// dst = src * srcblend + dst * destblend, saturated. `dst` is the target's colour, alpha 1
// when the target has none (so DESTALPHA reads 1 there).
Colour blend(Colour src, Colour dst, uint32_t srcblend, uint32_t destblend);

}  // namespace raster::ref
