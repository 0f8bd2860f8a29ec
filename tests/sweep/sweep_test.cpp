// The fault sweep: every operation the fault hook knows fails at its first, second and third
// call (with E_FAIL, and with the results its callers tell apart), in process, through the real start-up of the demonstration and a few hundred frames
// with its keys, captures, menu commands, lost surfaces and display changes, once starting in
// a window and once in full screen. Every run must end in order (the end-of-program line last,
// the failure's message box, the failure's exit code), with nothing left alive and no
// temporary file left behind.
//
// A run the fault does not reach would prove nothing, so the sweep first runs each scenario
// without faults and counts the calls of every operation; a failure at the k-th call is run
// only where k calls happen. An operation that no scenario reaches fails the reach test unless
// it is listed as unreachable, with the reason.
//
// Set TABLEFOG_SWEEP_VERBOSE to see every run and the reach table as they go.
#include <gtest/gtest.h>

#include "tests/demo/demo_state.h"
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "framework/menus.h"
#include "platform/machine/fault.h"
#include "tests/framework/testapp.h"
#include "tools/text/glyphon.h"

namespace fs = std::filesystem;

// ---- the demonstration as the harness's application -----------------------------------------

namespace testapp {

// The demo's module state as the program starts it; nothing in the program resets it.
void reset_application(const App&) {
  reset_demo_module_state();
  DemoMesh = MeshObject{};
  pModelTexture = pBackgroundTexture = nullptr;
  D3DTGlyphonFreeAllWindows();
  nNextWindow = 1;
}

void collect_application(Result*) {}

}  // namespace testapp

