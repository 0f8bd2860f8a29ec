// Soak: the real tablefog binary for 100,000 frames headless without the vertical blank, with
// an input script that every few dozen frames changes the fog, the page, pauses and resumes,
// goes full screen and back, resizes the window and now and then takes a capture. Its resident
// memory (VmRSS) and its open files (/proc/<pid>/fd) are sampled every second and reported as
// start, maximum and end, and by quarter of the run.
//
//   soak_bench [frames] [tablefog binary]
//
// Targets (reported, not asserted): no upward trend in memory, the last quarter's peak within
// 1 MB of the second quarter's; no growth in open files. Run it alone, under nice: it takes a
// while.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Sample {
  double seconds;
  long rss_kb;  // -1 when unreadable
  int files;    // -1 when unreadable
};

long resident_kb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int open_files(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// One cycle of 400 frames, repeated to the end: every event lands 20 to 40 frames after the
// one before.
std::string script(int frames) {
  static const struct {
    int at;
    const char* event;
  } cycle[] = {
      {0, "key RIGHT"},       {20, "key F2"},          {40, "key UP"},
      {60, "key SPACE"},      {90, "key SPACE"},       {120, "key alt+RETURN"},
      {160, "key alt+RETURN"}, {200, "resize 512 384"}, {240, "key F1"},
      {260, "key F3"},        {280, "resize 640 480"}, {300, "key F3"},
      {320, "key LEFT"},      {340, "key DOWN"},       {360, "key RETURN"},
  };
  std::ostringstream s;
  for (int base = 10; base < frames; base += 400)
    for (const auto& e : cycle)
      if (base + e.at < frames) s << base + e.at << ' ' << e.event << '\n';
  // A capture now and then, so files are opened and closed too.
  for (int f = 5000; f < frames; f += 10000) s << f << " key F12\n";
  return s.str();
}

void report(const std::vector<Sample>& samples) {
  if (samples.empty()) {
    std::printf("no samples\n");
    return;
  }
  auto mb = [](long kb) { return kb / 1024.0; };
  long max_rss = 0;
  int max_files = 0;
  for (const Sample& s : samples) max_rss = std::max(max_rss, s.rss_kb), max_files = std::max(max_files, s.files);
  const Sample &first = samples.front(), &last = samples.back();
  std::printf("resident memory (MB): start %.1f  max %.1f  end %.1f\n", mb(first.rss_kb), mb(max_rss),
              mb(last.rss_kb));
  std::printf("open files:           start %d  max %d  end %d\n", first.files, max_files, last.files);
  std::printf("%-8s %14s %10s %10s %10s %11s\n", "quarter", "seconds", "RSS min", "RSS max", "RSS end",
              "files max");
  double peak[4] = {0, 0, 0, 0};
  int files_max[4] = {0, 0, 0, 0};
  const size_t n = samples.size();
  for (int q = 0; q < 4; ++q) {
    const size_t from = n * q / 4, to = std::max(from + 1, n * (q + 1) / 4);
    long lo = samples[from].rss_kb, hi = lo;
    int files = 0;
    for (size_t i = from; i < to && i < n; ++i) {
      lo = std::min(lo, samples[i].rss_kb), hi = std::max(hi, samples[i].rss_kb);
      files = std::max(files, samples[i].files);
    }
    peak[q] = mb(hi);
    files_max[q] = files;
    char span[32];
    std::snprintf(span, sizeof span, "%.0f-%.0f", samples[from].seconds, samples[std::min(to, n) - 1].seconds);
    std::printf("%-8d %14s %10.1f %10.1f %10.1f %11d\n", q + 1, span, mb(lo), mb(hi),
                mb(samples[std::min(to, n) - 1].rss_kb), files);
  }
  const bool flat = peak[3] <= peak[1] + 1.0;
  const bool files_flat = files_max[3] <= files_max[0];
  std::printf("target: last quarter's peak within 1 MB of the second's: %.1f vs %.1f MB: %s\n", peak[3], peak[1],
              flat ? "met" : "NOT MET");
  std::printf("target: no growth in open files: %d in the first quarter, %d in the last: %s\n", files_max[0],
              files_max[3], files_flat ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string bin = argc > 2 ? argv[2] : TABLEFOG_BIN;
  if (frames < 1) {
    std::fprintf(stderr, "usage: soak_bench [frames] [tablefog binary]\n");
    return 2;
  }
  // Lower case and no hyphen: the command line upper-cases the capture folder and cuts it there.
  const fs::path dir = fs::temp_directory_path() / ("tfsoak" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "input.txt") << script(frames);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("soak_bench: fork");
    return 1;
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TABLEFOG_DISPLAY", "headless", 1);
    setenv("TABLEFOG_VBLANK", "off", 1);
    setenv("TABLEFOG_INPUT", (dir / "input.txt").c_str(), 1);
    setenv("TABLEFOG_LOG", (dir / "log.txt").c_str(), 1);
    unsetenv("TABLEFOG_MACHINE");
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    const std::string autokill = "AUTOKILL_TIME=" + std::to_string(frames);
    const std::string capture = "CAPTURE_DIR=" + dir.string();
    execl(bin.c_str(), bin.c_str(), autokill.c_str(), capture.c_str(), (char*)nullptr);
    _exit(127);
  }

  std::printf("soak_bench: %s, %d frames, pid %d\n", bin.c_str(), frames, int(pid));
  std::fflush(stdout);
  std::vector<Sample> samples;
  int status = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rss = resident_kb(pid);
    const int files = open_files(pid);
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (rss >= 0 && files >= 0) samples.push_back({t, rss, files});
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::string log;
  {
    std::ifstream f(dir / "log.txt");
    std::stringstream s;
    s << f.rdbuf();
    log = s.str();
  }
  const bool autokilled = log.find("D3DTrellin AUTOKILL : ") != std::string::npos;
  size_t setups = 0;
  for (size_t at = 0; (at = log.find("** D3DTrellin Initialising D3D **", at)) != std::string::npos; ++at) ++setups;
  std::printf("%d frames in %.0f s (%.0f frames a second), %zu set-ups of Direct3D, exit status %d%s\n", frames,
              seconds, frames / seconds, setups, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
              autokilled ? " (frame limit)" : " -- did not reach the frame limit");
  report(samples);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return autokilled ? 0 : 1;
}
