// The BMP reader: the program's main door for outside input. Accepts BI_RGB files of 8 bits
// (palette), 24 bits and 32 bits (BI_RGB, or BI_BITFIELDS with the usual X8R8G8B8 masks),
// bottom-up or top-down, and always yields 24-bit bottom-up rows padded to 4 bytes. Anything
// else, and any file whose sizes or offsets do not hold, is refused with a reason; the reader
// never reads outside the buffer it is given.
#pragma once

#include "platform/abi/limits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win32::bmp {

// Limits on what is accepted (a larger image is refused as absurd).
constexpr int MAX_DIMENSION = MAX_SURFACE_SIDE;
constexpr int64_t MAX_PIXELS = 64ll << 20;

enum Result {
  BMP_OK = 0,
  BMP_TRUNCATED,     // the file ends before its headers, palette or pixels do
  BMP_NOT_BMP,       // no "BM" signature
  BMP_BAD_HEADER,    // header sizes, planes, offsets or size fields that do not hold
  BMP_UNSUPPORTED,   // a valid kind we do not read (1/4/16 bits, RLE, other masks, core header)
  BMP_TOO_LARGE,     // zero, negative or absurd dimensions
  BMP_BAD_PIXEL,     // a palette index beyond the palette
};

struct Image {
  int width = 0, height = 0;  // height > 0: rows stored bottom-up
  int stride = 0;             // bytes per row, a multiple of 4
  std::vector<uint8_t> bits;  // B, G, R per pixel
};

Result decode(const uint8_t* data, size_t size, Image* out);
const char* describe(Result r);

// The headers of a 24-bit bottom-up BI_RGB file of width x height, as written by the headless
// backend's frame dumps; the rows (padded to 4 bytes) follow at HEADER_24_SIZE.
constexpr size_t HEADER_24_SIZE = 54;
void header_24(int width, int height, uint8_t out[HEADER_24_SIZE]);

}  // namespace win32::bmp
