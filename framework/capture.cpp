// Screen capture of the render surface to ScreenNN.bmp.
#include "framework/capture.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/framework.h"
#include "platform/machine/fault.h"
#include "platform/win32/host.h"
#include "platform/win32/whole_file.h"

namespace {

// Saves the render surface as an uncompressed 24-bit bitmap. D3DFEScreenCapture checks the surface
// format, copies the pixels out under a lock, chooses a name, builds both headers byte by byte and
// converts the rows into a temporary file that is finally renamed. Cleanup is split: CaptureRun
// acts by itself on every return, while TempFile has no destructor, so each failure after the file
// is opened must call Discard.
constexpr int MAX_CAPTURES = 100;
constexpr DWORD FILE_HEADER_SIZE = 14;
constexpr DWORD INFO_HEADER_SIZE = 40;
// The longest capture directory (254 characters and the backslash), the name, its zero.
constexpr size_t CAPTURE_PATH_SIZE = CAPTURE_DIR_SIZE + 16;

// Bitmap fields are stored low byte first: 0x1234 is written as 34 12, whatever the byte order or
// structure padding of the machine.
void Put16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// A shift that never goes past the byte: 8 - bits for a component of 0..8 bits.
int UpShift(int bits) { return bits >= 8 ? 0 : 8 - bits; }

// The capture's temporary file (see whole_file.h) through the file seam's fault hooks.
struct TempFile {
  win32::host::WholeFile whole;

  bool Open(const std::string& final_path) {
    if (machine::fault::check("fopen", {0, "~.tmp"}) != 0) return false;
    return whole.begin(final_path);
  }
  bool Write(const void* data, size_t size) {
    return size == 0 || win32::host::write_file(data, 1, size, whole.file()) == size;
  }
  // Buffered bytes can fail only at the flush or the close: both count as a failed write.
  bool Close() {
    const bool injected = machine::fault::check("fclose") != 0;
    return whole.close() && !injected;
  }
  // The platform's deletion is asked first; the temporary goes even when it refuses.
  void Discard() {
    whole.close();
    if (!whole.temp_path().empty()) DeleteFileA(whole.temp_path().c_str());
    whole.discard();
  }
};

// Releases the pixel copy and clears bPaused on every way out.
struct CaptureRun {
  BYTE* pixels = nullptr;
  ~CaptureRun() {
    free(pixels);
    bPaused = 0;
  }
};

// 0, EEXIST when a file of that name appeared after it was chosen, or another error.
int PlaceFile(TempFile* out, const std::string& final_path, bool replace) {
  if (machine::fault::check("rename", {0, final_path.c_str()}) != 0) return EIO;
  return out->whole.place(final_path, replace);
}

// The person learns where the file is, whatever the current directory was.
void SayWhereItWent(const char* path) {
  std::string mapped = win32::host::map_path(path);
  char full[PATH_MAX];
  if (!realpath(mapped.c_str(), full)) snprintf(full, sizeof(full), "%s", mapped.c_str());
  fprintf(stderr, "tablefog: screen capture saved as %s\n", full);
}

// The first free capture name from n on; MAX_CAPTURES when all are taken.
int FreeName(const char* captureDir, int n, char* path, size_t size) {
  for (; n < MAX_CAPTURES; ++n) {
    snprintf(path, size, "%sScreen%02d.bmp", captureDir, n);
    if (!D3DFEFileExists(path)) break;
  }
  return n;
}

}  // namespace

BOOL D3DFEFileExists(const char* path) {
  if (!path) return 0;
  // Opened without waiting, so that a FIFO of that name is there, not a hang.
  if (machine::fault::check("fopen", {0, path}) != 0) return 0;
  return win32::host::openable_for_reading(win32::host::map_path(path)) ? 1 : 0;
}

IDirectDrawSurface7* D3DFECaptureSource(void) {
  return (bFullScreen && nBufferingMode == 1) ? pPrimary : pBackBuffer;
}

