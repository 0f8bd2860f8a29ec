// Writes tools/text/data/fontdata.cpp: the text tool's font bitmap, its six glyph tables
// and the four background images. Built and run by scripts/gen-fontdata.sh.
//
// The scalable font is DejaVu Sans Bold and the small fixed font DejaVu Sans Mono Bold,
// rendered by FreeType with the fonts' own hinting; the four key pictograms are drawn here.
// Glyph cells are whole texels, so every table value is n / 256.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int SIZE = 256;

// Top-down work canvas; written out bottom row first.
std::uint8_t canvas[SIZE][SIZE];

struct Glyph {
    int x = 0, top = 0, width = 0; // texels; top is the bitmap row of the cell's top
};
Glyph scalable[256], small[256];

// Scalable cells span bitmap rows top-29 .. top-1, small cells top-11 .. top.
constexpr int SCALABLE_ROWS = 29;
constexpr int SMALL_ROWS = 12;
int scalableCellY(int top) { return SIZE - top; }    // canvas row of the cell's first row
int smallCellY(int top) { return SIZE - 1 - top; }

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "gen-fontdata: %s\n", why.c_str());
    std::exit(1);
}

// Rendered ink of one glyph, as a small top-down coverage image with its baseline offset.
struct Ink {
    int w = 0, h = 0, left = 0, top = 0; // top: rows above the baseline
    std::vector<std::uint8_t> px;
};

Ink render(FT_Face face, unsigned code, double squeeze)
{
    FT_Matrix m{static_cast<FT_Fixed>(std::lround(squeeze * 65536.0)), 0, 0, 0x10000};
    FT_Set_Transform(face, squeeze < 1.0 ? &m : nullptr, nullptr);
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
        fail("cannot render code " + std::to_string(code));
    const FT_Bitmap& b = face->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY) fail("unexpected pixel mode");
    // Trim to the columns that hold ink, so cell widths follow the visible glyph.
    int x0 = static_cast<int>(b.width), x1 = -1;
    for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x)
            if (b.buffer[y * b.pitch + x] >= 16) {
                x0 = std::min(x0, static_cast<int>(x));
                x1 = std::max(x1, static_cast<int>(x));
            }
    Ink ink;
    if (x1 < 0) fail("no ink for code " + std::to_string(code));
    ink.w = x1 - x0 + 1;
    ink.h = static_cast<int>(b.rows);
    ink.left = face->glyph->bitmap_left + x0;
    ink.top = face->glyph->bitmap_top;
    ink.px.resize(ink.w * ink.h);
    for (int y = 0; y < ink.h; ++y)
        for (int x = 0; x < ink.w; ++x) ink.px[y * ink.w + x] = b.buffer[y * b.pitch + x0 + x];
    return ink;
}

// Copies ink into the canvas, clipped to the cell so nothing spills into a neighbour.
void stamp(const Ink& ink, int cellX, int cellY, int cellW, int cellH, int baseline, int x)
{
    for (int y = 0; y < ink.h; ++y) {
        int cy = cellY + baseline - ink.top + y;
        if (cy < cellY || cy >= cellY + cellH) continue;
        for (int i = 0; i < ink.w; ++i) {
            int cx = x + i;
            if (cx < cellX || cx >= cellX + cellW) continue;
            canvas[cy][cx] = std::max(canvas[cy][cx], ink.px[y * ink.w + i]);
        }
    }
}

// Scalable font ------------------------------------------------------------------------

constexpr int SCALABLE_PX = 26;
constexpr int SCALABLE_BASELINE = 21; // rows from the cell's top
constexpr int SCALABLE_PAD = 2;       // texels of spacing added to the ink width

Ink scalableInk(FT_Face face, unsigned code, int maxInk)
{
    Ink ink = render(face, code, 1.0);
    if (ink.w > maxInk) ink = render(face, code, static_cast<double>(maxInk) / ink.w);
    if (ink.w > maxInk) ink = render(face, code, static_cast<double>(maxInk - 1) / ink.w);
    return ink;
}

struct Band {
    int top;
    int x = 1;
};

void placeScalable(FT_Face face, Band& band, unsigned code, int fixedWidth = 0, int atX = 0)
{
    if (atX) {
        if (band.x > atX) fail("band overflows before code " + std::to_string(code));
        band.x = atX;
    }
    Ink ink = scalableInk(face, code, fixedWidth ? fixedWidth : 40);
    int w = fixedWidth ? fixedWidth : ink.w + SCALABLE_PAD;
    if (band.x + w > SIZE - 1) fail("band full at code " + std::to_string(code));
    int y = scalableCellY(band.top);
    stamp(ink, band.x, y, w, SCALABLE_ROWS, SCALABLE_BASELINE, band.x + (w - ink.w) / 2);
    scalable[code] = {band.x, band.top, w};
    band.x += w + 1;
}

