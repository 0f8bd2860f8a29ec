/*
 * Turns fixed-function render state into GLSL programs and keeps the ones it has made.
 * program_key() reduces a State to the parts that change the shader text, vertex_source() and
 * fragment_source() write that text from the key alone, and build_program() compiles and links it.
 * ProgramCache::get() joins these steps and builds only on a key's first use. Whatever changes the
 * generated text must therefore be in the key, while values such as colours, fog range and alpha
 * reference stay uniforms so that they do not multiply programs.
 */
#include "platform/raster/gl/program.h"

#include <string>
#include <vector>

#include "platform/raster/pixel.h"

namespace raster::gl {

// Returns the share of the pixel's own colour that is kept: 1 is no fog, 0 is fog colour only. In
// mode 3, with start 10 and end 20, a depth of 15 gives (20 - 15) / 10 = 0.5. The mode numbers are
// the values of key.fog, which fragment_source() prints into the call, so the two must change
// together.
const char* const kFogFactorGlsl = R"(
float fog_factor(int mode, float depth, float start, float end, float density) {
  float f = 1.0;
  if (mode == 3) {
    // start == end: a step at that depth.
    if (end == start) f = depth < end ? 1.0 : 0.0;
    else f = (end - depth) / (end - start);
  } else if (mode == 1) {
    f = exp(-(density * depth));
  } else if (mode == 2) {
    float d = density * depth;
    f = exp(-d * d);
  } else {
    return 1.0;
  }
  // NaN fogs fully.
  if (isnan(f) || !(f >= 0.0)) return 0.0;
  return min(f, 1.0);
}
)";

