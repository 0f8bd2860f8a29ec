/*
 * Checks the font bitmap, the glyph tables and the background images against the rules that
 * drawing depends on, then renders two PNG pictures for judging by eye. The glyph tests turn table
 * entries into bitmap cells through cellOf, while the picture tests read ink through textureLevel.
 * Both build in the same one-row shift between bitmap and texture, so a change to that shift has
 * to be made in both. The PNG helpers run from greyPng through chunk to crc32 and put32, and
 * writeFile stores the result. The tests share only constant data, so they can run in any order.
 */
#include "tools/text/data/fontdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Ties one font's three tables to the geometry of its drawn quad. The tops are the whole-texel V
// values a glyph may have, one for each band.
struct Font {
    const char* name;
    const float* u;
    const float* v;
    const float* width;
    std::vector<int> tops;
    double e, dv; // how far below V the drawn quad starts, and its height, in texture units
};

const Font scalableFont{"scalable", fFontU, fFontV, fFontWidth, {76, 106, 136, 166, 196, 226, 256},
                        0.004347826, 29.0 / 255.0};
const Font smallFont{"small", fSmallU, fSmallV, fSmallWidth, {12, 27, 42}, 0.0001, 12.0 / 255.0};

// Accepts 87 codes: 1 to 4, plus the 90 codes from 33 to 122 less the seven listed gaps. The glyph
// count expected further down depends on this list.
bool defined(int c)
{
    if (c >= 1 && c <= 4) return true;
    if (c < 33 || c > 122) return false;
    for (int missing : {35, 60, 62, 91, 93, 94, 96})
        if (c == missing) return false;
    return true;
}

// Rounds to the nearest whole texel because the tables hold four decimals: 0.5898 * 256 is 150.99,
// which must become 151 and not 150.
int texels(float f) { return static_cast<int>(std::lround(f * 256.0f)); }

struct Cell {
    int x0, x1, row0, row1; // columns [x0, x1), bitmap rows [row0, row1]
};

// The bitmap rows a drawn glyph shows: texture rows whose centres the quad's v range
// covers, each fed by the bitmap row above it.
Cell cellOf(const Font& f, int c)
{
    // For V = 1.0 in the scalable font, top is 254.89 and bottom 225.77. The covered row centres
    // then belong to texture rows 226 to 254, fed by bitmap rows 227 to 255, which makes 29 rows.
    double top = (f.v[c] - f.e) * 256.0, bottom = top - f.dv * 256.0;
    int firstRow = static_cast<int>(std::ceil(bottom - 0.5)), lastRow = static_cast<int>(std::floor(top - 0.5));
    return {texels(f.u[c]), texels(f.u[c] + f.width[c]), firstRow + 1, lastRow + 1};
}

