// The present through OpenGL. The HAL device's rasteriser draws in the window's own context;
// each present draws the back buffer into a frame texture of the window's (so that the window
// can be shown again while nothing draws: an expose, an open menu), then the frame, the bar and
// the GDI's pixels into the window's framebuffer, and swaps. Pacing stays the program's own
// wait: the swap interval is 0.
#include "platform/win32/backend/sdl/gl_present.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/machine/fault.h"
#include "platform/raster/gl/api.h"
#include "platform/raster/gl/context.h"

namespace win32::sdl {

// What a window's context holds; shared with the rasteriser's Context, which may outlive the
// window or the window's renewal.
struct GlHolder {
  SDL_Window* window = nullptr;  // nullptr once the window is gone
  SDL_GLContext context = nullptr;
  raster::gl::Api api = raster::gl::Api::GL33;
  raster::gl::api::ResetStatus driver_reset = nullptr;
  bool lost = false;  // a present failed: the rasteriser sees a reset
  ~GlHolder() {
    if (context) SDL_GL_DeleteContext(context);
  }
};

struct Texture {
  GLuint id = 0;
  int w = 0, h = 0;
};

struct GlPresent {
  std::shared_ptr<GlHolder> holder;
  GLuint program = 0;
  GLint u_rect = -1, u_size = -1, u_swap = -1;
  Texture frame, bar, gdi;
  GLuint frame_fb = 0;
  bool active = false, has_frame = false;
  bool fullscreen = false;
  FrameScale scale;
};

namespace gl {
namespace {

using raster::gl::Api;

// The holder whose context is current on this thread, for the reset check (a plain function
// pointer, without a context of its own).
thread_local GlHolder* t_current = nullptr;

GLenum window_reset_status() {
  if (t_current && t_current->lost) return 0x8254;  // GL_UNKNOWN_CONTEXT_RESET
  if (t_current && t_current->driver_reset) return t_current->driver_reset();
  return GL_NO_ERROR;
}

class WindowContext final : public raster::gl::Context {
 public:
  explicit WindowContext(std::shared_ptr<GlHolder> h) : holder_(std::move(h)) {}
  ~WindowContext() override {
    if (t_current == holder_.get()) t_current = nullptr;
  }
  Api api() const override { return holder_->api; }
  bool make_current(bool check) override {
    if (!holder_->window || !holder_->context) return false;
    if (!check && t_current == holder_.get() && SDL_GL_GetCurrentContext() == holder_->context) return true;
    if (SDL_GL_MakeCurrent(holder_->window, holder_->context) != 0) return false;
    t_current = holder_.get();
    return true;
  }
  raster::gl::api::ResetStatus reset_status() const override { return reset_status_fn; }

 private:
  static GLenum reset_status_fn() { return window_reset_status(); }
  std::shared_ptr<GlHolder> holder_;
};

bool current(GlPresent* p) {
  if (!p->holder || !p->holder->window || SDL_GL_MakeCurrent(p->holder->window, p->holder->context) != 0)
    return false;
  t_current = p->holder.get();
  return true;
}

// The names of a context that is gone are dropped, not deleted.
void forget_names(GlPresent* p) {
  p->program = 0;
  p->frame = p->bar = p->gdi = Texture{};
  p->frame_fb = 0;
  p->active = p->has_frame = false;
}

void release(GlPresent* p) {
  if (p->holder && current(p)) {
    if (p->program) glDeleteProgram(p->program);
    for (GLuint t : {p->frame.id, p->bar.id, p->gdi.id})
      if (t) glDeleteTextures(1, &t);
    if (p->frame_fb) glDeleteFramebuffers(1, &p->frame_fb);
    raster::gl::state_touched();
  }
  forget_names(p);
}

GLuint compile(GLenum type, const std::string& text) {
  GLuint s = glCreateShader(type);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(s);
    return 0;
  }
  return s;
}

bool make_program(GlPresent* p) {
  if (p->program) return true;
  const Api api = p->holder->api;
  const std::string pre = raster::gl::api::glsl_preamble(api);
  // u_rect: x, y, w, h in the framebuffer's pixels, rows top-down; texture row 0 on top.
  const std::string vs = pre +
                         "uniform vec4 u_rect;\nuniform vec2 u_size;\nout vec2 v_uv;\n"
                         "void main() {\n"
                         "  vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
                         "  vec2 px = u_rect.xy + c * u_rect.zw;\n"
                         "  v_uv = c;\n"
                         "  gl_Position = vec4(px.x / u_size.x * 2.0 - 1.0, 1.0 - px.y / u_size.y * 2.0, 0.0, 1.0);\n}\n";
  // Uploaded pixels are XRGB in memory (B, G, R, X bytes), taken as RGBA: u_swap puts them back.
  const std::string fs = pre +
                         "uniform sampler2D u_tex;\nuniform int u_swap;\nin vec2 v_uv;\n"
                         "layout(location = 0) out vec4 o_colour;\n"
                         "void main() {\n"
                         "  vec4 c = texture(u_tex, v_uv);\n"
                         "  o_colour = vec4(u_swap != 0 ? c.bgr : c.rgb, 1.0);\n}\n";
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return false;
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, v);
  glAttachShader(prog, f);
  glLinkProgram(prog);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(prog);
    return false;
  }
  p->program = prog;
  p->u_rect = glGetUniformLocation(prog, "u_rect");
  p->u_size = glGetUniformLocation(prog, "u_size");
  p->u_swap = glGetUniformLocation(prog, "u_swap");
  glUseProgram(prog);
  glUniform1i(glGetUniformLocation(prog, "u_tex"), 0);
  return true;
}

