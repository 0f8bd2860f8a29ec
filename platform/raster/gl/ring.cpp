/*
 * Streams bytes into one GL buffer: create allocates it, put appends after the last write, and a
 * write that would pass the end gets new storage and starts again at 0.
 */
#include "platform/raster/gl/ring.h"

namespace raster::gl {

bool Ring::create(GLenum target, size_t capacity) {
  target_ = target;
  capacity_ = capacity;
  offset_ = 0;
  glGenBuffers(1, &buffer_);
  if (!buffer_) return false;
  glBindBuffer(target_, buffer_);
  glBufferData(target_, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
  return glGetError() == GL_NO_ERROR;
}

void Ring::destroy() {
  if (buffer_) glDeleteBuffers(1, &buffer_);
  buffer_ = 0;
}

size_t Ring::put(const void* data, size_t size) {
  glBindBuffer(target_, buffer_);
  // Offsets stay aligned for any attribute or index type.
  const size_t aligned = (offset_ + 15) & ~size_t{15};
  // With capacity 64, an offset of 20 rounds up to 32, so 40 bytes would end at 72 and restart at
  // 0.
  if (aligned + size > capacity_) {
    while (capacity_ < size) capacity_ *= 2;
    glBufferData(target_, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
    offset_ = 0;
  } else {
    offset_ = aligned;
  }
  api::stream(target_, static_cast<GLintptr>(offset_), static_cast<GLsizeiptr>(size), data);
  const size_t at = offset_;
  offset_ += size;
  return at;
}

}  // namespace raster::gl
