// The pixel pipeline of a lane group, in the order the device defines it: depth test,
// texture stages, specular, fog, alpha test, depth write, blending, colour write.
#pragma once

#include "platform/raster/fast/kernel/depth_bound.h"
#include "platform/raster/fast/kernel/memory.h"
#include "platform/raster/fast/kernel/background_layer.h"
#include "platform/raster/fast/kernel/blend.h"
#include "platform/raster/fast/kernel/stages.h"

namespace raster::fast {
namespace {

// How a triangle is drawn: whole; its depth alone, naming it in the tile's owner map where
// it passes; or its colour alone, on the pixels the map still names it on (render_tile),
// a group at a time or packed: lanes from anywhere in the tile, each at its own xs, ys.
enum class Pass { WHOLE, DEPTH, COLOUR, PACKED };

// A lane group where a triangle passed the depth test: its top-left pixel within the tile
// and its width.
struct Hit {
  uint32_t id;
  uint8_t x, y, w;
};

// Which triangle last passed the depth test at each pixel of the tile: an image of ids over
// the tile, its pixel (0, 0) the tile's top-left; 0 names none. The depth pass names
// triangle `id` there and appends the groups it passed in to `hits`.
struct Owner {
  Image map;
  uint32_t id;
  Hit* hits;
  uint32_t* hit_count;
};

// Writes depth zq over zraw in the lanes m and keeps the depth bound.
template <int N>
TF_INLINE void write_depth(const DrawState& ds, const Group<N>& g, U<N> zraw, U<N> zq, I<N> m, DepthBound& bound,
                           const TileJob& job) {
  const U<N> updated = (zraw & ~ds.depth_max) | zq;
  store_group_masked<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w, updated, m);
  if (KEEPS_BOUND<N>) {
    // A group of one whole block knows the block's new greatest depth exactly (lanes past
    // the image hold 0, which raises nothing), a group of half a block with the other half's
    // depth read back; a group of other shape may raise its blocks to the greatest depth it
    // wrote.
    const int bx = (g.x - job.x0) >> 2, by = (g.y - job.y0) >> 2;
    if (g.w == 4) {
      uint32_t most = greatest<N>(m ? zq : zraw & ds.depth_max);
      if constexpr (N == 8) {
        const int other = ((g.y - job.y0) & 2) ? g.y - 2 : g.y + 2;
        most = std::max(most, greatest<N>(load_group<N>(ds.depth, ds.depth_bpp, g.x, other, 4) & ds.depth_max));
      }
      bound.block[by * DepthBound::BLOCKS + bx] = most;
    } else {
      bound.raise(bx, by, (g.x - job.x0 + g.w + 3) >> 2, (g.y - job.y0 + (N >> shift_of(g.w)) + 3) >> 2,
                  greatest<N>(m ? zq : U<N>{}));
    }
  }
}

// The single MODULATE stage: colour = texture * diffuse, which a white diffuse leaves as
// it is; with_alpha: alpha as the stage selects it. tex and out may be the same.
template <int N>
TF_INLINE void modulate_stage(const DrawState& ds, bool white, const F<N> diffuse[4], const F<N> tex[4], F<N> out[4],
                              bool with_alpha) {
  #pragma GCC unroll 4
  for (int k = 0; k < 3; ++k) out[k] = white ? tex[k] : tex[k] * diffuse[k];
  if (!with_alpha) return;
  switch (ds.simple_alpha) {
    case SIMPLE_ALPHA_TEXTURE: out[3] = tex[3]; break;
    case SIMPLE_ALPHA_MODULATE: out[3] = tex[3] * diffuse[3]; break;
    default: out[3] = diffuse[3]; break;
  }
}

// The texture stages: a.current from the diffuse colour and the stages' textures, by the
// common single MODULATE stage or by every operation and argument (generic_stages).
template <int N>
TF_INLINE void texture_stages(const DrawState& ds, const Triangle& t, const Group<N>& g, const TriangleConstants<N>& h,
                              const TileJob& job, const BackgroundLayer<N>& sep, F<N> inv_q, StageArgs<N>& a) {
  const State& s = ds.state;
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    if (h.const_diffuse) {
      a.diffuse[k] = h.diffuse[k];
    } else if (k == 3 && !ds.needs_alpha) {
      a.diffuse[3] = F<N>{} + 1.0f;
    } else {
      a.diffuse[k] = t.flat ? F<N>{} + t.flat_diffuse[k] : eval<N>(t.plane[A_DR + k], g) * inv_q;
    }
  }

