// The real binary's HAL device on the GPU (TABLEFOG_GPU=force: Mesa's llvmpipe where there
// is no GPU): the line that says what it draws with for each setting, frame 200 of the default
// run within the GPU tolerance of the reference device's, and a lost context in the middle of
// a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

constexpr int AUTOKILL_STATUS = 555 & 0xFF;
const char* const GL_LINE = "tablefog: the HAL device draws through OpenGL on ";
const char* const CPU_LINE = "tablefog: the HAL device draws on the processor: ";
const std::string HEADLESS = "TABLEFOG_DISPLAY=headless TABLEFOG_VBLANK=off";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The whole line of standard error that starts with prefix; "" when none does.
std::string line_of(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

std::string err_of(const RunResult& r) { return slurp(r.dir / "stderr.txt"); }

// What force draws on here, and whether auto would take it.
struct Renderer {
  std::string name;
  bool software = false;
};

const Renderer& renderer() {
  static Renderer r = [] {
    Renderer out;
    RunResult run_ = run("AUTOKILL_TIME=2", "", HEADLESS + " TABLEFOG_GPU=force");
    const std::string line = line_of(err_of(run_), GL_LINE);
    if (!line.empty()) out.name = line.substr(std::string(GL_LINE).size());
    for (const char* s : {"llvmpipe", "softpipe", "SwiftShader"}) out.software |= out.name.find(s) != std::string::npos;
    return out;
  }();
  return r;
}

// The GPU tolerance against the reference: at least 98.5 % of pixels within one step in every
// channel, at most 0.2 % more than 4 steps off, at most 0.05 % more than 16.
struct Differences {
  double within_1 = 0, over_4 = 0, over_16 = 0;  // shares of the pixels
};

Differences compare(const Image& a, const Image& b) {
  size_t within_1 = 0, over_4 = 0, over_16 = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      int m = 0;
      for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(a.at(x, y, c) - b.at(x, y, c)));
      within_1 += m <= 1;
      over_4 += m > 4;
      over_16 += m > 16;
    }
  const double n = double(a.width) * a.height;
  return {within_1 / n, over_4 / n, over_16 / n};
}

::testing::AssertionResult within(const Differences& d) {
  auto r = d.within_1 >= 0.985 && d.over_4 <= 0.002 && d.over_16 <= 0.0005 ? ::testing::AssertionSuccess()
                                                                          : ::testing::AssertionFailure();
  return r << "within one step " << 100 * d.within_1 << " %, more than 4 off " << 100 * d.over_4
           << " %, more than 16 off " << 100 * d.over_16 << " %";
}

::testing::AssertionResult same_size(const Image& a, const Image& b) {
  if (a.ok() && b.ok() && a.width == b.width && a.height == b.height) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "captures missing or of different sizes";
}

::testing::AssertionResult within_gpu_tolerance(const Image& gpu, const Image& ref) {
  if (auto r = same_size(gpu, ref); !r) return r;
  return within(compare(gpu, ref));
}

