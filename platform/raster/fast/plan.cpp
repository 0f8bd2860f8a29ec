// The plan of a draw state: which path its triangles take and which optimisations may apply,
// from the state alone, once a state. What each path and optimisation further asks of a
// triangle or a tile stays in its own file (plan.h's SWITCHES names them).
#include "platform/raster/fast/plan.h"

#include "platform/raster/fast/records.h"

namespace raster::fast {

const char* path_name(Path path) {
  switch (path) {
    case Path::GENERIC: return "generic";
    case Path::DEFERRED_OPAQUE: return "deferred opaque";
    case Path::BACKGROUND_LAYER: return "background layer";
    case Path::BLENDED_LAYER: return "blended layer";
  }
  return "?";
}

namespace {

// The common target layouts, for paths compiled for each: 4, X8R8G8B8; 2, R5G6B5; 0, another.
uint8_t target_layout(const DrawState& ds) {
  if (ds.bits[0] != 0 || ds.shift[3] != 0) return 0;
  if (ds.target_bpp == 4 && ds.bits[1] == 8 && ds.bits[2] == 8 && ds.bits[3] == 8 && ds.shift[1] == 16 &&
      ds.shift[2] == 8)
    return 4;
  if (ds.target_bpp == 2 && ds.bits[1] == 5 && ds.bits[2] == 6 && ds.bits[3] == 5 && ds.shift[1] == 11 &&
      ds.shift[2] == 5)
    return 2;
  return 0;
}

}  // namespace

Plan plan_for(const DrawState& ds, uint32_t switches) {
  const State& s = ds.state;
  Plan p;
  p.layout = target_layout(ds);
  // Replaces colour and depth wherever it draws: what lies under it in a tile may be left out.
  p.opaque_layer = (switches & SWITCH_REDRAWN) && ds.depth_test && s.zwriteenable && !ds.blend &&
                   !s.alphatestenable && (s.zfunc == CMP_LESSEQUAL || s.zfunc == CMP_ALWAYS);
  if (p.opaque_layer) p.may |= SWITCH_REDRAWN;
  // Any state's: whether two triangles make one rectangle is theirs to say.
  p.may |= SWITCH_RECTANGLES;
  // Depth first needs a depth test to defer to, and every pixel that passes it kept.
  const bool deferred = ds.depth_test && !ds.blend && !s.alphatestenable;
  if (deferred) p.may |= SWITCH_DEFERRED;
  // One bilinear texture stage whose texels a window of rows and columns holds.
  const Stage& st = s.stages[0];
  const bool separable = ds.simple_stage && st.magfilter == TFILTER_LINEAR && ds.textures[0].fast_address;
  if (separable) p.may |= SWITCH_SEPARABLE;
  // Of the other steps, none but those of one value over a triangle (diffuse, fog, depth).
  const bool plain = separable && ds.bits[0] == 0 && !s.specularenable && !s.alphatestenable;
  const bool layer = plain && !ds.needs_alpha && !ds.blend;
  const bool blended_layer = plain && ds.blend && s.srcblend == BLEND_SRCALPHA && s.destblend == BLEND_INVSRCALPHA;
  // Rows read no old depth: a test that always passes, writing a depth that keeps no old
  // bits, or none.
  const int rows_depth = ds.depth_test && s.zwriteenable ? ds.depth_bpp : 0;
  if ((layer || blended_layer) && p.layout != 0 && !(ds.depth_test && !(s.zfunc == CMP_ALWAYS && ds.depth_whole)) &&
      (rows_depth == 0 || rows_depth == 2 || rows_depth == 4)) {
    p.may |= SWITCH_LAYER_ROWS;
    p.rows_depth = static_cast<uint8_t>(rows_depth);
  }
  p.may &= switches;
  p.path = layer && (p.may & SWITCH_SEPARABLE)           ? Path::BACKGROUND_LAYER
           : blended_layer && (p.may & SWITCH_SEPARABLE) ? Path::BLENDED_LAYER
           : (p.may & SWITCH_DEFERRED)                   ? Path::DEFERRED_OPAQUE
                                                         : Path::GENERIC;
  return p;
}

}  // namespace raster::fast