  const int col = (g.x - job.x0) >> shift_of(N);
  const bool windowed = sep.on && sep.ok[col];
  F<N> u{}, v{};
  if (ds.needs_texcoords && !windowed) {
    u = eval<N>(t.plane[A_U], g) * inv_q;
    v = eval<N>(t.plane[A_V], g) * inv_q;
  }
  if (ds.simple_stage) {
    // One textured stage: colour = texture * diffuse; alpha as the stage says.
    const Stage& st = s.stages[0];
    F<N> tex[4] = {};  // all four set below; the compiler cannot see it through the channel count
    if (windowed) {
      const Texture& tx = ds.textures[0];
      const bool alpha = ds.needs_alpha && tx.alpha_or == 0;
      if (!alpha) tex[3] = F<N>{} + 1.0f;
      sep.sample(tx, col, tex, alpha ? 4 : 3);
    } else {
      sample<N>(ds.textures[0], st, st.magfilter, u, v, tex, ds.needs_alpha);
    }
    modulate_stage<N>(ds, h.white, a.diffuse, tex, a.current, true);
  } else {
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      a.specular[k] = t.flat ? F<N>{} + t.flat_specular[k] : eval<N>(t.plane[A_SR + k], g) * inv_q;
      a.current[k] = a.diffuse[k];
      a.tfactor[k] = F<N>{} + ds.tfactor[k];
    }
    generic_stages<N>(ds, t, g, u, v, a);
  }
}

// Specular added to the colour, each channel saturated.
template <int N>
TF_INLINE void add_specular(const Triangle& t, const Group<N>& g, F<N> inv_q, F<N> c[4]) {
  #pragma GCC unroll 4
  for (int k = 0; k < 3; ++k) {
    const F<N> specular = t.flat ? F<N>{} + t.flat_specular[k] : eval<N>(t.plane[A_SR + k], g) * inv_q;
    c[k] = saturate<N>(c[k] + specular);
  }
}

// The colour blended towards the fog colour by the pixel's fog factor (table fog), or by
// the vertices' own fog when no table mode is set.
template <int N>
TF_INLINE void apply_fog(const DrawState& ds, const Triangle& t, const Group<N>& g, const TriangleConstants<N>& h,
                         F<N> inv_q, F<N> c[4]) {
  const Fog& fog = *ds.fog_table;
  F<N> f;
  if (h.const_fog) {
    f = h.fog;
  } else if (ds.state.fogtablemode != FOG_NONE) {
    f = fog_factor<N>(fog, fog_depth<N>(fog, t, g, inv_q));
  } else {
    // No table mode: the vertices' own fog in the specular alpha, interpolated even
    // under flat shading.
    f = saturate<N>(eval<N>(t.plane[A_SA], g) * inv_q);
  }
  #pragma GCC unroll 4
  for (int k = 0; k < 3; ++k) c[k] = fog_blend(f, c[k], h.const_fog ? h.fog_part[k] : fog_share(f, fog.colour[k]));
}

