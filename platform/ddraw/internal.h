// The objects behind the interfaces of ddraw7.h, shared by the layer's sources only.
#pragma once

#include "platform/ddraw/ddraw7.h"
#include "platform/ddraw/live.h"
#include "platform/machine/hardware.h"
#include "platform/raster/raster.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <memory>
#include <vector>

namespace ddraw {

struct DirectDraw;
struct Surface;
struct Clipper;
struct Direct3D;


// ---- formats (format.cpp) ----
raster::Format format_from_ddpf(const DDPIXELFORMAT& pf);
DDPIXELFORMAT ddpf_from_format(raster::Format f);
DDPIXELFORMAT ddpf_for_depth(const machine::hardware::DepthFormat& d);
DDPIXELFORMAT ddpf_for_texture(const machine::hardware::TextureFormat& t);
// 16 -> 565, 24/32 -> X8R8G8B8; Unknown for anything else.
raster::Format format_for_bpp(uint32_t bpp);
// Bytes a row takes: width * bytes a pixel, rounded up to a multiple of 8.
uint32_t pitch_for(uint32_t width, raster::Format f);

// ---- video memory of each driver (ddraw.cpp) ----
struct Pool {
  uint64_t total = 0, used = 0;
};
Pool& video_pool(int driver);
Pool& depth_pool(int driver);  // the video pool when depth memory is unified

// ---- live devices, so any pixel access can finish pending draws first (device.cpp) ----
void flush_all_devices();
// Devices whose rasteriser lost its copies (a lost GPU context) lose the surfaces that had
// their newest pixels there, and draw on a new rasteriser.
void poll_lost_devices();
// Tells every device's rasteriser that the vertical blank paces the frames.
void pace_all_devices();
// Runs job(context, i) for i in [0, count) on the first device's rasteriser's threads, or
// on the calling thread when no device has a rasteriser.
void share_with_devices(raster::Rasteriser::Job job, void* context, uint32_t count);

// Runs rows(from, to) over [y0, y1): in bands of rows on the devices' threads when the copy
// is large (the present of a large window or mode), else at once.
template <typename Rows>
inline void in_bands(LONG y0, LONG y1, int64_t bytes, Rows& rows) {
  constexpr LONG BAND = 64;
  constexpr int64_t SHARED_BYTES = int64_t{2} << 20;  // smaller copies cost less than waking threads
  const uint32_t bands = static_cast<uint32_t>((y1 - y0 + BAND - 1) / BAND);
  if (bytes < SHARED_BYTES || bands < 2) {
    rows(y0, y1);
    return;
  }
  struct Bands {
    Rows* rows;
    LONG y0, y1;
  } b{&rows, y0, y1};
  share_with_devices([](void* context, uint32_t i) {
    const Bands& b = *static_cast<const Bands*>(context);
    const LONG from = b.y0 + static_cast<LONG>(i) * BAND;
    (*b.rows)(from, std::min(from + BAND, b.y1));
  }, &b, bands);
}

// ---- where a surface's newest pixels are (copies.cpp) ----
// Each is one branch when the surface has no copy on a rasteriser.
// Makes the memory hold the newest pixels (a read-back when the copy is newer).
void bring_home(Surface* s);
// The memory was written on the processor: the copy is stale until its next use.
void memory_written(Surface* s);
// The memory goes away: the copy is dropped.
void drop_copy(Surface* s);
// r is about to draw into or sample s: a copy held by another rasteriser comes home first.
void use_on(Surface* s, raster::Rasteriser* r);
// Whether any surface has a copy on a rasteriser: a device drawing on the processor looks
// no further when none has (the processor path's one branch).
bool any_gpu_copies();
// A device drawing on the processor is about to use s (s comes home), or wrote it (its copy is
// stale).
void before_processor_use(Surface* s);
void after_processor_write(Surface* s);
// r goes away: what it holds newest comes home, or, when its copies are gone (lost), the
// surfaces that had their newest pixels there are lost.
void leave_rasteriser(raster::Rasteriser* r, bool copies_gone);
// r's device goes away: r stays (without reading anything back) while a surface's newest
// pixels are there, and goes when the last of them comes home or is released.
void keep_while_held(std::unique_ptr<raster::Rasteriser> r);
// Whether anything looks at presented pixels (a window, a page, saved frames): headless
// without saved frames, a picture that lives on the GPU is not read back to be presented.
bool presented_pixels_seen();

// Presents srect of src from the GPU into dst of hwnd's window (client coordinates; the whole
// mode, from 0, 0, in full screen), where src's newest pixels are on a rasteriser drawing in
// the window's own context: nothing is read back. False when the caller must present pixels.
bool present_on_gpu(HWND hwnd, Surface* src, const RECT& srect, const RECT& dst, bool fullscreen);

// ---- presentation and loss (ddraw.cpp) ----
void present_primary(Surface* front);
void lose_surfaces(DirectDraw* only, bool primaries_only);
void after_present();
// Every live DirectDraw object.
const std::vector<DirectDraw*>& directdraw_objects();

// ---- lpSurface handles (surface.cpp) ----
uint32_t new_handle();
void set_handle_address(uint32_t handle, void* address);
void free_handle(uint32_t handle);

// A surface's memory, zeroed by calloc: a large one comes as the kernel's zero pages and is
// touched only where it is used (a surface drawn on the GPU may never be), not filled at
// creation.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  void construct(U*) noexcept {}  // value-initialised: calloc's zeros already are
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
};
using SurfaceMemory = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

