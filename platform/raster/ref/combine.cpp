/*
 * Computes a pixel's colour by running it through the texture stages in order. Each stage picks
 * and modifies two arguments from a shared set, combines them channel by channel, and leaves the
 * result as CURRENT for the next stage. Colour and alpha go through separately, each with its own
 * operation, arguments and blend weight.
 */
#include "platform/raster/ref/combine.h"

namespace raster::ref {

namespace {

// The values a stage argument can name. Within one pixel, current and texture change from stage to
// stage; the other three stay fixed.
struct Args {
  Colour current, diffuse, specular, texture, tfactor;
};

Colour select_arg(uint32_t arg, const Args& a) {
  Colour c;
  switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE:  c = a.diffuse; break;
    case TA_CURRENT:  c = a.current; break;
    case TA_TEXTURE:  c = a.texture; break;
    case TA_TFACTOR:  c = a.tfactor; break;
    case TA_SPECULAR: c = a.specular; break;
    default:          c = a.current; break;
  }
  // Complement first, then replicate, so COMPLEMENT|ALPHAREPLICATE gives 1 - alpha everywhere.
  if (arg & TA_COMPLEMENT) c = {1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
  if (arg & TA_ALPHAREPLICATE) c = {c.a, c.a, c.a, c.a};
  return c;
}

// Looks only at the selector bits, so TEXTURE still counts when COMPLEMENT or ALPHAREPLICATE is
// set.
bool reads_texture(uint32_t arg) { return (arg & TA_SELECTMASK) == TA_TEXTURE; }

// Operations past BLENDCURRENTALPHA (bump mapping, dot products, ...) are never drawn by the
// program; a stage using one passes CURRENT through rather than inventing a result.
bool known_op(uint32_t op) { return op >= TOP_SELECTARG1 && op <= TOP_BLENDCURRENTALPHA; }

}  // namespace

double combine_op(uint32_t op, double a1, double a2, double blend_alpha, double texture_alpha) {
  switch (op) {
    case TOP_SELECTARG1:          return a1;
    case TOP_SELECTARG2:          return a2;
    case TOP_MODULATE:            return a1 * a2;
    case TOP_MODULATE2X:          return saturate(2 * a1 * a2);
    case TOP_MODULATE4X:          return saturate(4 * a1 * a2);
    case TOP_ADD:                 return saturate(a1 + a2);
    // The 0.5 bias lets an argument darken as well as brighten: 0.75 with 0.25 gives 0.5, and 0.25
    // with 0.125 clamps to 0.
    case TOP_ADDSIGNED:           return saturate(a1 + a2 - 0.5);
    case TOP_ADDSIGNED2X:         return saturate(2 * (a1 + a2 - 0.5));
    case TOP_SUBTRACT:            return saturate(a1 - a2);
    case TOP_ADDSMOOTH:           return saturate(a1 + a2 - a1 * a2);
    case TOP_BLENDDIFFUSEALPHA:
    case TOP_BLENDTEXTUREALPHA:
    case TOP_BLENDFACTORALPHA:
    case TOP_BLENDCURRENTALPHA:   return a1 * blend_alpha + a2 * (1 - blend_alpha);
    // Only the second argument is weighted, by the texture's alpha: 0.25 and 0.5 at texture alpha
    // 0.5 give 0.25 + 0.25 = 0.5.
    case TOP_BLENDTEXTUREALPHAPM: return saturate(a1 + a2 * (1 - texture_alpha));
    default:                      return a2;
  }
}

static double blend_alpha_for(uint32_t op, const Args& a) {
  switch (op) {
    case TOP_BLENDDIFFUSEALPHA: return a.diffuse.a;
    case TOP_BLENDTEXTUREALPHA: return a.texture.a;
    case TOP_BLENDFACTORALPHA:  return a.tfactor.a;
    case TOP_BLENDCURRENTALPHA: return a.current.a;
    // BLENDTEXTUREALPHAPM lands here too; combine_op weights it by texture_alpha and ignores this
    // value.
    default:                    return 0.0;
  }
}

Colour combine_stages(const State& state, const StageInputs& in) {
  Args a;
  // CURRENT starts as diffuse, so the first stage has something to read and an empty cascade
  // returns the vertex colour.
  a.current = in.diffuse;
  a.diffuse = in.diffuse;
  a.specular = in.specular;
  a.tfactor = from_argb(state.texturefactor);
  for (int s = 0; s < MAX_STAGES; ++s) {
    const Stage& st = state.stages[s];
    if (st.colorop == TOP_DISABLE) break;
    a.texture = in.has_texture[s] ? in.texel[s] : Colour{1.0, 1.0, 1.0, 1.0};

    // Starting from CURRENT means that a colour or alpha operation skipped below leaves its
    // channels unchanged.
    Colour out = a.current;
    if (known_op(st.colorop)) {
      const Colour c1 = select_arg(st.colorarg1, a), c2 = select_arg(st.colorarg2, a);
      const double ba = blend_alpha_for(st.colorop, a);
      out.r = combine_op(st.colorop, c1.r, c2.r, ba, a.texture.a);
      out.g = combine_op(st.colorop, c1.g, c2.g, ba, a.texture.a);
      out.b = combine_op(st.colorop, c1.b, c2.b, ba, a.texture.a);
    }
    const bool alpha_needs_texture = reads_texture(st.alphaarg1) || reads_texture(st.alphaarg2) ||
                                     st.alphaop == TOP_BLENDTEXTUREALPHA ||
                                     st.alphaop == TOP_BLENDTEXTUREALPHAPM;
    if (known_op(st.alphaop) && !(alpha_needs_texture && !in.has_texture[s])) {
      const Colour c1 = select_arg(st.alphaarg1, a), c2 = select_arg(st.alphaarg2, a);
      out.a = combine_op(st.alphaop, c1.a, c2.a, blend_alpha_for(st.alphaop, a), a.texture.a);
    }
    // Stored only once both halves are done, so the alpha operation reads the CURRENT that entered
    // the stage, not this stage's new colour.
    a.current = out;
  }
  return a.current;
}

}  // namespace raster::ref
