/*
 * Keeps one texture for each distinct Image and one framebuffer for each pair of colour and depth
 * textures. get() is the way in: it finds or makes the copy and uploads the pixels when they are
 * stale, while written() only marks a copy and leaves the upload to the next get(). Dropping a
 * copy also drops the framebuffers that hold its texture, and the generation count tells callers
 * that what they looked up earlier may no longer stand.
 */
#include "platform/raster/gl/copies.h"

#include "platform/raster/pixel.h"

namespace raster::gl {

Copy* Copies::find(const Image& img) {
  auto it = copies_.find(key(img));
  return it == copies_.end() ? nullptr : &it->second;
}

bool Copies::upload(Copy& c, const Image& img, bool overwritten) {
  const api::TextureFormat t = api::texture_format(api_, img.format);
  if (overwritten) {
    // Storage only: a 3840x2160 surface cleared at set-up is not read from memory (and, for
    // depth, converted) only to be cleared over.
    if (c.stale) {
      // A stale copy already has storage of the right size and format, as both are in its key, so
      // clearing the mark is enough.
      c.stale = false;
      return true;
    }
    state_.texture(0, c.texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t.internal), img.width, img.height, 0, t.format, t.type,
                 nullptr);
    return true;
  }
  const void* data = api::upload_pixels(api_, img, scratch_);
  state_.texture(0, c.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t.internal), img.width, img.height, 0, t.format, t.type,
               data ? data : img.pixels);
  // Zero means rows as long as the image is wide; a length left set would skew the next upload.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  c.stale = false;
  ++uploads_;
  return true;
}

Copy* Copies::get(const Image& img, bool overwritten) {
  if (Copy* c = find(img)) {
    if (c->stale && !upload(*c, img, overwritten)) return nullptr;
    return c;
  }
  const api::TextureFormat t = api::texture_format(api_, img.format);
  if (t.internal == 0) return nullptr;
  if (fails_ && fails_("GLCreateTexture")) return nullptr;
  Copy c;
  glGenTextures(1, &c.texture);
  if (!c.texture) return nullptr;
  c.width = img.width;
  c.height = img.height;
  c.format = img.format;
  state_.texture(0, c.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // With level 0 as the last level, the texture is complete without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Clears an error left by earlier calls, so that the check below sees only what this upload
  // raised, such as running out of memory.
  glGetError();
  upload(c, img, overwritten);
  if (glGetError() != GL_NO_ERROR) {
    state_.deleted_texture(c.texture);
    glDeleteTextures(1, &c.texture);
    return nullptr;
  }
  return &copies_.emplace(key(img), c).first->second;
}

void Copies::written(const Image& img) {
  if (Copy* c = find(img)) {
    c->stale = true;
    ++generation_;
  }
}

void Copies::drop(Copy& c) {
  // GL may give a deleted name to a new texture, and a framebuffer left under the old name would
  // then be found for it. The entry in copies_ is left for the caller to erase.
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    if (it->first.first == c.texture || it->first.second == c.texture) {
      state_.deleted_framebuffer(it->second);
      glDeleteFramebuffers(1, &it->second);
      it = framebuffers_.erase(it);
    } else {
      ++it;
    }
  }
  state_.deleted_texture(c.texture);
  glDeleteTextures(1, &c.texture);
}

void Copies::forget(const Image& img) {
  for (auto it = copies_.begin(); it != copies_.end();) {
    // Size and format are not compared, so every view of this memory goes.
    if (it->first.pixels == img.pixels) {
      drop(it->second);
      it = copies_.erase(it);
      ++generation_;
    } else {
      ++it;
    }
  }
}

GLuint Copies::framebuffer(const Copy* colour, const Copy* depth) {
  const std::pair<GLuint, GLuint> k{colour ? colour->texture : 0, depth ? depth->texture : 0};
  auto it = framebuffers_.find(k);
  if (it != framebuffers_.end()) return it->second;
  GLuint f = 0;
  glGenFramebuffers(1, &f);
  if (!f) return 0;
  state_.framebuffer(f);
  if (colour) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour->texture, 0);
  } else {
    // Desktop GL can call a framebuffer incomplete when its draw or read buffer names an
    // attachment that is not there.
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
  }
  if (depth) {
    const GLenum attachment = depth->format == Format::Z24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, depth->texture, 0);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    state_.deleted_framebuffer(f);
    glDeleteFramebuffers(1, &f);
    return 0;
  }
  framebuffers_.emplace(k, f);
  return f;
}

void Copies::clear() {
  for (auto& [k, c] : copies_) drop(c);
  copies_.clear();
  ++generation_;
}

void Copies::abandon() {
  copies_.clear();
  framebuffers_.clear();
  ++generation_;
}

}  // namespace raster::gl
