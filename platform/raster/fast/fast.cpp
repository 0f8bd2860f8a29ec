// The fast rasteriser: records draws and clears with copies of their vertices, indices and
// state; at flush() it sets the triangles up and bins them into tiles on every thread, then
// renders the tiles on every thread. All buffers keep their capacity from one flush to the
// next, so a steady frame allocates nothing. Which triangles cover which pixels is the shared
// set-up's (../setup.h); what a draw's state means to the kernels, draw_state.cpp's.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <sched.h>

#include "platform/raster/fast/draw_state.h"
#include "platform/raster/fast/fast.h"
#include "platform/raster/fast/pool.h"
#include "platform/raster/pixel.h"

namespace raster::fast {
namespace {

using setup::usable;

// Two lanes of doubles: every lane rounds as the scalar operation does.
typedef double Pair __attribute__((vector_size(16)));
typedef float FloatPair __attribute__((vector_size(8)));

inline Pair load_pair(const double* p) {
  Pair r;
  std::memcpy(&r, p, sizeof r);
  return r;
}

// Attributes of a vertex in double while clipping and snapping, in Attr order; a[A_Z] and
// a[A_RHW] repeat z and rhw so that every plane comes from the same loop. One spare slot
// pads the attributes to whole pairs.
constexpr int ATTR_SLOTS = A_COUNT + 1;
struct SetupVertex {
  double x, y, z, rhw;
  double a[ATTR_SLOTS];  // a[A_Q] = q; the others from A_U on are multiplied by q
  int64_t X, Y;          // x and y snapped to sub-pixels, worked out by snap()
};

// v / 255 for every byte, the same doubles the division gives.
constexpr auto UNIT = [] {
  std::array<double, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = i / 255.0;
  return t;
}();

void channels(uint32_t argb, double* out) {
  out[0] = UNIT[(argb >> 16) & 0xFF];
  out[1] = UNIT[(argb >> 8) & 0xFF];
  out[2] = UNIT[argb & 0xFF];
  out[3] = UNIT[argb >> 24];
}

// q is rhw when all three corners of the triangle have a usable one, else 1.
void make_vertex(const Vertex& v, double q, SetupVertex& s) {
  s.x = v.sx;
  s.y = v.sy;
  s.z = v.sz;
  s.rhw = v.rhw;
  s.a[A_Z] = s.z;
  s.a[A_RHW] = s.rhw;
  s.a[A_Q] = q;
  s.a[A_U] = v.tu * q;
  s.a[A_V] = v.tv * q;
  channels(v.diffuse, &s.a[A_DR]);
  channels(v.specular, &s.a[A_SR]);
  for (int k = A_DR; k < A_COUNT; ++k) s.a[k] *= q;
  s.a[A_COUNT] = 0;
  setup::snap_vertex(s);
}

// The flat-shading colours, diffuse then specular, as the kernels read them.
void flat_colours(const SetupVertex& s, float out[8]) {
  const Pair q = {s.a[A_Q], s.a[A_Q]};
  for (int k = 0; k < 8; k += 2) {
    const Pair c = load_pair(s.a + A_DR + k) / q;  // A_SR follows A_DA
    out[k] = static_cast<float>(c[0]);
    out[k + 1] = static_cast<float>(c[1]);
  }
}

// A recorded vertex converted once for the triangles that share it, in the perspective
// form; a triangle with a corner lacking a usable rhw converts its corners again with q = 1.
struct ConvertedVertex {
  SetupVertex v;
  float flat[8];
  uint32_t slot;  // the vertex in its draw's copy
  uint32_t draw;  // Run::draw_stamp of that draw; 0: empty
  bool finite;
  bool perspective;  // rhw > 0
};

// Converted vertices are cached by slot, direct-mapped: neighbouring triangles of a strip,
// fan or mesh mostly share recent vertices, and a draw of any size needs no more memory.
constexpr uint32_t VERTEX_CACHE = 1024;

// Flat colours divide by q four times a vertex, for draws that mostly never read them.
void convert(const Vertex& in, ConvertedVertex& out, bool flat) {
  out.finite = setup::finite(in);
  out.perspective = setup::perspective(in);
  if (!out.finite || !out.perspective) return;
  make_vertex(in, static_cast<double>(in.rhw), out.v);
  if (flat) flat_colours(out.v, out.flat);
}

// Default-initialises on resize and emplace_back, so that growing a buffer that is about to
// be written in full costs no zeroing.
template <typename T>
struct UninitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind { using other = UninitAllocator<U>; };
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) {}
  template <typename U>
  void construct(U* p) { ::new (static_cast<void*>(p)) U; }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
};

