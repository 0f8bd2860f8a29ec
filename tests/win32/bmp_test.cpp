// The BMP reader: the kinds it converts, the malformed files it refuses, and that no input
// makes it read outside its buffer.
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "fixture.h"
#include "platform/win32/bmp.h"

namespace {

// Stores the low byte first, as BMP fields are laid out: put16(v, 28, 24) leaves 18 00 in hex. The
// vector is not grown, so at + 1 must already lie inside it.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = (uint8_t)x;
  v[at + 1] = (uint8_t)(x >> 8);
}
// Four bytes, low byte first, with the same need for room at at + 3. Negative values come in as
// their two's complement, so a height of -3 is stored as FD FF FF FF.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (uint8_t)(x >> (8 * i));
}

// A file of w x h at bpp; pixel (x, y_from_top) = colour c(x, y) as B, G, R.
std::vector<uint8_t> make_bmp(int w, int h, int bpp, bool top_down = false) {
  int palette = bpp == 8 ? 256 : 0;
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, so 16 bytes for 15 of pixels.
  int stride = ((w * bpp + 31) / 32) * 4;
  uint32_t offset = 54 + 4 * palette;
  // The zero fill also sets the fields not written below: compression at 30, image size at 34 and
  // colour count at 46. The malformed-file tests overwrite these one at a time.
  std::vector<uint8_t> v(offset + (size_t)stride * h, 0);
  v[0] = 'B';
  v[1] = 'M';
  put32(v, 2, (uint32_t)v.size());
  put32(v, 10, offset);
  put32(v, 14, 40);
  put32(v, 18, (uint32_t)w);
  // A negative height is how a BMP says that its first stored row is the top one.
  put32(v, 22, (uint32_t)(top_down ? -h : h));
  put16(v, 26, 1);
  put16(v, 28, (uint32_t)bpp);
  for (int i = 0; i < palette; ++i) {  // grey ramp inverted: index i -> 255 - i
    v[54 + 4 * i] = v[55 + 4 * i] = v[56 + 4 * i] = (uint8_t)(255 - i);
  }
  for (int y = 0; y < h; ++y) {
    // y counts from the top, so in a bottom-up file of 3 rows y = 0 goes to stored row 2.
    int row = top_down ? y : h - 1 - y;
    uint8_t* p = v.data() + offset + (size_t)row * stride;
    for (int x = 0; x < w; ++x) {
      if (bpp == 8) {
        // A 4 x 2 image uses indices 0 to 3 and 10 to 13; RefusesBadPalettes depends on some of
        // them being above 7.
        p[x] = (uint8_t)(x + 10 * y);
      } else {
        uint8_t* px = p + x * (bpp / 8);
        // The channels follow different formulas, so swapped channels or flipped rows show up:
        // pixel (4, 2) is 5, 3, 8.
        px[0] = (uint8_t)(x + 1);
        px[1] = (uint8_t)(y + 1);
        px[2] = (uint8_t)(x * y);
        // A nonzero fourth byte, so that a decoder copying it into the 24-bit output would give
        // wrong pixels.
        if (bpp == 32) px[3] = 0xAA;
      }
    }
  }
  return v;
}

// Pixel (x, y from the top) of a decoded image.
const uint8_t* at(const win32::bmp::Image& img, int x, int y) {
  // Decoded rows are bottom-up whatever the source order: with 3 rows of stride 16, the top row
  // starts at byte 32. The pointer is into img.bits, so it is valid only while img is alive and
  // unchanged.
  return img.bits.data() + (size_t)(img.height - 1 - y) * img.stride + 3 * x;
}

}  // namespace