// A flip chain, or a lone surface (a chain of one).
struct Chain {
  std::vector<Surface*> ring;  // ring[0] is the front (or the lone surface)
};

struct Surface final : IDirectDrawSurface7 {
  DirectDraw* dd = nullptr;  // a reference is held
  std::shared_ptr<Chain> chain;
  ULONG refs = 1;
  uint32_t handle = 0;
  live::Kind kind = live::SURFACE_OFFSCREEN;

  DWORD width = 0, height = 0;
  DDSCAPS2 caps{};
  DDPIXELFORMAT pf{};
  raster::Format format = raster::Format::Unknown;
  uint32_t pitch = 0;
  SurfaceMemory pixels;  // empty for a windowed primary (the desktop)

  bool in_video = false;   // accounted in a pool
  bool in_depth_pool = false;  // which pool
  uint64_t accounted = 0;
  bool managed = false;    // managed textures are never lost
  bool lost = false;
  bool locked = false;
  bool exclusive_primary = false;  // made under exclusive mode: presented full screen

  Surface* zbuffer = nullptr;  // attached depth buffer; a reference is held
  Clipper* clipper = nullptr;  // a reference is held

  // Where the newest pixels are, with a rasteriser that keeps copies of its own: `gpu` holds
  // a copy of this memory (current or stale), and gpu_newer says its copy has pixels the
  // memory lacks. Both travel with the memory when a flip rotates it.
  raster::Rasteriser* gpu = nullptr;
  bool gpu_newer = false;
  bool lock_writes = false;  // the lock in force may write: its Unlock makes the copy stale

  raster::Image image();
  bool is_front() const { return chain && chain->ring[0] == this && (caps.dwCaps & DDSCAPS_PRIMARYSURFACE); }
  bool loses() const { return (in_video || (caps.dwCaps & DDSCAPS_PRIMARYSURFACE)) && !managed; }

  HRESULT QueryInterface(REFIID riid, LPVOID* ppvObj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetSurfaceDesc(LPDDSURFACEDESC2 lpDDSurfaceDesc) override;
  HRESULT GetCaps(LPDDSCAPS2 lpDDSCaps) override;
  HRESULT GetPixelFormat(LPDDPIXELFORMAT lpDDPixelFormat) override;
  HRESULT GetAttachedSurface(LPDDSCAPS2 lpDDSCaps, LPDIRECTDRAWSURFACE7* lplpDDAttachedSurface) override;
  HRESULT AddAttachedSurface(LPDIRECTDRAWSURFACE7 lpDDSAttachedSurface) override;
  HRESULT DeleteAttachedSurface(DWORD dwFlags, LPDIRECTDRAWSURFACE7 lpDDSAttachedSurface) override;
  HRESULT SetClipper(LPDIRECTDRAWCLIPPER lpDDClipper) override;
  HRESULT GetClipper(LPDIRECTDRAWCLIPPER* lplpDDClipper) override;
  HRESULT Flip(LPDIRECTDRAWSURFACE7 lpDDSurfaceTargetOverride, DWORD dwFlags) override;
  HRESULT Blt(LPRECT lpDestRect, LPDIRECTDRAWSURFACE7 lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwFlags,
              LPDDBLTFX lpDDBltFx) override;
  HRESULT GetBltStatus(DWORD dwFlags) override;
  HRESULT Lock(LPRECT lpDestRect, LPDDSURFACEDESC2 lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent) override;
  HRESULT Unlock(LPRECT lpRect) override;
  HRESULT IsLost() override;
  HRESULT Restore() override;

  void fill_desc(DDSURFACEDESC2* d) const;
  void destroy_chain();
};

// Surfaces of our own making only; anything else is refused.
Surface* as_surface(IDirectDrawSurface7* s);

struct Clipper final : IDirectDrawClipper {
  ULONG refs = 1;
  HWND hwnd = nullptr;

