// Deferred depth-first colour: opaque draws drawn depth first, then shaded once a pixel.
#pragma once

#include "platform/raster/fast/kernel/triangle.h"

namespace raster::fast {
namespace {

// Draws that replace a pixel's colour outright wherever they pass the depth test leave at
// each pixel the colour of the last fragment that passed there, whatever was drawn before
// it. Drawn depth first, each triangle naming itself in an owner map where it passes, then
// colour only where the map still names it, they leave the very same pixels, and each pixel
// is shaded once instead of once a nearer fragment (the model copies overlap many deep).
// Where the order cannot change what is left (Deferred::sortable), the depth pass takes the
// triangles nearest first, so that the depth bound turns the hidden ones away.
// A draw that starts with a triangle of one q, facing the screen as a layer does, is drawn
// whole: layers seldom lie many deep, and have a faster path of their own.
inline bool deferrable(const DrawState& s, const Triangle& first) {
  return (s.plan.may & SWITCH_DEFERRED) && !constant(first.plane[A_Q]);
}

// The deferred draws of a tile: their depth drawn, their colour still to draw.
template <int N>
struct Deferred {
  // Groups a triangle can pass in within one tile, at most.
  static constexpr uint32_t TRIANGLE_HITS = TILE * TILE / N;
  static constexpr uint32_t MAX_HITS = 4096;
  static_assert(MAX_HITS >= TRIANGLE_HITS);
  uint32_t hit_count = 0;
  const DrawState* first = nullptr;  // of the first deferred draw; nullptr: none
  bool map_clear = false;            // the map holds no id of this tile's
  alignas(64) uint32_t ids[TILE * TILE];
  Hit hits[MAX_HITS];
  static constexpr uint32_t MAX_PENDING = 2048;
  uint32_t pending_count = 0;
  const DrawState* pending_state = nullptr;  // of the last draw waiting
  uint64_t pending[MAX_PENDING];             // the nearest corner's depth above, the id below
  uint64_t sorted[MAX_PENDING];              // pending, nearest first

  // A triangle's id: its bin above ENTRY_BITS, its entry plus one below; 0 is none.
  static constexpr int ENTRY_BITS = 28;
  static_assert(MAX_RUNS <= 1 << (32 - ENTRY_BITS));
  static uint32_t id(uint32_t run, uint32_t entry) { return (run << ENTRY_BITS) + entry + 1; }
  static bool fits(const RunBin& bin) { return bin.count < (1u << ENTRY_BITS) - 1; }
  static const Triangle& triangle(const TileJob& job, uint32_t id) {
    const RunBin& bin = job.runs[id >> ENTRY_BITS];
    return bin.triangles[bin.entries[(id & ((1u << ENTRY_BITS) - 1)) - 1]];
  }

  Image map(const TileJob& job) {
    return {reinterpret_cast<uint8_t*>(ids), TILE * 4, job.x1 - job.x0, job.y1 - job.y0, Format::X8R8G8B8};
  }
  // The owner map names pixels of one target. (Each draw's depth test runs in the depth
  // pass, in order, on whichever depth buffer it names.)
  bool accepts(const DrawState& s) const { return first == nullptr || same_target(*first, s); }

  // The depth of entries [from, to) of bin `run`, a draw of state s.
  void add(const Frame& f, TileJob& job, DepthBound& bound, uint32_t run, uint32_t from, uint32_t to,
           const DrawState& s) {
    if (!map_clear) {
      std::memset(ids, 0, sizeof ids);
      map_clear = true;
    }
    if (first == nullptr) first = &s;
    const RunBin& bin = job.runs[run];
    if (sortable(s)) {
      for (uint32_t i = from; i < to; ++i) {
        if (pending_count == MAX_PENDING) draw_pending(f, job, bound);
        const Triangle& t = bin.triangles[bin.entries[i]];
        const float z = static_cast<float>(t.z_min);
        uint32_t key = 0;
        if (z > 0.0f) std::memcpy(&key, &z, sizeof key);  // positive floats order as their bits
        pending[pending_count++] = uint64_t{key} << 32 | id(run, i);
      }
      pending_state = &s;
      return;
    }
    draw_pending(f, job, bound);
    Owner o{map(job), 0, hits, &hit_count};
    for (uint32_t i = from; i < to; ++i) {
      // The colour drawn so far leaves room for the next triangle's groups.
      if (hit_count > MAX_HITS - TRIANGLE_HITS) {
        colour(f, job, bound);
        first = &s;
      }
      if (i + 1 < to) prefetch(bin.triangles[bin.entries[i + 1]]);
      o.id = id(run, i);
      draw_triangle<N, Pass::DEPTH>(s, bin.triangles[bin.entries[i]], job, bound, o);
    }
  }

