// Format conversions both ways.
#include <gtest/gtest.h>

#include "platform/raster/pixel.h"
#include "tests/raster/pixels.h"

namespace raster {
namespace {

// Each row pins both encoders and the way back. For 0x000F0F0F in R5G6B5, truncation keeps 15>>3 =
// 1 and 15>>2 = 3, giving 0x0861, while rounding takes 15*31/255 = 1.8 to 2 and 15*63/255 = 3.7 to
// 4, giving 0x1082. Decoding 0x1082 repeats the top bits below and yields 0x10 in each colour
// channel.
struct ColourRow {
  Format format;
  uint32_t argb;         // colour to encode
  uint32_t truncated;    // encode(): top bits
  uint32_t rounded;      // encode_rounded(): nearest step
  uint32_t decoded;      // decode(rounded): bit replication, alpha 1 without alpha bits
};

// 0x80804020 is a colour whose truncation and rounding differ in most channels.
const ColourRow kColourRows[] = {
    {Format::R5G6B5,   0x80804020, 0x8204, 0x8204, 0xFF844121},
    {Format::R5G6B5,   0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF},
    {Format::R5G6B5,   0x000F0F0F, 0x0861, 0x1082, 0xFF101010},
    {Format::X1R5G5B5, 0x80804020, 0x4104, 0x4104, 0xFF844221},
    {Format::A1R5G5B5, 0x80804020, 0xC104, 0xC104, 0xFF844221},
    {Format::A1R5G5B5, 0x7F804020, 0x4104, 0x4104, 0x00844221},
    {Format::A4R4G4B4, 0x80804020, 0x8842, 0x8842, 0x88884422},
    {Format::A4R4G4B4, 0x08080808, 0x0000, 0x0000, 0x00000000},
    {Format::A4R4G4B4, 0x09090909, 0x0000, 0x1111, 0x11111111},
    {Format::R8G8B8,   0x80804020, 0x804020, 0x804020, 0xFF804020},
    {Format::X8R8G8B8, 0x80804020, 0x804020, 0x804020, 0xFF804020},
    {Format::A8R8G8B8, 0x80804020, 0x80804020, 0x80804020, 0x80804020},
};

TEST(PixelFormat, EncodesAndDecodesEachFormat) {
  for (const ColourRow& r : kColourRows) {
    SCOPED_TRACE(testing::Message() << "format " << int(r.format) << " colour " << std::hex << r.argb);
    EXPECT_EQ(encode(r.format, r.argb), r.truncated);
    EXPECT_EQ(encode_rounded(r.format, r.argb), r.rounded);
    EXPECT_EQ(decode(r.format, r.rounded), r.decoded);
    // Channels go in the order alpha, red, green, blue. The same colour given as fractions must
    // land on the rounded value, not the truncated one.
    const double argb[4] = {(r.argb >> 24) / 255.0, ((r.argb >> 16) & 0xFF) / 255.0,
                            ((r.argb >> 8) & 0xFF) / 255.0, (r.argb & 0xFF) / 255.0};
    EXPECT_EQ(encode_unit(r.format, argb), r.rounded);
  }
}

// Every stored value survives decode then either encode, for every colour format.
TEST(PixelFormat, StoredValuesRoundTrip) {
  for (Format f : {Format::R5G6B5, Format::X1R5G5B5, Format::A1R5G5B5, Format::A4R4G4B4,
                   Format::X8R8G8B8, Format::A8R8G8B8}) {
    // The unused bits of the X formats are cleared first: encoding writes them as zero, so a value
    // with them set could not come back equal.
    const uint32_t mask = f == Format::X1R5G5B5 ? 0x7FFF : (f == Format::X8R8G8B8 ? 0xFFFFFF : 0xFFFFFFFF);
    // 16-bit formats are walked completely. The 32-bit step is 0x03070707, which moves all four
    // bytes at once and gives 84 samples; ending one step early keeps raw within 32 bits.
    const uint32_t step = bytes_per_pixel(f) == 2 ? 1 : 0x010101 * 7 + 0x03000000;
    const uint32_t last = bytes_per_pixel(f) == 2 ? 0xFFFF : 0xFFFFFFFF - step;
    int failures = 0;
    // Five failures per format are enough to show a pattern without flooding the log.
    for (uint64_t raw = 0; raw <= last && failures < 5; raw += step) {
      const uint32_t stored = static_cast<uint32_t>(raw) & mask;
      const uint32_t c = decode(f, stored);
      double unit[4];
      decode_unit(f, stored, unit);
      // Truncation also returns the stored value because decoding leaves the original bits at the
      // top of each byte: a 5-bit 2 becomes 0x10, and 0x10>>3 is 2 again.
      if (encode(f, c) != stored || encode_rounded(f, c) != stored || encode_unit(f, unit) != stored) {
        ADD_FAILURE() << "format " << int(f) << " stored " << std::hex << stored;
        ++failures;
      }
    }
  }
}

// Rows decode as their pixels do, every 16-bit value and a spread of 32-bit ones.
TEST(PixelFormat, RowsDecodeAsPixels) {
  for (Format f : {Format::R5G6B5, Format::X1R5G5B5, Format::A4R4G4B4, Format::X8R8G8B8, Format::A8R8G8B8}) {
    const int bpp = bytes_per_pixel(f), n = 65536;
    std::vector<uint8_t> row(static_cast<size_t>(n) * bpp);
    // For 32-bit formats the product wraps modulo 2^32; the multiplier is odd, so the 65536 values
    // are all different and reach the high bytes too.
    for (int x = 0; x < n; ++x) store_raw(row.data() + x * bpp, f, bpp == 2 ? x : x * 0x9E3779B1u);
    std::vector<uint32_t> out(n);
    decode_row(f, row.data(), out.data(), n);
    int wrong = 0;
    // Mismatches are counted so that a broken row decoder gives one failure per format, not one
    // per pixel.
    for (int x = 0; x < n; ++x) wrong += out[x] != decode(f, load_raw(row.data() + x * bpp, f));
    EXPECT_EQ(wrong, 0) << "format " << int(f);
  }
}

TEST(PixelFormat, UnitChannelsClampAndIgnoreMissingAlpha) {
  // In the order alpha, red, green, blue: 2.0 clamps to 0xFF, -1.0 to 0, 0.5*255 = 127.5 rounds up
  // to 0x80, and NaN must become 0.
  const double over[4] = {2.0, -1.0, 0.5, std::nan("")};
  EXPECT_EQ(encode_unit(Format::A8R8G8B8, over), 0xFF008000u);
  double unit[4];
  decode_unit(Format::R5G6B5, 0xF800, unit);
  EXPECT_DOUBLE_EQ(unit[0], 1.0);  // no alpha bits: opaque
  EXPECT_DOUBLE_EQ(unit[1], 1.0);
  EXPECT_DOUBLE_EQ(unit[2], 0.0);
  // The exact fraction shows that no 8-bit step lies between: going through bytes would give
  // 130/255, about 0.510 instead of 0.508.
  decode_unit(Format::R5G6B5, 0x0400, unit);  // green 32 of 63
  EXPECT_DOUBLE_EQ(unit[2], 32.0 / 63.0);
}

TEST(PixelFormat, ThreeByteLayoutIsBlueGreenRed) {
  uint8_t bytes[3];
  // Encoding drops the alpha, and the lowest byte of 0x112233 is stored first.
  store_raw(bytes, Format::R8G8B8, encode(Format::R8G8B8, 0xFF112233));
  EXPECT_EQ(bytes[0], 0x33);
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_EQ(bytes[2], 0x11);
  EXPECT_EQ(load_raw(bytes, Format::R8G8B8), 0x112233u);
}

struct DepthRow {
  Format format;
  double depth;
  uint32_t stored;
};

// Halfway values round up: 0.5*65535 = 32767.5 is stored as 0x8000. Depths outside 0..1 go to the
// nearest end.
const DepthRow kDepthRows[] = {
    {Format::Z16, 0.0, 0},           {Format::Z16, 1.0, 0xFFFF},
    {Format::Z16, 0.5, 0x8000},      {Format::Z16, -0.25, 0},
    {Format::Z16, 7.0, 0xFFFF},      {Format::Z24X8, 0.5, 0x800000},
    {Format::Z24S8, 1.0, 0xFFFFFF},  {Format::Z32, 1.0, 0xFFFFFFFF},
    {Format::Z32, 0.25, 0x40000000},
};

TEST(PixelFormat, DepthEncodesToNearestStepAndClamps) {
  for (const DepthRow& r : kDepthRows) {
    SCOPED_TRACE(testing::Message() << "format " << int(r.format) << " depth " << r.depth);
    EXPECT_EQ(encode_depth(r.format, r.depth), r.stored);
    // Decoding can only return the clamped depth, so out-of-range rows are compared with 0 or 1
    // and not with their input.
    const double clamped = r.depth < 0 ? 0 : (r.depth > 1 ? 1 : r.depth);
    EXPECT_NEAR(decode_depth(r.format, r.stored), clamped, 1.0 / depth_max(r.format));
  }
  // NaN stays out of the table because both comparisons in the clamp above are false for it, and
  // EXPECT_NEAR fails on a NaN.
  EXPECT_EQ(encode_depth(Format::Z16, std::nan("")), 0u);
}

TEST(PixelFormat, DepthWriteKeepsStencil) {
  uint32_t pixel = 0xA5000000;
  // The image borrows the local variable as its single pixel, with a pitch of 4 bytes. Writing
  // depth 1 and then 0 sets and clears all 24 depth bits, so a write that spills into the top byte
  // shows either way.
  Image img{reinterpret_cast<uint8_t*>(&pixel), 4, 1, 1, Format::Z24S8};
  write_depth(img, 0, 0, 1.0);
  EXPECT_EQ(pixel, 0xA5FFFFFFu);
  write_depth(img, 0, 0, 0.0);
  EXPECT_EQ(pixel, 0xA5000000u);
  EXPECT_DOUBLE_EQ(read_depth(img, 0, 0), 0.0);
}

}  // namespace
}  // namespace raster
