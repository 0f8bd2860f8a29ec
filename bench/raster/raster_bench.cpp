// raster_bench: the demo's frame (see bench/scene/scene.h) drawn by the fast
// rasteriser at 640x480, 1024x768 and 1280x1024, on one thread and on all cores.
//
//   raster_bench [--runs N] [--frames N] [--format x888|565] [--texture x888|565]
//                [--fog linear|exp|exp2] [--kernel sse2|avx2|avx512] [--sizes WxH,...]
//                [--threads 1,2,...] [--ref] [--hash N]
//                [--without NAME,...] [--each-switch]
//
// --format is the target's, --texture the textures' (the program loads its bitmaps as 565).
// --without turns frame-level optimisations off by their names in raster::fast::SWITCHES
// (platform/raster/fast/plan.h; an unknown name lists them; "all" is every one), in timed runs and
// hashes alike; --each-switch times every configuration once with all of them on and once
// with each one off, and prints what each one buys: the cpu ms it saves a frame.
//
// Each configuration draws a few warm-up frames, then `runs` timed runs of `frames` frames;
// it prints the median frames per second, million fragments per second (covered pixels
// reaching the depth test; those of triangles or 4 x 4 blocks known to lie behind the
// stored depth never do), and the median split of a frame: recording (transform,
// lighting and draw calls), set-up and binning, rasterising. "cpu ms" is the processor time
// all threads spent a frame: on a machine shared with other work, wall-clock figures fall
// with the load while this one does not, so both are printed. --ref also times the
// reference rasteriser, once, for scale. --hash N times nothing: it draws N frames a
// configuration (with --ref, the reference's too) and prints a hash of every target and depth
// pixel they left, so that two builds can be shown to draw the very same pictures.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "platform/raster/fast/fast.h"
#include "platform/raster/pixel.h"
#include "platform/raster/raster.h"
#include "bench/scene/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// "redrawn,deferred" -> the switches left on ("all": none); false on a name it does not know.
bool parse_without(const char* s, uint32_t& switches) {
  switches = raster::fast::ALL_SWITCHES;
  for (const char* p = s; *p;) {
    const char* end = std::strchr(p, ',');
    const std::string name(p, end ? end - p : std::strlen(p));
    const raster::fast::SwitchRow* row = raster::fast::find_switch(name);
    if (name == "all") {
      switches = 0;
    } else if (!row) {
      std::fprintf(stderr, "raster_bench: unknown switch '%s'; the switches are:", name.c_str());
      for (const raster::fast::SwitchRow& r : raster::fast::SWITCHES) std::fprintf(stderr, " %s", r.name);
      std::fprintf(stderr, "\n");
      return false;
    } else {
      switches &= ~row->bit;
    }
    if (!end) break;
    p = end + 1;
  }
  return true;
}

