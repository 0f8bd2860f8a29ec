// Texture sampling: addressing (wrap, mirror, clamp, border) and point or bilinear filtering.
#pragma once

#include <cstdint>

#include "platform/raster/raster.h"
#include "platform/raster/ref/colour.h"

namespace raster::ref {

// Texel index i of a row or column of `size` texels under an address mode; -1 means the
// border colour (TADDRESS_BORDER outside the texture).
int address_texel(uint32_t mode, int64_t i, int size);

// True when the stage has a texture the sampler can read.
bool has_texture(const Stage& stage);

// The stage's texture at (u, v). `minified` selects MINFILTER, else MAGFILTER. Texel i's
// centre sits at u = (i + 0.5) / width. A texture without alpha reads alpha 1.
Colour sample_texture(const Stage& stage, double u, double v, bool minified);

}  // namespace raster::ref