TEST(Bmp, ConvertsEveryAcceptedKindTo24BitBottomUp) {
  struct Case {
    int bpp;
    bool top_down;
  } cases[] = {{24, false}, {24, true}, {32, false}, {32, true}};
  for (const Case& c : cases) {
    // Labels a failure with both parameters in one number: 241 is 24 bits top-down, 320 is 32 bits
    // bottom-up.
    SCOPED_TRACE(c.bpp * 10 + c.top_down);
    std::vector<uint8_t> f = make_bmp(5, 3, c.bpp, c.top_down);
    win32::bmp::Image img;
    ASSERT_EQ(win32::bmp::decode(f.data(), f.size(), &img), win32::bmp::BMP_OK);
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.stride, 16);  // 15 bytes padded to 4
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(at(img, x, y)[0], x + 1);
        EXPECT_EQ(at(img, x, y)[1], y + 1);
        EXPECT_EQ(at(img, x, y)[2], x * y);
      }
  }
  std::vector<uint8_t> f = make_bmp(4, 2, 8);
  win32::bmp::Image img;
  ASSERT_EQ(win32::bmp::decode(f.data(), f.size(), &img), win32::bmp::BMP_OK);
  EXPECT_EQ(at(img, 3, 1)[0], 255 - 13);  // index 3 + 10 through the palette
}

// The headers the frame dumps write: the reader takes them with any row padding, and their
// sizes are the file's.
TEST(Bmp, Header24IsReadBackAsWritten) {
  // The widths give 1, 3, 1 and 0 bytes of row padding.
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {5, 7}, {640, 3}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::vector<uint8_t> made = make_bmp(w, h, 24);
    std::vector<uint8_t> file(win32::bmp::HEADER_24_SIZE);
    win32::bmp::header_24(w, h, file.data());
    // Skipping 54 bytes leaves just the pixels, since a 24-bit file from make_bmp has no palette.
    file.insert(file.end(), made.begin() + 54, made.end());
    // The top byte is widened to unsigned before the shift, because shifting it as an int could
    // reach the sign bit.
    const uint32_t size = file[2] | file[3] << 8 | file[4] << 16 | (uint32_t)file[5] << 24;
    const uint32_t image = file[34] | file[35] << 8 | file[36] << 16 | (uint32_t)file[37] << 24;
    EXPECT_EQ(size, file.size());
    EXPECT_EQ(image, file.size() - win32::bmp::HEADER_24_SIZE);
    win32::bmp::Image got, want;
    ASSERT_EQ(win32::bmp::decode(file.data(), file.size(), &got), win32::bmp::BMP_OK);
    ASSERT_EQ(win32::bmp::decode(made.data(), made.size(), &want), win32::bmp::BMP_OK);
    EXPECT_EQ(got.width, w);
    EXPECT_EQ(got.height, h);
    EXPECT_EQ(got.bits, want.bits);
  }
}