// Small font ---------------------------------------------------------------------------

constexpr int SMALL_PX = 11;
constexpr int SMALL_BASELINE = 9;
constexpr int SMALL_PITCH = 8;

void placeSmall(FT_Face face, int top, int slotX, unsigned code)
{
    bool narrow = code == '!';
    int w = narrow ? 5 : 7;
    int x = slotX;
    Ink ink = render(face, code, 1.0);
    if (ink.w > w) ink = render(face, code, static_cast<double>(w) / ink.w);
    if (ink.w > w) fail("small glyph too wide: " + std::to_string(code));
    stamp(ink, x, smallCellY(top), w, SMALL_ROWS, SMALL_BASELINE, x + (w - ink.w) / 2);
    small[code] = {x, top, w};
}

// Key pictograms -------------------------------------------------------------------------

// Coverage of a polygon over one texel, from 8 x 8 samples.
void fillPolygon(int ox, int oy, const std::vector<std::pair<double, double>>& pts, int maxX, int maxY)
{
    for (int y = 0; y < maxY; ++y)
        for (int x = 0; x < maxX; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 8; ++sy)
                for (int sx = 0; sx < 8; ++sx) {
                    double px = x + (sx + 0.5) / 8.0, py = y + (sy + 0.5) / 8.0;
                    bool in = false;
                    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                        auto [xi, yi] = pts[i];
                        auto [xj, yj] = pts[j];
                        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
                    }
                    hits += in;
                }
            auto& c = canvas[oy + y][ox + x];
            c = static_cast<std::uint8_t>(std::min(255, c + hits * 255 / 64));
        }
}

void rect(int ox, int oy, double x0, double y0, double x1, double y1, int w, int h)
{
    fillPolygon(ox, oy, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, w, h);
}

// Symbols: 0 left arrow (back), 1 right arrow (next), 2 page (show or hide), 3 cross (quit).
void symbol(int which, int ox, int oy, double cx, double cy, double r, int w, int h)
{
    switch (which) {
    case 0: fillPolygon(ox, oy, {{cx - r, cy}, {cx + r, cy - r}, {cx + r, cy + r}}, w, h); break;
    case 1: fillPolygon(ox, oy, {{cx + r, cy}, {cx - r, cy + r}, {cx - r, cy - r}}, w, h); break;
    case 2:
        rect(ox, oy, cx - r, cy - r, cx + r, cy - r + 1.5, w, h);
        rect(ox, oy, cx - r, cy + r - 1.5, cx + r, cy + r, w, h);
        rect(ox, oy, cx - r, cy - r + 1.5, cx - r + 1.5, cy + r - 1.5, w, h);
        rect(ox, oy, cx + r - 1.5, cy - r + 1.5, cx + r, cy + r - 1.5, w, h);
        break;
    default: {
        double t = 1.0;
        fillPolygon(ox, oy, {{cx - r, cy - r + t}, {cx - r + t, cy - r}, {cx + r, cy + r - t}, {cx + r - t, cy + r}}, w, h);
        fillPolygon(ox, oy, {{cx + r - t, cy - r}, {cx + r, cy - r + t}, {cx - r + t, cy + r}, {cx - r, cy + r - t}}, w, h);
    }
    }
}

void scalablePictogram(FT_Face label, Band& band, unsigned code, const char* text, int sym)
{
    constexpr int W = 23;
    int ox = band.x, oy = scalableCellY(band.top);
    // Key cap: an outline 2 texels thick, label inside, symbol under it.
    rect(ox, oy, 0.5, 1, W - 0.5, 2.5, W, SCALABLE_ROWS);
    rect(ox, oy, 0.5, 15.5, W - 0.5, 17, W, SCALABLE_ROWS);
    rect(ox, oy, 0.5, 2.5, 2, 15.5, W, SCALABLE_ROWS);
    rect(ox, oy, W - 2, 2.5, W - 0.5, 15.5, W, SCALABLE_ROWS);
    std::vector<Ink> parts;
    int inkWidth = 0;
    for (const char* p = text; *p; ++p) {
        parts.push_back(render(label, static_cast<unsigned char>(*p), 1.0));
        inkWidth += parts.back().w;
    }
    // Letters one texel apart where they fit, else touching.
    int gap = inkWidth + static_cast<int>(parts.size()) - 1 <= W - 4 ? 1 : 0;
    int total = inkWidth + gap * (static_cast<int>(parts.size()) - 1);
    if (total > W - 4) fail("pictogram label too wide: " + std::to_string(total));
    int x = ox + (W - total) / 2;
    for (const Ink& ink : parts) {
        stamp(ink, ox + 2, oy + 3, W - 4, 12, 10, x);
        x += ink.w + gap;
    }
    symbol(sym, ox, oy, W / 2.0, 23.0, 4.5, W, SCALABLE_ROWS);
    scalable[code] = {band.x, band.top, W};
    band.x += W + 1;
}