template <typename T>
using Buffer = std::vector<T, UninitAllocator<T>>;

enum CommandKind : uint8_t { CMD_DRAW, CMD_CLEAR };

struct Command {
  CommandKind kind;
  uint32_t index;  // into draws_ or clears_
};

// The vertices a draw can reach, copied at record time. Indexed draws copy either the span
// of vertices their indices cover (indices kept, rebased by vertex_base) or, when the
// indices are fewer than that span, the vertex each index names in stream order, which
// makes the record non-indexed; a strip over a whole model buffer then copies its own few
// vertices only. An index past the caller's vertices becomes a vertex with a NaN position,
// which drops its triangles just as the index would.
struct DrawRecord {
  uint32_t state;
  Primitive primitive;
  uint32_t first_vertex, vertex_count;  // the copy in vertices_
  uint32_t vertex_base, vertex_bound;   // indexed: vertex n is copy n - base; n >= bound is skipped
  uint32_t first_index, index_count;
  bool indexed;
  uint32_t triangles;  // an estimate of the work, for splitting the setup
};

// One thread's share of the setup: a contiguous run of commands, its triangles and bins.
// Entries are collected as (tile, entry) pairs in order, then sorted stably by tile into
// one array, so that no tile needs a list of its own.
struct Run {
  uint32_t first = 0, end = 0;
  Buffer<Triangle> triangles;
  std::vector<uint64_t> pairs;     // tile << 32 | entry
  std::vector<uint32_t> offsets;   // tile t's entries: sorted[offsets[t], offsets[t + 1])
  std::vector<uint32_t> sorted;
  std::vector<ConvertedVertex> cache;  // VERTEX_CACHE entries once the run has drawn
  uint32_t draw_stamp = 0;             // counts the draws set up, to tell their entries apart
};

// PREFETCHW where the processor has it. A plain prefetch fetches a line shared; the lines of
// the records were read by the other threads' tiles last frame, so each store would then wait
// again for the others' copies to be given up.
#if defined(__x86_64__) || defined(__i386__)
const bool HAS_PREFETCHW = [] {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 8));
}();

inline void prefetch_to_write(const char* p) {
  if (HAS_PREFETCHW)
    asm volatile("prefetchw %0" : : "m"(*p));
  else
    __builtin_prefetch(p, 1);
}
#else
inline void prefetch_to_write(const char* p) { __builtin_prefetch(p, 1); }
#endif

// The lines of img under tile j, fetched for writing. A tile's rows lie a pitch apart, too
// few of them for the processor to see the stride before the tile is done, so on a surface
// larger than the caches each row's first store would wait for its lines from memory.
void prefetch_tile(const Image& img, const TileJob& j) {
  if (!usable(img)) return;
  const intptr_t bpp = bytes_per_pixel(img.format);
  const int x1 = std::min(j.x1, img.width), y1 = std::min(j.y1, img.height);
  if (j.x0 >= x1) return;
  const char* first = reinterpret_cast<const char*>(img.pixels) + j.x0 * bpp;
  // From the first pixel's line to the last's, whatever the alignment.
  const intptr_t lead = reinterpret_cast<uintptr_t>(first) & 63, bytes = (x1 - j.x0) * bpp + lead;
  for (int y = j.y0; y < y1; ++y) {
    const char* row = first - lead + static_cast<intptr_t>(y) * img.pitch;
    for (intptr_t off = 0; off < bytes; off += 64) prefetch_to_write(row + off);
  }
}

// Whether any pixel centre of [x0, x1) x [y0, y1) lies inside every edge: each edge, being
// linear, is greatest over the box at one of its corners.
bool touches(const Triangle& t, int x0, int y0, int x1, int y1) {
  for (int i = 0; i < 3; ++i) {
    const int64_t x = t.a[i] >= 0 ? x1 - 1 : x0, y = t.b[i] >= 0 ? y1 - 1 : y0;
    if (t.a[i] * x + t.b[i] * y + t.c[i] < 0) return false;
  }
  return true;
}

// Keeps room for batches up to half as large again as the last, so that frames like it
// never allocate; growing to twice the size leaves slack before the next growth.
template <typename V>
void keep_headroom(V& v) {
  if (v.capacity() < v.size() + v.size() / 2) v.reserve(2 * v.size());
}

