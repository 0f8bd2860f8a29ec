// The separable-layer path: a magnified, unrotated texture over a triangle of one q (the
// program's background), its texels found once a column and once a row.
#pragma once

#include "platform/raster/fast/kernel/triangle_constants.h"
#include "platform/raster/fast/kernel/sampling.h"

namespace raster::fast {
namespace {

// A magnified, unrotated texture over a triangle of one q (the program's background): u
// follows the column alone and v the row alone, so each column group's texels across and
// each row's texels down are found once, not once a group. The values are the ones each
// group would compute, so pictures do not change.
template <int N>
struct BackgroundLayer {
  static constexpr int COLS = TILE / N;
  bool on = false;
  bool ok[COLS];  // the column group's texels make a window; else it samples as usual
  int32_t base[COLS];
  I<N> k0[COLS], k1[COLS];
  F<N> fx[COLS];
  int32_t r0 = 0, r1 = 0;  // the current row's texture rows
  F<N> fy{};
  // Every row's, from row `first` on, worked out a row a lane.
  int first = 0;
  int32_t rows0[TILE], rows1[TILE];
  float fys[TILE];
  // Every other step is of one value over the triangle, or off: the background layer path
  // takes it (paths/background_layer.h), whose few steps the compiler keeps in registers.
  bool layer = false;
  // The same but blended as a translucent panel is, source alpha over the target (a text
  // window's): only whole-tile rows take it (paths/blended_layer.h).
  bool blended_layer = false;

  // Row groups [gx0, x1) of rows [g.y, y1) of a tile whose left edge is tile_x0; g holds
  // the first row.
  TF_INLINE void start(const DrawState& ds, const Triangle& t, const TriangleConstants<N>& h, Group<N> g, int tile_x0,
                       int gx0, int x1, int y1) {
    const Stage& st = ds.state.stages[0];
    const Texture& tex = ds.textures[0];
    on = N >= 8 && (ds.plan.may & SWITCH_SEPARABLE) && h.const_q && t.plane[A_U].dy == 0.0f &&
         t.plane[A_V].dx == 0.0f;
    if (!on) return;
    const bool plain = h.const_diffuse && (!ds.fog || h.const_fog) && (!ds.depth_test || h.const_z);
    layer = plain && ds.plan.path == Path::BACKGROUND_LAYER;
    blended_layer = plain && ds.plan.path == Path::BLENDED_LAYER;
    for (int cx = gx0; cx < x1; cx += N) {
      const int c = (cx - tile_x0) >> shift_of(N);
      g.xs = iota_f<N>() + static_cast<float>(cx - t.x0);
      F<N> fx_c;
      I<N> x0i, x1i;
      bilinear_axis<N>(eval<N>(t.plane[A_U], g) * h.inv_q, tex.width, st.addressu == TADDRESS_MIRROR, tex.log2w, fx_c,
                       x0i, x1i);
      ok[c] = window_of<N>(tex, x0i, x1i, base[c], k0[c], k1[c]);
      fx[c] = fx_c;
    }
    // v takes no part of x (dx is 0), and the sign of the zero that x adds is lost in the
    // half-texel step: a lane a row gives each row what its own groups would.
    first = g.y;
    g.xs = F<N>{} + 0.0f;
    for (int r = 0; r < y1 - first; r += N) {
      g.ys = iota_f<N>() + static_cast<float>(first + r - t.y0);
      F<N> fy_r;
      I<N> y0i, y1i;
      bilinear_axis<N>(eval<N>(t.plane[A_V], g) * h.inv_q, tex.height, st.addressv == TADDRESS_MIRROR, tex.log2h, fy_r,
                       y0i, y1i);
      const I<N> a = y0i << tex.log2pitch, b = y1i << tex.log2pitch;
      std::memcpy(fys + r, &fy_r, sizeof fy_r);
      std::memcpy(rows0 + r, &a, sizeof a);
      std::memcpy(rows1 + r, &b, sizeof b);
    }
  }
  TF_INLINE void row(int y) {
    if constexpr (N >= 8) {  // narrower, never on
      r0 = rows0[y - first];
      r1 = rows1[y - first];
      fy = F<N>{} + fys[y - first];
    }
  }
  // Column group col's bilinear sample on the current row, as sample would give it.
  TF_INLINE void sample(const Texture& tex, int col, F<N> out[4], int channels) const {
    U<N> t00, t10, t01, t11;
    window_texels<N>(tex, r0, r1, base[col], k0[col], k1[col], t00, t10, t01, t11);
    bilinear<N>(t00, t10, t01, t11, tex.alpha_or, fx[col], fy, out, channels);
  }
};

}  // namespace
}  // namespace raster::fast
