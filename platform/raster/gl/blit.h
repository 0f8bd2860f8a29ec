// Copies between the GPU copies of two surfaces by a draw: stretched and point-sampled by
// whole-pixel arithmetic (as the processor's blit picks its source texels), each channel
// widened by bit replication and narrowed to the destination's top bits, as the processor's
// format conversion does, so that the same blit gives the same bytes on either side.
#pragma once

#include <map>
#include <utility>

#include "platform/raster/gl/api.h"
#include "platform/raster/gl/gl.h"
#include "platform/raster/gl/state.h"
#include "platform/raster/raster.h"

namespace raster::gl {

class Blitter {
 public:
  Blitter(Api api, StateCache& state, bool (*fails)(const char*)) : api_(api), state_(state), fails_(fails) {}
  ~Blitter();
  void abandon() { programs_.clear(); }
  // Formats a draw can convert between.
  static bool converts(Format f);
  // Draws src_rect of the texture (of format src) into dst_rect of the framebuffer (of
  // format dst, width x height). False when its program cannot be made.
  bool draw(GLuint texture, Format src, const Rect& src_rect, GLuint framebuffer, Format dst, int width, int height,
            const Rect& dst_rect);

 private:
  struct Program {
    GLuint id = 0;
    GLint dst = -1, src = -1;
  };
  Api api_;
  StateCache& state_;
  bool (*fails_)(const char*);
  std::map<std::pair<Format, Format>, Program> programs_;
};

}  // namespace raster::gl
