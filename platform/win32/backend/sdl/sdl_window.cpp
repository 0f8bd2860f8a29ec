// The SDL backend's windows, and its table: one SDL window per top-level window, drawn by the
// software renderer from streaming textures (much faster under X than the accelerated path on
// a software GL). Its events, menus, message boxes and font are the files beside this one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/abi/limits.h"
#include "platform/machine/system.h"
#include "platform/win32/backend/sdl/sdl_internal.h"
#if TABLEFOG_GL
#include "platform/win32/backend/sdl/gl_present.h"
#endif
#include "platform/win32/resources.h"

namespace win32::sdl {
namespace {

SdlWindow* make_renderer(SdlWindow* s) {
  s->renderer = SDL_CreateRenderer(s->window, -1, SDL_RENDERER_SOFTWARE);
  if (!s->renderer) std::fprintf(stderr, "win32: no SDL renderer: %s\n", SDL_GetError());
  return s;
}

void upload(SDL_Renderer* r, SDL_Texture** tex, int* tw, int* th, int w, int h,
            const uint32_t* px, int pitch) {
  if (!*tex || *tw != w || *th != h) {
    if (*tex) SDL_DestroyTexture(*tex);
    *tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    *tw = w;
    *th = h;
  }
  if (*tex) SDL_UpdateTexture(*tex, nullptr, px, pitch * 4);
}

void set_icon(Window& w, SdlWindow* s) {
  HICON icon = (HICON)GetClassLongPtrA(w.handle, GCLP_HICON);
  if (icon == s->icon) return;
  s->icon = icon;
  const win32::bmp::Image* img = win32::resources::icon_image(icon);
  if (!img) return;
  // 24-bit bottom-up rows: flip into a top-down surface.
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, img->width, img->height, 24, SDL_PIXELFORMAT_BGR24);
  if (!surf) return;
  for (int y = 0; y < img->height; ++y)
    std::copy_n(img->bits.data() + (size_t)(img->height - 1 - y) * img->stride, img->width * 3,
                (uint8_t*)surf->pixels + (size_t)y * surf->pitch);
  SDL_SetWindowIcon(s->window, surf);
  SDL_FreeSurface(surf);
}

// The window manager keeps a maximised or dragged window within what the window accepts.
void apply_size_limits(Window& w, SdlWindow* s) {
  POINT least, most;
  size_limits(w.handle, &least, &most);
  if (least.x == s->least.x && least.y == s->least.y && most.x == s->most.x && most.y == s->most.y)
    return;
  // SDL refuses a minimum above the maximum in force (and the reverse): order the two calls.
  bool least_first = !s->most.x || (least.x <= s->most.x && least.y <= s->most.y);
  if (least_first) SDL_SetWindowMinimumSize(s->window, least.x, least.y);
  SDL_SetWindowMaximumSize(s->window, most.x, most.y);
  if (!least_first) SDL_SetWindowMinimumSize(s->window, least.x, least.y);
  s->least = {least.x, least.y};
  s->most = {most.x, most.y};
}

bool init() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "win32: SDL video does not start: %s\n", SDL_GetError());
    return false;
  }
  // When no display opens, SDL settles for a driver that shows nothing: windows nobody sees.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
    std::fprintf(stderr, "win32: SDL opens no display (only its %s driver)\n", driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

void created(Window& w) {
  auto* s = new SdlWindow;
  w.backend = s;
  Uint32 flags = SDL_WINDOW_HIDDEN | ((w.style & WS_THICKFRAME) ? SDL_WINDOW_RESIZABLE : 0);
#if TABLEFOG_GL
  // The HAL device may draw in the window's own context; the software renderer presents
  // such a window as any other until then.
  if (gl::wanted()) {
    flags |= SDL_WINDOW_OPENGL;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  }
#endif
  int ww = std::max(1, (int)(w.rect.right - w.rect.left));
  int wh = std::max(1, (int)(w.rect.bottom - w.rect.top));
  s->window = SDL_CreateWindow(w.title.c_str(), w.rect.left, w.rect.top, ww, wh, flags);
  if (!s->window) {
    std::fprintf(stderr, "win32: SDL window not created: %s\n", SDL_GetError());
    return;
  }
  s->last_x = w.rect.left;
  s->last_y = w.rect.top;
  s->last_w = ww;
  s->last_h = wh;
  SDL_SetWindowData(s->window, "w32", (void*)w.handle);
  make_renderer(s);
}

void destroyed(Window& w) {
  SdlWindow* s = of(w);
  if (!s) return;
#if TABLEFOG_GL
  gl::destroyed(s);
#endif
  for (SDL_Texture* t : {s->client, s->bar, s->frame})
    if (t) SDL_DestroyTexture(t);
  if (s->renderer) SDL_DestroyRenderer(s->renderer);
  if (s->window) SDL_DestroyWindow(s->window);
  delete s;
  w.backend = nullptr;
}

void changed(Window& w) {
  SdlWindow* s = of(w);
  if (!s || !s->window) return;
  SDL_SetWindowTitle(s->window, w.title.c_str());
  SDL_SetWindowResizable(s->window, (w.style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  set_icon(w, s);
  if (!s->fullscreen) {
    apply_size_limits(w, s);
    int ww = std::max(1, (int)(w.rect.right - w.rect.left));
    int wh = std::max(1, (int)(w.rect.bottom - w.rect.top));
    if (ww != s->last_w || wh != s->last_h) {
      SDL_SetWindowSize(s->window, ww, wh);
      s->last_w = ww;
      s->last_h = wh;
    }
    if (!s->place_pending && (w.rect.left != s->last_x || w.rect.top != s->last_y)) {
      SDL_SetWindowPosition(s->window, w.rect.left, w.rect.top);
      s->last_x = w.rect.left;
      s->last_y = w.rect.top;
    }
  }
  if (w.visible && !s->shown) {
    SDL_ShowWindow(s->window);
    SDL_RaiseWindow(s->window);  // showing activates, as on Windows: the keyboard comes here
    s->shown = true;
  } else if (!w.visible && s->shown) {
    SDL_HideWindow(s->window);
    s->shown = false;
  }
  s->bar_valid = false;  // menus and titles change through here
  if (w.minimized != s->minimized) {
    s->minimized = w.minimized;
    if (w.minimized) SDL_MinimizeWindow(s->window);
    else SDL_RestoreWindow(s->window);
  }
  w.dirty = true;
}

// Confines the pointer to the layer's clip rectangle, in the window's pixels; again whenever
// the full-screen frame's scale changes, which happens after the clip is set.
void apply_clip(Window& w, SdlWindow* s) {
  const State& layer = st();
  SDL_Rect r{0, 0, 0, 0};
  if (layer.clip_on) {
    FrameScale f = frame_scale(s);
    auto at = [&](LONG v, LONG origin, float base) { return (int)std::lround(base + f.k * (float)(v - origin)); };
    int x0 = at(layer.clip.left, w.rect.left, f.x0), y0 = at(layer.clip.top, w.rect.top, f.y0);
    int x1 = at(layer.clip.right, w.rect.left, f.x0), y1 = at(layer.clip.bottom, w.rect.top, f.y0);
    r = {x0, y0, x1 - x0, y1 - y0};
  }
  if (r.x == s->clip.x && r.y == s->clip.y && r.w == s->clip.w && r.h == s->clip.h) return;
  s->clip = r;
  SDL_SetWindowMouseRect(s->window, layer.clip_on ? &r : nullptr);
}

void present(Window& w) {
#if TABLEFOG_GL
  gl::deactivate(of(w));
#endif
  show(w);
}

void present_fullscreen(Window& w, const uint32_t* px, int width, int height, int pitch) {
  SdlWindow* s = of(w);
  if (!s || !s->renderer) return;
#if TABLEFOG_GL
  gl::deactivate(s);
#endif
  if (s->fs_w != width || s->fs_h != height) SDL_RenderSetLogicalSize(s->renderer, width, height);
  s->fs_w = width;
  s->fs_h = height;
  s->last_fullscreen.resize((size_t)width * height);
  for (int y = 0; y < height; ++y)
    std::copy_n(px + (size_t)y * pitch, width, s->last_fullscreen.data() + (size_t)y * width);
  upload(s->renderer, &s->frame, &s->frame_w, &s->frame_h, width, height, px, pitch);
  SDL_RenderClear(s->renderer);
  SDL_RenderCopy(s->renderer, s->frame, nullptr, nullptr);
  SDL_RenderPresent(s->renderer);
  w.dirty = false;
  apply_clip(w, s);
}

#if TABLEFOG_GL
bool present_gl(Window& w, bool fullscreen, int width, int height, host::GlDraw draw, void* context) {
  if (!gl::present(w, fullscreen, width, height, draw, context)) return false;
  // The pointer keeps to the picture, whose scale is known once it is shown.
  if (SdlWindow* s = of(w); s && s->window) apply_clip(w, s);
  return true;
}
#endif

void fullscreen_changed(Window& w, bool on) {
  SdlWindow* s = of(w);
  if (!s || !s->window) return;
  s->fullscreen = on;
  s->settle_until = SDL_GetTicks() + 750;
  if (on) {
    // The window manager holds a full-screen window to its size limits too: lift them until
    // the window comes back (changed() then gives them again).
    SDL_SetWindowMinimumSize(s->window, 1, 1);
    SDL_SetWindowMaximumSize(s->window, MAX_SURFACE_SIDE, MAX_SURFACE_SIDE);
    s->least = {1, 1};
    s->most = {MAX_SURFACE_SIDE, MAX_SURFACE_SIDE};
    SDL_SetWindowFullscreen(s->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_SetWindowFullscreen(s->window, 0);
    if (s->renderer) SDL_RenderSetLogicalSize(s->renderer, 0, 0);
    s->fs_w = s->fs_h = 0;
    s->last_w = s->last_h = -1;  // give the window back the layer's size
    s->place_pending = true;
    changed(w);
  }
}

void desktop(int* width, int* height, int* bpp) {
  machine::Desktop d = machine::desktop();
  if (d.given) {
    *width = d.width, *height = d.height, *bpp = d.bpp;
    return;
  }
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) {
    *width = 1024, *height = 768, *bpp = 32;
    return;
  }
  *width = m.w;
  *height = m.h;
  int b = (int)SDL_BITSPERPIXEL(m.format);
  *bpp = b == 24 ? 32 : b;  // X's depth 24 is 32 bits a pixel, as Windows reports it
}

void cursor_changed(bool shown, const RECT*) {
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  Window* w = window(focus_window());
  SdlWindow* s = w ? of(*w) : nullptr;
  if (s && s->window) apply_clip(*w, s);
}

}  // namespace

SdlWindow* of(Window& w) { return (SdlWindow*)w.backend; }

FrameScale frame_scale(SdlWindow* s) {
  FrameScale f;
#if TABLEFOG_GL
  if (gl::frame_scale(s, &f)) return f;
#endif
  if (!s || !s->fullscreen || s->fs_w <= 0 || !s->renderer) return f;
  SDL_Rect vp;
  float kx = 1, ky = 1;
  SDL_RenderGetViewport(s->renderer, &vp);  // in frame pixels
  SDL_RenderGetScale(s->renderer, &kx, &ky);
  if (kx <= 0) return f;
  f.k = kx;
  f.x0 = vp.x * kx;
  f.y0 = vp.y * ky;
  return f;
}

Window* by_sdl_id(Uint32 id) {
  SDL_Window* sw = SDL_GetWindowFromID(id);
  if (!sw) return nullptr;
  return window((HWND)SDL_GetWindowData(sw, "w32"));
}

void show(Window& w) {
#if TABLEFOG_GL
  if (gl::show(w)) return;
#endif
  SdlWindow* s = of(w);
  if (!s || !s->renderer) return;
  w.dirty = false;
  if (s->fullscreen) {
    if (!s->last_fullscreen.empty()) {
      SDL_RenderClear(s->renderer);
      SDL_RenderCopy(s->renderer, s->frame, nullptr, nullptr);
      SDL_RenderPresent(s->renderer);
    }
    return;
  }
  if (s->place_pending && SDL_TICKS_PASSED(SDL_GetTicks(), s->settle_until)) {
    s->place_pending = false;
    int x = 0, y = 0;
    SDL_GetWindowPosition(s->window, &x, &y);
    if (x != w.rect.left || y != w.rect.top) SDL_SetWindowPosition(s->window, w.rect.left, w.rect.top);
    s->last_x = w.rect.left;
    s->last_y = w.rect.top;
  }
  int bar_h = w.bar_h;
  int width = w.rect.right - w.rect.left;
  SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
  SDL_RenderClear(s->renderer);
  if (bar_h && width > 0) {
    // Text is costly to draw: the bar is redrawn only when it changed, not every frame.
    if (!s->bar_valid || s->bar_w != width) {
      std::vector<uint32_t> bar((size_t)width * bar_h);
      draw_bar(w, bar.data(), width, bar_h, -1);
      int bh = 0;
      upload(s->renderer, &s->bar, &s->bar_w, &bh, width, bar_h, bar.data(), width);
      s->bar_valid = true;
    }
    SDL_Rect dst{0, 0, width, bar_h};
    SDL_RenderCopy(s->renderer, s->bar, nullptr, &dst);
  }
  if (w.client_w > 0 && w.client_h > 0) {
    upload(s->renderer, &s->client, &s->client_w, &s->client_h, w.client_w, w.client_h,
           w.pixels.data(), w.client_w);
    SDL_Rect dst{0, bar_h, w.client_w, w.client_h};
    SDL_RenderCopy(s->renderer, s->client, nullptr, &dst);
  }
  SDL_RenderPresent(s->renderer);
}

void show_composed(Window& w, const uint32_t* px, int width, int height) {
#if TABLEFOG_GL
  if (gl::show_composed(w, px, width, height)) return;
#endif
  SdlWindow* s = of(w);
  if (!s || !s->renderer) return;
  upload(s->renderer, &s->frame, &s->frame_w, &s->frame_h, width, height, px, width);
  SDL_RenderClear(s->renderer);
  SDL_Rect dst{0, 0, width, height};
  SDL_RenderCopy(s->renderer, s->frame, nullptr, s->fullscreen ? nullptr : &dst);
  SDL_RenderPresent(s->renderer);
}

}  // namespace win32::sdl

namespace win32 {
const Backend sdl_backend = {"sdl",
                             sdl::init,
                             sdl::created,
                             sdl::destroyed,
                             sdl::changed,
                             sdl::present,
                             sdl::present_fullscreen,
                             sdl::fullscreen_changed,
                             sdl::pump,
                             sdl::desktop,
                             sdl::message_box,
                             sdl::cursor_changed,
                             sdl::track_menu,
                             nullptr,
#if TABLEFOG_GL
                             sdl::gl::context,
                             sdl::present_gl,
                             sdl::gl::release_current
#endif
};
}  // namespace win32
