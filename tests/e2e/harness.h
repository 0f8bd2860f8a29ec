// Runs the real tablefog binary and reads what it wrote: captures, the log, the exit status.
// The expected background is computed here from the texture file and the documented layer
// and fog formulas, never from the rasteriser's code.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
  size_t file_size = 0;
  bool ok() const { return width > 0 && height > 0; }
  int at(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};

// A 24-bit uncompressed bottom-up bitmap file; an empty image when it is anything else.
inline Image read_bmp(const fs::path& path) {
  Image img;
  std::ifstream f(path, std::ios::binary);
  if (!f) return img;
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  img.file_size = d.size();
  auto u32 = [&](size_t o) { return uint32_t(d[o]) | d[o + 1] << 8 | d[o + 2] << 16 | uint32_t(d[o + 3]) << 24; };
  auto u16 = [&](size_t o) { return unsigned(d[o] | d[o + 1] << 8); };
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || u16(28) != 24 || u32(30) != 0) return img;
  int w = int32_t(u32(18)), h = int32_t(u32(22));
  size_t off = u32(10), row = (size_t(w) * 3 + 3) & ~size_t(3);
  if (w <= 0 || h <= 0 || off + row * h > d.size()) return img;
  img.width = w;
  img.height = h;
  img.rgb.resize(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = &d[off + row * (h - 1 - y)];
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img.rgb[(size_t(y) * w + x) * 3 + c] = src[x * 3 + 2 - c];
  }
  return img;
}

struct RunResult {
  int status = -1;  // the process exit status (8 bits: 555 arrives as 555 & 0xFF)
  std::string log;
  fs::path dir;     // holds the captures
  fs::path capture(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "Screen%02d.bmp", n);
    return dir / name;
  }
};

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Run directories, removed when the test program ends (kept with TABLEFOG_E2E_KEEP set).
struct DirJanitor {
  std::vector<fs::path> dirs;
  ~DirJanitor() {
    if (std::getenv("TABLEFOG_E2E_KEEP")) return;
    std::error_code ec;
    for (const fs::path& d : dirs) fs::remove_all(d, ec);
  }
};
inline DirJanitor& janitor() {
  static DirJanitor j;
  return j;
}

// A fresh directory per run, named in lower case without hyphens: the command line upper-cases
// the capture directory and cuts it at a hyphen, and the path layer then matches it without
// regard to case, so two names differing only in case could be confused.
inline fs::path fresh_dir() {
  static int serial = 0;
  for (;;) {
    fs::path d = fs::temp_directory_path() /
                 ("tfe2e" + std::to_string(getpid()) + "n" + std::to_string(++serial));
    std::error_code ec;
    if (fs::create_directory(d, ec)) {
      janitor().dirs.push_back(d);
      return d;
    }
    if (ec) return {};
  }
}

// Runs tablefog headless (unless env says otherwise) in a fresh directory, with args on its
// command line and script as its input script.
inline RunResult run(const std::string& args, const std::string& script = "",
                     const std::string& env = "TABLEFOG_DISPLAY=headless TABLEFOG_VBLANK=off") {
  RunResult r;
  r.dir = fresh_dir();
  std::string cmd = "cd '" + r.dir.string() + "' && env " + env + " TABLEFOG_LOG='" +
                    (r.dir / "log.txt").string() + "'";
  if (!script.empty()) {
    std::ofstream(r.dir / "input.txt") << script;
    cmd += " TABLEFOG_INPUT='" + (r.dir / "input.txt").string() + "'";
  }
  cmd += " '" TABLEFOG_BIN "' CAPTURE_DIR=" + r.dir.string() + " " + args + " >'" +
         (r.dir / "stderr.txt").string() + "' 2>&1";
  int s = std::system(cmd.c_str());
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.log = slurp(r.dir / "log.txt");
  return r;
}

// ---- runs in the background ----------------------------------------------------------------

inline const char* const HEADLESS = "TABLEFOG_DISPLAY=headless TABLEFOG_VBLANK=off";

// A run started in the background: `exec`'d by the shell, so pid is tablefog's own.
struct Child {
  pid_t pid = -1;
  fs::path dir;
  fs::path err() const { return dir / "stderr.txt"; }
};

inline Child start(const fs::path& dir, const std::string& env, const std::string& args,
            const std::string& shell_prefix = "") {
  Child c;
  c.dir = dir;
  std::string cmd = "cd '" + dir.string() + "' && exec env " + env + " '" + TABLEFOG_BIN "' " +
                    args + " >/dev/null 2>'" + c.err().string() + "'";
  // A limit applies to every file the process writes: stderr goes through a pipe to one that
  // is not limited, and the shell notes the status (pid is then the shell's).
  if (!shell_prefix.empty())
    cmd = "cd '" + dir.string() + "' && { " + shell_prefix + " env " + env + " '" + TABLEFOG_BIN "' " +
          args + " 2>&1 >/dev/null; echo $? >status; } | cat >'" + c.err().string() + "'";
  c.pid = fork();
  if (c.pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(sig, SIG_DFL);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
    _exit(127);
  }
  return c;
}

