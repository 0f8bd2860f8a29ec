// What the HAL device costs the processor when the GPU draws: the real tablefog binary,
// headless in a window of each size, its HAL device drawing through OpenGL on Mesa's no-op
// driver (GALLIUM_NOOP=1, which runs the whole GL front end and draws nothing, as a GPU takes
// the pixels away) beside the same run on the fast rasteriser (TABLEFOG_GPU=off).
//
//   hal_bench [--sizes WxH,...] [--frames N] [--runs N] [tablefog binary]
//
// Three figures, each the median of the runs, the two rasterisers alternating:
//   - at the emulated 60 Hz vertical blank, N frames (600): the processor time of the whole
//     process (user and system, every thread) over its wall time, in % of one core; and the
//     same without start-up, from the difference with a run of N / 6 frames;
//   - without the blank: the processor time a frame, from the difference between a run of
//     N frames and one of N / 6, so that start-up is left out.
// Targets (reported, not asserted): OpenGL on the no-op driver at most 2 % of one core at the
// blank and at most 0.3 ms a frame without it, at every size. The desktop of a profile written
// for the run holds the largest window. A GL run whose line on standard error does not say it
// draws through OpenGL fails the benchmark, so that the processor is never measured in its
// place. Run it alone, or pinned away from other work (taskset).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sizes.h"