class FastRasteriser final : public Rasteriser {
 public:
  FastRasteriser(int threads, TileKernel kernel, uint32_t switches);
  void draw(const DrawCall& call) override;
  void clear(const ClearCall& call) override;
  void flush() override;
  void paced() override { paced_ = true; }
  // As the last flush drew: alone after a paced cheap frame.
  void share(Job job, void* context, uint32_t count) override { pool_.run(job, context, count, alone_); }
  const FlushStats& stats() const { return stats_; }

 private:
  bool accept_surfaces(const Image& target, const Image& depth);
  uint32_t add_state(const DrawCall& call);
  void setup_run(Run& run);
  void setup_draw(const DrawRecord& d, Run& run);
  void emit(const DrawState& ds, uint32_t state, const SetupVertex& a, const SetupVertex& b,
            const SetupVertex& c, const setup::SnappedTriangle& st, const float flat[8], bool flat_shade,
            Run& run);  // flat: nullptr when the draw never reads flat colours
  void bin_clear(uint32_t index, Run& run);
  void render(uint32_t job);
  void reset();

  TileKernel kernel_;
  uint32_t switches_;
  Pool pool_;

  // The surfaces of the current batch and the tile grid over them.
  Image target_{}, depth_{};
  int32_t grid_w_ = 0, grid_h_ = 0, tiles_x_ = 0, tiles_y_ = 0;

  std::vector<Command> commands_;
  std::vector<DrawRecord> draws_;
  Buffer<Vertex> vertices_;
  std::vector<uint16_t> indices_;
  std::vector<DrawState> states_;
  Fogs fogs_;
  std::vector<ClearRecord> clears_;
  std::vector<Rect> rects_;
  Textures textures_;

  Run runs_[MAX_RUNS];
  int run_count_ = 0;
  std::vector<TileJob> jobs_;
  Frame frame_;
  FlushStats stats_;
  bool paced_ = false;     // paced() since the last flush that drew
  bool alone_ = false;     // the last flush drew on the calling thread alone
  double last_work_ = 0;   // the last flush's milliseconds times its threads
};

// At the blank, a frame whose last flush cost less than this, in milliseconds times threads,
// goes to one thread: a quarter of the 60 Hz period leaves it most of the period even if
// it grows. Below it waking the pool and sharing the caches with it cost more processor
// time than the wait makes any use of.
constexpr double PACED_ALONE_MS = 1000.0 / 60 / 4;

FastRasteriser::FastRasteriser(int threads, TileKernel kernel, uint32_t switches)
    : kernel_(kernel), switches_(switches), pool_(threads) {}

// Starts a new batch when the surfaces change; the tile grid covers both surfaces.
bool FastRasteriser::accept_surfaces(const Image& target, const Image& depth) {
  // Most calls name the batch's own surfaces again, which the grid already covers.
  if (target == target_ && depth == depth_ && usable(target_)) return true;
  const bool t_ok = !usable(target) || !usable(target_) || target == target_;
  const bool d_ok = !usable(depth) || !usable(depth_) || depth == depth_;
  auto fits = [&](const Image& img) { return !usable(img) || (img.width <= grid_w_ && img.height <= grid_h_); };
  if (!commands_.empty() && !(t_ok && d_ok && fits(target) && fits(depth))) flush();
  if (usable(target) && !usable(target_)) target_ = target;
  if (usable(depth) && !usable(depth_)) depth_ = depth;
  const int32_t w = std::max(usable(target_) ? target_.width : 0, usable(depth_) ? depth_.width : 0);
  const int32_t h = std::max(usable(target_) ? target_.height : 0, usable(depth_) ? depth_.height : 0);
  if (w <= 0 || h <= 0) return false;
  if (w != grid_w_ || h != grid_h_) {
    grid_w_ = w;
    grid_h_ = h;
    tiles_x_ = (w + TILE - 1) >> TILE_SHIFT;
    tiles_y_ = (h + TILE - 1) >> TILE_SHIFT;
  }
  return true;
}

uint32_t FastRasteriser::add_state(const DrawCall& call) {
  states_.emplace_back();
  derive(call, textures_, fogs_, states_.back());
  return static_cast<uint32_t>(states_.size() - 1);
}