void texture_size(Texture& t, int w, int h) {
  if (t.id && t.w == w && t.h == h) return;
  if (!t.id) glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  t.w = w;
  t.h = h;
}

void upload(Texture& t, const uint32_t* px, int w, int h, int pitch) {
  texture_size(t, w, h);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void quad(GlPresent* p, const Texture& t, bool swap, float x, float y, float w, float h) {
  glBindTexture(GL_TEXTURE_2D, t.id);
  glUniform4f(p->u_rect, x, y, w, h);
  glUniform1i(p->u_swap, swap ? 1 : 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Draws the window from the frame texture and its overlays, and swaps. `bar_px` (width
// `bar_w`, the bar's rows) replaces the bar: a menu is open.
bool compose(Window& w, GlPresent* p, const uint32_t* bar_px, int bar_w, int bar_pitch) {
  SdlWindow* s = of(w);
  if (!current(p) || !make_program(p)) return false;
  raster::gl::state_touched();
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(s->window, &dw, &dh);
  if (dw <= 0 || dh <= 0) return true;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, dw, dh);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(p->program);
  glUniform2f(p->u_size, static_cast<float>(dw), static_cast<float>(dh));
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, 0);
  if (p->fullscreen) {
    // Aspect kept, centred, as the software renderer's logical size does.
    const float k = std::min(static_cast<float>(dw) / p->frame.w, static_cast<float>(dh) / p->frame.h);
    const float fw = p->frame.w * k, fh = p->frame.h * k;
    p->scale = {(dw - fw) / 2, (dh - fh) / 2, k};
    if (p->has_frame) quad(p, p->frame, false, p->scale.x0, p->scale.y0, fw, fh);
    if (bar_px) {
      upload(p->bar, bar_px, bar_w, MENU_BAR_HEIGHT, bar_pitch);
      s->bar_valid = false;
      quad(p, p->bar, true, p->scale.x0, p->scale.y0, bar_w * k, MENU_BAR_HEIGHT * k);
    }
  } else {
    p->scale = FrameScale{};
    const int bar_h = w.bar_h;  // rows: the bar wraps in a narrow window
    const int width = w.rect.right - w.rect.left;
    if (bar_px && bar_h) {
      upload(p->bar, bar_px, bar_w, bar_h, bar_pitch);
      s->bar_valid = false;
      quad(p, p->bar, true, 0, 0, static_cast<float>(bar_w), static_cast<float>(bar_h));
    } else if (bar_h && width > 0) {
      // Text is costly to draw: the bar is drawn and uploaded only when it changed.
      if (!s->bar_valid || p->bar.w != width) {
        std::vector<uint32_t> bar(static_cast<size_t>(width) * bar_h);
        draw_bar(w, bar.data(), width, bar_h, -1);
        upload(p->bar, bar.data(), width, bar_h, width);
        s->bar_valid = true;
      }
      quad(p, p->bar, true, 0, 0, static_cast<float>(width), static_cast<float>(bar_h));
    }
    if (w.gdi_drawn && w.client_w > 0 && w.client_h > 0) {
      // The GDI drew after the last frame: its pixels are what the client shows.
      if (w.dirty || p->gdi.w != w.client_w || p->gdi.h != w.client_h)
        upload(p->gdi, w.pixels.data(), w.client_w, w.client_h, w.client_w);
      quad(p, p->gdi, true, 0, static_cast<float>(bar_h), static_cast<float>(w.client_w),
           static_cast<float>(w.client_h));
    } else if (p->has_frame) {
      quad(p, p->frame, false, 0, static_cast<float>(bar_h), static_cast<float>(p->frame.w),
           static_cast<float>(p->frame.h));
    }
  }
  w.dirty = false;
  SDL_GL_SwapWindow(s->window);
  return true;
}

}  // namespace

bool wanted() {
  const char* v = std::getenv("TABLEFOG_GPU");
  return !(v && std::strcmp(v, "off") == 0);
}

bool active(const SdlWindow* s) { return s && s->gl && s->gl->active; }

void deactivate(SdlWindow* s) {
  if (s && s->gl) s->gl->active = false;
}

void destroyed(SdlWindow* s) {
  if (!s->gl) return;
  release(s->gl);
  if (s->gl->holder) s->gl->holder->window = nullptr;
  delete s->gl;
  s->gl = nullptr;
}

bool frame_scale(const SdlWindow* s, FrameScale* f) {
  if (!active(s) || !s->gl->fullscreen) return false;
  *f = s->gl->scale;
  return true;
}

bool show(Window& w) {
  SdlWindow* s = of(w);
  if (!active(s)) return false;
  if (!compose(w, s->gl, nullptr, 0, 0)) s->gl->active = false;
  return s->gl->active;
}

bool show_composed(Window& w, const uint32_t* px, int width, int height) {
  SdlWindow* s = of(w);
  if (!active(s) || height < MENU_BAR_HEIGHT) return false;
  if (!compose(w, s->gl, px, width, width)) s->gl->active = false;
  return s->gl->active;
}

std::unique_ptr<raster::gl::Context> context(Window& w, bool renew, std::string* renderer, std::string* why_not) {
  SdlWindow* s = of(w);
  auto fail = [&](const std::string& why) -> std::unique_ptr<raster::gl::Context> {
    if (why_not) *why_not = why;
    return nullptr;
  };
  if (!s || !s->window || !(SDL_GetWindowFlags(s->window) & SDL_WINDOW_OPENGL))
    return fail("the window was made without OpenGL");
  if (!s->gl) s->gl = new GlPresent;
  GlPresent* p = s->gl;
  if (renew && p->holder) {
    // The lost context's names are gone with it.
    forget_names(p);
    p->holder->window = nullptr;
    p->holder.reset();
  }
  if (!p->holder) {
    auto h = std::make_shared<GlHolder>();
    h->window = s->window;
    for (Api api : {Api::GL33, Api::GLES30}) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, api == Api::GL33 ? 3 : 0);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                          api == Api::GL33 ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
      h->context = SDL_GL_CreateContext(s->window);
      if (h->context) {
        h->api = api;
        break;
      }
    }
    if (!h->context) return fail(std::string("no OpenGL 3.3 or ES 3.0 context on the window: ") + SDL_GetError());
    SDL_GL_MakeCurrent(s->window, h->context);
    t_current = h.get();
    SDL_GL_SetSwapInterval(0);  // the program paces itself
    for (const char* name : {"glGetGraphicsResetStatus", "glGetGraphicsResetStatusARB", "glGetGraphicsResetStatusKHR"}) {
      // Only a context made to report resets answers; others report none.
      GLint strategy = 0;
      glGetIntegerv(0x8256 /* GL_RESET_NOTIFICATION_STRATEGY */, &strategy);
      glGetError();
      if (strategy != 0x8252 /* GL_LOSE_CONTEXT_ON_RESET */) break;
      h->driver_reset = reinterpret_cast<raster::gl::api::ResetStatus>(SDL_GL_GetProcAddress(name));
      if (h->driver_reset) break;
    }
    p->holder = std::move(h);
  }
  if (!current(p)) return fail(std::string("the window's OpenGL context cannot be made current: ") + SDL_GetError());
  if (renderer) {
    const GLubyte* r = glGetString(GL_RENDERER);
    *renderer = r ? reinterpret_cast<const char*>(r) : "";
  }
  return std::make_unique<WindowContext>(p->holder);
}

void release_current() {
  if (!SDL_GL_GetCurrentContext()) return;
  SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
  t_current = nullptr;
}

bool present(Window& w, bool fullscreen, int width, int height, host::GlDraw draw, void* context) {
  SdlWindow* s = of(w);
  if (!s || !s->gl || !s->gl->holder || s->fullscreen != fullscreen) return false;
  GlPresent* p = s->gl;
  if (machine::fault::check("GLPresent") != 0) {
    // As a reset would: the rasteriser finds its context lost and the framework restores.
    p->holder->lost = true;
    return false;
  }
  if (!current(p)) return false;
  raster::gl::state_touched();
  texture_size(p->frame, width, height);
  if (!p->frame_fb) glGenFramebuffers(1, &p->frame_fb);
  glBindFramebuffer(GL_FRAMEBUFFER, p->frame_fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->frame.id, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete || !draw(context, p->frame_fb, width, height)) return false;
  p->active = p->has_frame = true;
  p->fullscreen = fullscreen;
  w.gdi_drawn = false;
  if (!compose(w, p, nullptr, 0, 0)) {
    p->active = false;
    return false;
  }
  return true;
}

}  // namespace gl
}  // namespace win32::sdl
