// Triangles and clears over a tile: the covered run of each row from the edge functions,
// the walks over lane groups of rows or 4 x 4 blocks that the paths (paths/) take, and clears.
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

// A triangle's part of a tile as its path walks it, worked out once: its box, the shape of
// the lane groups, the edges over them, and whether the box lies inside the triangle (full:
// the path's whole-tile entry, else its edge entry).
template <int N>
struct TileBox {
  int x0, y0, x1, y1;  // the triangle's box within the tile
  int w, rows;         // the lane groups: w pixels by rows
  int gx0, gy0;        // the first group's top-left, aligned to the shape within the tile
  uint32_t near;       // under the depth bound, the triangle's nearest depth; 0: not asked
  // The edges fit 32-bit lanes over the box: each group tests them (else a span a row).
  bool narrow;
  bool full;
  I<N> lx, ly;
  F<N> lxf, lyf;
  I<N> ramp[3];
  int32_t row[3], down[3], step[3];
  // Full: each row group's mask, the same on every row; which have pixels, and how many.
  I<N> masks[TILE / BLOCK_W];
  uint32_t full_live;
  uint64_t full_count;
};

// The box of a triangle over [x0, x1) x [y0, y1) of the tile (box: every pixel of it drawn,
// the edges unasked, rectangles.h).
template <int N, Pass P>
TF_INLINE void tile_box(const Triangle& t, const TileJob& job, int x0, int y0, int x1, int y1, uint32_t near, bool box,
                        TileBox<N>& b) {
  const I<N> lane = iota_i<N>();
  b.x0 = x0;
  b.y0 = y0;
  b.x1 = x1;
  b.y1 = y1;
  b.near = near;
  b.w = !box && N > BLOCK_W && ((KEEPS_BOUND<N> && P == Pass::DEPTH) || x1 - x0 < BLOCK_BELOW) ? BLOCK_W : N;
  b.rows = N >> shift_of(b.w);
  b.lx = lane & (b.w - 1);
  b.ly = lane >> shift_of(b.w);
  b.lxf = __builtin_convertvector(b.lx, F<N>);
  b.lyf = __builtin_convertvector(b.ly, F<N>);
  b.gx0 = job.x0 + ((x0 - job.x0) & ~(b.w - 1));
  b.gy0 = job.y0 + ((y0 - job.y0) & ~(b.rows - 1));
  // Over the lane groups of the box the edges take their extremes at its corners; when
  // they fit 32 bits, each group tests its lanes in 32-bit arithmetic, exactly. An edge
  // that holds on every pixel of the box tests nothing there and stays at 0: far inside a
  // screen-sized triangle the edges' values outgrow 32 bits, their changes over a tile do not.
  b.narrow = true;
  const int64_t span_x = x1 - b.gx0 + 2 * N, span_y = y1 - b.gy0 + 2 * N;  // with the steps past the end
  int64_t e00[3];
  bool holds[3];
  for (int i = 0; i < 3; ++i) {
    e00[i] = t.a[i] * b.gx0 + t.b[i] * b.gy0 + t.c[i];
    const int64_t reach = (t.a[i] < 0 ? -t.a[i] : t.a[i]) * span_x + (t.b[i] < 0 ? -t.b[i] : t.b[i]) * span_y;
    const int64_t least = e00[i] + (t.a[i] < 0 ? t.a[i] * span_x : 0) + (t.b[i] < 0 ? t.b[i] * span_y : 0);
    holds[i] = box || least >= 0;
    b.narrow = b.narrow && (holds[i] || (e00[i] < (int64_t{1} << 30) && e00[i] > -(int64_t{1} << 30) &&
                                         reach < (int64_t{1} << 30)));
  }
  // The 32-bit steps only once every edge is known to fit: a wide one would overflow them.
  for (int i = 0; i < 3; ++i) {
    if (holds[i] || !b.narrow) {
      b.ramp[i] = I<N>{};
      b.row[i] = b.down[i] = b.step[i] = 0;
    } else {
      b.ramp[i] = b.lx * static_cast<int32_t>(t.a[i]) + b.ly * static_cast<int32_t>(t.b[i]);
      b.row[i] = static_cast<int32_t>(e00[i]);
      b.down[i] = static_cast<int32_t>(t.b[i]) * b.rows;
      b.step[i] = static_cast<int32_t>(t.a[i]) * b.w;
    }
  }
  // Row groups of a box inside the triangle (the background's tiles but those its diagonal
  // crosses): every row has the same masks, found once.
  b.full = b.narrow && b.w == N && (box || covers(t, x0, y0, x1, y1));
  b.full_live = 0;
  b.full_count = 0;
  if (b.full) {
    for (int cx = b.gx0, k = 0; cx < x1; cx += N, ++k) {
      const I<N> xl = b.lx + cx;
      b.masks[k] = (xl >= x0) & (xl < x1);
      b.full_count += count<N>(b.masks[k]);
      b.full_live |= static_cast<uint32_t>(any<N>(b.masks[k])) << k;
    }
  }
}

