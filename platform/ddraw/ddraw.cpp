// IDirectDraw7, its clipper and the entry points: modes, cooperative levels, memory, loss.
#include "platform/ddraw/internal.h"
#include "platform/ddraw/timing.h"
#include "platform/machine/fault.h"
#include "platform/machine/machine.h"
#include "platform/raster/pixel.h"
#include "platform/win32/host.h"
#include "platform/win32/whole_file.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ddraw {
namespace {

// Passed to check() by the methods of DirectDraw below, so a fault can be aimed at one interface.
constexpr const char* IFACE = "IDirectDraw7";

// One entry per driver of the machine profile, in the profile's order, so a DirectDraw's driver
// number indexes both vectors.
std::vector<Pool> g_video, g_depth;
// The profile generation the pools were built from; a different current generation makes
// refresh_pools rebuild them.
unsigned g_pool_generation = 0;
std::vector<DirectDraw*> g_objects;   // every live DirectDraw object
DirectDraw* g_exclusive = nullptr;    // the object holding exclusive mode
bool g_hook_registered = false;

// Both pool accessors call this first, so a changed profile takes effect at the next query and not
// at once. The test for an empty g_video covers the first call, when the generations may already
// be equal although nothing has been built.
void refresh_pools() {
  if (g_pool_generation == machine::generation() && !g_video.empty()) return;
  const auto& m = machine::hardware::machine();
  // Surfaces still alive keep their place in the old figures; a new profile starts afresh.
  std::vector<Pool> video(m.drivers.size()), depth(m.drivers.size());
  for (size_t i = 0; i < m.drivers.size(); ++i) {
    video[i].total = m.drivers[i].video_memory;
    // A driver without separate depth memory gets a depth total of 0; depth_pool never hands that
    // entry out but returns the video pool instead.
    depth[i].total = m.drivers[i].separate_depth_memory ? m.drivers[i].depth_memory : 0;
    // Usage is carried over by position, and drivers past the end of the old list start at 0. The
    // carried figure can exceed a smaller new total, so the readers clamp it.
    if (i < g_video.size()) {
      video[i].used = g_video[i].used;
      depth[i].used = g_depth[i].used;
    }
  }
  g_video = std::move(video);
  g_depth = std::move(depth);
  g_pool_generation = machine::generation();
}

// How far a loss reaches depends on the reason: deactivation touches the exclusive object alone, a
// display change touches all the others, and any further reason touches every object.
void loss_hook(int reason) {
  switch (reason) {
    case win32::host::LOSS_DEACTIVATED:
      // The null test matters twice over: without an exclusive object there is nothing to lose,
      // and lose_surfaces takes null to mean every object.
      if (g_exclusive) lose_surfaces(g_exclusive, false);
      break;
    case win32::host::LOSS_DISPLAY_CHANGE:
      for (DirectDraw* dd : g_objects) {
        if (dd->exclusive()) continue;
        // Stays set until the next successful SetCooperativeLevel; until then TestCooperativeLevel
        // can answer DDERR_WRONGMODE.
        dd->mode_changed = true;
        lose_surfaces(dd, false);
      }
      break;
    default:
      lose_surfaces(nullptr, false);
      break;
  }
}

// Called from SetCooperativeLevel, so no loss from the host reaches the surfaces before some
// object has set a level. The flag keeps it to one registration for the process.
void register_hook() {
  if (g_hook_registered) return;
  g_hook_registered = true;
  win32::host::set_surface_loss_hook(loss_hook);
}

// The environment is read on each call. Only the exact word off turns the wait off; unset, empty
// and 60 keep it, and any other value is reported and then treated like 60.
bool vblank_off() {
  const char* v = std::getenv("TABLEFOG_VBLANK");
  if (v && *v && std::strcmp(v, "off") != 0 && std::strcmp(v, "60") != 0)
    win32::host::setting_not_understood("TABLEFOG_VBLANK", v, "an emulated 60 Hz vertical blank is used (off or 60)");
  return v && std::strcmp(v, "off") == 0;
}

DDSURFACEDESC2 mode_desc(const machine::hardware::Mode& m) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  d.dwWidth = m.width;
  d.dwHeight = m.height;
  d.dwRefreshRate = 60;
  // Depths without a raster format, such as a palettised one, come back as Unknown and are
  // described by hand in the else branch.
  const raster::Format f = format_for_bpp(m.bpp);
  if (f != raster::Format::Unknown) {
    d.ddpfPixelFormat = ddpf_from_format(f);
    d.ddpfPixelFormat.dwRGBBitCount = m.bpp;  // 24-bit modes keep their own count
  } else {
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = m.bpp == 8 ? DDPF_RGB | DDPF_PALETTEINDEXED8 : DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = m.bpp;
  }
  // The row length in bytes is rounded up to a multiple of 8: 1366 pixels at 24 bits are 4098
  // bytes, which becomes 4104.
  d.lPitch = static_cast<LONG>((m.width * m.bpp / 8 + 7) & ~7u);
  return d;
}

