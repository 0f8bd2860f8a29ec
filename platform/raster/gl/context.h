// The context the GL rasteriser draws with, apart from the rasteriser: here one of its own
// (EGL, surfaceless, no display); a window's or a canvas's context can stand in its place.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/raster/gl/api.h"
#include "platform/raster/gl/gl.h"

namespace raster::gl {

class Context {
 public:
  virtual ~Context() = default;
  virtual Api api() const = 0;
  // Makes it current on the calling thread when it is not; false when that fails. `check`
  // false trusts what this thread last made current through a Context (asking EGL costs a
  // system call): for the draws inside a frame, while nobody else switches contexts.
  virtual bool make_current(bool check = true) = 0;
  // glGetGraphicsResetStatus where the context was made to report resets; nullptr otherwise.
  virtual api::ResetStatus reset_status() const = 0;
};

struct MadeContext {
  std::unique_ptr<Context> context;
  std::string why_not;  // one line, when context is nullptr
};

// OpenGL 3.3 core first, OpenGL ES 3.0 second (or only the one asked for).
MadeContext make_egl_context(Api want);

// How a rasteriser gets a context again after losing one.
using ContextFactory = std::function<MadeContext()>;

// The rasteriser on a context made elsewhere (a window's, a canvas's); `again` makes the
// next one when restore() is called after a loss (nullptr: restore() fails). make_gl() is
// this on make_egl_context().
std::unique_ptr<Rasteriser> make_gl_on(const Options& options, std::unique_ptr<Context> context,
                                       ContextFactory again);

}  // namespace raster::gl
