// IDirectDrawSurface7: flips, blits, locks, attachments, clippers, loss and restore.
#include "platform/ddraw/internal.h"
#include "platform/ddraw/timing.h"
#include "platform/raster/pixel.h"
#include "platform/win32/host.h"

#include <algorithm>
#include <cstring>

namespace ddraw {
namespace {

// lpSurface handles: slot -> the address the last Lock gave. Slots outlive the lock, as a
// pointer would, until the surface is freed.
std::vector<void*> g_addresses(1, nullptr);
// Freed slots are reused last in, first out. Slot 0 is the null entry the table starts with;
// new_handle never mints it, so handle 0 resolves to null.
std::vector<uint32_t> g_free_handles;

constexpr const char* IFACE = "IDirectDrawSurface7";

// Rectangles are half-open: on a 640x480 surface {0,0,640,480} passes, while the empty
// {640,0,640,480} fails on left < right. Nothing is clipped here; callers reject whatever fails.
bool rect_inside(const RECT& r, LONG w, LONG h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= w && r.bottom <= h;
}

// raw is already in the surface's own format. There is no clipping, so r must have passed
// rect_inside against this surface.
void fill_rect(Surface* s, const RECT& r, uint32_t raw) {
  const int bpp = raster::bytes_per_pixel(s->format);
  for (LONG y = r.top; y < r.bottom; ++y) {
    uint8_t* row = s->pixels.data() + static_cast<size_t>(y) * s->pitch;
    for (LONG x = r.left; x < r.right; ++x) raster::store_raw(row + x * bpp, s->format, raw);
  }
}

// Stretches src's rectangle onto dst's, nearest texel by pixel centres, converting the
// format; only the part of the destination inside clip is written. dst_pixels may be a
// window's client area (XRGB8888).
struct Target {
  uint8_t* pixels;
  // In bytes, like Surface::pitch; a window's pitch is counted in pixels and has to be multiplied
  // by 4 first.
  int32_t pitch;
  raster::Format format;
};

// srect must lie inside src, since source reads are not checked. drect may overhang the target as
// long as clip does not.
void stretch(const Target& dst, const RECT& drect, const RECT& clip, const Surface* src, const RECT& srect) {
  const int dbpp = raster::bytes_per_pixel(dst.format), sbpp = raster::bytes_per_pixel(src->format);
  const int64_t dw = drect.right - drect.left, dh = drect.bottom - drect.top;
  const int64_t sw = srect.right - srect.left, sh = srect.bottom - srect.top;
  const bool same = dst.format == src->format;
  if (dw == sw && dh == sh) {
    // One source texel per pixel: whole rows, no scaling arithmetic (the windowed present).
    const LONG x0 = std::max(drect.left, clip.left), x1 = std::min(drect.right, clip.right);
    const LONG y0 = std::max(drect.top, clip.top), y1 = std::min(drect.bottom, clip.bottom);
    if (x0 >= x1 || y0 >= y1) return;
    // The offset from a destination pixel to its source texel is taken from the unclipped corners.
    // With drect.left 100 and srect.left 20, ox is -80; if the clip moves x0 to 110, the read
    // starts at texel 30 and the picture does not shift.
    const int64_t ox = srect.left - drect.left, oy = srect.top - drect.top;
    const int n = x1 - x0;
    auto rows = [&](LONG from, LONG to) {
      for (LONG y = from; y < to; ++y) {
        const uint8_t* s = src->pixels.data() + (y + oy) * src->pitch + (x0 + ox) * sbpp;
        uint8_t* d = dst.pixels + static_cast<int64_t>(y) * dst.pitch + static_cast<int64_t>(x0) * dbpp;
        if (same) {
          // Equal formats need no decoding, so each row moves as plain bytes, unused bits
          // included.
          std::memmove(d, s, static_cast<size_t>(n) * dbpp);
        } else if (src->format == raster::Format::R5G6B5 && dst.format == raster::Format::X8R8G8B8) {
          for (int i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, s + 2 * i, 2);
            // X888 keeps its unused byte zero, as encode does.
            const uint32_t out = raster::rgb_of_565(v);
            std::memcpy(d + 4 * i, &out, 4);
          }
        } else {
          for (int i = 0; i < n; ++i)
            raster::store_raw(d + i * dbpp, dst.format,
                              raster::encode(dst.format, raster::decode(src->format, raster::load_raw(s + i * sbpp, src->format))));
        }
      }
    };
    // rows writes only the rows of the range it is given, so the bands do not depend on each
    // other. The third argument is the size of the job in destination bytes.
    in_bands(y0, y1, static_cast<int64_t>(y1 - y0) * n * dbpp, rows);
    return;
  }
  for (LONG y = std::max(drect.top, clip.top); y < std::min(drect.bottom, clip.bottom); ++y) {
    // Samples at the pixel's centre, (2i+1)/2 scaled by sh/dh. From 2 rows to 4, i = 0..3 gives 0,
    // 0, 1, 1; from 4 rows to 2 it gives 1 and 3. The result stays below sh, so the last row is
    // never passed. i counts from drect.top, not from the clip, so clipping does not change which
    // texel a pixel gets. An empty drect never reaches the division.
    const int64_t sy = srect.top + ((2 * (y - drect.top) + 1) * sh) / (2 * dh);
    const uint8_t* srow = src->pixels.data() + sy * src->pitch;
    uint8_t* drow = dst.pixels + static_cast<int64_t>(y) * dst.pitch;
    for (LONG x = std::max(drect.left, clip.left); x < std::min(drect.right, clip.right); ++x) {
      const int64_t sx = srect.left + ((2 * (x - drect.left) + 1) * sw) / (2 * dw);
      const uint32_t raw = raster::load_raw(srow + sx * sbpp, src->format);
      raster::store_raw(drow + x * dbpp, dst.format,
                        same ? raw : raster::encode(dst.format, raster::decode(src->format, raw)));
    }
  }
}

// A surface-to-surface blit on the processor.
void copy_on_processor(Surface* dst, const RECT& drect, const Surface* src, const RECT& srect) {
  const Target to{dst->pixels.data(), static_cast<int32_t>(dst->pitch), dst->format};
  if (src == dst) {
    // Overlapping copies read from a snapshot.
    Surface copy;
    // Format, pitch and pixels are all that stretch reads from its source, so the rest of the
    // snapshot needs no values.
    copy.format = dst->format;
    copy.pitch = dst->pitch;
    copy.pixels = dst->pixels;
    copy.chain = nullptr;
    stretch(to, drect, drect, &copy, srect);
  } else {
    stretch(to, drect, drect, src, srect);
  }
}

// A fill of a surface whose copy is on a rasteriser, done there: no read-back, and the copy
// is the newest. False when it must be done in memory: no copy, or a value the clear's
// colour or float depth does not carry exactly (unused bits set; depths deeper than 16 bits).
bool fill_on_gpu(Surface* s, const RECT& r, uint32_t raw) {
  if (!s->gpu) return false;
  raster::ClearCall call;
  const raster::Rect rect{r.left, r.top, r.right, r.bottom};
  // Points at the local rect, which therefore has to stay in scope until clear is called.
  call.rects = &rect;
  call.rect_count = 1;
  if (raster::is_depth_format(s->format)) {
    if (s->format != raster::Format::Z16 || raw > 0xFFFFu) return false;
    call.flags = raster::CLEAR_ZBUFFER;
    call.z = static_cast<float>(raster::decode_depth(s->format, raw));
    call.depth = s->image();
  } else {
    call.color = raster::decode(s->format, raw);
    // Round trip: the fill goes to the GPU only if decoding and encoding give the same bits back.
    // For X8R8G8B8, 0xFF102030 comes back as 0x00102030, because encode zeroes the unused byte, so
    // that fill is done in memory.
    if (raster::encode(s->format, call.color) != raw) return false;
    call.flags = raster::CLEAR_TARGET;
    call.target = s->image();
  }
  s->gpu->clear(call);
  // From here the surface's memory is stale, and whoever reads pixels must call bring_home first.
  s->gpu_newer = true;
  return true;
}

}  // namespace

