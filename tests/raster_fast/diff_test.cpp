// Whole demo frames drawn by the fast rasteriser (every kernel, several thread counts, each
// frame-level optimisation switched off in turn)
// against the reference rasteriser: the depth buffers must be identical (same coverage,
// same depth tests), colours within one step on 99.9 % of pixels and two anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/raster/fast/fast.h"
#include "platform/raster/raster.h"
#include "tests/raster_fast/compare.h"
#include "bench/scene/scene.h"

namespace {

using raster::Format;

struct FrameCase {
  const char* name;
  int frame;
  uint32_t fog_mode;
  Format target, texture;
  int width, height;
  bool fog_on_w;
};

const FrameCase kFrames[] = {
    {"linear_x888_640", 0, raster::FOG_LINEAR, Format::X8R8G8B8, Format::X8R8G8B8, 640, 480, true},
    {"exp_565_640", 250, raster::FOG_EXP, Format::R5G6B5, Format::X8R8G8B8, 640, 480, true},
    {"exp2_x888_641", 1234, raster::FOG_EXP2, Format::X8R8G8B8, Format::R5G6B5, 641, 479, true},
    {"linear_565_641", 3001, raster::FOG_LINEAR, Format::R5G6B5, Format::R5G6B5, 641, 479, true},
    {"exp_x888_641_zfog", 777, raster::FOG_EXP, Format::X8R8G8B8, Format::X8R8G8B8, 641, 479, false},
    {"exp2_555_640", 5000, raster::FOG_EXP2, Format::X1R5G5B5, Format::X8R8G8B8, 640, 480, true},
};

class DemoFrameTest : public ::testing::TestWithParam<FrameCase> {};

void expect_close(const scene::DemoFrame& ref, const scene::DemoFrame& fast, const std::string& what) {
  const scene::Difference d = scene::compare_images(ref.target(), fast.target());
  const uint64_t depth = scene::compare_depth(ref.depth(), fast.depth());
  EXPECT_EQ(depth, 0u) << what << ": depth differs";
  EXPECT_LE(d.worst, 2) << what << ": worst at " << d.worst_x << "," << d.worst_y;
  EXPECT_LE(d.over_one * 1000, d.pixels) << what << ": " << d.over_one << " pixels over one step";
  if (d.worst > 2 || depth != 0) {
    scene::write_ppm(ref.target(), "raster_fast_" + what + "_ref.ppm");
    scene::write_ppm(fast.target(), "raster_fast_" + what + "_fast.ppm");
  }
}

TEST_P(DemoFrameTest, MatchesReference) {
  const FrameCase& c = GetParam();
  scene::Options o;
  o.width = c.width;
  o.height = c.height;
  o.target = c.target;
  o.texture = c.texture;
  o.fog_mode = c.fog_mode;
  o.density = c.fog_mode == raster::FOG_LINEAR ? 0.5f : 0.1f;
  o.fog_on_w = c.fog_on_w;

  scene::DemoFrame ref_frame(o);
  auto ref = raster::make_ref();
  ref_frame.record(*ref, c.frame);
  ref->flush();

  // Three threads besides the usual variants: tiles then fall unevenly between them.
  std::vector<scene::FastVariant> variants = scene::fast_variants();
  variants.push_back({"avx512_3", "avx512", 3, raster::fast::ALL_SWITCHES});
  std::vector<uint8_t> first;
  for (const scene::FastVariant& v : variants) {
    scene::DemoFrame frame(o);
    auto fast = raster::fast::make_fast_with(v.threads, raster::fast::pick_kernel(v.kernel), v.switches);
    // Two frames through one rasteriser: the second reuses every buffer of the first.
    frame.record(*fast, c.frame + 1);
    fast->flush();
    frame.record(*fast, c.frame);
    fast->flush();
    expect_close(ref_frame, frame, std::string(c.name) + "_" + v.name);
    // Every lane width, thread count and optimisation computes each pixel the same way:
    // same bytes.
    const raster::Image& img = frame.target();
    std::vector<uint8_t> bytes(img.pixels, img.pixels + static_cast<size_t>(img.pitch) * img.height);
    if (first.empty()) first = bytes;
    else EXPECT_TRUE(bytes == first) << v.name << " differs from " << variants[0].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, DemoFrameTest, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
