// Everything that differs between OpenGL 3.3 core and OpenGL ES 3.0 (the WebGL 2 subset)
// lives here: the headers, the shading language's preamble, texture and read-back formats,
// and the few calls one of them lacks. No other file of the GL rasteriser calls a desktop-only
// function or names a desktop-only enum.
#pragma once

#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#endif

#include <cstdint>
#include <vector>

#include "platform/raster/gl/gl.h"
#include "platform/raster/raster.h"

namespace raster::gl::api {

// The first lines of every shader.
const char* glsl_preamble(Api api);

// State that differs from GL's defaults once for the context's life: no dithering, the
// first vertex of a triangle provokes its flat colour where the API can say so.
void set_defaults(Api api);

// Whether flat shading takes the last vertex (no provoking-vertex control): the triangle's
// corners are then handed over rotated, first one last.
bool flat_from_last(Api api);

// Whether GL_SRC_ALPHA_SATURATE may be the destination's factor (OpenGL ES: source only).
bool saturate_for_destination(Api api);

// Depth clamping instead of clipping, for draws that asked not to be clipped; nothing where
// the API lacks it (those draws are then clipped to the depth range).
void depth_clamp(Api api, bool on);

// How a surface format is stored on the GPU.
struct TextureFormat {
  GLenum internal = 0, format = 0, type = 0;
  // True when the pixels are converted before upload (format, type describe the converted
  // bytes); false when they go up as they are.
  bool converted = false;
  int upload_bytes = 0;  // bytes a pixel of what goes up
  bool depth = false;
};
TextureFormat texture_format(Api api, Format f);

// Pixels of img ready for glTexImage2D: nullptr when they go up as they are (set
// GL_UNPACK_ROW_LENGTH from the pitch), else `scratch`, tightly packed.
const void* upload_pixels(Api api, const Image& img, std::vector<uint8_t>& scratch);

// Reads the colour of the bound read framebuffer into img.pixels. True on success.
bool read_colour(Api api, const Image& img, std::vector<uint8_t>& scratch);

// Reads the bound read framebuffer's depth into img.pixels where the API can (false on
// OpenGL ES: the caller copies depth into colour with a draw, see read_depth_values).
bool read_depth(Api api, const Image& img, std::vector<uint8_t>& scratch);

// Stores depth values read as unsigned integers of the format's own range (one a pixel,
// tightly packed) into img, keeping the bits above the depth (Z24X8's, Z24S8's stencil).
void store_depth_values(const Image& img, const uint32_t* values);

// The depth glClear writes.
void clear_depth(Api api, float z);

// Streams bytes into a buffer range no draw in flight reads.
void stream(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);

// glGetGraphicsResetStatus where the API has it (loaded by the context), else none.
using ResetStatus = GLenum (*)();

}  // namespace raster::gl::api
