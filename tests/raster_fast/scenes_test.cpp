// Targeted scenes, fast against reference. Coverage scenes draw every triangle in its own
// flat colour, so a single pixel of different coverage shows as a large difference: they
// must match exactly. Shaded scenes run the pipeline's options and must match within the
// colour tolerance, with identical depth buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sched.h>

#include "platform/raster/fast/fast.h"
#include "platform/raster/pixel.h"
#include "platform/raster/raster.h"
#include "tests/raster/pixels.h"
#include "tests/raster_fast/compare.h"
#include "bench/scene/scene.h"
#include "tests/raster/scene_helpers.h"

namespace {

using namespace raster;

using test_scene::Rng;
using test_scene::vtx;

State flat_state(int w, int h) {
  State s;
  s.cullmode = CULL_NONE;
  s.shademode = SHADE_FLAT;
  s.viewport = {0, 0, w, h, 0, 1};
  s.stages[0].colorop = TOP_SELECTARG1;
  s.stages[0].colorarg1 = TA_DIFFUSE;
  s.stages[0].alphaop = TOP_SELECTARG1;
  s.stages[0].alphaarg1 = TA_DIFFUSE;
  return s;
}

// One scene on one surface pair, drawn by a rasteriser.
struct Canvas {
  scene::Surface target, depth;
  scene::Surface second_depth;  // for scenes that switch depth buffers; not compared
  Canvas(int w, int h, Format tf = Format::X8R8G8B8, Format df = Format::Z16)
      : target(scene::make_surface(w, h, tf, 12)), depth(scene::make_surface(w, h, df, 8)),
        second_depth(scene::make_surface(w, h, df, 8)) {
    for (size_t i = 0; i < target.bytes.size(); ++i) target.bytes[i] = static_cast<uint8_t>(i * 7);
    std::memset(depth.bytes.data(), 0xFF, depth.bytes.size());
    std::memset(second_depth.bytes.data(), 0xFF, second_depth.bytes.size());
  }
  void draw(Rasteriser& r, const std::vector<Vertex>& v, const State& s, Primitive p = TRIANGLELIST,
            bool on_second_depth = false) {
    DrawCall c;
    c.primitive = p;
    c.vertices = v.data();
    c.vertex_count = static_cast<uint32_t>(v.size());
    c.state = s;
    c.target = target.image;
    c.depth = on_second_depth ? second_depth.image : depth.image;
    r.draw(c);
  }
  void clear(Rasteriser& r, uint32_t flags, const Rect& rect, uint32_t colour, float z = 1.0f) {
    ClearCall c;
    c.flags = flags;
    c.color = colour;
    c.z = z;
    c.rects = &rect;
    c.rect_count = 1;
    c.target = target.image;
    c.depth = depth.image;
    r.clear(c);
  }
};

using SceneFn = void (*)(Canvas&, Rasteriser&);

// Draws the scene with ref and with each fast variant (scene::fast_variants) and compares.
void check_scene(SceneFn fn, int w, int h, bool exact, const std::string& name,
                 Format tf = Format::X8R8G8B8, Format df = Format::Z16) {
  Canvas ref_canvas(w, h, tf, df);
  auto ref = make_ref();
  fn(ref_canvas, *ref);
  ref->flush();
  for (const scene::FastVariant& v : scene::fast_variants()) {
    Canvas c(w, h, tf, df);
    auto fast = fast::make_fast_with(v.threads, fast::pick_kernel(v.kernel), v.switches);
    fn(c, *fast);
    fast->flush();
    const std::string what = name + "_" + v.name;
    const scene::Difference d = scene::compare_images(ref_canvas.target.image, c.target.image);
    EXPECT_EQ(scene::compare_depth(ref_canvas.depth.image, c.depth.image), 0u) << what;
    if (exact) {
      EXPECT_EQ(d.worst, 0) << what << " at " << d.worst_x << "," << d.worst_y;
    } else {
      EXPECT_LE(d.worst, 2) << what << " at " << d.worst_x << "," << d.worst_y;
      EXPECT_LE(d.over_one * 1000, d.pixels) << what;
    }
    // Bytes past each row's right edge are never written.
    for (int y = 0; y < h; ++y) {
      const size_t row_end = static_cast<size_t>(y) * c.target.image.pitch + w * bytes_per_pixel(tf);
      for (size_t i = row_end; i < row_end + 12; ++i)
        ASSERT_EQ(c.target.bytes[i], ref_canvas.target.bytes[i]) << what << " wrote past row " << y;
    }
    if (d.worst > (exact ? 0 : 2)) {
      scene::write_ppm(ref_canvas.target.image, "raster_fast_" + what + "_ref.ppm");
      scene::write_ppm(c.target.image, "raster_fast_" + what + "_fast.ppm");
    }
  }
}

uint32_t colour_of(int i) { return 0xFF000000u | ((i * 2654435761u) & 0xFFFFFFu) | 0x010101u; }

// ---- Coverage -----------------------------------------------------------------------------

// A jittered grid of quads split on alternating diagonals, and a fan around an off-grid
// centre: every interior pixel belongs to exactly one triangle.
void shared_edges(Canvas& c, Rasteriser& r) {
  Rng rng(1);
  const int nx = 9, ny = 7;
  std::vector<float> px((nx + 1) * (ny + 1)), py((nx + 1) * (ny + 1));
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const bool edge = i == 0 || j == 0 || i == nx || j == ny;
      px[j * (nx + 1) + i] = 5 + i * 17.0f + (edge ? 0 : rng.uniform(-6, 6));
      py[j * (nx + 1) + i] = 3 + j * 13.0f + (edge ? 0 : rng.uniform(-5, 5));
    }
  std::vector<Vertex> v;
  int n = 0;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = j * (nx + 1) + i, b = a + 1, d = a + nx + 1, e = d + 1;
      const int tri[2][3] = {{a, b, e}, {a, e, d}};
      const int alt[2][3] = {{a, b, d}, {b, e, d}};
      for (auto& t : ((i + j) & 1) ? alt : tri) {
        for (int k : t) v.push_back(vtx(px[k], py[k], colour_of(n)));
        ++n;
      }
    }
  const float cx = 231.37f, cy = 61.8f;
  for (int k = 0; k < 40; ++k) {
    const float a0 = k * 6.2831853f / 40, a1 = (k + 1) * 6.2831853f / 40;
    v.push_back(vtx(cx, cy, colour_of(n)));
    v.push_back(vtx(cx + 50 * std::cos(a0), cy + 50 * std::sin(a0), colour_of(n)));
    v.push_back(vtx(cx + 50 * std::cos(a1), cy + 50 * std::sin(a1), colour_of(n)));
    ++n;
  }
  c.draw(r, v, flat_state(c.target.image.width, c.target.image.height));
}

// Long triangles a fraction of a pixel wide, at many angles.
void slivers(Canvas& c, Rasteriser& r) {
  std::vector<Vertex> v;
  for (int k = 0; k < 48; ++k) {
    const float a = k * 0.1309f, len = 120, width = 0.05f + 0.02f * (k % 12);
    const float x0 = 150 + 3.3f * k, y0 = 110 + 1.7f * (k % 7);
    const float dx = std::cos(a), dy = std::sin(a);
    v.push_back(vtx(x0 - dx * len, y0 - dy * len, colour_of(k)));
    v.push_back(vtx(x0 + dx * len, y0 + dy * len, colour_of(k)));
    v.push_back(vtx(x0 + dx * len - dy * width, y0 + dy * len + dx * width, colour_of(k)));
  }
  // Axis-aligned slivers exactly on and beside pixel centres.
  for (int k = 0; k < 8; ++k) {
    const float y = 20 + k * 3 + k * 0.125f;
    v.push_back(vtx(10, y, colour_of(100 + k)));
    v.push_back(vtx(290, y, colour_of(100 + k)));
    v.push_back(vtx(290, y + 0.0625f * k, colour_of(100 + k)));
  }
  c.draw(r, v, flat_state(c.target.image.width, c.target.image.height));
}