namespace {

// Relies on the operations being numbered without a break between these two. One outside the range
// writes no code, and its channels pass through the stage unchanged.
bool known_op(uint32_t op) { return op >= TOP_SELECTARG1 && op <= TOP_BLENDCURRENTALPHA; }
bool reads_texture(uint32_t arg) { return (arg & TA_SELECTMASK) == TA_TEXTURE; }

// Saturates instead of cutting off high bits: 260 becomes 255, where a plain cast would give 4 and
// could pass for a valid value.
uint8_t small(uint32_t v) { return v > 255 ? 255 : static_cast<uint8_t>(v); }

std::string arg_expr(uint32_t arg) {
  std::string base;
  switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: base = "diffuse"; break;
    case TA_TEXTURE: base = "tex"; break;
    case TA_TFACTOR: base = "u_tfactor"; break;
    case TA_SPECULAR: base = "specular"; break;
    default: base = "current"; break;
  }
  // The order matters when both flags are set: the complement is taken first, then its alpha is
  // spread, so an alpha of 0.25 gives 0.75 in every channel.
  if (arg & TA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
  if (arg & TA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
  return base;
}

std::string blend_alpha(uint32_t op) {
  switch (op) {
    case TOP_BLENDDIFFUSEALPHA: return "diffuse.a";
    case TOP_BLENDTEXTUREALPHA: return "tex.a";
    case TOP_BLENDFACTORALPHA: return "u_tfactor.a";
    case TOP_BLENDCURRENTALPHA: return "current.a";
    // The shader declares ba for every operation; those that do not blend by it get this filler.
    default: return "0.0";
  }
}

// The operation on a1 and a2 (of type T: vec3 or float).
std::string op_expr(uint32_t op, const std::string& T) {
  const std::string one = T + "(1.0)";
  auto sat = [&](const std::string& e) { return "clamp(" + e + ", 0.0, 1.0)"; };
  // Only results that can leave 0 to 1 are clamped. Products and blends of arguments within the
  // range stay in it, while a sum may not: 0.75 + 0.5 is cut to 1, and ADDSIGNED makes 0.75 of the
  // same two.
  switch (op) {
    case TOP_SELECTARG1: return "a1";
    case TOP_SELECTARG2: return "a2";
    case TOP_MODULATE: return "a1 * a2";
    case TOP_MODULATE2X: return sat("2.0 * a1 * a2");
    case TOP_MODULATE4X: return sat("4.0 * a1 * a2");
    case TOP_ADD: return sat("a1 + a2");
    case TOP_ADDSIGNED: return sat("a1 + a2 - 0.5");
    case TOP_ADDSIGNED2X: return sat("2.0 * (a1 + a2 - 0.5)");
    case TOP_SUBTRACT: return sat("a1 - a2");
    case TOP_ADDSMOOTH: return sat("a1 + a2 - a1 * a2");
    case TOP_BLENDDIFFUSEALPHA:
    case TOP_BLENDTEXTUREALPHA:
    case TOP_BLENDFACTORALPHA:
    case TOP_BLENDCURRENTALPHA: return "a1 * ba + a2 * (1.0 - ba)";
    // Here a1 is added whole, as a colour already multiplied by its alpha, and only a2 is scaled;
    // tex.a is read directly and not through ba.
    case TOP_BLENDTEXTUREALPHAPM: return sat("a1 + a2 * (1.0 - tex.a)");
    default: return "a2";
  }
}

const char* compare_glsl(uint32_t func) {
  // a8 is the pixel's alpha rounded to a whole number from 0 to 255, which is what makes the
  // equality tests meaningful; u_alpharef has to be on the same scale.
  switch (func) {
    case CMP_NEVER: return "false";
    case CMP_LESS: return "a8 < u_alpharef";
    case CMP_EQUAL: return "a8 == u_alpharef";
    case CMP_LESSEQUAL: return "a8 <= u_alpharef";
    case CMP_GREATER: return "a8 > u_alpharef";
    case CMP_NOTEQUAL: return "a8 != u_alpharef";
    case CMP_GREATEREQUAL: return "a8 >= u_alpharef";
    default: return "true";
  }
}

// Texel addressing and filtering in the shader, for a stage with border addressing.
std::string border_sampler(int s, const StageKey& k) {
  const std::string n = std::to_string(s);
  // Only border addressing can yield a negative index, so texelN() takes any negative as a call
  // for the border colour. For a size of 4, index -1 becomes 3 when wrapped, 0 when mirrored or
  // clamped and -1 with a border; index 5 becomes 1, 2, 3 and -1.
  auto address = [](uint8_t mode, const std::string& v, const std::string& size) {
    switch (mode) {
      case TADDRESS_MIRROR: return "mirror_texel(" + v + ", " + size + ")";
      case TADDRESS_CLAMP: return "clamp(" + v + ", 0, " + size + " - 1)";
      case TADDRESS_BORDER: return "((" + v + " < 0 || " + v + " >= " + size + ") ? -1 : " + v + ")";
      default: return "wrap_texel(" + v + ", " + size + ")";
    }
  };
  std::string src;
  src += "vec4 texel" + n + "(ivec2 i, ivec2 size) {\n";
  src += "  int x = " + address(k.addressu, "i.x", "size.x") + ";\n";
  src += "  int y = " + address(k.addressv, "i.y", "size.y") + ";\n";
  src += "  if (x < 0 || y < 0) return u_border" + n + ";\n";
  src += "  return texelFetch(u_tex" + n + ", ivec2(x, y), 0);\n}\n";
  src += "vec4 sample" + n + "(vec2 uv) {\n";
  src += "  ivec2 size = textureSize(u_tex" + n + ", 0);\n";
  // The limit keeps the later conversion to int in range, as GLSL leaves it undefined for values
  // that do not fit.
  src += "  vec2 t = clamp(uv * vec2(size), vec2(-1e9), vec2(1e9));\n";
  // The footprint is how many texels one pixel steps over; above 1 the texture is being shrunk and
  // the minifying filter applies. The derivatives are taken before any branch, because GLSL leaves
  // them undefined under control flow that differs between neighbouring pixels.
  src += "  float footprint = max(length(dFdx(t)), length(dFdy(t)));\n";
  const bool min_linear = k.minfilter == TFILTER_LINEAR, mag_linear = k.magfilter == TFILTER_LINEAR;
  if (min_linear == mag_linear) src += std::string("  bool linear = ") + (mag_linear ? "true" : "false") + ";\n";
  else src += std::string("  bool linear = footprint > 1.0 ? ") + (min_linear ? "true" : "false") + " : " +
              (mag_linear ? "true" : "false") + ";\n";
  src += "  if (!linear) return texel" + n + "(ivec2(floor(t)), size);\n";
  // Texel centres lie at halves, hence the shift: t = 2.25 gives p = 1.75, so texel 1 weighs 0.25
  // and texel 2 weighs 0.75. Each of the four neighbours is addressed on its own, so at an edge
  // the border colour blends in gradually.
  src += "  vec2 p = t - 0.5;\n  vec2 p0 = floor(p);\n  vec2 f = p - p0;\n  ivec2 i = ivec2(p0);\n";
  src += "  vec4 c00 = texel" + n + "(i, size), c10 = texel" + n + "(i + ivec2(1, 0), size);\n";
  src += "  vec4 c01 = texel" + n + "(i + ivec2(0, 1), size), c11 = texel" + n + "(i + ivec2(1, 1), size);\n";
  src += "  return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);\n}\n";
  return src;
}

// GLSL division cuts towards zero, so negative indices need a true floor: for n = 4, index -5
// gives floor_div -2 and wraps to -5 + 8 = 3. Mirroring wraps over twice the size and folds the
// upper half back, so 4 becomes 3 and -1 becomes 0.
const char* const kTexelAddressing = R"(
int floor_div(int i, int n) { return i >= 0 ? i / n : -((-i - 1) / n) - 1; }
int wrap_texel(int i, int n) { return i - n * floor_div(i, n); }
int mirror_texel(int i, int n) { int m = wrap_texel(i, 2 * n); return m < n ? m : 2 * n - 1 - m; }
)";

}  // namespace

