// The texture stage cascade (stages 0 and 1) and the specular add.
#pragma once

#include "platform/raster/raster.h"
#include "platform/raster/ref/colour.h"

namespace raster::ref {

// What the stages read at one pixel. texel[s] is stage s's sampled texture; it is only read
// when has_texture[s].
struct StageInputs {
  Colour diffuse, specular;
  Colour texel[MAX_STAGES];
  bool has_texture[MAX_STAGES] = {};
};

// Runs the stages until the first whose COLOROP is DISABLE; stage 0 disabled gives diffuse.
// Without a bound texture, TEXTURE reads white for colour and the alpha op passes CURRENT's
// alpha through, as cards do (a textureless stage keeps the vertex alpha).
Colour combine_stages(const State& state, const StageInputs& in);

// One operation of a stage on its two (already modified) arguments, for one channel.
// `blend_alpha` is the alpha the BLEND*ALPHA operations weight by.
double combine_op(uint32_t op, double arg1, double arg2, double blend_alpha, double texture_alpha);

}  // namespace raster::ref
