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

// The depth step, written once for every path: the test, and the write with the depth
// bound's raise. What a path fixes when compiled: ZBPP, the depth's bytes (0: the state's),
// OLD, whether a write keeps old bits of the pixel (none where depth fills it), BOUND,
// whether each group raises its blocks (else the path raises its box's once, raise_written).

// The lanes of m where zq passes the state's depth test, the stored pixels loaded into
// zraw. TIES: the depth pass of deferred draws, where triangles may come out of order.
template <int N, bool TIES = false>
TF_INLINE I<N> depth_test(const DrawState& ds, const Group<N>& g, U<N> zq, U<N>& zraw, I<N> m, const Owner& owner,
                          const TileJob& job) {
  const uint32_t func = ds.state.zfunc;
  zraw = load_group<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w);
  const U<N> stored = zraw & ds.depth_max;
  if (TIES && (func == CMP_LESS || func == CMP_LESSEQUAL)) {
    // A tie goes to the triangle that would have won it in order, the later under
    // LESSEQUAL, the earlier under LESS. Ids rise in drawing order, and whatever the map
    // names from before (0, none) came earlier.
    const U<N> o = load_group<N>(owner.map, 4, g.x - job.x0, g.y - job.y0, g.w);
    const I<N> tie = func == CMP_LESSEQUAL ? o < owner.id : o > owner.id;
    return m & ((zq < stored) | ((zq == stored) & tie));
  }
  return m & compare<N, U<N>>(func, zq, stored);
}

// The blocks of the tile's pixels [x0, x1) x [y0, y1) raised to z, the greatest depth
// written there.
template <int N>
TF_INLINE void raise_written(DepthBound& bound, const TileJob& job, int x0, int y0, int x1, int y1, uint32_t z) {
  bound.raise((x0 - job.x0) >> 2, (y0 - job.y0) >> 2, (x1 - job.x0 + 3) >> 2, (y1 - job.y0 + 3) >> 2, z);
}

// Writes depth zq over zraw in the lanes m (whole: every lane, under a fixed ZBPP).
template <int N, int ZBPP = 0, bool OLD = true, bool BOUND = true>
TF_INLINE void write_depth(const DrawState& ds, const Group<N>& g, U<N> zraw, U<N> zq, I<N> m, DepthBound& bound,
                           const TileJob& job, bool whole = false) {
  const U<N> updated = OLD ? (zraw & ~ds.depth_max) | zq : zq;
  if constexpr (ZBPP != 0) {
    uint8_t* d = ds.depth.pixels + static_cast<intptr_t>(g.y) * ds.depth.pitch + static_cast<intptr_t>(g.x) * ZBPP;
    if (whole) store_pixels<N>(d, ZBPP, N, updated);
    else store_group_masked<N>(ds.depth, ZBPP, g.x, g.y, g.w, updated, m);
  } else {
    store_group_masked<N>(ds.depth, ds.depth_bpp, g.x, g.y, g.w, updated, m);
  }
  if (BOUND && KEEPS_BOUND<N>) {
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
      raise_written<N>(bound, job, g.x, g.y, g.x + g.w, g.y + (N >> shift_of(g.w)), greatest<N>(m ? zq : U<N>{}));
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
    zq = h.const_z ? h.zq : quantise_depth<N>(t, g, ds.depth_max, h.z);
    m = depth_test<N, P == Pass::DEPTH>(ds, g, zq, zraw, m, owner, job);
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

}  // namespace
}  // namespace raster::fast
