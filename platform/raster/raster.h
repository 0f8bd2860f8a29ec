// The boundary between the 3D device (platform/ddraw) and the rasterisers behind it.
//
// The device keeps the Direct3D 7 state; for each draw it hands a rasteriser a DrawCall:
// screen-space vertices, indices, a snapshot of every state that affects pixels, and views
// of the render target and depth surfaces. A rasteriser may defer the work until flush(),
// but it copies everything it needs (vertices, indices, state) before draw() returns, so
// the caller may rewrite a vertex buffer at once. The device calls flush() before any
// access to a surface's pixels (Lock, Blt, Flip, GetDC, readback, release).
//
// All numeric state values are Direct3D 7's own (D3DTOP_*, D3DTA_*, D3DBLEND_*, ...),
// repeated below so that this header stands alone; platform/ddraw/device.cpp, where the
// device fills a DrawCall, asserts each one against its Direct3D name.
//
// Rasterisers:
//   make_ref()  - the oracle: plain scalar code, every documented rule visible.
//   make_fast() - the same pictures (coverage identical, colours within 1 step) fast.
#pragma once

#include <cstdint>
#include <memory>

namespace raster {

enum class Format : uint8_t {
  Unknown,
  R5G6B5,
  X1R5G5B5,
  A1R5G5B5,
  A4R4G4B4,
  R8G8B8,    // 24-bit, 3 bytes a pixel (blit and capture sources only)
  X8R8G8B8,
  A8R8G8B8,
  Z16,
  Z24X8,     // 24 depth bits in the low bits of 32
  Z24S8,     // 24 depth bits in the low bits, 8 stencil bits on top
  Z32,
};

// A view of a surface's pixels; the surface owns the memory. pixels == nullptr: none.
struct Image {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;  // bytes from one row to the next
  int32_t width = 0;
  int32_t height = 0;
  Format format = Format::Unknown;
  bool operator==(const Image&) const = default;
};

// D3DTLVERTEX: 32 bytes.
struct Vertex {
  float sx, sy, sz, rhw;
  uint32_t diffuse, specular;  // 0xAARRGGBB
  float tu, tv;
};
static_assert(sizeof(Vertex) == 32);

// D3DPRIMITIVETYPE values used with screen-space vertices.
enum Primitive : uint32_t { TRIANGLELIST = 4, TRIANGLESTRIP = 5, TRIANGLEFAN = 6 };

// Direct3D 7 values of the states a rasteriser reads.
enum : uint32_t {
  // D3DCMPFUNC
  CMP_NEVER = 1, CMP_LESS, CMP_EQUAL, CMP_LESSEQUAL, CMP_GREATER, CMP_NOTEQUAL,
  CMP_GREATEREQUAL, CMP_ALWAYS,
  // D3DBLEND
  BLEND_ZERO = 1, BLEND_ONE, BLEND_SRCCOLOR, BLEND_INVSRCCOLOR, BLEND_SRCALPHA,
  BLEND_INVSRCALPHA, BLEND_DESTALPHA, BLEND_INVDESTALPHA, BLEND_DESTCOLOR,
  BLEND_INVDESTCOLOR, BLEND_SRCALPHASAT,
  // D3DCULL
  CULL_NONE = 1, CULL_CW, CULL_CCW,
  // D3DSHADEMODE
  SHADE_FLAT = 1, SHADE_GOURAUD, SHADE_PHONG,
  // D3DFOGMODE
  FOG_NONE = 0, FOG_EXP, FOG_EXP2, FOG_LINEAR,
  // D3DTEXTUREOP
  TOP_DISABLE = 1, TOP_SELECTARG1, TOP_SELECTARG2, TOP_MODULATE, TOP_MODULATE2X,
  TOP_MODULATE4X, TOP_ADD, TOP_ADDSIGNED, TOP_ADDSIGNED2X, TOP_SUBTRACT, TOP_ADDSMOOTH,
  TOP_BLENDDIFFUSEALPHA, TOP_BLENDTEXTUREALPHA, TOP_BLENDFACTORALPHA,
  TOP_BLENDTEXTUREALPHAPM, TOP_BLENDCURRENTALPHA,
  // D3DTA_* arguments and modifiers
  TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_SPECULAR = 4,
  TA_SELECTMASK = 0x0F, TA_COMPLEMENT = 0x10, TA_ALPHAREPLICATE = 0x20,
  // D3DTEXTUREADDRESS
  TADDRESS_WRAP = 1, TADDRESS_MIRROR, TADDRESS_CLAMP, TADDRESS_BORDER,
  // D3DTEXTUREMAGFILTER / D3DTEXTUREMINFILTER (POINT = 1, LINEAR = 2 in both)
  TFILTER_POINT = 1, TFILTER_LINEAR = 2,
};

constexpr int MAX_STAGES = 2;  // the program uses stages 0 and 1

struct Stage {
  uint32_t colorop = TOP_DISABLE, colorarg1 = TA_TEXTURE, colorarg2 = TA_CURRENT;
  uint32_t alphaop = TOP_DISABLE, alphaarg1 = TA_TEXTURE, alphaarg2 = TA_CURRENT;
  uint32_t addressu = TADDRESS_WRAP, addressv = TADDRESS_WRAP;
  uint32_t magfilter = TFILTER_POINT, minfilter = TFILTER_POINT;
  uint32_t bordercolor = 0;
  Image texture;  // pixels == nullptr: no texture bound (TA_TEXTURE then reads white, alpha 1)
  bool operator==(const Stage&) const = default;
};

struct Viewport {
  int32_t x = 0, y = 0, width = 0, height = 0;
  float minz = 0.0f, maxz = 1.0f;
  bool operator==(const Viewport&) const = default;
};

// Everything that affects pixels, snapshotted at the draw.
struct State {
  bool zenable = false;
  bool zwriteenable = true;
  uint32_t zfunc = CMP_LESSEQUAL;
  bool alphablendenable = false;
  uint32_t srcblend = BLEND_ONE, destblend = BLEND_ZERO;
  bool alphatestenable = false;
  uint32_t alphafunc = CMP_ALWAYS, alpharef = 0;
  uint32_t cullmode = CULL_CCW;
  uint32_t shademode = SHADE_GOURAUD;
  bool specularenable = false;
  uint32_t texturefactor = 0xFFFFFFFF;
  // Fog: the device has already decided the depth (w = 1/rhw or z) from its caps and the
  // projection in force at the draw.
  bool fogenable = false;
  uint32_t fogtablemode = FOG_NONE;
  uint32_t fogcolor = 0;  // alpha ignored
  float fogstart = 0.0f, fogend = 1.0f, fogdensity = 1.0f;
  bool fog_on_w = false;
  Stage stages[MAX_STAGES];
  Viewport viewport;
  bool clip = true;  // D3DDP_DONOTCLIP not given: scissor to the viewport, z to [0, 1]
  // Field by field, so that a field added later is compared too: draws in a row with equal
  // states share one snapshot.
  bool operator==(const State&) const = default;
};

struct DrawCall {
  Primitive primitive = TRIANGLELIST;
  const Vertex* vertices = nullptr;
  uint32_t vertex_count = 0;
  const uint16_t* indices = nullptr;  // nullptr: vertices used in order
  uint32_t index_count = 0;
  // Not 0: the vertices are the same as at any earlier draw with this number (a vertex
  // buffer not locked since); 0: unknown, compared.
  uint64_t vertices_version = 0;
  State state;
  Image target;
  Image depth;  // pixels == nullptr: no depth buffer
};

// D3DCLEAR_TARGET / D3DCLEAR_ZBUFFER.
enum : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2 };