// 3 x 5 figures for the small key caps, rows top to bottom.
const char* const tinyLabel[4][5] = {
    {".#.", "##.", ".#.", ".#.", "###"},
    {"##.", "..#", ".#.", "#..", "###"},
    {"##.", "..#", ".#.", "..#", "##."},
    {"###", "#..", "##.", "#..", "###"},
};
const char* const tinySymbol[4][5] = {
    {"....#.", "..###.", "######", "..###.", "....#."},
    {".#....", ".###..", "######", ".###..", ".#...."},
    {"######", "#....#", "#....#", "#....#", "######"},
    {"#....#", ".#..#.", "..##..", ".#..#.", "#....#"},
};

void smallPictogram(int top, int x, unsigned code, int n)
{
    int oy = smallCellY(top);
    auto set = [&](int cx, int cy) { canvas[oy + cy][x + cx] = 255; };
    for (int i = 0; i < 6; ++i) { set(i, 0); set(i, 6); }
    for (int j = 1; j < 6; ++j) { set(0, j); set(5, j); }
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 3; ++i)
            if (tinyLabel[n][j][i] == '#') set(i + 1, j + 1);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            if (tinySymbol[n][j][i] == '#') set(i, j + 7);
    small[code] = {x, top, 6};
}

// Background images ----------------------------------------------------------------------

std::vector<std::uint8_t> backgroundImage(bool bevel, bool opaque)
{
    std::vector<std::uint8_t> out = {'Z', 'U', 'B', 'E', 8, 2, 0, 0, 2, 9, 0, 0, 16, 0, 16, 0};
    static const int grey[6] = {4, 7, 10, 12, 14, 15};
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 16; ++col) {
            int d = std::min({row, col, 15 - row, 15 - col});
            int level = bevel ? grey[std::min(d, 5)] : 15;
            // The rim stays opaque; the centre takes the window's translucency.
            int alpha = opaque || (bevel && d < 3) ? 15 : 13;
            unsigned word = static_cast<unsigned>((15 - alpha) << 12 | level << 8 | level << 4 | level);
            out.push_back(static_cast<std::uint8_t>(word & 0xFF));
            out.push_back(static_cast<std::uint8_t>(word >> 8));
        }
    return out;
}

// Output ---------------------------------------------------------------------------------

// Four decimals, halves rounded up, from an exact texel count.
std::string texels(int n)
{
    int q = (n * 20000 + 256) / 512;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%04df", q / 10000, q % 10000);
    return buf;
}

void writeTable(FILE* f, const char* name, const Glyph* g, int which)
{
    std::fprintf(f, "const float %s[256] = {\n", name);
    for (int c = 0; c < 256; ++c) {
        int n = which == 0 ? g[c].x : which == 1 ? g[c].top : g[c].width;
        if (!g[c].width) n = 0;
        std::fprintf(f, "%s%s,%s", c % 8 ? " " : "    ", texels(n).c_str(), c % 8 == 7 ? "\n" : "");
    }
    std::fprintf(f, "};\n\n");
}