void FastRasteriser::draw(const DrawCall& call) {
  if (!setup::drawable(call)) return;
  const uint32_t count = setup::triangles(call.primitive, call.indices ? call.index_count : call.vertex_count);
  if (count == 0) return;
  // The span of vertices the indices reach; an index past the vertices reaches none.
  uint32_t lo = 0, span = 0;
  if (call.indices) {
    uint32_t min = UINT32_MAX, max = 0;
    for (uint32_t i = 0; i < call.index_count; ++i) {
      const uint32_t n = call.indices[i];
      if (n >= call.vertex_count) continue;
      min = std::min(min, n);
      max = std::max(max, n);
    }
    if (min == UINT32_MAX) return;  // every triangle would be skipped
    lo = min;
    span = max - min + 1;
  }
  if (!accept_surfaces(call.target, call.depth)) return;

  // Consecutive draws with the same state share one snapshot.
  uint32_t state;
  if (!states_.empty() && states_.back().state == call.state && states_.back().target == call.target &&
      states_.back().depth == call.depth)
    state = static_cast<uint32_t>(states_.size() - 1);
  else
    state = add_state(call);

  DrawRecord d;
  d.state = state;
  d.primitive = call.primitive;
  d.first_vertex = static_cast<uint32_t>(vertices_.size());
  d.vertex_base = 0;
  d.first_index = static_cast<uint32_t>(indices_.size());
  d.index_count = 0;
  d.indexed = false;
  d.triangles = count;
  if (call.indices == nullptr) {
    // Vertices past the last triangle's are never read.
    const uint32_t used = call.primitive == TRIANGLELIST ? 3 * count : count + 2;
    d.vertex_count = d.vertex_bound = used;
    vertices_.insert(vertices_.end(), call.vertices, call.vertices + used);
  } else if (call.index_count < span) {
    d.vertex_count = d.vertex_bound = call.index_count;
    const size_t at = vertices_.size();
    vertices_.resize(at + call.index_count);
    Vertex* out = vertices_.data() + at;
    Vertex missing{};
    missing.sx = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t i = 0; i < call.index_count; ++i) {
      const uint16_t n = call.indices[i];
      out[i] = n < call.vertex_count ? call.vertices[n] : missing;
    }
  } else {
    d.indexed = true;
    d.vertex_base = lo;
    d.vertex_bound = call.vertex_count;
    d.vertex_count = span;
    d.index_count = call.index_count;
    vertices_.insert(vertices_.end(), call.vertices + lo, call.vertices + lo + span);
    indices_.insert(indices_.end(), call.indices, call.indices + call.index_count);
  }
  commands_.push_back({CMD_DRAW, static_cast<uint32_t>(draws_.size())});
  draws_.push_back(d);
}

void FastRasteriser::clear(const ClearCall& call) {
  const bool colour = setup::clears_colour(call);
  const bool depth = setup::clears_depth(call);
  if (call.rects == nullptr || call.rect_count == 0 || !(colour || depth)) return;
  if (!accept_surfaces(colour ? call.target : Image{}, depth ? call.depth : Image{})) return;
  ClearRecord c;
  c.flags = (colour ? uint32_t(CLEAR_TARGET) : 0u) | (depth ? uint32_t(CLEAR_ZBUFFER) : 0u);
  if (colour) {
    c.target = call.target;
    c.colour_raw = encode_rounded(call.target.format, call.color);
    c.target_bpp = bytes_per_pixel(call.target.format);
  }
  if (depth) {
    c.depth = call.depth;
    c.depth_raw = encode_depth(call.depth.format, call.z);
    c.depth_bpp = bytes_per_pixel(call.depth.format);
    c.depth_max = depth_max(call.depth.format);
  }
  c.first_rect = static_cast<uint32_t>(rects_.size());
  c.rect_count = call.rect_count;
  rects_.insert(rects_.end(), call.rects, call.rects + call.rect_count);
  commands_.push_back({CMD_CLEAR, static_cast<uint32_t>(clears_.size())});
  clears_.push_back(c);
}

void FastRasteriser::bin_clear(uint32_t index, Run& run) {
  const ClearRecord& c = clears_[index];
  const uint32_t entry = CLEAR_BIT | index;
  for (uint32_t i = 0; i < c.rect_count; ++i) {
    const Rect& r = rects_[c.first_rect + i];
    const int x0 = std::max(r.x1, 0), y0 = std::max(r.y1, 0);
    const int x1 = std::min(r.x2, grid_w_), y1 = std::min(r.y2, grid_h_);
    if (x0 >= x1 || y0 >= y1) continue;
    for (int ty = y0 >> TILE_SHIFT; ty <= (y1 - 1) >> TILE_SHIFT; ++ty) {
      for (int tx = x0 >> TILE_SHIFT; tx <= (x1 - 1) >> TILE_SHIFT; ++tx) {
        run.pairs.push_back(static_cast<uint64_t>(ty * tiles_x_ + tx) << 32 | entry);
      }
    }
  }
}

