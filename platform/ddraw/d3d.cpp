// IDirect3D7 and vertex buffers.
#include "platform/ddraw/internal.h"
#include "platform/raster/pixel.h"

#include <cstring>
#include <new>

namespace ddraw {
namespace {

// Describes the machine's 3D devices to a program and creates devices and vertex buffers for it.
// The hardware list behind the DirectDraw object drives everything: enumeration reports its
// entries, and a GUID passed back in is looked up there again before use. Vertex buffers are plain
// system memory whose contents carry a version stamp, renewed at creation and at each successful
// Unlock. Objects are counted by reference and delete themselves at zero.
constexpr const char* IFACE = "IDirect3D7";
constexpr DWORD MAX_VERTICES = 0xFFFF;

// One counter serves all buffers, so a new buffer placed at a freed one's address still gets a
// stamp of its own. Incrementing first means the first stamp is 1, leaving 0 for no version.
uint64_t g_vertex_version = 0;
uint64_t next_vertex_version() { return ++g_vertex_version; }

// Bytes a vertex of this format takes; 0 for a format we do not know.
uint32_t fvf_stride(DWORD fvf) {
  // Adds up the parts named by the flags. A transformed vertex with diffuse, specular and one
  // texture coordinate set takes 16 + 4 + 4 + 8 = 28 bytes.
  uint32_t n = 0;
  // The mask isolates the position type. Positions with blending weights land in the default case
  // and are reported as unknown.
  switch (fvf & 0x00E) {
    case D3DFVF_XYZ: n += 12; break;
    case D3DFVF_XYZRHW: n += 16; break;
    default: return 0;
  }
  if (fvf & D3DFVF_NORMAL) n += 12;
  if (fvf & D3DFVF_RESERVED1) n += 4;
  if (fvf & D3DFVF_DIFFUSE) n += 4;
  if (fvf & D3DFVF_SPECULAR) n += 4;
  // The number of coordinate sets sits in bits 8 to 11, so 0x200 means two. The field can hold up
  // to 15, hence the test for more than 8.
  const uint32_t tex = (fvf >> 8) & 0xF;
  if (tex > 8) return 0;
  return n + tex * 8;
}

}  // namespace

// Combines what differs between devices (device and raster caps, depths, GUID) with values common
// to all of them. Starting from zero means a field not set here reports no ability.
D3DDEVICEDESC7 describe_device(const machine::hardware::Device& d) {
  D3DDEVICEDESC7 desc{};
  desc.dwDevCaps = d.dev_caps;
  D3DPRIMCAPS caps{};
  caps.dwSize = sizeof(D3DPRIMCAPS);
  caps.dwMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
  caps.dwRasterCaps = d.raster_caps;
  caps.dwZCmpCaps = 0xFF;  // every compare function
  caps.dwSrcBlendCaps = caps.dwDestBlendCaps = 0x7FF;
  caps.dwAlphaCmpCaps = 0xFF;
  caps.dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAFLATBLEND | D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
  caps.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_TRANSPARENCY;
  caps.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR | D3DPTFILTERCAPS_MINFPOINT |
                             D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  caps.dwTextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
  // The null device keeps the structure size but reports no drawing abilities, wiping all that was
  // filled in above. It has to come before the copies into the line and triangle caps.
  if (d.type == machine::hardware::DeviceType::NULLDEV) caps = D3DPRIMCAPS{sizeof(D3DPRIMCAPS), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  desc.dpcLineCaps = caps;
  desc.dpcTriCaps = caps;
  desc.dwDeviceRenderBitDepth = d.render_depths;
  desc.dwDeviceZBufferBitDepth = d.zbuffer_depths;
  desc.dwMinTextureWidth = desc.dwMinTextureHeight = 1;
  desc.dwMaxTextureWidth = desc.dwMaxTextureHeight = 2048;
  desc.dwMaxTextureRepeat = 32768;
  desc.dwMaxTextureAspectRatio = 2048;
  desc.dwMaxAnisotropy = 1;
  desc.dwFVFCaps = 2;  // texture coordinate sets
  desc.dwTextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE;
  desc.wMaxTextureBlendStages = raster::MAX_STAGES;
  desc.wMaxSimultaneousTextures = raster::MAX_STAGES;
  // Devices with hardware transform and lighting report 8 lights; the others report the largest
  // DWORD, which is no practical limit.
  desc.dwMaxActiveLights = (d.dev_caps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 8 : 0xFFFFFFFF;
  desc.dvMaxVertexW = 1e10f;
  desc.deviceGUID = d.guid;
  return desc;
}

// ------------------------------------------------------------------------------------------
// Direct3D

const machine::hardware::Device* Direct3D::find_device(const GUID& guid) const {
  // The result points into the hardware list itself, so callers must not free it. An unknown GUID
  // gives nullptr, which callers turn into DDERR_INVALIDPARAMS.
  for (const machine::hardware::Device& d : dd->hw().devices)
    if (d.guid == guid) return &d;
  return nullptr;
}

HRESULT Direct3D::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (int32_t r = check("QueryInterface", IFACE)) return r;
  if (!ppvObj) return DDERR_INVALIDPARAMS;
  if (riid == IID_IDirect3D7 || riid == IID_IUnknown) {
    AddRef();
    *ppvObj = static_cast<IDirect3D7*>(this);
    return DD_OK;
  }
  // Passed on to the owner so that the reference is counted on the DirectDraw object, not on this
  // one.
  if (riid == IID_IDirectDraw7) return dd->QueryInterface(riid, ppvObj);
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

ULONG Direct3D::AddRef() { return ++refs; }

ULONG Direct3D::Release() {
  if (refs == 0) return 0;
  if (--refs) return refs;
  // dd is a member, so it is copied before the delete. The owner's d3d pointer is cleared first,
  // leaving nothing that points at the dead object, and the owner is released last because that
  // may destroy it too.
  DirectDraw* owner = dd;
  owner->d3d = nullptr;
  live::remove(live::DIRECT3D);
  delete this;
  owner->Release();
  return 0;
}

HRESULT Direct3D::EnumDevices(LPD3DENUMDEVICESCALLBACK7 cb, LPVOID ctx) {
  if (int32_t r = check("EnumDevices", IFACE)) return r;
  if (!cb) return DDERR_INVALIDPARAMS;
  for (const machine::hardware::Device& d : dd->hw().devices) {
    D3DDEVICEDESC7 desc = describe_device(d);
    // The callback takes writable strings, so it gets fresh copies for each device and cannot
    // alter the hardware list.
    std::string description = d.description, name = d.name;
    // Cancelling ends the walk early but is no error: the caller still gets D3D_OK.
    if (cb(description.data(), name.data(), &desc, ctx) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT Direct3D::EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK cb, LPVOID ctx) {
  if (int32_t r = check("EnumZBufferFormats", IFACE)) return r;
  if (!cb) return DDERR_INVALIDPARAMS;
  const machine::hardware::Device* d = find_device(device);
  // An unknown device is an error, while a known one without depth formats succeeds with no
  // callback.
  if (!d) return DDERR_INVALIDPARAMS;
  for (const machine::hardware::DepthFormat& f : d->depth_formats) {
    DDPIXELFORMAT pf = ddpf_for_depth(f);
    if (cb(&pf, ctx) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(REFCLSID guid, LPDIRECTDRAWSURFACE7 target_iface, LPDIRECT3DDEVICE7* out) {
  // Resolved before the check so that the target's caps can be passed to it; a null target is
  // refused further down.
  Surface* target = target_iface ? as_surface(target_iface) : nullptr;
  if (int32_t r = check("CreateDevice", IFACE, target ? target->caps.dwCaps : 0)) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!target) return DDERR_INVALIDPARAMS;
  const machine::hardware::Device* d = find_device(guid);
  if (!d) return DDERR_INVALIDPARAMS;
  // A primary made outside exclusive mode has no pixels of its own and fails here, even with the
  // 3D device cap.
  if (!(target->caps.dwCaps & DDSCAPS_3DDEVICE) || target->pixels.empty()) return DDERR_INVALIDCAPS;
  if (d->hardware && (target->caps.dwCaps & DDSCAPS_SYSTEMMEMORY)) return D3DERR_SURFACENOTINVIDMEM;
  if (target->lost) return DDERR_SURFACELOST;
  const int bpp = raster::bytes_per_pixel(target->format) * 8;
  // Maps the target's depth to the bit used in render_depths: a 16-bit target needs DDBD_16. Any
  // other depth, such as 8, gives 0 and so fails the test below.
  const DWORD flag = bpp == 16 ? DDBD_16 : bpp == 24 ? DDBD_24 : bpp == 32 ? DDBD_32 : 0;
  if (!(d->render_depths & flag)) return DDERR_INVALIDPIXELFORMAT;
  return create_device(this, *d, target, out);
}

HRESULT Direct3D::CreateVertexBuffer(LPD3DVERTEXBUFFERDESC desc, LPDIRECT3DVERTEXBUFFER7* out, DWORD flags) {
  if (int32_t r = check("CreateVertexBuffer", IFACE, desc ? desc->dwCaps : 0)) return r;
  if (!desc || !out || desc->dwSize != sizeof(D3DVERTEXBUFFERDESC) || flags) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const uint32_t stride = fvf_stride(desc->dwFVF);
  // A stride of 0 is how fvf_stride reports a format it does not know. With the vertex limit, a
  // 28-byte vertex gives at most 28 * 65535 = 1,834,980 bytes.
  if (!stride || desc->dwNumVertices == 0 || desc->dwNumVertices > MAX_VERTICES) return DDERR_INVALIDPARAMS;
  // Object and data are allocated separately, and both failures end as DDERR_OUTOFMEMORY, since an
  // exception must not cross the COM interface. The data starts out zeroed.
  auto* vb = new (std::nothrow) VertexBuffer;
  if (!vb) return DDERR_OUTOFMEMORY;
  try {
    vb->data.assign(static_cast<size_t>(stride) * desc->dwNumVertices, 0);
  } catch (const std::bad_alloc&) {
    delete vb;
    return DDERR_OUTOFMEMORY;
  }
  vb->desc = *desc;
  vb->desc.dwCaps |= D3DVBCAPS_SYSTEMMEMORY;  // every buffer lives in system memory here
  vb->stride = stride;
  vb->version = next_vertex_version();
  live::add(live::VERTEXBUFFER);
  *out = vb;
  return D3D_OK;
}

// Nothing needs moving out: CreateSurface charges managed textures to no video pool, so there is
// no video memory to give back.
HRESULT Direct3D::EvictManagedTextures() {
  if (int32_t r = check("EvictManagedTextures", IFACE)) return r;
  return D3D_OK;
}

// ------------------------------------------------------------------------------------------
// Vertex buffers

VertexBuffer* as_vertex_buffer(IDirect3DVertexBuffer7* vb) { return dynamic_cast<VertexBuffer*>(vb); }

HRESULT VertexBuffer::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (!ppvObj) return DDERR_INVALIDPARAMS;
  if (riid == IID_IUnknown || riid == IID_IDirect3DVertexBuffer7) {
    AddRef();
    *ppvObj = static_cast<IDirect3DVertexBuffer7*>(this);
    return DD_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

ULONG VertexBuffer::AddRef() { return ++refs; }

// The last reference takes the buffer off the live count before deleting it. Unlike Direct3D, it
// has no owner to release here.
ULONG VertexBuffer::Release() {
  if (refs == 0) return 0;
  if (--refs) return refs;
  live::remove(live::VERTEXBUFFER);
  delete this;
  return 0;
}

// Gives out the buffer's own memory, whole and in bytes; the flags are ignored and the size is
// optional. A second Lock before Unlock is refused, so each lock pairs with one Unlock.
HRESULT VertexBuffer::Lock(DWORD, LPVOID* data_out, LPDWORD size_out) {
  if (int32_t r = check("Lock", "IDirect3DVertexBuffer7", desc.dwCaps)) return r;
  if (!data_out) return DDERR_INVALIDPARAMS;
  if (locked) return D3DERR_VERTEXBUFFERLOCKED;
  // A rasteriser copies what it needs at the draw, so the buffer may be rewritten at once.
  locked = true;
  *data_out = data.data();
  if (size_out) *size_out = static_cast<DWORD>(data.size());
  return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
  if (int32_t r = check("Unlock", "IDirect3DVertexBuffer7", desc.dwCaps)) return r;
  if (!locked) return D3DERR_VERTEXBUFFERUNLOCKFAILED;
  locked = false;
  // Stamped here rather than in Lock because the writing is over by now. The stamp changes even if
  // nothing was written, as the buffer cannot tell, so equal stamps mean no lock was completed in
  // between.
  version = next_vertex_version();
  return D3D_OK;
}

// Returns the description kept at creation, including the system memory cap added there, so it can
// differ from what the program passed in.
HRESULT VertexBuffer::GetVertexBufferDesc(LPD3DVERTEXBUFFERDESC out) {
  if (int32_t r = check("GetVertexBufferDesc", "IDirect3DVertexBuffer7", desc.dwCaps)) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = desc;
  return D3D_OK;
}

}  // namespace ddraw