// Fields that do not affect the shader text keep their defaults, so that states differing only
// there share one program.
ProgramKey program_key(const State& s, const bool has_texture[MAX_STAGES], Format target) {
  ProgramKey k;
  // The shader rounds to the target's steps only when its output is stored directly; with blending
  // on, the blender gets the unrounded colour. Zero means no rounding.
  if (!s.alphablendenable && bytes_per_pixel(target) == 2) k.quantise = static_cast<uint8_t>(target);
  for (int i = 0; i < MAX_STAGES; ++i) {
    const Stage& st = s.stages[i];
    // The first disabled stage ends the chain, even if later ones are set; fragment_source() stops
    // at the stage left with colorop 0.
    if (st.colorop == TOP_DISABLE) break;
    StageKey& sk = k.stages[i];
    sk.colorop = small(st.colorop);
    sk.colorarg1 = small(st.colorarg1);
    sk.colorarg2 = small(st.colorarg2);
    sk.alphaop = small(st.alphaop);
    sk.alphaarg1 = small(st.alphaarg1);
    sk.alphaarg2 = small(st.alphaarg2);
    sk.texture = has_texture[i];
    // Only a border stage samples with generated code. For the others the text is a plain
    // texture() call, so their addressing and filters would only split the cache.
    if (has_texture[i] && (st.addressu == TADDRESS_BORDER || st.addressv == TADDRESS_BORDER)) {
      sk.border = 1;
      sk.addressu = small(st.addressu);
      sk.addressv = small(st.addressv);
      sk.magfilter = small(st.magfilter);
      sk.minfilter = small(st.minfilter);
    }
  }
  if (s.fogenable) {
    switch (s.fogtablemode) {
      case FOG_NONE: k.fog = FOG_VERTEX; break;
      case FOG_EXP: k.fog = FOG_TABLE_EXP; break;
      case FOG_EXP2: k.fog = FOG_TABLE_EXP2; break;
      case FOG_LINEAR: k.fog = FOG_TABLE_LINEAR; break;
      default: k.fog = FOG_OFF; break;  // a mode we do not know leaves the colour alone
    }
    // Vertex fog does not read depth, so the flag is dropped there and cannot make a second,
    // identical program.
    k.fog_on_w = k.fog != FOG_VERTEX && k.fog != FOG_OFF && s.fog_on_w;
  }
  k.specular = s.specularenable;
  k.flat = s.shademode == SHADE_FLAT;
  // In the key, 0 means no alpha test. A test enabled with function 0 counts as CMP_ALWAYS, for
  // which compare_glsl() writes a condition that holds for every pixel.
  k.alphafunc = s.alphatestenable ? small(s.alphafunc == 0 ? CMP_ALWAYS : s.alphafunc) : 0;
  return k;
}

std::string vertex_source(Api api, const ProgramKey& key) {
  // The qualifier has to be the same on the outputs here and the inputs in fragment_source(), or
  // the program may not link.
  const std::string flat = key.flat ? "flat " : "";
  std::string src = api::glsl_preamble(api);
  src += R"(layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec4 a_diffuse;
layout(location = 2) in vec4 a_specular;
layout(location = 3) in vec2 a_uv;
uniform vec2 u_scale;
)";
  src += flat + "out vec4 v_diffuse;\n" + flat + "out vec4 v_specular;\n";
  // An rhw of zero or less takes w = 1, which avoids the division. Snapping moves x = 10.04 to
  // floor(161.14) / 16 = 10.0625. Y is not flipped: row 0 lands at the low end of the target,
  // where an upload also puts an image's first row. The colours arrive with blue first and are
  // swizzled to red first, and the alpha of the specular colour carries the vertex fog factor.
  src += R"(out float v_fog;