std::vector<int> parse_list(const char* s) {
  std::vector<int> out;
  for (const char* p = s; *p;) {
    out.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return out;
}

struct Result {
  double fps, mfrags, record_ms, setup_ms, raster_ms, cpu_ms;
  uint64_t fragments, triangles;
};

Result measure(raster::Rasteriser& r, scene::DemoFrame& frame, int runs, int frames) {
  int n = 0;
  for (int i = 0; i < 3; ++i) {  // warm-up: buffers grow to size, caches fill
    frame.record(r, n++);
    r.flush();
  }
  std::vector<double> fps, rec, setup, rast, mfr, cpu;
  uint64_t fragments = 0, triangles = 0;
  for (int run = 0; run < runs; ++run) {
    double rec_sum = 0, setup_sum = 0, rast_sum = 0;
    uint64_t frag_sum = 0;
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    for (int f = 0; f < frames; ++f) {
      const auto t = Clock::now();
      frame.record(r, n++);
      rec_sum += ms_since(t);
      r.flush();
      const raster::fast::FlushStats s = raster::fast::last_flush_stats(r);
      setup_sum += s.setup_ms;
      rast_sum += s.raster_ms;
      frag_sum += s.fragments;
      triangles = s.triangles;
    }
    const double seconds = ms_since(start) / 1000.0;
    cpu.push_back((cpu_ms() - cpu_start) / frames);
    fps.push_back(frames / seconds);
    mfr.push_back(frag_sum / seconds / 1e6);
    rec.push_back(rec_sum / frames);
    setup.push_back(setup_sum / frames);
    rast.push_back(rast_sum / frames);
    fragments = frag_sum / frames;
  }
  using bench::median;
  return {median(fps), median(mfr), median(rec), median(setup), median(rast), median(cpu), fragments, triangles};
}

// FNV-1a over the visible bytes of each row, so row padding never counts.
void hash_image(const raster::Image& img, uint64_t& h) {
  const size_t row = static_cast<size_t>(img.width) * raster::bytes_per_pixel(img.format);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* p = raster::pixel_address(img, 0, y);
    for (size_t i = 0; i < row; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  }
}

uint64_t hash_frames(raster::Rasteriser& r, scene::DemoFrame& frame, int frames) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int f = 0; f < frames; ++f) {
    frame.record(r, f * 37);  // frames far apart: the models sweep more of the screen
    r.flush();
    hash_image(frame.target(), h);
    hash_image(frame.depth(), h);
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7, frames = 60;
  bool with_ref = false, each_switch = false;
  uint32_t switches = raster::fast::ALL_SWITCHES;
  int hash = 0;
  const char* kernel = nullptr;
  std::vector<int> sizes = {640, 480, 1024, 768, 1280, 1024};
  // The cores this process may run on, which is what the rasteriser's default uses.
  cpu_set_t allowed;
  const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? std::max(1, CPU_COUNT(&allowed))
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> thread_counts = {1, cores};
  if (cores == 1) thread_counts = {1};
  scene::Options base;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--runs") runs = std::max(1, std::atoi(v)), ++i;
    else if (a == "--frames") frames = std::max(1, std::atoi(v)), ++i;
    else if (a == "--kernel") kernel = v, ++i;
    else if (a == "--ref") with_ref = true;
    else if (a == "--each-switch") each_switch = true;
    else if (a == "--without") {
      if (!parse_without(v, switches)) return 2;
      ++i;
    }
    else if (a == "--hash") hash = std::max(1, std::atoi(v)), ++i;
    else if (a == "--threads") thread_counts = parse_list(v), ++i;
    else if (a == "--sizes") {
      // "640x480,1280x1024"
      sizes.clear();
      for (const char* p = v; *p;) {
        const int w = std::atoi(p);
        const char* x = std::strchr(p, 'x');
        if (!x) break;
        sizes.push_back(w);
        sizes.push_back(std::atoi(x + 1));
        p = std::strchr(x, ',');
        if (!p) break;
        ++p;
      }
      ++i;
    } else if (a == "--format") {
      base.target = std::strcmp(v, "565") == 0 ? raster::Format::R5G6B5 : raster::Format::X8R8G8B8;
      ++i;
    } else if (a == "--texture") {
      base.texture = std::strcmp(v, "565") == 0 ? raster::Format::R5G6B5 : raster::Format::X8R8G8B8;
      ++i;
    } else if (a == "--fog") {
      base.fog_mode = std::strcmp(v, "exp") == 0 ? raster::FOG_EXP
                      : std::strcmp(v, "exp2") == 0 ? raster::FOG_EXP2 : raster::FOG_LINEAR;
      base.density = base.fog_mode == raster::FOG_LINEAR ? 0.5f : 0.1f;
      ++i;
    } else {
      std::fprintf(stderr, "raster_bench: unknown argument '%s'\n", a.c_str());
      return 2;
    }
  }

  // Every size on every thread count, each with its own frame and fast rasteriser; the
  // reference, when asked for, once a size after them.
  auto each = [&](auto fn, auto after_size) {
    for (size_t s = 0; s + 1 < sizes.size(); s += 2) {
      scene::Options o = base;
      o.width = sizes[s];
      o.height = sizes[s + 1];
      for (const int t : thread_counts) {
        scene::DemoFrame frame(o);
        auto r = raster::fast::make_fast_with(t, raster::fast::pick_kernel(kernel), switches);
        fn(o, t, *r, frame);
      }
      after_size(o);
    }
  };

  if (hash) {
    each(
        [&](const scene::Options& o, int t, raster::Rasteriser& r, scene::DemoFrame& frame) {
          std::printf("%dx%d %d threads: %016llx\n", o.width, o.height, t,
                      static_cast<unsigned long long>(hash_frames(r, frame, hash)));
        },
        [&](const scene::Options& o) {
          if (!with_ref) return;
          scene::DemoFrame frame(o);
          auto r = raster::make_ref();
          std::printf("%dx%d reference: %016llx\n", o.width, o.height,
                      static_cast<unsigned long long>(hash_frames(*r, frame, hash)));
        });
    return 0;
  }

  if (each_switch) {
    std::printf("what each optimisation buys: cpu ms a frame with all on, and without each one\n");
    std::printf("%-10s %7s %10s", "size", "threads", "all on");
    for (const raster::fast::SwitchRow& n : raster::fast::SWITCHES) std::printf(" %20s", n.name);
    std::printf("\n");
    each(
        [&](const scene::Options& o, int t, raster::Rasteriser& r, scene::DemoFrame& frame) {
          char size[32];
          std::snprintf(size, sizeof size, "%dx%d", o.width, o.height);
          const double all = measure(r, frame, runs, frames).cpu_ms;
          std::printf("%-10s %7d %10.3f", size, t, all);
          for (const raster::fast::SwitchRow& n : raster::fast::SWITCHES) {
            scene::DemoFrame f(o);
            auto without = raster::fast::make_fast_with(t, raster::fast::pick_kernel(kernel), switches & ~n.bit);
            const double ms = measure(*without, f, runs, frames).cpu_ms;
            std::printf(" %10.3f (%+5.1f%%)", ms, 100.0 * (ms - all) / all);
          }
          std::printf("\n");
          std::fflush(stdout);
        },
        [](const scene::Options&) {});
    return 0;
  }

  std::printf("fast rasteriser, demo frame, %s target, fog mode %u, %d runs x %d frames, %d cores\n",
              base.target == raster::Format::R5G6B5 ? "565" : "X888", base.fog_mode, runs, frames, cores);
  std::printf("%-10s %7s %9s %9s %10s %10s %10s %10s %10s %9s\n", "size", "threads", "fps", "Mfrag/s",
              "record ms", "setup ms", "raster ms", "cpu ms", "frags", "tris");
  each(
      [&](const scene::Options& o, int t, raster::Rasteriser& r, scene::DemoFrame& frame) {
        const Result res = measure(r, frame, runs, frames);
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", o.width, o.height);
        std::printf("%-10s %7d %9.1f %9.1f %10.3f %10.3f %10.3f %10.3f %10llu %9llu\n", size, t, res.fps,
                    res.mfrags, res.record_ms, res.setup_ms, res.raster_ms, res.cpu_ms,
                    static_cast<unsigned long long>(res.fragments), static_cast<unsigned long long>(res.triangles));
        std::fflush(stdout);
      },
      [&](const scene::Options& o) {
        if (!with_ref) return;
        scene::DemoFrame frame(o);
        auto r = raster::make_ref();
        const auto t = Clock::now();
        frame.record(*r, 0);
        r->flush();
        std::printf("%-10s %7s %9.2f   (reference, one frame)\n", "", "ref", 1000.0 / ms_since(t));
      });
  return 0;
}
