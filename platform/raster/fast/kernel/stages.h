// The texture stages: arguments, operations, and every stage and argument for states off
// the common single-stage path.
#pragma once

#include "platform/raster/fast/kernel/sampling.h"

namespace raster::fast {
namespace {

// Runs a group of N pixels through the texture stages in order, one lane to a pixel. For each
// stage generic_stages fills texture, picks arguments with select_arg, blends them with combine
// and stores the result in current, which the next stage reads. The caller fills current, diffuse,
// specular and tfactor beforehand. Colour and alpha have separate operations, and one outside
// known_op passes its channels through unchanged.
TF_INLINE bool known_op(uint32_t op) { return op >= TOP_SELECTARG1 && op <= TOP_BLENDCURRENTALPHA; }
TF_INLINE bool reads_texture(uint32_t arg) { return (arg & TA_SELECTMASK) == TA_TEXTURE; }

// Index 3 of each array is alpha and 0 to 2 are colour. Each stage overwrites texture and current;
// the other three stay as the caller set them.
template <int N>
struct StageArgs {
  F<N> current[4], diffuse[4], specular[4], texture[4], tfactor[4];
};

// A selector without a case of its own, TA_CURRENT included, reads current.
template <int N>
TF_INLINE void select_arg(uint32_t arg, const StageArgs<N>& a, F<N> out[4]) {
  const F<N>* src;
  switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE:  src = a.diffuse; break;
    case TA_TEXTURE:  src = a.texture; break;
    case TA_TFACTOR:  src = a.tfactor; break;
    case TA_SPECULAR: src = a.specular; break;
    default:          src = a.current; break;
  }
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) out[k] = (arg & TA_COMPLEMENT) ? 1.0f - src[k] : src[k];
  // Replication comes after the complement, so with both flags an alpha of 0.25 gives 0.75 in all
  // four channels.
  if (arg & TA_ALPHAREPLICATE) out[0] = out[1] = out[2] = out[3];
}

// Works on one channel at a time. Operations that can leave [0, 1] are saturated: ADDSIGNED2X of
// 0.75 and 0.5 makes 1.5 before it. Products and blends of inputs in [0, 1] stay in range without
// it. known_op admits just the listed operations, so generic_stages never reaches the default.
template <int N>
TF_INLINE F<N> combine(uint32_t op, F<N> a1, F<N> a2, F<N> blend_alpha, F<N> texture_alpha) {
  switch (op) {
    case TOP_SELECTARG1:          return a1;
    case TOP_SELECTARG2:          return a2;
    case TOP_MODULATE:            return a1 * a2;
    case TOP_MODULATE2X:          return saturate<N>(2.0f * a1 * a2);
    case TOP_MODULATE4X:          return saturate<N>(4.0f * a1 * a2);
    case TOP_ADD:                 return saturate<N>(a1 + a2);
    case TOP_ADDSIGNED:           return saturate<N>(a1 + a2 - 0.5f);
    case TOP_ADDSIGNED2X:         return saturate<N>(2.0f * (a1 + a2 - 0.5f));
    case TOP_SUBTRACT:            return saturate<N>(a1 - a2);
    case TOP_ADDSMOOTH:           return saturate<N>(a1 + a2 - a1 * a2);
    case TOP_BLENDDIFFUSEALPHA:
    case TOP_BLENDTEXTUREALPHA:
    case TOP_BLENDFACTORALPHA:
    case TOP_BLENDCURRENTALPHA:   return a1 * blend_alpha + a2 * (1.0f - blend_alpha);
    case TOP_BLENDTEXTUREALPHAPM: return saturate<N>(a1 + a2 * (1.0f - texture_alpha));
    default:                      return a2;
  }
}

// BLENDTEXTUREALPHAPM gets zero here because combine takes its weight from texture_alpha instead.
template <int N>
TF_INLINE F<N> blend_alpha_for(uint32_t op, const StageArgs<N>& a) {
  switch (op) {
    case TOP_BLENDDIFFUSEALPHA: return a.diffuse[3];
    case TOP_BLENDTEXTUREALPHA: return a.texture[3];
    case TOP_BLENDFACTORALPHA:  return a.tfactor[3];
    case TOP_BLENDCURRENTALPHA: return a.current[3];
    default:                    return F<N>{};
  }
}

