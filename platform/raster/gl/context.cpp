/*
 * Makes OpenGL or OpenGL ES contexts through EGL with no window or surface behind them.
 * make_egl_context() takes the process's one display, tries the APIs in order through try_make(),
 * and returns either a context already current on the calling thread or a line saying why there is
 * none. Each thread remembers the context it last made current here, which lets make_current()
 * skip the question to EGL when its caller allows that.
 */
#include "platform/raster/gl/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace raster::gl {

namespace {

// EGL hands out one display for the process: it is initialised once and never terminated
// while a context may still use it.
struct Display {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string why_not;
};

const Display& display() {
  // The static runs this once, and a failure is kept like a success: later calls get the same
  // why_not without another try. display is set only after every test has passed, so
  // EGL_NO_DISPLAY means that why_not holds the reason.
  static const Display d = [] {
    Display r;
    // Asked without a display, EGL lists its client extensions, or returns null where it cannot.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!client || !std::strstr(client, "EGL_MESA_platform_surfaceless")) {
      r.why_not = "EGL has no surfaceless platform";
      return r;
    }
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get) {
      r.why_not = "EGL has no eglGetPlatformDisplayEXT";
      return r;
    }
    EGLDisplay dpy = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
      r.why_not = "EGL surfaceless display: error 0x" + [] {
        char b[16];
        std::snprintf(b, sizeof b, "%X", static_cast<unsigned>(eglGetError()));
        return std::string(b);
      }();
      return r;
    }
    const char* ext = eglQueryString(dpy, EGL_EXTENSIONS);
    if (!ext || !std::strstr(ext, "EGL_KHR_surfaceless_context") || !std::strstr(ext, "EGL_KHR_no_config_context")) {
      r.why_not = "EGL cannot make a context without a surface";
      return r;
    }
    r.display = dpy;
    return r;
  }();
  return d;
}

std::string hex(EGLint e) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(e));
  return b;
}

class EglContext final : public Context {
 public:
  EglContext(EGLDisplay d, EGLContext c, Api a, api::ResetStatus r) : display_(d), context_(c), api_(a), reset_(r) {}
  ~EglContext() override {
    // A remembered pointer must not outlive its object: a new context at the same address would
    // pass for current.
    if (current_ == this) current_ = nullptr;
    // EGL puts off destroying a context that is still current, so it is released first.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  Api api() const override { return api_; }
  bool make_current(bool check = true) override {
    if (current_ == this && (!check || eglGetCurrentContext() == context_)) return true;
    // The bound API is a setting of each thread, and this may be another thread than the one that
    // made the context.
    if (api_ == Api::GLES30) eglBindAPI(EGL_OPENGL_ES_API);
    else eglBindAPI(EGL_OPENGL_API);
    const bool ok = eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    // After a failure nothing is remembered, so the next call asks EGL again instead of taking the
    // shortcut.
    current_ = ok ? this : nullptr;
    return ok;
  }
  api::ResetStatus reset_status() const override { return reset_; }

 private:
  EGLDisplay display_;
  EGLContext context_;
  Api api_;
  api::ResetStatus reset_;
  // What this thread last made current through an EglContext.
  static thread_local EglContext* current_;
};

thread_local EglContext* EglContext::current_ = nullptr;

MadeContext try_make(EGLDisplay dpy, Api api, bool es_robust) {
  MadeContext m;
  const bool es = api == Api::GLES30;
  if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
    m.why_not = es ? "EGL has no OpenGL ES" : "EGL has no OpenGL";
    return m;
  }
  // A context that reports resets where the driver can; without it where it cannot.
  EGLContext c = EGL_NO_CONTEXT;
  EGLint error = EGL_SUCCESS;
  bool robust = false;
  // The first pass asks for reset notification, the second leaves it out. An ES display without
  // the robustness extension goes straight to the second, since `continue` still advances attempt.
  // The longest list, desktop GL with notification, fills 9 of the 16 entries, EGL_NONE included.
  for (int attempt = 0; attempt < 2 && c == EGL_NO_CONTEXT; ++attempt) {
    EGLint attrs[16];
    int n = 0;
    attrs[n++] = EGL_CONTEXT_MAJOR_VERSION;
    attrs[n++] = 3;
    attrs[n++] = EGL_CONTEXT_MINOR_VERSION;
    attrs[n++] = es ? 0 : 3;
    if (!es) {
      attrs[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
      attrs[n++] = EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
    }
    if (attempt == 0) {
      if (es && !es_robust) continue;
      attrs[n++] = es ? EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT : EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY;
      attrs[n++] = EGL_LOSE_CONTEXT_ON_RESET;
    }
    attrs[n++] = EGL_NONE;
    c = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (c == EGL_NO_CONTEXT) error = eglGetError();
    else robust = attempt == 0;
  }
  if (c == EGL_NO_CONTEXT) {
    m.why_not = std::string(es ? "OpenGL ES 3.0" : "OpenGL 3.3 core") + ": error " + hex(error);
    return m;
  }
  api::ResetStatus reset = nullptr;
  if (robust) {
    // The entry point has a different name in core GL and in each extension; the first one found
    // is used, and reset stays nullptr when there is none.
    for (const char* name : {"glGetGraphicsResetStatus", "glGetGraphicsResetStatusKHR", "glGetGraphicsResetStatusARB",
                             "glGetGraphicsResetStatusEXT"}) {
      reset = reinterpret_cast<api::ResetStatus>(eglGetProcAddress(name));
      if (reset) break;
    }
  }
  auto ctx = std::make_unique<EglContext>(dpy, c, api, reset);
  // On failure the error is read into why_not before ctx goes out of scope and destroys the
  // context.
  if (!ctx->make_current()) {
    m.why_not = "eglMakeCurrent: error " + hex(eglGetError());
    return m;
  }
  m.context = std::move(ctx);
  return m;
}

}  // namespace

MadeContext make_egl_context(Api want) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  MadeContext m;
  const Display& d = display();
  if (d.display == EGL_NO_DISPLAY) {
    m.why_not = d.why_not;
    return m;
  }
  const char* ext = eglQueryString(d.display, EGL_EXTENSIONS);
  const bool es_robust = ext && std::strstr(ext, "EGL_EXT_create_context_robustness");
  std::string why;
  if (want != Api::GLES30) {
    m = try_make(d.display, Api::GL33, es_robust);
    if (m.context || want == Api::GL33) return m;
    why = m.why_not;
  }
  m = try_make(d.display, Api::GLES30, es_robust);
  // When both APIs were tried, the message gives both reasons, the OpenGL one first.
  if (!m.context && !why.empty()) m.why_not = why + "; " + m.why_not;
  return m;
}

}  // namespace raster::gl