// Triangles reaching far outside the target, up to the largest coordinate accepted and past it.
void huge(Canvas& c, Rasteriser& r) {
  std::vector<Vertex> v = {
      vtx(-1.0e5f, -3.0e5f, colour_of(1)), vtx(2.5e5f, 90.3f, colour_of(1)), vtx(40.2f, 1.0e5f, colour_of(1)),
      vtx(-3.0e7f, 150.5f, colour_of(2)), vtx(6.0e7f, 151.7f, colour_of(2)), vtx(120.25f, 6.5e7f, colour_of(2)),
      vtx(10.5f, 10.5f, colour_of(3)), vtx(7.0e7f, 20.5f, colour_of(3)), vtx(10.5f, 40.5f, colour_of(3)),
      vtx(-2.0e6f, 170.2f, colour_of(4)), vtx(2.0e6f, 170.9f, colour_of(4)), vtx(0.0f, 172.1f, colour_of(4)),
  };
  // Depths that vary across the far vertices: the stored depth must still match exactly.
  const float z[12] = {0.1f, 0.9f, 0.4f, 0.2f, 0.7f, 0.35f, 0.5f, 0.5f, 0.5f, 0.05f, 0.95f, 0.3f};
  for (int i = 0; i < 12; ++i) v[i].sz = z[i];
  State s = flat_state(c.target.image.width, c.target.image.height);
  s.zenable = true;
  s.zfunc = CMP_ALWAYS;
  c.draw(r, v, s);
}

// Triangles smaller than a pixel and a few pixels across, scattered with sub-pixel offsets.
void tiny(Canvas& c, Rasteriser& r) {
  Rng rng(7);
  std::vector<Vertex> v;
  for (int k = 0; k < 600; ++k) {
    const float x = rng.uniform(0, 300), y = rng.uniform(0, 180), s = rng.uniform(0.05f, 3.0f);
    v.push_back(vtx(x, y, colour_of(k)));
    v.push_back(vtx(x + s * rng.uniform(-1, 1), y + s * rng.uniform(-1, 1), colour_of(k)));
    v.push_back(vtx(x + s * rng.uniform(-1, 1), y + s * rng.uniform(-1, 1), colour_of(k)));
  }
  c.draw(r, v, flat_state(c.target.image.width, c.target.image.height));
}

// Triangles across the target's edges, and a viewport inside the target that scissors
// (clip on) or does not (clip off).
void viewport_edges(Canvas& c, Rasteriser& r) {
  const int w = c.target.image.width, h = c.target.image.height;
  std::vector<Vertex> v = {
      vtx(-20.3f, -10.7f, colour_of(1)), vtx(60.2f, 5.1f, colour_of(1)), vtx(10.9f, 70.4f, colour_of(1)),
      vtx(w - 30.5f, h - 40.5f, colour_of(2)), vtx(w + 25.0f, h - 10.25f, colour_of(2)), vtx(w - 5.0f, h + 30.0f, colour_of(2)),
      vtx(w / 2.0f, -50.0f, colour_of(3)), vtx(w + 50.0f, h / 2.0f, colour_of(3)), vtx(w / 2.0f, h / 2.0f, colour_of(3)),
  };
  State s = flat_state(w, h);
  c.draw(r, v, s);
  s.viewport = {37, 21, 150, 100, 0, 1};
  std::vector<Vertex> inner = {vtx(0, 0, colour_of(4)), vtx(float(w), 10, colour_of(4)), vtx(30, float(h), colour_of(4))};
  c.draw(r, inner, s);
  s.clip = false;
  std::vector<Vertex> unclipped = {vtx(200, 0, colour_of(5)), vtx(float(w), 60, colour_of(5)), vtx(220, float(h), colour_of(5))};
  c.draw(r, unclipped, s);
}

// Vertices nearer than the near plane as the demo clamps them (rhw 1, sz 0), and depths
// outside [0, 1] that the clip cuts off along new edges.
void near_plane(Canvas& c, Rasteriser& r) {
  const int w = c.target.image.width, h = c.target.image.height;
  State s = flat_state(w, h);
  s.zenable = true;
  std::vector<Vertex> v = {
      vtx(-400, -300, colour_of(1), 0.0f, 1.0f), vtx(150, 80, colour_of(1), 0.96f, 0.04f), vtx(900, -100, colour_of(1), 0.0f, 1.0f),
      vtx(20.5f, 150.5f, colour_of(2), -0.5f, 1.0f), vtx(280.25f, 120.75f, colour_of(2), 1.5f, 0.1f), vtx(100.1f, 10.3f, colour_of(2), 0.5f, 0.5f),
      vtx(200.5f, 170.5f, colour_of(3), 1.7f, 0.2f), vtx(310.25f, 20.75f, colour_of(3), 0.9f, 0.1f), vtx(150.1f, 100.3f, colour_of(3), 0.2f, 0.5f),
  };
  c.draw(r, v, s);
  s.clip = false;
  std::vector<Vertex> unclipped = {vtx(5.5f, 190.5f, colour_of(4), -0.3f, 1.0f), vtx(80.25f, 120.75f, colour_of(4), 1.3f, 0.1f),
                                   vtx(150.1f, 195.3f, colour_of(4), 0.4f, 0.5f)};
  c.draw(r, unclipped, s);
}

// Whole layers drawn over one another at one depth each: some wholly redrawn by the next
// (which the fast rasteriser may skip), others left partly visible because the next layer
// is deeper, smaller or drawn with ALWAYS over varying depths.
void layers(Canvas& c, Rasteriser& r) {
  const int w = c.target.image.width, h = c.target.image.height;
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  auto quad = [&](float x0, float y0, float x1, float y1, uint32_t colour, float z) {
    return std::vector<Vertex>{vtx(x0, y0, colour, z), vtx(x1, y0, colour, z), vtx(x1, y1, colour, z),
                               vtx(x0, y0, colour, z), vtx(x1, y1, colour, z), vtx(x0, y1, colour, z)};
  };
  State s = flat_state(w, h);
  s.zenable = true;
  s.zfunc = CMP_LESSEQUAL;
  // Each layer a state of its own (the factor is read by nothing), as a program's layers are.
  auto layer = [&](const std::vector<Vertex>& v) {
    s.texturefactor += 1;
    c.draw(r, v, s);
  };
  // Each part that must stay visible lies where no later, nearer layer covers it.
  layer(quad(0, 0, W, H, colour_of(1), 0.6f));              // hidden by the next
  layer(quad(0, 0, W, H, colour_of(2), 0.6f));
  layer(quad(10.5f, 7.25f, 150, 90, colour_of(3), 0.45f));   // stays: the next is deeper
  layer(quad(0, 0, W, H, colour_of(4), 0.55f));
  // On the right, at a depth halfway between two stored values: the top of the first stays
  // where the second does not reach.
  s.viewport = {160, 0, w - 160, h, 0, 1};
  layer(quad(0, 0, W, H * 0.7f, colour_of(5), 0.5f));
  layer(quad(0, H * 0.3f, W, H, colour_of(6), 0.5f));
  s.viewport = {0, 0, w, h, 0, 1};
  layer({vtx(0, 100, colour_of(7), 0.1f), vtx(150, 100, colour_of(7), 0.3f), vtx(0, H, colour_of(7), 0.2f)});
  s.zfunc = CMP_ALWAYS;                                      // hides the slope where it covers it
  layer(quad(0, 100, 120, H, colour_of(8), 0.35f));
  s.zfunc = CMP_LESSEQUAL;
  s.viewport = {160, 150, w - 160, h - 150, 0, 1};
  layer(quad(0, 0, W, H, colour_of(10), 0.3f));             // stays under the blended layer
  s.alphablendenable = true;
  s.srcblend = BLEND_SRCALPHA;
  s.destblend = BLEND_INVSRCALPHA;
  layer(quad(0, 0, W, H, 0x80000000u | (colour_of(9) & 0xFFFFFFu), 0.3f));
  s.alphablendenable = false;
  s.zfunc = CMP_LESS;                                        // fails wherever the last wrote
  layer(quad(0, 0, W, H, colour_of(11), 0.3f));
}

