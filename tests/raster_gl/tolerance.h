// The GPU's pictures against the reference: how many pixels lie how many steps off, and how
// many depth values more than one step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/raster/gl/gl.h"
#include "platform/raster/raster.h"

namespace gltest {

struct Spread {
  uint64_t pixels = 0;
  uint64_t differ = 0;  // pixels not identical
  uint64_t over_one = 0, over_four = 0, over_sixteen = 0;
  int worst = 0, worst_x = -1, worst_y = -1;
  uint64_t depth_over_one = 0;
  std::string describe() const;
};

// Colour steps of the format's own channels (the alpha channel where the format has one).
Spread spread(const raster::Image& ref, const raster::Image& gpu);
// Depth values more than one step apart (a step of 16 bits on deeper formats).
uint64_t depth_over_one(const raster::Image& ref, const raster::Image& gpu);

// The tolerances a GPU picture of the demo must meet: within one step on 98.5 % of pixels,
// more than 4 off on at most 0.2 %, more than 16 on at most 0.05 %, depth within one step on
// 99.5 %.
bool within_gpu_tolerance(const Spread& s);

// A GL rasteriser on whatever renderer there is (llvmpipe included); nullptr with the reason
// in why_not when none can be had.
std::unique_ptr<raster::Rasteriser> make(std::string& why_not, raster::gl::Api api = raster::gl::Api::Any);

}  // namespace gltest
