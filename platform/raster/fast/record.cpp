// Recording: draws and clears copied with their vertices, indices and state, the batch's
// surfaces and tile grid.
#include <algorithm>
#include <limits>

#include "platform/raster/fast/rasteriser.h"
#include "platform/raster/pixel.h"

namespace raster::fast {

using setup::usable;

FastRasteriser::FastRasteriser(int threads, TileKernel kernel, uint32_t switches)
    : kernel_(kernel), switches_(switches), pool_(threads) {}

// Starts a new batch when the surfaces change; the tile grid covers both surfaces.
bool FastRasteriser::accept_surfaces(const Image& target, const Image& depth) {
  // Most calls name the batch's own surfaces again, which the grid already covers.
  if (target == target_ && depth == depth_ && usable(target_)) return true;
  // A surface that is missing on either side conflicts with nothing, so a batch holding only a
  // target can still take up a depth buffer.
  const bool t_ok = !usable(target) || !usable(target_) || target == target_;
  const bool d_ok = !usable(depth) || !usable(depth_) || depth == depth_;
  // The grid must not change under recorded commands. If a 640 x 480 target is recorded and the
  // first depth buffer is 800 x 600, neither surface conflicts, but the batch is still flushed.
  auto fits = [&](const Image& img) { return !usable(img) || (img.width <= grid_w_ && img.height <= grid_h_); };
  if (!commands_.empty() && !(t_ok && d_ok && fits(target) && fits(depth))) flush();
  // Only an empty slot is filled; a usable surface already held is not replaced here.
  if (usable(target) && !usable(target_)) target_ = target;
  if (usable(depth) && !usable(depth_)) depth_ = depth;
  const int32_t w = std::max(usable(target_) ? target_.width : 0, usable(depth_) ? depth_.width : 0);
  const int32_t h = std::max(usable(target_) ? target_.height : 0, usable(depth_) ? depth_.height : 0);
  if (w <= 0 || h <= 0) return false;
  if (w != grid_w_ || h != grid_h_) {
    grid_w_ = w;
    grid_h_ = h;
    // Rounded up so that a partial tile counts: 640 pixels give 703 >> 6 = 10 tiles, 641 give 704
    // >> 6 = 11.
    tiles_x_ = (w + TILE - 1) >> TILE_SHIFT;
    tiles_y_ = (h + TILE - 1) >> TILE_SHIFT;
  }
  return true;
}

// Builds the snapshot in place at the end of states_. The plan comes last because it is worked out
// from what derive() filled in.
uint32_t FastRasteriser::add_state(const DrawCall& call) {
  states_.emplace_back();
  derive(call, textures_, fogs_, states_.back());
  states_.back().plan = plan_for(states_.back(), switches_);
  return static_cast<uint32_t>(states_.size() - 1);
}

// Turns away empty draws before accept_surfaces(), so they cannot flush a batch. The vertices are
// then copied by one of three routes: straight through without indices, gathered one per index, or
// as the span the indices reach.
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
  // This may flush, so it comes before any index into the recorded arrays is taken.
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
    // Two triangles read 6 vertices as a list, 4 as a strip or fan.
    d.vertex_count = d.vertex_bound = used;
    vertices_.insert(vertices_.end(), call.vertices, call.vertices + used);
  } else if (call.index_count < span) {
    // Sparse indices: gathering costs less than copying the span. Indices 0, 5000 and 9000 span
    // 9001 vertices, yet only three are copied, in index order, and the draw is recorded as
    // unindexed.
    d.vertex_count = d.vertex_bound = call.index_count;
    const size_t at = vertices_.size();
    vertices_.resize(at + call.index_count);
    Vertex* out = vertices_.data() + at;
    Vertex missing{};
    // A NaN position stands in for an index past the vertices, so the vertices after it keep their
    // places in the primitive.
    missing.sx = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t i = 0; i < call.index_count; ++i) {
      const uint16_t n = call.indices[i];
      out[i] = n < call.vertex_count ? call.vertices[n] : missing;
    }
  } else {
    // The indices are copied unchanged, so vertex n of the call lies at first_vertex + n -
    // vertex_base: with lo = 100, index 103 is the fourth copied. vertex_bound keeps the caller's
    // count, since out-of-range indices are copied too and must still be told apart.
    d.indexed = true;
    d.vertex_base = lo;
    d.vertex_bound = call.vertex_count;
    d.vertex_count = span;
    d.index_count = call.index_count;
    vertices_.insert(vertices_.end(), call.vertices + lo, call.vertices + lo + span);
    indices_.insert(indices_.end(), call.indices, call.indices + call.index_count);
  }
  // Taken before the push, the size is the new record's index. commands_ alone holds the order
  // between draws and clears.
  commands_.push_back({CMD_DRAW, static_cast<uint32_t>(draws_.size())});
  draws_.push_back(d);
}

void FastRasteriser::clear(const ClearCall& call) {
  const bool colour = setup::clears_colour(call);
  const bool depth = setup::clears_depth(call);
  if (call.rects == nullptr || call.rect_count == 0 || !(colour || depth)) return;
  // A surface this clear leaves alone is passed as an empty Image, so it cannot conflict with the
  // batch's.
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
  // The rectangles are copied, so the caller's array need not outlive the call.
  c.first_rect = static_cast<uint32_t>(rects_.size());
  c.rect_count = call.rect_count;
  rects_.insert(rects_.end(), call.rects, call.rects + call.rect_count);
  commands_.push_back({CMD_CLEAR, static_cast<uint32_t>(clears_.size())});
  clears_.push_back(c);
}

}  // namespace raster::fast