void FastRasteriser::emit(const DrawState& ds, uint32_t state, const SetupVertex& va,
                          const SetupVertex& vb, const SetupVertex& vc, const setup::SnappedTriangle& st,
                          const float flat[8], bool flat_shade, Run& run) {
  const SetupVertex* v[3] = {&va, &vb, &vc};
  const double one = setup::SUBPIXEL;
  // Built in place: the record is large and every field is written below.
  const uint32_t index = static_cast<uint32_t>(run.triangles.size());
  Triangle& t = run.triangles.emplace_back();
  // The records outgrow the cache between frames; fetch the next one's lines while this one
  // is worked out, so that its stores do not wait for memory.
  if (run.triangles.capacity() - run.triangles.size() >= 2) {
    const char* next = reinterpret_cast<const char*>(&t + 2);
    for (size_t b = 0; b < sizeof(Triangle); b += 64) prefetch_to_write(next + b);
  }
  t.minx = st.box.x0;
  t.miny = st.box.y0;
  t.maxx = st.box.x1;
  t.maxy = st.box.y1;
  t.top_left = 0;
  for (int i = 0; i < 3; ++i) {
    const setup::Edge& e = st.edge[i];
    t.a[i] = e.a;
    t.b[i] = e.b;
    t.c[i] = e.c;
    if (e.top_left) t.top_left = static_cast<uint8_t>(t.top_left | 1u << i);
  }
  if (!(switches_ & SWITCH_LATE_RECIPROCALS)) edge_reciprocals(t, t.inv_a);
  double fx[3], fy[3];
  for (int i = 0; i < 3; ++i) {
    fx[i] = st.X[i] / one;
    fy[i] = st.Y[i] / one;
  }
  const double det = static_cast<double>(st.area) / (one * one);
  const double x10 = fx[1] - fx[0], x20 = fx[2] - fx[0], y10 = fy[1] - fy[0], y20 = fy[2] - fy[0];
  // Planes are anchored at the first covered pixel's corner of the bounding box, not at a
  // vertex that may lie far off screen: offsets from it stay small enough for floats.
  t.x0 = t.minx;
  t.y0 = t.miny;
  const double ox = t.x0 - fx[0], oy = t.y0 - fy[0];
  const Pair det2 = {det, det}, x10_2 = {x10, x10}, x20_2 = {x20, x20}, y10_2 = {y10, y10}, y20_2 = {y20, y20};
  const Pair ox2 = {ox, ox}, oy2 = {oy, oy};
  // Depth is quantised from the double plane and is divided exactly; the others end as
  // floats, and a last-bit difference of the double almost never survives that rounding.
  const Pair inv_det2 = 1.0 / det2;
  // Specular is read by the generic stages, by specular itself and by fog from the vertices;
  // the common textured draw with table fog reads none of it.
  const bool specular = !(switches_ & SWITCH_UNREAD_PLANES) || !ds.simple_stage || ds.state.specularenable ||
                        (ds.fog && ds.state.fogtablemode == FOG_NONE);
  static_assert(A_SG % 2 == 0 && A_SA == A_COUNT - 1, "the specular planes past A_SR are whole pairs");
  for (int k = 0; k < ATTR_SLOTS; k += 2) {
    if (k >= A_SG && !specular) {
      t.plane[k] = {};
      if (k + 1 < A_COUNT) t.plane[k + 1] = {};
      continue;
    }
    const Pair a0 = load_pair(v[0]->a + k), a1 = load_pair(v[1]->a + k), a2 = load_pair(v[2]->a + k);
    const Pair nx = (a1 - a0) * y20_2 - (a2 - a0) * y10_2, ny = x10_2 * (a2 - a0) - x20_2 * (a1 - a0);
    const Pair dx = k == A_Z ? nx / det2 : nx * inv_det2;
    const Pair dy = k == A_Z ? ny / det2 : ny * inv_det2;
    const Pair at = a0 + dx * ox2 + dy * oy2;
    static_assert(A_Z % 2 == 0, "depth is the first lane of its pair");
    if (k == A_Z) {
      t.z_at = at[0];
      t.z_dx = dx[0];
      t.z_dy = dy[0];
    }
    const FloatPair fat = __builtin_convertvector(at, FloatPair), fdx = __builtin_convertvector(dx, FloatPair),
                    fdy = __builtin_convertvector(dy, FloatPair);
    t.plane[k] = {fat[0], fdx[0], fdy[0]};
    if (k + 1 < A_COUNT) t.plane[k + 1] = {fat[1], fdx[1], fdy[1]};
  }
  t.area = static_cast<double>(st.area);
  for (int i = 0; i < 3; ++i) t.z[i] = v[i]->z;
  {
    // Bounds, each generous, on how far the plane strays from the reference's weights at a
    // covered pixel: the slopes' rounding (the cross products cancel on thin triangles) over
    // the offsets from the anchor, the anchor's rounding, the evaluation's and the weights'.
    constexpr double EPS = std::numeric_limits<double>::epsilon();
    const double dz10 = std::fabs(t.z[1] - t.z[0]), dz20 = std::fabs(t.z[2] - t.z[0]);
    const double adet = std::fabs(det);
    const double sx = 4 * EPS * (dz10 * std::fabs(y20) + dz20 * std::fabs(y10)) / adet + 2 * EPS * std::fabs(t.z_dx);
    const double sy = 4 * EPS * (dz10 * std::fabs(x20) + dz20 * std::fabs(x10)) / adet + 2 * EPS * std::fabs(t.z_dy);
    const double w = t.maxx - t.minx + TILE, h = t.maxy - t.miny + TILE;
    const bool tiled = t.maxx - t.minx > TILE || t.maxy - t.miny > TILE;
    const double reach_x = tiled ? TILE : w, reach_y = tiled ? TILE : h;
    const double zs = std::fabs(t.z[0]) + std::fabs(t.z[1]) + std::fabs(t.z[2]);
    double err = sx * reach_x + sy * reach_y + 4 * EPS * (zs + std::fabs(t.z_at) + std::fabs(t.z_dx) * w + std::fabs(t.z_dy) * h);
    if (!tiled) err += 4 * EPS * (std::fabs(t.z[0]) + std::fabs(t.z_dx * ox) + std::fabs(t.z_dy * oy));
    err *= 2;
    t.z_err = static_cast<float>(err) * 1.001f;
    // Past a quarter of a step every value would be taken from the weights anyway.
    t.exact_z = ds.depth_test && !(err * ds.depth_max < 0.25);
  }
  t.z_min = std::min({t.z[0], t.z[1], t.z[2]});
  if (flat) {
    for (int k = 0; k < 4; ++k) {
      t.flat_diffuse[k] = flat[k];
      t.flat_specular[k] = flat[4 + k];
    }
  }
  t.flat = flat_shade;
  t.q_is_rhw = v[0]->a[A_Q] == v[0]->rhw && v[1]->a[A_Q] == v[1]->rhw && v[2]->a[A_Q] == v[2]->rhw;
  t.state = state;

  const int tx0 = t.minx >> TILE_SHIFT, tx1 = (t.maxx - 1) >> TILE_SHIFT;
  const int ty0 = t.miny >> TILE_SHIFT, ty1 = (t.maxy - 1) >> TILE_SHIFT;
  // A triangle over several tiles may miss some of its box's (half of a screen-sized quad's
  // box is the other half's): those get no entry, where a scan would find nothing to draw.
  const bool one_tile = tx0 == tx1 && ty0 == ty1;
  for (int ty = ty0; ty <= ty1; ++ty) {
    for (int tx = tx0; tx <= tx1; ++tx) {
      if (!one_tile && !touches(t, std::max(tx << TILE_SHIFT, t.minx), std::max(ty << TILE_SHIFT, t.miny),
                                std::min((tx + 1) << TILE_SHIFT, t.maxx), std::min((ty + 1) << TILE_SHIFT, t.maxy)))
        continue;
      run.pairs.push_back(static_cast<uint64_t>(ty * tiles_x_ + tx) << 32 | index);
    }
  }
}

