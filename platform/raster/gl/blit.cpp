/*
 * Copies a rectangle of a texture into a rectangle of a framebuffer with a small GLSL program
 * generated for each pair of formats. draw() finds the program by source and destination format,
 * or builds and keeps it, then sets the GL state through the shared StateCache and draws one
 * triangle. The viewport spans the whole target and the scissor cuts the triangle to the
 * destination rectangle, so the shader can work out its source texel from the pixel's position
 * alone.
 */
#include "platform/raster/gl/blit.h"

#include <string>

#include "platform/raster/gl/program.h"
#include "platform/raster/pixel.h"

namespace raster::gl {

namespace {

// The shading language's expression widening channel n of `bits` bits to eight.
std::string widen(const std::string& n, int bits) {
  // Replication takes the top value to exactly 255: in five bits 31 gives 248 | 7 = 255, and 16
  // gives 128 | 4 = 132. A channel of no bits reads as full, so a source without alpha counts as
  // opaque.
  switch (bits) {
    case 0: return "255u";
    case 1: return "(" + n + " * 255u)";
    case 4: return "((" + n + " << 4) | " + n + ")";
    case 5: return "((" + n + " << 3) | (" + n + " >> 2))";
    case 6: return "((" + n + " << 2) | (" + n + " >> 4))";
    default: return n;
  }
}

std::string fragment(Api api, Format src, Format dst) {
  const pixel_detail::Layout s = pixel_detail::layout(src), d = pixel_detail::layout(dst);
  // Channels in the order the texture and the target hold them: r, g, b, a.
  const int sbits[4] = {s.rbits, s.gbits, s.bbits, s.abits}, dbits[4] = {d.rbits, d.gbits, d.bbits, d.abits};
  std::string f = api::glsl_preamble(api);
  // Each pixel takes the texel under its centre: with 2 texels stretched over 4 pixels, (2d + 1) *
  // 2 / 8 gives 0, 0, 1, 1.
  f += "uniform sampler2D u_src;\nuniform ivec4 u_dst;\nuniform ivec4 u_srect;\n"
       "layout(location = 0) out vec4 o_colour;\n"
       "void main() {\n"
       "  ivec2 d = ivec2(gl_FragCoord.xy) - u_dst.xy;\n"
       "  ivec2 s = u_srect.xy + ((2 * d + 1) * u_srect.zw) / (2 * u_dst.zw);\n"
       "  vec4 c = texelFetch(u_src, s, 0);\n";
  const char* ch[4] = {"r", "g", "b", "a"};
  for (int k = 0; k < 4; ++k) {
    const std::string n = std::string("n") + ch[k];
    const int sb = sbits[k];
    if (sb > 0) f += "  uint " + n + " = uint(c." + ch[k] + " * " + std::to_string((1 << sb) - 1) + ".0 + 0.5);\n";
    else f += "  uint " + n + " = 0u;\n";
    const std::string wide = widen(n, sb);
    if (dbits[k] > 0) {
      f += "  o_colour." + std::string(ch[k]) + " = float(" + wide + " >> " + std::to_string(8 - dbits[k]) + "u) / " +
           std::to_string((1 << dbits[k]) - 1) + ".0;\n";
    } else {
      f += "  o_colour." + std::string(ch[k]) + " = 1.0;\n";
    }
  }
  f += "}\n";
  return f;
}

std::string vertex(Api api) {
  // Vertices 0, 1 and 2 give p = (0,0), (2,0) and (0,2), a triangle from -1 to 3 that covers the
  // viewport without a vertex buffer.
  return std::string(api::glsl_preamble(api)) +
         "void main() {\n"
         "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
         "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n";
}

}  // namespace

Blitter::~Blitter() {
  for (auto& [k, p] : programs_) glDeleteProgram(p.id);
}

bool Blitter::converts(Format f) {
  return is_colour_format(f) && f != Format::R8G8B8;
}

bool Blitter::draw(GLuint texture, Format src, const Rect& sr, GLuint framebuffer, Format dst, int width, int height,
                   const Rect& dr) {
  auto it = programs_.find({src, dst});
  if (it == programs_.end()) {
    if (fails_ && fails_("GLCompileProgram")) return false;
    std::string error;
    Program p;
    p.id = build_program(vertex(api_), fragment(api_, src, dst), error);
    if (!p.id) return false;
    p.dst = glGetUniformLocation(p.id, "u_dst");
    p.src = glGetUniformLocation(p.id, "u_srect");
    state_.program(p.id);
    // A sampler's unit is kept in the program, so setting it once here is enough.
    glUniform1i(glGetUniformLocation(p.id, "u_src"), 0);
    it = programs_.emplace(std::make_pair(src, dst), p).first;
  }
  const Program& p = it->second;
  StateCache& s = state_;
  s.framebuffer(framebuffer);
  s.viewport(width, height);
  s.scissor(dr.x1, dr.y1, dr.x2 - dr.x1, dr.y2 - dr.y1);
  s.depth(false, GL_ALWAYS, false);
  s.blend(false, GL_ONE, GL_ZERO);
  s.cull(0);
  s.colour_mask(true, has_alpha(dst));
  s.program(p.id);
  glUniform4i(p.dst, dr.x1, dr.y1, dr.x2 - dr.x1, dr.y2 - dr.y1);
  glUniform4i(p.src, sr.x1, sr.y1, sr.x2 - sr.x1, sr.y2 - sr.y1);
  s.texture(0, texture);
  s.sampler(0, 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  return true;
}

}  // namespace raster::gl
