// Redrawn layers and clears: a draw, or a clear, whose every pixel in the tile the next
// draw replaces leaves no trace there and is not drawn.
#pragma once

#include "platform/raster/fast/kernel/coverage.h"

namespace raster::fast {
namespace {

// Quantised depth of a triangle of one depth, or false when its depth varies.
TF_INLINE bool flat_depth(const DrawState& ds, const Triangle& t, uint32_t& q) {
  if (!ds.depth_test || t.exact_z || t.z_dx != 0.0 || t.z_dy != 0.0 || on_tie(t, ds.depth_max)) return false;
  q = stored_depth(t.z_at, ds.depth_max);
  return true;
}

// The end of the run of triangles from entry k (a triangle) that share its state.
TF_INLINE uint32_t run_end(const RunBin& bin, uint32_t k) {
  const uint32_t state = bin.triangles[bin.entries[k]].state;
  uint32_t end = k + 1;
  while (end < bin.count && !(bin.entries[end] & CLEAR_BIT) && bin.triangles[bin.entries[end]].state == state) ++end;
  return end;
}

// Whether the draw starting at entry k (its state s; it ends at `end`) replaces colour and
// depth at one depth z wherever it draws: no blended or alpha-tested pixel, and a test of
// ALWAYS, or LESSEQUAL with every triangle at z, so that it passes wherever z does.
inline bool opaque_layer(const DrawState& s, const RunBin& bin, uint32_t k, uint32_t& end, uint32_t& z) {
  if (!s.plan.opaque_layer) return false;
  // Most draws fail on their first triangle: find where the draw ends only after.
  if (!flat_depth(s, bin.triangles[bin.entries[k]], z)) return false;
  end = run_end(bin, k);
  for (uint32_t i = k + 1; i < end; ++i) {
    uint32_t q;
    if (!flat_depth(s, bin.triangles[bin.entries[i]], q) || q != z) return false;
  }
  return true;
}

// Whether the triangles of entries [from, to) together cover every pixel of [x0, x1) x
// [y0, y1), a box of the tile.
inline bool covered(const RunBin& bin, uint32_t from, uint32_t to, int x0, int y0, int x1, int y1,
                    const TileJob& job) {
  if (x0 >= x1 || y0 >= y1) return true;
  for (uint32_t i = from; i < to; ++i)
    if (covers(bin.triangles[bin.entries[i]], x0, y0, x1, y1)) return true;
  uint64_t rows[TILE] = {};
  for (uint32_t i = from; i < to; ++i) {
    const Triangle& t = bin.triangles[bin.entries[i]];
    const int ty0 = t.miny > y0 ? t.miny : y0, ty1 = t.maxy < y1 ? t.maxy : y1;
    if (ty0 >= ty1) continue;
    const Reciprocals r(t, job.switches);
    for (int y = ty0; y < ty1; ++y) {
      int64_t lo = t.minx > x0 ? t.minx : x0, hi = t.maxx < x1 ? t.maxx : x1;
      if (lo >= hi || !row_span(t, r.inv_a, y, lo, hi)) continue;
      rows[y - job.y0] |= tile_columns(static_cast<int>(lo) - job.x0, static_cast<int>(hi) - job.x0);
    }
  }
  const uint64_t need = tile_columns(x0 - job.x0, x1 - job.x0);
  for (int y = y0; y < y1; ++y)
    if ((rows[y - job.y0] & need) != need) return false;
  return true;
}

// covered's last answer in a tile: whether a layer is redrawn and whether the clear under
// it is are asked of the same triangles over the same box, as is the layer again when drawn.
struct Coverage {
  struct Question {
    const RunBin* bin = nullptr;
    uint32_t from = 0, to = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Question&) const = default;
  };
  Question last;
  bool answer = false;

