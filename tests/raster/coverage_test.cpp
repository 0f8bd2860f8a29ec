// Coverage: the top-left fill rule, pixel centres, culling, clipping to depth and viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/raster/scene.h"

namespace raster {
namespace {

using test::Surface;
using test::vertex;

// Each draw adds 1 to the blue channel of every pixel it covers, so a pixel's blue is the
// number of times it was drawn.
State counting_state(int w, int h) {
  State s = test::device_state(w, h);
  s.cullmode = CULL_NONE;
  s.alphablendenable = true;
  s.srcblend = BLEND_ONE;
  s.destblend = BLEND_ONE;
  return s;
}

int count_blue(const Surface& s, uint32_t blue) {
  int n = 0;
  for (int y = 0; y < s.image.height; ++y)
    for (int x = 0; x < s.image.width; ++x) n += (s.colour(x, y) & 0xFF) == blue;
  return n;
}

TEST(FillRule, SquareSplitAlongItsDiagonal) {
  Surface target(8, 8, Format::X8R8G8B8);
  auto r = make_ref();
  const State s = counting_state(8, 8);
  const Vertex p = vertex(0, 0, 0.5f, 1, 0xFF000001);
  std::vector<Vertex> upper = {p, p, p}, lower = {p, p, p};
  upper[1].sx = 5; upper[2].sx = 5; upper[2].sy = 5;  // (0,0) (5,0) (5,5)
  lower[1].sx = 5; lower[1].sy = 5; lower[2].sy = 5;  // (0,0) (5,5) (0,5)

  test::draw(*r, s, upper, TRIANGLELIST, target.image);
  EXPECT_EQ(count_blue(target, 1), 15);
  test::draw(*r, s, lower, TRIANGLELIST, target.image);
  EXPECT_EQ(count_blue(target, 1), 25);
  EXPECT_EQ(count_blue(target, 2), 0);
  // Exactly pixels 0..4 in both directions: the right and bottom edges own nothing.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(target.colour(x, y) & 0xFF, (x < 5 && y < 5) ? 1u : 0u) << x << "," << y;
  test::save_if_failed(target.image);
}

// A mesh over (0,0)-(24,16) whose inner points sit on pixel centres, on half pixels and in
// between, so many edges pass exactly through centres.
void draw_mesh(Rasteriser& r, const State& s, const Image& target, float (*depth_at)(float x)) {
  const int W = 24, H = 16, N = 4;
  float px[N + 1][N + 1], py[N + 1][N + 1];
  for (int j = 0; j <= N; ++j)
    for (int i = 0; i <= N; ++i) {
      const bool inner_x = i > 0 && i < N, inner_y = j > 0 && j < N;
      const float jitter[4] = {0.0f, 0.5f, 0.3125f, -0.75f};
      px[j][i] = i * W / float(N) + (inner_x ? jitter[(i + j) % 4] : 0.0f);
      py[j][i] = j * H / float(N) + (inner_y ? jitter[(i * 3 + j) % 4] : 0.0f);
    }
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      auto at = [&](int a, int b) { return vertex(px[b][a], py[b][a], depth_at(px[b][a]), 1, 0xFF000001); };
      // Alternate the diagonal, and the winding, from cell to cell.
      std::vector<Vertex> tris;
      if ((i + j) % 2)
        tris = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i, j + 1), at(i + 1, j + 1)};
      else
        tris = {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
      test::draw(r, s, tris, TRIANGLELIST, target);
    }
}

// Every pixel of the mesh drawn once, none missed.
TEST(FillRule, SharedEdgesOfAMeshDrawEachPixelOnce) {
  Surface target(28, 20, Format::X8R8G8B8);
  auto r = make_ref();
  draw_mesh(*r, counting_state(28, 20), target.image, [](float) { return 0.5f; });
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 28; ++x) EXPECT_EQ(target.colour(x, y) & 0xFF, (x < 24 && y < 16) ? 1u : 0u) << x << "," << y;
  test::save_if_failed(target.image);
}

