/*
 * Passes state changes on to GL only where they differ from the cached value, and counts them in
 * calls_. The cache matches the context only while other code goes through it, puts back what it
 * changed or calls invalidate. Fields start at values that stand for unknown, so the first use of
 * a setter reaches GL.
 */
#include "platform/raster/gl/state.h"

namespace raster::gl {

void StateCache::invalidate() {
  // Assigning a fresh cache would also zero the counter, so it is carried over.
  const uint64_t calls = calls_;
  *this = StateCache(api_);
  calls_ = calls;
}

void StateCache::program(GLuint p) {
  if (program_ == p) return;
  program_ = p;
  glUseProgram(p);
  ++calls_;
}

void StateCache::framebuffer(GLuint f) {
  if (framebuffer_ == f) return;
  framebuffer_ = f;
  glBindFramebuffer(GL_FRAMEBUFFER, f);
  ++calls_;
}

void StateCache::viewport(int w, int h) {
  if (viewport_[0] == w && viewport_[1] == h) return;
  viewport_[0] = w;
  viewport_[1] = h;
  glViewport(0, 0, w, h);
  ++calls_;
}

void StateCache::scissor(int x, int y, int w, int h) {
  const int on = w >= 0;
  if (on != scissor_on_) {
    scissor_on_ = on;
    if (on) glEnable(GL_SCISSOR_TEST);
    else glDisable(GL_SCISSOR_TEST);
    ++calls_;
  }
  // The rectangle is kept while the test is off, as GL keeps its own, so enabling it again with
  // the same rectangle needs no glScissor.
  if (!on || (scissor_[0] == x && scissor_[1] == y && scissor_[2] == w && scissor_[3] == h)) return;
  scissor_[0] = x;
  scissor_[1] = y;
  scissor_[2] = w;
  scissor_[3] = h;
  glScissor(x, y, w, h);
  ++calls_;
}

void StateCache::depth(bool test, GLenum func, bool write) {
  if (test != depth_test_) {
    depth_test_ = test;
    if (test) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    ++calls_;
  }
  // GL neither compares nor writes depth while the test is off, so func and write can wait for the
  // next enabled call.
  if (!test) return;
  if (func != depth_func_) {
    depth_func_ = func;
    glDepthFunc(func);
    ++calls_;
  }
  depth_write(write);
}

void StateCache::depth_write(bool write) {
  if (write == depth_write_) return;
  depth_write_ = write;
  glDepthMask(write ? GL_TRUE : GL_FALSE);
  ++calls_;
}

void StateCache::blend(bool on, GLenum src, GLenum dst) {
  if (on != blend_on_) {
    blend_on_ = on;
    if (on) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    ++calls_;
  }
  if (!on || (src == blend_src_ && dst == blend_dst_)) return;
  blend_src_ = src;
  blend_dst_ = dst;
  glBlendFunc(src, dst);
  ++calls_;
}

void StateCache::cull(GLenum face) {
  if (face == cull_) return;
  if (face == 0) {
    glDisable(GL_CULL_FACE);
  } else {
    if (cull_ == 0 || cull_ == UNKNOWN) glEnable(GL_CULL_FACE);
    glCullFace(face);
  }
  cull_ = face;
  ++calls_;
}

void StateCache::colour_mask(bool rgb, bool alpha) {
  if (rgb == mask_rgb_ && alpha == mask_alpha_) return;
  mask_rgb_ = rgb;
  mask_alpha_ = alpha;
  glColorMask(rgb, rgb, rgb, alpha);
  ++calls_;
}

void StateCache::active(int unit) {
  if (unit == active_) return;
  active_ = unit;
  glActiveTexture(GL_TEXTURE0 + unit);
  ++calls_;
}

void StateCache::texture(int unit, GLuint t) {
  if (textures_[unit] == t) return;
  // glBindTexture acts on the active unit, so the unit has to be selected first.
  active(unit);
  textures_[unit] = t;
  glBindTexture(GL_TEXTURE_2D, t);
  ++calls_;
}

void StateCache::sampler(int unit, GLuint s) {
  if (samplers_[unit] == s) return;
  samplers_[unit] = s;
  glBindSampler(unit, s);
  ++calls_;
}

void StateCache::depth_clamp(bool on) {
  if (on == depth_clamp_) return;
  depth_clamp_ = on;
  api::depth_clamp(api_, on);
  ++calls_;
}

void StateCache::deleted_texture(GLuint t) {
  // GL may hand a deleted name out again; a cache still holding it would skip binding the new
  // texture.
  for (uint32_t& b : textures_)
    if (b == t) b = UNKNOWN;
}

void StateCache::deleted_framebuffer(GLuint f) {
  if (framebuffer_ == f) framebuffer_ = UNKNOWN;
}

}  // namespace raster::gl