out vec2 v_uv;
void main() {
  // Clip position (x w, y w, z w, w), w = 1/rhw: positions and depth stay linear on screen,
  // the rest is interpolated through rhw. Corners snapped to 1/16 pixel as the reference
  // snaps them, so that every plane goes through the same corners; integer pixel centres:
  // half a pixel on.
  float w = a_pos.w > 0.0 ? 1.0 / a_pos.w : 1.0;
  vec2 snapped = floor(a_pos.xy * 16.0 + 0.5) * 0.0625;
  vec2 ndc = (snapped + 0.5) * u_scale - 1.0;
  gl_Position = vec4(ndc * w, (2.0 * a_pos.z - 1.0) * w, w);
  v_diffuse = a_diffuse.bgra;
  v_specular = a_specular.bgra;
  v_fog = a_specular.a;
  v_uv = a_uv;
}
)";
  return src;
}

std::string fragment_source(Api api, const ProgramKey& key) {
  const std::string flat = key.flat ? "flat " : "";
  std::string src = api::glsl_preamble(api);
  src += flat + "in vec4 v_diffuse;\n" + flat + "in vec4 v_specular;\n";
  // Samplers and border colours are declared by hand for two stages, so a larger MAX_STAGES needs
  // more of them here and in ProgramCache::get().
  src += R"(in float v_fog;
in vec2 v_uv;
uniform vec4 u_tfactor;
uniform vec3 u_fogcolor;
uniform vec3 u_fog;
uniform float u_alpharef;
uniform sampler2D u_tex0;
uniform sampler2D u_tex1;
uniform vec4 u_border0;
uniform vec4 u_border1;
layout(location = 0) out vec4 o_colour;
)";
  src += kFogFactorGlsl;
  bool any_border = false;
  for (const StageKey& s : key.stages) any_border |= s.border != 0;
  // The helpers go in ahead of the samplers that call them, since GLSL needs a function declared
  // before its use.
  if (any_border) src += kTexelAddressing;
  for (int i = 0; i < MAX_STAGES; ++i)
    if (key.stages[i].border) src += border_sampler(i, key.stages[i]);

  src += "void main() {\n  vec4 diffuse = v_diffuse;\n  vec4 specular = v_specular;\n";
  src += "  vec4 current = diffuse;\n  vec4 tex = vec4(1.0);\n";
  for (int i = 0; i < MAX_STAGES; ++i) {
    const StageKey& s = key.stages[i];
    if (s.colorop == 0) break;
    const std::string n = std::to_string(i);
    src += "  {\n";
    // tex is set anew in each stage, so a stage without a texture reads opaque white and not the
    // texel of the stage before.
    if (!s.texture) src += "    tex = vec4(1.0);\n";
    else if (s.border) src += "    tex = sample" + n + "(v_uv);\n";
    else src += "    tex = texture(u_tex" + n + ", v_uv);\n";
    // Results gather in out_ so that the alpha operation still reads the incoming current, not the
    // colour just computed. Each operation has its own block because a1 and a2 are vec3 in one and
    // float in the other.
    src += "    vec4 out_ = current;\n";
    if (known_op(s.colorop)) {
      src += "    {\n      vec3 a1 = " + arg_expr(s.colorarg1) + ".rgb;\n      vec3 a2 = " + arg_expr(s.colorarg2) +
             ".rgb;\n      float ba = " + blend_alpha(s.colorop) + ";\n      out_.rgb = " + op_expr(s.colorop, "vec3") +
             ";\n    }\n";
    }
    // Without a texture, an alpha operation that would read one is left out and the incoming alpha
    // passes on; a colour operation runs all the same, with white.
    const bool alpha_needs_texture = reads_texture(s.alphaarg1) || reads_texture(s.alphaarg2) ||
                                     s.alphaop == TOP_BLENDTEXTUREALPHA || s.alphaop == TOP_BLENDTEXTUREALPHAPM;
    if (known_op(s.alphaop) && !(alpha_needs_texture && !s.texture)) {
      src += "    {\n      float a1 = " + arg_expr(s.alphaarg1) + ".a;\n      float a2 = " + arg_expr(s.alphaarg2) +
             ".a;\n      float ba = " + blend_alpha(s.alphaop) + ";\n      out_.a = " + op_expr(s.alphaop, "float") +
             ";\n    }\n";
    }
    src += "    current = out_;\n  }\n";
  }
  // Specular is added after the last stage and before fog, so fog covers the highlights too; alpha
  // is not touched.
  if (key.specular) src += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  if (key.fog == FOG_VERTEX) {
    src += "  float f = clamp(v_fog, 0.0, 1.0);\n";
  } else if (key.fog != FOG_OFF) {
    // gl_FragCoord.w holds 1/w, so its reciprocal is the w that the vertex shader made from rhw.
    src += std::string("  float depth = ") + (key.fog_on_w ? "1.0 / gl_FragCoord.w" : "gl_FragCoord.z") + ";\n";
    src += "  float f = fog_factor(" + std::to_string(key.fog) + ", depth, u_fog.x, u_fog.y, u_fog.z);\n";
  }
  if (key.fog != FOG_OFF) src += "  current.rgb = f * current.rgb + (1.0 - f) * u_fogcolor;\n";
  if (key.alphafunc) {
    // Rounds to the nearest of 255 steps: an alpha of 0.5 gives floor(127.5 + 0.5) = 128.
    src += "  float a8 = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    src += std::string("  if (!(") + compare_glsl(key.alphafunc) + ")) discard;\n";
  }
  src += "  o_colour = clamp(current, 0.0, 1.0);\n";
  if (key.quantise) {
    const pixel_detail::Layout l = pixel_detail::layout(static_cast<Format>(key.quantise));
    // A channel of five bits has 31 steps, so 0.5 becomes floor(15.5 + 0.5) / 31 = 16/31, a value
    // the target can hold exactly. A channel without bits uses 255, which also keeps the divisor
    // from being zero.
    auto steps = [](int bits) { return std::to_string(bits ? (1 << bits) - 1 : 255) + ".0"; };
    src += "  vec4 steps = vec4(" + steps(l.rbits) + ", " + steps(l.gbits) + ", " + steps(l.bbits) + ", " +
           steps(l.abits) + ");\n";
    src += "  o_colour = floor(o_colour * steps + 0.5) / steps;\n";
  }
  src += "}\n";
  return src;
}