// The same mesh on the plane z = (x - 8) / 8: clipping to 0 <= z <= 1 cuts it along x = 8
// and x = 16 through many triangles; the cut edges still meet exactly.
TEST(FillRule, DepthClippedMeshStaysWatertight) {
  Surface target(28, 20, Format::X8R8G8B8);
  auto r = make_ref();
  draw_mesh(*r, counting_state(28, 20), target.image, [](float x) { return (x - 8.0f) / 8.0f; });
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 28; ++x)
      EXPECT_EQ(target.colour(x, y) & 0xFF, (x >= 8 && x < 16 && y < 16) ? 1u : 0u) << x << "," << y;
  test::save_if_failed(target.image);
}

TEST(FillRule, StripsAndFansKeepTheirWinding) {
  Surface target(8, 8, Format::X8R8G8B8);
  auto r = make_ref();
  State s = counting_state(8, 8);
  s.cullmode = CULL_CCW;
  // A clockwise strip: both triangles survive the default culling, together a full quad.
  test::draw(*r, s, test::quad(0, 0, 8, 4, vertex(0, 0, 0.5f, 1, 0xFF000001)), TRIANGLESTRIP, target.image);
  EXPECT_EQ(count_blue(target, 1), 32);
  // A clockwise fan round the lower half.
  const Vertex p = vertex(0, 0, 0.5f, 1, 0xFF000001);
  std::vector<Vertex> fan(4, p);
  fan[0].sy = 4; fan[1].sx = 8; fan[1].sy = 4; fan[2].sx = 8; fan[2].sy = 8; fan[3].sy = 8;
  test::draw(*r, s, fan, TRIANGLEFAN, target.image);
  EXPECT_EQ(count_blue(target, 1), 64);
  test::save_if_failed(target.image);
}

// A clockwise sliver that snapping to 1/16 pixel turns counter-clockwise: as snapped it would
// hold the centre of pixel (3, 0), which the true triangle passes above. It draws nothing.
TEST(FillRule, SliverTurnedOverBySnappingDrawsNothing) {
  Surface target(8, 2, Format::X8R8G8B8);
  auto r = make_ref();
  const std::vector<Vertex> sliver = {vertex(4.845f, 0.1341f), vertex(3.0911f, 0.0233f), vertex(1.6528f, -0.0861f)};
  test::draw(*r, counting_state(8, 2), sliver, TRIANGLELIST, target.image);
  EXPECT_EQ(count_blue(target, 0), 16);
}

struct CullRow {
  uint32_t mode;
  bool clockwise_drawn, counter_clockwise_drawn;
};

TEST(Culling, EachModeAgainstEachWinding) {
  const CullRow rows[] = {{CULL_NONE, true, true}, {CULL_CW, false, true}, {CULL_CCW, true, false}};
  const Vertex p = vertex(0, 0, 0.5f, 1, 0xFFFFFFFF);
  std::vector<Vertex> cw(3, p);
  cw[1].sx = 8; cw[2].sy = 8;                 // (0,0) (8,0) (0,8): clockwise with y down
  const std::vector<Vertex> ccw = {cw[0], cw[2], cw[1]};
  auto r = make_ref();
  for (const CullRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "cull mode " << row.mode);
    for (bool clockwise : {true, false}) {
      Surface target(8, 8, Format::X8R8G8B8);
      State s = test::device_state(8, 8);
      s.cullmode = row.mode;
      test::draw(*r, s, clockwise ? cw : ccw, TRIANGLELIST, target.image);
      EXPECT_EQ(target.colour(1, 1) == 0xFFFFFFFF, clockwise ? row.clockwise_drawn : row.counter_clockwise_drawn);
    }
  }
}