// Each case spoils one aspect of a valid 102-byte file (54 of headers, 3 rows of 16), so the
// expected result can be put down to that change. For instance, a stated file size of 103 runs
// past the data, while 60 contradicts the 48 bytes of pixels.
TEST(Bmp, RefusesMalformedFiles) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
    win32::bmp::Result want;
  } cases[] = {
      {"empty", [](std::vector<uint8_t>& v) { v.clear(); }, win32::bmp::BMP_TRUNCATED},
      {"not BM", [](std::vector<uint8_t>& v) { v[1] = 'X'; }, win32::bmp::BMP_NOT_BMP},
      {"header cut", [](std::vector<uint8_t>& v) { v.resize(30); }, win32::bmp::BMP_TRUNCATED},
      {"pixels cut", [](std::vector<uint8_t>& v) { v.resize(v.size() - 1); }, win32::bmp::BMP_TRUNCATED},
      {"file size too big", [](std::vector<uint8_t>& v) { put32(v, 2, (uint32_t)v.size() + 1); }, win32::bmp::BMP_TRUNCATED},
      {"file size too small", [](std::vector<uint8_t>& v) { put32(v, 2, 60); }, win32::bmp::BMP_BAD_HEADER},
      {"image size lies", [](std::vector<uint8_t>& v) { put32(v, 34, 4); }, win32::bmp::BMP_BAD_HEADER},
      {"offset past end", [](std::vector<uint8_t>& v) { put32(v, 10, 0xFFFFFFF0u); }, win32::bmp::BMP_TRUNCATED},
      {"offset inside header", [](std::vector<uint8_t>& v) { put32(v, 10, 20); }, win32::bmp::BMP_BAD_HEADER},
      {"header size absurd", [](std::vector<uint8_t>& v) { put32(v, 14, 0x7FFFFFFF); }, win32::bmp::BMP_BAD_HEADER},
      {"core header", [](std::vector<uint8_t>& v) { put32(v, 14, 12); }, win32::bmp::BMP_UNSUPPORTED},
      {"zero width", [](std::vector<uint8_t>& v) { put32(v, 18, 0); }, win32::bmp::BMP_TOO_LARGE},
      {"negative width", [](std::vector<uint8_t>& v) { put32(v, 18, (uint32_t)-5); }, win32::bmp::BMP_TOO_LARGE},
      {"absurd height", [](std::vector<uint8_t>& v) { put32(v, 22, 0x40000000); }, win32::bmp::BMP_TOO_LARGE},
      {"most negative height", [](std::vector<uint8_t>& v) { put32(v, 22, 0x80000000u); }, win32::bmp::BMP_TOO_LARGE},
      {"huge both ways", [](std::vector<uint8_t>& v) { put32(v, 18, 16000); put32(v, 22, 16000); }, win32::bmp::BMP_TOO_LARGE},
      {"two planes", [](std::vector<uint8_t>& v) { put16(v, 26, 2); }, win32::bmp::BMP_BAD_HEADER},
      {"1 bit", [](std::vector<uint8_t>& v) { put16(v, 28, 1); }, win32::bmp::BMP_UNSUPPORTED},
      {"16 bits", [](std::vector<uint8_t>& v) { put16(v, 28, 16); }, win32::bmp::BMP_UNSUPPORTED},
      {"RLE", [](std::vector<uint8_t>& v) { put32(v, 30, 1); }, win32::bmp::BMP_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = make_bmp(5, 3, 24);
    c.spoil(f);
    win32::bmp::Image img;
    // A marker the file's own width of 5 cannot produce, to show whether a failed decode wrote to
    // the image.
    img.width = 77;
    EXPECT_EQ(win32::bmp::decode(f.data(), f.size(), &img), c.want) << c.what;
    EXPECT_EQ(img.width, 77) << c.what << ": output touched on failure";
  }
}

TEST(Bmp, RefusesBadPalettes) {
  std::vector<uint8_t> f = make_bmp(4, 2, 8);
  put32(f, 46, 300);  // more colours than 8 bits can index
  win32::bmp::Image img;
  EXPECT_EQ(win32::bmp::decode(f.data(), f.size(), &img), win32::bmp::BMP_BAD_HEADER);
  f = make_bmp(4, 2, 8);
  // The pixel offset stays where it was, so the headers still agree with the file and only the
  // pixel values are out of range.
  put32(f, 46, 8);  // 8 colours, but pixels use indices up to 13
  EXPECT_EQ(win32::bmp::decode(f.data(), f.size(), &img), win32::bmp::BMP_BAD_PIXEL);
}