namespace {

// ---- how a run may end -------------------------------------------------------------------

enum class Ending {
  AutoKill,      // the frame limit
  NoWindow,      // the main window cannot be made
  NoHardware,    // enumeration fails
  Refused,       // the first configuration is refused
  StartSetUp,    // the first set-up fails
  Frame,         // a frame fails
  Resize,        // the set-up after a resize or a restore fails
  Reconfigure,   // the set-up after a command or a display change fails
};

// The exit code each ending gives; the one place the sweep knows them.
int expected_exit(Ending e) {
  switch (e) {
    case Ending::AutoKill:
      return EXIT_AUTOKILLED;
    case Ending::NoWindow:
    case Ending::NoHardware:
    case Ending::Refused:
    case Ending::StartSetUp:
      return EXIT_START_FAILED;
    case Ending::Frame:
    case Ending::Resize:
    case Ending::Reconfigure:
      return EXIT_RUN_FAILED;
  }
  return -1;
}

struct Row {
  Ending ending;
  const char* name;
  const char* line;  // the log line that marks it
  const char* box;   // the error box that ends it (null: none)
};

const Row ROWS[] = {
    {Ending::AutoKill, "frame limit", "D3DTrellin AUTOKILL : ", nullptr},
    {Ending::NoWindow, "no window", "D3DTrellin *ERROR* : Window could not be created\n",
     "Unable to create Window"},
    {Ending::NoHardware, "enumeration failed", "D3DTrellin *ERROR* : D3DFEGetDirectDrawConfig() failed.\n",
     "DirectDraw configuration does not match minimal requirements"},
    {Ending::Refused, "configuration refused",
     "D3DTrellin *ERROR* : D3DFECheckRenderingVariables failed in Winmain().\n",
     "Default variables are not supported"},
    {Ending::StartSetUp, "start-up set-up failed",
     "D3DTrellin *ERROR* : D3DFEInitialiseDirect3D() failed in Winmain().\n",
     "Failed to initialise Direct3D\n"},
    {Ending::Frame, "frame failed", "D3DTrellin : D3DFERender() has failed! Aborting program\n",
     "Rendering has failed\nAborting program"},
    {Ending::Resize, "set-up after a resize failed",
     "D3DTrellin *ERROR* : D3DFEInitialiseDirect3D() failed in D3DFEHandleWM_SIZE().\n",
     "Failed to recreate Direct3D variables\n"},
};
const char* const END_LINE = "D3DTrellin : End of program\n";
const char* const SETUP_BANNER = "** D3DTrellin Initialising D3D **\n";

// ---- operations ------------------------------------------------------------------------------

// Operations our layers offer that neither the framework nor the demonstration calls.
const std::map<std::string, const char*> UNREACHABLE = {
    {"DrawPrimitive", "the demo draws indexed lists and strips only"},
    {"DrawPrimitiveVB", "the model's buffer is drawn strip by strip through its indices"},
    {"EvictManagedTextures", "no texture is managed by Direct3D"},
    {"GetClipper", "the framework keeps its own clipper pointer"},
    {"GetDirect3D", "the framework keeps its own Direct3D pointer"},
    {"GetDisplayMode", "the desktop comes from GDI, the modes from enumeration"},
    {"GetHWnd", "the framework keeps its own window handle"},
    {"GetPixelFormat", "GetSurfaceDesc gives the framework the format with the size"},
    {"GetRenderTarget", "the framework keeps its own target pointers"},
    {"GetTransform", "the projection is only ever set"},
    {"GetVertexBufferDesc", "the demo knows the buffer it made"},
    {"GetViewport", "the viewport is only ever set"},
    {"RestoreAllSurfaces", "the frame restores its surfaces one by one"},
    {"RestoreDisplayMode", "leaving exclusive mode gives the desktop back"},
};

// Faults armed beside the swept one, for an operation only a failure path calls: a capture
// whose file cannot be put in place deletes its temporary file.
std::vector<machine::fault::Rule> companions(const std::string& op) {
  if (op == "DeleteFileA") return {machine::fault::Rule{.op = "rename", .nth = 1, .times = -1, .result = (int32_t)E_FAIL}};
  return {};
}

// What the failing call returns: E_FAIL, and for the operations whose callers tell a result
// apart, that result too (out of video memory for a surface; "lost" from the loss test and
// from the paint copy, which then restore).
std::vector<int32_t> results(const std::string& op) {
  std::vector<int32_t> r = {(int32_t)E_FAIL};
  if (op == "CreateSurface") r.push_back((int32_t)DDERR_OUTOFVIDEOMEMORY);
  if (op == "IsLost" || op == "Blt") r.push_back((int32_t)DDERR_SURFACELOST);
  return r;
}

// The OpenGL rasteriser's operations are reached only where the HAL device draws through it
// (TABLEFOG_GPU=force: the sweep's GPU shards); the processor's shards turn it off.
bool gpu_sweep() {
  const char* v = std::getenv("TABLEFOG_GPU");
  return v && std::strcmp(v, "force") == 0;
}

bool unreachable(const std::string& op, const char** why = nullptr) {
  auto it = UNREACHABLE.find(op);
  if (it != UNREACHABLE.end()) {
    if (why) *why = it->second;
    return true;
  }
  if (op.rfind("GL", 0) == 0 && !gpu_sweep()) {
    if (why) *why = "the HAL device draws on the processor in this sweep (TABLEFOG_GPU is not force)";
    return true;
  }
  if (op == "GLPresent") {
    if (why) *why = "only a window on a display presents from the GPU (ddraw_gpu_window fails it there)";
    return true;
  }
  return false;
}

std::vector<std::string> all_operations() {
  return std::vector<std::string>(machine::fault::OPERATIONS, machine::fault::OPERATIONS + machine::fault::OPERATION_COUNT);
}

std::vector<std::string> swept_operations() {
  std::vector<std::string> out;
  for (const std::string& op : all_operations())
    if (!unreachable(op)) out.push_back(op);
  return out;
}

// ---- scenarios -------------------------------------------------------------------------------

bool verbose() { return std::getenv("TABLEFOG_SWEEP_VERBOSE") != nullptr; }

// The capture folder of this process, removed at exit.
struct CaptureDir {
  fs::path path;
  CaptureDir() {
    // Lower case and no hyphen: the command line upper-cases the folder and cuts it there.
    path = fs::temp_directory_path() / ("tfsweep" + std::to_string(getpid()));
    fs::create_directories(path);
  }
  ~CaptureDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& capture_dir() {
  static CaptureDir dir;
  return dir.path;
}

// Small modes keep the frames cheap; the desktop stays at 32 bits so that a 16-bit mode
// chosen in a window asks to go full screen.
const char* const PROFILE = R"({
  "desktop": {"width": 1024, "height": 768, "bpp": 32},
  "drivers": [{"description": "Primary Display Driver", "name": "display",
               "modes": [[320, 240, 16], [320, 240, 32], [400, 300, 16], [400, 300, 32]]}]
})";

