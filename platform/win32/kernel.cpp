// Debugger output, version, performance counter, time, module, files, metrics, registry.
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/machine/fault.h"
#include "platform/machine/system.h"
#include "platform/win32/backend/backend.h"
#include "platform/win32/host.h"
#include "platform/win32/internal.h"
#include "platform/win32/whole_file.h"

using namespace win32;

namespace win32 {
extern bool g_fake_clock;
extern uint64_t g_fake_us;
std::string g_debug_output;
}  // namespace win32

namespace {

// 64 MiB, the limit for g_debug_output; stderr and the log copy are not bound by it.
constexpr size_t MAX_RECORDED_OUTPUT = 64u << 20;
std::map<uintptr_t, std::string> g_keys;  // open registry keys: handle -> full path

// The TABLEFOG_LOG copy is written whole (whole_file.h): to its own temporary, moved into
// place at the end of the process, over the copy an earlier run left but not over a file that
// appeared meanwhile.
struct LogCopy {
  host::WholeFile whole;
  std::string path;        // as mapped
  bool existed = false;    // a regular file of that name at the start
  dev_t dev = 0;
  ino_t ino = 0;
  off_t good = 0;          // bytes known written; a failed write is cut back to them
  bool failed = false;
};
// Owns the copy between a successful start in log_file() and place_log(); null at all other times.
LogCopy* g_copy = nullptr;
const char* g_log_path = nullptr;

void place_log() {
  LogCopy* c = g_copy;
  if (!c) return;
  // Cleared first, so that output arriving later in the exit finds no copy instead of a deleted
  // one.
  g_copy = nullptr;
  if (c->whole.temp_path().empty()) {
    delete c;
    return;
  }
  // A write that failed earlier has already been reported by write_log(), so only a new failure at
  // closing prints here.
  if (!c->whole.close() && !c->failed)
    std::fprintf(stderr, "tablefog: cannot write TABLEFOG_LOG file %s (%s); the copy ends here\n",
                 g_log_path, std::strerror(errno));
  struct stat now;
  // The old file may be replaced only if the name still leads to the same device and inode as at
  // the start; otherwise another file has taken its place.
  bool same = c->existed && lstat(c->path.c_str(), &now) == 0 && now.st_dev == c->dev &&
              now.st_ino == c->ino;
  int placed = c->whole.place(c->path, same);
  // place() gives 0 or an error number. Only EEXIST leads to another name, from ".1" up to ".99";
  // any other error ends the search, and the temporary is then discarded.
  for (int n = 1; placed == EEXIST && n < 100; ++n) {
    std::string other = c->path + "." + std::to_string(n);
    placed = c->whole.place(other, false);
    if (placed == 0)
      std::fprintf(stderr, "tablefog: TABLEFOG_LOG file %s appeared meanwhile; the copy is %s\n",
                   g_log_path, other.c_str());
  }
  if (placed != 0) {
    std::fprintf(stderr, "tablefog: cannot write TABLEFOG_LOG file %s (%s)\n", g_log_path,
                 std::strerror(placed));
    c->whole.discard();
  }
  delete c;
}

LogCopy* log_file() {
  // There is one attempt per process. After a failed start, or once place_log() has run, later
  // calls return null instead of opening a second copy.
  static bool tried = false;
  if (!tried) {
    tried = true;
    g_log_path = std::getenv("TABLEFOG_LOG");
    if (g_log_path && *g_log_path) {
      auto* c = new LogCopy;
      c->path = host::map_path(g_log_path);
      struct stat st;
      // The identity is taken before begin(), so it describes the file an earlier run left.
      if (stat(c->path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        c->existed = true;
        c->dev = st.st_dev;
        c->ino = st.st_ino;
      }
      if (c->whole.begin(c->path, true)) {
        g_copy = c;
        std::atexit(place_log);
      } else {
        std::fprintf(stderr, "tablefog: cannot write TABLEFOG_LOG file %s (%s)\n", g_log_path,
                     errno == EINVAL ? "not a regular file" : std::strerror(errno));
        delete c;
      }
    }
  }
  return g_copy;
}

// A copy that silently loses lines is worse than none: the first failed write (a full disk, a
// size limit) is reported, the copy is cut back to its last whole line and ends there.
void write_log(LogCopy* c, const char* s, size_t n) {
  if (c->failed) return;
  // A short write need not set errno; clearing it lets the message fall back to EIO instead of
  // naming some older error.
  errno = 0;
  FILE* f = c->whole.file();
  bool ok = std::fwrite(s, 1, n, f) == n;
  // fflush() stands first so that it runs even after a short fwrite(). Flushing on each call makes
  // a full disk show up here, and lets good count only bytes that have left the stream.
  ok = std::fflush(f) == 0 && ok;
  if (ok) {
    c->good += (off_t)n;
    return;
  }
  std::fprintf(stderr, "tablefog: cannot write TABLEFOG_LOG file %s (%s); the copy ends here\n",
               g_log_path, std::strerror(errno ? errno : EIO));
  c->failed = true;
  __fpurge(f);  // what the stream still holds would land after the cut
  // If good is 100 and a write of 50 bytes stops after 30, the file is cut back to 100.
  if (ftruncate(fileno(f), c->good) != 0) c->whole.discard();
}

// Gives the full path of a predefined root or of a key opened earlier. An empty result means an
// unknown handle, which callers turn into ERROR_INVALID_HANDLE.
std::string root_name(HKEY k) {
  if (k == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (k == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (k == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (k == HKEY_USERS) return "HKEY_USERS";
  auto it = g_keys.find((uintptr_t)k);
  return it == g_keys.end() ? "" : it->second;
}

}  // namespace

namespace win32 {
// Handles of open registry keys become invalid here. The log copy is left alone and goes on until
// the process ends.
void reset_kernel() {
  g_debug_output.clear();
  g_keys.clear();
  st().last_error = 0;
}
}  // namespace win32

void OutputDebugStringA(LPCSTR s) {
  if (!s) return;
  size_t n = std::strlen(s);
  std::fwrite(s, 1, n, stderr);
  if (LogCopy* c = log_file()) write_log(c, s, n);
  // A string is recorded whole or not at all; after a long one has been left out, a shorter one
  // may still fit.
  if (g_debug_output.size() + n <= MAX_RECORDED_OUTPUT) g_debug_output.append(s, n);
}

BOOL GetVersionExA(LPOSVERSIONINFOA v) {
  // The caller must fill in the size field beforehand, and it must match this structure exactly.
  if (!v || v->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  machine::OsVersion os = machine::os_version();
  v->dwMajorVersion = os.major;
  v->dwMinorVersion = os.minor;
  v->dwBuildNumber = os.build;
  v->dwPlatformId = os.platform;
  std::snprintf(v->szCSDVersion, sizeof v->szCSDVersion, "%s", os.csd.c_str());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* f) {
  if (!f) return FALSE;
  uint64_t hz = machine::os_version().performance_frequency;
  f->QuadPart = (LONGLONG)hz;
  return hz != 0;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* c) {
  if (!c) return FALSE;
  uint64_t hz = machine::os_version().performance_frequency;
  if (!hz) {
    c->QuadPart = 0;
    return FALSE;
  }
  uint64_t us = now_us();
  // Whole seconds and the remainder are scaled separately, because us * hz in one product could
  // overflow 64 bits. At 3000 Hz, 2500000 us gives 2 * 3000 + 500000 * 3000 / 1000000 = 7500.
  c->QuadPart = (LONGLONG)((us / 1000000) * hz + (us % 1000000) * hz / 1000000);
  return TRUE;
}

void Sleep(DWORD ms) {
  // With the fake clock nothing waits; time itself moves on, so Sleep(16) adds 16000 us.
  if (g_fake_clock) {
    g_fake_us += (uint64_t)ms * 1000;
    return;
  }
  if (ms == 0) std::this_thread::yield();
  else host::wait_for(std::chrono::milliseconds(ms));
}

// The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return (DWORD)now_ms(); }
DWORD timeGetTime() { return (DWORD)now_ms(); }

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name) return nullptr;  // only the program itself is known
  return (HMODULE)(uintptr_t)0x400000;
}

BOOL DeleteFileA(LPCSTR path) {
  // The fault hook is asked before the path is mapped, so a failure it injects leaves the file
  // untouched.
  if (!path || machine::fault::check("DeleteFileA", {0, path}) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::string p = win32::host::map_path(path);
  if (p.empty() || unlink(p.c_str()) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

DWORD GetLastError() { return st().last_error; }
void SetLastError(DWORD e) { st().last_error = e; }

int GetSystemMetrics(int index) {
  int w, h, bpp;
  // Goes through desktop_mode(), so during emulated full screen the screen metrics are those of
  // the emulated mode.
  win32::host::desktop_mode(&w, &h, &bpp);
  switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: return w;
    case SM_CYSCREEN: case SM_CYFULLSCREEN: return h;
    case SM_CYMENU: return MENU_BAR_HEIGHT;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CMONITORS: return 1;
    default: return 0;  // the window manager's frame and caption are not ours
  }
}

LONG RegOpenKeyExA(HKEY root, LPCSTR sub, DWORD, REGSAM, PHKEY out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  std::string base = root_name(root);
  if (base.empty()) return ERROR_INVALID_HANDLE;
  std::string path = base;
  // A null or empty sub opens the same key again under a new handle. Otherwise the name is joined
  // to the parent's path, so keys can be opened step by step.
  if (sub && *sub) path += std::string("\\") + sub;
  if (!machine::registry_key_exists(path)) return ERROR_FILE_NOT_FOUND;
  HKEY k = (HKEY)new_handle(K_KEY);
  g_keys[(uintptr_t)k] = path;
  *out = k;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::string path = root_name(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  machine::RegistryValue v;
  if (!machine::registry_value(path, name ? name : "", &v)) return ERROR_FILE_NOT_FOUND;
  // The text's size includes its terminator: "abc" needs 4 bytes. Without a data buffer the call
  // succeeds and reports just type and size; with one that is too small, *size receives the need
  // and the buffer stays unwritten.
  DWORD need = v.is_dword ? 4 : (DWORD)v.text.size() + 1;
  if (type) *type = v.is_dword ? REG_DWORD : REG_SZ;
  if (data && (!size || *size < need)) {
    if (size) *size = need;
    return ERROR_MORE_DATA;
  }
  if (data) {
    if (v.is_dword) std::memcpy(data, &v.dword, 4);
    else std::memcpy(data, v.text.c_str(), need);
  }
  if (size) *size = need;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Handles are never reused, so closing one a second time reports ERROR_INVALID_HANDLE and cannot
  // hit another key.
  return g_keys.erase((uintptr_t)key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
