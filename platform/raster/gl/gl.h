// The GPU rasteriser: each DrawCall drawn through OpenGL 3.3 core or OpenGL ES 3.0 (the
// WebGL 2 subset), the pictures within the GPU tolerance of the reference.
//
// Surfaces' pixels are copied to the GPU at first use and after written(); draws and clears
// land in the GPU copies only, and read_back() brings one surface's newest pixels home.
// flush() finishes the GPU's work but reads nothing: the pixels of a surface drawn on the GPU
// are readable once read_back() of it returns true. submit() starts the work and does not
// wait. Copies are keyed by the Image (pixels, size, format): memory that a surface gives
// back must be forget()-ten before another surface may reuse it.
//
// Losing the context: lost() turns true when the driver reports a reset, or when a program,
// a buffer or a texture cannot be made (the rasteriser then draws nothing rather than
// garbage). The caller restores its surfaces (their pixels in system memory; forget() or
// written() of each as usual) and calls restore(), which drops every GPU copy, makes a new
// context and returns whether drawing goes on; while it returns false the caller may try
// again later or make another rasteriser.
#pragma once

#include "platform/raster/raster.h"

#include <memory>
#include <string>

namespace raster::gl {

// Which API the context speaks. Any: OpenGL 3.3 core, else OpenGL ES 3.0.
enum class Api : uint8_t { Any, GL33, GLES30 };

struct Options {
  // Take a software renderer (llvmpipe, softpipe, SwiftShader): tests and benchmarks.
  bool accept_software = false;
  // Fault injection owned by the caller's layer: returns true when the named operation must
  // fail. nullptr: nothing fails. Asked:
  //   "GLCreateContext"   by make_gl() and each restore(), before a context is made;
  //   "GLCreateBuffer"    once a context, for the vertex and index rings;
  //   "GLCompileProgram"  for each program made (one a state key);
  //   "GLCreateTexture"   for each surface's copy made (and a blit within one surface);
  //   "GLContextLost"     at each submit(), flush() and read_back(), as a reset would be.
  bool (*fails)(const char* op) = nullptr;
  // Tests: GLES30 draws through the ES 3.0 subset on a driver that offers both.
  Api api = Api::Any;
};

struct Made {
  std::unique_ptr<Rasteriser> rasteriser;  // nullptr when no context could be had
  std::string renderer;                    // GL_RENDERER, when a context was made
  std::string why_not;                     // one line, when rasteriser is nullptr
};

// Makes a context of its own (EGL, surfaceless) and the rasteriser on it. The rasteriser
// may come back lost() already (its buffers could not be made): restore() it, or fall back.
Made make_gl(const Options& options);

// Read-backs of colour or depth done by every GL rasteriser since the process started.
uint64_t read_back_count();

// A window's present: draws src_rect of the GPU copy of src held by r (a GL rasteriser) into
// dst_rect of `framebuffer` (an X8R8G8B8 colour target width x height made in r's context,
// rows top-down as a surface's), stretched and widened as blit() does. False when r is not a
// GL rasteriser, holds no current copy of src, or the draw cannot be made.
bool blit_to_framebuffer(Rasteriser& r, const Image& src, const Rect& src_rect, unsigned framebuffer, int width,
                         int height, const Rect& dst_rect);

// Someone else (a window's present) changed the GL state of the current context: the next
// rasteriser to draw there sets its state again instead of trusting what it set last.
void state_touched();

// What one GL rasteriser has done since it was made or restored (tests and benchmarks);
// all zero for a rasteriser that is not one.
struct Counts {
  uint64_t programs = 0;     // made, one a state key
  uint64_t uploads = 0;      // surfaces' pixels copied to the GPU
  uint64_t draws = 0;        // glDrawElements calls
  uint64_t state_calls = 0;  // GL calls that set state
  uint64_t batches = 0;      // batches sent
};
Counts counts(const Rasteriser& r);

}  // namespace raster::gl
