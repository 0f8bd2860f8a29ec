// Whole demo frames drawn by the GL rasteriser against the reference rasteriser, within the
// GPU's tolerance (ties between rasterisers, and the blend's read of a 16-bit destination,
// differ by a step): every fog mode, w and z, X888 and 565 targets, from 640x480 to
// 3840x2160 (the two largest sizes on fewer cases, they take most of the time), through
// OpenGL 3.3 core and through the OpenGL ES 3.0 subset.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/raster/gl/gl.h"
#include "platform/raster/raster.h"
#include "tests/raster_fast/compare.h"
#include "bench/scene/scene.h"
#include "tests/raster_gl/tolerance.h"

namespace {

using raster::Format;
using raster::gl::Api;

struct FrameCase {
  const char* name;
  int frame;
  uint32_t fog_mode;
  Format target, texture, depth;
  int width, height;
  bool fog_on_w;
  Api api;
};

const FrameCase kFrames[] = {
    {"linear_x888_640", 0, raster::FOG_LINEAR, Format::X8R8G8B8, Format::X8R8G8B8, Format::Z16, 640, 480, true, Api::GL33},
    {"linear_x888_640_zfog", 40, raster::FOG_LINEAR, Format::X8R8G8B8, Format::X8R8G8B8, Format::Z16, 640, 480, false, Api::GL33},
    {"exp_565_640", 250, raster::FOG_EXP, Format::R5G6B5, Format::X8R8G8B8, Format::Z16, 640, 480, true, Api::GL33},
    {"exp_565_640_zfog", 251, raster::FOG_EXP, Format::R5G6B5, Format::R5G6B5, Format::Z24X8, 640, 480, false, Api::GL33},
    {"exp2_x888_641", 1234, raster::FOG_EXP2, Format::X8R8G8B8, Format::R5G6B5, Format::Z16, 641, 479, true, Api::GL33},
    {"exp2_565_641_zfog", 1235, raster::FOG_EXP2, Format::R5G6B5, Format::X8R8G8B8, Format::Z32, 641, 479, false, Api::GL33},
    {"linear_565_641", 3001, raster::FOG_LINEAR, Format::R5G6B5, Format::R5G6B5, Format::Z24S8, 641, 479, true, Api::GL33},
    {"exp_x888_641_zfog", 777, raster::FOG_EXP, Format::X8R8G8B8, Format::X8R8G8B8, Format::Z16, 641, 479, false, Api::GL33},
    {"none_x888_640", 99, raster::FOG_NONE, Format::X8R8G8B8, Format::X8R8G8B8, Format::Z16, 640, 480, true, Api::GL33},
    {"linear_x888_1920", 500, raster::FOG_LINEAR, Format::X8R8G8B8, Format::X8R8G8B8, Format::Z16, 1920, 1080, true, Api::GL33},
    {"exp2_565_1920_zfog", 501, raster::FOG_EXP2, Format::R5G6B5, Format::R5G6B5, Format::Z16, 1920, 1080, false, Api::GL33},
    {"exp_x888_3840", 900, raster::FOG_EXP, Format::X8R8G8B8, Format::X8R8G8B8, Format::Z24X8, 3840, 2160, true, Api::GL33},
    {"linear_565_3840_zfog", 901, raster::FOG_LINEAR, Format::R5G6B5, Format::X8R8G8B8, Format::Z16, 3840, 2160, false, Api::GL33},
    // The ES 3.0 subset: converted uploads, read-backs through RGBA, depth copied by a draw,
    // flat corners rotated.
    {"es_linear_x888_640", 10, raster::FOG_LINEAR, Format::X8R8G8B8, Format::X8R8G8B8, Format::Z16, 640, 480, true, Api::GLES30},
    {"es_exp_565_641_zfog", 11, raster::FOG_EXP, Format::R5G6B5, Format::R5G6B5, Format::Z24X8, 641, 479, false, Api::GLES30},
    {"es_exp2_x888_1920", 12, raster::FOG_EXP2, Format::X8R8G8B8, Format::R5G6B5, Format::Z32, 1920, 1080, true, Api::GLES30},
};

class GlFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(GlFrameTest, WithinToleranceOfReference) {
  const FrameCase& c = GetParam();
  scene::Options o;
  o.width = c.width;
  o.height = c.height;
  o.target = c.target;
  o.texture = c.texture;
  o.depth = c.depth;
  o.fog_mode = c.fog_mode;
  o.density = c.fog_mode == raster::FOG_LINEAR ? 0.5f : 0.1f;
  o.fog_on_w = c.fog_on_w;

  scene::DemoFrame ref_frame(o);
  auto ref = raster::make_ref();
  ref_frame.record(*ref, c.frame);
  ref->flush();

  std::string why;
  auto gl = gltest::make(why, c.api);
  ASSERT_TRUE(gl) << why;
  scene::DemoFrame frame(o);
  // Two frames through one rasteriser: the second reuses its programs, copies and buffers.
  frame.record(*gl, c.frame + 1);
  gl->submit();
  frame.record(*gl, c.frame);
  gl->flush();
  ASSERT_FALSE(gl->lost());
  ASSERT_TRUE(gl->read_back(frame.target()));
  ASSERT_TRUE(gl->read_back(frame.depth()));

  gltest::Spread s = gltest::spread(ref_frame.target(), frame.target());
  s.depth_over_one = gltest::depth_over_one(ref_frame.depth(), frame.depth());
  EXPECT_TRUE(gltest::within_gpu_tolerance(s)) << c.name << ": " << s.describe();
  std::printf("%s: %s, %llu differ at all\n", c.name, s.describe().c_str(),
              static_cast<unsigned long long>(scene::compare_depth(ref_frame.depth(), frame.depth())));
  // Something was drawn: the frame is not the clear colour.
  EXPECT_GT(scene::compare_images(ref_frame.target(), frame.target()).pixels, 0u);
  if (!gltest::within_gpu_tolerance(s)) {
    scene::write_ppm(ref_frame.target(), std::string("raster_gl_") + c.name + "_ref.ppm");
    scene::write_ppm(frame.target(), std::string("raster_gl_") + c.name + "_gl.ppm");
  }
}

// The demo frame's draws go out as a few batches of a few draws each: equal states share
// one program and every state is set only when it changes; a second frame makes no program
// and uploads nothing.
TEST(GlFrame, ProgramsAndStateAreReused) {
  std::string why;
  auto gl = gltest::make(why);
  ASSERT_TRUE(gl) << why;
  scene::Options o;
  scene::DemoFrame frame(o);
  frame.record(*gl, 7);
  gl->flush();
  const raster::gl::Counts first = raster::gl::counts(*gl);
  EXPECT_GE(first.programs, 2u);  // the scene and the text
  EXPECT_LE(first.programs, 4u);
  EXPECT_EQ(first.uploads, 2u);   // texture and font, once each; the target and depth are cleared whole
  frame.record(*gl, 8);
  gl->flush();
  const raster::gl::Counts second = raster::gl::counts(*gl);
  EXPECT_EQ(second.programs, first.programs);
  EXPECT_EQ(second.uploads, first.uploads);
  // Some 800 draws a frame, in runs of one state.
  EXPECT_LE(second.draws - first.draws, 8u);
  EXPECT_LE(second.state_calls - first.state_calls, 20u);
  EXPECT_EQ(raster::gl::counts(*raster::make_ref()).draws, 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, GlFrameTest, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
