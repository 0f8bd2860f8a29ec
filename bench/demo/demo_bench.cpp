// Whole demo frames per second, headless, without the vertical blank: the framework's own
// windowed set-up and frame call around the demonstration's hooks, at three window sizes on
// each device, on one core and on all the cores the process may use. The window limits are
// raised here so 1280 x 1024 can be had in a window.
//
//   demo_bench [frames] [device] [WxH] [runs]
//
// Defaults: 300 frames, every device and size, 3 runs. Each figure is the median of the runs:
// frames per second, then a frame's milliseconds split into the scene (the frame call,
// transform, lighting and recording the draws), set-up and binning, rasterising, and
// presenting (the blit into the window), as the DirectDraw layer timed them.
// "1 core" pins the process to its first allowed core before the device is made, so the
// rasteriser draws on one thread. The reference device draws on one thread anyway and is slow
// by design: it is measured once, on all cores, over a tenth of the frames.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/median.h"
#include "framework/framework.h"
#include "platform/ddraw/timing.h"
#include "platform/machine/machine.h"
#include "platform/win32/win32.h"

namespace {

// A desktop larger than every window measured.
const char* PROFILE = R"({"desktop": {"width": 1600, "height": 1200, "bpp": 32}})";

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

struct Figures {
  double fps = -1;  // negative on failure
  double scene_ms = 0, setup_ms = 0, raster_ms = 0, present_ms = 0;  // a frame's
};

// Over `frames` frames after a few warm-up frames.
Figures measure(DWORD width, DWORD height, const GUID* device, int frames) {
  Figures out;
  D3DFEResetProcessState();
  D3DFEInitialiseVariables();
  hAppInstance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = D3DFEWindowProc;
  wc.hInstance = hAppInstance;
  wc.lpszClassName = "D3DTrellinBench";
  RegisterClassA(&wc);

  dwWindowStyle = WS_POPUPWINDOW | WS_DLGFRAME | WS_THICKFRAME | WS_MINIMIZEBOX;
  dwScreenWidth = (DWORD)GetSystemMetrics(SM_CXSCREEN);
  dwScreenHeight = (DWORD)GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  dwGDIBpp = (DWORD)GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  dwMaxWindowWidth = dwWindowWidth = width;
  dwMaxWindowHeight = dwWindowHeight = height;
  D3DFEPlaceWindow();
  hMainWnd = CreateWindowExA(0, wc.lpszClassName, "bench", dwWindowStyle, nWindowLeft, nWindowTop,
                             nWindowOuterWidth, nWindowOuterHeight, nullptr, nullptr, hAppInstance,
                             nullptr);
  if (!hMainWnd || !D3DFEGetDirectDrawConfig()) return out;

  char options[CMDLINE_SIZE] = "";
  StartApplication(hAppInstance, hMainWnd, options);
  nDriver = 0;
  nMode = nDefaultMode[0];
  bFullScreen = 0;
  bZBuffer = 1;
  nBufferingMode = 2;
  bVSync = 0;
  nDevice = D3DFEFindDevice(0, device);
  nZBufferFormat = D3DFEChooseZBufferFormat(nDriver, nDevice, 0);
  ShowWindow(hMainWnd, SW_SHOWNORMAL);
  pump();

  if (nDevice >= 0 &&
      D3DFECheckRenderingVariables(&nDriver, &bFullScreen, &nMode, &bZBuffer, &nZBufferFormat,
                                   &nBufferingMode, &nDevice, 0) &&
      D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode, nDevice,
                              nZBufferFormat)) {
    bool ok = true;
    for (int i = 0; i < 5 && ok; ++i) ok = D3DFERender();
    const ddraw::timing::Totals before = ddraw::timing::totals();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames && ok; ++i) {
      pump();
      ok = D3DFERender();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const ddraw::timing::Totals after = ddraw::timing::totals();
    if (ok) {
      out.fps = frames / s;
      out.setup_ms = (after.setup_ms - before.setup_ms) / frames;
      out.raster_ms = (after.raster_ms - before.raster_ms) / frames;
      out.present_ms = (after.present_ms - before.present_ms) / frames;
      out.scene_ms = 1e3 * s / frames - out.setup_ms - out.raster_ms - out.present_ms;
    }
  }
  D3DFEReleaseAll();
  DestroyWindow(hMainWnd);
  pump();
  EndApplication();
  UnregisterClassA(wc.lpszClassName, hAppInstance);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  if (frames <= 0) frames = 300;
  const std::string only_device = argc > 2 ? argv[2] : "", only_size = argc > 3 ? argv[3] : "";
  int runs = argc > 4 ? std::atoi(argv[4]) : 3;
  if (runs <= 0) runs = 3;
  setenv("TABLEFOG_DISPLAY", "headless", 1);
  setenv("TABLEFOG_VBLANK", "off", 1);
  std::string error;
  if (!machine::load_profile_text(PROFILE, &error)) {
    std::fprintf(stderr, "demo_bench: profile: %s\n", error.c_str());
    return 1;
  }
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
  const DeviceChoice devices[] = {{"HAL", &IID_IDirect3DHALDevice},
                                  {"RGB", &IID_IDirect3DRGBDevice},
                                  {"reference", &IID_IDirect3DRefDevice}};
  const DWORD sizes[][2] = {{640, 480}, {1024, 768}, {1280, 1024}};
  std::printf("%-10s %-11s %6s %8s %5s %10s %9s %9s %9s %10s\n", "device", "window", "cores", "frames", "runs",
              "fps", "scene ms", "setup ms", "raster ms", "present ms");
  int status = 0;
  for (const auto& size : sizes) {
    char window[32];
    std::snprintf(window, sizeof window, "%ux%u", (unsigned)size[0], (unsigned)size[1]);
    if (!only_size.empty() && only_size != window) continue;
    for (const DeviceChoice& d : devices) {
      if (!only_device.empty() && only_device != d.name) continue;
      const bool ref = d.guid == &IID_IDirect3DRefDevice;
      const int n = ref ? (frames + 9) / 10 : frames, r = ref ? 1 : runs;
      for (const cpu_set_t* set : {&one, &all}) {
        if (ref && set == &one) continue;
        const int c = set == &one ? 1 : cores;
        if (set == &one && cores == 1) continue;  // the same as all cores
        if (sched_setaffinity(0, sizeof *set, set) != 0) {
          std::perror("demo_bench: sched_setaffinity");
          return 1;
        }
        std::vector<double> fps, scene, setup, rast, present;
        for (int i = 0; i < r; ++i) {
          const Figures f = measure(size[0], size[1], d.guid, n);
          if (f.fps < 0) break;
          fps.push_back(f.fps);
          scene.push_back(f.scene_ms);
          setup.push_back(f.setup_ms);
          rast.push_back(f.raster_ms);
          present.push_back(f.present_ms);
        }
        if (static_cast<int>(fps.size()) < r) {
          std::printf("%-10s %-11s %6d %8d %5d %10s\n", d.name, window, c, n, r, "failed");
          status = 1;
        } else {
          std::printf("%-10s %-11s %6d %8d %5d %10.1f %9.3f %9.3f %9.3f %10.3f\n", d.name, window, c, n, r,
                      bench::median(fps), bench::median(scene), bench::median(setup), bench::median(rast),
                      bench::median(present));
        }
        std::fflush(stdout);
      }
    }
  }
  return status;
}
