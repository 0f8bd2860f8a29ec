// Whole demo frames per second, headless: the framework's own windowed set-up and frame call
// around the demonstration's hooks, at each window size asked for, on one core and on all the
// cores the process may use.
//
//   demo_bench [--sizes WxH,...] [--device HAL|RGB|reference|all] [--frames N] [--runs N]
//              [--cores 1|all|both]
//   demo_bench --vblank [--sizes WxH] [--frames N] [--cores 1|all|both]
//
// Defaults: 640x480, 1920x1080 and 3840x2160 on the HAL device, 300 frames, 3 runs, both core
// counts. The bench writes a machine profile of its own into a temporary file (a desktop a
// little larger than the largest size and at least 1024 x 768, video memory for every
// surface) and names it in TABLEFOG_MACHINE, so no size is cut to the desktop; a size the
// set-up does not give exactly is reported as failed and the exit status is 1.
//
// Throughput (the vertical blank off): each figure is the median of the runs: frames per
// second, the processor time of the whole process a frame (every thread) and per million
// pixels, then a frame's wall milliseconds split into the scene (the frame call, transform,
// lighting and recording the draws), set-up and binning, rasterising, and presenting (the blit
// into the window), as the DirectDraw layer timed them.
//
// --vblank: at the emulated 60 Hz vertical blank (the program's default), by default 600
// frames at 640x480: the processor time of the whole process over the wall time, as a
// percentage of one core, with the program thread's own share and the layer's split (the
// scene's column then holds the wait for the blank too).
//
// "1 core" pins the process to its first allowed core before the device is made, so the
// rasteriser draws on one thread. The reference device draws on one thread anyway and is slow
// by design: it is measured once, on all cores, over a tenth of the frames.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/sizes.h"
#include "framework/framework.h"
#include "platform/ddraw/timing.h"
#include "platform/machine/machine.h"
#include "platform/win32/win32.h"

namespace {

// Room around the largest window for its frame, its menu and the caption's margin.
constexpr int DESKTOP_MARGIN_X = 64, DESKTOP_MARGIN_Y = 128;
constexpr int MAX_SIDE = 8192;  // the largest desktop a profile may describe

struct DeviceChoice {
  const char* name;
  const GUID* guid;
};

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Figures {
  bool ok = false;
  DWORD got_width = 0, got_height = 0;  // the window the set-up gave
  double fps = 0;
  double cpu_ms = 0;         // the whole process's processor time a frame
  double thread_cpu_ms = 0;  // the program thread's alone
  double wall_s = 0, cpu_s = 0;
  double scene_ms = 0, setup_ms = 0, raster_ms = 0, present_ms = 0;  // a frame's wall time
};

// Over `frames` frames after a few warm-up frames.
Figures measure(DWORD width, DWORD height, const GUID* device, int frames, bool vsync) {
  Figures out;
  D3DFEResetProcessState();
  D3DFEInitialiseVariables();
  hAppInstance = GetModuleHandleA(nullptr);
  // WinMain's start-up, with the window at the size measured and the device asked for.
  D3DFERegisterWindowClass(hAppInstance);  // refused after the first run: the class stays
  D3DFEReadScreen();
  dwMaxWindowWidth = dwWindowWidth = width;
  dwMaxWindowHeight = dwWindowHeight = height;
  if (D3DFECreateMainWindow(hAppInstance) && D3DFEGetDirectDrawConfig()) {
    D3DFESetStartingChoices();
    char options[CMDLINE_SIZE] = "";
    StartApplication(hAppInstance, hMainWnd, options);
    bZBuffer = 1;
    bVSync = vsync ? 1 : 0;
    nDevice = D3DFEFindDevice(0, device);
    nZBufferFormat = D3DFEChooseZBufferFormat(nDriver, nDevice, 0);
    ShowWindow(hMainWnd, SW_SHOWNORMAL);
    pump();

    if (nDevice >= 0 &&
        D3DFECheckRenderingVariables(&nDriver, &bFullScreen, &nMode, &bZBuffer, &nZBufferFormat,
                                     &nBufferingMode, &nDevice, 0) &&
        D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode, nDevice,
                                nZBufferFormat)) {
      out.got_width = dwWindowWidth;
      out.got_height = dwWindowHeight;
      bool ok = out.got_width == width && out.got_height == height;
      for (int i = 0; i < 5 && ok; ++i) ok = D3DFERender();
      const ddraw::timing::Totals before = ddraw::timing::totals();
      const double cpu0 = cpu_seconds(RUSAGE_SELF), thread0 = cpu_seconds(RUSAGE_THREAD);
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < frames && ok; ++i) {
        pump();
        ok = D3DFERender();
      }
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double cpu = cpu_seconds(RUSAGE_SELF) - cpu0, thread = cpu_seconds(RUSAGE_THREAD) - thread0;
      const ddraw::timing::Totals after = ddraw::timing::totals();
      if (ok) {
        out.ok = true;
        out.wall_s = s;
        out.cpu_s = cpu;
        out.fps = frames / s;
        out.cpu_ms = 1e3 * cpu / frames;
        out.thread_cpu_ms = 1e3 * thread / frames;
        out.setup_ms = (after.setup_ms - before.setup_ms) / frames;
        out.raster_ms = (after.raster_ms - before.raster_ms) / frames;
        out.present_ms = (after.present_ms - before.present_ms) / frames;
        out.scene_ms = 1e3 * s / frames - out.setup_ms - out.raster_ms - out.present_ms;
      }
    }
    D3DFEReleaseAll();
  }
  if (hMainWnd) DestroyWindow(hMainWnd);
  pump();
  EndApplication();
  return out;
}

