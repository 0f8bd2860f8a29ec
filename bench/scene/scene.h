// The demo's frame drawn straight through a rasteriser, without the framework or the device:
// a clear, the two-layer mirrored background, eighteen copies of the built-in model as 45
// strips each (transformed and lit here on the processor, as the demo does), and 48
// alpha-blended glyph quads. raster_bench and gl_bench draw it, and the fast rasteriser's
// tests compare its pictures with the reference rasteriser's.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster/raster.h"

namespace scene {

// Pixels owned by the test, with the view a rasteriser draws into.
struct Surface {
  std::vector<uint8_t> bytes;
  raster::Image image;
};

// pad: extra bytes at the end of each row, to catch writes past the right edge.
Surface make_surface(int width, int height, raster::Format format, int pad = 0);

struct Options {
  int width = 640, height = 480;
  raster::Format target = raster::Format::X8R8G8B8;
  raster::Format depth = raster::Format::Z16;
  raster::Format texture = raster::Format::X8R8G8B8;  // or R5G6B5
  uint32_t fog_mode = raster::FOG_LINEAR;
  float density = 0.5f;  // LINEAR: end = (1 - density) * 60
  bool fog_on_w = true;
  bool text = true;
};

class DemoFrame {
 public:
  explicit DemoFrame(const Options& options);
  // Records one frame into r (clear first); the caller flushes.
  void record(raster::Rasteriser& r, int frame);
  // Time spent recording (transform and lighting included) is the caller's to measure;
  // this many triangles were handed over in the last frame.
  uint64_t triangles() const { return triangles_; }
  const raster::Image& target() const { return target_.image; }
  const raster::Image& depth() const { return depth_.image; }
  const Options& options() const { return options_; }

 private:
  void draw(raster::Rasteriser& r, raster::Primitive p, const raster::Vertex* v, uint32_t nv,
            const uint16_t* idx, uint32_t ni, const raster::State& s);

  Options options_;
  Surface target_, depth_, texture_, font_;
  std::vector<raster::Vertex> model_;
  uint64_t triangles_ = 0;
};

}  // namespace scene
