// The GL state the rasteriser last set, so that a call goes out only when a value changes:
// setting every state on every draw of a frame costs the processor twenty times the calls of
// the draws themselves.
#pragma once

#include <cstdint>

#include "platform/raster/gl/api.h"
#include "platform/raster/gl/gl.h"

namespace raster::gl {

class StateCache {
 public:
  explicit StateCache(Api api) : api_(api) {}
  // Forgets everything: the next call of each setter goes out.
  void invalidate();

  void program(GLuint p);
  void framebuffer(GLuint f);
  void viewport(int w, int h);
  void scissor(int x, int y, int w, int h);  // w < 0: no scissor test
  void depth(bool test, GLenum func, bool write);
  void depth_write(bool write);  // for clears, the test left as it is
  void blend(bool on, GLenum src, GLenum dst);
  void cull(GLenum face);  // 0: none
  void colour_mask(bool rgb, bool alpha);
  void texture(int unit, GLuint t);
  void sampler(int unit, GLuint s);
  void depth_clamp(bool on);
  // A texture or framebuffer deleted: its binding is unknown from now on.
  void deleted_texture(GLuint t);
  void deleted_framebuffer(GLuint f);

  uint64_t calls() const { return calls_; }  // GL calls the setters made

 private:
  void active(int unit);

  Api api_;
  uint64_t calls_ = 0;
  static constexpr uint32_t UNKNOWN = 0xFFFFFFFFu;
  uint32_t program_ = UNKNOWN, framebuffer_ = UNKNOWN;
  int viewport_[2] = {-1, -1};
  int scissor_[4] = {-2, -2, -2, -2};
  int scissor_on_ = -1;
  int depth_test_ = -1, depth_write_ = -1;
  uint32_t depth_func_ = UNKNOWN;
  int blend_on_ = -1;
  uint32_t blend_src_ = UNKNOWN, blend_dst_ = UNKNOWN;
  uint32_t cull_ = UNKNOWN;
  int mask_rgb_ = -1, mask_alpha_ = -1;
  int active_ = -1;
  uint32_t textures_[2] = {UNKNOWN, UNKNOWN}, samplers_[2] = {UNKNOWN, UNKNOWN};
  int depth_clamp_ = -1;
};

}  // namespace raster::gl
