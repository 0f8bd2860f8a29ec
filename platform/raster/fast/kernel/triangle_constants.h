// What stays the same over a whole triangle (one depth, one q, one fog factor), worked
// out once a triangle.
#pragma once

#include "platform/raster/fast/kernel/depth.h"
#include "platform/raster/fast/kernel/fog.h"

#include <limits>

namespace raster::fast {
namespace {

// What stays the same over a whole triangle, worked out once: a triangle of one depth
// (the background) needs no division, no depth quantising and one fog factor. Each value is
// the one the per-pixel arithmetic would give, so pictures do not change.
template <int N>
struct TriangleConstants {
  bool const_q = false, const_z = false, const_fog = false;
  bool exact_z = false;  // depth by the reference's own arithmetic
  bool const_diffuse = false;
  bool white = false;    // diffuse r, g, b all exactly 1: modulating by it changes nothing
  F<N> inv_q{}, fog{};
  F<N> fog_part[3]{};    // fog_share of each fog colour channel
  F<N> diffuse[4]{};
  U<N> zq{};
  DepthPlane z;  // the depth plane as this tile evaluates it
};

// A triangle of one depth that lies halfway between two stored values: the reference's
// per-pixel sum lands on either side of the tie, so the plane's exact value would not do.
TF_INLINE bool on_tie(const Triangle& t, uint32_t max) {
  if (t.z_dx != 0.0 || t.z_dy != 0.0) return false;
  const double scaled = t.z_at * static_cast<double>(max);
  return std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-6;
}

TF_INLINE bool constant(const Plane& p) { return p.dx == 0.0f && p.dy == 0.0f; }

template <int N>
TF_INLINE F<N> fog_depth(const Fog& fog, const Triangle& t, const Group<N>& g, F<N> inv_q) {
  return !fog.on_w ? eval<N>(t.plane[A_Z], g) : t.q_is_rhw ? inv_q : 1.0f / eval<N>(t.plane[A_RHW], g);
}

// The depth of a triangle as this tile evaluates it, g being the tile's first group of it.
template <int N>
TF_INLINE void hoist_depth(TriangleConstants<N>& h, const DrawState& ds, const Triangle& t, const Group<N>& g) {
  h.exact_z = t.exact_z || (ds.depth_test && on_tie(t, ds.depth_max));
  h.const_z = ds.depth_test && !h.exact_z && t.z_dx == 0.0 && t.z_dy == 0.0;
  h.z.at = t.z_at;
  h.z.exact = h.exact_z;
  if (h.const_z) {
    h.zq = quantise_depth<N>(t, g, ds.depth_max, h.z);
  } else if (ds.depth_test && !h.exact_z) {
    constexpr double EPS = std::numeric_limits<double>::epsilon();
    double err = t.z_err;
    if (t.maxx - t.minx > TILE || t.maxy - t.miny > TILE) {
      // Anchored again in every tile, at its first pixel g.x, g.y, by the reference's
      // arithmetic: offsets from there stay within a tile, so the slopes' rounding cannot
      // add up across a wide triangle.
      double z = 0, mag = 0;
      for (int i = 0; i < 3; ++i) {
        const double term = static_cast<double>(edge_value(t, i, g.x, g.y)) / t.area * t.z[i];
        z += term;
        mag += std::fabs(term);
      }
      h.z.at = z - t.z_dx * static_cast<double>(g.x - t.x0) - t.z_dy * static_cast<double>(g.y - t.y0);
      err += 8 * EPS * (mag + std::fabs(t.z_dx * (g.x - t.x0)) + std::fabs(t.z_dy * (g.y - t.y0)));
    }
    const double max = ds.depth_max;
    h.z.tol = err * max + 4 * EPS * max;
    h.z.exact = !(h.z.tol < 0.25);
  }
}

// depth_only: the depth and nothing else, for a pass that shades nothing; no_depth: all but
// the depth, for a pass whose pixels passed the test already.
template <int N>
TriangleConstants<N> hoist(const DrawState& ds, const Triangle& t, const Group<N>& g, bool depth_only = false,
                 bool no_depth = false) {
  TriangleConstants<N> h;
  if (!no_depth) hoist_depth<N>(h, ds, t, g);
  if (depth_only) return h;
  h.const_q = constant(t.plane[A_Q]);
  if (h.const_q) h.inv_q = 1.0f / eval<N>(t.plane[A_Q], g);
  if (ds.fog && ds.state.fogtablemode != FOG_NONE) {
    const Fog& fog = *ds.fog_table;
    h.const_fog = !fog.on_w ? constant(t.plane[A_Z])
                            : t.q_is_rhw ? h.const_q : constant(t.plane[A_RHW]);
    if (h.const_fog) {
      h.fog = fog_factor<N>(fog, fog_depth<N>(fog, t, g, h.inv_q));
      for (int k = 0; k < 3; ++k) h.fog_part[k] = fog_share(h.fog, fog.colour[k]);
    }
  }
  // Diffuse of one value over a triangle of one q, as the background's. Evaluated
  // elsewhere its plane could differ only in the sign of a zero, which no step keeps.
  h.const_diffuse = !t.flat && h.const_q && constant(t.plane[A_DR]) && constant(t.plane[A_DG]) &&
                    constant(t.plane[A_DB]) && constant(t.plane[A_DA]);
  if (h.const_diffuse) {
    for (int k = 0; k < 4; ++k)
      h.diffuse[k] = k == 3 && !ds.needs_alpha ? F<N>{} + 1.0f : eval<N>(t.plane[A_DR + k], g) * h.inv_q;
    h.white = h.diffuse[0][0] == 1.0f && h.diffuse[1][0] == 1.0f && h.diffuse[2][0] == 1.0f;
  }
  return h;
}

}  // namespace
}  // namespace raster::fast
