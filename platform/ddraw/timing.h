// Where the layer's time goes, for benchmarks: wall-clock milliseconds summed since the
// process started. Only the program's one thread adds to them, at flushes and presents.
#pragma once

#include <chrono>

namespace ddraw::timing {

struct Totals {
  double setup_ms = 0;    // triangle set-up and binning at the fast rasteriser's flushes
  double raster_ms = 0;   // the rest of every flush: tiles (the reference device draws as it records)
  double present_ms = 0;  // frames to the screen: the blit into the window, or a full-screen present
};

Totals totals();

// Called by the layer only.
void add_flush(double setup_ms, double raster_ms);
void add_present(double ms);

// Adds its lifetime to present_ms.
class PresentTimer {
 public:
  PresentTimer() : start_(std::chrono::steady_clock::now()) {}
  ~PresentTimer() {
    add_present(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count());
  }
  PresentTimer(const PresentTimer&) = delete;
  PresentTimer& operator=(const PresentTimer&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace ddraw::timing
