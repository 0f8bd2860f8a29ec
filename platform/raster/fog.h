// Table fog, written once for both rasterisers: the reference evaluates it at each pixel in
// double, the fast rasteriser in lanes of float and in its fog table (fast/fog.cpp).
//
// Everything here has internal linkage: the fast rasteriser's tile kernels instantiate it
// with their own instruction sets, and the linker must never merge those copies.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/raster/raster.h"

namespace raster {
namespace {

// e^-(density * depth) under FOG_EXP, e^-(density * depth)^2 under FOG_EXP2, in double.
[[gnu::always_inline]] inline double fog_exponential(uint32_t mode, double density, double depth) {
  const double kd = density * depth;
  return std::exp(mode == FOG_EXP ? -kd : -kd * kd);
}

// The fog factor of a depth, for any number type T (a double, or lanes of float compared
// lane by lane): 1 keeps the colour, 0 gives the fog colour; always in [0, 1]; modes other
// than FOG_LINEAR, FOG_EXP and FOG_EXP2 give 1. The caller says how it evaluates the two
// curves: ramp(x) is x / (end - start), exponential(depth) is fog_exponential's value.
template <typename T, typename S, typename Ramp, typename Exponential>
[[gnu::always_inline]] inline T fog_factor_of(uint32_t mode, T depth, S start, S end, Ramp ramp,
                                              Exponential exponential) {
  T f;
  switch (mode) {
    case FOG_LINEAR:
      // start == end would divide by zero: treat it as a hard step at that depth, nearer
      // pixels clear and the rest fully fogged, which is what the cards draw.
      if (end == start) return depth < end ? T{} + 1 : T{} + 0;
      f = ramp(end - depth);
      break;
    case FOG_EXP:
    case FOG_EXP2:
      f = exponential(depth);
      break;
    default:
      return T{} + 1;
  }
  // NaN (an infinite depth against infinite end, say) fogs fully rather than spreading.
  f = f >= 0 ? f : T{} + 0;
  return f < 1 ? f : T{} + 1;
}

// The colour channel c blended towards the fog colour's channel: share is
// fog_share(f, fog channel), worked out once where f is the same for many pixels.
template <typename T, typename S>
[[gnu::always_inline]] inline T fog_share(T f, S fog) {
  return (1 - f) * fog;
}
template <typename T>
[[gnu::always_inline]] inline T fog_blend(T f, T c, T share) {
  return f * c + share;
}

}  // namespace

// fog_factor_of in double, dividing.
double fog_factor(uint32_t mode, double depth, double start, double end, double density);

}  // namespace raster