// A null or zero GUID selects the first driver, other GUIDs must match one that a driver declares.
// The result is -1 when nothing matches or the profile has no drivers, and DirectDrawCreateEx
// turns that into DDERR_INVALIDPARAMS.
int driver_index(const GUID* guid) {
  const auto& drivers = machine::hardware::machine().drivers;
  if (!guid || *guid == GUID{}) return drivers.empty() ? -1 : 0;
  for (size_t i = 0; i < drivers.size(); ++i)
    if (drivers[i].has_guid && drivers[i].guid == *guid) return static_cast<int>(i);
  return -1;
}

}  // namespace

const std::vector<DirectDraw*>& directdraw_objects() { return g_objects; }

// Zero means carry on; anything else is the failure code that the caller returns as it stands.
// Methods ask before they validate their arguments, so a scripted fault wins over
// DDERR_INVALIDPARAMS.
int32_t check(const char* op, const char* iface, uint32_t caps) { return machine::fault::check(op, {caps, iface}); }

// Don't keep the reference across a profile change: refresh_pools replaces the whole vector, which
// leaves older references dangling. A driver number outside the profile makes at() throw.
Pool& video_pool(int driver) {
  refresh_pools();
  return g_video.at(static_cast<size_t>(driver));
}

// Depth surfaces draw on the video pool unless the driver has depth memory of its own, so on such
// a driver both accessors return the same entry.
Pool& depth_pool(int driver) {
  refresh_pools();
  const auto& drivers = machine::hardware::machine().drivers;
  if (static_cast<size_t>(driver) < drivers.size() && drivers[driver].separate_depth_memory)
    return g_depth.at(static_cast<size_t>(driver));
  return g_video.at(static_cast<size_t>(driver));
}

// Only sets the lost mark; the pixels are not touched here. A null object means all of them,
// primaries_only narrows the loss to primary surfaces, and surfaces whose loses() is false keep
// their contents in either case.
void lose_surfaces(DirectDraw* only, bool primaries_only) {
  // Recorded draws are finished while their surfaces still count as present, before any mark is
  // set.
  flush_all_devices();
  for (DirectDraw* dd : g_objects) {
    if (only && dd != only) continue;
    for (Surface* s : dd->surfaces)
      if (s->loses() && (!primaries_only || (s->caps.dwCaps & DDSCAPS_PRIMARYSURFACE))) s->lost = true;
  }
}

// Scripted loss from the machine profile, keyed to presented frames.
void after_present() {
  const auto& frames = machine::hardware::machine().surface_loss;
  if (frames.empty()) return;
  const unsigned n = win32::host::presented_frames();
  // The frame number has to match exactly. With 120 in the list the loss happens when the host's
  // count stands at 120, so this must run after each present, or an entry is passed over.
  if (std::find(frames.begin(), frames.end(), n) != frames.end()) lose_surfaces(nullptr, false);
}