TEST(Font, GlyphTablesMatchTheListedRows)
{
    struct Row {
        int code;
        float u, v, w, su, sv, sw;
    };
    // Exact comparison works here because these literals have the same four decimals as the
    // tables: 136 / 256 = 0.53125 is listed as 0.5313.
    const Row rows[] = {
        {1, 0.5898f, 0.2969f, 0.0898f, 0.8633f, 0.0469f, 0.0234f},
        {33, 0.6523f, 1.0000f, 0.0234f, 0.3867f, 0.1641f, 0.0195f},
        {48, 0.0039f, 0.8828f, 0.0664f, 0.5430f, 0.1641f, 0.0273f},
        {65, 0.0039f, 0.5313f, 0.0938f, 0.0078f, 0.0469f, 0.0273f},
        {97, 0.0039f, 0.7656f, 0.0664f, 0.0078f, 0.1055f, 0.0273f},
        {122, 0.9180f, 0.6484f, 0.0625f, 0.7891f, 0.1055f, 0.0273f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("code " + std::to_string(r.code));
        EXPECT_EQ(fFontU[r.code], r.u);
        EXPECT_EQ(fFontV[r.code], r.v);
        EXPECT_EQ(fFontWidth[r.code], r.w);
        EXPECT_EQ(fSmallU[r.code], r.su);
        EXPECT_EQ(fSmallV[r.code], r.sv);
        EXPECT_EQ(fSmallWidth[r.code], r.sw);
    }
}

TEST(Font, ExactlyTheDefinedCodesHaveGlyphsOnWholeTexelsInTheirBands)
{
    for (const Font* f : {&scalableFont, &smallFont}) {
        int count = 0;
        for (int c = 0; c < 256; ++c) {
            SCOPED_TRACE(std::string(f->name) + " code " + std::to_string(c));
            if (!defined(c)) {
                // Codes without a glyph must be zero in all three tables, not merely have no
                // width.
                EXPECT_EQ(f->u[c], 0.0f);
                EXPECT_EQ(f->v[c], 0.0f);
                EXPECT_EQ(f->width[c], 0.0f);
                continue;
            }
            ++count;
            EXPECT_GT(f->width[c], 0.0f);
            // Values are n / 256 written to four decimals.
            for (float x : {f->u[c], f->v[c], f->width[c]}) EXPECT_NEAR(x * 256.0f, texels(x), 0.02f);
            bool inBand = false;
            for (int top : f->tops) inBand |= texels(f->v[c]) == top;
            EXPECT_TRUE(inBand) << "top row " << texels(f->v[c]);
            Cell cell = cellOf(*f, c);
            EXPECT_GE(cell.x0, 0);
            EXPECT_LE(cell.x1, FONT_BITMAP_SIZE);
            EXPECT_GE(cell.row0, 1) << "bitmap row 0 never reaches the texture";
            EXPECT_LT(cell.row1, FONT_BITMAP_SIZE);
            EXPECT_EQ(cell.row1 - cell.row0 + 1, f == &scalableFont ? 29 : 12);
        }
        EXPECT_EQ(count, 87) << f->name;
    }
}

TEST(Font, EachGlyphHasInkInItsCellAndNoInkLiesOutsideTheCells)
{
    // Holds the code that claimed each bitmap texel, or -1 for none. Both fonts mark the same
    // array, so an overlap between a scalable and a small cell is caught too.
    std::vector<int> owner(FONT_BITMAP_SIZE * FONT_BITMAP_SIZE, -1);
    for (const Font* f : {&scalableFont, &smallFont})
        for (int c = 0; c < 256; ++c) {
            if (!defined(c)) continue;
            SCOPED_TRACE(std::string(f->name) + " code " + std::to_string(c));
            Cell cell = cellOf(*f, c);
            int visible = 0;
            for (int row = cell.row0; row <= cell.row1; ++row)
                for (int x = cell.x0; x < cell.x1; ++x) {
                    int& o = owner[row * FONT_BITMAP_SIZE + x];
                    EXPECT_EQ(o, -1) << "cells overlap at row " << row << ", column " << x;
                    o = c;
                    // Only the top four bits reach the texture.
                    visible += bFontBitmap[row * FONT_BITMAP_SIZE + x] >= 0x10;
                }
            EXPECT_GE(visible, 3);
        }
    int stray = 0;
    for (int i = 0; i < FONT_BITMAP_SIZE * FONT_BITMAP_SIZE; ++i)
        if (owner[i] < 0 && bFontBitmap[i] != 0 && ++stray <= 5)
            ADD_FAILURE() << "ink outside every cell at row " << i / FONT_BITMAP_SIZE << ", column " << i % FONT_BITMAP_SIZE;
    EXPECT_EQ(stray, 0);
}

TEST(Font, DigitsShareTheWidthOfZero)
{
    // Digits are drawn at their own width but spaced like a zero; equal cells keep columns tidy.
    for (int c = '1'; c <= '9'; ++c) {
        EXPECT_EQ(fFontWidth[c], fFontWidth['0']) << char(c);
        EXPECT_EQ(fSmallWidth[c], fSmallWidth['0']) << char(c);
    }
}

struct Background {
    const char* name;
    const std::uint8_t* data;
    bool bevel, opaque;
};

TEST(Font, BackgroundImagesHaveTheirHeaderAndAlphaRules)
{
    // The texels follow directly after these 16 bytes, which is why texel() below starts at offset
    // 16.
    const std::uint8_t header[16] = {'Z', 'U', 'B', 'E', 0x08, 0x02, 0, 0, 2, 9, 0, 0, 16, 0, 16, 0};
    const Background images[] = {
        {"slot 1", bFrameBevelTranslucent, true, false},
        {"slot 2", bFramePlainTranslucent, false, false},
        {"slot 3", bFrameBevelOpaque, true, true},
        {"slot 4", bFramePlainOpaque, false, true},
    };
    for (const Background& img : images) {
        SCOPED_TRACE(img.name);
        EXPECT_EQ(std::memcmp(img.data, header, 16), 0);
        auto texel = [&](int row, int col) {
            int k = 16 + 2 * (row * 16 + col);
            // Words are stored low byte first with the alpha nibble inverted. A stored 0x2FFF
            // becomes 0xDFFF, which is white with alpha 13.
            return (img.data[k] | img.data[k + 1] << 8) ^ 0xF000; // as uploaded
        };
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 16; ++col) {
                int t = texel(row, col), a = t >> 12, r = t >> 8 & 15, g = t >> 4 & 15, b = t & 15;
                EXPECT_TRUE(r == g && g == b) << "not grey at " << row << "," << col;
                // Distance to the nearest edge: 0 on the rim, 7 in the middle four texels.
                int ring = std::min({row, col, 15 - row, 15 - col});
                if (!img.bevel) {
                    EXPECT_EQ(t & 0xFFF, 0xFFF);
                }
                // In a translucent bevelled image only the outermost ring is required to be opaque
                // here. The next check starts at ring 5, so the alpha of rings 1 to 4 may change
                // without failing.
                if (img.opaque || (img.bevel && ring == 0)) {
                    EXPECT_EQ(a, 15) << row << "," << col;
                }
                if (!img.opaque && ring >= 5) {
                    EXPECT_EQ(a, 13) << row << "," << col;
                }
            }
        if (img.bevel) {
            // Grey rises ring by ring from a dark rim to a white centre.
            for (int ring = 1; ring < 8; ++ring)
                EXPECT_GE(texel(ring, 8) & 15, texel(ring - 1, 8) & 15) << "ring " << ring;
            EXPECT_LE(texel(0, 0) & 15, 6);
            EXPECT_EQ(texel(7, 7) & 0xFFF, 0xFFF);
        }
    }
}

