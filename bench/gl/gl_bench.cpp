// gl_bench: the demo's frame of raster_bench (bench/scene/scene.h) drawn through OpenGL
// on Mesa's off-screen library, whose default driver is the llvmpipe software rasteriser: the
// scale our fast rasteriser is held against. Built only when OSMesa is installed
// (scripts/install-deps.sh --bench); nothing else in the project needs it.
//
//   gl_bench [--runs N] [--frames N] [--sizes WxH,...] [--cores 1|all]
//
// Defaults: 7 runs of 60 frames at 640x480, 1920x1080 and 3840x2160, on all cores.
// Each draw is replayed as OpenGL would best be fed it: consecutive draws with the same state
// go out as one indexed triangle list, a model copy's vertices once for all its strips, into
// buffers kept from frame to frame. Fixed-function state stands in for the stage set-up
// (texture times diffuse, texture or modulated alpha), per-fragment fog on the same w, the
// same blending and depth tests. Timed like raster_bench: recording (transform and lighting
// included) and a glFinish a frame; median frames per second of the runs, and the processor
// time of the whole process a frame and per million pixels.
// llvmpipe draws on LP_NUM_THREADS threads (default: one a core). --cores 1 pins the process
// to its first allowed core and sets LP_NUM_THREADS=0 (drawing on the calling thread) before
// the context is made; --cores all leaves LP_NUM_THREADS as the caller set it.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/sizes.h"
#include "platform/raster/pixel.h"
#include "platform/raster/raster.h"
#include "bench/scene/scene.h"

namespace {

using namespace raster;
using Clock = std::chrono::steady_clock;

struct GLVertex {
  float x, y, z, w;  // clip space: the screen position times w, so OpenGL divides it back
  uint32_t colour;   // diffuse, bytes B, G, R, A
  float u, v;
  float fog;  // the depth fog reads
};

// A Rasteriser that hands its draws to the current OpenGL context.
class GLReplay : public Rasteriser {
 public:
  GLReplay(int width, int height) : width_(width), height_(height) {}

  void draw(const DrawCall& call) override {
    if (have_state_ && !same_state(state_, call.state)) submit();
    state_ = call.state;
    have_state_ = true;
    // The strips of one model copy share its vertex array: send it once.
    const bool again = last_vertices_ == call.vertices && last_count_ == call.vertex_count && !vertices_.empty() &&
                       std::memcmp(last_copy_.data(), call.vertices, call.vertex_count * sizeof(Vertex)) == 0;
    if (!again) {
      last_vertices_ = call.vertices;
      last_count_ = call.vertex_count;
      last_copy_.assign(call.vertices, call.vertices + call.vertex_count);
      last_base_ = static_cast<uint32_t>(vertices_.size());
      for (uint32_t i = 0; i < call.vertex_count; ++i) {
        const Vertex& v = call.vertices[i];
        const float w = v.rhw > 0 ? 1.0f / v.rhw : 1.0f;
        const float x = 2 * v.sx / width_ - 1, y = 1 - 2 * v.sy / height_, z = 2 * v.sz - 1;
        vertices_.push_back({x * w, y * w, z * w, w, v.diffuse, v.tu, v.tv, call.state.fog_on_w ? w : v.sz});
      }
    }
    const uint32_t n = call.indices ? call.index_count : call.vertex_count;
    const uint32_t triangles = triangle_count(call.primitive, n);
    for (uint32_t t = 0; t < triangles; ++t) {
      uint32_t pos[3];
      triangle_at(call.primitive, t, pos);
      for (uint32_t p : pos) indices_.push_back(last_base_ + (call.indices ? call.indices[p] : p));
    }
  }

