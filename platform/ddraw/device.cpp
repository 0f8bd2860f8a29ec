// IDirect3DDevice7: Direct3D 7's state with its defaults, and the routing of each draw and
// clear to the device's rasteriser.
#include "platform/ddraw/gpu.h"
#include "platform/ddraw/internal.h"
#include "platform/ddraw/timing.h"
#include "platform/machine/fault.h"
#include "platform/raster/fast/fast.h"
#include "platform/raster/pixel.h"
#include "platform/win32/host.h"
#if TABLEFOG_GL
#include "platform/raster/gl/context.h"
#include "platform/raster/gl/gl.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ddraw {
namespace {

constexpr const char* IFACE = "IDirect3DDevice7";
constexpr int MAX_TRANSFORMS = 24;  // D3DTRANSFORMSTATE_* up to TEXTURE7

// These checks let draw() pass the caller's vertices on by a plain cast, without converting them.
// A change to either structure must keep size and offsets equal.
static_assert(sizeof(D3DTLVERTEX) == sizeof(raster::Vertex));
static_assert(offsetof(D3DTLVERTEX, rhw) == offsetof(raster::Vertex, rhw));
static_assert(offsetof(D3DTLVERTEX, color) == offsetof(raster::Vertex, diffuse));
static_assert(offsetof(D3DTLVERTEX, tu) == offsetof(raster::Vertex, tu));

// The rasterisers' numbers are Direct3D's: snapshot() and the draw and clear calls pass
// states, primitive types and flags through unchanged. Compared as numbers: the two sides
// are different enumerations.
static constexpr bool same(long long ours, long long theirs) { return ours == theirs; }
static_assert(same(raster::TRIANGLELIST, D3DPT_TRIANGLELIST) && same(raster::TRIANGLESTRIP, D3DPT_TRIANGLESTRIP) &&
              same(raster::TRIANGLEFAN, D3DPT_TRIANGLEFAN));
static_assert(same(raster::CMP_NEVER, D3DCMP_NEVER) && same(raster::CMP_LESS, D3DCMP_LESS) && same(raster::CMP_EQUAL, D3DCMP_EQUAL) &&
              same(raster::CMP_LESSEQUAL, D3DCMP_LESSEQUAL) && same(raster::CMP_GREATER, D3DCMP_GREATER) &&
              same(raster::CMP_NOTEQUAL, D3DCMP_NOTEQUAL) && same(raster::CMP_GREATEREQUAL, D3DCMP_GREATEREQUAL) &&
              same(raster::CMP_ALWAYS, D3DCMP_ALWAYS));
static_assert(same(raster::BLEND_ZERO, D3DBLEND_ZERO) && same(raster::BLEND_ONE, D3DBLEND_ONE) &&
              same(raster::BLEND_SRCCOLOR, D3DBLEND_SRCCOLOR) && same(raster::BLEND_INVSRCCOLOR, D3DBLEND_INVSRCCOLOR) &&
              same(raster::BLEND_SRCALPHA, D3DBLEND_SRCALPHA) && same(raster::BLEND_INVSRCALPHA, D3DBLEND_INVSRCALPHA) &&
              same(raster::BLEND_DESTALPHA, D3DBLEND_DESTALPHA) && same(raster::BLEND_INVDESTALPHA, D3DBLEND_INVDESTALPHA) &&
              same(raster::BLEND_DESTCOLOR, D3DBLEND_DESTCOLOR) && same(raster::BLEND_INVDESTCOLOR, D3DBLEND_INVDESTCOLOR) &&
              same(raster::BLEND_SRCALPHASAT, D3DBLEND_SRCALPHASAT));
static_assert(same(raster::CULL_NONE, D3DCULL_NONE) && same(raster::CULL_CW, D3DCULL_CW) && same(raster::CULL_CCW, D3DCULL_CCW));
static_assert(same(raster::SHADE_FLAT, D3DSHADE_FLAT) && same(raster::SHADE_GOURAUD, D3DSHADE_GOURAUD) &&
              same(raster::SHADE_PHONG, D3DSHADE_PHONG));
static_assert(same(raster::FOG_NONE, D3DFOG_NONE) && same(raster::FOG_EXP, D3DFOG_EXP) && same(raster::FOG_EXP2, D3DFOG_EXP2) &&
              same(raster::FOG_LINEAR, D3DFOG_LINEAR));
static_assert(same(raster::TOP_DISABLE, D3DTOP_DISABLE) && same(raster::TOP_SELECTARG1, D3DTOP_SELECTARG1) &&
              same(raster::TOP_SELECTARG2, D3DTOP_SELECTARG2) && same(raster::TOP_MODULATE, D3DTOP_MODULATE) &&
              same(raster::TOP_MODULATE2X, D3DTOP_MODULATE2X) && same(raster::TOP_MODULATE4X, D3DTOP_MODULATE4X) &&
              same(raster::TOP_ADD, D3DTOP_ADD) && same(raster::TOP_ADDSIGNED, D3DTOP_ADDSIGNED) &&
              same(raster::TOP_ADDSIGNED2X, D3DTOP_ADDSIGNED2X) && same(raster::TOP_SUBTRACT, D3DTOP_SUBTRACT) &&
              same(raster::TOP_ADDSMOOTH, D3DTOP_ADDSMOOTH) && same(raster::TOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDDIFFUSEALPHA) &&
              same(raster::TOP_BLENDTEXTUREALPHA, D3DTOP_BLENDTEXTUREALPHA) &&
              same(raster::TOP_BLENDFACTORALPHA, D3DTOP_BLENDFACTORALPHA) &&
              same(raster::TOP_BLENDTEXTUREALPHAPM, D3DTOP_BLENDTEXTUREALPHAPM) &&
              same(raster::TOP_BLENDCURRENTALPHA, D3DTOP_BLENDCURRENTALPHA));
static_assert(same(raster::TA_DIFFUSE, D3DTA_DIFFUSE) && same(raster::TA_CURRENT, D3DTA_CURRENT) &&
              same(raster::TA_TEXTURE, D3DTA_TEXTURE) && same(raster::TA_TFACTOR, D3DTA_TFACTOR) &&
              same(raster::TA_SPECULAR, D3DTA_SPECULAR) && same(raster::TA_SELECTMASK, D3DTA_SELECTMASK) &&
              same(raster::TA_COMPLEMENT, D3DTA_COMPLEMENT) && same(raster::TA_ALPHAREPLICATE, D3DTA_ALPHAREPLICATE));
static_assert(same(raster::TADDRESS_WRAP, D3DTADDRESS_WRAP) && same(raster::TADDRESS_MIRROR, D3DTADDRESS_MIRROR) &&
              same(raster::TADDRESS_CLAMP, D3DTADDRESS_CLAMP) && same(raster::TADDRESS_BORDER, D3DTADDRESS_BORDER));
static_assert(same(raster::TFILTER_POINT, D3DTFG_POINT) && same(raster::TFILTER_LINEAR, D3DTFG_LINEAR) &&
              same(raster::TFILTER_POINT, D3DTFN_POINT) && same(raster::TFILTER_LINEAR, D3DTFN_LINEAR));
static_assert(same(raster::CLEAR_TARGET, D3DCLEAR_TARGET) && same(raster::CLEAR_ZBUFFER, D3DCLEAR_ZBUFFER));

// Float render states travel inside DWORDs as raw bits: 1.0f is stored as 0x3F800000. Copying the
// bytes keeps the pattern, where a numeric conversion would give 1.
DWORD float_bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

float bits_float(DWORD d) {
  float f;
  std::memcpy(&f, &d, sizeof f);
  return f;
}

const D3DMATRIX IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Besides naming the accepted matrices this keeps the index inside transforms[MAX_TRANSFORMS]: the
// highest value let through is 23. 0 and 7 to 15 are refused.
bool valid_transform(DWORD t) { return (t >= 1 && t <= 6) || (t >= 16 && t <= 23); }

struct Device;
// Every live device: create_device adds, Release removes. Flushing, pacing, lost contexts and
// shared jobs all go through this list.
std::vector<Device*> g_devices;

// The Set methods only store values here; nothing reaches the rasteriser until draw() or Clear()
// builds a call from them. draw() copies the state it needs into that call, so changing a state
// between draws needs no flush.
struct Device final : IDirect3DDevice7 {
  ULONG refs = 1;
  HWND gl_window = nullptr;  // the window in whose own OpenGL context the rasteriser draws
  unsigned lost_at_frame = 0;  // presented frames when its GPU context was last lost; 0: never
  Direct3D* d3d = nullptr;  // references held on both
  Surface* target = nullptr;
  machine::hardware::Device hw;
  std::unique_ptr<raster::Rasteriser> rasteriser;  // none for the null device
  bool gpu = false;  // the rasteriser keeps copies of its own: the surfaces track them
  bool unsubmitted = false;  // with copies of its own: draws or clears recorded since the last submit
  // Indexed by Direct3D's own state numbers, with float states held as bit patterns. Slot 0 is out
  // of reach for SetRenderState and GetRenderState.
  DWORD rs[D3DRENDERSTATE_COUNT] = {};
  DWORD tss[D3DMAXTEXTURESTAGES][D3DTSS_COUNT] = {};
  // Each entry that isn't null holds a reference, given up when the stage is set again or the
  // device is released.
  Surface* textures[D3DMAXTEXTURESTAGES] = {};
  // Indexed directly by the transform type; slots whose types valid_transform refuses simply keep
  // the identity.
  D3DMATRIX transforms[MAX_TRANSFORMS];
  D3DVIEWPORT7 viewport{};
  bool in_scene = false;

