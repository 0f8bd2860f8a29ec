// Comparing two pictures channel by channel, in steps of the format's own channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster/raster.h"

namespace scene {

struct Difference {
  uint64_t pixels = 0;
  uint64_t over_one = 0;  // pixels with some channel more than 1 step apart
  int worst = 0;          // largest channel difference in steps
  int worst_x = -1, worst_y = -1;
  uint64_t depth_mismatches = 0;
};

// Colour channels of two images of the same size and format; depth too when given.
Difference compare_images(const raster::Image& a, const raster::Image& b);
uint64_t compare_depth(const raster::Image& a, const raster::Image& b);

// Writes a binary PPM of a colour image (for looking at a failure); true on success.
bool write_ppm(const raster::Image& img, const std::string& path);

// The fast rasterisers a picture is drawn with against the reference: every kernel on one and
// two threads with every optimisation on, then each frame-level optimisation switched off
// alone (on the widest kernel, the one that has them all) and all of them at once. None of
// them may change a pixel.
struct FastVariant {
  std::string name;
  const char* kernel;
  int threads;
  uint32_t switches;
};
const std::vector<FastVariant>& fast_variants();

}  // namespace scene
