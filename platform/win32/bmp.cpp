/*
 * Converts BMP files to one in-memory form, 24-bit bottom-up rows, and builds the file header for
 * that same form. Decoding checks the signature, the header fields, the dimensions, the palette
 * and the pixel extent in that order, and each read depends on a size check made before it. Memory
 * for the pixels is taken only after these checks pass. The caller's image is assigned at the very
 * end, so a refused file leaves it unchanged.
 */
#include "platform/win32/bmp.h"

#include <cstring>

namespace win32::bmp {
namespace {

// Values are built byte by byte, so the little-endian fields read correctly at unaligned offsets
// and on a host of either byte order.
uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace

void header_24(int width, int height, uint8_t out[HEADER_24_SIZE]) {
  // Rows are rounded up to 4 bytes: width 5 needs 15 bytes, and (15 + 3) & ~3 gives 16.
  const uint32_t stride = ((uint32_t)width * 3 + 3) & ~3u;
  const uint32_t data = stride * (uint32_t)height;
  // Fields not set below stay zero, among them the compression field, where zero means BI_RGB.
  std::memset(out, 0, HEADER_24_SIZE);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, (uint32_t)HEADER_24_SIZE + data);  // bfSize
  put32(10, (uint32_t)HEADER_24_SIZE);        // bfOffBits
  put32(14, 40);                              // biSize
  put32(18, (uint32_t)width);
  put32(22, (uint32_t)height);                // positive: bottom-up
  out[26] = 1;                                // biPlanes
  out[28] = 24;                               // biBitCount
  put32(34, data);                            // biSizeImage
}

const char* describe(Result r) {
  switch (r) {
    case BMP_OK: return "ok";
    case BMP_TRUNCATED: return "the file is truncated";
    case BMP_NOT_BMP: return "not a BMP file";
    case BMP_BAD_HEADER: return "the BMP header is inconsistent";
    case BMP_UNSUPPORTED: return "unsupported BMP kind (8, 24 or 32 bits uncompressed only)";
    case BMP_TOO_LARGE: return "the BMP dimensions are zero or absurd";
    case BMP_BAD_PIXEL: return "a palette index lies beyond the palette";
  }
  return "unknown";
}

Result decode(const uint8_t* d, size_t size, Image* out) {
  if (!d || !out) return BMP_BAD_HEADER;
  if (size < 2) return BMP_TRUNCATED;
  if (d[0] != 'B' || d[1] != 'M') return BMP_NOT_BMP;
  // Covers the 14-byte file header and the 4-byte header size, the last field read before the next
  // size check.
  if (size < 14 + 4) return BMP_TRUNCATED;
  uint32_t file_size = u32(d + 2);
  uint32_t offset = u32(d + 10);
  uint32_t header = u32(d + 14);
  if (header == 12) return BMP_UNSUPPORTED;  // the old core header
  if (header < 40 || header > 1024) return BMP_BAD_HEADER;
  // With header at least 40, this guarantees 54 bytes, enough for the fixed fields read below,
  // which end at byte 50.
  if (size < 14 + (size_t)header) return BMP_TRUNCATED;
  // A file size of zero counts as not given and is let through here and in the later check.
  if (file_size != 0 && file_size > size) return BMP_TRUNCATED;

  int32_t width = (int32_t)u32(d + 18);
  int32_t height = (int32_t)u32(d + 22);
  uint16_t planes = u16(d + 26);
  uint16_t bpp = u16(d + 28);
  uint32_t compression = u32(d + 30);
  uint32_t image_size = u32(d + 34);
  uint32_t colours = u32(d + 46);
  if (planes != 1) return BMP_BAD_HEADER;
  bool top_down = height < 0;
  if (width <= 0 || height == 0 || height == INT32_MIN) return BMP_TOO_LARGE;
  // Widened to 64 bits before the product with width is taken, so the pixel limit is tested
  // without overflow.
  int64_t h = top_down ? -(int64_t)height : height;
  if (width > MAX_DIMENSION || h > MAX_DIMENSION || (int64_t)width * h > MAX_PIXELS)
    return BMP_TOO_LARGE;
  if (bpp != 8 && bpp != 24 && bpp != 32) return BMP_UNSUPPORTED;

  size_t after_header = 14 + (size_t)header;
  if (compression == 3 /* BI_BITFIELDS */) {
    if (bpp != 32) return BMP_UNSUPPORTED;
    // A header of 52 bytes or more contains the masks itself, at offset 54. A shorter one is
    // followed by them, so whatever comes next starts 12 bytes later.
    size_t masks = header >= 52 ? 14 + 40 : after_header;
    if (header < 52) after_header += 12;
    if (size < masks + 12) return BMP_TRUNCATED;
    if (u32(d + masks) != 0xFF0000 || u32(d + masks + 4) != 0xFF00 || u32(d + masks + 8) != 0xFF)
      return BMP_UNSUPPORTED;
  } else if (compression != 0) {
    return BMP_UNSUPPORTED;
  }

  uint32_t palette_count = 0;
  if (bpp == 8) {
    // Zero stands for the full 256 entries.
    palette_count = colours ? colours : 256;
    if (palette_count > 256) return BMP_BAD_HEADER;
    if (after_header + 4 * (size_t)palette_count > size) return BMP_TRUNCATED;
    if (after_header + 4 * (size_t)palette_count > offset) return BMP_BAD_HEADER;
  }
  // Source rows are padded to 32 bits: width 5 at 8 bits is (40 + 31) / 32 = 2 words, or 8 bytes.
  int64_t src_stride = (((int64_t)width * bpp + 31) / 32) * 4;
  int64_t needed = src_stride * h;
  if (offset < after_header) return BMP_BAD_HEADER;
  if (image_size != 0 && (int64_t)image_size < needed) return BMP_BAD_HEADER;
  // The copy loop has no bounds checks for rows; it relies on this one.
  if ((int64_t)offset + needed > (int64_t)size) return BMP_TRUNCATED;
  if (file_size != 0 && (int64_t)file_size < (int64_t)offset + needed) return BMP_BAD_HEADER;

  Image img;
  img.width = width;
  img.height = (int)h;
  img.stride = ((width * 3) + 3) & ~3;
  img.bits.assign((size_t)img.stride * (size_t)h, 0);
  const uint8_t* palette = d + after_header;
  for (int64_t y = 0; y < h; ++y) {
    // Output row y counts from the bottom, as stored in a bottom-up file.
    int64_t src_row = top_down ? h - 1 - y : y;
    // For a top-down file of 3 rows, output row 0 comes from source row 2, which flips the image
    // to bottom-up.
    const uint8_t* s = d + offset + src_row * src_stride;
    uint8_t* o = img.bits.data() + y * img.stride;
    for (int x = 0; x < width; ++x, o += 3) {
      if (bpp == 24) {
        std::memcpy(o, s + 3 * x, 3);
      } else if (bpp == 32) {
        std::memcpy(o, s + 4 * x, 3);
      } else {
        uint8_t i = s[x];
        if (i >= palette_count) return BMP_BAD_PIXEL;
        // Palette entries are 4 bytes, blue first, so the first three already have the output
        // order and the fourth is dropped.
        std::memcpy(o, palette + 4 * i, 3);
      }
    }
  }
  *out = std::move(img);
  return BMP_OK;
}

}  // namespace win32::bmp