std::string menu(int frame, int id) { return std::to_string(frame) + " menu " + std::to_string(id) + "\n"; }

// The demo's keys, a capture and the status line: the first frames of both scenarios.
const char* const DEMO_KEYS =
    "2 key F1\n2 key F2\n3 key RETURN\n3 key F3\n4 key F3\n4 key LEFT\n5 key RIGHT\n"
    "5 key UP\n6 key DOWN\n6 key SPACE\n8 key SPACE\n10 key F12\n12 key TAB\n14 key F6\n";

struct Scenario {
  const char* name;
  std::string command_line;
  std::string script;
};

const Scenario& windowed() {
  static const Scenario s = {
      "window",
      "WIDTH=320 HEIGHT=240 AUTOKILL_TIME=125",
      std::string(DEMO_KEYS) +
          menu(16, IDM_DEVICE + 0) + menu(20, IDM_DEVICE + 1) +  // RGB, then HAL again
          "24 key F5\n27 key F5\n" +                               // depth buffer off and on
          menu(30, IDM_ZBUFFER_FORMAT + 1) +
          "34 resize 400 300\n36 lose-surfaces\n38 minimise\n38 restore\n41 deactivate\n"
          "41 activate\n"
          "44 display 800 600 32\n" +
          menu(48, IDM_MODE + 3) +  // 400x300x32: stays in the window
          "52 key F12\n" +
          menu(55, IDM_MODE + 0) +  // 320x240x16: asks, then goes full screen
          "60 key F12\n" + menu(63, IDM_SINGLE_BUFFER) + menu(67, IDM_DOUBLE_BUFFER) +
          "71 lose-surfaces\n74 key F4\n77 key F4\n80 deactivate\n80 activate\n"
          "83 minimise\n83 restore\n" +
          menu(87, IDM_MODE + 1) + "91 key F12\n94 key alt+RETURN\n98 key F12\n" +
          menu(101, IDM_FULLSCREEN) + "105 key alt+RETURN\n108 display 1024 768 32\n" +
          menu(112, IDM_DEVICE + 3) + menu(115, IDM_DEVICE + 1) + "118 key F6\n"};
  return s;
}

const Scenario& full_screen() {
  static const Scenario s = {
      "full screen",
      "FULLSCREEN WIDTH=320 HEIGHT=240 BPP=32 AUTOKILL_TIME=100",
      std::string(DEMO_KEYS) +
          menu(17, IDM_SINGLE_BUFFER) + "21 key F12\n" + menu(24, IDM_DOUBLE_BUFFER) +
          "28 lose-surfaces\n31 deactivate\n31 activate\n34 minimise\n34 restore\n" +
          menu(38, IDM_DEVICE + 0) + menu(42, IDM_DEVICE + 1) +
          "45 key F5\n48 key F5\n51 key F4\n54 key F4\n" + menu(57, IDM_MODE + 2) +
          "61 key alt+RETURN\n64 resize 400 300\n67 key F12\n70 display 800 600 32\n"
          "74 key alt+RETURN\n" +
          menu(78, IDM_TRIPLE_BUFFER) + "82 key F12\n85 lose-surfaces\n" +
          menu(88, IDM_FULLSCREEN) + "92 key F12\n"};
  return s;
}

const Scenario* const SCENARIOS[] = {&windowed(), &full_screen()};

// ---- one run ----------------------------------------------------------------------------------

// What the crash and hang reporters print: the run in progress. Runs write their log to a
// silenced standard error; the reporters keep the real one.
char g_current_run[512] = "";
int g_report_fd = 2;

void report_and_die(int sig) {
  const char* what = sig == SIGALRM ? "sweep: run hung: " : "sweep: run crashed: ";
  ssize_t ignored = write(g_report_fd, what, strlen(what));
  ignored = write(g_report_fd, g_current_run, strlen(g_current_run));
  ignored = write(g_report_fd, "\n", 1);
  (void)ignored;
  signal(SIGABRT, SIG_DFL);
  signal(sig, SIG_DFL);
  raise(sig == SIGALRM ? SIGABRT : sig);
}

