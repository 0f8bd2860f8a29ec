// Whole files, the end asked for by a signal, and settings not understood.
#include "platform/win32/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/win32/internal.h"

namespace win32::host {
namespace {

// The temporaries that exist now, for the signal handlers: plain arrays, no allocation.
constexpr int MAX_TEMPORARIES = 8;
enum SlotState { FREE = 0, DISCARD = 1, KEEP = 2 };
struct Slot {
  volatile sig_atomic_t state;
  char temp[PATH_MAX];
  char final_path[PATH_MAX];
};
Slot g_slots[MAX_TEMPORARIES];

int claim_slot(const std::string& temp, const std::string& final_path, bool keep) {
  if (final_path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < MAX_TEMPORARIES; ++i) {
    if (g_slots[i].state != FREE) continue;
    std::memcpy(g_slots[i].temp, temp.c_str(), temp.size() + 1);
    std::memcpy(g_slots[i].final_path, final_path.c_str(), final_path.size() + 1);
    g_slots[i].state = keep ? KEEP : DISCARD;
    return i;
  }
  return -1;
}

void release_slot(int* slot) {
  if (*slot >= 0) g_slots[*slot].state = FREE;
  *slot = -1;
}

// Async-signal-safe: a log is moved into place when nothing took its name, anything else goes.
void remove_temporaries() {
  for (Slot& s : g_slots) {
    if (s.state == FREE) continue;
    if (s.state == KEEP && link(s.temp, s.final_path) != 0) {
      struct stat st;
      // Its own earlier copy (a regular file) is replaced, as at a normal end.
      if (lstat(s.final_path, &st) == 0 && S_ISREG(st.st_mode)) rename(s.temp, s.final_path);
    }
    unlink(s.temp);
    s.state = FREE;
  }
}

void at_exit() { remove_temporaries(); }

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "~<anything>.<pid>-<n>.tmp": the pid, or 0 when the name is not one of ours.
pid_t pid_of_temporary(const char* name) {
  size_t n = std::strlen(name);
  if (n < 9 || name[0] != '~' || std::strcmp(name + n - 4, ".tmp") != 0) return 0;
  size_t end = n - 4, i = end;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  if (i == end || i == 0 || name[i - 1] != '-') return 0;
  size_t dash = i - 1;
  i = dash;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  if (i == dash || i == 0 || name[i - 1] != '.' || dash - i > 9) return 0;
  return (pid_t)std::atol(std::string(name + i, dash - i).c_str());
}

// Temporaries of processes that no longer run, once per folder and run.
void remove_stale(const std::string& dir) {
  static std::set<std::string> done;
  if (!done.insert(dir).second) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    pid_t pid = pid_of_temporary(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // running, or not ours to ask
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
      unlink(path.c_str());
  }
  closedir(d);
}

bool renamed_without_replacing(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
#ifndef __EMSCRIPTEN__
  // A file system without the flag: a hard link never replaces either.
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
#endif
  // Nor links (a browser's memory file system, one process): the name is tested, then taken.
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from, to) == 0;
}

}  // namespace

bool WholeFile::begin(const std::string& final_path, bool keep_on_signal) {
  discard();
  if (final_path.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st;
  if (stat(final_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(at_exit);
  }
  const std::string dir = parent_of(final_path);
  remove_stale(dir);
  std::string base = final_path.substr(final_path.rfind('/') + 1);
  if (base.size() > 200) base.resize(200);  // the temporary's name must fit where the final's does
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = (dir == "." && final_path.find('/') == std::string::npos ? "" : dir + "/") +
                       "~" + base + "." + std::to_string(getpid()) + "-" +
                       std::to_string(serial++) + ".tmp";
    if (temp.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    // Claimed before it exists, so that no signal can leave it behind.
    slot_ = claim_slot(temp, final_path, keep_on_signal);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      int e = errno;
      release_slot(&slot_);
      errno = e;
      if (e == EEXIST) continue;
      return false;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
      int e = errno;
      ::close(fd);
      unlink(temp.c_str());
      release_slot(&slot_);
      errno = e;
      return false;
    }
    temp_ = temp;
    return true;
  }
  errno = EEXIST;
  return false;
}

bool WholeFile::close() {
  if (!file_) return true;
  errno = 0;
  bool ok = std::fflush(file_) == 0;
  int e = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    e = errno;
  }
  file_ = nullptr;
  if (!ok) errno = e ? e : EIO;
  return ok;
}

int WholeFile::place(const std::string& final_path, bool replace) {
  if (temp_.empty()) return ENOENT;
  if (file_ && !close()) return errno;
  bool ok = replace ? std::rename(temp_.c_str(), final_path.c_str()) == 0
                    : renamed_without_replacing(temp_.c_str(), final_path.c_str());
  if (!ok) return errno ? errno : EIO;
  temp_.clear();
  release_slot(&slot_);
  return 0;
}

void WholeFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  release_slot(&slot_);
}

bool openable_for_reading(const std::string& linux_path) {
  if (linux_path.empty()) return false;
  int fd = open(linux_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int open_temporaries() {
  int n = 0;
  for (const Slot& s : g_slots) n += s.state != FREE;
  return n;
}

// ---- the end asked for by a signal

namespace {

enum EndState { END_NONE = 0, END_PENDING = 1, END_DELIVERED = 2 };
volatile sig_atomic_t g_end = END_NONE;

void die_now(int sig) {
  remove_temporaries();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_end_signal(int sig) {
  if (g_end != END_NONE) {
    die_now(sig);  // a second one while ending: at once
    return;
  }
  g_end = END_PENDING;
}

void on_fatal_signal(int sig) {
  // Installed with SA_RESETHAND: the default action follows (a fault repeats, abort raises).
  remove_temporaries();
  if (sig != SIGSEGV && sig != SIGBUS && sig != SIGFPE && sig != SIGILL) raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction old{};
  if (sigaction(sig, nullptr, &old) != 0) return;
  // What the parent ignores stays ignored; what a sanitizer or a test installed stays too.
  if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_signal_handlers() {
  static bool done = false;
  if (done) return;
  done = true;
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) install(sig, on_end_signal, SA_RESTART);
  for (int sig : {SIGQUIT, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE,
                  SIGILL})
    install(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
}

void request_end() {
  if (g_end == END_NONE) g_end = END_PENDING;
}

void deliver_end_request() {
  if (g_end != END_PENDING) return;
  for (HWND h : st().window_order) {
    if (!window(h)) continue;
    post(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    g_end = END_DELIVERED;
    return;
  }
}

void setting_not_understood(const char* name, const char* value, const char* used) {
  static std::set<std::string> said;
  if (!said.insert(name).second) return;
  std::fprintf(stderr, "tablefog: %s=%s is not understood; %s\n", name, value ? value : "", used);
}

}  // namespace win32::host
