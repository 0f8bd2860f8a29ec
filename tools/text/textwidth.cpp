// Text measure in virtual units, the same advance the glyph drawing gives (times fScaleX).
#include "tools/text/glyphon.h"

#include "tools/text/data/fontdata.h"

float D3DTGlyphonGetTextWidth(float fSize, const char* pszText) {
  if (!pszText) return 0.0f;
  const bool bScalable = fSize >= 0.0f;
  float fWidth = 0.0f;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText); *p; ++p) {
    unsigned c = *p;
    if (c == ' ') {
      fWidth += bScalable ? fSize * 10.0f : 5.0f;
      continue;
    }
    if (c >= '0' && c <= '9') c = '0';  // digits are spaced like a zero
    fWidth += bScalable ? (fSize * 255.0f) * fFontWidth[c] : fSmallWidth[c] * 255.0f;
  }
  return fWidth;
}