// One line for each setting, once, naming the renderer or the reason; none for the devices
// that always draw on the processor.
TEST(GpuRun, TheLineOnStandardErrorSaysWhatTheHalDeviceDrawsWith) {
  ASSERT_FALSE(renderer().name.empty()) << "TABLEFOG_GPU=force gave no OpenGL context";
  const std::string gl = GL_LINE + renderer().name;
  const struct {
    const char* env;
    const char* args;
    bool gpu;      // the GL line, else the processor's
    bool said;     // any line at all
    const char* before;  // a line that must come first
  } cases[] = {
      {"TABLEFOG_GPU=force", "", true, true, nullptr},
      {"TABLEFOG_GPU=off", "", false, true, nullptr},
      {"TABLEFOG_GPU=auto", "", !renderer().software, true, nullptr},
      {"TABLEFOG_GPU=", "", !renderer().software, true, nullptr},
      {"TABLEFOG_GPU=often", "", !renderer().software, true,
       "tablefog: TABLEFOG_GPU=often is not auto, off or force; auto is used\n"},
      {"TABLEFOG_GPU=force", "REFDEVICE", false, false, nullptr},
      {"TABLEFOG_GPU=force", "RGBDEVICE", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + " " + c.args);
    // A resize makes the device again: the line is not said again.
    RunResult r = run(std::string("AUTOKILL_TIME=6 ") + c.args, "3 resize 400 300\n", HEADLESS + " " + c.env);
    EXPECT_EQ(r.status, AUTOKILL_STATUS) << r.log;
    const std::string err = err_of(r);
    EXPECT_EQ(count(err, "tablefog: the HAL device draws "), c.said ? 1u : 0u) << err;
    if (!c.said) continue;
    if (c.gpu) {
      EXPECT_EQ(line_of(err, GL_LINE), gl) << err;
    } else {
      const std::string line = line_of(err, CPU_LINE);
      EXPECT_GT(line.size(), std::string(CPU_LINE).size()) << "a reason: " << err;
      if (std::string(c.env) == "TABLEFOG_GPU=off") {
        EXPECT_EQ(line, std::string(CPU_LINE) + "TABLEFOG_GPU is off");
      }
    }
    if (c.before) {
      EXPECT_EQ(count(err, c.before), 1u) << err;
      EXPECT_LT(err.find(c.before), err.find("tablefog: the HAL device draws ")) << err;
    } else {
      EXPECT_EQ(count(err, "is not auto, off or force"), 0u) << "an empty value is the default: " << err;
    }
  }
}

// Frame 200 of an undisturbed run through OpenGL, once for each mode.
const Image& gpu_frame_200(const std::string& mode) {
  static std::map<std::string, Image> frames;
  auto it = frames.find(mode);
  if (it != frames.end()) return it->second;
  RunResult r = run("AUTOKILL_TIME=200 CAPTURE=200 " + mode, "", HEADLESS + " TABLEFOG_GPU=force");
  EXPECT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  EXPECT_NE(line_of(err_of(r), GL_LINE), "") << err_of(r);
  return frames[mode] = read_bmp(r.capture(0));
}

// Frame 200 of the default run drawn through OpenGL, against the same frame drawn by the
// reference device.
TEST(GpuRun, FrameTwoHundredIsWithinTheGpuToleranceOfTheReference) {
  RunResult ref = run("AUTOKILL_TIME=200 CAPTURE=200 REFDEVICE", "", HEADLESS + " TABLEFOG_GPU=force");
  ASSERT_EQ(ref.status, AUTOKILL_STATUS) << ref.log;
  const Image& gpu = gpu_frame_200("");
  const Image want = read_bmp(ref.capture(0));
  EXPECT_TRUE(within_gpu_tolerance(gpu, want));
  EXPECT_EQ(gpu.width, 640);
  EXPECT_EQ(gpu.height, 480);
}

// A context lost in the middle of the run: the surfaces drawn on the GPU are lost, the
// framework restores them, and frame 200 is drawn through OpenGL as an undisturbed run draws
// it; the run ends at its frame limit without an error.
TEST(GpuRun, ALostContextIsRestoredAndTheRunDrawsOn) {
  for (const char* mode : {"", "FULLSCREEN BPP=32 BUFFER=2"}) {
    SCOPED_TRACE(*mode ? mode : "window");
    const fs::path profile = fresh_dir() / "lost.json";
    std::ofstream(profile) << R"({"faults": [{"op": "GLContextLost", "nth": 40, "times": 1}]})";
    RunResult gpu = run(std::string("AUTOKILL_TIME=200 CAPTURE=200 ") + mode, "",
                        HEADLESS + " TABLEFOG_GPU=force TABLEFOG_MACHINE='" + profile.string() + "'");
    ASSERT_EQ(gpu.status, AUTOKILL_STATUS) << gpu.log;
    EXPECT_EQ(gpu.log.find("*ERROR*"), std::string::npos) << gpu.log;
    const std::string err = err_of(gpu);
    EXPECT_EQ(count(err, "tablefog: the OpenGL context was lost"), 1u) << err;
    EXPECT_EQ(count(err, GL_LINE), 1u) << "the new context draws on the same renderer, unsaid: " << err;
    EXPECT_TRUE(within_gpu_tolerance(read_bmp(gpu.capture(0)), gpu_frame_200(mode)));
  }
}

}  // namespace