struct Watchdog {
  Watchdog() {
    g_report_fd = dup(2);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) signal(sig, report_and_die);
  }
} g_watchdog;

struct Outcome {
  testapp::Result result;
  std::map<std::string, unsigned> calls;
  int text_windows = 0;  // still active after the run
  win32::observe::LiveObjects live{};
  std::vector<std::string> stray_files;  // temporary or incomplete files in the capture folder
  int captures = 0;
};

bool complete_bitmap(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
  auto u32 = [&](size_t o) { return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | unsigned(d[o + 3]) << 24; };
  const unsigned w = u32(18), h = u32(22);
  return u32(2) == d.size() && d.size() == 54 + (size_t(w) * 3 + w % 4) * h;
}

Outcome run(const Scenario& s, const std::vector<machine::fault::Rule>& faults, const std::string& what) {
  std::snprintf(g_current_run, sizeof g_current_run, "%s", what.c_str());
  if (verbose()) std::fprintf(stderr, "sweep: %s\n", what.c_str());
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(capture_dir(), ec)) fs::remove_all(e.path(), ec);

  testapp::Run r;
  r.profile = PROFILE;
  r.command_line = s.command_line + " CAPTURE_DIR=" + capture_dir().string();
  r.input_script = s.script;
  r.faults = faults;
  r.count_calls = true;
  const int quiet = verbose() ? -1 : open("/dev/null", O_WRONLY);
  const int saved = quiet >= 0 ? dup(2) : -1;
  if (quiet >= 0) dup2(quiet, 2);
  alarm(120);
  Outcome out;
  out.result = testapp::run(r);
  alarm(0);
  if (quiet >= 0) {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(quiet);
  }
  for (const auto& [op, n] : machine::fault::counts()) out.calls[op] = n;
  for (int i = 0; i < MAX_WINDOWS; ++i) out.text_windows += (WindowTable[i].dwFlags & WINDOW_ACTIVE) != 0;
  out.live = win32::observe::live_objects();
  static const std::regex capture_name("screen[0-9][0-9]\\.bmp", std::regex::icase);
  for (const auto& e : fs::directory_iterator(capture_dir(), ec)) {
    const std::string name = e.path().filename().string();
    if (std::regex_match(name, capture_name) && complete_bitmap(e.path()))
      ++out.captures;
    else
      out.stray_files.push_back(name);
  }
  g_current_run[0] = 0;
  return out;
}

std::string tail(const std::string& log, int lines) {
  size_t at = log.size();
  for (int i = 0; i <= lines && at != std::string::npos && at > 0; ++i) at = log.rfind('\n', at - 1);
  return at == std::string::npos ? log : log.substr(at + 1);
}

std::vector<std::string> split_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  return lines;
}