BOOL D3DFEScreenCapture(const char* captureDir) {
  if (!captureDir) captureDir = "";
  IDirectDrawSurface7* surface = D3DFECaptureSource();
  bPaused = 1;
  CaptureRun run;

  DDSURFACEDESC2 ddsd{};
  ddsd.dwSize = sizeof(ddsd);
  if (!surface || surface->GetSurfaceDesc(&ddsd) != DD_OK) {
    D3DFELog(LOG_WARNING, "GetSurfaceDesc() failed in D3DFEScreenCapture()\n");
    return 0;
  }
  const DWORD bitCount = ddsd.ddpfPixelFormat.dwRGBBitCount;
  if (bitCount != 16 && bitCount != 24 && bitCount != 32) {
    D3DFELog(LOG_WARNING, "Don't support screen capture for 8-bit surfaces.\n");
    return 0;
  }
  const DWORD width = ddsd.dwWidth;
  const DWORD height = ddsd.dwHeight;
  const DWORD bytesPerPixel = bitCount / 8;

  // The pixels are copied while the surface is locked, so that they cannot change or move
  // while the file is written.
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(locked);
  if (surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK || !locked.lpSurface ||
      locked.lPitch < static_cast<LONG>(width * bytesPerPixel)) {
    if (locked.lpSurface) surface->Unlock(nullptr);
    D3DFELog(LOG_WARNING, "Lock() failed in D3DFEScreenCapture().\n");
    return 0;
  }
  const size_t rowBytes = width * bytesPerPixel;
  const size_t pitch = static_cast<size_t>(locked.lPitch);
  run.pixels = static_cast<BYTE*>(malloc(rowBytes * height + 1));
  if (!run.pixels) {
    surface->Unlock(nullptr);
    D3DFELog(LOG_WARNING, "Not enough memory for screen capture.\n");
    return 0;
  }
  const BYTE* src = static_cast<const BYTE*>(locked.lpSurface);
  for (DWORD y = 0; y < height; ++y) memcpy(run.pixels + y * rowBytes, src + y * pitch, rowBytes);
  if (surface->Unlock(nullptr) != DD_OK) {
    D3DFELog(LOG_WARNING, "Unlock() failed in D3DFEScreenCapture.\n");
    return 0;
  }

  const DWORD padding = width % 4;
  const DWORD rowSize = width * 3 + padding;
  const DWORD imageSize = rowSize * height;
  BYTE fileHeader[FILE_HEADER_SIZE] = {'B', 'M'};
  Put32(fileHeader + 2, FILE_HEADER_SIZE + INFO_HEADER_SIZE + imageSize);
  Put32(fileHeader + 10, FILE_HEADER_SIZE + INFO_HEADER_SIZE);
  BYTE infoHeader[INFO_HEADER_SIZE] = {};
  Put32(infoHeader + 0, INFO_HEADER_SIZE);
  Put32(infoHeader + 4, width);
  Put32(infoHeader + 8, height);
  Put16(infoHeader + 12, 1);
  Put16(infoHeader + 14, 24);
  Put32(infoHeader + 20, imageSize);

  char path[CAPTURE_PATH_SIZE];
  int n = FreeName(captureDir, 0, path, sizeof(path));
  if (n == MAX_CAPTURES) {
    snprintf(path, sizeof(path), "%sScreen00.bmp", captureDir);
    D3DFELog(LOG_WARNING, "Overwriting Screen00.bmp\n");
  }

  D3DFELog(LOG_INFO, "Saving %s\n", path);
  TempFile out;
  if (!out.Open(win32::host::map_path(path))) {
    D3DFELog(LOG_WARNING, "Unable to write %s.\n", path);
    return 0;
  }
  if (!out.Write(fileHeader, sizeof(fileHeader))) {
    D3DFELog(LOG_WARNING, "Error in writing BITMAPFILEHEADER in %s.\n", path);
    out.Discard();
    return 0;
  }
  if (!out.Write(infoHeader, sizeof(infoHeader))) {
    D3DFELog(LOG_WARNING, "Error in writing BITMAPINFOHEADER in %s.\n", path);
    out.Discard();
    return 0;
  }

  const DDPIXELFORMAT& pf = ddsd.ddpfPixelFormat;
  const int r = D3DFECountBits(pf.dwRBitMask);
  const int g = D3DFECountBits(pf.dwGBitMask);
  const int b = D3DFECountBits(pf.dwBBitMask);
  BYTE row[3 * 4096 + 4];
  BYTE* line = rowSize <= sizeof(row) ? row : static_cast<BYTE*>(malloc(rowSize));
  bool ok = line != nullptr;
  for (DWORD y = height; ok && y-- > 0;) {
    const BYTE* p = run.pixels + y * rowBytes;
    BYTE* o = line;
    for (DWORD x = 0; x < width; ++x) {
      if (bitCount == 16) {
        DWORD v = static_cast<DWORD>(p[2 * x]) | static_cast<DWORD>(p[2 * x + 1]) << 8;
        *o++ = static_cast<BYTE>((v & pf.dwBBitMask) << UpShift(b));
        *o++ = static_cast<BYTE>(((v & pf.dwGBitMask) >> b) << UpShift(g));
        *o++ = static_cast<BYTE>(((v & pf.dwRBitMask) >> (b + g)) << UpShift(r));
      } else {
        const BYTE* q = p + x * bytesPerPixel;
        *o++ = q[0];
        *o++ = q[1];
        *o++ = q[2];
      }
    }
    for (DWORD i = 0; i < padding; ++i) *o++ = 0;
    ok = out.Write(line, rowSize);
  }
  if (line != row) free(line);
  if (!ok) {
    D3DFELog(LOG_WARNING, "Error in writing %s.\n", path);
    out.Discard();
    return 0;
  }
  if (!out.Close()) {
    D3DFELog(LOG_WARNING, "Error in closing %s.\n", path);
    out.Discard();
    return 0;
  }
  // Another program may have taken the name since it was chosen: the next free one is used,
  // and an earlier capture is replaced only when all hundred were taken at the start.
  for (int placed = PlaceFile(&out, win32::host::map_path(path), n == MAX_CAPTURES);;
       placed = PlaceFile(&out, win32::host::map_path(path), false)) {
    if (placed == 0) break;
    if (placed == EEXIST && (n = FreeName(captureDir, n + 1, path, sizeof(path))) < MAX_CAPTURES) {
      D3DFELog(LOG_INFO, "Saving %s\n", path);
      continue;
    }
    D3DFELog(LOG_WARNING, "Unable to write %s.\n", path);
    out.Discard();
    return 0;
  }

  SayWhereItWent(path);
  win32::host::file_saved(path);
  MessageBeep(MB_OK);
  D3DFELog(LOG_INFO, "Screen capture successful\n");
  return 1;
}