  HRESULT QueryInterface(REFIID riid, LPVOID* ppvObj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetHWnd(DWORD dwFlags, HWND hWnd) override;
  HRESULT GetHWnd(HWND* lphWnd) override;
};
Clipper* as_clipper(IDirectDrawClipper* c);

struct DirectDraw final : IDirectDraw7 {
  ULONG refs = 1;
  int driver = 0;
  HWND hwnd = nullptr;
  DWORD level = 0;           // DDSCL_* of the last successful SetCooperativeLevel
  bool mode_set = false;     // SetDisplayMode in force
  bool saved_mode = false;   // left for a normal level; resumed by exclusive on the same window
  DWORD mode_w = 0, mode_h = 0, mode_bpp = 0;
  bool mode_changed = false; // the desktop changed under a normal-level object
  Direct3D* d3d = nullptr;   // not a reference: the Direct3D object holds one on us
  std::vector<Surface*> surfaces;  // every live surface made here
  std::vector<uint32_t> scratch;   // full-screen presentation in XRGB

  const machine::hardware::Driver& hw() const;
  bool exclusive() const { return (level & DDSCL_EXCLUSIVE) != 0; }
  std::vector<machine::hardware::Mode> modes() const;

  HRESULT QueryInterface(REFIID riid, LPVOID* ppvObj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCaps(LPDDCAPS lpDDDriverCaps, LPDDCAPS lpDDHELCaps) override;
  HRESULT EnumDisplayModes(DWORD dwFlags, LPDDSURFACEDESC2 lpDDSurfaceDesc2, LPVOID lpContext,
                           LPDDENUMMODESCALLBACK2 lpEnumModesCallback) override;
  HRESULT GetAvailableVidMem(LPDDSCAPS2 lpDDSCaps2, LPDWORD lpdwTotal, LPDWORD lpdwFree) override;
  HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) override;
  HRESULT SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP, DWORD dwRefreshRate, DWORD dwFlags) override;
  HRESULT RestoreDisplayMode() override;
  HRESULT GetDisplayMode(LPDDSURFACEDESC2 lpDDSurfaceDesc2) override;
  HRESULT TestCooperativeLevel() override;
  HRESULT CreateSurface(LPDDSURFACEDESC2 lpDDSurfaceDesc2, LPDIRECTDRAWSURFACE7* lplpDDSurface,
                        IUnknown* pUnkOuter) override;
  HRESULT CreateClipper(DWORD dwFlags, LPDIRECTDRAWCLIPPER* lplpDDClipper, IUnknown* pUnkOuter) override;
  HRESULT FlipToGDISurface() override;
  HRESULT WaitForVerticalBlank(DWORD dwFlags, HANDLE hEvent) override;
  HRESULT RestoreAllSurfaces() override;

  // The size and format a primary surface has now.
  void primary_geometry(DWORD* w, DWORD* h, raster::Format* f) const;
};

struct VertexBuffer final : IDirect3DVertexBuffer7 {
  ULONG refs = 1;
  D3DVERTEXBUFFERDESC desc{};
  uint32_t stride = 0;
  std::vector<uint8_t> data;
  bool locked = false;
  uint64_t version = 0;  // new at creation and at each Unlock; unique among all buffers

  HRESULT QueryInterface(REFIID riid, LPVOID* ppvObj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Lock(DWORD dwFlags, LPVOID* lplpData, LPDWORD lpdwSize) override;
  HRESULT Unlock() override;
  HRESULT GetVertexBufferDesc(LPD3DVERTEXBUFFERDESC lpVBDesc) override;
};
VertexBuffer* as_vertex_buffer(IDirect3DVertexBuffer7* vb);

struct Direct3D final : IDirect3D7 {
  ULONG refs = 1;
  DirectDraw* dd = nullptr;  // a reference is held

  const machine::hardware::Device* find_device(const GUID& guid) const;

  HRESULT QueryInterface(REFIID riid, LPVOID* ppvObj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 lpEnumDevicesCallback, LPVOID lpUserArg) override;
  HRESULT CreateDevice(REFCLSID rclsid, LPDIRECTDRAWSURFACE7 lpDDS, LPDIRECT3DDEVICE7* lplpD3DDevice) override;
  HRESULT CreateVertexBuffer(LPD3DVERTEXBUFFERDESC lpVBDesc, LPDIRECT3DVERTEXBUFFER7* lplpD3DVertexBuffer,
                             DWORD dwFlags) override;
  HRESULT EnumZBufferFormats(REFCLSID riidDevice, LPD3DENUMPIXELFORMATSCALLBACK lpEnumCallback,
                             LPVOID lpContext) override;
  HRESULT EvictManagedTextures() override;
};

// The description EnumDevices and GetCaps report for a device.
D3DDEVICEDESC7 describe_device(const machine::hardware::Device& d);

// Creates the device object (device.cpp).
HRESULT create_device(Direct3D* d3d, const machine::hardware::Device& hw, Surface* target, IDirect3DDevice7** out);

// Fault check with the interface's name.
int32_t check(const char* op, const char* iface, uint32_t caps = 0);

}  // namespace ddraw
