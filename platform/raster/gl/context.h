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
  // Makes it current on the calling thread when it is not; false when that fails.
  virtual bool make_current() = 0;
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

}  // namespace raster::gl