// PNG writer for the artefact: stored (uncompressed) deflate blocks need no library.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0)
{
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        // The subtraction yields all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// PNG numbers and the zlib checksum are big-endian, so the highest byte goes first.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length field counts the data alone, while the checksum covers the four type letters as well.
// That is why body is assembled before the checksum is taken.
void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, crc32(body.data(), body.size()));
}

// Expects w * h bytes, top row first, with 0 as black.
std::vector<std::uint8_t> greyPng(int w, int h, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        // Each PNG row begins with a filter byte; 0 means the pixels are stored unchanged.
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // Adler-32 runs over the uncompressed bytes, filter bytes included, and must start with a = 1.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block has a 16-bit length, so longer data is split. The 640 x 150 sample gives 641
    // * 150 = 96150 bytes, hence blocks of 65535 and 30615.
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // Sets the final-block flag on the last block only; the length and its complement follow,
        // low byte first.
        z.push_back(at + n == raw.size());
        z.push_back(n & 0xFF);
        z.push_back(n >> 8);
        z.push_back(~n & 0xFF);
        z.push_back(~n >> 8 & 0xFF);
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    }
    put32(z, b << 16 | a);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // Bit depth 8 and colour type 0 (grey), then the standard compression and filter methods and
    // no interlacing.
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// ASSERT_NE needs a void function and leaves only this one, so the calling test carries on after a
// failed open, though it is marked as failed. The directory must already exist.
void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = std::string(TF_ARTEFACT_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    EXPECT_EQ(std::fclose(f), 0);
}