// Every stage operation and argument, for states off the common path.
template <int N>
TF_INLINE void generic_stages(const DrawState& ds, const Triangle& t, const Group<N>& g, F<N> u, F<N> v,
                              StageArgs<N>& a) {
  const State& s = ds.state;
  for (int i = 0; i < ds.stage_count; ++i) {
    const Stage& st = s.stages[i];
    const Texture& tex = ds.textures[i];
    const bool has_texture = tex.texels != nullptr;
    if (has_texture) {
      // Equal filters make the footprint irrelevant, so one sample is enough.
      if (st.minfilter == st.magfilter) {
        sample<N>(tex, st, st.magfilter, u, v, a.texture, true);
      } else {
        // Minified where one pixel step moves more than a texel, right or down.
        Group<N> right = g, below = g;
        right.xs += 1.0f;
        below.ys += 1.0f;
        // Squared distance in texels between this pixel's coordinates and those at o. Comparing it
        // with 1 needs no square root: a step of 0.005 in u on a 256-wide texture is 1.28 texels,
        // squared about 1.64, so minified.
        auto footprint = [&](const Group<N>& o) {
          const F<N> iq = 1.0f / eval<N>(t.plane[A_Q], o);
          const F<N> du = (eval<N>(t.plane[A_U], o) * iq - u) * static_cast<float>(tex.width);
          const F<N> dv = (eval<N>(t.plane[A_V], o) * iq - v) * static_cast<float>(tex.height);
          return du * du + dv * dv;
        };
        const F<N> fr = footprint(right), fb = footprint(below);
        const I<N> minified = (fr > fb ? fr : fb) > 1.0f;
        F<N> mag[4] = {}, min[4] = {};  // all four set by sample; the compiler cannot see it
        sample<N>(tex, st, st.magfilter, u, v, mag, true);
        sample<N>(tex, st, st.minfilter, u, v, min, true);
        #pragma GCC unroll 4
        // Lanes choose separately, since one group can hold both minified and magnified pixels;
        // hence both samples are taken.
        for (int k = 0; k < 4; ++k) a.texture[k] = minified ? min[k] : mag[k];
      }
    } else {
      #pragma GCC unroll 4
      // White with alpha 1 also replaces the texels left by an earlier stage.
      for (int k = 0; k < 4; ++k) a.texture[k] = F<N>{} + 1.0f;
    }

    F<N> out[4] = {a.current[0], a.current[1], a.current[2], a.current[3]};
    if (known_op(st.colorop)) {
      F<N> c1[4], c2[4];
      select_arg<N>(st.colorarg1, a, c1);
      select_arg<N>(st.colorarg2, a, c2);
      const F<N> ba = blend_alpha_for<N>(st.colorop, a);
      #pragma GCC unroll 4
      for (int k = 0; k < 3; ++k) out[k] = combine<N>(st.colorop, c1[k], c2[k], ba, a.texture[3]);
    }
    // Without a texture, an alpha operation that needs one is skipped and current alpha survives:
    // SELECTARG1 of TA_TEXTURE keeps 0.5 rather than giving 1. The colour operation still runs and
    // reads white.
    const bool alpha_needs_texture = reads_texture(st.alphaarg1) || reads_texture(st.alphaarg2) ||
                                     st.alphaop == TOP_BLENDTEXTUREALPHA ||
                                     st.alphaop == TOP_BLENDTEXTUREALPHAPM;
    if (known_op(st.alphaop) && !(alpha_needs_texture && !has_texture)) {
      F<N> c1[4], c2[4];
      select_arg<N>(st.alphaarg1, a, c1);
      select_arg<N>(st.alphaarg2, a, c2);
      out[3] = combine<N>(st.alphaop, c1[3], c2[3], blend_alpha_for<N>(st.alphaop, a), a.texture[3]);
    }
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) a.current[k] = out[k];
  }
}

}  // namespace
}  // namespace raster::fast