// Tries three ways in turn: count the frame without converting it, let the GPU draw it into the
// window, or convert the pixels to 32 bits in dd->scratch and hand those to the host.
void present_primary(Surface* front) {
  DirectDraw* dd = front->dd;
  if (!dd->hwnd || front->pixels.empty()) return;
  timing::PresentTimer timer;
  const uint32_t w = front->width, h = front->height;
  // Sized before the GPU branches, because the first of them passes the buffer's address to the
  // host even though it fills nothing in.
  dd->scratch.resize(static_cast<size_t>(w) * h);
  if (front->gpu_newer && !presented_pixels_seen()) {
    // Nothing would look at the converted pixels: the picture stays on the GPU, and the
    // frame still counts.
    win32::host::present_fullscreen(dd->hwnd, dd->scratch.data(), static_cast<int>(w), static_cast<int>(h),
                                   static_cast<int>(w));
    return;
  }
  if (present_on_gpu(dd->hwnd, front, RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)},
                     RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)}, true))
    return;
  // From here on the pixels are read from memory, which may be behind the GPU's copy until this
  // call.
  bring_home(front);
  // Both formats already have the 32-bit layout of the scratch buffer, so their rows are copied;
  // every other format is decoded row by row.
  const bool whole = front->format == raster::Format::X8R8G8B8 || front->format == raster::Format::A8R8G8B8;
  auto rows = [&](LONG from, LONG to) {
    for (LONG y = from; y < to; ++y) {
      // Source rows are front->pitch bytes apart, while the scratch rows are packed at exactly w
      // pixels, so the two offsets are worked out separately.
      const uint8_t* row = front->pixels.data() + static_cast<size_t>(y) * front->pitch;
      uint32_t* out = dd->scratch.data() + static_cast<size_t>(y) * w;
      if (whole) std::memcpy(out, row, static_cast<size_t>(w) * 4);
      else raster::decode_row(front->format, row, out, static_cast<int>(w));
    }
  };
  // Each row writes only its own part of the scratch buffer, so bands of rows cannot disturb one
  // another. The third argument is the output size in bytes: 640 by 480 gives 1228800.
  in_bands(0, static_cast<LONG>(h), static_cast<int64_t>(w) * h * 4, rows);
  win32::host::present_fullscreen(dd->hwnd, dd->scratch.data(), static_cast<int>(w), static_cast<int>(h),
                                 static_cast<int>(w));
}

// ------------------------------------------------------------------------------------------
// DirectDraw

const machine::hardware::Driver& DirectDraw::hw() const { return machine::hardware::machine().drivers.at(static_cast<size_t>(driver)); }

// Returns the profile's own list, or for drivers that follow the desktop the modes that fit within
// the desktop's size.
std::vector<machine::hardware::Mode> DirectDraw::modes() const {
  const machine::hardware::Driver& d = hw();
  if (!d.modes_from_desktop) return d.modes;
  // While an emulated mode is up the host reports it; the list follows the real desktop.
  static int desktop_w = 0, desktop_h = 0;
  // Asks the host when nothing is full screen, or when no size has been stored yet. Otherwise the
  // last size seen is used again; it is shared by all DirectDraw objects.
  if (!win32::host::in_fullscreen() || desktop_w == 0) {
    int bpp = 0;
    win32::host::desktop_mode(&desktop_w, &desktop_h, &bpp);
  }
  return machine::hardware::modes_up_to(static_cast<uint32_t>(desktop_w), static_cast<uint32_t>(desktop_h));
}

// The emulated mode decides once it is set; otherwise the primary takes the desktop's size and
// depth.
void DirectDraw::primary_geometry(DWORD* w, DWORD* h, raster::Format* f) const {
  if (mode_set) {
    *w = mode_w;
    *h = mode_h;
    *f = format_for_bpp(mode_bpp);
    return;
  }
  int dw = 640, dh = 480, dbpp = 32;
  win32::host::desktop_mode(&dw, &dh, &dbpp);
  *w = static_cast<DWORD>(dw);
  *h = static_cast<DWORD>(dh);
  *f = format_for_bpp(static_cast<uint32_t>(dbpp));
}

