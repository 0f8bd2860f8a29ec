// IDirectDraw7::CreateSurface: primaries, flip chains, off-screen plains, depth buffers and
// textures, and where their memory comes from.
#include "platform/ddraw/internal.h"
#include "platform/abi/limits.h"
#include "platform/raster/pixel.h"

#include <new>

namespace ddraw {
namespace {

// Turns a surface description into one surface or a whole flip chain. The request is first checked
// against the caps rules and boiled down to a Plan; the plan's bytes are then held against the
// video or depth pool, which may push the surface into system memory. The surfaces are built next,
// and they join the DirectDraw object's list, the pool's count and the live counts after the last
// allocation has succeeded. That order lets a refused or failed request leave those records as
// they were.
constexpr DWORD MAX_BACK_BUFFERS = 3;

// What all surfaces of one request share. video starts as the wanted placement and is cleared if
// the pool is full; depth_pool picks the pool to charge; managed textures are charged to neither.
struct Plan {
  DWORD width, height;
  raster::Format format;
  DDPIXELFORMAT pf;
  bool video;
  bool depth_pool;
  bool managed;
};

// The order of the tests decides when several caps are set: a depth buffer that also carries the
// texture bit counts as a depth buffer. back matters just for primaries.
live::Kind kind_of(DWORD caps, bool back) {
  if (caps & DDSCAPS_PRIMARYSURFACE) return back ? live::SURFACE_BACKBUFFER : live::SURFACE_PRIMARY;
  if (caps & DDSCAPS_ZBUFFER) return live::SURFACE_ZBUFFER;
  if (caps & DDSCAPS_TEXTURE) return live::SURFACE_TEXTURE;
  return live::SURFACE_OFFSCREEN;
}

}  // namespace

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* out, IUnknown* outer) {
  if (int32_t r = check("CreateSurface", "IDirectDraw7", desc ? desc->ddsCaps.dwCaps : 0)) return r;
  if (!desc || !out || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!level) return DDERR_NOCOOPERATIVELEVELSET;

  // Without DDSD_CAPS the caps field is not trusted to be filled in, so the request counts as an
  // off-screen plain surface.
  DDSCAPS2 caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps : DDSCAPS2{DDSCAPS_OFFSCREENPLAIN, 0, 0, {0}};
  const DWORD c = caps.dwCaps;
  if ((c & DDSCAPS_SYSTEMMEMORY) && (c & DDSCAPS_VIDEOMEMORY)) return DDERR_INVALIDCAPS;
  const bool primary = (c & DDSCAPS_PRIMARYSURFACE) != 0;
  const bool flip = (c & DDSCAPS_FLIP) != 0, complex = (c & DDSCAPS_COMPLEX) != 0;
  const bool counted = (desc->dwFlags & DDSD_BACKBUFFERCOUNT) != 0;
  const bool zbuffer = (c & DDSCAPS_ZBUFFER) != 0;

  Plan plan{};
  DWORD back_buffers = 0;
  if (primary) {
    if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
    // Any one of flip, complex or a back buffer count calls for all three. A count of 2 gives a
    // chain of 3 surfaces, 0 is refused as bad caps and 4 as a bad parameter.
    if (flip || complex || counted) {
      if (!(flip && complex && counted) || desc->dwBackBufferCount == 0) return DDERR_INVALIDCAPS;
      if (desc->dwBackBufferCount > MAX_BACK_BUFFERS) return DDERR_INVALIDPARAMS;
      if (!exclusive()) return DDERR_NOEXCLUSIVEMODE;
      back_buffers = desc->dwBackBufferCount;
    }
    if (c & DDSCAPS_SYSTEMMEMORY) return DDERR_INVALIDCAPS;
    // Back buffers lose their primary bit below, so this finds the front of an existing chain or a
    // lone primary.
    for (Surface* s : surfaces)
      if ((s->caps.dwCaps & DDSCAPS_PRIMARYSURFACE) && s->chain->ring[0] == s) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    primary_geometry(&plan.width, &plan.height, &plan.format);
    if (plan.format == raster::Format::Unknown) return DDERR_INVALIDPIXELFORMAT;
    plan.pf = ddpf_from_format(plan.format);
    plan.video = exclusive();  // a windowed primary is the desktop, already there
  } else {
    if (flip || complex || counted) return DDERR_INVALIDCAPS;
    if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    plan.width = desc->dwWidth;
    plan.height = desc->dwHeight;
    if (plan.width == 0 || plan.height == 0 || plan.width > DWORD{MAX_SURFACE_SIDE} || plan.height > DWORD{MAX_SURFACE_SIDE})
      return DDERR_INVALIDPARAMS;
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
      plan.format = format_from_ddpf(desc->ddpfPixelFormat);
    } else if (!zbuffer) {
      DWORD w, h;
      primary_geometry(&w, &h, &plan.format);
    }
    if (plan.format == raster::Format::Unknown) return DDERR_INVALIDPIXELFORMAT;
    // Works both ways: a depth format needs the Z-buffer cap, and the Z-buffer cap needs a depth
    // format.
    if (raster::is_depth_format(plan.format) != zbuffer) return DDERR_INVALIDPIXELFORMAT;
    plan.pf = (desc->dwFlags & DDSD_PIXELFORMAT) ? desc->ddpfPixelFormat : ddpf_from_format(plan.format);
    // The stored format is handed on later, so its size field is set here whatever the caller
    // wrote.
    plan.pf.dwSize = sizeof(DDPIXELFORMAT);
    plan.managed = (c & DDSCAPS_TEXTURE) && (caps.dwCaps2 & (DDSCAPS2_TEXTUREMANAGE | DDSCAPS2_D3DTEXTUREMANAGE));
    if (plan.managed && (c & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY))) return DDERR_INVALIDCAPS;
    plan.depth_pool = zbuffer;
    // Video memory is the default when no placement is named; the pool check below can still
    // change it.
    plan.video = !plan.managed && !(c & DDSCAPS_SYSTEMMEMORY);
  }

  const uint32_t pitch = pitch_for(plan.width, plan.format);
  // Widened before multiplying, as a chain of large surfaces can pass 32 bits: a pitch of 65536 by
  // 16384 rows is 1 GiB, and four of those no longer fit.
  const uint64_t bytes = static_cast<uint64_t>(pitch) * plan.height;
  const DWORD count = 1 + back_buffers;
  // A primary outside exclusive mode gets no pixels of its own and is charged to no pool.
  const bool needs_memory = !(primary && !exclusive());
  if (plan.video && needs_memory) {
    Pool& pool = plan.depth_pool ? depth_pool(driver) : video_pool(driver);
    const uint64_t need = bytes * count;
    // The chain is weighed as a whole, so it fits entirely or not at all: 614,400 bytes a surface
    // with two back buffers needs 1,843,200 free.
    if (pool.used + need > pool.total) {
      // Without an explicit placement the surface falls back to system memory.
      if (primary || (c & DDSCAPS_VIDEOMEMORY)) return DDERR_OUTOFVIDEOMEMORY;
      plan.video = false;
    }
  }

  auto chain = std::make_shared<Chain>();
  try {
    for (DWORD i = 0; i < count; ++i) {
      auto* s = new Surface;
      chain->ring.push_back(s);
      s->dd = this;
      s->chain = chain;
      // The caller's one reference is on the front surface; back buffers start at zero.
      s->refs = i == 0 ? 1 : 0;
      s->width = plan.width;
      s->height = plan.height;
      s->format = plan.format;
      s->pf = plan.pf;
      s->pitch = pitch;
      s->managed = plan.managed;
      s->exclusive_primary = primary && exclusive();
      DDSCAPS2 sc = caps;
      // Placement bits are rewritten from the outcome, not the request, so a surface that fell
      // back to system memory says so. CreateDevice relies on this to refuse it to a hardware
      // device.
      sc.dwCaps &= ~(DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM);
      sc.dwCaps |= plan.video || (primary && !needs_memory) ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM
                                                             : DDSCAPS_SYSTEMMEMORY;
      if (primary) {
        if (i == 0) {
          sc.dwCaps |= DDSCAPS_VISIBLE | (back_buffers ? DDSCAPS_FRONTBUFFER : 0);
        } else {
          sc.dwCaps &= ~DDSCAPS_PRIMARYSURFACE;
          sc.dwCaps |= (i == 1 ? DDSCAPS_BACKBUFFER : 0);
        }
      }
      s->caps = sc;
      // Reads the requested caps, since sc has already lost the primary bit on back buffers and
      // would give the wrong kind.
      s->kind = kind_of(caps.dwCaps, i > 0);
      if (needs_memory) s->pixels = SurfaceMemory(static_cast<size_t>(bytes));
    }
  } catch (const std::bad_alloc&) {
    // Nothing has been charged or listed yet, so deleting is enough. The local chain pointer keeps
    // the ring alive while its surfaces drop theirs.
    for (Surface* s : chain->ring) delete s;
    return DDERR_OUTOFMEMORY;
  }

  for (Surface* s : chain->ring) {
    s->handle = new_handle();
    if (plan.video && needs_memory) {
      s->in_video = true;
      s->in_depth_pool = plan.depth_pool;
      // Each surface records its own share, and the shares add up to the amount checked against
      // the pool.
      s->accounted = bytes;
      (plan.depth_pool ? depth_pool(driver) : video_pool(driver)).used += bytes;
    }
    surfaces.push_back(s);
    live::add(s->kind);
  }
  AddRef();  // the chain holds its DirectDraw object
  *out = chain->ring[0];
  return DD_OK;
}

}  // namespace ddraw
