/*
 * Runs the shared fog formula in double, one depth at a time.
 */
#include "platform/raster/fog.h"

namespace raster {

// The ramp's division does not meet end == start: fog_factor_of returns before calling it.
double fog_factor(uint32_t mode, double depth, double start, double end, double density) {
  return fog_factor_of(
      mode, depth, start, end, [&](double x) { return x / (end - start); },
      [&](double d) { return fog_exponential(mode, density, d); });
}

}  // namespace raster
