// The GL rasteriser's clears, read-backs and blits: what reaches a surface's pixels without a
// draw.
#include <cstring>
#include <vector>

#include "platform/raster/gl/gl_rasteriser.h"
#include "platform/raster/pixel.h"

namespace raster::gl {

void GlRasteriser::clear(const ClearCall& call) {
  if (lost_ || call.rects == nullptr || call.rect_count == 0) return;
  const bool colour = setup::clears_colour(call);
  const bool depth = setup::clears_depth(call);
  if (!colour && !depth) return;
  if (!current()) return;
  send();
  if (colour) {
    if (Copy* c = copies_->find(call.target); c && c->stale) send();
  }
  // A clear of every pixel needs nothing from memory; the stencil of Z24S8 is not cleared.
  auto covered = [&](const Image& img) {
    // One rectangle has to cover the whole image by itself: two halves of a 640 by 480 surface,
    // split at x = 320, give false, which costs a load but loses no pixels.
    for (uint32_t i = 0; i < call.rect_count; ++i) {
      const Rect& r = call.rects[i];
      if (r.x1 <= 0 && r.y1 <= 0 && r.x2 >= img.width && r.y2 >= img.height) return true;
    }
    return false;
  };
  Copy* target = colour ? copies_->get(call.target, covered(call.target)) : nullptr;
  Copy* zbuffer = depth ? copies_->get(call.depth, call.depth.format != Format::Z24S8 && covered(call.depth)) : nullptr;
  if ((colour && !target) || (depth && !zbuffer)) {
    lose();
    return;
  }
  // One framebuffer serves both attachments only when their sizes agree; otherwise colour and
  // depth are cleared in separate passes, each clipped to its own surface.
  const bool together = colour && depth && call.target.width == call.depth.width &&
                        call.target.height == call.depth.height;
  StateCache& s = *state_;
  // The stored value the reference writes, as its exact fractions: a driver's own rounding
  // of a colour into a 16-bit target may go the other way.
  float c[4] = {0, 0, 0, 1};
  if (colour) {
    // For R5G6B5 a red of 128 is stored as (128 * 31 + 127) / 255 = 16, so GL is given 16/31.
    // decode_unit returns alpha first, hence the reordering into c.
    double argb[4];
    decode_unit(call.target.format, encode_rounded(call.target.format, call.color), argb);
    c[0] = static_cast<float>(argb[1]);
    c[1] = static_cast<float>(argb[2]);
    c[2] = static_cast<float>(argb[3]);
    c[3] = static_cast<float>(argb[0]);
  }
  glClearColor(c[0], c[1], c[2], c[3]);
  // Written so that a NaN fails the first comparison and becomes 0.
  const float z = call.z > 0.0f ? (call.z < 1.0f ? call.z : 1.0f) : 0.0f;
  api::clear_depth(api_, z);
  auto pass = [&](Copy* colour_copy, Copy* depth_copy, GLbitfield bits) {
    const GLuint fb = copies_->framebuffer(colour_copy, depth_copy);
    if (!fb) {
      lose();
      return;
    }
    s.framebuffer(fb);
    s.colour_mask(true, true);
    // glClear obeys the depth mask, so a mask left off by an earlier draw would turn the depth
    // clear into nothing.
    if (bits & GL_DEPTH_BUFFER_BIT) s.depth_write(true);
    const Copy* size = colour_copy ? colour_copy : depth_copy;
    for (uint32_t i = 0; i < call.rect_count; ++i) {
      const Rect& r = call.rects[i];
      const setup::Box b = setup::intersect({r.x1, r.y1, r.x2, r.y2}, {0, 0, size->width, size->height});
      // An empty box must not reach scissor: a negative width there means no scissor test, and
      // glClear would then wipe the whole surface.
      if (b.empty()) continue;
      s.scissor(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
      glClear(bits);
    }
  };
  if (together) {
    pass(target, zbuffer, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    if (colour) pass(target, nullptr, GL_COLOR_BUFFER_BIT);
    // The colour pass may have called lose(), after which the depth pass must not run.
    if (depth && !lost_) pass(nullptr, zbuffer, GL_DEPTH_BUFFER_BIT);
  }
}

// Brings the GPU's copy of a surface into image.pixels. False means that nothing usable was read,
// which includes a stale copy, where the pixels in memory are already the newer ones.
bool GlRasteriser::read_back(const Image& image) {
  if (!current() || !setup::usable(image)) return false;
  send();
  Copy* c = copies_->find(image);
  if (!c || c->stale) return false;
  bool ok = false;
  if (is_depth_format(image.format)) {
    const GLuint fb = copies_->framebuffer(nullptr, c);
    if (!fb) return false;
    state_->framebuffer(fb);
    // The direct depth read is tried first; if it returns false, the depth is drawn into an
    // integer colour target and read from there.
    ok = api::read_depth(api_, image, scratch_) || read_depth_by_drawing(*c, image);
  } else {
    const GLuint fb = copies_->framebuffer(c, nullptr);
    if (!fb) return false;
    state_->framebuffer(fb);
    ok = api::read_colour(api_, image, scratch_);
  }
  if (ok) g_read_backs.fetch_add(1, std::memory_order_relaxed);
  // The context can be lost during the read itself, so the result counts only if it is still there
  // afterwards.
  check_lost();
  return ok && !lost_;
}

// Reads depth through a shader: a triangle over the whole target writes each depth as an integer
// into an R32UI texture, which glReadPixels can fetch. The program is built at first use and kept,
// and the target is kept until a copy of another size comes.
bool GlRasteriser::read_depth_by_drawing(const Copy& copy, const Image& image) {
  if (!depth_program_) {
    if (options_.fails && options_.fails("GLCompileProgram")) {
      lose();
      return false;
    }
    // Vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so the corners land at (-1,-1),
    // (3,-1) and (-1,3): one triangle covers the viewport without a vertex buffer.
    const std::string vs = std::string(api::glsl_preamble(api_)) +
                           "void main() {\n"
                           "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
                           "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n";
    // Adding 0.5 before the truncating uint() rounds to the nearest step, and min(u_max) keeps a
    // Z16 depth of 1.0 at 65535. For Z32, u_max as a float rounds up to 2^32, which no uint holds,
    // so the second bound is the largest float below it.
    const std::string fs = std::string(api::glsl_preamble(api_)) +
                           "uniform sampler2D u_depth;\nuniform float u_max;\n"
                           "layout(location = 0) out uvec4 o_value;\n"
                           "void main() {\n"
                           "  float d = texelFetch(u_depth, ivec2(gl_FragCoord.xy), 0).r;\n"
                           "  o_value = uvec4(uint(min(d * u_max + 0.5, min(u_max, 4294967040.0))), 0u, 0u, 1u);\n}\n";
    std::string error;
    depth_program_ = build_program(vs, fs, error);
    if (!depth_program_) {
      lose();
      return false;
    }
    depth_max_ = glGetUniformLocation(depth_program_, "u_max");
    glUseProgram(depth_program_);
    glUniform1i(glGetUniformLocation(depth_program_, "u_depth"), 0);
    // glUseProgram above went past the cache; recording 0 makes the next program asked for go out
    // instead of being skipped as already bound.
    state_->program(0);
  }
  if (depth_target_w_ != copy.width || depth_target_h_ != copy.height) {
    if (depth_framebuffer_) {
      // The cache is told before the name is freed, because the glGen calls below may return the
      // same name.
      state_->deleted_framebuffer(depth_framebuffer_);
      glDeleteFramebuffers(1, &depth_framebuffer_);
    }
    if (depth_target_) {
      state_->deleted_texture(depth_target_);
      glDeleteTextures(1, &depth_target_);
    }
    glGenTextures(1, &depth_target_);
    state_->texture(0, depth_target_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, copy.width, copy.height, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
    glGenFramebuffers(1, &depth_framebuffer_);
    state_->framebuffer(depth_framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, depth_target_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    // The size is recorded only once the framebuffer is complete, so a failed attempt is built
    // anew at the next call.
    depth_target_w_ = copy.width;
    depth_target_h_ = copy.height;
  }
  StateCache& s = *state_;
  s.framebuffer(depth_framebuffer_);
  s.viewport(copy.width, copy.height);
  // A negative width turns the scissor test off; a rectangle left from a draw would leave part of
  // the target unwritten.
  s.scissor(0, 0, -1, -1);
  s.depth(false, GL_ALWAYS, false);
  s.blend(false, GL_ONE, GL_ZERO);
  s.cull(0);
  s.colour_mask(true, true);
  s.program(depth_program_);
  glUniform1f(depth_max_, static_cast<float>(depth_max(image.format)));
  s.texture(0, copy.texture);
  s.sampler(0, 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // The read returns four integers a pixel although only red carries the depth, hence the factor
  // of 4.
  std::vector<uint32_t> rgba(static_cast<size_t>(copy.width) * copy.height * 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, copy.width, copy.height, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rgba.data());
  // Packs the red values to the front in place. Pixel 3 moves from index 12 to index 3; the source
  // is never behind the destination, so no value is overwritten before it is read.
  for (size_t i = 0; i < rgba.size() / 4; ++i) rgba[i] = rgba[4 * i];
  api::store_depth_values(image, rgba.data());
  return true;
}

// Copies between two GPU copies, or within one, stretching and converting where needed. False
// hands the job back to the caller.
bool GlRasteriser::blit(const Image& dst, const Rect& dr, const Image& src, const Rect& sr) {
  if (!current() || !Blitter::converts(dst.format) || !Blitter::converts(src.format) || !setup::usable(dst) ||
      !setup::usable(src))
    return false;
  Copy* s = copies_->find(src);
  Copy* d = copies_->find(dst);
  // Only between copies the GPU holds: the caller copies what lives in system memory.
  if (!s || !d) return false;
  // An empty destination counts as done, while an inverted one, with x1 > x2, falls through to the
  // bounds check and is refused.
  if (dr.x1 <= dr.x2 && dr.y1 <= dr.y2 && (dr.x1 == dr.x2 || dr.y1 == dr.y2)) return true;
  if (dr.x1 < 0 || dr.y1 < 0 || dr.x2 > dst.width || dr.y2 > dst.height || dr.x1 >= dr.x2 || dr.y1 >= dr.y2 ||
      sr.x1 < 0 || sr.y1 < 0 || sr.x2 > src.width || sr.y2 > src.height || sr.x1 >= sr.x2 || sr.y1 >= sr.y2)
    return false;
  send();
  // The destination is refreshed as well as the source, since dr may cover only part of it and the
  // rest must stay current.
  if (s->stale || d->stale) {
    s = copies_->get(src);
    d = copies_->get(dst);
    if (!s || !d) {
      lose();
      return false;
    }
  }
  const GLuint from = copies_->framebuffer(s, nullptr), to = copies_->framebuffer(d, nullptr);
  if (!from || !to) return false;
  StateCache& st = *state_;
  // glBlitFramebuffer obeys the scissor test, so it has to be off.
  st.scissor(0, 0, -1, -1);
  st.colour_mask(true, true);
  // The direct glBindFramebuffer calls below bypass the cache; each group ends by binding 0 again,
  // which keeps this recorded value true.
  st.framebuffer(0);
  GLuint texture = s->texture, read = from;
  Rect rect = sr;
  // Within one surface (OpenGL ES forbids it, and overlapping rectangles would read what
  // they write): from a copy of the source rectangle.
  GLuint temp = 0, temp_fb = 0;
  const int w = sr.x2 - sr.x1, h = sr.y2 - sr.y1;
  bool ok = true;
  if (s == d) {
    const api::TextureFormat tf = api::texture_format(api_, src.format);
    if (options_.fails && options_.fails("GLCreateTexture")) {
      lose();
      return false;
    }
    glGenTextures(1, &temp);
    st.texture(0, temp);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // With a single level and nearest filtering the texture is complete without mipmaps, so it can
    // be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(tf.internal), w, h, 0, tf.format, tf.type, nullptr);
    glGenFramebuffers(1, &temp_fb);
    glBindFramebuffer(GL_FRAMEBUFFER, temp_fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, temp, 0);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temp_fb);
      glBlitFramebuffer(sr.x1, sr.y1, sr.x2, sr.y2, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // From here on the temporary is the source. A source rectangle of (10, 20, 42, 36) becomes (0,
    // 0, 32, 16).
    texture = temp;
    read = temp_fb;
    rect = {0, 0, w, h};
  }
  if (ok && src.format == dst.format && w == dr.x2 - dr.x1 && h == dr.y2 - dr.y1) {
    // One texel a pixel, no conversion: the API's own copy.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(rect.x1, rect.y1, rect.x2, rect.y2, dr.x1, dr.y1, dr.x2, dr.y2, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  } else if (ok) {
    // Different formats or sizes go through a draw that samples the source texture.
    ok = blitter_->draw(texture, src.format, rect, to, dst.format, dst.width, dst.height, dr);
    if (!ok) lose();
  }
  // Reached on success and failure alike, so the temporary is freed either way. Only the texture
  // was bound through the cache, so only it is reported as deleted.
  if (temp) {
    glDeleteFramebuffers(1, &temp_fb);
    st.deleted_texture(temp);
    glDeleteTextures(1, &temp);
  }
  return ok;
}

// Draws part of a surface's GPU copy into a framebuffer the caller names, treated as X8R8G8B8.
// Unlike blit, it refuses a stale source instead of refreshing it.
bool GlRasteriser::present_blit(const Image& src, const Rect& sr, GLuint framebuffer, int width, int height,
                                const Rect& dr) {
  if (!current() || !Blitter::converts(src.format) || !setup::usable(src)) return false;
  if (sr.x1 < 0 || sr.y1 < 0 || sr.x2 > src.width || sr.y2 > src.height || sr.x1 >= sr.x2 || sr.y1 >= sr.y2 ||
      dr.x1 < 0 || dr.y1 < 0 || dr.x2 > width || dr.y2 > height || dr.x1 >= dr.x2 || dr.y1 >= dr.y2)
    return false;
  send();
  Copy* s = copies_->find(src);
  if (!s || s->stale) return false;
  state_->colour_mask(true, true);
  const bool ok = blitter_->draw(s->texture, src.format, sr, framebuffer, Format::X8R8G8B8, width, height, dr);
  if (!ok) lose();
  check_lost();
  return ok && !lost_;
}

}  // namespace raster::gl