// Texture level (0 to 15) at texel (column, texture row), as the upload fills it.
int textureLevel(int x, int textureRow)
{
    // Bitmap row 0 is never read, and texture row 255 has no source row, so it comes out blank.
    int bitmapRow = textureRow + 1;
    return bitmapRow < FONT_BITMAP_SIZE ? bFontBitmap[bitmapRow * FONT_BITMAP_SIZE + x] >> 4 : 0;
}

TEST(Font, TexturePictureIsWrittenAsAnArtefact)
{
    // The whole texture the right way up, dark ink on white, three times enlarged.
    constexpr int scale = 3, side = FONT_BITMAP_SIZE * scale;
    std::vector<std::uint8_t> pixels(side * side);
    int inked = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Texture rows count upwards while PNG rows run downwards, hence the flip. Level 15
            // maps to 0 and level 0 to 255.
            int level = textureLevel(x / scale, FONT_BITMAP_SIZE - 1 - y / scale);
            pixels[y * side + x] = static_cast<std::uint8_t>(255 - level * 17);
            // Counts enlarged pixels, so one inked texel adds nine.
            inked += level > 0;
        }
    EXPECT_GT(inked, side * side / 20);
    writeFile("font-texture.png", greyPng(side, side, pixels));
}

TEST(Font, DrawnTextSampleIsWrittenAsAnArtefact)
{
    // Lines laid out the way the text tool draws them on a 640 x 480 target (point sampling),
    // so the spacing of both fonts can be judged by eye.
    constexpr int w = 640, h = 150;
    std::vector<std::uint8_t> pixels(w * h, 255);
    struct Line {
        const Font* font;
        const char* text;
    };
    const Line lines[] = {{&scalableFont, "OSSIVELA - Table fog"},
                          {&smallFont, "Density: 0.0123 EXP2 \x01\x02\x03\x04"},
                          {&scalableFont, "The quick brown fox jumps (1 of 5)!"},
                          {&smallFont, "fStart, fEnd: 1/exp(d*z) = 50%; @_?"}};
    int inked = 0;
    for (int n = 0; n < 4; ++n) {
        const Font& f = *lines[n].font;
        const bool scalable = &f == &scalableFont;
        const double G = 255.0, L = scalable ? 27.0 : 12.0; // size 1, or the small font
        double penX = 8, penY = 4 + n * 36;
        for (const char* p = lines[n].text; *p; ++p) {
            unsigned c = static_cast<unsigned char>(*p);
            // Space has no glyph, so its advance has to be supplied here.
            if (c == ' ') {
                penX += scalable ? 10 : 5;
                continue;
            }
            double du = f.width[c], gw = G * du, top = (f.v[c] - f.e) * 256.0, dv = f.dv * 256.0;
            for (int y = 0; y < L; ++y)
                for (int x = 0; x < gw; ++x) {
                    int px = static_cast<int>(penX) + x, py = static_cast<int>(penY) + y;
                    if (px >= w || py >= h) continue;
                    // Samples at pixel centres. The scalable font squeezes 29 texture rows into 27
                    // pixel rows, so two rows of each glyph are skipped.
                    double tu = f.u[c] * 256.0 + (x + 0.5) / gw * du * 256.0, tv = top - (y + 0.5) / L * dv;
                    int level = textureLevel(static_cast<int>(tu), static_cast<int>(std::floor(tv)));
                    // Keeps the darker value, because neighbouring glyphs can share a column: a
                    // zero is 16.93 pixels wide and fills 17 columns, but the pen moves on by only
                    // 16.93.
                    pixels[py * w + px] = static_cast<std::uint8_t>(std::min<int>(pixels[py * w + px], 255 - level * 17));
                    inked += level > 0;
                }
            penX += c >= '0' && c <= '9' ? G * f.width['0'] : gw;
        }
    }
    EXPECT_GT(inked, 1000);
    writeFile("font-sample.png", greyPng(w, h, pixels));
}

} // namespace
