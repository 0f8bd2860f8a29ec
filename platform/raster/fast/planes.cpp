// Set-up: a draw's vertices converted once, its triangles clipped and snapped (../setup.h),
// then each one's edges and attribute planes, with the bound on how far the depth plane may
// stray from the reference's weights.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/raster/fast/bins.h"
#include "platform/raster/fast/rasteriser.h"

namespace raster::fast {
namespace {

// Two lanes of doubles: every lane rounds as the scalar operation does.
typedef double Pair __attribute__((vector_size(16)));
typedef float FloatPair __attribute__((vector_size(8)));

inline Pair load_pair(const double* p) {
  Pair r;
  std::memcpy(&r, p, sizeof r);
  return r;
}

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

// Flat colours divide by q four times a vertex, for draws that mostly never read them.
void convert(const Vertex& in, ConvertedVertex& out, bool flat) {
  out.finite = setup::finite(in);
  out.perspective = setup::perspective(in);
  if (!out.finite || !out.perspective) return;
  make_vertex(in, static_cast<double>(in.rhw), out.v);
  if (flat) flat_colours(out.v, out.flat);
}

// A snapped triangle's record: edges, planes anchored at its box, the depth plane's error
// bound; then its bin entries. flat: nullptr when the draw never reads flat colours.
void emit(const DrawState& ds, uint32_t state, const SetupVertex& va, const SetupVertex& vb, const SetupVertex& vc,
          const setup::SnappedTriangle& st, const float flat[8], bool flat_shade, uint32_t switches, int tiles_x,
          Run& run) {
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
  if (!(switches & SWITCH_LATE_RECIPROCALS)) edge_reciprocals(t, t.inv_a);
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
  const bool specular = !(switches & SWITCH_UNREAD_PLANES) || !ds.simple_stage || ds.state.specularenable ||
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
    double err = sx * reach_x + sy * reach_y +
                 4 * EPS * (zs + std::fabs(t.z_at) + std::fabs(t.z_dx) * w + std::fabs(t.z_dy) * h);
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

  bin_triangle(t, index, tiles_x, run);
}

}  // namespace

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
                      emit(ds, d.state, a, b, c, snapped, flat_c, flat, switches_, tiles_x_, run);
                    });
  }
}

}  // namespace raster::fast