// Clears followed by opaque layers, one case a 64-pixel square (a tile): where the next
// layer drawn covers the whole square on the cleared surfaces, replaces colour and depth and
// passes against the cleared depth, the fast rasteriser may leave the clear out; in every
// other case some of the clear must show.
void cleared_layers(Canvas& c, Rasteriser& r) {
  State s = flat_state(c.target.image.width, c.target.image.height);
  s.zenable = true;
  s.zfunc = CMP_LESSEQUAL;
  int k = 0;
  auto quad = [&](float x0, float y0, float x1, float y1, float z, bool second = false) {
    s.texturefactor += 1;  // a state of its own, as a program's layers are
    const uint32_t colour = colour_of(++k);
    c.draw(r, {vtx(x0, y0, colour, z), vtx(x1, y0, colour, z), vtx(x1, y1, colour, z), vtx(x0, y0, colour, z),
               vtx(x1, y1, colour, z), vtx(x0, y1, colour, z)},
           s, TRIANGLELIST, second);
  };
  auto clear = [&](const Rect& q, uint32_t flags, float z) { c.clear(r, flags, q, colour_of(++k), z); };
  auto layer = [&](const Rect& q, float z, bool second = false) {
    quad(float(q.x1), float(q.y1), float(q.x2), float(q.y2), z, second);
  };
  const uint32_t both = CLEAR_TARGET | CLEAR_ZBUFFER;
  auto square = [](int col, int row) { return Rect{64 * col, 64 * row, 64 * col + 64, 64 * row + 64}; };

  Rect q = square(0, 0);  // redrawn: the layer shows
  clear(q, both, 1.0f), layer(q, 0.6f);
  q = square(1, 0);  // the layer is deeper than the cleared depth and fails
  clear(q, both, 0.5f), layer(q, 0.6f);
  q = square(2, 0);  // the layer leaves a strip of the square
  clear(q, both, 1.0f), layer({q.x1, q.y1, q.x2 - 5, q.y2}, 0.6f);
  q = square(3, 0);  // the first layer is redrawn by the second, which redraws the clear
  clear(q, both, 1.0f), layer(q, 0.7f), layer(q, 0.6f);
  q = square(4, 0);  // a triangle over the square, its viewport ending inside it, over a layer
  clear(q, both, 1.0f), layer(q, 0.7f);
  s.viewport = {q.x1, q.y1, 40, 64, 0, 1};
  s.texturefactor += 1;
  c.draw(r, {vtx(q.x1 - 100.0f, q.y1 - 10.0f, colour_of(++k), 0.6f), vtx(q.x2 + 100.0f, q.y1 - 10.0f, colour_of(k), 0.6f),
             vtx(q.x1 + 32.0f, q.y2 + 100.0f, colour_of(k), 0.6f)},
         s);
  s.viewport = {0, 0, c.target.image.width, c.target.image.height, 0, 1};
  q = square(0, 1);  // blended over the clear
  s.alphablendenable = true;
  s.srcblend = BLEND_SRCALPHA;
  s.destblend = BLEND_INVSRCALPHA;
  clear(q, both, 1.0f);
  c.draw(r, {vtx(0, 64, 0x80FF0000u), vtx(64, 64, 0x80FF0000u), vtx(64, 128, 0x80FF0000u)}, s);
  s.alphablendenable = false;
  q = square(1, 1);  // colour cleared alone over nearer depth: the layer fails
  clear(q, CLEAR_ZBUFFER, 0.3f), clear(q, CLEAR_TARGET, 1.0f), layer(q, 0.6f);
  q = square(2, 1);  // the layer draws into another depth buffer
  clear(q, both, 0.9f), layer(q, 0.6f, true);
  q = square(3, 1);  // the clear misses the square's edges, where nearer depth makes the layer fail
  clear(q, CLEAR_ZBUFFER, 0.3f), clear({q.x1 + 1, q.y1 + 2, q.x2 - 3, q.y2 - 1}, both, 1.0f), layer(q, 0.6f);
  q = square(4, 1);  // ALWAYS over a nearer clear
  s.zfunc = CMP_ALWAYS;
  clear(q, both, 0.2f), layer(q, 0.6f);
}

// Meshes of small triangles over one another, each passing or failing the depth test by
// whole areas, with the depth changed in between by a wide quad under ALWAYS (deeper), a
// clear of a rectangle that cuts through 4 x 4 blocks (nearer), and a mesh drawn on a
// second depth buffer: whatever the fast rasteriser remembers of the depths it wrote, each
// mesh must show exactly where its own depth test says.
void depth_bound(Canvas& c, Rasteriser& r) {
  const int w = c.target.image.width, h = c.target.image.height;
  State s = flat_state(w, h);
  s.zenable = true;
  s.zfunc = CMP_LESSEQUAL;
  auto mesh = [&](float x0, float y0, float x1, float y1, float z, int k, bool second = false) {
    std::vector<Vertex> v;
    for (float y = y0; y < y1; y += 6)
      for (float x = x0; x < x1; x += 6) {
        const float xe = std::min(x + 6, x1), ye = std::min(y + 6, y1);
        v.insert(v.end(), {vtx(x, y, colour_of(k), z), vtx(xe, y, colour_of(k), z), vtx(xe, ye, colour_of(k), z),
                           vtx(x, y, colour_of(k), z), vtx(xe, ye, colour_of(k), z), vtx(x, ye, colour_of(k), z)});
      }
    c.draw(r, v, s, TRIANGLELIST, second);
  };
  mesh(20, 20, 300, 180, 0.8f, 1);
  s.zfunc = CMP_ALWAYS;
  c.draw(r, {vtx(40, 30, colour_of(2), 0.9f), vtx(200, 30, colour_of(2), 0.9f), vtx(200, 120, colour_of(2), 0.9f),
             vtx(40, 30, colour_of(2), 0.9f), vtx(200, 120, colour_of(2), 0.9f), vtx(40, 120, colour_of(2), 0.9f)},
         s);
  s.zfunc = CMP_LESSEQUAL;
  mesh(30, 25, 250, 150, 0.85f, 3);  // shows only over the quad
  c.clear(r, CLEAR_ZBUFFER, Rect{33, 37, 171, 99}, 0, 0.2f);
  mesh(20, 20, 300, 180, 0.5f, 4);  // everywhere but the cleared rectangle
  mesh(60, 60, 120, 160, 0.95f, 5, true);
  mesh(100, 10, 310, 190, 0.7f, 6);
}