// Everything a run must satisfy, whichever operation failed; "" when it does. The swept
// operation and its call (or none) let the checks allow for a failed box or deletion.
std::string problems(const Outcome& o, const char* op = nullptr, unsigned nth = 0,
                     const char** ending_name = nullptr) {
  std::ostringstream why;
  const testapp::Result& r = o.result;
  const std::vector<std::string> lines = split_lines(r.log);

  // The log's last line.
  if (lines.empty() || lines.back() != END_LINE)
    why << "the log does not end with the end-of-program line\n";

  // Exactly one ending, and then nothing set up again.
  std::vector<const Row*> found;
  size_t marker = std::string::npos;
  for (const Row& row : ROWS) {
    size_t at = r.log.find(row.line);
    if (at == std::string::npos) continue;
    found.push_back(&row);
    marker = at;
  }
  Ending ending;
  const char* box = nullptr;
  const char* name = nullptr;
  if (found.size() > 1) {
    why << "more than one ending:";
    for (const Row* row : found) why << " " << row->name << ";";
    why << "\n";
    return why.str();
  }
  if (found.size() == 1) {
    ending = found[0]->ending;
    box = found[0]->box;
    name = found[0]->name;
    if (r.log.find(SETUP_BANNER, marker) != std::string::npos)
      why << "Direct3D set up again after the " << name << " line\n";
  } else {
    // A set-up after a command or a display change says only what failed, in its own line
    // and box, and quits.
    size_t last_setup = r.log.rfind(SETUP_BANNER);
    if (last_setup == std::string::npos || r.log.find(SETUP_BANNER) == last_setup ||
        r.log.find("*ERROR*", last_setup) == std::string::npos) {
      why << "no known ending\n";
      return why.str();
    }
    ending = Ending::Reconfigure;
    name = "set-up after a command failed";
  }
  if (ending_name) *ending_name = name;

  // The message box: the ending's, last; a box the fault refused is not shown.
  const bool box_refused = op && std::strcmp(op, "MessageBoxA") == 0 &&
                           o.calls.count("MessageBoxA") && o.calls.at("MessageBoxA") == nth;
  const auto& boxes = r.boxes;
  if (ending == Ending::AutoKill) {
    for (const auto& b : boxes)
      if ((b.flags & MB_ICONMASK) == MB_ICONERROR) why << "error box in a run that went on: \"" << b.text << "\"\n";
  } else if (!box_refused) {
    if (boxes.empty()) {
      why << "no message box for the " << name << "\n";
    } else {
      const auto& b = boxes.back();
      if ((box && b.text != box) || (b.flags & MB_ICONMASK) != MB_ICONERROR)
        why << "last box \"" << b.text << "\" (flags 0x" << std::hex << b.flags << std::dec
            << "), expected " << (box ? "\"" + std::string(box) + "\"" : "an error box")
            << " for the " << name << "\n";
    }
  }

  // The exit code.
  if (r.exit_code != expected_exit(ending))
    why << "exit code " << r.exit_code << ", expected " << expected_exit(ending) << " for the " << name << "\n";

  // Nothing left alive.
  if (r.live_ddraw != 0) why << "DirectDraw objects alive: " << r.live_description << "\n";
  const auto& l = o.live;
  if (l.windows || l.menus || l.accelerators || l.timers || l.bitmaps || l.brushes || l.dcs)
    why << "Win32 objects alive: windows " << l.windows << ", menus " << l.menus << ", accelerators "
        << l.accelerators << ", timers " << l.timers << ", bitmaps " << l.bitmaps << ", brushes "
        << l.brushes << ", device contexts " << l.dcs << "\n";
  if (o.text_windows) why << o.text_windows << " text windows not freed\n";
  if (r.cursor_show_count != 0) why << "cursor show count " << r.cursor_show_count << " at exit\n";

  // No temporary or partial file, whatever failed (a refused deletion included).
  for (const std::string& f : o.stray_files) why << "file left: " << f << "\n";
  return why.str();
}

// ---- baselines -------------------------------------------------------------------------------

// Calls per operation in a scenario without the swept fault (with the operation's companions).
const std::map<std::string, unsigned>& baseline(const Scenario& s, const std::string& op) {
  static std::map<std::string, std::map<std::string, unsigned>> cache;
  const bool own = !companions(op).empty();
  const std::string key = std::string(s.name) + (own ? "/" + op : "");
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Outcome o = run(s, companions(op), std::string(s.name) + ", no fault" + (own ? " (" + op + "'s companions)" : ""));
  std::string why = problems(o);
  if (o.result.log.find(ROWS[0].line) == std::string::npos) why += "the run did not reach its frame limit\n";
  EXPECT_EQ(why, "") << s.name << " without the swept fault" << (own ? " (" + op + "'s companions)" : "")
                     << "\n--- log tail:\n" << tail(o.result.log, 12);
  return cache[key] = o.calls;
}

unsigned baseline_calls(const Scenario& s, const std::string& op) {
  const auto& calls = baseline(s, op);
  auto it = calls.find(op);
  return it == calls.end() ? 0 : it->second;
}

// ---- the tests ---------------------------------------------------------------------------------