  bool operator()(const RunBin& b, uint32_t f, uint32_t t, int x0, int y0, int x1, int y1, const TileJob& job) {
    const Question q{&b, f, t, x0, y0, x1, y1};
    if (!(q == last)) {
      last = q;
      answer = covered(b, f, t, x0, y0, x1, y1, job);
    }
    return answer;
  }
};

// Whether the draw in entries [k, end) leaves no trace in this tile because the next draw,
// [end, next), redraws every pixel it could touch: the next one replaces colour and depth
// at one depth and passes wherever the first one wrote. A background drawn twice, the
// second time opaque, is then drawn once.
inline bool redrawn(const Frame& f, const RunBin& bin, uint32_t k, uint32_t end, const TileJob& job,
                    Coverage& coverage) {
  if (end >= bin.count || (bin.entries[end] & CLEAR_BIT)) return false;
  const DrawState& s1 = f.states[bin.triangles[bin.entries[k]].state];
  const DrawState& s2 = f.states[bin.triangles[bin.entries[end]].state];
  if (!same_target(s1, s2)) return false;
  uint32_t next = 0, z2 = 0;
  if (!opaque_layer(s2, bin, end, next, z2)) return false;
  if (s2.state.zfunc == CMP_LESSEQUAL) {
    // The first draw must have passed only where its depth was at most the stored one, so
    // that the second, no deeper, passes there too; and share the depth buffer.
    if (!s1.depth_test || !same_depth(s1, s2)) return false;
    const uint32_t f1 = s1.state.zfunc;
    if (f1 != CMP_LESS && f1 != CMP_LESSEQUAL && f1 != CMP_EQUAL) return false;
    for (uint32_t i = k; i < end; ++i) {
      uint32_t q;
      if (!flat_depth(s1, bin.triangles[bin.entries[i]], q) || q < z2) return false;
    }
  }
  // Every pixel of the tile the first draw may touch must be covered by the second.
  const setup::Box& sc = s1.scissor;
  const int x0 = job.x0 > sc.x0 ? job.x0 : sc.x0, x1 = job.x1 < sc.x1 ? job.x1 : sc.x1;
  const int y0 = job.y0 > sc.y0 ? job.y0 : sc.y0, y1 = job.y1 < sc.y1 ? job.y1 : sc.y1;
  return coverage(bin, end, next, x0, y0, x1, y1, job);
}

// Whether the clear at entry k leaves no trace in this tile: it clears the whole tile, and
// the first draw after it that is drawn at all, [j, end), replaces colour and depth over the
// whole tile, on the same surfaces, passing the depth test against the cleared value. That
// draw drawn with its test always passing then leaves the very pixels the clear and it
// would have left, and the tile's memory is written once instead of twice.
inline bool clear_redrawn(const Frame& f, const RunBin& bin, uint32_t k, const TileJob& job, uint32_t& j,
                          uint32_t& end, uint32_t& z, Coverage& coverage) {
  const ClearRecord& c = f.clears[bin.entries[k] & ~CLEAR_BIT];
  bool whole = false;
  for (uint32_t i = 0; i < c.rect_count; ++i) {
    const Rect& r = f.rects[c.first_rect + i];
    whole = whole || (r.x1 <= job.x0 && r.y1 <= job.y0 && r.x2 >= job.x1 && r.y2 >= job.y1);
  }
  if (!whole) return false;
  for (j = k + 1;; j = end) {
    if (j >= bin.count || (bin.entries[j] & CLEAR_BIT)) return false;
    end = run_end(bin, j);
    if (!redrawn(f, bin, j, end, job, coverage)) break;
  }
  const DrawState& s = f.states[bin.triangles[bin.entries[j]].state];
  if (!opaque_layer(s, bin, j, end, z)) return false;
  if ((c.flags & CLEAR_TARGET) &&
      (c.target.pixels != s.target.pixels || c.target.pitch != s.target.pitch || c.target_bpp != s.target_bpp))
    return false;
  if (!(c.flags & CLEAR_ZBUFFER) || c.depth.pixels != s.depth.pixels || c.depth.pitch != s.depth.pitch ||
      c.depth_max != s.depth_max)
    return false;
  if (s.state.zfunc == CMP_LESSEQUAL && z > (c.depth_raw & c.depth_max)) return false;
  return coverage(bin, j, end, job.x0, job.y0, job.x1, job.y1, job);
}

}  // namespace
}  // namespace raster::fast