template <int N, Pass P>
TF_INLINE void shade(const DrawState& ds, const Triangle& t, const Group<N>& g, const TriangleConstants<N>& h,
                     DepthBound& bound, const TileJob& job, const BackgroundLayer<N>& sep, const Owner& owner) {
  const State& s = ds.state;
  I<N> m = g.mask;

  // Depth test first: a fragment that fails it needs no shading. The alpha test still
  // comes before the depth write below, as the pipeline orders them. The colour pass's
  // pixels passed already.
  U<N> zq{}, zraw{};
  if ((P == Pass::WHOLE || P == Pass::DEPTH) && ds.depth_test) {
    zraw = load_group<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w);
    zq = h.const_z ? h.zq : quantise_depth<N>(t, g, ds.depth_max, h.z);
    if (P == Pass::DEPTH && (s.zfunc == CMP_LESS || s.zfunc == CMP_LESSEQUAL)) {
      // Triangles may come out of order (Deferred): a tie goes to the one that would have
      // won it in order, the later under LESSEQUAL, the earlier under LESS. Ids rise in
      // drawing order, and whatever the map names from before (0, none) came earlier.
      const U<N> stored = zraw & ds.depth_max;
      const U<N> o = load_group<N>(owner.map, 4, g.x - job.x0, g.y - job.y0, g.w);
      const I<N> tie = s.zfunc == CMP_LESSEQUAL ? o < owner.id : o > owner.id;
      m &= (zq < stored) | ((zq == stored) & tie);
    } else {
      m &= compare<N, U<N>>(s.zfunc, zq, zraw & ds.depth_max);
    }
    if (!any<N>(m)) return;
  }
  if constexpr (P == Pass::DEPTH) {
    if (s.zwriteenable) write_depth<N>(ds, g, zraw, zq, m, bound, job);
    const int x = g.x - job.x0, y = g.y - job.y0;
    store_group_masked<N>(owner.map, 4, x, y, g.w, U<N>{} + owner.id, m);
    owner.hits[(*owner.hit_count)++] = {owner.id, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                        static_cast<uint8_t>(g.w)};
    return;
  }

  const F<N> inv_q = h.const_q ? h.inv_q : 1.0f / eval<N>(t.plane[A_Q], g);

  StageArgs<N> a;
  texture_stages<N>(ds, t, g, h, job, sep, inv_q, a);

  F<N>* c = a.current;

  if (s.specularenable) add_specular<N>(t, g, inv_q, c);

  if (ds.fog) apply_fog<N>(ds, t, g, h, inv_q, c);

  if (s.alphatestenable) {
    const I<N> alpha = __builtin_convertvector(saturate<N>(c[3]) * 255.0f + 0.5f, I<N>);
    m &= compare<N, I<N>>(s.alphafunc, alpha, I<N>{} + static_cast<int32_t>(s.alpharef & 0xFF));
    if (!any<N>(m)) return;
  }

  if (P == Pass::WHOLE && ds.depth_test && s.zwriteenable) write_depth<N>(ds, g, zraw, zq, m, bound, job);

  if constexpr (P == Pass::PACKED) {
    // Deferred draws never blend (deferrable). The lanes' pixels are where they were
    // shaded.
    const I<N> x = __builtin_convertvector(g.xs, I<N>) + t.x0, y = __builtin_convertvector(g.ys, I<N>) + t.y0;
    store_lanes<N>(ds.target, ds.target_bpp, job.x0, job.y0, x, y, pack<N>(StateLayout{ds}, c), m);
    return;
  }
  const StateLayout layout{ds};
  const U<N> old = ds.blend ? load_group<N>(ds.target, ds.target_bpp, g.x, g.y, g.w) : U<N>{};
  if (ds.blend) blend<N>(layout, s.srcblend, s.destblend, old, c);

  const U<N> raw = pack<N>(layout, c);
  if (ds.blend) store_group<N>(ds.target, ds.target_bpp, g.x, g.y, g.w, m ? raw : old);
  else store_group_masked<N>(ds.target, ds.target_bpp, g.x, g.y, g.w, raw, m);
}

// A windowed group's colour on a layer: the texture stage and fog of shade with the
// triangle's one diffuse and one fog factor; alpha 1 but for a blended layer's.
template <int N, bool BLEND>
TF_INLINE void layer_colour(const DrawState& ds, const TriangleConstants<N>& h, const BackgroundLayer<N>& sep, int col,
                            F<N> c[4]) {
  const Texture& tx = ds.textures[0];
  const bool alpha = BLEND && ds.needs_alpha && tx.alpha_or == 0;
  c[3] = F<N>{} + 1.0f;
  sep.sample(tx, col, c, alpha ? 4 : 3);
  modulate_stage<N>(ds, h.white, h.diffuse, c, c, BLEND);
  if (ds.fog) {
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) c[k] = fog_blend(h.fog, c[k], h.fog_part[k]);
  }
}

// A windowed group of a layer (BackgroundLayer::layer): what shade does for it, and only that, in
// the same arithmetic, so pictures do not change.
template <int N>
TF_INLINE void shade_layer(const DrawState& ds, const Group<N>& g, const TriangleConstants<N>& h, DepthBound& bound,
                           const TileJob& job, const BackgroundLayer<N>& sep) {
  I<N> m = g.mask;
  U<N> zraw{};
  // A test that always passes, writing a depth that keeps no old bits, needs no old depth.
  if (ds.depth_test && !(ds.state.zfunc == CMP_ALWAYS && ds.depth_whole)) {
    zraw = load_group<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w);
    m &= compare<N, U<N>>(ds.state.zfunc, h.zq, zraw & ds.depth_max);
    if (!any<N>(m)) return;
  }
  F<N> c[4];
  layer_colour<N, false>(ds, h, sep, (g.x - job.x0) >> shift_of(N), c);
  if (ds.depth_test && ds.state.zwriteenable) write_depth<N>(ds, g, zraw, h.zq, m, bound, job);
  store_group_masked<N>(ds.target, ds.target_bpp, g.x, g.y, g.w, pack<N>(StateLayout{ds}, c), m);
}

