#include "platform/raster/fog.h"

#include <cmath>

#include "platform/raster/raster.h"

namespace raster {

double fog_factor(uint32_t mode, double depth, double start, double end, double density) {
  double f = 1.0;
  switch (mode) {
    case FOG_LINEAR:
      // start == end would divide by zero: treat it as a hard step at that depth, nearer
      // pixels clear and the rest fully fogged, which is what the cards draw.
      if (end == start)
        f = depth < end ? 1.0 : 0.0;
      else
        f = (end - depth) / (end - start);
      break;
    case FOG_EXP:
      f = std::exp(-(density * depth));
      break;
    case FOG_EXP2:
      f = std::exp(-(density * depth) * (density * depth));
      break;
    default:
      return 1.0;
  }
  // NaN (an infinite depth against infinite end, say) fogs fully rather than spreading.
  if (!(f >= 0.0)) return 0.0;
  return f > 1.0 ? 1.0 : f;
}

}  // namespace raster
