/*
 * Supplies the two per-pixel decisions that depend on render state: whether a value passes a
 * comparison, and how a source colour mixes with the stored one. Blending looks up one factor for
 * each side from the unmodified colours, then sums the weighted channels.
 */
#include "platform/raster/ref/blend.h"

#include <algorithm>

#include "platform/raster/raster.h"

namespace raster::ref {

bool compare(uint32_t func, uint64_t incoming, uint64_t stored) {
  switch (func) {
    case CMP_NEVER:        return false;
    case CMP_LESS:         return incoming < stored;
    case CMP_EQUAL:        return incoming == stored;
    case CMP_LESSEQUAL:    return incoming <= stored;
    case CMP_GREATER:      return incoming > stored;
    case CMP_NOTEQUAL:     return incoming != stored;
    case CMP_GREATEREQUAL: return incoming >= stored;
    case CMP_ALWAYS:
    // An unknown function shares the ALWAYS path, so it rejects nothing.
    default:               return true;
  }
}

// The factor a blend mode multiplies one side by; `src` and `dst` are the two colours.
static Colour factor(uint32_t mode, Colour src, Colour dst, bool is_src) {
  switch (mode) {
    case BLEND_ZERO:         return {0, 0, 0, 0};
    case BLEND_ONE:          return {1, 1, 1, 1};
    case BLEND_SRCCOLOR:     return src;
    case BLEND_INVSRCCOLOR:  return {1 - src.r, 1 - src.g, 1 - src.b, 1 - src.a};
    case BLEND_SRCALPHA:     return {src.a, src.a, src.a, src.a};
    case BLEND_INVSRCALPHA:  return {1 - src.a, 1 - src.a, 1 - src.a, 1 - src.a};
    case BLEND_DESTALPHA:    return {dst.a, dst.a, dst.a, dst.a};
    case BLEND_INVDESTALPHA: return {1 - dst.a, 1 - dst.a, 1 - dst.a, 1 - dst.a};
    case BLEND_DESTCOLOR:    return dst;
    case BLEND_INVDESTCOLOR: return {1 - dst.r, 1 - dst.g, 1 - dst.b, 1 - dst.a};
    case BLEND_SRCALPHASAT: {
      // Source alpha is capped by the room left in the target: src.a 0.75 over dst.a 0.75 gives f
      // = 0.25 for RGB, while alpha keeps factor 1.
      const double f = std::min(src.a, 1 - dst.a);
      return {f, f, f, 1};
    }
    default:
      // Not a factor we know: behave as the defaults (ONE over ZERO).
      return is_src ? Colour{1, 1, 1, 1} : Colour{0, 0, 0, 0};
  }
}

Colour blend(Colour src, Colour dst, uint32_t srcblend, uint32_t destblend) {
  const Colour fs = factor(srcblend, src, dst, true), fd = factor(destblend, src, dst, false);
  // Clamping waits for the full sum. With SRCALPHA and INVSRCALPHA, src.r 1 at alpha 0.25 over
  // dst.r 0.5 gives 0.25 + 0.375 = 0.625.
  return saturate(Colour{src.r * fs.r + dst.r * fd.r, src.g * fs.g + dst.g * fd.g,
                         src.b * fs.b + dst.b * fd.b, src.a * fs.a + dst.a * fd.a});
}

}  // namespace raster::ref
