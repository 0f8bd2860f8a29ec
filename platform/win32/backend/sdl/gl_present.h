// The SDL backend's present through OpenGL: a window whose HAL device draws in the window's
// own context shows its frames from the GPU, with the menu bar and the GDI's pixels drawn over
// them from textures uploaded when they change.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/backend/sdl/sdl_internal.h"

namespace win32::sdl::gl {

// Whether windows are made able to take an OpenGL context (TABLEFOG_GPU is not off).
bool wanted();
// Whether the window shows its frames from the GPU now (the last present came from there).
bool active(const SdlWindow* s);
void destroyed(SdlWindow* s);
// The window presents pixels again.
void deactivate(SdlWindow* s);
// Shows the window from its last GPU frame; false when it is not active.
bool show(Window& w);
// The same, with the bar rows of a composed picture (a menu open) over it.
bool show_composed(Window& w, const uint32_t* pixels, int width, int height);
// Where the full-screen frame lies; false when it is not active.
bool frame_scale(const SdlWindow* s, FrameScale* f);

std::unique_ptr<raster::gl::Context> context(Window& w, bool renew, std::string* renderer, std::string* why_not);
bool present(Window& w, bool fullscreen, int width, int height, host::GlDraw draw, void* context);
void release_current();

}  // namespace win32::sdl::gl