// Opaque triangles many deep, each of its own depth slope, in draws of a few: every pixel
// must show the last one to pass there, whatever passed before. Between them: ties at one
// depth (the later wins under LESSEQUAL, the earlier under LESS), a draw without depth
// writes, one under GREATER, one blended and one alpha-tested (their pixels depend on what
// lies beneath), and one on a second depth buffer. First, twenty quads over the whole
// target, back to front, each passing everywhere: more groups pass in a tile than the fast
// rasteriser keeps between colour passes. Each vertex has its own rhw, as in perspective.
void opaque_overdraw(Canvas& c, Rasteriser& r) {
  const int w = c.target.image.width, h = c.target.image.height;
  State s = flat_state(w, h);
  s.zenable = true;
  s.zfunc = CMP_LESSEQUAL;
  Rng rng(11);
  int k = 0;
  auto big = [&](int count, bool second = false) {
    std::vector<Vertex> v;
    for (int i = 0; i < count; ++i) {
      const uint32_t colour = colour_of(++k);
      for (int j = 0; j < 3; ++j)
        v.push_back(vtx(rng.uniform(-0.5f * w, 1.5f * w), rng.uniform(-0.5f * h, 1.5f * h), colour,
                        rng.uniform(0.05f, 0.95f), rng.uniform(0.2f, 1.0f)));
    }
    c.draw(r, v, s, TRIANGLELIST, second);
  };
  auto quad = [&](float x0, float y0, float x1, float y1, uint32_t colour, float z) {
    c.draw(r, {vtx(x0, y0, colour, z, 0.5f), vtx(x1, y0, colour, z, 0.6f), vtx(x1, y1, colour, z, 0.7f),
               vtx(x0, y0, colour, z, 0.5f), vtx(x1, y1, colour, z, 0.7f), vtx(x0, y1, colour, z, 0.8f)},
           s);
  };
  for (int i = 0; i < 20; ++i) quad(0, 0, float(w), float(h), colour_of(++k), 0.95f - 0.04f * i);
  for (int i = 0; i < 15; ++i) big(3);
  quad(10, 10, 200, 150, colour_of(++k), 0.3f);
  quad(60, 40, 300, 190, colour_of(++k), 0.3f);  // wins the overlap
  s.zfunc = CMP_LESS;
  quad(30, 20, 250, 120, colour_of(++k), 0.3f);  // loses wherever the quads above lie
  s.zfunc = CMP_LESSEQUAL;
  big(2, true);
  s.zwriteenable = false;
  big(2);
  s.zwriteenable = true;
  s.zfunc = CMP_GREATER;
  big(2);
  s.zfunc = CMP_LESSEQUAL;
  for (int i = 0; i < 8; ++i) big(2);
  s.alphablendenable = true;
  s.srcblend = BLEND_SRCALPHA;
  s.destblend = BLEND_INVSRCALPHA;
  c.draw(r, {vtx(0, 0, 0x80FF0000u, 0.2f), vtx(float(w), 0, 0x80FF0000u, 0.2f), vtx(0, float(h), 0x80FF0000u, 0.2f)},
         s);
  s.alphablendenable = false;
  s.alphatestenable = true;  // the first triangle fails it, the second passes
  s.alphafunc = CMP_GREATER;
  s.alpharef = 0x80;
  c.draw(r, {vtx(float(w), float(h), 0x40FFFF00u, 0.1f), vtx(float(w), 0, 0x40FFFF00u, 0.1f),
             vtx(0, float(h), 0x40FFFF00u, 0.1f), vtx(0, 0, 0xC000FFFFu, 0.1f), vtx(100, 0, 0xC000FFFFu, 0.1f),
             vtx(0, 100, 0xC000FFFFu, 0.1f)},
         s);
  s.alphatestenable = false;
  for (int i = 0; i < 12; ++i) big(2);
}

// Pairs of triangles on one depth plane, the second of each reaching nearer than the first:
// wherever they overlap the two tie, and order alone decides (the later wins under
// LESSEQUAL, the earlier under LESS), whatever order the nearer corner would put them in.
void plane_ties(Canvas& c, Rasteriser& r) {
  const int w = c.target.image.width, h = c.target.image.height;
  State s = flat_state(w, h);
  s.zenable = true;
  int k = 0;
  auto pair = [&](float z0) {
    auto v = [&](float fx, float fy) {
      const float x = fx * w, y = fy * h;
      return vtx(x, y, colour_of(k), z0 + 0.3f * fx + 0.1f * fy, 0.5f + 0.3f * fx + 0.2f * fy);  // in perspective
    };
    ++k;
    c.draw(r, {v(0.3f, 0.1f), v(0.9f, 0.2f), v(0.5f, 0.9f), v(0.6f, 0.0f), v(1.0f, 0.5f), v(0.7f, 0.6f)}, s);
    ++k;
    c.draw(r, {v(0.0f, 0.0f), v(0.8f, 0.5f), v(0.2f, 1.0f)}, s);
  };
  s.zfunc = CMP_LESSEQUAL;
  pair(0.4f);
  s.zfunc = CMP_LESS;
  pair(0.2f);
  s.zfunc = CMP_LESSEQUAL;
  pair(0.1f);
  pair(0.1f);  // the same pair again: the copies tie with the first
}

// Indices into a large buffer: a strip reaching a few of its vertices, one index past the
// end (its three triangles are skipped); and a long list whose corners lie 1024 vertices
// apart, with one triangle reaching past the end.
void sparse_indices(Canvas& c, Rasteriser& r) {
  const int w = c.target.image.width, h = c.target.image.height;
  std::vector<Vertex> v(4000);
  Rng rng(7);
  // Vertices k, k + 1024 and k + 2048 lie close together, so those triangles are small.
  std::vector<float> bx(1024), by(1024);
  for (int k = 0; k < 1024; ++k) bx[k] = rng.uniform(0, float(w)), by[k] = rng.uniform(0, float(h));
  for (int k = 0; k < 4000; ++k)
    v[k] = vtx(bx[k % 1024] + rng.uniform(-9, 9), by[k % 1024] + rng.uniform(-9, 9), colour_of(k % 50));
  State s = flat_state(w, h);
  auto draw = [&](Primitive p, const std::vector<uint16_t>& idx) {
    DrawCall call;
    call.primitive = p;
    call.vertices = v.data();
    call.vertex_count = static_cast<uint32_t>(v.size());
    call.indices = idx.data();
    call.index_count = static_cast<uint32_t>(idx.size());
    call.state = s;
    call.target = c.target.image;
    r.draw(call);
  };
  draw(TRIANGLESTRIP, {3, 1500, 2999, 7, 4000, 12, 3998, 640});
  std::vector<uint16_t> list;
  for (uint16_t k = 0; k < 1000; ++k) list.insert(list.end(), {k, uint16_t(k + 1024), uint16_t(k + 2048)});
  list.insert(list.end(), {4001, 5, 6});
  for (int k = 0; k < 100; ++k) list.insert(list.end(), {0, 1, 2});
  draw(TRIANGLELIST, list);
}

struct CoverageCase {
  const char* name;
  SceneFn fn;
};