// The wait status, or -1 when the run did not end within the time (it is then killed).
inline int finish(const Child& c, int seconds) {
  int status = 0;
  for (int i = 0; i < seconds * 20; ++i) {
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
      if (!fs::exists(c.dir / "status")) return status;
      int code = std::stoi(slurp(c.dir / "status"));  // as the shell saw it: 128 + a signal
      return code > 128 ? code - 128 : code << 8;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(c.pid, SIGKILL);
  waitpid(c.pid, &status, 0);
  return -1;
}

inline bool wait_for_text(const fs::path& file, const std::string& what, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (slurp(file).find(what) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

inline size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Names in dir that are temporaries ("~..."), which no run may leave behind.
inline std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '~') out.push_back(e.path().filename().string());
  return out;
}

inline void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// ---- the expected background ---------------------------------------------------------------

struct Rgb {
  double r, g, b;
};

const Rgb FOG_COLOUR = {0x80, 0xA0, 0xFF};

// The texture as loaded: the bitmap's top row is v = 0.
inline const Image& background_texture() {
  static Image img = read_bmp(TF_RESOURCES_DIR "/reflect.bmp");
  return img;
}

inline int mirror(int i, int n) {
  int m = ((i % (2 * n)) + 2 * n) % (2 * n);
  return m < n ? m : 2 * n - 1 - m;
}

// Bilinear sample with mirror addressing; texel i's centre at (i + 0.5) / size.
inline Rgb sample(const Image& t, double u, double v) {
  double tx = u * t.width - 0.5, ty = v * t.height - 0.5;
  int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
  double fx = tx - x0, fy = ty - y0;
  double out[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    double a = t.at(mirror(x0, t.width), mirror(y0, t.height), c);
    double b = t.at(mirror(x0 + 1, t.width), mirror(y0, t.height), c);
    double d = t.at(mirror(x0, t.width), mirror(y0 + 1, t.height), c);
    double e = t.at(mirror(x0 + 1, t.width), mirror(y0 + 1, t.height), c);
    out[c] = (a * (1 - fx) + b * fx) * (1 - fy) + (d * (1 - fx) + e * fx) * fy;
  }
  return {out[0], out[1], out[2]};
}

enum FogMode { EXP = 1, EXP2 = 2, LINEAR = 3 };

// The table fog factor at depth d for the demo's settings (start 0, end (1 - density) x 60).
inline double fog_factor(int mode, double density, double d) {
  double f;
  if (mode == LINEAR) {
    double end = (1.0 - density) * 60.0;
    f = (end - d) / end;
  } else if (mode == EXP) {
    f = std::exp(-density * d);
  } else {
    f = std::exp(-(density * d) * (density * d));
  }
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

// Background depths: z is 0.958, w is 1 / rhw.
const double BACKGROUND_Z = 0.958;
const double BACKGROUND_W = 1.0 / double(1.0f - 0.958f);

// The picture of the background at pixel (x, y) of a w x h target on animation frame n, with
// fog factor f. The texture has no alpha, so the second layer is opaque and covers the first
// (both sit at the same depth): only its texture coordinates matter.
inline Rgb background(int x, int y, int w, int h, int n, double f) {
  double p = std::sin(float(n) * 0.0025f), q = std::cos(float(n) * 0.002f);
  double u = q + double(x) / w, v = (1.0 - p) - double(y) / h;
  Rgb t = sample(background_texture(), u, v);
  return {f * t.r + (1 - f) * FOG_COLOUR.r, f * t.g + (1 - f) * FOG_COLOUR.g,
          f * t.b + (1 - f) * FOG_COLOUR.b};
}

inline double diff(const Image& img, int x, int y, const Rgb& want) {
  double m = std::fabs(img.at(x, y, 0) - want.r);
  m = std::fmax(m, std::fabs(img.at(x, y, 1) - want.g));
  return std::fmax(m, std::fabs(img.at(x, y, 2) - want.b));
}

// Background pixels away from the text windows and from the models: the right-hand strip
// and the top and bottom margins right of the page window, on a grid.
inline std::vector<std::pair<int, int>> background_points(int w, int h) {
  std::vector<std::pair<int, int>> pts;
  for (int y = h / 16; y < h - h / 16; y += h / 24)
    for (int x = w * 7 / 8; x < w - 2; x += w / 64) pts.push_back({x, y});
  return pts;
}

// Share of the points where the capture is within tol of the background for animation
// frame n and fog factor f.
inline double background_match(const Image& img, int n, double f, double tol) {
  auto pts = background_points(img.width, img.height);
  int good = 0;
  for (auto [x, y] : pts)
    if (diff(img, x, y, background(x, y, img.width, img.height, n, f)) <= tol) ++good;
  return double(good) / pts.size();
}

// Mean distance of the background points from the fog colour: smaller means more fog.
inline double distance_from_fog(const Image& img) {
  auto pts = background_points(img.width, img.height);
  double s = 0;
  for (auto [x, y] : pts) s += diff(img, x, y, FOG_COLOUR);
  return s / pts.size();
}

// The same measure for the computed background of a w x h target on frame n with factor f.
inline double expected_distance_from_fog(int w, int h, int n, double f) {
  auto pts = background_points(w, h);
  double s = 0;
  for (auto [x, y] : pts) {
    Rgb c = background(x, y, w, h, n, f);
    s += std::fmax(std::fabs(c.r - FOG_COLOUR.r),
                   std::fmax(std::fabs(c.g - FOG_COLOUR.g), std::fabs(c.b - FOG_COLOUR.b)));
  }
  return s / pts.size();
}

}  // namespace e2e
