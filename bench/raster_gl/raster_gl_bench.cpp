// raster_gl_bench: the demo's frame of raster_bench (tests/raster_fast/scene.h) drawn through
// the GL rasteriser on whatever renderer EGL gives (llvmpipe here, any renderer accepted),
// timed as gl_bench times the same frame through OpenGL directly, so that the two compare:
// recording (transform and lighting included) and a flush a frame; median frames per second
// of the runs, and the processor time of the whole process a frame and per million pixels.
// With GALLIUM_NOOP=1 Mesa draws nothing and the processor time is that of our GL calls.
//
//   raster_gl_bench [--runs N] [--frames N] [--sizes WxH,...] [--cores 1|all] [--api gl|es]
//                   [--read-back] [--none]
//
// --read-back reads the target home after every frame (a present that leaves the GPU).
// --none hands the draws to a rasteriser that does nothing: the scene's own recording, to
// take from the figures above.
// --cores as gl_bench's: 1 pins the process to its first allowed core and draws on it alone.
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/sizes.h"
#include "platform/raster/gl/gl.h"
#include "platform/raster/raster.h"
#include "tests/raster_fast/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

class Nothing final : public raster::Rasteriser {
 public:
  void draw(const raster::DrawCall&) override {}
  void clear(const raster::ClearCall&) override {}
  void flush() override {}
};

int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "raster_gl_bench: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: raster_gl_bench [--runs N] [--frames N] [--sizes WxH,...] [--cores 1|all] [--api gl|es] "
               "[--read-back] [--none]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7, frames = 60;
  bool one_core = false, read_back = false, none = false;
  raster::gl::Api api = raster::gl::Api::Any;
  std::vector<bench::Size> sizes = {{640, 480}, {1920, 1080}, {3840, 2160}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") return usage(""), 0;
    if (a == "--read-back" || a == "--none") {
      (a == "--none" ? none : read_back) = true;
      continue;
    }
    if (a != "--runs" && a != "--frames" && a != "--sizes" && a != "--cores" && a != "--api")
      return usage("unknown option " + a);
    if (i + 1 >= argc) return usage(a + " needs a value");
    const std::string v = argv[++i];
    std::string error;
    if (a == "--runs") {
      if (!bench::positive(v.c_str(), &runs)) return usage("--runs takes a whole number from 1");
    } else if (a == "--frames") {
      if (!bench::positive(v.c_str(), &frames)) return usage("--frames takes a whole number from 1");
    } else if (a == "--sizes") {
      if (!bench::parse_sizes(v, 8192, 8192, &sizes, &error)) return usage(error);
    } else if (a == "--api") {
      if (v != "gl" && v != "es") return usage("--api takes gl or es");
      api = v == "gl" ? raster::gl::Api::GL33 : raster::gl::Api::GLES30;
    } else {
      if (v != "1" && v != "all") return usage("--cores takes 1 or all");
      one_core = v == "1";
    }
  }
  cpu_set_t all;
  if (sched_getaffinity(0, sizeof all, &all) != 0) {
    std::perror("raster_gl_bench: sched_getaffinity");
    return 1;
  }
  int cores = CPU_COUNT(&all);
  if (one_core) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      std::perror("raster_gl_bench: sched_setaffinity");
      return 1;
    }
    setenv("LP_NUM_THREADS", "0", 1);
    cores = 1;
  }
  raster::gl::Options options;
  options.accept_software = true;
  options.api = api;
  raster::gl::Made made;
  if (none) {
    made.rasteriser = std::make_unique<Nothing>();
    made.renderer = "nothing";
  } else {
    made = raster::gl::make_gl(options);
  }
  if (!made.rasteriser) {
    std::fprintf(stderr, "raster_gl_bench: %s\n", made.why_not.c_str());
    return 1;
  }
  raster::Rasteriser& gl = *made.rasteriser;
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("%s on %s, demo frame, X888 target, fog mode %u, %d runs x %d frames, LP_NUM_THREADS=%s%s\n",
              none ? "No rasteriser" : "GL rasteriser", made.renderer.c_str(), scene::Options{}.fog_mode, runs, frames, threads ? threads : "(unset)",
              read_back ? ", read back every frame" : "");
  std::printf("%-11s %6s %8s %9s %9s\n", "size", "cores", "fps", "cpu ms", "cpu ms/MP");
  int status = 0;
  for (const bench::Size& sz : sizes) {
    scene::Options o;
    o.width = sz.width;
    o.height = sz.height;
    scene::DemoFrame frame(o);
    int n = 0;
    auto one = [&] {
      frame.record(gl, n++);
      gl.flush();
      if (read_back) gl.read_back(frame.target());
    };
    for (int i = 0; i < 3; ++i) one();  // warm-up: programs compiled, copies made, rings grown
    const raster::gl::Counts before = raster::gl::counts(gl);
    std::vector<double> fps, cpu;
    for (int run = 0; run < runs; ++run) {
      const double cpu0 = cpu_seconds();
      const auto start = Clock::now();
      for (int f = 0; f < frames; ++f) one();
      fps.push_back(frames / std::chrono::duration<double>(Clock::now() - start).count());
      cpu.push_back(1e3 * (cpu_seconds() - cpu0) / frames);
    }
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", sz.width, sz.height);
    if (gl.lost()) {
      std::printf("%-11s %6d %8s\n", size, cores, "lost");
      status = 1;
      continue;
    }
    const raster::gl::Counts after = raster::gl::counts(gl);
    const double n_frames = static_cast<double>(runs) * frames;
    std::printf("%-11s %6d %8.1f %9.3f %9.3f", size, cores, bench::median(fps), bench::median(cpu),
                bench::median(cpu) / (1e-6 * sz.width * sz.height));
    if (!none)
      std::printf("   a frame: %.1f draws, %.1f state calls, %.1f batches", (after.draws - before.draws) / n_frames,
                  (after.state_calls - before.state_calls) / n_frames, (after.batches - before.batches) / n_frames);
    std::printf("\n");
    std::fflush(stdout);
    gl.forget(frame.target());
    gl.forget(frame.depth());
  }
  return status;
}