// A quad whose z runs -1 -> 2 over 30 pixels: clipping keeps 0 <= z <= 1, x in [10, 20).
TEST(Clipping, DepthRangeAndViewport) {
  Surface target(30, 4, Format::X8R8G8B8);
  auto r = make_ref();
  State s = test::device_state(30, 4);
  auto v = test::quad(0, 0, 30, 4, vertex(0, 0, -1.0f, 1, 0xFFFFFFFF));
  v[1].sz = v[3].sz = 2.0f;
  test::draw(*r, s, v, TRIANGLESTRIP, target.image);
  for (int x = 0; x < 30; ++x) EXPECT_EQ(target.colour(x, 2) != 0xFF000000, x >= 10 && x < 20) << x;
  test::save_if_failed(target.image, ".z");

  // Not clipped: every pixel, the depth buffer keeping its range.
  s.clip = false;
  target.fill_colour(0);
  test::draw(*r, s, v, TRIANGLESTRIP, target.image);
  EXPECT_EQ(count_blue(target, 0xFF), 120);

  // Clipped to a viewport of 4 x 2 at (3, 1).
  s.clip = true;
  s.viewport = {3, 1, 4, 2, 0.0f, 1.0f};
  target.fill_colour(0);
  test::draw(*r, s, test::quad(-5, -5, 40, 40, vertex(0, 0, 0.5f)), TRIANGLESTRIP, target.image);
  EXPECT_EQ(count_blue(target, 0xFF), 8);
  EXPECT_EQ(target.colour(3, 1), 0xFFFFFFFFu);
  EXPECT_EQ(target.colour(6, 2), 0xFFFFFFFFu);
  test::save_if_failed(target.image, ".viewport");
}

// Bad input loses nothing and touches nothing outside the target.
TEST(Coverage, BadInputIsSkipped) {
  Surface target(4, 4, Format::X8R8G8B8);
  auto r = make_ref();
  State s = test::device_state(4, 4);
  s.clip = false;
  std::vector<Vertex> v = {vertex(0, 0), vertex(std::nanf(""), 0), vertex(0, 4),               // NaN
                           vertex(0, 0), vertex(4, 0), vertex(0, std::numeric_limits<float>::infinity()),
                           vertex(-100, -100), vertex(200, -100), vertex(-100, 200),           // covers all
                           vertex(0, 0), vertex(4, 0), vertex(0, 4)};
  v[10].rhw = std::nanf("");
  test::draw(*r, s, v, TRIANGLELIST, target.image);
  EXPECT_EQ(count_blue(target, 0xFF), 16);
  EXPECT_EQ(count_blue(target, 0xFE), 0);

  // Indices past the vertices are skipped, the valid triangle is drawn.
  target.fill_colour(0);
  const uint16_t indices[6] = {0, 1, 12, 6, 7, 8};
  DrawCall call;
  call.vertices = v.data();
  call.vertex_count = 12;
  call.indices = indices;
  call.index_count = 6;
  call.state = s;
  call.target = target.image;
  r->draw(call);
  EXPECT_EQ(count_blue(target, 0xFF), 16);
  // Draw memory must stay inside the padded rows: the padding is untouched.
  for (int y = 0; y < 4; ++y)
    for (int b = 16; b < target.image.pitch; ++b) EXPECT_EQ(target.memory[y * target.image.pitch + b], 0);
}

// A vertex far beyond the screen still draws its on-screen part, edges unbent: here the
// diagonal y = x, which belongs to neither a top nor a left edge, so pixels with y > x.
TEST(Coverage, FarVerticesKeepTheirEdges) {
  Surface target(4, 4, Format::X8R8G8B8);
  auto r = make_ref();
  for (bool clip : {true, false}) {
    State s = test::device_state(4, 4);
    s.clip = clip;
    target.fill_colour(0);
    test::draw(*r, s, {vertex(0, 0), vertex(1e30f, 1e30f), vertex(0, 1e30f)}, TRIANGLELIST, target.image);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(target.colour(x, y) == 0xFFFFFFFF, y > x) << x << "," << y;
    test::save_if_failed(target.image);
  }
}

}  // namespace
}  // namespace raster
