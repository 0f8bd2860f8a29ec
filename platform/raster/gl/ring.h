// Vertices and indices streamed through one buffer each: written where no draw in flight
// reads, and the storage orphaned (the driver hands out fresh memory) when the end is
// reached, so the processor never waits for the GPU to finish with it.
#pragma once

#include <cstddef>

#include "platform/raster/gl/api.h"

namespace raster::gl {

class Ring {
 public:
  // False when the buffer cannot be made.
  bool create(GLenum target, size_t capacity);
  void destroy();
  void abandon() { buffer_ = 0; }
  // Binds the buffer (ELEMENT_ARRAY_BUFFER: into the bound vertex array) and writes size
  // bytes; returns their offset.
  size_t put(const void* data, size_t size);
  GLuint buffer() const { return buffer_; }

 private:
  GLenum target_ = 0;
  GLuint buffer_ = 0;
  size_t capacity_ = 0, offset_ = 0;
};

}  // namespace raster::gl