// Null for a handle beyond the table, for a freed slot, and for a surface that has not been locked
// yet.
void* locked_address(uint32_t handle) { return handle < g_addresses.size() ? g_addresses[handle] : nullptr; }

// Takes a freed slot before growing the table. Either way the slot holds null until Lock stores an
// address.
uint32_t new_handle() {
  if (!g_free_handles.empty()) {
    uint32_t h = g_free_handles.back();
    g_free_handles.pop_back();
    return h;
  }
  g_addresses.push_back(nullptr);
  return static_cast<uint32_t>(g_addresses.size() - 1);
}

// No range check: the handle must be one that new_handle gave out.
void set_handle_address(uint32_t handle, void* address) { g_addresses[handle] = address; }

// Clearing the address makes a stale handle resolve to null until the slot is reused. Call it once
// per handle; a second call would queue the slot twice and two surfaces would then share it.
void free_handle(uint32_t handle) {
  g_addresses[handle] = nullptr;
  g_free_handles.push_back(handle);
}

// Null both for a null pointer and for an object that is not a Surface, so callers need a single
// test.
Surface* as_surface(IDirectDrawSurface7* s) { return dynamic_cast<Surface*>(s); }

// A view of the surface's memory, not a copy. pixels is null for a surface without memory, such as
// the windowed primary. Build it afresh for each call: Flip swaps the memories, after which an
// older view describes another surface's pixels.
raster::Image Surface::image() {
  raster::Image im;
  im.pixels = pixels.empty() ? nullptr : pixels.data();
  im.pitch = static_cast<int32_t>(pitch);
  im.width = static_cast<int32_t>(width);
  im.height = static_cast<int32_t>(height);
  im.format = format;
  return im;
}

