// Each way the GL rasteriser can fail, injected through Options::fails: no context, a
// program, a buffer or a texture that cannot be made, a lost context. None crashes or draws
// garbage; the rasteriser reports lost() and draws again once restored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/raster/gl/gl.h"
#include "platform/raster/pixel.h"
#include "platform/raster/raster.h"
#include "tests/raster_fast/scene.h"

namespace {

using namespace raster;
using gl::Api;

// The operation that fails, and from which of its calls on (1: the first).
const char* g_op = nullptr;
int g_from = 1;
int g_calls = 0;
bool fails(const char* op) {
  if (!g_op || std::strcmp(op, g_op) != 0) return false;
  return ++g_calls >= g_from;
}
void arm(const char* op, int from = 1) {
  g_op = op;
  g_from = from;
  g_calls = 0;
}
void disarm() { g_op = nullptr; }

struct Target {
  scene::Surface colour = scene::make_surface(16, 16, Format::X8R8G8B8);
  scene::Surface depth = scene::make_surface(16, 16, Format::Z16);
  scene::Surface texture = scene::make_surface(2, 2, Format::X8R8G8B8);
  Target() {
    for (int i = 0; i < 4; ++i) store_raw(texture.image.pixels + 4 * i, Format::X8R8G8B8, 0x0040C020);
  }
  // A clear to blue, then a textured triangle over the top left.
  void draw(Rasteriser& r) {
    ClearCall c;
    const Rect all{0, 0, 16, 16};
    c.flags = CLEAR_TARGET | CLEAR_ZBUFFER;
    c.color = 0xFF0000FF;
    c.rects = &all;
    c.rect_count = 1;
    c.target = colour.image;
    c.depth = depth.image;
    r.clear(c);
    State s;
    s.cullmode = CULL_NONE;
    s.zenable = true;
    s.viewport = {0, 0, 16, 16, 0, 1};
    s.stages[0].colorop = TOP_SELECTARG1;
    s.stages[0].colorarg1 = TA_TEXTURE;
    s.stages[0].texture = texture.image;
    const Vertex v[3] = {{0, 0, 0.5f, 1, ~0u, 0, 0, 0}, {16, 0, 0.5f, 1, ~0u, 0, 1, 0}, {0, 16, 0.5f, 1, ~0u, 0, 0, 1}};
    DrawCall d;
    d.vertices = v;
    d.vertex_count = 3;
    d.state = s;
    d.target = colour.image;
    d.depth = depth.image;
    r.draw(d);
  }
  uint32_t at(int x, int y) const { return read_colour(colour.image, x, y) & 0xFFFFFF; }
};

gl::Options options(Api api) {
  gl::Options o;
  o.accept_software = true;
  o.fails = fails;
  o.api = api;
  return o;
}

// A lost rasteriser draws, clears, reads and blits nothing, and says so.
void expect_inert(Rasteriser& r, Target& t) {
  EXPECT_TRUE(r.lost());
  std::memset(t.colour.bytes.data(), 0x11, t.colour.bytes.size());
  t.draw(r);
  r.submit();
  r.flush();
  EXPECT_FALSE(r.read_back(t.colour.image));
  EXPECT_EQ(t.at(3, 3), 0x111111u);
  EXPECT_FALSE(r.blit(t.colour.image, Rect{0, 0, 4, 4}, t.colour.image, Rect{4, 4, 8, 8}));
  r.written(t.colour.image);
  r.forget(t.colour.image);
}

// After restore() the rasteriser draws the whole picture again from the surfaces' pixels.
void expect_draws_after_restore(Rasteriser& r, Target& t) {
  disarm();
  ASSERT_TRUE(r.restore());
  EXPECT_FALSE(r.lost());
  t.draw(r);
  r.flush();
  ASSERT_TRUE(r.read_back(t.colour.image));
  EXPECT_EQ(t.at(3, 3), 0x40C020u);
  EXPECT_EQ(t.at(14, 14), 0x0000FFu);
}

class Faults : public ::testing::TestWithParam<Api> {
 protected:
  void TearDown() override { disarm(); }
};

TEST_P(Faults, NoContextMeansNoRasteriserAndOneLine) {
  arm("GLCreateContext");
  const gl::Made m = gl::make_gl(options(GetParam()));
  EXPECT_FALSE(m.rasteriser);
  EXPECT_EQ(m.why_not.rfind("no OpenGL 3.3 or ES 3.0 context (EGL: ", 0), 0u) << m.why_not;
  EXPECT_EQ(m.why_not.find('\n'), std::string::npos);
}

TEST_P(Faults, ABufferThatCannotBeMadeLosesTheRasteriser) {
  arm("GLCreateBuffer");
  gl::Made m = gl::make_gl(options(GetParam()));
  ASSERT_TRUE(m.rasteriser) << m.why_not;
  Target t;
  expect_inert(*m.rasteriser, t);
  expect_draws_after_restore(*m.rasteriser, t);
}

TEST_P(Faults, AProgramThatCannotBeMadeLosesTheRasteriser) {
  gl::Made m = gl::make_gl(options(GetParam()));
  ASSERT_TRUE(m.rasteriser) << m.why_not;
  arm("GLCompileProgram");
  Target t;
  t.draw(*m.rasteriser);
  expect_inert(*m.rasteriser, t);
  expect_draws_after_restore(*m.rasteriser, t);
}

TEST_P(Faults, ATextureThatCannotBeMadeLosesTheRasteriser) {
  gl::Made m = gl::make_gl(options(GetParam()));
  ASSERT_TRUE(m.rasteriser) << m.why_not;
  Target t;
  t.draw(*m.rasteriser);
  m.rasteriser->flush();
  EXPECT_FALSE(m.rasteriser->lost());
  // A surface it has not seen yet.
  arm("GLCreateTexture");
  Target other;
  other.draw(*m.rasteriser);
  expect_inert(*m.rasteriser, other);
  expect_draws_after_restore(*m.rasteriser, other);
}

TEST_P(Faults, ALostContextIsReportedAtTheNextSubmitAndRestored) {
  gl::Made m = gl::make_gl(options(GetParam()));
  ASSERT_TRUE(m.rasteriser) << m.why_not;
  Rasteriser& r = *m.rasteriser;
  Target t;
  t.draw(r);
  r.flush();
  ASSERT_TRUE(r.read_back(t.colour.image));
  EXPECT_EQ(t.at(3, 3), 0x40C020u);
  arm("GLContextLost");
  t.draw(r);
  r.submit();
  expect_inert(r, t);
  // While no context can be had, restoring fails and the rasteriser stays lost.
  arm("GLCreateContext");
  EXPECT_FALSE(r.restore());
  EXPECT_TRUE(r.lost());
  t.draw(r);
  r.flush();
  // The surfaces restore their pixels; the next frame draws from them.
  std::memset(t.colour.bytes.data(), 0, t.colour.bytes.size());
  expect_draws_after_restore(r, t);
}

TEST_P(Faults, ASoftwareRendererIsRefusedUnlessAccepted) {
  gl::Options o = options(GetParam());
  const gl::Made accepted = gl::make_gl(o);
  ASSERT_TRUE(accepted.rasteriser) << accepted.why_not;
  ASSERT_FALSE(accepted.renderer.empty());
  o.accept_software = false;
  const gl::Made m = gl::make_gl(o);
  const std::string& r = accepted.renderer;
  const bool software = r.find("llvmpipe") != std::string::npos || r.find("softpipe") != std::string::npos ||
                        r.find("SwiftShader") != std::string::npos;
  if (software) {
    EXPECT_FALSE(m.rasteriser);
    EXPECT_EQ(m.why_not, "only a software renderer (" + r + ")");
  } else {
    EXPECT_TRUE(m.rasteriser) << m.why_not;
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, Faults, ::testing::Values(Api::GL33, Api::GLES30),
                         [](const auto& info) { return std::string(info.param == Api::GLES30 ? "es" : "gl"); });

}  // namespace