// Every truncation and thousands of random byte changes: decode answers without reading
// outside the buffer (each input is an exact-size heap copy, so a sanitizer build would see
// an overrun), and whatever it accepts is self-consistent.
TEST(Bmp, SurvivesTruncatedAndMutatedInput) {
  // A fixed seed repeats the same mutations on every run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  std::vector<std::vector<uint8_t>> seeds = {make_bmp(7, 5, 24), make_bmp(6, 3, 8),
                                             make_bmp(3, 4, 32, true)};
  for (const auto& seed : seeds) {
    // Stops one byte short of the whole file, so every length tried must be refused, including 0.
    for (size_t n = 0; n < seed.size(); ++n) {
      std::vector<uint8_t> cut(seed.begin(), seed.begin() + (long)n);
      win32::bmp::Image img;
      EXPECT_NE(win32::bmp::decode(cut.data(), cut.size(), &img), win32::bmp::BMP_OK) << n;
    }
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> m = seed;
      int changes = 1 + (int)(rng() % 4);
      // Aims at the first 60 bytes, the headers and a little beyond, where changes affect parsing
      // most. The second modulo keeps the index in range should a seed be shorter than 60.
      for (int i = 0; i < changes; ++i) m[rng() % 60 % m.size()] = (uint8_t)rng();
      win32::bmp::Image img;
      // A mutation may be harmless or even rewrite the same value, so success is allowed but its
      // result must be consistent.
      if (win32::bmp::decode(m.data(), m.size(), &img) == win32::bmp::BMP_OK) {
        ASSERT_GT(img.width, 0);
        ASSERT_GT(img.height, 0);
        ASSERT_EQ(img.bits.size(), (size_t)img.stride * img.height);
        // Greater is allowed because of padding: 7 pixels need 21 bytes but take a stride of 24.
        ASSERT_GE(img.stride, img.width * 3);
      }
    }
  }
}

TEST_F(Win32Test, LoadImageFromResourcesAndFiles) {
  HINSTANCE inst = GetModuleHandleA(nullptr);
  // By name without regard to case, and by number in both spellings.
  const LPCSTR names[] = {"bmp_tile", "BMP_TILE", MAKEINTRESOURCEA(102), "#102"};
  for (LPCSTR name : names) {
    HBITMAP b = (HBITMAP)LoadImageA(inst, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    ASSERT_NE(b, nullptr);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), (int)sizeof(BITMAP));
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmWidthBytes, 12);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // With two rows stored bottom-up, one stride past the start is the top row.
    const uint8_t* top_left = (const uint8_t*)bm.bmBits + bm.bmWidthBytes;  // bottom-up
    EXPECT_EQ(top_left[0], 200);  // blue
    EXPECT_EQ(top_left[2], 0);    // red of x = 0
    EXPECT_TRUE(DeleteObject(b));
  }
  EXPECT_EQ(LoadImageA(inst, "NO_SUCH", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION), nullptr);
  // Without LR_LOADFROMFILE the string is looked up as a resource name, not as a path.
  EXPECT_EQ(LoadImageA(inst, "tile.bmp", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION), nullptr);
  EXPECT_NE(LoadIconA(inst, MAKEINTRESOURCEA(101)), nullptr);
  EXPECT_EQ(LoadIconA(inst, MAKEINTRESOURCEA(103)), nullptr);

  std::string dir = ::testing::TempDir() + "w32bmp";
  std::string cmd = "mkdir -p " + dir + "/Textures";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<uint8_t> f = make_bmp(2, 2, 32);
  FILE* out = std::fopen((dir + "/Textures/Leaf.bmp").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
  // Differs from the path on disk in both separators and case, so loading it exercises both
  // translations.
  std::string win = dir + "\\TEXTURES\\LEAF.BMP";
  HBITMAP b = (HBITMAP)LoadImageA(nullptr, win.c_str(), IMAGE_BITMAP, 0, 0,
                                  LR_CREATEDIBSECTION | LR_LOADFROMFILE);
  ASSERT_NE(b, nullptr);
  BITMAP bm;
  GetObjectA(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(GetObjectA(b, 4, &bm), 0);  // too small a buffer
  DeleteObject(b);
  // Holds only if every bitmap loaded above was deleted and the failed loads left none behind.
  EXPECT_EQ(win32::observe::live_objects().bitmaps, 0);

  // The same path loaded successfully just before, so a null handle now comes from the armed rule
  // and not from the file.
  machine::fault::Rule r;
  r.op = "LoadImageA";
  r.result = 1;
  r.name = "LEAF";
  ASSERT_TRUE(machine::fault::arm(r));
  EXPECT_EQ(LoadImageA(nullptr, win.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}
