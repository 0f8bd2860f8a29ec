// The fast rasteriser's records: what set-up writes and the tile kernels read. A draw's
// state as the kernels read it (DrawState, with its textures and fog), a triangle set up
// (Triangle: edges, planes, the depth plane's error bound), a clear, and a tile's job (its
// bins of entries). Written by the recorder and set-up (record.cpp, planes.cpp, bins.cpp),
// read by the kernels (kernel.h, compiled once a lane width).
//
// draw() records; flush() sets each triangle up (the shared set-up of ../setup.h, then
// attribute planes) and bins it into the screen tiles it touches, then renders the tiles in
// parallel. Within a tile the bin keeps draw order, so clears and draws stay in the order
// given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/raster/fast/fast.h"
#include "platform/raster/fast/plan.h"
#include "platform/raster/raster.h"
#include "platform/raster/setup.h"

namespace raster::fast {

// Tiles are square; the size is a multiple of every lane width, so a lane group never
// straddles two tiles and a worker never writes a pixel another worker owns.
constexpr int TILE_SHIFT = 6;
constexpr int TILE = 1 << TILE_SHIFT;

constexpr int FOG_TABLE_SIZE = 1024;

// A texture as the kernels read it: 32-bit texels, 0xAARRGGBB.
struct Texture {
  const uint32_t* texels = nullptr;  // nullptr: no texture bound
  int32_t width = 0, height = 0;
  int32_t pitch = 0;                 // in texels
  uint32_t alpha_or = 0;             // 0xFF000000 for formats without alpha
  // Power-of-two width, height and pitch under WRAP or MIRROR: addressing by bit operations.
  bool fast_address = false;
  int32_t log2w = 0, log2h = 0, log2pitch = 0;
  // The same texels in 4 x 4 blocks of one cache line each, row of blocks after row of
  // blocks, where the texture is widened, at least 4 x 4 and of power-of-two sizes; read
  // only under fast addressing. The four texels of a bilinear sample then mostly share a
  // line. nullptr: gather from `texels`.
  const uint32_t* blocks = nullptr;
};

// What a fog is built from: the state's fog fields.
struct FogKey {
  uint32_t mode = FOG_NONE;
  bool on_w = false;
  float start = 0, end = 1, density = 1;
  uint32_t rgb = 0;  // the fog colour as given, alpha cleared
  bool operator==(const FogKey&) const = default;
};

// Fog factor as a function of depth d. A table when one is exact enough, else the formula.
struct Fog : FogKey {
  float linear_scale = 0;  // 1 / (end - start)
  float colour[3] = {0, 0, 0};
  bool use_table = false;
  float table_origin = 0, table_scale = 0;  // index = (d - origin) * scale
  float table[FOG_TABLE_SIZE + 1] = {};
};

// The state snapshot of one draw with what the kernels derive from it.
struct DrawState {
  State state;
  Image target, depth;
  bool depth_test = false;  // ZENABLE with a usable depth buffer
  // Pixel layouts, worked out once: {alpha, red, green, blue} bits and shifts of the target.
  int32_t target_bpp = 0, depth_bpp = 0;
  int32_t bits[4] = {}, shift[4] = {};
  float channel_max[4] = {};  // (1 << bits) - 1 of each, as a float
  uint32_t depth_max = 0;
  bool depth_whole = false;  // depth fills its pixel's every bit: a write keeps nothing old
  setup::Box scissor{};  // target, depth and viewport
  Texture textures[MAX_STAGES];
  int stage_count = 0;   // stages evaluated before the first disabled colour op
  bool fog = false;      // table fog applies
  const Fog* fog_table = nullptr;
  float tfactor[4] = {};  // r, g, b, a in [0, 1]
  bool needs_texcoords = false;
  bool needs_alpha = true;   // some step reads the fragment's alpha
  // Blending that changes anything: SRCALPHA over INVSRCALPHA from an alpha that is always
  // 1 (an opaque texture's, selected) replaces the pixel exactly, as no blending does.
  bool blend = false;
  // The common single textured stage: MODULATE(TEXTURE, DIFFUSE or CURRENT).
  bool simple_stage = false;
  uint8_t simple_alpha = 0;  // SIMPLE_ALPHA_*
  Plan plan;  // from all of the above, last (plan.cpp)
};

enum : uint8_t { SIMPLE_ALPHA_DIFFUSE, SIMPLE_ALPHA_TEXTURE, SIMPLE_ALPHA_MODULATE };

// One attribute as a plane over the screen: value(x, y) = at + dx * (x - x0) + dy * (y - y0),
// where (x0, y0) is the triangle's anchor pixel and (x, y) a pixel centre.
struct Plane {
  float at, dx, dy;
};

// Attribute slots. Colours and texture coordinates are divided by w (multiplied by rhw)
// so that a linear plane in screen space gives perspective-correct values after * w.
// Q is rhw, or 1 when some vertex has no usable rhw; the others but Z and RHW are
// multiplied by Q.
enum Attr { A_Z, A_RHW, A_Q, A_U, A_V, A_DR, A_DG, A_DB, A_DA, A_SR, A_SG, A_SB, A_SA, A_COUNT };

struct alignas(64) Triangle {
  // The first cache line holds what a tile reads of every triangle it is handed, most of
  // them turned away whole by the depth bound; the records outgrow the caches.
  uint32_t state;  // index into the draw states
  int32_t minx, miny, maxx, maxy;  // covered pixels lie in [minx, maxx) x [miny, maxy)
  int32_t x0, y0;                  // anchor of the planes: the top-left of the covered box
  // Depth from the edge values as barycentric weights, the reference's own arithmetic, on
  // every pixel: the plane's error bound (z_err) is too wide to tell any stored value.
  bool exact_z;
  uint8_t top_left;                // bit i: edge i keeps its centre pixels (no bias in c)
  bool flat;
  bool q_is_rhw;  // perspective: 1 / q is also the w fog reads
  double z_at, z_dx, z_dy;         // depth in double: it is quantised and compared exactly
  double z_min;                    // the least of z
  // Edge functions in fixed point: e(x, y) = a * x + b * y + c at pixel (x, y), with the
  // fill-rule bias folded into c; a pixel is covered when all three are >= 0.
  int64_t a[3], b[3], c[3];
  double inv_a[3];  // 1 / a (0 where a is), to estimate where a row's span ends; unset under SWITCH_LATE_RECIPROCALS
  double area;                     // twice the snapped area, fixed point
  double z[3];
  Plane plane[A_COUNT];
  // How far the depth plane may stray from the reference's weights within a tile, once
  // anchored at one of its pixels (by the reference's arithmetic where the box is wider or
  // taller than a tile, else at x0, y0): stored values within this of a rounding tie are
  // taken from the weights.
  float z_err;
  float flat_diffuse[4], flat_specular[4];  // r, g, b, a of the first vertex; flat draws only under SWITCH_FLAT_WHEN_FLAT
};
static_assert(offsetof(Triangle, z_min) + sizeof(double) <= 64, "one cache line");
static_assert(sizeof(Triangle) <= 6 * 64, "six cache lines");

// 1 / a of each edge, 0 where a is: a row's span is estimated from them, then settled
// exactly. Internal linkage: set-up and the tile kernels are built with different
// instruction sets, and the linker must not pick one copy for both.
namespace {
inline void edge_reciprocals(const Triangle& t, double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = t.a[i] != 0 ? 1.0 / static_cast<double>(t.a[i]) : 0.0;
}
}  // namespace

struct ClearRecord {
  uint32_t flags = 0;
  uint32_t colour_raw = 0;  // already encoded in the target's format
  uint32_t depth_raw = 0;   // already encoded in the depth format
  Image target, depth;
  int32_t target_bpp = 0, depth_bpp = 0;
  uint32_t depth_max = 0;
  uint32_t first_rect = 0, rect_count = 0;
};

// One tile's worth of work: its pixel rectangle and its bin of entries.
// An entry is a triangle index, or a clear index with CLEAR_BIT set.
constexpr uint32_t CLEAR_BIT = 0x80000000u;

struct Frame {
  const DrawState* states = nullptr;
  const ClearRecord* clears = nullptr;
  const Rect* rects = nullptr;
};

// Set-up runs in parallel over contiguous runs of the recorded commands, one run a thread
// (MAX_RUNS, fast.h); each run keeps its own triangles and bins, and a tile walks the runs
// in order.

struct RunBin {
  const Triangle* triangles;
  const uint32_t* entries;
  uint32_t count;
};

// A cache line of its own: two threads draw neighbouring tiles at once.
struct alignas(64) TileJob {
  int32_t x0, y0, x1, y1;
  RunBin runs[MAX_RUNS];
  int run_count;
  uint32_t switches;   // Switch bits (plan.h): the optimisations in use
  uint64_t fragments;  // covered pixels that reached the depth test, counted by the kernel
};

}  // namespace raster::fast