namespace {

constexpr int MAX_SIDE = 8192;
constexpr int DESKTOP_MARGIN_X = 64, DESKTOP_MARGIN_Y = 128;  // the window's frame and menu bar

struct Cost {
  double cpu_s = 0, wall_s = 0;
  bool ok = false;
  std::string err;  // standard error of the run
};

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One run of the binary in a scratch folder; cpu_s counts every thread of the process.
Cost run(const std::string& bin, const std::string& dir, const std::vector<std::string>& env, int w, int h,
         int frames) {
  Cost c;
  const std::string err_path = dir + "/stderr.txt";
  std::fflush(nullptr);  // or the child's exit prints the parent's buffered lines again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("hal_bench: fork");
    return c;
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!std::freopen(err_path.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(127);
    for (const char* name : {"TABLEFOG_HEADLESS_FRAMES", "TABLEFOG_INPUT", "TABLEFOG_LOG", "TABLEFOG_GPU",
                             "TABLEFOG_VBLANK", "GALLIUM_NOOP"})
      unsetenv(name);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const std::string width = "WIDTH=" + std::to_string(w), height = "HEIGHT=" + std::to_string(h);
    const std::string autokill = "AUTOKILL_TIME=" + std::to_string(frames);
    execl(bin.c_str(), bin.c_str(), width.c_str(), height.c_str(), autokill.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return c;
  c.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec * 1e-6;
  c.err = slurp(err_path);
  // 555, the frame limit, arrives as 555 & 0xFF.
  c.ok = WIFEXITED(status) && WEXITSTATUS(status) == (555 & 0xFF);
  return c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Rasteriser {
  const char* name;
  std::vector<std::string> env;
  const char* line;  // what its run must say on standard error
};

int usage(const char* why) {
  std::fprintf(stderr, "hal_bench: %s\nusage: hal_bench [--sizes WxH,...] [--frames N] [--runs N] [tablefog binary]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Size> sizes = {{640, 480}, {1920, 1080}, {3840, 2160}};
  int frames = 600, runs = 3;
  std::string bin = TABLEFOG_BIN;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto count = [&](int* out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end || v < 1 || v > 1000000) return false;
      *out = static_cast<int>(v);
      return true;
    };
    if (a == "--sizes") {
      std::string error;
      if (i + 1 >= argc) return usage("--sizes needs a value");
      if (!bench::parse_sizes(argv[++i], MAX_SIDE - DESKTOP_MARGIN_X, MAX_SIDE - DESKTOP_MARGIN_Y, &sizes, &error))
        return usage(error.c_str());
    } else if (a == "--frames") {
      if (!count(&frames) || frames < 12) return usage("--frames takes a whole number from 12 to 1000000");
    } else if (a == "--runs") {
      if (!count(&runs)) return usage("--runs takes a whole number from 1 to 1000000");
    } else if (!a.empty() && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else {
      bin = a;
    }
  }
  if (access(bin.c_str(), X_OK) != 0) return usage(("cannot run " + bin).c_str());

  int desktop_w = 1024, desktop_h = 768;
  for (const bench::Size& s : sizes) {
    desktop_w = std::max(desktop_w, s.width + DESKTOP_MARGIN_X);
    desktop_h = std::max(desktop_h, s.height + DESKTOP_MARGIN_Y);
  }
  char dir_template[] = "/tmp/hal_bench-XXXXXX";
  const char* made = mkdtemp(dir_template);
  if (!made) return usage("cannot make a scratch folder in /tmp");
  const std::string dir = made;
  const std::string profile = dir + "/machine.json";
  {
    std::ofstream f(profile);
    f << "{\"desktop\": {\"width\": " << desktop_w << ", \"height\": " << desktop_h << ", \"bpp\": 32},\n"
      << " \"drivers\": [{\"description\": \"Primary Display Driver\", \"name\": \"display\",\n"
      << "               \"video_memory\": 1610612736}]}\n";
    if (!f) return usage("cannot write the machine profile");
  }
  const std::vector<std::string> common = {"TABLEFOG_DISPLAY=headless", "TABLEFOG_MACHINE=" + profile};
  const Rasteriser rasterisers[] = {
      {"OpenGL, no-op driver", {"GALLIUM_NOOP=1", "TABLEFOG_GPU=force"}, "tablefog: the HAL device draws through OpenGL on "},
      {"fast rasteriser", {"TABLEFOG_GPU=off"}, "tablefog: the HAL device draws on the processor: "},
  };
  const int short_frames = frames / 6;

  std::printf("hal_bench: %s, %d frames, median of %d runs, %d processors online\n", bin.c_str(), frames, runs,
              static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  std::printf("%-11s %-22s %18s %22s %22s\n", "size", "HAL device draws with", "60 Hz: % of a core",
              "without start-up", "no blank: ms a frame");
  bool failed = false;
  for (const bench::Size& s : sizes) {
    std::vector<double> share[2], steady[2], per_frame[2];
    for (int r = 0; r < runs && !failed; ++r) {
      for (int k = 0; k < 2 && !failed; ++k) {
        const int which = (r + k) % 2;  // alternating which goes first
        const Rasteriser& ras = rasterisers[which];
        std::vector<std::string> env = common;
        env.insert(env.end(), ras.env.begin(), ras.env.end());
        std::vector<std::string> paced = env, unpaced = env;
        paced.push_back("TABLEFOG_VBLANK=60");
        unpaced.push_back("TABLEFOG_VBLANK=off");
        const Cost at_blank = run(bin, dir, paced, s.width, s.height, frames);
        const Cost shorter_at_blank = run(bin, dir, paced, s.width, s.height, short_frames);
        const Cost longer = run(bin, dir, unpaced, s.width, s.height, frames);
        const Cost shorter = run(bin, dir, unpaced, s.width, s.height, short_frames);
        for (const Cost* c : {&at_blank, &shorter_at_blank, &longer, &shorter}) {
          if (c->ok && c->err.find(ras.line) != std::string::npos) continue;
          std::fprintf(stderr, "hal_bench: the %s run at %dx%d failed or drew elsewhere; its standard error:\n%s",
                       ras.name, s.width, s.height, c->err.c_str());
          failed = true;
          break;
        }
        share[which].push_back(100.0 * at_blank.cpu_s / at_blank.wall_s);
        steady[which].push_back(100.0 * (at_blank.cpu_s - shorter_at_blank.cpu_s) /
                                (at_blank.wall_s - shorter_at_blank.wall_s));
        per_frame[which].push_back(1000.0 * (longer.cpu_s - shorter.cpu_s) / (frames - short_frames));
      }
    }
    if (failed) break;
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
    for (int k = 0; k < 2; ++k)
      std::printf("%-11s %-22s %18.2f %22.2f %22.3f\n", k == 0 ? size : "", rasterisers[k].name, median(share[k]),
                  median(steady[k]), median(per_frame[k]));
    std::fflush(stdout);
  }
  std::remove((dir + "/stderr.txt").c_str());
  std::remove(profile.c_str());
  rmdir(dir.c_str());
  return failed ? 1 : 0;
}
