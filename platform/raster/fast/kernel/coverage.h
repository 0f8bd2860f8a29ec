// Triangles and clears over a tile: the covered run of each row from the edge functions,
// lane groups of rows or 4 x 4 blocks, and clears.
#pragma once

#include "platform/raster/fast/kernel/shading.h"

namespace raster::fast {
namespace {

// The covered pixels of one row form one run: each edge e(x) = a * x + e0 >= 0 holds on a
// half-line of x. Its end is estimated in double and settled exactly in integers, so no lane
// evaluates an edge and no row pays for a 64-bit division.
TF_INLINE bool row_span(const Triangle& t, const double inv_a[3], int y, int64_t& lo, int64_t& hi) {
  const int64_t min = lo - 2, max = hi + 2;
  for (int i = 0; i < 3; ++i) {
    const int64_t e0 = t.b[i] * y + t.c[i], a = t.a[i];
    if (a == 0) {
      if (e0 < 0) return false;
      continue;
    }
    const double edge = -static_cast<double>(e0) * inv_a[i];
    int64_t x = edge < static_cast<double>(min) ? min : edge > static_cast<double>(max) ? max : static_cast<int64_t>(edge);
    if (a > 0) {
      // First x with e >= 0.
      while (x < max && e0 + a * x < 0) ++x;
      while (x > min && e0 + a * (x - 1) >= 0) --x;
      if (x > lo) lo = x;
    } else {
      // Last x with e >= 0, plus one.
      while (x > min && e0 + a * x < 0) --x;
      while (x < max && e0 + a * (x + 1) >= 0) ++x;
      if (x + 1 < hi) hi = x + 1;
    }
  }
  return lo < hi;
}

// Bits lo .. hi - 1 of a row of a tile, counted from its left edge.
inline uint64_t tile_columns(int lo, int hi) {
  static_assert(TILE <= 64, "a row of a tile is one 64-bit mask");
  return (hi >= 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1) & ~((uint64_t{1} << lo) - 1);
}

// The reciprocals row_span reads: the record's, or worked out here once a triangle and tile.
struct Reciprocals {
  double inv_a[3];
  Reciprocals(const Triangle& t, uint32_t switches) {
    if (switches & SWITCH_LATE_RECIPROCALS) edge_reciprocals(t, inv_a);
    else for (int i = 0; i < 3; ++i) inv_a[i] = t.inv_a[i];
  }
};

// Whether the triangle covers every pixel of [x0, x1) x [y0, y1): the box lies in the
// triangle's own (scissored) box, and each edge, being linear, is least at one of its corners.
TF_INLINE bool covers(const Triangle& t, int x0, int y0, int x1, int y1) {
  if (x0 < t.minx || y0 < t.miny || x1 > t.maxx || y1 > t.maxy) return false;
  for (int i = 0; i < 3; ++i) {
    const int64_t x = t.a[i] >= 0 ? x0 : x1 - 1, y = t.b[i] >= 0 ? y0 : y1 - 1;
    if (t.a[i] * x + t.b[i] * y + t.c[i] < 0) return false;
  }
  return true;
}

template <int N>
TF_INLINE uint64_t count(I<N> m) {
#if defined(__AVX512F__)
  if constexpr (N == 16) return __builtin_popcount(_mm512_movepi32_mask(reinterpret_cast<__m512i>(m)));
#endif
#if defined(__AVX__)
  if constexpr (N == 8) return __builtin_popcount(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
#endif
  if constexpr (N == 4) return __builtin_popcount(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
  uint64_t n = 0;
  TF_LANES
  for (int i = 0; i < N; ++i) n += m[i] != 0;
  return n;
}

// Blocks pay off on triangles narrower than this many pixels in the tile, and in the depth
// pass of the kernel that keeps the depth bound on any: each block is checked against its
// own bound, a row group against four, and blocks need no refresh of the bound after.
constexpr int BLOCK_BELOW = 40;
constexpr int BLOCK_W = 4;

template <int N, Pass P>
TF_INLINE void draw_groups(const DrawState& ds, const Triangle& t, TileJob& job, DepthBound& bound, const Owner& owner,
                           int x0, int y0, int x1, int y1, Group<N> g, uint32_t near, bool box);

// box: every pixel of the triangle's box in the tile is drawn, the triangle's edges
// unasked (rectangles.h).
template <int N, Pass P = Pass::WHOLE>
void draw_triangle(const DrawState& ds, const Triangle& t, TileJob& job, DepthBound& bound, const Owner& owner = {},
                   bool box = false) {
  const int x0 = t.minx > job.x0 ? t.minx : job.x0, x1 = t.maxx < job.x1 ? t.maxx : job.x1;
  const int y0 = t.miny > job.y0 ? t.miny : job.y0, y1 = t.maxy < job.y1 ? t.maxy : job.y1;
  if (x0 >= x1 || y0 >= y1) return;
  const F<N> lane_f = iota_f<N>();
  Group<N> g;
  g.x = x0;
  g.y = y0;
  g.w = N;
  g.ys = F<N>{} + static_cast<float>(y0 - t.y0);
  g.xs = lane_f + static_cast<float>(x0 - t.x0);
  if (KEEPS_BOUND<N> && ds.depth_test) bound.use(ds.depth, ds.depth_max);
  // A triangle behind every block it touches fails the test on each of its pixels: those
  // pixels never reach the depth test, and are not counted.
  const uint32_t near = KEEPS_BOUND<N> && (job.switches & SWITCH_DEPTH_BOUND) ? nearest_depth(ds, t) : 0;
  if constexpr (KEEPS_BOUND<N>) {
    if (near != 0) {
      const uint32_t most = bound.most<N>((x0 - job.x0) >> 2, (y0 - job.y0) >> 2, (x1 - job.x0 + 3) >> 2,
                                          (y1 - job.y0 + 3) >> 2);
      if (near > most || behind_plane(near_bound(t, x0, y0, x1 - x0, y1 - y0), ds.depth_max, most)) return;
    }
  }
  if constexpr (P == Pass::WHOLE) {
    // Pixels are stored through byte pointers, which may alias any state the compiler
    // cannot see is private; from a copy of its own it keeps the state in registers across
    // the stores. Whole draws are mostly layers: hundreds of groups a triangle.
    const DrawState own = ds;
    draw_groups<N, P>(own, t, job, bound, owner, x0, y0, x1, y1, g, near, box);
  } else {
    draw_groups<N, P>(ds, t, job, bound, owner, x0, y0, x1, y1, g, near, box);
  }
}

// The lane groups of a triangle over [x0, x1) x [y0, y1) of the tile; g holds the first.
template <int N, Pass P>
TF_INLINE void draw_groups(const DrawState& ds, const Triangle& t, TileJob& job, DepthBound& bound, const Owner& owner,
                           int x0, int y0, int x1, int y1, Group<N> g, uint32_t near, bool box) {
  const I<N> lane = iota_i<N>();
  const F<N> lane_f = iota_f<N>();
  const TriangleConstants<N> h = hoist<N>(ds, t, g, P == Pass::DEPTH);
  // Counted here and added once: the job is written by no group, so the compiler need not
  // store the count after every pixel store that might alias it.
  uint64_t fragments = 0;

  // Lane groups are aligned to their shape within the tile, so none crosses into another.
  const int w = !box && N > BLOCK_W && ((KEEPS_BOUND<N> && P == Pass::DEPTH) || x1 - x0 < BLOCK_BELOW) ? BLOCK_W : N;
  const int rows = N >> shift_of(w);
  const I<N> lx = lane & (w - 1), ly = lane >> shift_of(w);
  const F<N> lxf = __builtin_convertvector(lx, F<N>), lyf = __builtin_convertvector(ly, F<N>);
  const int gx0 = job.x0 + ((x0 - job.x0) & ~(w - 1)), gy0 = job.y0 + ((y0 - job.y0) & ~(rows - 1));
  BackgroundLayer<N> sep;
  if (P != Pass::DEPTH && w == N)
    sep.start(ds, t, h, g, job.x0, job.x0 + ((x0 - job.x0) & ~(N - 1)), x1, y1);

  // Over the lane groups of the box the edges take their extremes at its corners; when
  // they fit 32 bits, each group tests its lanes in 32-bit arithmetic, exactly. An edge
  // that holds on every pixel of the box tests nothing there and stays at 0: far inside a
  // screen-sized triangle the edges' values outgrow 32 bits, their changes over a tile do not.
  int64_t e00[3];
  bool narrow = true, holds[3];
  const int64_t span_x = x1 - gx0 + 2 * N, span_y = y1 - gy0 + 2 * N;  // with the steps past the end
  for (int i = 0; i < 3; ++i) {
    e00[i] = t.a[i] * gx0 + t.b[i] * gy0 + t.c[i];
    const int64_t reach = (t.a[i] < 0 ? -t.a[i] : t.a[i]) * span_x + (t.b[i] < 0 ? -t.b[i] : t.b[i]) * span_y;
    const int64_t least = e00[i] + (t.a[i] < 0 ? t.a[i] * span_x : 0) + (t.b[i] < 0 ? t.b[i] * span_y : 0);
    holds[i] = box || least >= 0;
    narrow = narrow && (holds[i] || (e00[i] < (int64_t{1} << 30) && e00[i] > -(int64_t{1} << 30) &&
                                     reach < (int64_t{1} << 30)));
  }
  if (narrow) {
    I<N> ramp[3];
    int32_t row[3], down[3], step[3];
    for (int i = 0; i < 3; ++i) {
      if (holds[i]) {
        ramp[i] = I<N>{};
        row[i] = down[i] = step[i] = 0;
        continue;
      }
      ramp[i] = lx * static_cast<int32_t>(t.a[i]) + ly * static_cast<int32_t>(t.b[i]);
      row[i] = static_cast<int32_t>(e00[i]);
      down[i] = static_cast<int32_t>(t.b[i]) * rows;
      step[i] = static_cast<int32_t>(t.a[i]) * w;
    }
    g.w = w;
    // Blocks are checked against the bound, a block each; rows are not (the layers' rows
    // seldom lie behind). Row groups of a box inside the triangle (the background's tiles
    // but those its diagonal crosses): every row has the same masks, found once.
    I<N> masks[TILE / BLOCK_W];
    uint32_t full_live = 0;
    uint64_t full_count = 0;
    const bool full = w == N && (box || covers(t, x0, y0, x1, y1));
    if (full) {
      for (int cx = gx0, k = 0; cx < x1; cx += N, ++k) {
        const I<N> xl = lx + cx;
        masks[k] = (xl >= x0) & (xl < x1);
        full_count += count<N>(masks[k]);
        full_live |= static_cast<uint32_t>(any<N>(masks[k])) << k;
      }
    }
    if (full && (sep.layer || sep.blended_layer) && (ds.plan.may & SWITCH_LAYER_ROWS) &&
        shade_layer_rows<N>(ds, h, sep, masks, full_live, gx0, y0, y1, bound, job)) {
      job.fragments += full_count * static_cast<uint64_t>(y1 - y0);
      return;
    }
    for (int y = gy0; y < y1; y += rows) {
      g.y = y;
      g.ys = lyf + static_cast<float>(y - t.y0);
      if (sep.on) sep.row(y);
      const I<N> yl = ly + y;
      const I<N> in_rows = (yl >= y0) & (yl < y1);
      I<N> e0 = ramp[0] + row[0], e1 = ramp[1] + row[1], e2 = ramp[2] + row[2];
      // Which groups of the row have pixels to draw, found before any is drawn: a branch a
      // group on it could not be predicted with small triangles. Drawing a group changes
      // only its own blocks' bounds, so none of the others' answers.
      uint32_t live = full_live;
      if (full) fragments += full_count;
      for (int cx = gx0, k = 0; !full && cx < x1; cx += w, ++k) {
        const I<N> xl = lx + cx;
        const I<N> m = ((e0 | e1 | e2) >= 0) & (xl >= x0) & (xl < x1) & in_rows;
        e0 += step[0];
        e1 += step[1];
        e2 += step[2];
        masks[k] = m;
        bool behind = false;
        if (near != 0 && w == 4) {
          const uint32_t most = bound.block[((y - job.y0) >> 2) * DepthBound::BLOCKS + ((cx - job.x0) >> 2)];
          behind = near > most || behind_plane(near_bound(t, cx, y, w, rows), ds.depth_max, most);
        }
        fragments += behind ? 0 : count<N>(m);
        live |= static_cast<uint32_t>(any<N>(m) & !behind) << k;
      }
      for (; live; live &= live - 1) {
        const int k = __builtin_ctz(live), cx = gx0 + k * w;
        g.x = cx;
        g.mask = masks[k];
        g.xs = lxf + static_cast<float>(cx - t.x0);
        if (sep.layer && sep.ok[(cx - job.x0) >> shift_of(N)]) shade_layer<N>(ds, g, h, bound, job, sep);
        else shade<N, P>(ds, t, g, h, bound, job, sep, owner);
      }
      for (int i = 0; i < 3; ++i) row[i] += down[i];
    }
    job.fragments += fragments;
    return;
  }
  const Reciprocals r(t, job.switches);
  for (int y = y0; y < y1; ++y) {
    int64_t lo = x0, hi = x1;
    if (!row_span(t, r.inv_a, y, lo, hi)) continue;
    const int first = static_cast<int>(lo), last = static_cast<int>(hi);
    g.y = y;
    g.ys = F<N>{} + static_cast<float>(y - t.y0);
    if (sep.on) sep.row(y);
    for (int cx = job.x0 + ((first - job.x0) & ~(N - 1)); cx < last; cx += N) {
      const I<N> xl = lane + cx;
      const I<N> m = (xl >= first) & (xl < last);
      fragments += static_cast<uint64_t>((last < cx + N ? last : cx + N) - (first > cx ? first : cx));
      g.x = cx;
      g.mask = m;
      g.xs = lane_f + static_cast<float>(cx - t.x0);
      if (sep.layer && sep.ok[(cx - job.x0) >> shift_of(N)]) shade_layer<N>(ds, g, h, bound, job, sep);
      else shade<N, P>(ds, t, g, h, bound, job, sep, owner);
    }
  }
  job.fragments += fragments;
}

TF_INLINE void clear_tile(const ClearRecord& c, const Rect* rects, const TileJob& job, DepthBound* bound) {
  for (uint32_t i = 0; i < c.rect_count; ++i) {
    const Rect& r = rects[c.first_rect + i];
    auto fill = [&](const Image& img, int bpp, bool depth) {
      const int x0 = r.x1 > job.x0 ? r.x1 : job.x0, y0 = r.y1 > job.y0 ? r.y1 : job.y0;
      int x1 = r.x2 < job.x1 ? r.x2 : job.x1, y1 = r.y2 < job.y1 ? r.y2 : job.y1;
      x1 = x1 < img.width ? x1 : img.width;
      y1 = y1 < img.height ? y1 : img.height;
      if (x0 >= x1) return;
      const uint32_t value = depth ? c.depth_raw : c.colour_raw;
      // Depth in 32 bits keeps the bits above its own (stencil, pad); colour is replaced.
      const uint32_t keep = depth && bpp == 4 ? ~c.depth_max : 0;
      for (int y = y0; y < y1; ++y) {
        uint8_t* row = img.pixels + static_cast<intptr_t>(y) * img.pitch + static_cast<intptr_t>(x0) * bpp;
        const int n = x1 - x0;
        const bool aligned = reinterpret_cast<uintptr_t>(row) % bpp == 0;
        if (bpp == 4 && keep == 0 && aligned) {
          std::fill_n(reinterpret_cast<uint32_t*>(row), n, value);
        } else if (bpp == 4) {
          for (int x = 0; x < n; ++x) {
            uint32_t old;
            std::memcpy(&old, row + 4 * x, 4);
            const uint32_t v = (old & keep) | value;
            std::memcpy(row + 4 * x, &v, 4);
          }
        } else if (bpp == 2 && aligned) {
          std::fill_n(reinterpret_cast<uint16_t*>(row), n, static_cast<uint16_t>(value));
        } else if (bpp == 2) {
          const uint16_t h = static_cast<uint16_t>(value);
          for (int x = 0; x < n; ++x) std::memcpy(row + 2 * x, &h, 2);
        } else {
          for (int x = 0; x < n; ++x) {
            row[3 * x] = uint8_t(value);
            row[3 * x + 1] = uint8_t(value >> 8);
            row[3 * x + 2] = uint8_t(value >> 16);
          }
        }
      }
    };
    if (c.flags & CLEAR_TARGET) fill(c.target, c.target_bpp, false);
    if (c.flags & CLEAR_ZBUFFER) {
      fill(c.depth, c.depth_bpp, true);
      if (!bound) continue;
      // Blocks wholly cleared hold the value alone; others may hold it besides.
      const int x0 = std::max(r.x1, job.x0) - job.x0, y0 = std::max(r.y1, job.y0) - job.y0;
      const int x1 = std::min({r.x2, job.x1, c.depth.width}) - job.x0, y1 = std::min({r.y2, job.y1, c.depth.height}) - job.y0;
      if (x0 < x1 && y0 < y1) {
        bound->use(c.depth, c.depth_max);
        const uint32_t v = c.depth_raw & c.depth_max;
        bound->raise(x0 >> 2, y0 >> 2, (x1 + 3) >> 2, (y1 + 3) >> 2, v);
        // A block counts as whole when the clear reaches its last pixel or the image's edge.
        const int w_end = std::min(job.x1, c.depth.width) - job.x0, h_end = std::min(job.y1, c.depth.height) - job.y0;
        const int bx0 = (x0 + 3) >> 2, by0 = (y0 + 3) >> 2;
        const int bx1 = x1 == w_end ? (x1 + 3) >> 2 : x1 >> 2, by1 = y1 == h_end ? (y1 + 3) >> 2 : y1 >> 2;
        for (int by = by0; by < by1; ++by)
          for (int bx = bx0; bx < bx1; ++bx) bound->block[by * DepthBound::BLOCKS + bx] = v;
      }
    }
  }
}

inline bool same_target(const DrawState& a, const DrawState& b) {
  return a.target.pixels == b.target.pixels && a.target.pitch == b.target.pitch && a.target.format == b.target.format;
}


inline bool same_depth(const DrawState& a, const DrawState& b) {
  return a.depth.pixels == b.depth.pixels && a.depth.pitch == b.depth.pitch && a.depth_max == b.depth_max;
}


TF_INLINE void prefetch(const Triangle& t) {
  const char* p = reinterpret_cast<const char*>(&t);
  for (size_t off = 0; off < sizeof t; off += 64) __builtin_prefetch(p + off);
}


}  // namespace
}  // namespace raster::fast