  // Whether s's triangles may join those waiting: under LESS or LESSEQUAL with depth
  // writes, the fragment left at a pixel is the nearest, ties settled by order, whatever
  // order they come in; nearest first, the depth bound turns most hidden ones away whole.
  bool sortable(const DrawState& s) const {
    if (!s.state.zwriteenable || (s.state.zfunc != CMP_LESS && s.state.zfunc != CMP_LESSEQUAL)) return false;
    const DrawState* p = pending_state;
    return pending_count == 0 || (p->state.zfunc == s.state.zfunc && same_depth(*p, s));
  }

  // The waiting triangles into `sorted`, nearest first near enough: in buckets over their
  // range of depths, each bucket in the order it was filled. The order changes nothing
  // drawn (ties are settled by id), only how many the depth bound turns away, and one pass
  // over them costs less than a sort.
  void nearest_first() {
    uint32_t lo = UINT32_MAX, hi = 0;
    for (uint32_t k = 0; k < pending_count; ++k) {
      const uint32_t key = static_cast<uint32_t>(pending[k] >> 32);
      lo = key < lo ? key : lo;
      hi = key > hi ? key : hi;
    }
    constexpr uint32_t BUCKETS = 256;
    const uint64_t span = uint64_t{hi} - lo + 1;
    auto bucket = [&](uint64_t p) { return static_cast<uint32_t>(((p >> 32) - lo) * BUCKETS / span); };
    uint32_t start[BUCKETS + 1] = {};
    for (uint32_t k = 0; k < pending_count; ++k) ++start[bucket(pending[k]) + 1];
    for (uint32_t b = 0; b < BUCKETS; ++b) start[b + 1] += start[b];
    for (uint32_t k = 0; k < pending_count; ++k) sorted[start[bucket(pending[k])]++] = pending[k];
  }

  // The depth pass of the waiting triangles, nearest first.
  void draw_pending(const Frame& f, TileJob& job, DepthBound& bound) {
    if (pending_count == 0) return;
    nearest_first();
    Owner o{map(job), 0, hits, &hit_count};
    for (uint32_t k = 0; k < pending_count; ++k) {
      o.id = static_cast<uint32_t>(sorted[k]);
      const Triangle& t = triangle(job, o.id);
      const DrawState& s = f.states[t.state];
      if (hit_count > MAX_HITS - TRIANGLE_HITS) {
        colour(f, job, bound);
        first = &s;
      }
      if (k + 1 < pending_count) prefetch(triangle(job, static_cast<uint32_t>(sorted[k + 1])));
      draw_triangle<N, Pass::DEPTH>(s, t, job, bound, o);
    }
    pending_count = 0;
  }

  void finish(const Frame& f, TileJob& job, DepthBound& bound) {
    draw_pending(f, job, bound);
    colour(f, job, bound);
  }

