// Built-in font and background images of the text tool.
// The data lives in fontdata.cpp, written by scripts/gen-fontdata.py; rerun it, do not edit.
#pragma once

#include <cstdint>

// Glyph tables, indexed by the character code taken as unsigned, in texture units
// (fractions of 256 texels). A code whose three entries are 0 has no glyph.
// U is the glyph's left edge, V its top edge (rows run upwards), Width its width.
extern const float fFontU[256];     // scalable font: 29-texel cells
extern const float fFontV[256];
extern const float fFontWidth[256];
extern const float fSmallU[256];    // small fixed font: 12-texel cells
extern const float fSmallV[256];
extern const float fSmallWidth[256];

// 256 rows of 256 coverage bytes, bottom row first. Only the top four bits of a byte
// reach the texture, and texture row r takes bitmap row r + 1.
constexpr int FONT_BITMAP_SIZE = 256;
extern const std::uint8_t bFontBitmap[FONT_BITMAP_SIZE * FONT_BITMAP_SIZE];

// Background images: a 16-byte "ZUBE" header, then 256 little-endian ARGB 4444 words
// (16 rows of 16, bottom row first) with the alpha nibble inverted (0 is opaque).
constexpr int BACKGROUND_IMAGE_BYTES = 16 + 16 * 16 * 2;
extern const std::uint8_t bFrameBevelTranslucent[BACKGROUND_IMAGE_BYTES]; // slot 1
extern const std::uint8_t bFramePlainTranslucent[BACKGROUND_IMAGE_BYTES]; // slot 2
extern const std::uint8_t bFrameBevelOpaque[BACKGROUND_IMAGE_BYTES];      // slot 3
extern const std::uint8_t bFramePlainOpaque[BACKGROUND_IMAGE_BYTES];      // slot 4