HRESULT Surface::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (!ppvObj) return DDERR_INVALIDPARAMS;
  if (riid == IID_IUnknown || riid == IID_IDirectDrawSurface7) {
    AddRef();
    *ppvObj = static_cast<IDirectDrawSurface7*>(this);
    return DD_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

ULONG Surface::AddRef() { return ++refs; }

// A chain lives while any of its surfaces is referenced: releasing the front first must not
// leave the application's back-buffer pointer dangling.
ULONG Surface::Release() {
  // A chain member can sit at zero while another member keeps it alive; one more Release must not
  // wrap the unsigned count.
  if (refs == 0) return 0;
  // Kept in a local because destroy_chain deletes this object before the return.
  const ULONG left = --refs;
  if (left == 0) {
    bool any = false;
    // With the front at 0 and a back buffer at 1 the chain stays; the release that takes the last
    // member to 0 frees them all.
    for (Surface* s : chain->ring) any |= s->refs != 0;
    if (!any) destroy_chain();
  }
  return left;
}

// Deletes every surface of the ring, this one included, so a caller must not touch any member
// afterwards.
void Surface::destroy_chain() {
  flush_all_devices();
  // The loops walk the ring while each surface drops its share of it, and this object dies on the
  // way. The local reference keeps the ring alive, and owner replaces the dd member for the same
  // reason.
  std::shared_ptr<Chain> keep = chain;
  DirectDraw* owner = dd;
  // Attachments are released in a pass of their own, while all the ring's surfaces still exist.
  // Releasing a z-buffer can run destroy_chain for the z-buffer's own chain.
  for (Surface* s : keep->ring) {
    if (s->zbuffer) s->zbuffer->Release();
    if (s->clipper) s->clipper->Release();
    s->zbuffer = nullptr;
    s->clipper = nullptr;
  }
  for (Surface* s : keep->ring) {
    drop_copy(s);
    if (s->in_video) {
      Pool& p = s->in_depth_pool ? depth_pool(owner->driver) : video_pool(owner->driver);
      // Clamped so the unsigned total cannot wrap: with 100 used and 120 accounted, the pool ends
      // at 0.
      p.used -= std::min(p.used, s->accounted);
    }
    auto& list = owner->surfaces;
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
    free_handle(s->handle);
    live::remove(s->kind);
    s->chain.reset();
    delete s;
  }
  // Comes last, because the loop above still needs the owner's pools and surface list.
  owner->Release();
}

// Overwrites the whole structure, so anything a caller wants to add, such as Lock's handle, must
// be set afterwards.
void Surface::fill_desc(DDSURFACEDESC2* d) const {
  std::memset(d, 0, sizeof *d);
  d->dwSize = sizeof(DDSURFACEDESC2);
  d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  d->dwWidth = width;
  d->dwHeight = height;
  d->lPitch = static_cast<LONG>(pitch);
  d->ddpfPixelFormat = pf;
  d->ddsCaps = caps;
  // Only the front reports a count, and it leaves itself out: a ring of 3 gives 2.
  if (is_front() && chain->ring.size() > 1) {
    d->dwFlags |= DDSD_BACKBUFFERCOUNT;
    d->dwBackBufferCount = static_cast<DWORD>(chain->ring.size() - 1);
  }
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC2 desc) {
  if (int32_t r = check("GetSurfaceDesc", IFACE, caps.dwCaps)) return r;
  // The caller has to fill in dwSize before the call; a structure of another size is refused
  // rather than overrun.
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  fill_desc(desc);
  return DD_OK;
}

HRESULT Surface::GetCaps(LPDDSCAPS2 out) {
  if (int32_t r = check("GetCaps", IFACE, caps.dwCaps)) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = caps;
  return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT out) {
  if (int32_t r = check("GetPixelFormat", IFACE, caps.dwCaps)) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = pf;
  return DD_OK;
}

// Offers the next surface of the ring first, then the z-buffer, and returns the first match with a
// reference the caller must release.
HRESULT Surface::GetAttachedSurface(LPDDSCAPS2 want, LPDIRECTDRAWSURFACE7* out) {
  if (int32_t r = check("GetAttachedSurface", IFACE, caps.dwCaps)) return r;
  if (!want || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (lost) return DDERR_SURFACELOST;
  std::vector<Surface*> candidates;
  const auto& ring = chain->ring;
  if (ring.size() > 1) {
    size_t i = std::find(ring.begin(), ring.end(), this) - ring.begin();
    // The ring wraps: in a chain of 3, the front leads to 1, 1 to 2, and 2 back to the front.
    Surface* next = ring[(i + 1) % ring.size()];
    if (next != ring[0] || ring.size() > 1) candidates.push_back(next);
  }
  if (zbuffer) candidates.push_back(zbuffer);
  for (Surface* c : candidates) {
    // Every wanted bit must be present, and extra bits do no harm. A request with no bits set
    // matches the first candidate.
    if ((c->caps.dwCaps & want->dwCaps) == want->dwCaps && (c->caps.dwCaps2 & want->dwCaps2) == want->dwCaps2) {
      c->AddRef();
      *out = c;
      return DD_OK;
    }
  }
  return DDERR_NOTFOUND;
}

HRESULT Surface::AddAttachedSurface(LPDIRECTDRAWSURFACE7 other) {
  Surface* z = as_surface(other);
  if (int32_t r = check("AddAttachedSurface", IFACE, z ? z->caps.dwCaps : 0)) return r;
  if (!z || z == this) return DDERR_INVALIDPARAMS;
  // The attachment must be a z-buffer and the surface it goes onto must not be one.
  if (!(z->caps.dwCaps & DDSCAPS_ZBUFFER) || (caps.dwCaps & DDSCAPS_ZBUFFER)) return DDERR_CANNOTATTACHSURFACE;
  if (zbuffer) return DDERR_SURFACEALREADYATTACHED;
  if (z->width != width || z->height != height) return DDERR_CANNOTATTACHSURFACE;
  if (lost || z->lost) return DDERR_SURFACELOST;
  // This reference keeps the z-buffer alive after the application releases its own;
  // DeleteAttachedSurface or destroy_chain gives it back.
  z->AddRef();
  zbuffer = z;
  return DD_OK;
}

HRESULT Surface::DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE7 other) {
  if (int32_t r = check("DeleteAttachedSurface", IFACE, caps.dwCaps)) return r;
  // A null argument means whatever z-buffer is attached; with none attached, z stays null and the
  // call fails below.
  Surface* z = other ? as_surface(other) : zbuffer;
  if (!z || z != zbuffer) return DDERR_SURFACENOTATTACHED;
  flush_all_devices();
  // Cleared before the Release, which may delete z, so the field never points at a freed surface.
  zbuffer = nullptr;
  z->Release();
  return DD_OK;
}

HRESULT Surface::SetClipper(LPDIRECTDRAWCLIPPER c) {
  if (int32_t r = check("SetClipper", IFACE, caps.dwCaps)) return r;
  Clipper* clip = nullptr;
  if (c && !(clip = as_clipper(c))) return DDERR_INVALIDPARAMS;
  // The new clipper gains its reference before the old one loses its own. Setting the same clipper
  // again could otherwise free it in between. A null argument just detaches.
  if (clip) clip->AddRef();
  if (clipper) clipper->Release();
  clipper = clip;
  return DD_OK;
}

HRESULT Surface::GetClipper(LPDIRECTDRAWCLIPPER* out) {
  if (int32_t r = check("GetClipper", IFACE, caps.dwCaps)) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = clipper;
  // The caller's pointer has already been set to null by now, so it is defined on this failure
  // too.
  if (!clipper) return DDERR_NOCLIPPERATTACHED;
  clipper->AddRef();
  return DD_OK;
}

HRESULT Surface::Flip(LPDIRECTDRAWSURFACE7 override_target, DWORD flags) {
  if (int32_t r = check("Flip", IFACE, caps.dwCaps)) return r;
  auto& ring = chain->ring;
  if (!(caps.dwCaps & DDSCAPS_FLIP) || ring[0] != this || ring.size() < 2) return DDERR_NOTFLIPPABLE;
  if (override_target) {
    Surface* t = as_surface(override_target);
    if (!t || t == this || std::find(ring.begin(), ring.end(), t) == ring.end()) return DDERR_NOTFLIPPABLE;
  }
  if ((caps.dwCaps & DDSCAPS_PRIMARYSURFACE) && !dd->exclusive()) return DDERR_NOEXCLUSIVEMODE;
  // The whole ring is checked before anything moves, so a refused flip leaves every surface as it
  // was.
  for (Surface* s : ring)
    if (s->lost) return DDERR_SURFACELOST;
  // A locked surface's handle holds an address inside its memory; after a swap, that address would
  // belong to another member.
  for (Surface* s : ring)
    if (s->locked) return DDERR_SURFACEBUSY;
  flush_all_devices();
  if (!(flags & DDFLIP_NOVSYNC)) dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  // The memories rotate, and where their newest pixels are with them; each interface keeps
  // its role.
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    // Swapping neighbours rotates the ring by one: A B C becomes B A C, then B C A. The front gets
    // the first back buffer's picture and its old one goes to the end. The vectors trade storage,
    // so no pixels are copied.
    std::swap(ring[i]->pixels, ring[i + 1]->pixels);
    std::swap(ring[i]->gpu, ring[i + 1]->gpu);
    std::swap(ring[i]->gpu_newer, ring[i + 1]->gpu_newer);
  }
  if (caps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
    present_primary(this);
    after_present();
  }
  return DD_OK;
}