// The list the sweep goes through is the list of names the call sites pass to the hook.
TEST(SweepOperations, ListMatchesTheCallSitesOfTheHook) {
  std::set<std::string> in_sources;
  // The GL rasteriser asks through the hook its options carry (Options::fails).
  const std::regex call(R"re((?:check|fails_?)\("([A-Za-z0-9_]+)")re");
  for (const char* dir : {"platform", "framework", "tools", "demo"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(TF_SOURCE_DIR) / dir)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream f(e.path());
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m)
        in_sources.insert((*m)[1]);
    }
  }
  std::vector<std::string> listed = all_operations();
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  std::set<std::string> listed_set(listed.begin(), listed.end());
  for (const std::string& op : in_sources) EXPECT_TRUE(listed_set.count(op)) << op << " is not in machine::fault::OPERATIONS";
  for (const std::string& op : listed) EXPECT_TRUE(in_sources.count(op)) << op << " has no call site";
}

// Every operation is reached by a scenario, unless it is listed as unreachable; nothing
// listed is reached; and nothing is counted under a name the list does not have.
TEST(SweepOperations, EveryOperationIsReached) {
  std::ostringstream table;
  table << "operation                   window  full screen\n";
  for (const std::string& op : all_operations()) {
    unsigned w = baseline_calls(windowed(), op), f = baseline_calls(full_screen(), op);
    char line[128];
    std::snprintf(line, sizeof line, "%-26s %7u %12u%s\n", op.c_str(), w, f,
                  companions(op).empty() ? "" : "  (with its companion faults)");
    table << line;
    if (const char* why = nullptr; unreachable(op, &why))
      EXPECT_EQ(w + f, 0u) << op << " is listed as unreachable (" << why << ") but is reached";
    else
      EXPECT_GT(w + f, 0u) << op << " is never reached";
  }
  for (const Scenario* s : SCENARIOS)
    for (const auto& [op, n] : baseline(*s, "")) {
      const auto ops = all_operations();
      EXPECT_TRUE(std::find(ops.begin(), ops.end(), op) != ops.end()) << op << " is counted but not listed";
    }
  if (verbose() || HasFailure()) std::printf("%s", table.str().c_str());
  RecordProperty("reach", table.str());
}

// Runs of this process by how they ended, printed when it ends.
std::map<std::string, int> g_endings;

struct Tally : ::testing::Environment {
  void TearDown() override {
    int total = 0;
    for (const auto& [name, n] : g_endings) total += n;
    if (!total) return;
    std::printf("sweep: %d runs with a fault:", total);
    for (const auto& [name, n] : g_endings) std::printf(" %s %d;", name.c_str(), n);
    std::printf("\n");
  }
};
::testing::Environment* const g_tally = ::testing::AddGlobalTestEnvironment(new Tally);

class Sweep : public ::testing::TestWithParam<std::string> {};

TEST_P(Sweep, FailingTheFirstSecondOrThirdCallEndsInOrder) {
  const std::string& op = GetParam();
  int runs = 0;
  for (const Scenario* s : SCENARIOS) {
    const unsigned reached = baseline_calls(*s, op);
    for (unsigned nth = 1; nth <= 3 && nth <= reached; ++nth) {
      for (int32_t result : results(op)) {
        std::vector<machine::fault::Rule> faults = companions(op);
        faults.push_back(machine::fault::Rule{.op = op.c_str(), .nth = nth, .times = 1, .result = result});
        char what[160];
        std::snprintf(what, sizeof what, "%s, %s call %u fails with 0x%08X", s->name, op.c_str(), nth,
                      unsigned(result));
        Outcome o = run(*s, faults, what);
        ++runs;
        EXPECT_GE(o.calls[op], nth) << what << ": the fault was not reached";
        const char* ending = "unknown";
        std::string why = problems(o, op.c_str(), nth, &ending);
        ++g_endings[ending];
        EXPECT_EQ(why, "") << what << "\n--- log tail:\n" << tail(o.result.log, 12);
      }
    }
  }
  RecordProperty("runs", runs);
  if (verbose()) std::fprintf(stderr, "sweep: %s: %d runs\n", op.c_str(), runs);
}

INSTANTIATE_TEST_SUITE_P(Operations, Sweep, ::testing::ValuesIn(swept_operations()),
                         [](const auto& info) { return info.param; });

}  // namespace