// A machine whose desktop holds every size asked for, with video memory for all the surfaces.
// Written to a file (the way a user names a profile), removed once it is read.
class ProfileFile {
 public:
  ~ProfileFile() { remove(); }

  void remove() {
    if (!path_.empty()) unlink(path_.c_str());
  }

  bool write(int desktop_width, int desktop_height, std::string* error) {
    const char* dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/demo_bench-XXXXXX.json";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), 5);
    if (fd < 0) {
      *error = "cannot create a profile in " + templ.substr(0, templ.rfind('/'));
      return false;
    }
    path_ = name.data();
    // 1.5 GB: an 8192 x 8192 desktop, two window buffers and a depth buffer of that size fit.
    char text[512];
    const int n = std::snprintf(text, sizeof text,
                                "{\"desktop\": {\"width\": %d, \"height\": %d, \"bpp\": 32},\n"
                                " \"drivers\": [{\"description\": \"Primary Display Driver\", \"name\": \"display\",\n"
                                "               \"video_memory\": 1610612736}]}\n",
                                desktop_width, desktop_height);
    const bool written = ::write(fd, text, n) == n;
    if (close(fd) != 0 || !written) {
      *error = "cannot write the profile " + path_;
      return false;
    }
    return true;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int usage(const char* why) {
  if (why) std::fprintf(stderr, "demo_bench: %s\n", why);
  std::fprintf(stderr,
               "usage: demo_bench [--sizes WxH,...] [--device HAL|RGB|reference|all] [--frames N] [--runs N]\n"
               "                  [--cores 1|all|both]\n"
               "       demo_bench --vblank [--sizes WxH] [--frames N] [--cores 1|all|both]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = -1, runs = 3;
  bool vblank = false, sizes_given = false, one_core = true, all_cores = true;
  std::string device_name = "HAL";
  std::vector<bench::Size> sizes = {{640, 480}, {1920, 1080}, {3840, 2160}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    const char* v = has_value ? argv[i + 1] : "";
    if (a == "--vblank") {
      vblank = true;
      continue;
    }
    if (a == "-h" || a == "--help") return usage(nullptr), 0;
    if (a != "--sizes" && a != "--device" && a != "--frames" && a != "--runs" && a != "--cores")
      return usage(("unknown option " + a).c_str());
    if (!has_value) return usage((a + " needs a value").c_str());
    ++i;
    std::string error;
    if (a == "--sizes") {
      if (!bench::parse_sizes(v, MAX_SIDE - DESKTOP_MARGIN_X, MAX_SIDE - DESKTOP_MARGIN_Y, &sizes, &error))
        return usage(error.c_str());
      sizes_given = true;
    } else if (a == "--device") {
      device_name = v;
    } else if (a == "--frames") {
      if (!bench::positive(v, &frames)) return usage("--frames takes a whole number from 1");
    } else if (a == "--runs") {
      if (!bench::positive(v, &runs)) return usage("--runs takes a whole number from 1");
    } else {
      const std::string c = v;
      if (c != "1" && c != "all" && c != "both") return usage("--cores takes 1, all or both");
      one_core = c != "all";
      all_cores = c != "1";
    }
  }
  const DeviceChoice devices[] = {{"HAL", &IID_IDirect3DHALDevice},
                                  {"RGB", &IID_IDirect3DRGBDevice},
                                  {"reference", &IID_IDirect3DRefDevice}};
  std::vector<DeviceChoice> chosen;
  for (const DeviceChoice& d : devices)
    if (device_name == "all" || device_name == d.name) chosen.push_back(d);
  if (chosen.empty()) return usage(("no device " + device_name + " (HAL, RGB, reference or all)").c_str());
  if (vblank) {
    if (frames < 0) frames = 600;
    if (!sizes_given) sizes = {{640, 480}};
    if (sizes.size() != 1 || chosen.size() != 1) return usage("--vblank measures one size on one device");
  }
  if (frames < 0) frames = 300;

  // Never below the default machine's desktop, so the usual display modes are all there.
  int desktop_width = 1024, desktop_height = 768;
  for (const bench::Size& s : sizes) {
    desktop_width = std::max(desktop_width, s.width + DESKTOP_MARGIN_X);
    desktop_height = std::max(desktop_height, s.height + DESKTOP_MARGIN_Y);
  }
  setenv("TABLEFOG_DISPLAY", "headless", 1);
  if (vblank)
    setenv("TABLEFOG_VBLANK", "60", 1);
  else
    setenv("TABLEFOG_VBLANK", "off", 1);
  ProfileFile profile;
  std::string error;
  if (!profile.write(desktop_width, desktop_height, &error)) {
    std::fprintf(stderr, "demo_bench: %s\n", error.c_str());
    return 1;
  }
  setenv("TABLEFOG_MACHINE", profile.path().c_str(), 1);
  machine::reset();
  if (!machine::load_profile_file(profile.path(), &error)) {
    std::fprintf(stderr, "demo_bench: %s\n", error.c_str());
    return 1;
  }
  // Held in memory from here on: a run ended by a signal (a closed pipe, Ctrl+C) leaves no file.
  profile.remove();

  cpu_set_t all, one;
  if (sched_getaffinity(0, sizeof all, &all) != 0) {
    std::perror("demo_bench: sched_getaffinity");
    return 1;
  }
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  const int cores = CPU_COUNT(&all);
  std::vector<const cpu_set_t*> sets;
  if (one_core) sets.push_back(&one);
  if (all_cores && (cores > 1 || !one_core)) sets.push_back(&all);

  if (vblank) {
    std::printf("desktop %dx%d, %s device, vertical blank 60 Hz, %d frames\n", desktop_width, desktop_height,
                chosen[0].name, frames);
    std::printf("%-11s %6s %8s %8s %9s %11s %11s %9s %9s %10s\n", "window", "cores", "fps", "% core",
                "cpu ms", "thread ms", "scene+vb ms", "setup ms", "raster ms", "present ms");
  } else {
    std::printf("desktop %dx%d, vertical blank off, %d frames, median of %d runs\n", desktop_width, desktop_height,
                frames, runs);
    std::printf("%-10s %-11s %6s %8s %9s %9s %9s %9s %9s %10s\n", "device", "window", "cores", "fps", "cpu ms",
                "cpu ms/MP", "scene ms", "setup ms", "raster ms", "present ms");
  }
  std::fflush(stdout);
  int status = 0;
  for (const bench::Size& size : sizes) {
    char window[32];
    std::snprintf(window, sizeof window, "%dx%d", size.width, size.height);
    const double megapixels = 1e-6 * size.width * size.height;
    for (const DeviceChoice& d : chosen) {
      const bool ref = d.guid == &IID_IDirect3DRefDevice && !vblank;
      const int n = ref ? (frames + 9) / 10 : frames, r = ref || vblank ? 1 : runs;
      for (const cpu_set_t* set : sets) {
        if (ref && set == &one && all_cores) continue;
        const int c = set == &one ? 1 : cores;
        if (sched_setaffinity(0, sizeof *set, set) != 0) {
          std::perror("demo_bench: sched_setaffinity");
          return 1;
        }
        std::vector<double> fps, cpu, thread, scene, setup, rast, present, share;
        Figures f;
        for (int i = 0; i < r; ++i) {
          f = measure(size.width, size.height, d.guid, n, vblank);
          if (!f.ok) break;
          fps.push_back(f.fps);
          cpu.push_back(f.cpu_ms);
          thread.push_back(f.thread_cpu_ms);
          scene.push_back(f.scene_ms);
          setup.push_back(f.setup_ms);
          rast.push_back(f.raster_ms);
          present.push_back(f.present_ms);
          share.push_back(100 * f.cpu_s / f.wall_s);
        }
        if (!f.ok) {
          if (f.got_width && (f.got_width != (DWORD)size.width || f.got_height != (DWORD)size.height))
            std::fprintf(stderr, "demo_bench: %s on %s: the set-up gave a %ux%u window\n", window, d.name,
                         (unsigned)f.got_width, (unsigned)f.got_height);
          else
            std::fprintf(stderr, "demo_bench: %s on %s: the set-up or a frame failed\n", window, d.name);
          if (vblank)
            std::printf("%-11s %6d %8s\n", window, c, "failed");
          else
            std::printf("%-10s %-11s %6d %8s\n", d.name, window, c, "failed");
          status = 1;
        } else if (vblank) {
          std::printf("%-11s %6d %8.1f %8.1f %9.3f %11.3f %11.3f %9.3f %9.3f %10.3f\n", window, c,
                      bench::median(fps), bench::median(share), bench::median(cpu), bench::median(thread),
                      bench::median(scene), bench::median(setup), bench::median(rast), bench::median(present));
        } else {
          std::printf("%-10s %-11s %6d %8.1f %9.3f %9.3f %9.3f %9.3f %9.3f %10.3f\n", d.name, window, c,
                      bench::median(fps), bench::median(cpu), bench::median(cpu) / megapixels,
                      bench::median(scene), bench::median(setup), bench::median(rast), bench::median(present));
        }
        std::fflush(stdout);
      }
    }
  }
  return status;
}