  // Needs target to be set first, since the viewport starts at the target's full size.
  void set_defaults(bool has_depth);
  raster::State snapshot() const;
  void finish();  // draws everything recorded
  HRESULT draw(D3DPRIMITIVETYPE type, const void* vertices, DWORD vertex_count, const WORD* indices,
               DWORD index_count, DWORD flags, uint64_t vertices_version = 0);

  HRESULT QueryInterface(REFIID riid, LPVOID* ppvObj) override;
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override;
  HRESULT GetCaps(LPD3DDEVICEDESC7 desc) override;
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK cb, LPVOID ctx) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT GetDirect3D(LPDIRECT3D7* out) override;
  HRESULT GetRenderTarget(LPDIRECTDRAWSURFACE7* out) override;
  HRESULT Clear(DWORD count, LPD3DRECT rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) override;
  HRESULT SetViewport(LPD3DVIEWPORT7 vp) override;
  HRESULT GetViewport(LPD3DVIEWPORT7 vp) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE type, LPDWORD value) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD count, DWORD flags) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD vertex_count, LPWORD indices,
                               DWORD index_count, DWORD flags) override;
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE type, LPDIRECT3DVERTEXBUFFER7 vb, DWORD start, DWORD count,
                          DWORD flags) override;
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, LPDIRECT3DVERTEXBUFFER7 vb, DWORD start, DWORD count,
                                 LPWORD indices, DWORD index_count, DWORD flags) override;
  HRESULT GetTexture(DWORD stage, LPDIRECTDRAWSURFACE7* out) override;
  HRESULT SetTexture(DWORD stage, LPDIRECTDRAWSURFACE7 texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, LPDWORD value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT Load(LPDIRECTDRAWSURFACE7 dst, LPPOINT point, LPDIRECTDRAWSURFACE7 src, LPRECT rect, DWORD flags) override;
};

// States not named here stay at the zero of their initialiser, which leaves alpha blending, alpha
// test, fog and specular off.
void Device::set_defaults(bool has_depth) {
  rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = TRUE;
  // Depth testing starts on only if the target has a z-buffer when the device is made; one
  // attached later does not turn it on.
  rs[D3DRENDERSTATE_ZENABLE] = has_depth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
  rs[D3DRENDERSTATE_LASTPIXEL] = TRUE;
  rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRENDERSTATE_FOGTABLEMODE] = D3DFOG_NONE;
  rs[D3DRENDERSTATE_FOGSTART] = float_bits(0.0f);
  rs[D3DRENDERSTATE_FOGEND] = float_bits(1.0f);
  rs[D3DRENDERSTATE_FOGDENSITY] = float_bits(1.0f);
  rs[D3DRENDERSTATE_STENCILFAIL] = 1;  // D3DSTENCILOP_KEEP
  rs[D3DRENDERSTATE_STENCILZFAIL] = 1;
  rs[D3DRENDERSTATE_STENCILPASS] = 1;
  rs[D3DRENDERSTATE_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRENDERSTATE_STENCILMASK] = 0xFFFFFFFF;
  rs[D3DRENDERSTATE_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRENDERSTATE_CLIPPING] = TRUE;
  rs[D3DRENDERSTATE_LIGHTING] = TRUE;
  rs[D3DRENDERSTATE_COLORVERTEX] = TRUE;
  rs[D3DRENDERSTATE_LOCALVIEWER] = TRUE;
  rs[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRENDERSTATE_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  // Stage 0 multiplies the texture with the incoming colour and takes alpha from the texture; the
  // later stages start disabled. Each stage begins with the texture coordinate set of its own
  // number.
  for (DWORD s = 0; s < D3DMAXTEXTURESTAGES; ++s) {
    DWORD* t = tss[s];
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_TEXCOORDINDEX] = s;
    t[D3DTSS_ADDRESS] = t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = D3DTFG_POINT;
    t[D3DTSS_MINFILTER] = D3DTFN_POINT;
    t[D3DTSS_MIPFILTER] = D3DTFP_NONE;
    t[D3DTSS_MAXANISOTROPY] = 1;
  }
  for (D3DMATRIX& m : transforms) m = IDENTITY;
  viewport = {0, 0, target->width, target->height, 0.0f, 1.0f};
}

