// The headless backend: windows without a display. Presents are only counted, unless
// TABLEFOG_HEADLESS_FRAMES names a folder: then every present is written there as a
// numbered 24-bit BMP (frame00000.bmp, ...), for looking at what a test run drew. A frame that
// cannot be written is reported once on stderr, removed if begun, and ends the saving; a
// folder name too long for the frames' names is refused, never cut.
#include <sys/stat.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/system.h"
#include "platform/win32/backend/backend.h"
#include "platform/win32/bmp.h"
#include "platform/win32/whole_file.h"

namespace win32 {
namespace {

// The frames go whole into the folder (whole_file.h): a name another program took meanwhile
// is left alone and the frame takes the next free number.
void save_frame(const uint32_t* px, int w, int h, int pitch) {
  static const char* dir = std::getenv("TABLEFOG_HEADLESS_FRAMES");
  static unsigned n = 0;
  static bool stopped = false;  // after the first failure: said once, nothing more tried
  if (!dir || !*dir || stopped) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame%05u.bmp", n++);
  std::string path = std::string(dir) + name;
  // The longest name of the run (frame99999...) and its temporary must fit; nothing is cut.
  if (path.size() + 40 >= PATH_MAX) {
    std::fprintf(stderr,
                 "tablefog: TABLEFOG_HEADLESS_FRAMES folder name is too long (%zu characters, at "
                 "most %d); no frames are saved\n",
                 std::strlen(dir), PATH_MAX - 60);
    stopped = true;
    return;
  }
  // A frame an earlier run left under this name is replaced, as before; one that appears while
  // this frame is written is not.
  struct stat before;
  const bool was_there = stat(path.c_str(), &before) == 0;
  host::WholeFile out;
  if (!out.begin(path)) {
    std::fprintf(stderr, "tablefog: cannot write frame %s (%s); no more frames are saved\n",
                 path.c_str(), errno == EINVAL ? "not a regular file" : std::strerror(errno));
    stopped = true;
    return;
  }
  FILE* f = out.file();
  int stride = (w * 3 + 3) & ~3;
  uint8_t hdr[win32::bmp::HEADER_24_SIZE];
  win32::bmp::header_24(w, h, hdr);
  errno = 0;
  bool ok = std::fwrite(hdr, 1, sizeof hdr, f) == sizeof hdr;
  std::vector<uint8_t> row((size_t)stride, 0);
  for (int y = h - 1; ok && y >= 0; --y) {
    const uint32_t* s = px + (size_t)y * pitch;
    for (int x = 0; x < w; ++x) {
      row[3 * x] = (uint8_t)s[x];
      row[3 * x + 1] = (uint8_t)(s[x] >> 8);
      row[3 * x + 2] = (uint8_t)(s[x] >> 16);
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  int placed = ok ? 0 : (errno ? errno : EIO);
  if (ok && !out.close()) placed = errno;
  if (placed == 0) {
    struct stat now;
    bool same = was_there && stat(path.c_str(), &now) == 0 && now.st_dev == before.st_dev &&
                now.st_ino == before.st_ino;
    placed = out.place(path, same);
    while (placed == EEXIST) {
      std::snprintf(name, sizeof name, "/frame%05u.bmp", n++);
      path = std::string(dir) + name;
      placed = out.place(path, false);
    }
  }
  if (placed == 0) return;
  // A frame cut short (a full disk) would pass for a whole one: it goes.
  std::fprintf(stderr, "tablefog: cannot write frame %s (%s); it is removed and no more frames are saved\n",
               path.c_str(), std::strerror(placed));
  out.discard();
  stopped = true;
}

bool init() { return true; }
void nothing(Window&) {}
void present(Window& w) { save_frame(w.pixels.data(), w.client_w, w.client_h, w.client_w); }
void present_fs(Window&, const uint32_t* px, int w, int h, int pitch) { save_frame(px, w, h, pitch); }
void fullscreen_changed(Window&, bool) {}
void pump() { host::deliver_end_request(); }
void desktop(int* w, int* h, int* bpp) {
  machine::Desktop d = machine::desktop();
  *w = d.width;
  *h = d.height;
  *bpp = d.bpp;
}
int message_box(HWND, const char*, const char*, UINT) { return 0; }
void cursor_changed(bool, const RECT*) {}

}  // namespace

const Backend headless_backend = {"headless", init,    nothing,      nothing,
                                  nothing,    present, present_fs,   fullscreen_changed,
                                  pump,       desktop, message_box,  cursor_changed,
                                  nullptr};

}  // namespace win32
