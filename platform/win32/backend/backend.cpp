// Chooses the backend: TABLEFOG_DISPLAY, else sdl when a display opens, else headless. In a
// browser the page is the display: web, or headless when asked.
#include "platform/win32/backend/backend.h"
#include "platform/win32/whole_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace win32 {
namespace {
const Backend* g_backend = nullptr;
}

// Once a backend is held, this succeeds only if the name matches it, so a later call cannot
// switch. A name this build does not know gives false.
bool choose_backend(const char* name) {
  const Backend* want = nullptr;
  if (name && !std::strcmp(name, "headless")) want = &headless_backend;
#ifdef __EMSCRIPTEN__
  if (name && !std::strcmp(name, "web")) want = &web_backend;
#else
  if (name && !std::strcmp(name, "sdl")) want = &sdl_backend;
#endif
  if (!want) return false;
  if (g_backend) return g_backend == want;
  if (!want->init()) return false;
  // Set only after init succeeds, so a failed sdl start leaves the slot empty and backend() can
  // still choose headless.
  g_backend = want;
  return true;
}

bool backend_chosen() { return g_backend != nullptr; }

const Backend& backend() {
  if (g_backend) return *g_backend;
  const char* env = std::getenv("TABLEFOG_DISPLAY");
#ifdef __EMSCRIPTEN__
  if (!(env && !std::strcmp(env, "headless") && choose_backend("headless"))) choose_backend("web");
  return *g_backend;
#endif
  if (env && !std::strcmp(env, "headless")) {
    choose_backend("headless");
  } else if (env && !std::strcmp(env, "sdl")) {
    if (!choose_backend("sdl")) {
      std::fprintf(stderr, "tablefog: TABLEFOG_DISPLAY=sdl but no display opens; running headless\n");
      choose_backend("headless");
    }
  } else {
    // An empty value counts as unset and brings no message; an unknown one is reported, then
    // handled as if unset.
    if (env && *env)
      host::setting_not_understood("TABLEFOG_DISPLAY", env,
                                   "sdl is used when a display opens, else headless (sdl or headless)");
    // Without either variable sdl's init is not even tried. TABLEFOG_DISPLAY=sdl skips this test
    // and goes straight to init. The headless init returns true, so the fallback leaves g_backend
    // set for the dereference below.
    bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                   (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (!display || !choose_backend("sdl")) {
      std::fprintf(stderr, "tablefog: no display; running headless\n");
      choose_backend("headless");
    }
  }
  return *g_backend;
}

}  // namespace win32