// Builds the state that goes with one draw as a copy, so what the program sets afterwards can't
// alter draws already recorded. Textures are the exception: the copy holds a view of their pixels,
// not the pixels.
raster::State Device::snapshot() const {
  raster::State st;
  // Any value but D3DZB_FALSE turns depth testing on, so D3DZB_USEW counts like D3DZB_TRUE.
  st.zenable = rs[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE;
  st.zwriteenable = rs[D3DRENDERSTATE_ZWRITEENABLE] != 0;
  st.zfunc = rs[D3DRENDERSTATE_ZFUNC];
  st.alphablendenable = rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
  st.srcblend = rs[D3DRENDERSTATE_SRCBLEND];
  st.destblend = rs[D3DRENDERSTATE_DESTBLEND];
  st.alphatestenable = rs[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
  st.alphafunc = rs[D3DRENDERSTATE_ALPHAFUNC];
  st.alpharef = rs[D3DRENDERSTATE_ALPHAREF];
  st.cullmode = rs[D3DRENDERSTATE_CULLMODE];
  st.shademode = rs[D3DRENDERSTATE_SHADEMODE];
  st.specularenable = rs[D3DRENDERSTATE_SPECULARENABLE] != 0;
  st.texturefactor = rs[D3DRENDERSTATE_TEXTUREFACTOR];
  st.fogenable = rs[D3DRENDERSTATE_FOGENABLE] != 0;
  st.fogtablemode = rs[D3DRENDERSTATE_FOGTABLEMODE];
  st.fogcolor = rs[D3DRENDERSTATE_FOGCOLOR];
  // Read back with bits_float, the reverse of how set_defaults stores it; a plain conversion would
  // turn 1.0f into 1065353216.
  st.fogstart = bits_float(rs[D3DRENDERSTATE_FOGSTART]);
  st.fogend = bits_float(rs[D3DRENDERSTATE_FOGEND]);
  st.fogdensity = bits_float(rs[D3DRENDERSTATE_FOGDENSITY]);
  // Eye-relative depth when the device can and the projection is not affine.
  const D3DMATRIX& p = transforms[D3DTRANSFORMSTATE_PROJECTION];
  // With a last column of 0, 0, 0, 1 each point comes out with w equal to 1, which carries no
  // depth for fog. The identity set by default is such a matrix, so fog uses w only after a
  // perspective projection has been set, typically with _34 at 1 and _44 at 0.
  const bool affine = p._14 == 0.0f && p._24 == 0.0f && p._34 == 0.0f && p._44 == 1.0f;
  st.fog_on_w = (hw.raster_caps & D3DPRASTERCAPS_WFOG) && !affine;
  for (int s = 0; s < raster::MAX_STAGES; ++s) {
    const DWORD* t = tss[s];
    raster::Stage& out = st.stages[s];
    out.colorop = t[D3DTSS_COLOROP];
    out.colorarg1 = t[D3DTSS_COLORARG1];
    out.colorarg2 = t[D3DTSS_COLORARG2];
    out.alphaop = t[D3DTSS_ALPHAOP];
    out.alphaarg1 = t[D3DTSS_ALPHAARG1];
    out.alphaarg2 = t[D3DTSS_ALPHAARG2];
    out.addressu = t[D3DTSS_ADDRESSU];
    out.addressv = t[D3DTSS_ADDRESSV];
    out.magfilter = t[D3DTSS_MAGFILTER];
    out.minfilter = t[D3DTSS_MINFILTER];
    out.bordercolor = t[D3DTSS_BORDERCOLOR];
    // A stage with nothing bound keeps the texture view that raster::Stage starts with.
    if (textures[s]) out.texture = textures[s]->image();
  }
  st.viewport = {static_cast<int32_t>(viewport.dwX), static_cast<int32_t>(viewport.dwY),
                 static_cast<int32_t>(viewport.dwWidth), static_cast<int32_t>(viewport.dwHeight), viewport.dvMinZ,
                 viewport.dvMaxZ};
  return st;
}

HRESULT Device::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (int32_t r = check("QueryInterface", IFACE)) return r;
  if (!ppvObj) return DDERR_INVALIDPARAMS;
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice7) {
    AddRef();
    *ppvObj = static_cast<IDirect3DDevice7*>(this);
    return D3D_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

// The last release takes the device apart in a fixed order: recorded work first, then the
// rasteriser and the list, then the surfaces, and at the very end the owner.
ULONG Device::Release() {
  if (refs == 0) return 0;
  if (--refs) return refs;
  // Recorded draws still view the pixels of the textures and the target, so they are drawn before
  // those references go.
  finish();
  // Surfaces can still point at a rasteriser that keeps copies, so it is handed over here and not
  // destroyed together with the device.
  if (gpu) keep_while_held(std::move(rasteriser));
  // Taken off the list before any surface is released: destroying a surface flushes every listed
  // device, and this one is already partly dismantled.
  g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end());
  for (Surface*& t : textures)
    if (t) {
      t->Release();
      t = nullptr;
    }
  // Copied out because the members are gone after the delete. The device gives up these two
  // references last, and either may be the final one.
  Surface* rt = target;
  Direct3D* owner = d3d;
  live::remove(live::DEVICE);
  delete this;
  rt->Release();
  owner->Release();
  return 0;
}

HRESULT Device::GetCaps(LPD3DDEVICEDESC7 desc) {
  if (int32_t r = check("GetCaps", IFACE)) return r;
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = describe_device(hw);
  return D3D_OK;
}

HRESULT Device::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK cb, LPVOID ctx) {
  if (int32_t r = check("EnumTextureFormats", IFACE)) return r;
  if (!cb) return DDERR_INVALIDPARAMS;
  for (const machine::hardware::TextureFormat& f : hw.texture_formats) {
    // Each callback gets a freshly built structure, so writing to it does not change the device's
    // format list.
    DDPIXELFORMAT pf = ddpf_for_texture(f);
    if (cb(&pf, ctx) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

// Scenes do not nest: a second BeginScene before EndScene is refused and leaves the open scene as
// it is.
HRESULT Device::BeginScene() {
  if (int32_t r = check("BeginScene", IFACE)) return r;
  if (in_scene) return D3DERR_SCENE_IN_SCENE;
  in_scene = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (int32_t r = check("EndScene", IFACE)) return r;
  if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  in_scene = false;
  // The scene has to be drawn before the check below may present the target; otherwise the window
  // would show the picture without the last draws.
  finish();
  // A single-buffered full-screen primary shows what was drawn into it.
  if (target->exclusive_primary && target->chain->ring.size() == 1 && !target->lost) {
    present_primary(target);
    // Follows the present, so the host's frame count already includes this picture when the
    // scripted losses are looked up.
    after_present();
  }
  return D3D_OK;
}

HRESULT Device::GetDirect3D(LPDIRECT3D7* out) {
  if (int32_t r = check("GetDirect3D", IFACE)) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  d3d->AddRef();
  *out = d3d;
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(LPDIRECTDRAWSURFACE7* out) {
  if (int32_t r = check("GetRenderTarget", IFACE)) return r;
  if (!out) return DDERR_INVALIDPARAMS;
  target->AddRef();
  *out = target;
  return D3D_OK;
}

// Limits the rectangles to the viewport, brings the surfaces to the side that will draw, and hands
// the rasteriser a single call. The order of the tests fixes the answer: bad arguments come before
// a missing z-buffer, and that before lost surfaces.
HRESULT Device::Clear(DWORD count, LPD3DRECT rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD) {
  if (int32_t r = check("Clear", IFACE)) return r;
  if (count && !rects) return DDERR_INVALIDPARAMS;
  if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return DDERR_INVALIDPARAMS;
  Surface* depth = target->zbuffer;
  // A stencil clear needs the depth surface too, as the flag test treats both alike.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_ZBUFFER_NOTPRESENT;
  if (target->lost || ((flags & D3DCLEAR_ZBUFFER) && depth->lost)) return DDERR_SURFACELOST;
  if (!count && rects) return D3D_OK;  // no rectangles given: nothing to clear
  const LONG vx1 = static_cast<LONG>(viewport.dwX), vy1 = static_cast<LONG>(viewport.dwY);
  const LONG vx2 = vx1 + static_cast<LONG>(viewport.dwWidth), vy2 = vy1 + static_cast<LONG>(viewport.dwHeight);
  std::vector<raster::Rect> clipped;
  // Without rectangles the whole viewport is cleared, which need not be the whole target.
  if (!rects) {
    clipped.push_back({vx1, vy1, vx2, vy2});
  } else {
    for (DWORD i = 0; i < count; ++i) {
      // Cuts a rectangle to the viewport: with a viewport of 640 by 480 at the origin, 600, 400,
      // 700, 500 becomes 600, 400, 640, 480.
      raster::Rect c{std::max(rects[i].x1, vx1), std::max(rects[i].y1, vy1), std::min(rects[i].x2, vx2),
                     std::min(rects[i].y2, vy2)};
      // Rectangles that lie outside the viewport come out empty or inverted and are dropped. If
      // none is left, the clear succeeds without touching the rasteriser.
      if (c.x1 < c.x2 && c.y1 < c.y2) clipped.push_back(c);
    }
  }
  if (clipped.empty() || !rasteriser) return D3D_OK;
  raster::ClearCall call;
  // Only the colour and depth bits go on to the rasteriser; if neither is set, the call ends below
  // with D3D_OK.
  call.flags = flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  call.color = color;
  call.z = std::clamp(z, 0.0f, 1.0f);
  call.rects = clipped.data();
  call.rect_count = static_cast<uint32_t>(clipped.size());
  if (!call.flags) return D3D_OK;
  // True when this device draws in memory while some surface may have a copy on a GPU. Memory then
  // has to be brought up to date before the clear, and the copies told about the change after it.
  const bool copies_elsewhere = !gpu && any_gpu_copies();
  // Must come before image() is taken below: the surfaces are first tied to the rasteriser that is
  // about to draw to them.
  if (gpu) {
    use_on(target, rasteriser.get());
    if (depth) use_on(depth, rasteriser.get());
  } else if (copies_elsewhere) {
    before_processor_use(target);
    before_processor_use(depth);
  }
  call.target = target->image();
  if (depth) call.depth = depth->image();
  rasteriser->clear(call);
  if (gpu) {
    unsubmitted = true;
    // Marks memory as behind the GPU's copy, so readers must call bring_home first. The |=
    // matters: clearing depth alone must not wipe a mark left on the target by an earlier draw.
    target->gpu_newer |= (call.flags & raster::CLEAR_TARGET) != 0;
    if (depth) depth->gpu_newer |= (call.flags & raster::CLEAR_ZBUFFER) != 0;
  } else if (copies_elsewhere) {
    // The clear may only have been recorded so far; it has to be in memory before the surfaces are
    // reported as written.
    finish();
    after_processor_write(target);
    after_processor_write(depth);
  }
  return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) {
  if (int32_t r = check("SetTransform", IFACE)) return r;
  if (!m || !valid_transform(type)) return DDERR_INVALIDPARAMS;
  // Stored by value, so the caller may reuse its matrix. Of all these, only the projection is read
  // again for drawing, to choose the depth for fog in snapshot(); the vertices arrive already
  // transformed.
  transforms[type] = *m;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) {
  if (int32_t r = check("GetTransform", IFACE)) return r;
  if (!m || !valid_transform(type)) return DDERR_INVALIDPARAMS;
  *m = transforms[type];
  return D3D_OK;
}

HRESULT Device::SetViewport(LPD3DVIEWPORT7 vp) {
  if (int32_t r = check("SetViewport", IFACE)) return r;
  if (!vp) return DDERR_INVALIDPARAMS;
  // Summed in 64 bits, so that an offset of 0xFFFFFFFF with a width of 2 gives 0x100000001 and is
  // refused. In 32 bits the sum would wrap to 1 and pass.
  const uint64_t right = uint64_t{vp->dwX} + vp->dwWidth, bottom = uint64_t{vp->dwY} + vp->dwHeight;
  if (!vp->dwWidth || !vp->dwHeight || right > target->width || bottom > target->height) return DDERR_INVALIDPARAMS;
  // Written as a negated condition so that a NaN fails too, since every comparison with it is
  // false. Equal bounds are allowed.
  if (!(vp->dvMinZ >= 0.0f && vp->dvMaxZ <= 1.0f && vp->dvMinZ <= vp->dvMaxZ)) return DDERR_INVALIDPARAMS;
  viewport = *vp;
  return D3D_OK;
}

HRESULT Device::GetViewport(LPD3DVIEWPORT7 vp) {
  if (int32_t r = check("GetViewport", IFACE)) return r;
  if (!vp) return DDERR_INVALIDPARAMS;
  *vp = viewport;
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE type, DWORD value) {
  if (int32_t r = check("SetRenderState", IFACE)) return r;
  // The bounds keep type inside rs. The value itself is not checked and is stored even for states
  // snapshot() never reads, so GetRenderState gives back whatever was set.
  if (type == 0 || type >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
  rs[type] = value;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE type, LPDWORD value) {
  if (int32_t r = check("GetRenderState", IFACE)) return r;
  if (!value || type == 0 || type >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
  *value = rs[type];
  return D3D_OK;
}

// All four drawing methods end here. It validates, makes the surfaces current for this rasteriser,
// builds one call and records it, then notes which side now holds the newer pixels. Nothing is
// recorded if a check fails.
HRESULT Device::draw(D3DPRIMITIVETYPE type, const void* vertices, DWORD vertex_count, const WORD* indices,
                     DWORD index_count, DWORD flags, uint64_t vertices_version) {
  // Points and lines are refused; only the three triangle types have counterparts in the
  // rasterisers.
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
    return D3DERR_INVALIDPRIMITIVETYPE;
  if (!vertices) return DDERR_INVALIDPARAMS;
  // Every index is checked, as the rasteriser uses them to read the vertex array: with 4 vertices,
  // 3 is the highest allowed. One bad index refuses the whole draw.
  if (indices)
    for (DWORD i = 0; i < index_count; ++i)
      if (indices[i] >= vertex_count) return DDERR_INVALIDPARAMS;
  // A lost z-buffer refuses the draw even when depth testing is switched off, because it is
  // attached to the call all the same.
  if (target->lost || (target->zbuffer && target->zbuffer->lost)) return DDERR_SURFACELOST;
  const DWORD n = indices ? index_count : vertex_count;
  // Too few points for one triangle, such as a list of 2, count as success. The null device leaves
  // here as well, after its arguments have been checked.
  if (!rasteriser || raster::triangle_count(static_cast<raster::Primitive>(type), n) == 0) return D3D_OK;
  const bool copies_elsewhere = !gpu && any_gpu_copies();
  // Target, depth and bound textures are all tied to this rasteriser before snapshot() and image()
  // take their views.
  if (gpu) {
    use_on(target, rasteriser.get());
    if (target->zbuffer) use_on(target->zbuffer, rasteriser.get());
    for (int s = 0; s < raster::MAX_STAGES; ++s)
      if (textures[s]) use_on(textures[s], rasteriser.get());
  } else if (copies_elsewhere) {
    // Drawing in memory has to see what a GPU drew earlier, and that holds for the textures it
    // reads as much as for the target.
    before_processor_use(target);
    before_processor_use(target->zbuffer);
    for (int s = 0; s < raster::MAX_STAGES; ++s) before_processor_use(textures[s]);
  }
  raster::DrawCall call;
  call.primitive = static_cast<raster::Primitive>(type);
  call.vertices = static_cast<const raster::Vertex*>(vertices);
  call.vertex_count = vertex_count;
  call.indices = indices;
  // Kept at 0 without indices, whatever the caller passed as a count.
  call.index_count = indices ? index_count : 0;
  // Draws from a vertex buffer pass that buffer's version; vertices from the program's own memory
  // come with 0.
  call.vertices_version = vertices_version;
  call.state = snapshot();
  // Clipping is decided per draw by its flags, so it is set here; the CLIPPING render state is not
  // consulted.
  call.state.clip = !(flags & D3DDP_DONOTCLIP);
  call.target = target->image();
  if (target->zbuffer) call.depth = target->zbuffer->image();
  rasteriser->draw(call);
  if (gpu) {
    unsubmitted = true;
    target->gpu_newer = true;
    // The z-buffer's memory falls behind only if the draw could write depth, which takes both
    // depth testing and depth writing. Marking it every time would cause needless reads back from
    // the GPU.
    if (target->zbuffer && call.state.zenable && call.state.zwriteenable) target->zbuffer->gpu_newer = true;
  } else if (copies_elsewhere) {
    // The memory must hold this draw before a rasteriser with copies takes it up again.
    finish();
    after_processor_write(target);
    after_processor_write(target->zbuffer);
  }
  return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD count, DWORD flags) {
  if (int32_t r = check("DrawPrimitive", IFACE)) return r;
  // Only vertices already transformed and lit are accepted, the one layout that matches
  // raster::Vertex.
  if (fvf != D3DFVF_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  return draw(type, vertices, count, nullptr, 0, flags);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD vertex_count,
                                     LPWORD indices, DWORD index_count, DWORD flags) {
  if (int32_t r = check("DrawIndexedPrimitive", IFACE)) return r;
  if (fvf != D3DFVF_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  if (!indices) return DDERR_INVALIDPARAMS;
  return draw(type, vertices, vertex_count, indices, index_count, flags);
}

// Draws a range of a vertex buffer; the checks run here because draw() sees only a pointer and a
// count.
HRESULT Device::DrawPrimitiveVB(D3DPRIMITIVETYPE type, LPDIRECT3DVERTEXBUFFER7 vb_iface, DWORD start, DWORD count,
                                DWORD flags) {
  if (int32_t r = check("DrawPrimitiveVB", IFACE)) return r;
  VertexBuffer* vb = vb_iface ? as_vertex_buffer(vb_iface) : nullptr;
  // The sum is taken in 64 bits, so a huge start cannot wrap round and pass. A range that ends
  // exactly at the last vertex is fine: start 90 and count 10 fit a buffer of 100.
  if (!vb || uint64_t{start} + count > vb->desc.dwNumVertices) return DDERR_INVALIDPARAMS;
  if (vb->desc.dwFVF != D3DFVF_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  // While the buffer is locked the program may still be writing to it, so its contents are not
  // drawn.
  if (vb->locked) return D3DERR_VERTEXBUFFERLOCKED;
  return draw(type, vb->data.data() + static_cast<size_t>(start) * vb->stride, count, nullptr, 0, flags, vb->version);
}

HRESULT Device::DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, LPDIRECT3DVERTEXBUFFER7 vb_iface, DWORD start,
                                       DWORD count, LPWORD indices, DWORD index_count, DWORD flags) {
  if (int32_t r = check("DrawIndexedPrimitiveVB", IFACE)) return r;
  VertexBuffer* vb = vb_iface ? as_vertex_buffer(vb_iface) : nullptr;
  if (!vb || !indices || uint64_t{start} + count > vb->desc.dwNumVertices) return DDERR_INVALIDPARAMS;
  if (vb->desc.dwFVF != D3DFVF_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  if (vb->locked) return D3DERR_VERTEXBUFFERLOCKED;
  // Indices count from start, as the pointer is moved there first. With start 100 and count 50,
  // index 0 means vertex 100, and index 50 is refused although the buffer may hold that vertex.
  return draw(type, vb->data.data() + static_cast<size_t>(start) * vb->stride, count, indices, index_count, flags,
              vb->version);
}

HRESULT Device::GetTexture(DWORD stage, LPDIRECTDRAWSURFACE7* out) {
  if (int32_t r = check("GetTexture", IFACE)) return r;
  if (!out || stage >= D3DMAXTEXTURESTAGES) return DDERR_INVALIDPARAMS;
  *out = textures[stage];
  if (textures[stage]) textures[stage]->AddRef();  // the caller releases it
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, LPDIRECTDRAWSURFACE7 texture) {
  Surface* t = texture ? as_surface(texture) : nullptr;
  // The surface is looked up before the check so that the fault rules can see its caps; a null
  // texture reports 0.
  if (int32_t r = check("SetTexture", IFACE, t ? t->caps.dwCaps : 0)) return r;
  if (stage >= D3DMAXTEXTURESTAGES || (texture && !t)) return DDERR_INVALIDPARAMS;
  // Needs the texture cap and a colour format, so a z-buffer can't be bound even if it carries
  // that cap.
  if (t && (!(t->caps.dwCaps & DDSCAPS_TEXTURE) || raster::is_depth_format(t->format))) return DDERR_INVALIDPARAMS;
  // No flush: draws already recorded keep a view of the old texture's pixels, and those
  // pixels cannot change or go away before they are drawn, since every Lock, Blt, Load
  // and destruction of a surface flushes every device first.
  if (t) t->AddRef();
  // The new texture has its reference before the old one loses its own. Binding the same surface
  // again therefore never brings its count to zero in between.
  if (textures[stage]) textures[stage]->Release();
  textures[stage] = t;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, LPDWORD value) {
  if (int32_t r = check("GetTextureStageState", IFACE)) return r;
  if (!value || stage >= D3DMAXTEXTURESTAGES || type == 0 || type >= D3DTSS_COUNT) return DDERR_INVALIDPARAMS;
  *value = tss[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (int32_t r = check("SetTextureStageState", IFACE)) return r;
  if (stage >= D3DMAXTEXTURESTAGES || type == 0 || type >= D3DTSS_COUNT) return DDERR_INVALIDPARAMS;
  tss[stage][type] = value;
  // Setting ADDRESS overwrites both directions, and a later ADDRESSU or ADDRESSV changes just its
  // own. snapshot() reads only those two, so without this line ADDRESS would have no effect on
  // drawing.
  if (type == D3DTSS_ADDRESS) tss[stage][D3DTSS_ADDRESSU] = tss[stage][D3DTSS_ADDRESSV] = value;
  return D3D_OK;
}

// Copies a rectangle from one surface to another of the same format, without scaling or
// conversion. All checks come before the flush, so a refused call changes nothing.
HRESULT Device::Load(LPDIRECTDRAWSURFACE7 dst_iface, LPPOINT point, LPDIRECTDRAWSURFACE7 src_iface, LPRECT rect,
                     DWORD) {
  Surface* dst = dst_iface ? as_surface(dst_iface) : nullptr;
  Surface* src = src_iface ? as_surface(src_iface) : nullptr;
  if (int32_t r = check("Load", IFACE, dst ? dst->caps.dwCaps : 0)) return r;
  if (!dst || !src) return DDERR_INVALIDPARAMS;
  if (dst->lost || src->lost) return DDERR_SURFACELOST;
  if (dst->format != src->format) return DDERR_INVALIDPIXELFORMAT;
  if (dst->locked || src->locked) return DDERR_SURFACEBUSY;
  // A missing rectangle means the whole source, and a missing point the upper left corner of the
  // destination.
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(src->width), static_cast<LONG>(src->height)};
  POINT p = point ? *point : POINT{0, 0};
  // With neither given this is a whole copy, and the sizes must agree. As soon as one is given,
  // the part only has to fit inside the destination.
  if (!rect && !point && (src->width != dst->width || src->height != dst->height)) return DDERR_INVALIDPARAMS;
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > static_cast<LONG>(src->width) ||
      r.bottom > static_cast<LONG>(src->height))
    return DDERR_INVALIDRECT;
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  if (p.x < 0 || p.y < 0 || p.x + w > static_cast<LONG>(dst->width) || p.y + h > static_cast<LONG>(dst->height))
    return DDERR_INVALIDPARAMS;
  // Draws already recorded view the destination's old pixels and must be finished before those are
  // overwritten.
  flush_all_devices();
  bring_home(src);
  // The destination's newer pixels are fetched only if some of them survive. Loading 64 by 64 at
  // 0, 0 into a 64 by 64 texture replaces everything and skips the read back; loading 32 by 32
  // into it does not.
  if (p.x != 0 || p.y != 0 || w != static_cast<LONG>(dst->width) || h != static_cast<LONG>(dst->height))
    bring_home(dst);
  const int bpp = raster::bytes_per_pixel(src->format);
  // Copied row by row because the two pitches can differ even when the formats agree.
  for (LONG y = 0; y < h; ++y)
    std::memcpy(dst->pixels.data() + static_cast<size_t>(p.y + y) * dst->pitch + static_cast<size_t>(p.x) * bpp,
                src->pixels.data() + static_cast<size_t>(r.top + y) * src->pitch + static_cast<size_t>(r.left) * bpp,
                static_cast<size_t>(w) * bpp);
  memory_written(dst);
  return D3D_OK;
}

// Carries out what this device has recorded. A rasteriser that draws in memory is flushed, so its
// pixels are complete on return; one with copies of its own is only told to start.
void Device::finish() {
  if (!rasteriser) return;
  // Copies of its own need no waiting: each surface reads its own back when it must, and work
  // already started is not started again (each start wakes the driver's thread).
  if (gpu && !unsubmitted) return;
  const auto start = std::chrono::steady_clock::now();
  if (gpu) {
    unsubmitted = false;
    rasteriser->submit();
  } else {
    rasteriser->flush();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Splits the measured time in two: 5 ms in all with 1.5 ms of setup is reported as 1.5 and 3.5.
  const double setup = raster::fast::last_flush_stats(*rasteriser).setup_ms;
  timing::add_flush(setup, ms - setup);
}

// ---- the HAL device's rasteriser: the GPU where one can be had ----

std::string g_last_choice;
// Counted in presented frames; poll_lost_devices uses it to tell a single loss from one that keeps
// coming back.
constexpr unsigned LOST_AGAIN_FRAMES = 60;

// Said when the HAL device is first made and whenever what it draws with changes; not again
// for each device a resize or a mode switch makes.
void say_choice(const std::string& line) {
  if (line == g_last_choice) return;
  g_last_choice = line;
  std::fprintf(stderr, "%s\n", line.c_str());
}

enum class GpuSetting { AUTO, OFF, FORCE };

// Unset, empty and auto mean the same. An unknown value also falls back to auto and is reported
// once per run, although the variable is read again for each new rasteriser.
GpuSetting gpu_setting() {
  const char* v = std::getenv("TABLEFOG_GPU");
  if (!v || !*v || std::strcmp(v, "auto") == 0) return GpuSetting::AUTO;
  if (std::strcmp(v, "off") == 0) return GpuSetting::OFF;
  if (std::strcmp(v, "force") == 0) return GpuSetting::FORCE;
  static bool said = false;
  if (!said) {
    said = true;
    std::fprintf(stderr, "tablefog: TABLEFOG_GPU=%s is not auto, off or force; auto is used\n", v);
  }
  return GpuSetting::AUTO;
}

// The fallback used throughout hal_rasteriser; the reason ends up in the line that say_choice
// prints.
std::unique_ptr<raster::Rasteriser> on_processor(const std::string& why) {
  say_choice("tablefog: the HAL device draws on the processor: " + why);
  return raster::make_fast();
}

// The GPU rasteriser where the setting and the machine allow, else the fast one; `again`
// after a lost context, which the line then names.
#if TABLEFOG_GL
bool software_renderer_name(const std::string& r) {
  // Looks for the names anywhere in the renderer string and minds upper and lower case, which is
  // why one of them is listed in both spellings.
  for (const char* name : {"llvmpipe", "softpipe", "SwiftShader", "swiftshader", "Software Rasterizer"})
    if (r.find(name) != std::string::npos) return true;
  return false;
}
#endif

// Always returns a rasteriser: every way out that finds no usable OpenGL ends in on_processor.
// gl_window is set only if the result draws in the window's own context, and present_on_gpu relies
// on that.
std::unique_ptr<raster::Rasteriser> hal_rasteriser(bool again, HWND hwnd, HWND* gl_window) {
  *gl_window = nullptr;
  const GpuSetting setting = gpu_setting();
  if (setting == GpuSetting::OFF) return on_processor("TABLEFOG_GPU is off");
#if TABLEFOG_GL
  // A renderer refused for being software stays so for the whole run: it is asked once (a
  // context costs tens of milliseconds and of megabytes), not at every resize.
  static std::string refused;
  if (setting == GpuSetting::AUTO && !refused.empty()) return on_processor(refused);
  raster::gl::Options options;
  // A forced GPU also takes a software renderer; on auto such a renderer is turned down.
  options.accept_software = setting == GpuSetting::FORCE;
  // Lets the machine profile fail single OpenGL steps, so that the fallbacks can be exercised.
  options.fails = [](const char* op) { return machine::fault::check(op) != 0; };
  // In the window's own context where the window has one: its frames then reach the screen
  // without leaving the GPU. On auto, only once a context of our own found a hardware
  // renderer: a software one is refused as before, without a context on the window.
  static bool hardware_seen = false;
  // The window's own context is tried only with the SDL backend and an actual window; all other
  // cases use a separate context.
  const bool on_sdl = hwnd && std::strcmp(win32::host::backend_name(), "sdl") == 0;
  auto on_window = [&]() -> std::unique_ptr<raster::Rasteriser> {
    std::string renderer, why;
    auto context = win32::host::gl_context(hwnd, again, &renderer, &why);
    if (!context || (software_renderer_name(renderer) && !options.accept_software)) return nullptr;
    // Holds the window by value, so it still works after this function has returned. It asks for a
    // fresh context with the flag for a lost one set.
    auto again_fn = [hwnd]() -> raster::gl::MadeContext {
      std::string why_not;
      auto c = win32::host::gl_context(hwnd, true, nullptr, &why_not);
      return {std::move(c), why_not};
    };
    auto r = raster::gl::make_gl_on(options, std::move(context), again_fn);
    // Null sends the caller on to a context of its own. A rasteriser that is lost from the start
    // is answered with the processor's instead, which isn't null and so ends the search.
    if (!r) return nullptr;
    // Lost from the start (its buffers could not be made): the processor, as below.
    if (r->lost()) return on_processor("OpenGL on " + renderer + " could not be set up");
    *gl_window = hwnd;
    say_choice("tablefog: the HAL device draws through OpenGL on " + renderer);
    return r;
  };
  // Forced, or with a hardware renderer already found, the window's context comes first; otherwise
  // a separate context has to find out what the renderer is.
  if (on_sdl && (setting == GpuSetting::FORCE || hardware_seen)) {
    if (options.fails("GLCreateContext")) return on_processor("no OpenGL 3.3 or ES 3.0 context (fault injected)");
    if (auto r = on_window()) return r;
  }
  if (on_sdl) win32::host::gl_context_release();
  raster::gl::Made made = raster::gl::make_gl(options);
  // Remembered only if a renderer was named and turned down on auto. If no context could be made
  // at all, the name is empty and the next device asks again.
  if (!made.rasteriser && !made.renderer.empty() && !options.accept_software) refused = made.why_not;
  if (!made.rasteriser)
    return on_processor(again ? "the OpenGL context was lost and no new one could be made: " + made.why_not
                              : made.why_not);
  // Lost from the start (its buffers could not be made): the processor, rather than surfaces
  // lost at the first frame.
  if (made.rasteriser->lost()) return on_processor("OpenGL on " + made.renderer + " could not be set up");
  // The first hardware renderer found on auto moves the drawing into the window: the trial
  // rasteriser is dropped, the window's context is tried, and if that fails a separate one is made
  // once more. Later devices go straight to the window.
  if (on_sdl && setting == GpuSetting::AUTO && !hardware_seen) {
    hardware_seen = true;
    // Given up before the window's context is made, so the two are not held at once.
    made.rasteriser.reset();
    if (auto r = on_window()) return r;
    made = raster::gl::make_gl(options);
    if (!made.rasteriser || made.rasteriser->lost()) return on_processor("OpenGL could not be set up again");
  }
  say_choice("tablefog: the HAL device draws through OpenGL on " + made.renderer);
  return std::move(made.rasteriser);
#else
  (void)again;
  return on_processor("this build has no OpenGL rasteriser");
#endif
}

}  // namespace

const std::string& gpu::last_choice() { return g_last_choice; }

// A sum over the devices alive now, so it can drop when a device is released; without OpenGL it is
// 0.
uint64_t gpu::uploads() {
  uint64_t n = 0;
#if TABLEFOG_GL
  for (const Device* d : g_devices)
    if (d->rasteriser) n += raster::gl::counts(*d->rasteriser).uploads;
#endif
  return n;
}

// Replaces the rasteriser of each device whose context has gone. The device object and all the
// state set on it stay, so the program can carry on once its surfaces are restored.
void poll_lost_devices() {
  for (Device* d : g_devices) {
    // gpu is set only together with a rasteriser, so the pointer needs no test of its own here.
    if (!d->gpu || !d->rasteriser->lost()) continue;
    std::fprintf(stderr, "tablefog: the OpenGL context was lost: the surfaces drawn there are lost, and a new "
                         "context is made\n");
    // Has to run before the rasteriser is replaced below, which destroys the old one; surfaces
    // still tied to it would be left with a dangling pointer.
    leave_rasteriser(d->rasteriser.get(), true);
    // A context lost again so soon would be lost every frame (a program or a texture that
    // cannot be made): the processor draws instead.
    const unsigned now = win32::host::presented_frames() + 1;
    // The 1 added above keeps the stored frame from being 0, which stands for never. If the last
    // loss is stored as 101, one at 131 is 30 frames later and goes to the processor, while one at
    // 161 is exactly 60 later and gets a new context.
    const bool again_soon = d->lost_at_frame && now - d->lost_at_frame < LOST_AGAIN_FRAMES;
    d->lost_at_frame = now;
    d->gl_window = nullptr;
    d->rasteriser = again_soon ? on_processor("the OpenGL context was lost twice within " +
                                              std::to_string(LOST_AGAIN_FRAMES) + " frames")
                               : hal_rasteriser(true, d->target->dd->hwnd, &d->gl_window);
    // Asked again because the replacement may be the processor's rasteriser, which draws in memory
    // and needs no tracking of copies.
    d->gpu = d->rasteriser->keeps_copies();
    d->unsubmitted = false;
  }
}

// Draws the surface's GPU copy straight into the window. False means nothing was shown and the
// caller has to present from memory, as present_primary does.
bool present_on_gpu(HWND hwnd, Surface* src, const RECT& srect, const RECT& dst, bool fullscreen) {
#if TABLEFOG_GL
  // If memory is as new as the copy, or there is no copy, the ordinary way through memory is used.
  if (!hwnd || !src->gpu || !src->gpu_newer) return false;
  // Only a rasteriser drawing in this window's own context can draw into its framebuffer.
  const bool on_window = std::any_of(g_devices.begin(), g_devices.end(), [&](const Device* d) {
    return d->rasteriser.get() == src->gpu && d->gl_window == hwnd;
  });
  if (!on_window) return false;
  // Carries the arguments through the host's untyped context pointer, since a lambda passed as a
  // plain function cannot capture them. It lives on this stack frame, so draw must run before the
  // present call returns.
  struct Job {
    Surface* src;
    RECT s, d;
  } job{src, srect, dst};
  auto draw = [](void* context, unsigned framebuffer, int width, int height) {
    const Job& j = *static_cast<const Job*>(context);
    return raster::gl::blit_to_framebuffer(*j.src->gpu, j.src->image(), {j.s.left, j.s.top, j.s.right, j.s.bottom},
                                           framebuffer, width, height, {j.d.left, j.d.top, j.d.right, j.d.bottom});
  };
  // Full screen passes the right and bottom edges as width and height, so dst has to start at 0,
  // 0, as it does in present_primary.
  return fullscreen ? win32::host::present_fullscreen_gl(hwnd, static_cast<int>(dst.right), static_cast<int>(dst.bottom),
                                                         draw, &job)
                    : win32::host::present_client_gl(hwnd, draw, &job);
#else
  (void)hwnd, (void)src, (void)srect, (void)dst, (void)fullscreen;
  return false;
#endif
}

// Called before surfaces change or are lost, because any device may have recorded draws that read
// or write them.
void flush_all_devices() {
  for (Device* d : g_devices)
    d->finish();
}

void pace_all_devices() {
  for (Device* d : g_devices)
    if (d->rasteriser) d->rasteriser->paced();
}

// Runs job for the indices 0 to count - 1. The first device with a rasteriser takes the whole
// batch; with no such device the calls are made here, one after another.
void share_with_devices(raster::Rasteriser::Job job, void* context, uint32_t count) {
  for (Device* d : g_devices) {
    if (!d->rasteriser) continue;
    d->rasteriser->share(job, context, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) job(context, i);
}

// Makes the device with one reference for the caller and takes one each on the Direct3D object and
// the target, which Release gives back.
HRESULT create_device(Direct3D* d3d, const machine::hardware::Device& hw, Surface* target, IDirect3DDevice7** out) {
  auto* d = new Device;
  d->hw = hw;
  d->d3d = d3d;
  d->target = target;
  // The reference device gets the reference rasteriser and both HAL types the GPU or its fallback.
  // The null device has none, so its draws and clears are checked and succeed without drawing, and
  // the remaining types use the fast one.
  switch (hw.type) {
    case machine::hardware::DeviceType::REF: d->rasteriser = raster::make_ref(); break;
    case machine::hardware::DeviceType::NULLDEV: break;
    case machine::hardware::DeviceType::HAL:
    case machine::hardware::DeviceType::TNLHAL:
      d->rasteriser = hal_rasteriser(false, target->dd->hwnd, &d->gl_window);
      break;
    default: d->rasteriser = raster::make_fast(); break;
  }
  // Stays false for the null device, so code that tests gpu may use the rasteriser without a
  // further check.
  d->gpu = d->rasteriser && d->rasteriser->keeps_copies();
  d->set_defaults(target->zbuffer != nullptr);
  d3d->AddRef();
  target->AddRef();
  // Listed only once it is fully set up, since the functions that walk the list use the rasteriser
  // and the target directly.
  g_devices.push_back(d);
  live::add(live::DEVICE);
  *out = d;
  return D3D_OK;
}

}  // namespace ddraw
