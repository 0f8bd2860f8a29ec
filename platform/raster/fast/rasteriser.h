// The fast rasteriser as a Rasteriser, and what its stages share: draw() and clear() record
// (record.cpp); flush() sets each run of commands up into triangles with their planes
// (planes.cpp), bins them into tiles (bins.cpp), then renders the tiles and paces the frame
// (frame.cpp). All buffers keep their capacity from one flush to the next, so a steady
// frame allocates nothing. Which triangles cover which pixels is the shared set-up's
// (../setup.h); what a draw's state means to the kernels, draw_state.cpp's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/raster/fast/draw_state.h"
#include "platform/raster/fast/pool.h"
#include "platform/raster/fast/records.h"

namespace raster::fast {

// Attributes of a vertex in double while clipping and snapping, in Attr order; a[A_Z] and
// a[A_RHW] repeat z and rhw so that every plane comes from the same loop. One spare slot
// pads the attributes to whole pairs.
constexpr int ATTR_SLOTS = A_COUNT + 1;
struct SetupVertex {
  double x, y, z, rhw;
  double a[ATTR_SLOTS];  // a[A_Q] = q; the others from A_U on are multiplied by q
  int64_t X, Y;          // x and y snapped to sub-pixels, worked out by snap()
};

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
inline const bool HAS_PREFETCHW = [] {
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
  // Recording (record.cpp).
  bool accept_surfaces(const Image& target, const Image& depth);
  uint32_t add_state(const DrawCall& call);
  // Set-up of one draw's triangles into planes (planes.cpp).
  void setup_draw(const DrawRecord& d, Run& run);
  // One thread's run of commands set up and binned into tiles (bins.cpp).
  void setup_run(Run& run);
  void bin_clear(uint32_t index, Run& run);
  // The frame: tiles rendered on the pool, then the batch's buffers emptied (frame.cpp).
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

}  // namespace raster::fast