HRESULT DirectDraw::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (int32_t r = check("QueryInterface", IFACE)) return r;
  if (!ppvObj) return DDERR_INVALIDPARAMS;
  *ppvObj = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirectDraw7) {
    AddRef();
    *ppvObj = static_cast<IDirectDraw7*>(this);
    return DD_OK;
  }
  if (riid == IID_IDirect3D7) {
    // There is one Direct3D object per DirectDraw: later queries return the same one with a
    // further reference. A new one takes a reference on this object, since it points back here
    // through dd.
    if (d3d) {
      d3d->AddRef();
    } else {
      d3d = new Direct3D;
      d3d->dd = this;
      AddRef();
      live::add(live::DIRECT3D);
    }
    *ppvObj = static_cast<IDirect3D7*>(d3d);
    return DD_OK;
  }
  return E_NOINTERFACE;
}

ULONG DirectDraw::AddRef() { return ++refs; }

ULONG DirectDraw::Release() {
  if (refs == 0) return 0;
  if (--refs) return refs;
  // The desktop comes back while hwnd can still be read. Clearing g_exclusive then lets another
  // object go exclusive; a leftover pointer would make SetCooperativeLevel refuse it.
  if (g_exclusive == this) {
    if (mode_set || win32::host::in_fullscreen()) win32::host::leave_fullscreen(hwnd);
    g_exclusive = nullptr;
  }
  // Must happen before the delete, because lose_surfaces and loss_hook walk this list and would
  // reach a freed object.
  g_objects.erase(std::remove(g_objects.begin(), g_objects.end(), this), g_objects.end());
  live::remove(live::DIRECTDRAW);
  delete this;
  return 0;
}

HRESULT DirectDraw::GetCaps(LPDDCAPS hw_caps, LPDDCAPS hel_caps) {
  if (int32_t r = check("GetCaps", IFACE)) return r;
  if (!hw_caps && !hel_caps) return DDERR_INVALIDPARAMS;
  // Both sizes are checked before either structure is written, so one bad size leaves both
  // untouched.
  if ((hw_caps && hw_caps->dwSize != sizeof(DDCAPS)) || (hel_caps && hel_caps->dwSize != sizeof(DDCAPS)))
    return DDERR_INVALIDPARAMS;
  const machine::hardware::Driver& d = hw();
  if (hw_caps) {
    std::memset(hw_caps, 0, sizeof *hw_caps);
    hw_caps->dwSize = sizeof(DDCAPS);
    hw_caps->dwCaps = d.caps;
    hw_caps->dwCaps2 = d.caps2;
    hw_caps->dwZBufferBitDepths = DDBD_16 | DDBD_24 | DDBD_32;
    const Pool& p = video_pool(driver);
    hw_caps->dwVidMemTotal = static_cast<DWORD>(std::min<uint64_t>(p.total, 0xFFFFFFFFu));
    // The inner min keeps the subtraction from wrapping when usage exceeds the total. The outer
    // one caps the figure for a DWORD: exactly 4 GB would otherwise be cut to 0.
    hw_caps->dwVidMemFree = static_cast<DWORD>(std::min<uint64_t>(p.total - std::min(p.used, p.total), 0xFFFFFFFFu));
    hw_caps->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_FRONTBUFFER |
                              DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE | DDSCAPS_TEXTURE |
                              DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ZBUFFER | DDSCAPS_LOCALVIDMEM;
  }
  if (hel_caps) {
    std::memset(hel_caps, 0, sizeof *hel_caps);
    hel_caps->dwSize = sizeof(DDCAPS);
    // The software layer's capabilities are fixed and do not depend on the machine profile; it
    // offers system memory where the hardware offers video memory.
    hel_caps->dwCaps = DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_CANCLIP;
    hel_caps->dwCaps2 = DDCAPS2_CANRENDERWINDOWED;
    hel_caps->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY |
                               DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER;
  }
  return DD_OK;
}

