// A texture file on any bytes, through the framework's loader on a headless HAL set-up: the
// file is read as a bitmap and converted into a texture, or the load fails and leaves nothing
// behind. The first byte chooses an opaque or a translucent load; a translucent one takes
// the next two bytes as the length of the bitmap, and the rest is its grey companion.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/framework.h"
#include "platform/ddraw/live.h"
#include "platform/win32/bmp.h"
#include "platform/win32/observe.h"
#include "tests/framework/testapp.h"
#include "tests/fuzz/check.h"

namespace {

std::filesystem::path g_dir;

void RemoveDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

// The framework's window and a windowed HAL device, once; the files go into a folder of
// their own.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // In memory where there is such a file system: a truncated file on disk is written back.
  std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  dir += "/tablefog-fuzz-texture-XXXXXX";
  FUZZ_CHECK(mkdtemp(dir.data()));
  g_dir = dir;
  std::atexit(RemoveDir);

  FUZZ_CHECK(testapp::reset());
  WNDCLASSA wc{};
  wc.lpfnWndProc = D3DFEWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TextureFuzzClass";
  RegisterClassA(&wc);
  dwWindowWidth = 64;
  dwWindowHeight = 64;
  hMainWnd = CreateWindowExA(0, "TextureFuzzClass", szAppName, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, wc.hInstance, nullptr);
  FUZZ_CHECK(hMainWnd);
  ShowWindow(hMainWnd, SW_SHOWNORMAL);
  FUZZ_CHECK(D3DFEGetDirectDrawConfig());
  int device = D3DFEFindDevice(0, &IID_IDirect3DHALDevice);
  FUZZ_CHECK(device >= 0);
  FUZZ_CHECK(D3DFEInitialiseDirect3D(0, FALSE, nDefaultMode[0], FALSE, 2, device, 0));
  FUZZ_CHECK(pDD && pD3DDevice);
}

void Write(const char* name, const uint8_t* data, size_t size) {
  std::ofstream f(g_dir / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(f.good());
}

// A channel value as the loader must store it: the component's top bits at the mask's place.
DWORD Channel(DWORD mask, uint8_t c) {
  if (!mask) return 0;
  int bits = __builtin_popcount(mask), shift = __builtin_ctz(mask);
  return bits <= 8 ? (DWORD)(c >> (8 - bits)) << shift : (DWORD)c << (bits - 8) << shift;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  if (size == 0) return 0;
  const bool translucent = data[0] & 1;
  const uint8_t* image = data + 1;
  size_t image_size = size - 1;
  const uint8_t* companion = nullptr;
  size_t companion_size = 0;
  if (translucent) {
    if (image_size < 2) return 0;
    size_t n = image[0] | (size_t)image[1] << 8;
    image += 2;
    image_size -= 2;
    if (n > image_size) n = image_size;
    companion = image + n;
    companion_size = image_size - n;
    image_size = n;
    Write("ttex.bmp", companion, companion_size);
  }
  Write("tex.bmp", image, image_size);

  const int live = ddraw::live::total();
  const int bitmaps = win32::observe::live_objects().bitmaps;
  IDirectDrawSurface7* texture = reinterpret_cast<IDirectDrawSurface7*>(1);
  // The companion's "t" goes in front of the whole name, so the name is relative to the
  // folder; the fuzzer's own paths are relative to the folder it was started in.
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(g_dir);
  BOOL ok = D3DFELoadTexture("tex.bmp", translucent, &texture);
  std::filesystem::current_path(started);
  FUZZ_CHECK(win32::observe::live_objects().bitmaps == bitmaps);

  win32::bmp::Image picture, grey;
  bool readable = win32::bmp::decode(image, image_size, &picture) == win32::bmp::BMP_OK;
  bool grey_readable = translucent && win32::bmp::decode(companion, companion_size, &grey) == win32::bmp::BMP_OK;
  if (!ok) {
    FUZZ_CHECK(texture == nullptr && nTextures == 0 && ddraw::live::total() == live);
  } else {
    FUZZ_CHECK(readable && (!translucent || (grey_readable && grey.width == picture.width &&
                                             grey.height == picture.height)));
    FUZZ_CHECK(texture && nTextures == 1 && TextureList[0] == texture);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    FUZZ_CHECK(texture->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) == DD_OK);
    FUZZ_CHECK(desc.dwWidth == (DWORD)picture.width && desc.dwHeight == (DWORD)picture.height);
    // The top-left texel is the bitmap's top-left pixel: the last row of a bottom-up image.
    const DDPIXELFORMAT& f = desc.ddpfPixelFormat;
    const uint8_t* p = picture.bits.data() + (size_t)(picture.height - 1) * picture.stride;
    DWORD want = Channel(f.dwRBitMask, p[2]) | Channel(f.dwGBitMask, p[1]) | Channel(f.dwBBitMask, p[0]);
    if (translucent) want |= Channel(f.dwRGBAlphaBitMask, grey.bits[(size_t)(grey.height - 1) * grey.stride + 2]);
    DWORD got = 0;
    std::memcpy(&got, desc.lpSurface, f.dwRGBBitCount / 8);
    FUZZ_CHECK(got == want);
    texture->Unlock(nullptr);
  }
  D3DFEReleaseTextures();
  FUZZ_CHECK(nTextures == 0 && ddraw::live::total() == live);
  // libFuzzer may end the process without running exit handlers: leave no file behind.
  std::error_code ec;
  std::filesystem::remove(g_dir / "tex.bmp", ec);
  std::filesystem::remove(g_dir / "ttex.bmp", ec);
  return 0;
}