class CoverageTest : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(CoverageTest, IdenticalToReference) {
  check_scene(GetParam().fn, 321, 203, true, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Scenes, CoverageTest,
                         ::testing::Values(CoverageCase{"shared_edges", shared_edges}, CoverageCase{"slivers", slivers},
                                           CoverageCase{"huge", huge}, CoverageCase{"tiny", tiny},
                                           CoverageCase{"viewport_edges", viewport_edges},
                                           CoverageCase{"near_plane", near_plane}, CoverageCase{"layers", layers},
                                           CoverageCase{"sparse_indices", sparse_indices},
                                           CoverageCase{"depth_bound", depth_bound},
                                           CoverageCase{"cleared_layers", cleared_layers},
                                           CoverageCase{"opaque_overdraw", opaque_overdraw},
                                           CoverageCase{"plane_ties", plane_ties}),
                         [](const auto& info) { return std::string(info.param.name); });

// A target larger than 2048 pixels both ways, drawn with screen-sized triangles: the
// background's flat quad twice (the second time opaque, so the first is redrawn), triangles
// whose depth slopes across the whole screen and cross one another, one reaching far off
// screen, and the first slope drawn again under EQUAL, which passes only where its depth
// comes out as stored. Depth must match to the last bit over the whole target.
void large_planes(Canvas& c, Rasteriser& r) {
  const float w = static_cast<float>(c.target.image.width), h = static_cast<float>(c.target.image.height);
  State s = flat_state(c.target.image.width, c.target.image.height);
  s.zenable = true;
  s.zfunc = CMP_LESSEQUAL;
  auto quad = [&](int k, float z) {
    c.draw(r, {vtx(0, 0, colour_of(k), z), vtx(w, 0, colour_of(k), z), vtx(w, h, colour_of(k), z),
               vtx(0, 0, colour_of(k), z), vtx(w, h, colour_of(k), z), vtx(0, h, colour_of(k), z)}, s);
  };
  quad(1, 0.999f);
  quad(2, 0.998f);
  const std::vector<Vertex> slope = {vtx(-30.5f, -20.25f, colour_of(3), 0.1f), vtx(w + 40.75f, 10.5f, colour_of(3), 0.9f),
                                     vtx(20.125f, h + 50.5f, colour_of(3), 0.6f)};
  c.draw(r, slope, s);
  c.draw(r, {vtx(w + 10.3f, -5.7f, colour_of(4), 0.8f), vtx(w - 5.1f, h + 30.9f, colour_of(4), 0.15f),
             vtx(-40.6f, h * 0.5f + 0.3f, colour_of(4), 0.5f)}, s);
  // Nearly edge-on: depth runs from front to back within a few pixels of screen.
  c.draw(r, {vtx(-1.0e5f, 7.5f, colour_of(5), 0.05f), vtx(w + 1.0e5f, h * 0.4f, colour_of(5), 0.95f),
             vtx(w * 0.3f, h + 2.0e5f, colour_of(5), 0.35f)}, s);
  // A screen-sized mesh of sloped triangles in one draw, as a terrain would be.
  std::vector<Vertex> mesh;
  const int n = 3;
  auto zf = [&](int i, int j) { return 0.2f + 0.05f * i + 0.07f * j + 0.013f * ((i * 7 + j * 3) % 5); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x0 = w * i / n, x1 = w * (i + 1) / n, y0 = h * j / n, y1 = h * (j + 1) / n;
      const uint32_t col = colour_of(6 + j * n + i);
      mesh.insert(mesh.end(), {vtx(x0, y0, col, zf(i, j)), vtx(x1, y0, col, zf(i + 1, j)), vtx(x1, y1, col, zf(i + 1, j + 1)),
                               vtx(x0, y0, col, zf(i, j)), vtx(x1, y1, col, zf(i + 1, j + 1)), vtx(x0, y1, col, zf(i, j + 1))});
    }
  c.draw(r, mesh, s);
  s.zfunc = CMP_EQUAL;
  std::vector<Vertex> again = slope;
  for (Vertex& v : again) v.diffuse = colour_of(20);
  c.draw(r, again, s);
}

struct LargeCase {
  const char* name;
  Format depth;
};

class LargeTargetTest : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeTargetTest, ScreenSizedTrianglesIdenticalToReference) {
  check_scene(large_planes, 2600, 2100, true, std::string("large_planes_") + GetParam().name, Format::X8R8G8B8,
              GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(Depths, LargeTargetTest,
                         ::testing::Values(LargeCase{"z16", Format::Z16}, LargeCase{"z24s8", Format::Z24S8},
                                           LargeCase{"z32", Format::Z32}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pixel of a tiled region is written once: additive blending of one step a triangle
// leaves exactly one step everywhere inside.
TEST(Coverage, SharedEdgesWriteEachPixelOnce) {
  Canvas c(321, 203);
  std::memset(c.target.bytes.data(), 0, c.target.bytes.size());
  auto fast = make_fast(2);
  DrawCall call;
  State s = flat_state(321, 203);
  s.alphablendenable = true;
  s.srcblend = BLEND_ONE;
  s.destblend = BLEND_ONE;
  struct Counting : Rasteriser {
    Rasteriser& inner;
    State s;
    explicit Counting(Rasteriser& r, State st) : inner(r), s(st) {}
    void draw(const DrawCall& d) override {
      DrawCall copy = d;
      copy.state = s;
      std::vector<Vertex> v(d.vertices, d.vertices + d.vertex_count);
      for (Vertex& x : v) x.diffuse = 0xFF010101;
      copy.vertices = v.data();
      inner.draw(copy);
    }
    void clear(const ClearCall& c) override { inner.clear(c); }
    void flush() override { inner.flush(); }
  } counting(*fast, s);
  shared_edges(c, counting);
  counting.flush();
  // The grid spans x 5..158, y 3..94 (edges at integer coordinates).
  int ones = 0;
  for (int y = 3; y < 94; ++y)
    for (int x = 5; x < 158; ++x) {
      const uint32_t p = read_colour(c.target.image, x, y) & 0xFFFFFF;
      ASSERT_EQ(p, 0x010101u) << x << "," << y;
      ++ones;
    }
  EXPECT_EQ(ones, 153 * 91);
  EXPECT_EQ(read_colour(c.target.image, 158, 50) & 0xFFFFFF, 0u);  // right edge not owned
  EXPECT_EQ(read_colour(c.target.image, 50, 94) & 0xFFFFFF, 0u);   // bottom edge not owned
}

// ---- Shading --------------------------------------------------------------------------------

struct ShadeCase {
  const char* name;
  Format target, depth;
  void (*tweak)(State&);
};

scene::Surface g_texture = [] {
  scene::Surface t = scene::make_surface(64, 32, Format::A8R8G8B8);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t a = static_cast<uint32_t>((x * 4 + y * 3) & 0xFF);
      const uint32_t c = (a << 24) | (uint32_t(x * 4) << 16) | (uint32_t((x ^ y) * 8 & 0xFF) << 8) | uint32_t(y * 8);
      store_raw(pixel_address(t.image, x, y), Format::A8R8G8B8, c);
    }
  return t;
}();

scene::Surface g_texture_444 = [] {
  scene::Surface t = scene::make_surface(24, 40, Format::A4R4G4B4);  // sizes not powers of two
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 24; ++x)
      store_raw(pixel_address(t.image, x, y), Format::A4R4G4B4, static_cast<uint32_t>((x * 2654435761u + y * 40503u) >> 7) & 0xFFFF);
  return t;
}();

const ShadeCase* g_case = nullptr;
bool g_split = false;

// Random perspective triangles, Gouraud-shaded and textured, through the state of the case;
// with g_split, the first half in a draw of the untouched state before them, so that the
// second draw differs from the first in only the fields the case sets.
void shaded(Canvas& c, Rasteriser& r) {
  Rng rng(11);
  const int w = c.target.image.width, h = c.target.image.height;
  State s;
  s.cullmode = CULL_NONE;
  s.viewport = {0, 0, w, h, 0, 1};
  s.zenable = true;
  Stage& st = s.stages[0];
  st.colorop = TOP_MODULATE;
  st.colorarg1 = TA_TEXTURE;
  st.colorarg2 = TA_DIFFUSE;
  st.alphaop = TOP_MODULATE;
  st.alphaarg1 = TA_TEXTURE;
  st.alphaarg2 = TA_DIFFUSE;
  st.texture = g_texture.image;
  st.magfilter = st.minfilter = TFILTER_LINEAR;
  const State untouched = s;
  g_case->tweak(s);
  std::vector<Vertex> v;
  for (int k = 0; k < 120; ++k) {
    const float x = rng.uniform(-20, float(w) + 20), y = rng.uniform(-20, float(h) + 20);
    for (int i = 0; i < 3; ++i) {
      const float rhw = rng.uniform(0.02f, 1.0f);
      Vertex p = vtx(x + rng.uniform(-60, 60), y + rng.uniform(-60, 60), rng.next() | 0x40000000u,
                     rng.uniform(0.05f, 0.95f), rhw, rng.uniform(-1.5f, 2.5f), rng.uniform(-1.5f, 2.5f));
      p.specular = rng.next();
      v.push_back(p);
    }
  }
  if (g_split) {
    const std::vector<Vertex> first(v.begin(), v.begin() + v.size() / 2), second(v.begin() + v.size() / 2, v.end());
    c.draw(r, first, untouched);
    c.draw(r, second, s);
  } else {
    c.draw(r, v, s);
  }
}

void no_change(State&) {}

const ShadeCase kShadeCases[] = {
    {"modulate_bilinear_wrap", Format::X8R8G8B8, Format::Z16, no_change},
    {"point_mirror_565_z24s8", Format::R5G6B5, Format::Z24S8,
     [](State& s) { s.stages[0].magfilter = s.stages[0].minfilter = TFILTER_POINT; s.stages[0].addressu = s.stages[0].addressv = TADDRESS_MIRROR; }},
    {"clamp_border_555_z32", Format::X1R5G5B5, Format::Z32,
     [](State& s) { s.stages[0].addressu = TADDRESS_CLAMP; s.stages[0].addressv = TADDRESS_BORDER; s.stages[0].bordercolor = 0x80FF2040; }},
    {"min_mag_differ_argb", Format::A8R8G8B8, Format::Z24X8,
     [](State& s) { s.stages[0].minfilter = TFILTER_POINT; }},
    {"blend_alpha_fog_linear_z", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.alphablendenable = true; s.srcblend = BLEND_SRCALPHA; s.destblend = BLEND_INVSRCALPHA;
                    s.fogenable = true; s.fogtablemode = FOG_LINEAR; s.fogstart = 0.2f; s.fogend = 0.8f; s.fogcolor = 0xFF80A0FF; }},
    {"fog_exp_w_specular_gouraud", Format::R5G6B5, Format::Z16,
     [](State& s) { s.fogenable = true; s.fogtablemode = FOG_EXP; s.fogdensity = 0.3f; s.fog_on_w = true;
                    s.specularenable = true; s.fogcolor = 0x00336699; }},
    {"fog_exp2_w_flat", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.fogenable = true; s.fogtablemode = FOG_EXP2; s.fogdensity = 0.5f; s.fog_on_w = true; s.shademode = SHADE_FLAT; }},
    {"fog_vertex_alpha_test", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.fogenable = true; s.fogtablemode = FOG_NONE; s.alphatestenable = true; s.alphafunc = CMP_GREATER; s.alpharef = 0x60; }},
    {"two_stages_tfactor_444", Format::R5G6B5, Format::Z16,
     [](State& s) { s.stages[0].texture = g_texture_444.image; s.texturefactor = 0x80C04020;
                    s.stages[1].colorop = TOP_BLENDFACTORALPHA; s.stages[1].colorarg1 = TA_TFACTOR; s.stages[1].colorarg2 = TA_CURRENT;
                    s.stages[1].alphaop = TOP_ADDSIGNED; s.stages[1].alphaarg1 = TA_DIFFUSE | TA_COMPLEMENT; s.stages[1].alphaarg2 = TA_CURRENT;
                    s.alphablendenable = true; s.srcblend = BLEND_DESTCOLOR; s.destblend = BLEND_SRCALPHASAT; }},
    {"ops_and_blends", Format::A8R8G8B8, Format::Z16,
     [](State& s) { s.stages[0].colorop = TOP_ADDSMOOTH; s.stages[0].colorarg2 = TA_SPECULAR | TA_ALPHAREPLICATE;
                    s.stages[1].colorop = TOP_MODULATE2X; s.stages[1].colorarg1 = TA_CURRENT; s.stages[1].colorarg2 = TA_DIFFUSE;
                    s.stages[1].alphaop = TOP_BLENDTEXTUREALPHAPM; s.stages[1].alphaarg1 = TA_CURRENT; s.stages[1].alphaarg2 = TA_DIFFUSE;
                    s.alphablendenable = true; s.srcblend = BLEND_INVDESTALPHA; s.destblend = BLEND_INVSRCCOLOR;
                    s.zfunc = CMP_GREATER; s.zwriteenable = false; }},
    {"no_texture_keeps_vertex_alpha", Format::A8R8G8B8, Format::Z16,
     [](State& s) { s.stages[0].texture = Image{}; s.alphablendenable = true; s.srcblend = BLEND_SRCALPHA; s.destblend = BLEND_DESTALPHA; }},
};