// The walks a path's entries take over a TileBox: each calls group(g) for every lane group
// with pixels to draw, g at its place with its mask, and returns the pixels it counted
// (added to the job once: it is written by no group, so the compiler need not store the
// count after every pixel store that might alias it).

// The whole-tile walk: the rows of a full box.
template <int N, class Fn>
TF_INLINE uint64_t full_rows(const TileBox<N>& b, const Triangle& t, Group<N> g, BackgroundLayer<N>& sep, Fn&& group) {
  g.w = N;
  for (int y = b.y0; y < b.y1; ++y) {
    g.y = y;
    g.ys = b.lyf + static_cast<float>(y - t.y0);
    if (sep.on) sep.row(y);
    for (uint32_t live = b.full_live; live; live &= live - 1) {
      const int k = __builtin_ctz(live), cx = b.gx0 + k * N;
      g.x = cx;
      g.mask = b.masks[k];
      g.xs = b.lxf + static_cast<float>(cx - t.x0);
      group(g);
    }
  }
  return b.full_count * static_cast<uint64_t>(b.y1 - b.y0);
}

// The edge walk: the lane groups (rows, or 4 x 4 blocks each checked against the depth
// bound) of a box the triangle's edges cross; where they outgrow 32 bits, each row's span.
template <int N, class Fn>
TF_INLINE uint64_t edge_groups(const DrawState& ds, const TileBox<N>& b, const Triangle& t, Group<N> g,
                               BackgroundLayer<N>& sep, const DepthBound& bound, const TileJob& job, Fn&& group) {
  uint64_t fragments = 0;
  if (b.narrow) {
    int32_t row[3] = {b.row[0], b.row[1], b.row[2]};
    const int w = b.w, rows = b.rows;
    g.w = w;
    I<N> masks[TILE / BLOCK_W];
    for (int y = b.gy0; y < b.y1; y += rows) {
      g.y = y;
      g.ys = b.lyf + static_cast<float>(y - t.y0);
      if (sep.on) sep.row(y);
      const I<N> yl = b.ly + y;
      const I<N> in_rows = (yl >= b.y0) & (yl < b.y1);
      I<N> e0 = b.ramp[0] + row[0], e1 = b.ramp[1] + row[1], e2 = b.ramp[2] + row[2];
      // Which groups of the row have pixels to draw, found before any is drawn: a branch a
      // group on it could not be predicted with small triangles. Drawing a group changes
      // only its own blocks' bounds, so none of the others' answers. Blocks are checked
      // against the bound, rows are not (the layers' rows seldom lie behind).
      uint32_t live = 0;
      for (int cx = b.gx0, k = 0; cx < b.x1; cx += w, ++k) {
        const I<N> xl = b.lx + cx;
        const I<N> m = ((e0 | e1 | e2) >= 0) & (xl >= b.x0) & (xl < b.x1) & in_rows;
        e0 += b.step[0];
        e1 += b.step[1];
        e2 += b.step[2];
        masks[k] = m;
        bool behind = false;
        if (b.near != 0 && w == 4) {
          const uint32_t most = bound.block[((y - job.y0) >> 2) * DepthBound::BLOCKS + ((cx - job.x0) >> 2)];
          behind = b.near > most || behind_plane(near_bound(t, cx, y, w, rows), ds.depth_max, most);
        }
        fragments += behind ? 0 : count<N>(m);
        live |= static_cast<uint32_t>(any<N>(m) & !behind) << k;
      }
      for (; live; live &= live - 1) {
        const int k = __builtin_ctz(live), cx = b.gx0 + k * w;
        g.x = cx;
        g.mask = masks[k];
        g.xs = b.lxf + static_cast<float>(cx - t.x0);
        group(g);
      }
      for (int i = 0; i < 3; ++i) row[i] += b.down[i];
    }
    return fragments;
  }
  const I<N> lane = iota_i<N>();
  const F<N> lane_f = iota_f<N>();
  const Reciprocals r(t, job.switches);
  g.w = N;
  for (int y = b.y0; y < b.y1; ++y) {
    int64_t lo = b.x0, hi = b.x1;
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
      group(g);
    }
  }
  return fragments;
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