  void clear(const ClearCall& c) override {
    submit();
    glClearColor(((c.color >> 16) & 255) / 255.0f, ((c.color >> 8) & 255) / 255.0f, (c.color & 255) / 255.0f, 1);
    glClearDepth(c.z);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  void flush() override {
    submit();
    have_state_ = false;
    glFinish();
  }

 private:
  // The states the frame changes between its batches.
  static bool same_state(const State& a, const State& b) {
    const Stage &s = a.stages[0], &t = b.stages[0];
    return a.zfunc == b.zfunc && a.alphablendenable == b.alphablendenable && a.fogenable == b.fogenable &&
           a.fogtablemode == b.fogtablemode && a.fogstart == b.fogstart && a.fogend == b.fogend &&
           a.fogdensity == b.fogdensity && a.fogcolor == b.fogcolor && s.texture.pixels == t.texture.pixels &&
           s.alphaop == t.alphaop && s.addressu == t.addressu && s.addressv == t.addressv;
  }

  GLuint texture_of(const Image& img) {
    auto it = textures_.find(img.pixels);
    if (it != textures_.end()) return it->second;
    std::vector<uint32_t> argb(static_cast<size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        argb[static_cast<size_t>(y) * img.width + x] =
            decode(img.format, load_raw(pixel_address(img, x, y), img.format));
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    textures_[img.pixels] = t;
    return t;
  }

  static GLint wrap_mode(uint32_t address) {
    return address == TADDRESS_MIRROR ? GL_MIRRORED_REPEAT : address == TADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  }

  void apply(const State& s) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(s.zfunc == CMP_ALWAYS ? GL_ALWAYS : GL_LEQUAL);
    glDepthMask(GL_TRUE);
    if (s.alphablendenable) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    const Stage& st = s.stages[0];
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_of(st.texture));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_mode(st.addressu));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_mode(st.addressv));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, st.alphaop == TOP_MODULATE ? GL_MODULATE : GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR);
    if (s.fogenable && s.fogtablemode != FOG_NONE) {
      glEnable(GL_FOG);
      glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
      glFogi(GL_FOG_MODE, s.fogtablemode == FOG_LINEAR ? GL_LINEAR : s.fogtablemode == FOG_EXP ? GL_EXP : GL_EXP2);
      glFogf(GL_FOG_START, s.fogstart);
      glFogf(GL_FOG_END, s.fogend);
      glFogf(GL_FOG_DENSITY, s.fogdensity);
      const float colour[4] = {((s.fogcolor >> 16) & 255) / 255.0f, ((s.fogcolor >> 8) & 255) / 255.0f,
                               (s.fogcolor & 255) / 255.0f, 1};
      glFogfv(GL_FOG_COLOR, colour);
    } else {
      glDisable(GL_FOG);
    }
  }

  void submit() {
    if (indices_.empty()) return;
    apply(state_);
    glVertexPointer(4, GL_FLOAT, sizeof(GLVertex), &vertices_[0].x);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(GLVertex), &vertices_[0].colour);
    glTexCoordPointer(2, GL_FLOAT, sizeof(GLVertex), &vertices_[0].u);
    glFogCoordPointer(GL_FLOAT, sizeof(GLVertex), &vertices_[0].fog);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_INT, indices_.data());
    vertices_.clear();
    indices_.clear();
    last_vertices_ = nullptr;
  }

  int width_, height_;
  State state_;
  bool have_state_ = false;
  std::vector<GLVertex> vertices_;
  std::vector<uint32_t> indices_;
  std::map<const uint8_t*, GLuint> textures_;
  const Vertex* last_vertices_ = nullptr;
  uint32_t last_count_ = 0, last_base_ = 0;
  std::vector<Vertex> last_copy_;
};

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "gl_bench: %s\n", why.c_str());
  std::fprintf(stderr, "usage: gl_bench [--runs N] [--frames N] [--sizes WxH,...] [--cores 1|all]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7, frames = 60;
  bool one_core = false;
  std::vector<bench::Size> sizes = {{640, 480}, {1920, 1080}, {3840, 2160}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") return usage(""), 0;
    if (a != "--runs" && a != "--frames" && a != "--sizes" && a != "--cores") return usage("unknown option " + a);
    if (i + 1 >= argc) return usage(a + " needs a value");
    const char* v = argv[++i];
    std::string error;
    if (a == "--runs") {
      if (!bench::positive(v, &runs)) return usage("--runs takes a whole number from 1");
    } else if (a == "--frames") {
      if (!bench::positive(v, &frames)) return usage("--frames takes a whole number from 1");
    } else if (a == "--sizes") {
      if (!bench::parse_sizes(v, 8192, 8192, &sizes, &error)) return usage(error);
    } else {
      const std::string c = v;
      if (c != "1" && c != "all") return usage("--cores takes 1 or all");
      one_core = c == "1";
    }
  }
  int cores = 0;
  cpu_set_t all;
  if (sched_getaffinity(0, sizeof all, &all) != 0) {
    std::perror("gl_bench: sched_getaffinity");
    return 1;
  }
  cores = CPU_COUNT(&all);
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
      std::perror("gl_bench: sched_setaffinity");
      return 1;
    }
    setenv("LP_NUM_THREADS", "0", 1);
    cores = 1;
  }
  OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
  if (!context) {
    std::fprintf(stderr, "gl_bench: no OSMesa context\n");
    return 1;
  }
  bool first = true;
  int status = 0;
  for (const bench::Size& sz : sizes) {
    const int width = sz.width, height = sz.height;
    std::vector<uint32_t> colour(static_cast<size_t>(width) * height);
    if (!OSMesaMakeCurrent(context, colour.data(), GL_UNSIGNED_BYTE, width, height)) {
      std::fprintf(stderr, "gl_bench: OSMesa cannot draw into %dx%d\n", width, height);
      std::printf("%-11s %6d %8s\n", (std::to_string(width) + "x" + std::to_string(height)).c_str(), cores, "failed");
      status = 1;
      continue;
    }
    if (first) {
      const char* threads = std::getenv("LP_NUM_THREADS");
      std::printf("%s, demo frame, X888 target, fog mode %u, %d runs x %d frames, LP_NUM_THREADS=%s\n",
                  reinterpret_cast<const char*>(glGetString(GL_RENDERER)), scene::Options{}.fog_mode, runs, frames,
                  threads ? threads : "(unset)");
      std::printf("%-11s %6s %8s %9s %9s\n", "size", "cores", "fps", "cpu ms", "cpu ms/MP");
      first = false;
    }
    glViewport(0, 0, width, height);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_FOG_COORD_ARRAY);
    scene::Options options;
    options.width = width;
    options.height = height;
    scene::DemoFrame frame(options);
    GLReplay gl(width, height);
    int n = 0;
    for (int i = 0; i < 3; ++i) {  // warm-up: shaders compiled, buffers grown
      frame.record(gl, n++);
      gl.flush();
    }
    std::vector<double> fps, cpu;
    for (int run = 0; run < runs; ++run) {
      const double cpu0 = cpu_seconds();
      const auto start = Clock::now();
      for (int f = 0; f < frames; ++f) {
        frame.record(gl, n++);
        gl.flush();
      }
      fps.push_back(frames / std::chrono::duration<double>(Clock::now() - start).count());
      cpu.push_back(1e3 * (cpu_seconds() - cpu0) / frames);
    }
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    std::printf("%-11s %6d %8.1f %9.3f %9.3f\n", size, cores, bench::median(fps), bench::median(cpu),
                bench::median(cpu) / (1e-6 * width * height));
    std::fflush(stdout);
  }
  OSMesaDestroyContext(context);
  return status;
}