namespace {

GLuint compile(GLenum type, const std::string& source, std::string& error) {
  GLuint s = glCreateShader(type);
  if (!s) {
    error = "glCreateShader failed";
    return 0;
  }
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // A longer log is cut to fit, with its closing zero kept.
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

// Returns a linked program that the caller must delete, or 0 with the reason in error. The shaders
// made on the way are released on every path.
GLuint build_program(const std::string& vs_source, const std::string& fs_source, std::string& error) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vs_source, error);
  if (!vs) return 0;
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fs_source, error);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // GL only marks an attached shader for deletion; it goes when the program does.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    error = log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

ProgramCache::~ProgramCache() {
  // Program names belong to a context, so theirs must be current when the cache is destroyed.
  for (auto& [key, p] : programs_) glDeleteProgram(p->id);
}

Program* ProgramCache::get(const ProgramKey& key) {
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second.get();
  // A failure is not stored, so the next request for the same key tries again.
  if (fails_ && fails_("GLCompileProgram")) return nullptr;
  std::string error;
  const GLuint id = build_program(vertex_source(api_, key), fragment_source(api_, key), error);
  if (!id) return nullptr;
  auto p = std::make_unique<Program>();
  p->id = id;
  // A uniform that the compiler found unused has location -1, and GL ignores values set there, so
  // no field needs a test before use.
  p->scale = glGetUniformLocation(id, "u_scale");
  p->tfactor = glGetUniformLocation(id, "u_tfactor");
  p->fogcolor = glGetUniformLocation(id, "u_fogcolor");
  p->fog = glGetUniformLocation(id, "u_fog");
  p->alpharef = glGetUniformLocation(id, "u_alpharef");
  p->border[0] = glGetUniformLocation(id, "u_border0");
  p->border[1] = glGetUniformLocation(id, "u_border1");
  glUseProgram(id);
  glUniform1i(glGetUniformLocation(id, "u_tex0"), 0);
  glUniform1i(glGetUniformLocation(id, "u_tex1"), 1);
  // Each Program has its own allocation, so the pointer handed out stays good while the map grows,
  // until the cache drops it.
  Program* raw = p.get();
  programs_.emplace(key, std::move(p));
  return raw;
}

}  // namespace raster::gl