HRESULT DirectDraw::EnumDisplayModes(DWORD, LPDDSURFACEDESC2 filter, LPVOID ctx, LPDDENUMMODESCALLBACK2 cb) {
  if (int32_t r = check("EnumDisplayModes", IFACE)) return r;
  if (!cb) return DDERR_INVALIDPARAMS;
  // modes() returns its own list, so a callback that changes the display mode does not disturb
  // this loop.
  for (const machine::hardware::Mode& m : modes()) {
    if (filter) {
      // Only fields flagged in the filter count, and the pixel format is compared by its bit count
      // alone.
      if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != m.width) continue;
      if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != m.height) continue;
      if ((filter->dwFlags & DDSD_PIXELFORMAT) && filter->ddpfPixelFormat.dwRGBBitCount != m.bpp) continue;
    }
    DDSURFACEDESC2 d = mode_desc(m);
    if (cb(&d, ctx) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT DirectDraw::GetAvailableVidMem(LPDDSCAPS2 caps, LPDWORD total, LPDWORD free_bytes) {
  if (int32_t r = check("GetAvailableVidMem", IFACE, caps ? caps->dwCaps : 0)) return r;
  if (!caps) return DDERR_INVALIDPARAMS;
  if (caps->dwCaps & DDSCAPS_SYSTEMMEMORY) return DDERR_INVALIDCAPS;
  // On a driver without separate depth memory a query for z-buffer memory gives the same figures
  // as one for video memory.
  const Pool& p = (caps->dwCaps & DDSCAPS_ZBUFFER) ? depth_pool(driver) : video_pool(driver);
  if (total) *total = static_cast<DWORD>(std::min<uint64_t>(p.total, 0xFFFFFFFFu));
  if (free_bytes) *free_bytes = static_cast<DWORD>(std::min<uint64_t>(p.total - std::min(p.used, p.total), 0xFFFFFFFFu));
  return DD_OK;
}

// All refusals come first, so a failed call leaves the level, the window and the mode as they
// were. After that the old level is undone, the surfaces are lost, and only then is the new level
// stored.
HRESULT DirectDraw::SetCooperativeLevel(HWND hWnd, DWORD flags) {
  if (int32_t r = check("SetCooperativeLevel", IFACE)) return r;
  const bool want_exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
  // Exclusive and full screen must come together; one without the other is refused.
  if (want_exclusive != ((flags & DDSCL_FULLSCREEN) != 0)) return DDERR_INVALIDPARAMS;
  if (!want_exclusive && !(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
  if (want_exclusive && (!hWnd || !IsWindow(hWnd))) return DDERR_INVALIDPARAMS;
  if (want_exclusive && g_exclusive && g_exclusive != this) return DDERR_EXCLUSIVEMODEALREADYSET;
  register_hook();
  const bool was_exclusive = exclusive();
  // The first call on an object is no switch, since level is still 0. Later, changing between
  // normal and exclusive or taking exclusive mode to another window loses the surfaces; repeating
  // the same level on the same window does not.
  const bool switching = level != 0 && (was_exclusive != want_exclusive || (want_exclusive && hWnd != hwnd));
  if (was_exclusive && !want_exclusive) {
    // Back to the desktop: a normal level restores the display mode.
    if (mode_set || win32::host::in_fullscreen()) win32::host::leave_fullscreen(hwnd);
    // Remembers whether an emulated mode was up. mode_w, mode_h and mode_bpp keep their values, so
    // a later return to exclusive mode can bring it back.
    saved_mode = mode_set;
    mode_set = false;
    g_exclusive = nullptr;
  }
  if (switching) lose_surfaces(this, false);
  // Exclusive again on the same window (a menu shown over full screen): the emulated mode
  // comes back, so that the surfaces made for it can be restored.
  const bool resume = want_exclusive && !was_exclusive && saved_mode && hWnd == hwnd;
  level = flags;
  hwnd = hWnd;
  mode_changed = false;
  if (want_exclusive) {
    saved_mode = false;
    g_exclusive = this;
  }
  if (resume) {
    mode_set = true;
    win32::host::enter_fullscreen(hwnd, static_cast<int>(mode_w), static_cast<int>(mode_h), static_cast<int>(mode_bpp));
  }
  return DD_OK;
}

// Needs exclusive mode and an exact match of width, height and depth in modes(). The refresh rate
// and the flags are ignored.
HRESULT DirectDraw::SetDisplayMode(DWORD w, DWORD h, DWORD bpp, DWORD, DWORD) {
  if (int32_t r = check("SetDisplayMode", IFACE)) return r;
  if (!exclusive()) return DDERR_NOEXCLUSIVEMODE;
  bool known = false;
  for (const machine::hardware::Mode& m : modes()) known |= m.width == w && m.height == h && m.bpp == bpp;
  if (!known) return DDERR_INVALIDMODE;
  const bool changed = !mode_set || mode_w != w || mode_h != h || mode_bpp != bpp;
  // Setting the mode that is already up keeps the surfaces, though the host is still asked to
  // enter full screen again.
  if (changed) lose_surfaces(this, false);
  mode_set = true;
  mode_w = w;
  mode_h = h;
  mode_bpp = bpp;
  win32::host::enter_fullscreen(hwnd, static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpp));
  return DD_OK;
}

// Leaves only the emulated mode; the object stays exclusive, so SetDisplayMode may follow. Without
// a mode set it succeeds and loses nothing.
HRESULT DirectDraw::RestoreDisplayMode() {
  if (int32_t r = check("RestoreDisplayMode", IFACE)) return r;
  if (mode_set) {
    lose_surfaces(this, false);
    win32::host::leave_fullscreen(hwnd);
    mode_set = false;
  }
  return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(LPDDSURFACEDESC2 desc) {
  if (int32_t r = check("GetDisplayMode", IFACE)) return r;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  machine::hardware::Mode m{};
  if (mode_set) {
    m = {mode_w, mode_h, mode_bpp};
  } else {
    int w = 0, h = 0, bpp = 0;
    win32::host::desktop_mode(&w, &h, &bpp);
    m = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(bpp)};
  }
  *desc = mode_desc(m);
  return DD_OK;
}

// The order of the tests matters: the exclusive object hears only whether the program is active,
// another object's exclusive mode comes before a changed display, and DDERR_WRONGMODE is reported
// only when nobody is exclusive.
HRESULT DirectDraw::TestCooperativeLevel() {
  if (int32_t r = check("TestCooperativeLevel", IFACE)) return r;
  if (exclusive()) return win32::host::app_active() ? DD_OK : DDERR_NOEXCLUSIVEMODE;
  if (g_exclusive && g_exclusive != this) return DDERR_EXCLUSIVEMODEALREADYSET;
  if (mode_changed) return DDERR_WRONGMODE;
  return DD_OK;
}

HRESULT DirectDraw::CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* out, IUnknown* outer) {
  if (int32_t r = check("CreateClipper", IFACE)) return r;
  if (!out || flags) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  *out = new Clipper;
  live::add(live::CLIPPER);
  return DD_OK;
}

HRESULT DirectDraw::FlipToGDISurface() {
  if (int32_t r = check("FlipToGDISurface", IFACE)) return r;
  Surface* primary = nullptr;
  // Among the surfaces flagged as primary, the one in place 0 of its chain's ring is the front.
  for (Surface* s : surfaces)
    if ((s->caps.dwCaps & DDSCAPS_PRIMARYSURFACE) && s->chain->ring[0] == s) primary = s;
  if (!primary) return DDERR_NOTFOUND;
  if (!(primary->caps.dwCaps & DDSCAPS_FLIP)) return DDERR_NOTFLIPPABLE;
  // The GDI's buffer is already the one shown: our chain presents whatever the front holds.
  return DD_OK;
}

HRESULT DirectDraw::WaitForVerticalBlank(DWORD flags, HANDLE) {
  if (int32_t r = check("WaitForVerticalBlank", IFACE)) return r;
  if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_UNSUPPORTED;
  if (vblank_off()) return DD_OK;
  // An emulated 60 Hz blank: sleep to the next 1/60 s boundary of a steady clock.
  using clock = std::chrono::steady_clock;
  constexpr auto period = std::chrono::nanoseconds(1000000000 / 60);
  const auto since = clock::now().time_since_epoch();
  // The division drops the started period, so the result lies strictly ahead. With a period of
  // 16666666 ns, a clock at 40000000 gives 2, plus 1 is 3, so next is 49999998 and the wait
  // 9999998 ns.
  const auto next = (since / period + 1) * period;
  win32::host::wait_for(next - since);
  // Comes after the sleep, so the devices are paced from the emulated blank; with the blank turned
  // off this is not reached.
  pace_all_devices();
  return DD_OK;
}

// Stops at the first surface that cannot be restored and returns its error; those before it stay
// restored, so a repeated call goes on with the rest.
HRESULT DirectDraw::RestoreAllSurfaces() {
  if (int32_t r = check("RestoreAllSurfaces", IFACE)) return r;
  for (Surface* s : surfaces) {
    if (!s->lost) continue;
    if (HRESULT hr = s->Restore(); hr != DD_OK) return hr;
  }
  return DD_OK;
}

// ------------------------------------------------------------------------------------------
// Clipper

Clipper* as_clipper(IDirectDrawClipper* c) { return dynamic_cast<Clipper*>(c); }

HRESULT Clipper::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (!ppvObj) return DDERR_INVALIDPARAMS;
  if (riid == IID_IUnknown || riid == IID_IDirectDrawClipper) {
    AddRef();
    *ppvObj = static_cast<IDirectDrawClipper*>(this);
    return DD_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

ULONG Clipper::AddRef() { return ++refs; }

ULONG Clipper::Release() {
  if (refs == 0) return 0;
  if (--refs) return refs;
  live::remove(live::CLIPPER);
  delete this;
  return 0;
}

HRESULT Clipper::SetHWnd(DWORD flags, HWND hWnd) {
  if (int32_t r = check("SetHWnd", "IDirectDrawClipper")) return r;
  // A null window is accepted and clears the stored one; GetHWnd then answers DDERR_NOHWND.
  if (flags || (hWnd && !IsWindow(hWnd))) return DDERR_INVALIDPARAMS;
  hwnd = hWnd;
  return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* out) {
  if (int32_t r = check("GetHWnd", "IDirectDrawClipper")) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = hwnd;
  return hwnd ? DD_OK : DDERR_NOHWND;
}

}  // namespace ddraw

// ------------------------------------------------------------------------------------------
// Entry points

using namespace ddraw;

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA cb, LPVOID ctx, DWORD flags) {
  if (int32_t r = check("DirectDrawEnumerateExA", nullptr)) return r;
  if (!cb) return DDERR_INVALIDPARAMS;
  const auto& drivers = machine::hardware::machine().drivers;
  for (size_t i = 0; i < drivers.size(); ++i) {
    const machine::hardware::Driver& d = drivers[i];
    // The first driver is reported whatever the flags say; the others need at least one of these
    // three flags, which are not told apart.
    if (i > 0 && !(flags & (DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES |
                            DDENUM_NONDISPLAYDEVICES)))
      break;
    // The callback receives writable pointers, so it gets copies; whatever it changes does not
    // reach the profile.
    GUID guid = d.guid;
    std::string description = d.description, name = d.name;
    if (!cb(d.has_guid ? &guid : nullptr, description.data(), name.data(), ctx, nullptr)) break;
  }
  return DD_OK;
}

HRESULT DirectDrawCreateEx(GUID* guid, LPVOID* out, REFIID iid, IUnknown* outer) {
  if (int32_t r = check("DirectDrawCreateEx", nullptr)) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (iid != IID_IDirectDraw7) return DDERR_INVALIDPARAMS;
  const int index = driver_index(guid);
  if (index < 0) return DDERR_INVALIDPARAMS;
  auto* dd = new DirectDraw;
  dd->driver = index;
  // From here on loss_hook and lose_surfaces can reach the object; its Release takes it off again.
  g_objects.push_back(dd);
  live::add(live::DIRECTDRAW);
  *out = static_cast<IDirectDraw7*>(dd);
  return DD_OK;
}