class ShadeTest : public ::testing::TestWithParam<ShadeCase> {};

TEST_P(ShadeTest, WithinToleranceOfReference) {
  g_case = &GetParam();
  g_split = false;
  check_scene(shaded, 257, 190, false, GetParam().name, GetParam().target, GetParam().depth);
}

// A draw whose state differs from the one before it in any field is drawn with its own.
TEST_P(ShadeTest, AfterADrawOfTheUntouchedState) {
  g_case = &GetParam();
  g_split = true;
  check_scene(shaded, 257, 190, false, std::string(GetParam().name) + "_split", GetParam().target, GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(States, ShadeTest, ::testing::ValuesIn(kShadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Screen-aligned layers of one depth and one rhw, as the program's background: u follows the
// column alone and v the row alone. Magnified with the texture's edge inside a lane group,
// mirrored backwards, and minified too far for one row load; white and tinted, fogged and
// not. Last, a layer under ALWAYS deeper than the cleared depth beneath it, and triangles
// between the two depths, one where the layer's tiles lie wholly in it, which must show over
// it; then a tinted layer with no depth test over part of it, and translucent ones blended by
// the texture's alpha and by that times the diffuse's, as a text window's panel, the last
// with a corner of another colour, so that its two halves differ.
void texture_layers(Canvas& c, Rasteriser& r) {
  const float w = static_cast<float>(c.target.image.width);
  struct Band {
    float y0, y1, z, u0, u1, v0, v1;
    uint32_t address, colour;
    bool fog;
  };
  const Band bands[] = {
      {0, 70, 0.6f, -0.3f, 2.7f, 0.1f, 0.9f, TADDRESS_WRAP, 0xFFFFFFFF, false},
      {60, 140, 0.4f, 1.9f, -1.1f, 1.75f, -0.5f, TADDRESS_MIRROR, 0xFF80C040, true},
      {130, 203, 0.5f, 0.0f, 40.0f, 0.25f, 0.5f, TADDRESS_WRAP, 0xFFC0C0C0, true},
  };
  // alpha: 0 opaque; 1 blended by the texture's alpha; 2 by that times the diffuse's.
  // corner: the bottom right vertex's colour where not 0.
  auto layer = [&](const Band& b, uint32_t zfunc, bool zenable = true, int alpha = 0, uint32_t corner = 0) {
    State s;
    s.cullmode = CULL_NONE;
    s.viewport = {0, 0, c.target.image.width, c.target.image.height, 0, 1};
    s.zenable = zenable;
    s.zfunc = zfunc;
    Stage& st = s.stages[0];
    st.colorop = TOP_MODULATE;
    st.colorarg1 = TA_TEXTURE;
    st.colorarg2 = TA_DIFFUSE;
    st.texture = g_texture.image;
    st.magfilter = st.minfilter = TFILTER_LINEAR;
    st.addressu = st.addressv = b.address;
    if (alpha != 0) {
      s.alphablendenable = true;
      s.srcblend = BLEND_SRCALPHA;
      s.destblend = BLEND_INVSRCALPHA;
      st.alphaop = alpha == 1 ? TOP_SELECTARG1 : TOP_MODULATE;
      st.alphaarg1 = TA_TEXTURE;
      st.alphaarg2 = TA_DIFFUSE;
    }
    s.fogenable = b.fog;
    s.fogtablemode = FOG_LINEAR;
    s.fogstart = 0.2f;
    s.fogend = 0.9f;
    s.fogcolor = 0xFF3060A0;
    const float rhw = 0.25f;
    const Vertex tl = vtx(0, b.y0, b.colour, b.z, rhw, b.u0, b.v0), tr = vtx(w, b.y0, b.colour, b.z, rhw, b.u1, b.v0),
                 br = vtx(w, b.y1, corner ? corner : b.colour, b.z, rhw, b.u1, b.v1),
                 bl = vtx(0, b.y1, b.colour, b.z, rhw, b.u0, b.v1);
    c.draw(r, {tl, tr, br, tl, br, bl}, s);
  };
  for (const Band& b : bands) layer(b, CMP_LESSEQUAL);
  c.clear(r, CLEAR_ZBUFFER, Rect{0, 150, c.target.image.width, 203}, 0, 0.2f);
  State s = flat_state(c.target.image.width, c.target.image.height);
  s.zenable = true;
  c.draw(r, {vtx(5, 160, 0xFF00FF00u, 0.1f), vtx(20, 160, 0xFF00FF00u, 0.1f), vtx(5, 175, 0xFF00FF00u, 0.1f)}, s);
  layer({150, 203, 0.6f, -0.3f, 2.7f, 0.1f, 0.9f, TADDRESS_WRAP, 0xFFFFFFFF, false}, CMP_ALWAYS);
  c.draw(r, {vtx(100, 155, 0xFFFF0000u, 0.5f), vtx(400, 155, 0xFFFF0000u, 0.5f), vtx(100, 200, 0xFFFF0000u, 0.5f),
             vtx(w - 230, 152, 0xFFFF0000u, 0.5f), vtx(w - 3, 152, 0xFFFF0000u, 0.5f), vtx(w - 230, 202, 0xFFFF0000u, 0.5f)},
         s);
  layer({0, 100, 0.3f, 0.2f, 1.4f, 0.3f, 0.8f, TADDRESS_WRAP, 0xFF8080FF, true}, CMP_ALWAYS, false);
  layer({20, 190, 0.2f, 0.1f, 1.3f, 0.2f, 0.7f, TADDRESS_WRAP, 0xFFFFFFFF, false}, CMP_ALWAYS, true, 1);
  layer({40, 120, 0.7f, 1.6f, 0.4f, 0.9f, 0.1f, TADDRESS_MIRROR, 0x80FFC080, true}, CMP_ALWAYS, false, 2);
  layer({110, 200, 0.7f, 0.3f, 0.9f, 0.2f, 0.6f, TADDRESS_WRAP, 0x60FFFFFF, false}, CMP_ALWAYS, false, 2, 0xE0204080);
}

// At 641 pixels wide and at 1000, where the last tile ends two groups and a half in; over a
// 16-bit and a 32-bit depth.
TEST(TextureLayers, MatchReferenceAndEveryLaneWidth) {
  for (const int w : {641, 1000}) {
    for (const Format tf : {Format::X8R8G8B8, Format::R5G6B5}) {
      for (const Format df : {Format::Z16, Format::Z32}) {
        const std::string name = std::string(tf == Format::X8R8G8B8 ? "layers_x888_" : "layers_565_") +
                                 (df == Format::Z16 ? "z16_" : "z32_") + std::to_string(w);
        check_scene(texture_layers, w, 203, false, name, tf, df);
        // Wider kernels find a layer's texels their own way; the pixels must not change.
        std::vector<uint8_t> first;
        for (const char* kernel : {"sse2", "avx2", "avx512"}) {
          Canvas c(w, 203, tf, df);
          auto fast = fast::make_fast_with(1, fast::pick_kernel(kernel));
          texture_layers(c, *fast);
          fast->flush();
          if (first.empty()) first = c.target.bytes;
          else EXPECT_TRUE(c.target.bytes == first) << name << ": " << kernel << " differs from sse2";
        }
      }
    }
  }
}

// ---- Fog --------------------------------------------------------------------------------------

struct FogCase {
  uint32_t mode;
  float density, start, end;
  bool on_w;
};

// A white quad at one depth, fogged towards black: the pixel is the factor in steps, which
// must be within one step of the formula whether it came from the table or not.
TEST(Fog, FactorWithinOneStepOfFormula) {
  const FogCase cases[] = {
      {FOG_EXP, 0.1f, 0, 1, true},  {FOG_EXP2, 0.1f, 0, 1, true},   {FOG_EXP, 0.9f, 0, 1, true},
      {FOG_EXP2, 0.02f, 0, 1, true}, {FOG_LINEAR, 0, 0, 30, true},   {FOG_LINEAR, 0, 5, 12, true},
      {FOG_EXP, 1.0f, 0, 1, false},  {FOG_EXP2, 2.5f, 0, 1, false},  {FOG_LINEAR, 0, 0.2f, 0.7f, false},
      {FOG_EXP, 0.0f, 0, 1, true},   {FOG_LINEAR, 0, 0.5f, 0.5f, false},
  };
  auto fast = make_fast(2);
  for (const FogCase& fc : cases) {
    for (const float depth : {0.05f, 0.3f, 0.5f, 0.77f, 1.0f, 2.0f, 6.5f, 17.0f, 23.8f, 40.0f, 95.0f}) {
      const bool on_w = fc.on_w;
      if (!on_w && depth > 1.0f) continue;
      Canvas c(8, 8);
      State s = flat_state(8, 8);
      s.fogenable = true;
      s.fogtablemode = fc.mode;
      s.fogdensity = fc.density;
      s.fogstart = fc.start;
      s.fogend = fc.end;
      s.fog_on_w = on_w;
      s.fogcolor = 0xFF000000;
      const float z = on_w ? 0.5f : depth, rhw = on_w ? 1.0f / depth : 1.0f;
      std::vector<Vertex> v = {vtx(0, 0, 0xFFFFFFFF, z, rhw), vtx(8, 0, 0xFFFFFFFF, z, rhw), vtx(0, 8, 0xFFFFFFFF, z, rhw)};
      c.draw(*fast, v, s);
      fast->flush();
      double f;
      if (fc.mode == FOG_LINEAR) f = fc.end == fc.start ? (depth < fc.end ? 1.0 : 0.0) : (fc.end - depth) / (fc.end - fc.start);
      else if (fc.mode == FOG_EXP) f = std::exp(-fc.density * depth);
      else f = std::exp(-(fc.density * depth) * (fc.density * depth));
      f = f < 0 ? 0 : (f > 1 ? 1 : f);
      const int got = static_cast<int>(read_colour(c.target.image, 1, 1) & 0xFF);
      EXPECT_NEAR(got, f * 255.0, 1.0) << "mode " << fc.mode << " density " << fc.density << " depth " << depth;
    }
  }
}

// Draws of one batch whose fog differs from the one before in a single field, each a band
// of its own: each must be drawn with its own fog, not the one built for the draw before.
void fog_changes(Canvas& c, Rasteriser& r) {
  const int w = 96, h = 84;
  State s = flat_state(w, h);
  s.fogenable = true;
  s.fogtablemode = FOG_LINEAR;
  s.fogstart = 0.1f;
  s.fogend = 0.9f;
  s.fogdensity = 0.5f;
  s.fogcolor = 0xFF2040C0;
  const std::function<void(State&)> changes[] = {
      [](State&) {},
      [](State& t) { t.fogcolor = 0xFFC04020; },
      [](State& t) { t.fogstart = 0.3f; },
      [](State& t) { t.fogend = 0.6f; },
      [](State& t) { t.fogtablemode = FOG_EXP; },
      [](State& t) { t.fogdensity = 2.0f; },
      [](State& t) { t.fog_on_w = true; },
  };
  int y = 0;
  for (const auto& change : changes) {
    change(s);
    const float y0 = static_cast<float>(y), y1 = static_cast<float>(y + 12);
    const std::vector<Vertex> v = {vtx(0, y0, 0xFFFFFFFF, 0.4f, 2.0f), vtx(w, y0, 0xFFFFFFFF, 0.4f, 2.0f),
                                   vtx(0, y1, 0xFFFFFFFF, 0.4f, 2.0f), vtx(w, y0, 0xFFFFFFFF, 0.4f, 2.0f),
                                   vtx(w, y1, 0xFFFFFFFF, 0.4f, 2.0f), vtx(0, y1, 0xFFFFFFFF, 0.4f, 2.0f)};
    c.draw(r, v, s);
    y += 12;
  }
}

TEST(Fog, EachDrawOfABatchWithItsOwnFog) { check_scene(fog_changes, 96, 84, false, "fog_changes"); }

// ---- Ordering and bad input ------------------------------------------------------------------

// Clears and draws keep their order inside a tile, and the caller may rewrite its vertices
// as soon as draw() returns.
TEST(Recording, CopiesInputAndKeepsOrder) {
  auto fast = make_fast(2);
  Canvas c(130, 70);
  std::vector<Vertex> v = {vtx(0, 0, 0xFFFF0000), vtx(130, 0, 0xFFFF0000), vtx(0, 70, 0xFFFF0000),
                           vtx(130, 0, 0xFFFF0000), vtx(130, 70, 0xFFFF0000), vtx(0, 70, 0xFFFF0000)};
  State s = flat_state(130, 70);
  c.draw(*fast, v, s);
  for (Vertex& x : v) x.diffuse = 0xFF00FF00, x.sx = -x.sx;  // too late to matter
  c.clear(*fast, CLEAR_TARGET, Rect{10, 10, 100, 40}, 0xFF0000FF);
  fast->flush();
  EXPECT_EQ(read_colour(c.target.image, 5, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(read_colour(c.target.image, 50, 20) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(read_colour(c.target.image, 120, 60) & 0xFFFFFF, 0xFF0000u);
}

// Indices past the vertices, non-finite positions, missing buffers and unknown primitives
// draw nothing and crash nothing; the good triangle beside them draws as the reference does.
void bad_input(Canvas& c, Rasteriser& r) {
  State s = flat_state(64, 64);
  std::vector<Vertex> v = {vtx(0, 0, 0xFFFFFFFF), vtx(64, 0, 0xFFFFFFFF), vtx(0, 64, 0xFFFFFFFF),
                           vtx(NAN, 0, 0xFFFF0000), vtx(64, INFINITY, 0xFFFF0000), vtx(10, 10, 0xFFFF0000)};
  const uint16_t idx[] = {0, 1, 2, 0, 1, 9, 3, 4, 5};
  DrawCall call;
  call.vertices = v.data();
  call.vertex_count = 6;
  call.indices = idx;
  call.index_count = 9;
  call.state = s;
  call.target = c.target.image;
  r.draw(call);
  DrawCall bad = call;
  bad.vertices = nullptr;
  r.draw(bad);
  bad = call;
  bad.primitive = static_cast<Primitive>(2);
  r.draw(bad);
  bad = call;
  bad.target.pixels = nullptr;
  r.draw(bad);
  bad = call;
  bad.target.pitch = 4;  // shorter than a row
  r.draw(bad);
}

TEST(Recording, BadInputIsSkipped) {
  check_scene(bad_input, 64, 64, true, "bad_input");
  Canvas c(64, 64);
  std::memset(c.target.bytes.data(), 0, c.target.bytes.size());
  auto fast = make_fast(2);
  bad_input(c, *fast);
  fast->flush();
  int white = 0, other = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = read_colour(c.target.image, x, y) & 0xFFFFFF;
      if (p == 0xFFFFFF) ++white;
      else if (p != 0) ++other;
    }
  EXPECT_EQ(white, 64 * 65 / 2);  // x + y < 64: the diagonal edge is a right edge
  EXPECT_EQ(other, 0);
}

// Draws to a second target flush the first batch and land on the right surface.
TEST(Recording, TargetChangeKeepsBothPictures) {
  auto fast = make_fast(2);
  Canvas a(40, 30), b(50, 20);
  std::vector<Vertex> va = {vtx(0, 0, 0xFF112233), vtx(40, 0, 0xFF112233), vtx(0, 30, 0xFF112233)};
  std::vector<Vertex> vb = {vtx(0, 0, 0xFF445566), vtx(50, 0, 0xFF445566), vtx(0, 20, 0xFF445566)};
  a.draw(*fast, va, flat_state(40, 30));
  b.draw(*fast, vb, flat_state(50, 20));
  fast->flush();
  EXPECT_EQ(read_colour(a.target.image, 2, 2) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(read_colour(b.target.image, 2, 2) & 0xFFFFFF, 0x445566u);
}

// A 16-bit texture rewritten in place between flushes (as after a Lock) is read anew, by
// point sampling and by bilinear filtering (which reads its 4 x 4 blocks).
TEST(Recording, TextureRewrittenInPlaceIsReadAgain) {
  for (uint32_t filter : {TFILTER_POINT, TFILTER_LINEAR}) {
    SCOPED_TRACE(filter);
    auto fast = make_fast(2);
    Canvas c(16, 16);
    scene::Surface tex = scene::make_surface(4, 4, Format::R5G6B5);
    State s = flat_state(16, 16);
    s.stages[0].colorop = TOP_SELECTARG1;
    s.stages[0].colorarg1 = TA_TEXTURE;
    s.stages[0].texture = tex.image;
    s.stages[0].magfilter = s.stages[0].minfilter = filter;
    const std::vector<Vertex> v = {vtx(0, 0, 0xFFFFFFFF, 0.5f, 1, 0, 0), vtx(16, 0, 0xFFFFFFFF, 0.5f, 1, 1, 0),
                                   vtx(0, 16, 0xFFFFFFFF, 0.5f, 1, 0, 1), vtx(16, 0, 0xFFFFFFFF, 0.5f, 1, 1, 0),
                                   vtx(16, 16, 0xFFFFFFFF, 0.5f, 1, 1, 1), vtx(0, 16, 0xFFFFFFFF, 0.5f, 1, 0, 1)};
    for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) write_colour(tex.image, x, y, colour);
      c.draw(*fast, v, s);
      fast->flush();
      EXPECT_EQ(read_colour(c.target.image, 8, 8) & 0xFFFFFF, colour & 0xFFFFFF);
    }
  }
}

// By default a rasteriser draws on as many threads as the process has cores to run on, so a
// run pinned to one core (taskset, a cpuset) draws on one thread.
TEST(Threads, DefaultFollowsTheCoresAllowed) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  auto threads_of_a_new_rasteriser = [] {
    scene::Options o;
    o.width = 64;
    o.height = 48;
    scene::DemoFrame frame(o);
    auto fast = make_fast();
    frame.record(*fast, 0);
    fast->flush();
    return fast::last_flush_stats(*fast).threads;
  };
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = threads_of_a_new_rasteriser();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(threads_of_a_new_rasteriser(), std::min(CPU_COUNT(&all), fast::MAX_RUNS));
}

// At the vertical blank a frame that costs little is drawn on the calling thread alone; one
// that costs a share of the blank's period, an unpaced one, or one with the switch off is
// drawn by the whole pool.
TEST(Threads, PacedCheapFramesDrawOnOneThread) {
  Canvas canvas(64, 48);
  const std::vector<Vertex> v = {vtx(0, 0, 0xFF112233), vtx(64, 0, 0xFF112233), vtx(0, 48, 0xFF112233)};
  auto cheap = [&](raster::Rasteriser& r, bool paced) {
    if (paced) r.paced();
    canvas.draw(r, v, flat_state(64, 48));
    r.flush();
    return fast::last_flush_stats(r).threads;
  };
  auto fast = fast::make_fast_with(2, nullptr);
  EXPECT_EQ(cheap(*fast, false), 2);
  EXPECT_EQ(cheap(*fast, true), 1);
  EXPECT_EQ(read_colour(canvas.target.image, 2, 2) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(cheap(*fast, false), 2);  // paced() holds for one flush only
  auto without = fast::make_fast_with(2, nullptr, fast::ALL_SWITCHES & ~fast::SWITCH_PACED_ALONE);
  cheap(*without, false);
  EXPECT_EQ(cheap(*without, true), 2);

  // The rule goes by the flush before: after a large frame the next paced one keeps the pool.
  scene::Options large;
  large.width = 2560;
  large.height = 1440;
  scene::DemoFrame costly(large);
  costly.record(*fast, 0);
  fast->flush();
  const fast::FlushStats s = fast::last_flush_stats(*fast);
  ASSERT_GE((s.setup_ms + s.raster_ms) * s.threads, 1000.0 / 60 / 4) << "the large frame is too cheap here to show the rule";
  fast->paced();
  costly.record(*fast, 1);
  fast->flush();
  EXPECT_EQ(fast::last_flush_stats(*fast).threads, 2);
}

// A flush with nothing recorded did nothing: a benchmark adding up flushes must not count the
// previous one again.
TEST(Threads, EmptyFlushReportsNothing) {
  scene::Options o;
  o.width = 64;
  o.height = 48;
  scene::DemoFrame frame(o);
  auto fast = make_fast(2);
  frame.record(*fast, 0);
  fast->flush();
  EXPECT_GT(fast::last_flush_stats(*fast).triangles, 0u);
  fast->flush();
  const fast::FlushStats empty = fast::last_flush_stats(*fast);
  EXPECT_EQ(empty.triangles, 0u);
  EXPECT_EQ(empty.setup_ms, 0.0);
  EXPECT_EQ(empty.raster_ms, 0.0);
}

}  // namespace
