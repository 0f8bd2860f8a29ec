// Where a surface's newest pixels are, for a rasteriser that keeps copies of its own.
#include "platform/ddraw/gpu.h"
#include "platform/ddraw/internal.h"
#include "platform/win32/host.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>
#include <cstring>

namespace ddraw {
namespace {

uint64_t g_read_backs = 0;
unsigned g_copies = 0;  // surfaces with a copy on a rasteriser

// Rasterisers whose device is gone, kept while a surface's newest pixels are there. Never
// destroyed at exit: a context torn down after its display may crash.
std::vector<raster::Rasteriser*>& kept() {
  static auto* v = new std::vector<raster::Rasteriser*>;
  return *v;
}

bool holds_copies(const raster::Rasteriser* r) {
  for (DirectDraw* dd : directdraw_objects())
    for (Surface* s : dd->surfaces)
      if (s->gpu == r) return true;
  return false;
}

void free_if_unheld(raster::Rasteriser* r) {
  if (!r || kept().empty()) return;
  auto& k = kept();
  const auto it = std::find(k.begin(), k.end(), r);
  if (it == k.end() || holds_copies(r)) return;
  k.erase(it);
  delete r;
}

}  // namespace

uint64_t gpu::read_backs() { return g_read_backs; }

size_t gpu::kept_rasterisers() { return kept().size(); }

bool any_gpu_copies() { return g_copies != 0; }

void bring_home(Surface* s) {
  if (!s->gpu_newer) return;
  s->gpu_newer = false;
  if (s->gpu->read_back(s->image())) {
    ++g_read_backs;
    return;
  }
  if (!s->gpu->lost()) return;
  raster::Rasteriser* r = s->gpu;
  if (std::find(kept().begin(), kept().end(), r) == kept().end()) {
    // Nothing came home from a lost context: the surface is lost with it (poll_lost_devices).
    s->gpu_newer = true;
    return;
  }
  // No device polls a kept one: its surface is lost here.
  if (s->loses()) s->lost = true;
  s->gpu = nullptr;
  --g_copies;
  free_if_unheld(r);
}

void memory_written(Surface* s) {
  if (!s->gpu) return;
  s->gpu_newer = false;
  s->gpu->written(s->image());
}

void drop_copy(Surface* s) {
  if (!s->gpu) return;
  raster::Rasteriser* r = s->gpu;
  r->forget(s->image());
  s->gpu = nullptr;
  s->gpu_newer = false;
  --g_copies;
  free_if_unheld(r);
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

void keep_while_held(std::unique_ptr<raster::Rasteriser> r) {
  if (r->lost()) {
    leave_rasteriser(r.get(), true);
    return;
  }
  for (DirectDraw* dd : directdraw_objects())
    for (Surface* s : dd->surfaces)
      if (s->gpu == r.get() && !s->gpu_newer) drop_copy(s);
  // A program ending releases its device before its surfaces: the pictures left on the GPU
  // come home only if they are used again, not all at once here.
  if (holds_copies(r.get())) kept().push_back(r.release());
}

bool presented_pixels_seen() {
  if (std::strcmp(win32::host::backend_name(), "headless") != 0) return true;
  static const char* frames = std::getenv("TABLEFOG_HEADLESS_FRAMES");
  return frames && *frames;
}

}  // namespace ddraw