HRESULT Surface::Blt(LPRECT dst_rect, LPDIRECTDRAWSURFACE7 src_iface, LPRECT src_rect, DWORD flags, LPDDBLTFX fx) {
  if (int32_t r = check("Blt", IFACE, caps.dwCaps)) return r;
  Surface* src = nullptr;
  if (src_iface && !(src = as_surface(src_iface))) return DDERR_INVALIDPARAMS;
  const bool fill = (flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) != 0;
  // A fill needs a DDBLTFX of the right size and ignores any source pixels; anything else needs a
  // source surface.
  if (fill ? (!fx || fx->dwSize != sizeof(DDBLTFX)) : !src) return DDERR_INVALIDPARAMS;
  if (lost || (src && src->lost)) return DDERR_SURFACELOST;
  if (locked || (src && src->locked)) return DDERR_SURFACEBUSY;
  if ((flags & DDBLT_DEPTHFILL) && !(caps.dwCaps & DDSCAPS_ZBUFFER)) return DDERR_INVALIDPARAMS;
  // Queued drawing has to land before gpu_newer and the pixels are looked at below.
  flush_all_devices();

  RECT srect{};
  if (src) {
    srect = src_rect ? *src_rect : RECT{0, 0, static_cast<LONG>(src->width), static_cast<LONG>(src->height)};
    if (!rect_inside(srect, src->width, src->height)) return DDERR_INVALIDRECT;
  }

  // The windowed primary is the desktop: the clipper's window is the only part of it we show.
  if ((caps.dwCaps & DDSCAPS_PRIMARYSURFACE) && pixels.empty()) {
    // The clipper's window takes precedence over the one known to the DirectDraw object. Without a
    // source, as in a plain colour fill, nothing is drawn and the call still succeeds if there is
    // a clipper or a window.
    HWND hwnd = clipper ? clipper->hwnd : dd->hwnd;
    if (!hwnd || !src) return clipper || dd->hwnd ? DD_OK : DDERR_NOCLIPLIST;
    timing::PresentTimer timer;
    POINT origin{};
    if (!win32::host::client_origin_on_screen(hwnd, &origin)) return DDERR_INVALIDPARAMS;
    win32::host::Pixels client = win32::host::client_pixels(hwnd);
    const RECT drect = dst_rect ? *dst_rect
                                : RECT{origin.x, origin.y, origin.x + client.width, origin.y + client.height};
    // Only emptiness is refused. The rectangle is in screen coordinates and may reach past the
    // window; the clip below cuts it.
    if (drect.left >= drect.right || drect.top >= drect.bottom) return DDERR_INVALIDRECT;
    if (!client.data) return DD_OK;  // minimised or empty: nothing visible
    if (src->gpu_newer && !presented_pixels_seen()) {
      // Nothing would look at the copied pixels: the picture stays on the GPU.
      win32::host::present_client(hwnd);
      after_present();
      return DD_OK;
    }
    // Into client coordinates; the clip list is the client rectangle.
    const RECT local{drect.left - origin.x, drect.top - origin.y, drect.right - origin.x, drect.bottom - origin.y};
    // With the client origin at (100,80), a destination of {100,80,740,560} becomes {0,0,640,480}
    // in local, which a 640x480 client holds completely.
    const RECT clip{0, 0, client.width, client.height};
    // The GPU path is tried only when the destination lies wholly in the client area; an
    // overhanging one goes through stretch, which clips.
    if (local.left >= 0 && local.top >= 0 && local.right <= client.width && local.bottom <= client.height &&
        present_on_gpu(hwnd, src, srect, local, false)) {
      after_present();
      return DD_OK;
    }
    bring_home(src);
    stretch({reinterpret_cast<uint8_t*>(client.data), client.pitch * 4, raster::Format::X8R8G8B8}, local, clip, src,
            srect);
    win32::host::present_client(hwnd);
    after_present();
    return DD_OK;
  }

  const RECT drect = dst_rect ? *dst_rect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (!rect_inside(drect, width, height)) return DDERR_INVALIDRECT;
  // When every pixel is about to be replaced, the old contents need not be fetched from the GPU.
  const bool whole = drect.left == 0 && drect.top == 0 && drect.right == static_cast<LONG>(width) &&
                     drect.bottom == static_cast<LONG>(height);
  if (fill) {
    // If both fill flags are set, the colour value is used.
    const uint32_t raw = (flags & DDBLT_COLORFILL) ? fx->dwFillColor : fx->dwFillDepth;
    if (!fill_on_gpu(this, drect, raw)) {
      // A partial fill leaves the other pixels in place, so they must be in memory before the flag
      // is cleared; after that, memory counts as the newest.
      if (!whole) bring_home(this);
      gpu_newer = false;
      fill_rect(this, drect, raw);
      memory_written(this);
    }
  } else {
    if (raster::is_depth_format(format) != raster::is_depth_format(src->format)) return DDERR_INVALIDPIXELFORMAT;
    // Depth is copied only between equal formats, so stretch never has to convert it.
    if (raster::is_depth_format(format) && format != src->format) return DDERR_INVALIDPIXELFORMAT;
    // Needs both copies on the same rasteriser. When blit returns false, the processor path below
    // does the work.
    if (gpu && src->gpu == gpu &&
        gpu->blit(image(), {drect.left, drect.top, drect.right, drect.bottom}, src->image(),
                  {srect.left, srect.top, srect.right, srect.bottom})) {
      gpu_newer = true;
    } else {
      // Must precede the clearing of gpu_newer: if source and destination are the same surface,
      // even a whole-surface blit reads pixels that may exist only on the GPU.
      bring_home(src);
      if (!whole) bring_home(this);
      gpu_newer = false;
      copy_on_processor(this, drect, src, srect);
      memory_written(this);
    }
  }
  // A full-screen primary is what the player sees, so a blit to it is presented at once instead of
  // waiting for a Flip.
  if (exclusive_primary && chain->ring[0] == this) {
    present_primary(this);
    after_present();
  }
  return DD_OK;
}