  // The colour of every deferred triangle on the pixels it still owns, in the order its
  // depth was drawn. A group it still owns whole is shaded as one; with sixteen lanes the
  // pixels of the others are packed, sixteen to a group from anywhere in the tile, each
  // lane shaded at its own position: small triangles own a few pixels of most groups they
  // touch.
  void colour(const Frame& f, TileJob& job, DepthBound& bound) {
    const Image m = map(job);
    const I<N> lane = iota_i<N>();
    // Sixteen lanes pack in one instruction; eight, lane by lane, cost more than they save.
#if defined(__AVX512F__)
    constexpr bool PACKS = N == 16;
    const bool packing = PACKS && (job.switches & SWITCH_PACKED_COLOUR);
#else
    constexpr bool PACKS = false;
#endif
    uint32_t current = 0;
    const Triangle* t = nullptr;
    const DrawState* ds = nullptr;
    TriangleConstants<N> h;
    bool hoisted = false;
    BackgroundLayer<N> sep;  // off: every group samples as usual
    const Owner none{};
    // Pixels of the current triangle waiting to be shaded, within the tile.
    alignas(64) int32_t px[2 * N], py[2 * N];
    int waiting = 0;
    // The lanes `mask` at the tile's pixels (xi, yi): a group at (x, y) of the tile, w
    // wide, or packed lanes.
    auto shade_lanes = [&](bool packed, int x, int y, int w, I<N> mask, I<N> xi, I<N> yi)
                           __attribute__((always_inline)) {
      Group<N> g;
      g.x = job.x0 + x;
      g.y = job.y0 + y;
      g.w = w;
      g.mask = mask;
      g.xs = __builtin_convertvector(xi + (job.x0 - t->x0), F<N>);
      g.ys = __builtin_convertvector(yi + (job.y0 - t->y0), F<N>);
      if (!hoisted) h = hoist<N>(*ds, *t, g, false, true);
      hoisted = true;
      if constexpr (PACKS) {
        if (packed) return shade<N, Pass::PACKED>(*ds, *t, g, h, bound, job, sep, none);
      }
      shade<N, Pass::COLOUR>(*ds, *t, g, h, bound, job, sep, none);
    };
    auto shade_waiting = [&](int n) __attribute__((always_inline)) {
      I<N> x, y;
      std::memcpy(&x, px, sizeof x);
      std::memcpy(&y, py, sizeof y);
      // Lanes past n repeat the first pixel, so that they address the texture as it does.
      const I<N> live = lane < n;
      shade_lanes(true, 0, 0, N, live, live ? x : I<N>{} + px[0], live ? y : I<N>{} + py[0]);
    };
    for (uint32_t k = 0; k < hit_count; ++k) {
      const Hit& hit = hits[k];
      const I<N> mask = reinterpret_cast<I<N>>(load_group<N>(m, 4, hit.x, hit.y, hit.w) == hit.id);
      if (!any<N>(mask)) continue;
      if (hit.id != current) {
        if (waiting) shade_waiting(waiting);
        waiting = 0;
        current = hit.id;
        t = &triangle(job, hit.id);
        ds = &f.states[t->state];
        hoisted = false;
      }
      const I<N> gx = (lane & (hit.w - 1)) + hit.x, gy = (lane >> shift_of(hit.w)) + hit.y;
#if defined(__AVX512F__)
      if constexpr (PACKS) {
        if (packing && any<N>(~mask)) {
          const __mmask16 bits = _mm512_movepi32_mask(reinterpret_cast<__m512i>(mask));
          _mm512_mask_compressstoreu_epi32(px + waiting, bits, reinterpret_cast<__m512i>(gx));
          _mm512_mask_compressstoreu_epi32(py + waiting, bits, reinterpret_cast<__m512i>(gy));
          waiting += __builtin_popcount(bits);
          if (waiting >= N) {
            shade_waiting(N);
            waiting -= N;
            std::memmove(px, px + N, sizeof(int32_t) * waiting);
            std::memmove(py, py + N, sizeof(int32_t) * waiting);
          }
          continue;
        }
      }
#endif
      shade_lanes(false, hit.x, hit.y, hit.w, mask, gx, gy);
    }
    if (waiting) shade_waiting(waiting);
    hit_count = 0;
    first = nullptr;
  }
};

}  // namespace
}  // namespace raster::fast