void FastRasteriser::setup_draw(const DrawRecord& d, Run& run) {
  const DrawState& ds = states_[d.state];
  const State& st = ds.state;
  if (ds.scissor.empty()) return;
  const Vertex* verts = vertices_.data() + d.first_vertex;
  const uint16_t* idx = d.indexed ? indices_.data() + d.first_index : nullptr;
  const bool flat = st.shademode == SHADE_FLAT;
  const bool need_flat = flat || !(switches_ & SWITCH_FLAT_WHEN_FLAT);

  if (run.cache.empty()) run.cache.resize(VERTEX_CACHE, ConvertedVertex{});
  if (++run.draw_stamp == 0) {
    for (ConvertedVertex& e : run.cache) e.draw = 0;
    run.draw_stamp = 1;
  }
  const uint32_t stamp = run.draw_stamp;
  ConvertedVertex* cache = run.cache.data();
  auto fetch = [&](uint32_t n) -> const ConvertedVertex* {
    ConvertedVertex& e = cache[n & (VERTEX_CACHE - 1)];
    if (e.draw != stamp || e.slot != n) {
      e.draw = stamp;
      e.slot = n;
      convert(verts[n], e, need_flat);
    }
    return &e;
  };

  for (uint32_t i = 0; i < d.triangles; ++i) {
    uint32_t slot[3];
    if (!setup::corners(d.primitive, i, idx, d.vertex_base, d.vertex_bound, d.vertex_count, slot)) continue;
    const ConvertedVertex* c[3] = {fetch(slot[0]), fetch(slot[1]), fetch(slot[2])};
    ConvertedVertex own[2];
    if (c[0]->slot != slot[0] || c[1]->slot != slot[1]) {
      // Corners that share a cache entry: the later ones took it over.
      for (int k = 0; k < 2; ++k) {
        convert(verts[slot[k]], own[k], need_flat);
        c[k] = &own[k];
      }
    }
    if (!c[0]->finite || !c[1]->finite || !c[2]->finite) continue;
    const SetupVertex* sv[3];
    const float* flat_c;
    SetupVertex linear[3];
    float linear_flat[8];
    if (c[0]->perspective && c[1]->perspective && c[2]->perspective) {
      for (int k = 0; k < 3; ++k) sv[k] = &c[k]->v;
      flat_c = c[0]->flat;
    } else {
      for (int k = 0; k < 3; ++k) {
        make_vertex(verts[slot[k]], 1.0, linear[k]);
        sv[k] = &linear[k];
      }
      if (need_flat) flat_colours(linear[0], linear_flat);
      flat_c = linear_flat;
    }
    if (!need_flat) flat_c = nullptr;
    setup::triangle(*sv[0], *sv[1], *sv[2], st, ds.scissor,
                    [&](const SetupVertex& a, const SetupVertex& b, const SetupVertex& c,
                        const setup::SnappedTriangle& snapped) {
                      emit(ds, d.state, a, b, c, snapped, flat_c, flat, run);
                    });
  }
}

