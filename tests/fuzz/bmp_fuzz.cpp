// The BMP reader on any bytes: it accepts or refuses, never reads outside the buffer, and an
// accepted image is whole and within the limits.
#include <cstdint>
#include <cstring>

#include "platform/win32/bmp.h"
#include "tests/fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  win32::bmp::Image img;
  img.width = -7;  // a refused file must leave the caller's image as it was
  win32::bmp::Result r = win32::bmp::decode(data, size, &img);
  FUZZ_CHECK(std::strlen(win32::bmp::describe(r)) > 0);
  if (r != win32::bmp::BMP_OK) {
    FUZZ_CHECK(img.width == -7 && img.bits.empty());
    return 0;
  }
  FUZZ_CHECK(img.width > 0 && img.width <= win32::bmp::MAX_DIMENSION);
  FUZZ_CHECK(img.height > 0 && img.height <= win32::bmp::MAX_DIMENSION);
  FUZZ_CHECK((int64_t)img.width * img.height <= win32::bmp::MAX_PIXELS);
  FUZZ_CHECK(img.stride % 4 == 0 && img.stride >= 3 * img.width && img.stride < 3 * img.width + 4);
  FUZZ_CHECK(img.bits.size() == (size_t)img.stride * (size_t)img.height);
  // Every pixel of the image came from somewhere in the file: no more pixel bytes than it has.
  FUZZ_CHECK((uint64_t)img.width * (uint64_t)img.height <= size);
  return 0;
}