void writeBytes(FILE* f, const char* name, const char* size, const std::vector<std::uint8_t>& b)
{
    std::fprintf(f, "const std::uint8_t %s[%s] = {\n", name, size);
    for (std::size_t i = 0; i < b.size(); ++i)
        std::fprintf(f, "%s0x%02x,%s", i % 16 ? " " : "    ", b[i], i % 16 == 15 || i + 1 == b.size() ? "\n" : "");
    std::fprintf(f, "};\n\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: gen-fontdata <DejaVuSans-Bold.ttf> <DejaVuSansMono-Bold.ttf> <out.cpp>\n");
        return 2;
    }
    FT_Library lib;
    FT_Face sans, mono, label;
    if (FT_Init_FreeType(&lib)) fail("FreeType will not start");
    if (FT_New_Face(lib, argv[1], 0, &sans) || FT_New_Face(lib, argv[1], 0, &label)) fail(std::string("cannot open ") + argv[1]);
    if (FT_New_Face(lib, argv[2], 0, &mono)) fail(std::string("cannot open ") + argv[2]);
    FT_Set_Pixel_Sizes(sans, 0, SCALABLE_PX);
    FT_Set_Pixel_Sizes(label, 0, 10);
    FT_Set_Pixel_Sizes(mono, 0, SMALL_PX);

    // Scalable font: seven bands, tops 256 down to 76. The first glyph of some bands
    // and a few glyphs are pinned to their stored places and widths.
    Band b256{256}, b226{226}, b196{196}, b166{166}, b136{136}, b106{106}, b76{76};
    for (unsigned c : std::string("$%&'()*+")) placeScalable(sans, b256, c);
    placeScalable(sans, b256, '!', 6, 167);
    for (unsigned c : std::string(",-./")) placeScalable(sans, b256, c);
    for (unsigned c = '0'; c <= '9'; ++c) placeScalable(sans, b226, c, 17, c == '0' ? 1 : 0);
    for (unsigned c : std::string("@\\_")) placeScalable(sans, b226, c);
    placeScalable(sans, b196, 'a', 17, 1);
    unsigned c = 'b';
    for (; c < 'z'; ++c) {
        Ink probe = scalableInk(sans, c, 40);
        if (b196.x + probe.w + SCALABLE_PAD > SIZE - 1) break;
        placeScalable(sans, b196, c);
    }
    for (; c < 'z'; ++c) placeScalable(sans, b166, c);
    placeScalable(sans, b166, 'z', 16, 235);
    placeScalable(sans, b136, 'A', 24, 1);
    for (c = 'B'; c <= 'Z'; ++c) {
        Ink probe = scalableInk(sans, c, 40);
        if (b136.x + probe.w + SCALABLE_PAD > SIZE - 1) break;
        placeScalable(sans, b136, c);
    }
    for (; c <= 'Z'; ++c) {
        Ink probe = scalableInk(sans, c, 40);
        if (b106.x + probe.w + SCALABLE_PAD > SIZE - 1) break;
        placeScalable(sans, b106, c);
    }
    for (; c <= 'Z'; ++c) placeScalable(sans, b76, c);
    for (unsigned c : std::string("\":;=?")) placeScalable(sans, b76, c);
    b76.x = 151;
    const char* keyText[4] = {"F1", "F2", "F3", "Esc"};
    for (int k = 0; k < 4; ++k) scalablePictogram(label, b76, 1 + k, keyText[k], k);

    // Small fixed font: three bands, tops 12, 27 and 42, 8-texel slots.
    for (c = 'A'; c <= 'Z'; ++c) placeSmall(mono, 12, 2 + (c - 'A') * SMALL_PITCH, c);
    for (int k = 0; k < 4; ++k) smallPictogram(12, 221 + k * SMALL_PITCH, 1 + k, k);
    for (c = 'a'; c <= 'z'; ++c) placeSmall(mono, 27, 2 + (c - 'a') * SMALL_PITCH, c);
    const std::string punctuation = std::string("$%&'()*+,-./") + "!" + "\":;=" + "0123456789" + "?@\\_";
    for (std::size_t i = 0; i < punctuation.size(); ++i)
        placeSmall(mono, 42, 3 + static_cast<int>(i) * SMALL_PITCH, static_cast<unsigned char>(punctuation[i]));

    std::vector<std::uint8_t> bitmap;
    for (int row = 0; row < SIZE; ++row)
        for (int x = 0; x < SIZE; ++x) bitmap.push_back(canvas[SIZE - 1 - row][x]);

    FILE* f = std::fopen(argv[3], "wb");
    if (!f) fail(std::string("cannot write ") + argv[3]);
    std::fprintf(f, "// Generated by scripts/gen-fontdata.sh (scripts/gen-fontdata.cpp); rerun it, do not edit.\n");
    std::fprintf(f, "// Glyphs rendered from DejaVu Sans Bold and DejaVu Sans Mono Bold (see NOTICE).\n");
    std::fprintf(f, "#include \"tools/text/data/fontdata.h\"\n\n");
    writeTable(f, "fFontU", scalable, 0);
    writeTable(f, "fFontV", scalable, 1);
    writeTable(f, "fFontWidth", scalable, 2);
    writeTable(f, "fSmallU", small, 0);
    writeTable(f, "fSmallV", small, 1);
    writeTable(f, "fSmallWidth", small, 2);
    writeBytes(f, "bFontBitmap", "FONT_BITMAP_SIZE * FONT_BITMAP_SIZE", bitmap);
    writeBytes(f, "bFrameBevelTranslucent", "BACKGROUND_IMAGE_BYTES", backgroundImage(true, false));
    writeBytes(f, "bFramePlainTranslucent", "BACKGROUND_IMAGE_BYTES", backgroundImage(false, false));
    writeBytes(f, "bFrameBevelOpaque", "BACKGROUND_IMAGE_BYTES", backgroundImage(true, true));
    writeBytes(f, "bFramePlainOpaque", "BACKGROUND_IMAGE_BYTES", backgroundImage(false, true));
    if (std::fclose(f) != 0) fail(std::string("cannot finish ") + argv[3]);
    FT_Done_Face(sans);
    FT_Done_Face(label);
    FT_Done_Face(mono);
    FT_Done_FreeType(lib);
    return 0;
}