HRESULT Surface::GetBltStatus(DWORD flags) {
  if (int32_t r = check("GetBltStatus", IFACE, caps.dwCaps)) return r;
  // Exactly one of the two questions; both flags together are refused.
  if (flags != DDGBS_CANBLT && flags != DDGBS_ISBLTDONE) return DDERR_INVALIDPARAMS;
  if (lost) return DDERR_SURFACELOST;
  return DD_OK;  // blits finish before Blt returns
}

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE) {
  if (int32_t r = check("Lock", IFACE, caps.dwCaps)) return r;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (lost) return DDERR_SURFACELOST;
  if (pixels.empty()) return DDERR_UNSUPPORTED;  // the desktop behind a windowed primary
  // One lock at a time per surface, even for rectangles that do not overlap, as there is one
  // handle and one locked flag.
  if (locked) return DDERR_SURFACEBUSY;
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (!rect_inside(r, width, height)) return DDERR_INVALIDRECT;
  flush_all_devices();
  if (gpu_newer) {
    // A write-only lock of the whole surface reads nothing; of a part, the rest must be
    // there when the memory replaces the copy at Unlock.
    const bool whole = r.left == 0 && r.top == 0 && r.right == static_cast<LONG>(width) &&
                       r.bottom == static_cast<LONG>(height);
    if ((flags & DDLOCK_WRITEONLY) && whole) gpu_newer = false;
    else bring_home(this);
  }
  // A lock counts as writing unless it says read-only; Unlock uses this to decide whether to call
  // memory_written.
  lock_writes = !(flags & DDLOCK_READONLY);
  fill_desc(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // Address of the rectangle's first pixel: at left 10, top 2, with a pitch of 1280 and 2 bytes
  // per pixel, that is 2 * 1280 + 10 * 2 = 2580 bytes in. The pitch reported is still that of the
  // full surface.
  set_handle_address(handle, pixels.data() + static_cast<size_t>(r.top) * pitch +
                                 static_cast<size_t>(r.left) * raster::bytes_per_pixel(format));
  // The application gets a handle instead of a pointer; locked_address turns it back into the
  // address.
  desc->lpSurface.handle = handle;
  locked = true;
  return DD_OK;
}

HRESULT Surface::Unlock(LPRECT) {
  if (int32_t r = check("Unlock", IFACE, caps.dwCaps)) return r;
  if (!locked) return DDERR_NOTLOCKED;
  locked = false;
  if (lock_writes) memory_written(this);
  // Direct writes to a full-screen primary show as soon as the lock ends, as with Blt. A surface
  // lost while locked still unlocks but is not presented.
  if (exclusive_primary && chain->ring[0] == this && !lost) {
    present_primary(this);
    after_present();
  }
  return DD_OK;
}

HRESULT Surface::IsLost() {
  if (int32_t r = check("IsLost", IFACE, caps.dwCaps)) return r;
  // A lost GPU context shows here, where the framework looks for lost surfaces before it
  // draws a frame.
  poll_lost_devices();
  return lost ? DDERR_SURFACELOST : DD_OK;
}

HRESULT Surface::Restore() {
  if (int32_t r = check("Restore", IFACE, caps.dwCaps)) return r;
  if (!lost) return DD_OK;
  // In exclusive mode, surfaces come back only while the application is active; otherwise, only
  // while the display mode is unchanged. The caller can try again later, since lost stays set.
  if (dd->exclusive() && !win32::host::app_active()) return DDERR_WRONGMODE;
  if (!dd->exclusive() && dd->mode_changed) return DDERR_WRONGMODE;
  // Memory comes back, contents do not; the front of a chain brings its back buffers.
  if (is_front()) {
    for (Surface* s : chain->ring) s->lost = false;
  } else {
    lost = false;
  }
  return DD_OK;
}

}  // namespace ddraw