struct Rect {
  int32_t x1, y1, x2, y2;  // x2, y2 exclusive
};

struct ClearCall {
  uint32_t flags = 0;
  uint32_t color = 0;   // 0xAARRGGBB
  float z = 1.0f;
  const Rect* rects = nullptr;  // already clipped to the viewport; copied by clear()
  uint32_t rect_count = 0;
  Image target;
  Image depth;
};

class Rasteriser {
 public:
  virtual ~Rasteriser() = default;
  // Records or draws; copies what it needs before returning.
  virtual void draw(const DrawCall& call) = 0;
  // Clears in order with the draws around it.
  virtual void clear(const ClearCall& call) = 0;
  // Finishes every recorded draw and clear; pixels may be read when it returns.
  virtual void flush() = 0;
  // The frames are paced by the vertical blank: the next flush need not finish sooner than
  // the blank, and may spend less processor time for more wall time.
  virtual void paced() {}
  // Runs job(context, i) for every i in [0, count) and returns when all are done, on the
  // rasteriser's threads where it has some: large copies of the pictures it drew share them.
  using Job = void (*)(void* context, uint32_t i);
  virtual void share(Job job, void* context, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) job(context, i);
  }

  // A rasteriser that keeps copies of its own (gl: textures and framebuffers on the GPU)
  // draws into those, not into Image::pixels; the surfaces then track which copy is newest
  // and call the four below. ref and fast draw into the pixels themselves: for them the
  // defaults are exactly flush() and nothing.
  virtual bool keeps_copies() const { return false; }
  // Starts every recorded draw and clear without waiting and without a read-back.
  virtual void submit() { flush(); }
  // Finishes what is recorded and makes image.pixels hold the newest picture of that surface
  // (colour or depth). Returns whether anything was read back.
  virtual bool read_back(const Image& image) { flush(); (void)image; return false; }
  // image.pixels were written outside the rasteriser (Unlock, Load, a blit on the processor):
  // the rasteriser's copy is stale and is replaced from the pixels at its next use.
  virtual void written(const Image& image) { (void)image; }
  // The surface behind image.pixels goes away or is reallocated: its copy is dropped.
  virtual void forget(const Image& image) { (void)image; }
  // Copies src_rect of src into dst_rect of dst (stretched, point-sampled, where the sizes
  // differ) on the rasteriser's own copies; false when it cannot, and the caller reads back
  // and copies on the processor.
  virtual bool blit(const Image& dst, const Rect& dst_rect, const Image& src, const Rect& src_rect) {
    (void)dst, (void)dst_rect, (void)src, (void)src_rect;
    return false;
  }
  // The rasteriser's copies are gone (a lost GPU context): the surfaces that had their newest
  // pixels there are lost, and drawing starts again once they are restored.
  virtual bool lost() const { return false; }
  // After lost(), once the surfaces are restored: starts drawing again with empty copies;
  // false while it cannot.
  virtual bool restore() { return !lost(); }
};

std::unique_ptr<Rasteriser> make_ref();
// threads: 0 = one for each core this process may run on.
std::unique_ptr<Rasteriser> make_fast(int threads = 0);

// The triangles of a primitive as vertex positions in the index stream. Odd triangles of a
// strip are taken as (i, i+2, i+1), so that all keep the strip's winding and the first
// vertex (the flat-shading colour) stays the oldest one.
inline uint32_t triangle_count(Primitive p, uint32_t n) {
  if (p == TRIANGLELIST) return n / 3;
  return n >= 3 ? n - 2 : 0;
}
inline void triangle_at(Primitive p, uint32_t i, uint32_t out[3]) {
  switch (p) {
    case TRIANGLELIST: out[0] = 3 * i; out[1] = 3 * i + 1; out[2] = 3 * i + 2; break;
    case TRIANGLESTRIP:
      if (i & 1) { out[0] = i;     out[1] = i + 2; out[2] = i + 1; }
      else       { out[0] = i;     out[1] = i + 1; out[2] = i + 2; }
      break;
    case TRIANGLEFAN: out[0] = 0; out[1] = i + 1; out[2] = i + 2; break;
  }
}

}  // namespace raster