// What shade_layer writes to a group, or shade for a blended layer's (BackgroundLayer::
// blended_layer), in their arithmetic, with the target's layout known when compiled and no
// mask to apply where every lane is covered.
template <int N, int BPP, int ZBPP, bool BLEND>
TF_INLINE void layer_group(const DrawState& ds, const TriangleConstants<N>& h, const BackgroundLayer<N>& sep, int col,
                           int x, int y, I<N> m, bool whole) {
  F<N> c[4];
  layer_colour<N, BLEND>(ds, h, sep, col, c);
  if constexpr (ZBPP != 0) {
    uint8_t* d = ds.depth.pixels + static_cast<intptr_t>(y) * ds.depth.pitch + static_cast<intptr_t>(x) * ZBPP;
    if (whole) store_pixels<N>(d, ZBPP, N, h.zq);
    else store_group_masked<N>(ds.depth, ZBPP, x, y, N, h.zq, m);
  }
  uint8_t* p = ds.target.pixels + static_cast<intptr_t>(y) * ds.target.pitch + static_cast<intptr_t>(x) * BPP;
  if constexpr (BLEND) {
    const U<N> old = whole ? load_pixels<N>(p, BPP, N) : load_group<N>(ds.target, BPP, x, y, N);
    blend<N>(FixedLayout<BPP>{}, BLEND_SRCALPHA, BLEND_INVSRCALPHA, old, c);
  }
  const U<N> raw = pack<N>(FixedLayout<BPP>{}, c);
  if (whole) store_pixels<N>(p, BPP, N, raw);
  else store_group_masked<N>(ds.target, BPP, x, y, N, raw, m);
}

template <int N, int BPP, int ZBPP, bool BLEND>
void layer_rows(const DrawState& ds, const TriangleConstants<N>& h, BackgroundLayer<N>& sep, const I<N>* masks,
                uint32_t live, uint32_t whole, int gx0, int y0, int y1, const TileJob& job) {
  for (int y = y0; y < y1; ++y) {
    sep.row(y);
    for (uint32_t l = live; l; l &= l - 1) {
      const int k = __builtin_ctz(l), x = gx0 + k * N;
      layer_group<N, BPP, ZBPP, BLEND>(ds, h, sep, (x - job.x0) >> shift_of(N), x, y, masks[k], (whole >> k) & 1);
    }
  }
}

template <int N, int BPP, bool BLEND>
void layer_rows_of(int z, const DrawState& ds, const TriangleConstants<N>& h, BackgroundLayer<N>& sep,
                   const I<N>* masks, uint32_t live, uint32_t whole, int gx0, int y0, int y1, const TileJob& job) {
  if (z == 0) layer_rows<N, BPP, 0, BLEND>(ds, h, sep, masks, live, whole, gx0, y0, y1, job);
  else if (z == 2) layer_rows<N, BPP, 2, BLEND>(ds, h, sep, masks, live, whole, gx0, y0, y1, job);
  else layer_rows<N, BPP, 4, BLEND>(ds, h, sep, masks, live, whole, gx0, y0, y1, job);
}

// A layer's row groups over [gx0, x1) x [y0, y1), every row with the same masks, drawn as
// shade_layer (or, blended, shade) would draw each group, when every group is windowed; the
// plan allows it only where no old depth is read and the target has one of the common
// layouts. false: nothing drawn, the caller draws them.
template <int N>
TF_INLINE bool shade_layer_rows(const DrawState& ds, const TriangleConstants<N>& h, BackgroundLayer<N>& sep,
                                const I<N>* masks, uint32_t live, int gx0, int y0, int y1, DepthBound& bound,
                                const TileJob& job) {
  uint32_t whole = 0;
  for (uint32_t l = live; l; l &= l - 1) {
    const int k = __builtin_ctz(l), x = gx0 + k * N;
    if (!sep.ok[(x - job.x0) >> shift_of(N)]) return false;
    whole |= static_cast<uint32_t>(!any<N>(~masks[k])) << k;
  }
  const int layout = ds.plan.layout, z = ds.plan.rows_depth;
  if (sep.layer && layout == 4) layer_rows_of<N, 4, false>(z, ds, h, sep, masks, live, whole, gx0, y0, y1, job);
  else if (sep.layer) layer_rows_of<N, 2, false>(z, ds, h, sep, masks, live, whole, gx0, y0, y1, job);
  else if (layout == 4) layer_rows_of<N, 4, true>(z, ds, h, sep, masks, live, whole, gx0, y0, y1, job);
  else layer_rows_of<N, 2, true>(z, ds, h, sep, masks, live, whole, gx0, y0, y1, job);
  if (KEEPS_BOUND<N> && z != 0 && live) {
    // Each group raises its own blocks to the one depth it wrote; the box's at once.
    const int first = __builtin_ctz(live), last = 31 - __builtin_clz(live);
    bound.raise((gx0 + first * N - job.x0) >> 2, (y0 - job.y0) >> 2, (gx0 + last * N - job.x0 + N) >> 2,
                ((y1 - 1 - job.y0) >> 2) + 1, h.zq[0]);
  }
  return true;
}

}  // namespace
}  // namespace raster::fast