void FastRasteriser::setup_run(Run& run) {
  keep_headroom(run.triangles);
  keep_headroom(run.pairs);
  run.triangles.clear();
  run.pairs.clear();
  for (uint32_t i = run.first; i < run.end; ++i) {
    const Command& c = commands_[i];
    if (c.kind == CMD_DRAW)
      setup_draw(draws_[c.index], run);
    else
      bin_clear(c.index, run);
  }
  const size_t tiles = static_cast<size_t>(tiles_x_) * tiles_y_;
  run.offsets.assign(tiles + 1, 0);
  for (const uint64_t p : run.pairs) ++run.offsets[(p >> 32) + 1];
  for (size_t t = 0; t < tiles; ++t) run.offsets[t + 1] += run.offsets[t];
  keep_headroom(run.sorted);
  run.sorted.resize(run.pairs.size());
  // offsets[t] walks forward while filling and ends at tile t + 1's start; shift back after.
  for (const uint64_t p : run.pairs) run.sorted[run.offsets[p >> 32]++] = static_cast<uint32_t>(p);
  for (size_t t = tiles; t > 0; --t) run.offsets[t] = run.offsets[t - 1];
  run.offsets[0] = 0;
}

void FastRasteriser::flush() {
  if (commands_.empty()) {
    stats_ = FlushStats{};
    return;
  }

  const bool alone = paced_ && (switches_ & SWITCH_PACED_ALONE) && last_work_ < PACED_ALONE_MS;
  paced_ = false;
  const int threads = alone ? 1 : pool_.threads();
  alone_ = alone;

  // Split the commands into runs of about equal triangle counts, one a thread.
  uint64_t total = 0;
  for (const Command& c : commands_) total += c.kind == CMD_DRAW ? draws_[c.index].triangles : 1;
  run_count_ = std::min<int>({threads, MAX_RUNS, static_cast<int>(commands_.size())});
  if (total < 64) run_count_ = 1;
  {
    uint64_t acc = 0;
    int r = 0;
    runs_[0].first = 0;
    for (uint32_t i = 0; i < commands_.size(); ++i) {
      const Command& c = commands_[i];
      acc += c.kind == CMD_DRAW ? draws_[c.index].triangles : 1;
      if (r + 1 < run_count_ && acc * run_count_ >= total * (r + 1)) {
        runs_[r].end = i + 1;
        runs_[++r].first = i + 1;
      }
    }
    runs_[r].end = static_cast<uint32_t>(commands_.size());
    run_count_ = r + 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  pool_.run([](void* self, uint32_t i) {
    auto* me = static_cast<FastRasteriser*>(self);
    me->setup_run(me->runs_[i]);
  }, this, static_cast<uint32_t>(run_count_), alone);
  const auto t1 = std::chrono::steady_clock::now();

  jobs_.clear();
  for (int ty = 0; ty < tiles_y_; ++ty) {
    for (int tx = 0; tx < tiles_x_; ++tx) {
      TileJob job;
      job.x0 = tx * TILE;
      job.y0 = ty * TILE;
      job.x1 = std::min(job.x0 + TILE, grid_w_);
      job.y1 = std::min(job.y0 + TILE, grid_h_);
      job.run_count = 0;
      job.switches = switches_;
      job.fragments = 0;
      for (int r = 0; r < run_count_; ++r) {
        const Run& run = runs_[r];
        const size_t t = static_cast<size_t>(ty) * tiles_x_ + tx;
        const uint32_t begin = run.offsets[t], end = run.offsets[t + 1];
        if (begin == end) continue;
        job.runs[job.run_count++] = {run.triangles.data(), run.sorted.data() + begin, end - begin};
      }
      if (job.run_count) jobs_.push_back(job);
    }
  }
  frame_.states = states_.data();
  frame_.clears = clears_.data();
  frame_.rects = rects_.data();
  pool_.run([](void* self, uint32_t i) { static_cast<FastRasteriser*>(self)->render(i); }, this,
            static_cast<uint32_t>(jobs_.size()), alone);
  const auto t2 = std::chrono::steady_clock::now();
  stats_ = FlushStats{};
  stats_.setup_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  stats_.raster_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
  for (int r = 0; r < run_count_; ++r) stats_.triangles += runs_[r].triangles.size();
  for (const TileJob& j : jobs_) stats_.fragments += j.fragments;
  stats_.threads = threads;
  last_work_ = (stats_.setup_ms + stats_.raster_ms) * threads;
  reset();
}

void FastRasteriser::render(uint32_t job) {
  // The next job is most often this thread's next tile: its lines arrive while this one draws.
  if ((switches_ & SWITCH_PREFETCH_TILES) && job + 1 < jobs_.size()) {
    prefetch_tile(target_, jobs_[job + 1]);
    prefetch_tile(depth_, jobs_[job + 1]);
  }
  kernel_(frame_, jobs_[job]);
}

void FastRasteriser::reset() {
  keep_headroom(commands_);
  keep_headroom(draws_);
  keep_headroom(vertices_);
  keep_headroom(indices_);
  keep_headroom(states_);
  keep_headroom(clears_);
  keep_headroom(rects_);
  keep_headroom(jobs_);
  commands_.clear();
  draws_.clear();
  vertices_.clear();
  indices_.clear();
  states_.clear();
  clears_.clear();
  rects_.clear();
  fogs_.next_batch();
  textures_.next_batch();
  target_ = Image{};
  depth_ = Image{};
}

// The cores this process may run on: under taskset or a container's cpuset that is fewer
// than the machine has, and more threads than cores only take turns.
int usable_cores() {
#ifdef __EMSCRIPTEN__
#ifndef __EMSCRIPTEN_PTHREADS__
  return 1;  // a page that is not cross-origin isolated has no shared memory
#endif
  // The page's worker pool is made this size before the program starts.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#endif
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

FlushStats last_flush_stats(const Rasteriser& r) {
  const auto* f = dynamic_cast<const FastRasteriser*>(&r);
  return f ? f->stats() : FlushStats{};
}

std::unique_ptr<Rasteriser> make_fast_with(int threads, TileKernel kernel, uint32_t switches) {
  if (threads <= 0) threads = usable_cores();
  threads = std::min(threads, MAX_RUNS);
  return std::make_unique<FastRasteriser>(threads, kernel ? kernel : pick_kernel(), switches);
}

}  // namespace raster::fast

namespace raster {

std::unique_ptr<Rasteriser> make_fast(int threads) { return fast::make_fast_with(threads, nullptr); }

}  // namespace raster
