// Where a surface's newest pixels are, for a rasteriser that keeps copies of its own.
#include "platform/ddraw/gpu.h"
#include "platform/ddraw/internal.h"
#include "platform/win32/host.h"

#include <cstdlib>
#include <cstring>

namespace ddraw {
namespace {

uint64_t g_read_backs = 0;
unsigned g_copies = 0;  // surfaces with a copy on a rasteriser

}  // namespace

uint64_t gpu::read_backs() { return g_read_backs; }

bool any_gpu_copies() { return g_copies != 0; }

void bring_home(Surface* s) {
  if (!s->gpu_newer) return;
  s->gpu_newer = false;
  if (s->gpu->read_back(s->image())) ++g_read_backs;
  // Nothing came home from a lost context: the surface is lost with it (poll_lost_devices).
  else s->gpu_newer = s->gpu->lost();
}

void memory_written(Surface* s) {
  if (!s->gpu) return;
  s->gpu_newer = false;
  s->gpu->written(s->image());
}

void drop_copy(Surface* s) {
  if (!s->gpu) return;
  s->gpu->forget(s->image());
  s->gpu = nullptr;
  s->gpu_newer = false;
  --g_copies;
}

void use_on(Surface* s, raster::Rasteriser* r) {
  if (s->gpu == r) return;
  if (s->gpu) {
    bring_home(s);
    drop_copy(s);
  }
  s->gpu = r;
  ++g_copies;
}

void before_processor_use(Surface* s) {
  if (s && s->gpu) bring_home(s);
}

void after_processor_write(Surface* s) {
  if (s && s->gpu) memory_written(s);
}

void leave_rasteriser(raster::Rasteriser* r, bool copies_gone) {
  for (DirectDraw* dd : directdraw_objects())
    for (Surface* s : dd->surfaces) {
      if (s->gpu != r) continue;
      if (copies_gone) {
        // The memory holds an older picture: a surface that can be lost says so, and the
        // framework restores it; one that cannot keeps the older picture.
        if (s->gpu_newer && s->loses()) s->lost = true;
        s->gpu = nullptr;
        s->gpu_newer = false;
        --g_copies;
      } else {
        bring_home(s);
        drop_copy(s);
      }
    }
}

bool presented_pixels_seen() {
  if (std::strcmp(win32::host::backend_name(), "headless") != 0) return true;
  static const char* frames = std::getenv("TABLEFOG_HEADLESS_FRAMES");
  return frames && *frames;
}

}  // namespace ddraw
