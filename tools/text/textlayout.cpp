// Where each piece of a window is drawn, as a list of calls to the drawing primitives.
// Kept apart from the primitives so the layout can be checked without a device.
#include "tools/text/glyphon.h"

#include "platform/win32/win32.h"

namespace {

// Walks one active window from the title bar down to the last body line and passes each drawing
// step to a callback. The emitter carries the callback, its user pointer and the window index, and
// zero-fills each command so that fields a kind does not use stay 0. Title height is worked out
// first because the body hangs below it.
struct Emitter {
  GlyphonDrawSink pfnSink;
  void* pUser;
  int nWindow;

  void States(int nMode) const {
    GlyphonDrawCmd cmd{};
    cmd.nKind = GLYPHON_CMD_STATES;
    cmd.nMode = nMode;
    cmd.nWindow = nWindow;
    pfnSink(cmd, pUser);
  }
  void Frame(D3DCOLOR dwColor, float fX, float fY, float fWidth, float fHeight) const {
    GlyphonDrawCmd cmd{};
    cmd.nKind = GLYPHON_CMD_FRAME;
    cmd.nWindow = nWindow;
    cmd.dwColor = dwColor;
    cmd.fX = fX, cmd.fY = fY, cmd.fWidth = fWidth, cmd.fHeight = fHeight;
    pfnSink(cmd, pUser);
  }
  void Text(float fX, float fY, float fSize, D3DCOLOR dwColor, const char* pszText) const {
    GlyphonDrawCmd cmd{};
    cmd.nKind = GLYPHON_CMD_TEXT;
    cmd.nWindow = nWindow;
    cmd.dwColor = dwColor;
    cmd.fX = fX, cmd.fY = fY;
    cmd.fSize = fSize;
    cmd.pszText = pszText;
    pfnSink(cmd, pUser);
  }
};

}  // namespace

void D3DTGlyphonLayoutWindow(int nWindow, BOOL bReady, GlyphonDrawSink pfnSink, void* pUser) {
  // Index 0 passes this test but stops at the flag test below, as creation only fills slots from 1
  // up.
  if (nWindow < 0 || nWindow >= MAX_WINDOWS) return;
  const TextWindow& w = WindowTable[nWindow];
  if (!(w.dwFlags & WINDOW_ACTIVE)) return;
  if (!bReady) {
    OutputDebugStringA("D3DTGlyphonDisplayWindow : You must call D3DTGlyphonSetTextures() at least ONCE\n"
                       "before using this function!!!\n");
    return;
  }

  // Drawn at depth 0 and with the window's index, so the text is clipped to the window.
  const Emitter out{pfnSink, pUser, nWindow};
  const bool bFrame = !(w.dwFlags & WINDOW_NO_FRAME);
  // From here on every path must reach States(1), or the device keeps the tool's states.
  out.States(0);

  float fTitleHeight = 0.0f;
  if (w.dwFlags & WINDOW_TITLE_ON) {
    // Size 0.6 gives 0.6 x 23.5 + 16 = 30.1 units; without a title the height stays 0 and the body
    // starts at fPosY.
    fTitleHeight = w.fTitleSize >= 0.0f ? w.fTitleSize * 23.5f + 16.0f : 24.0f;
    if (bFrame) out.Frame(w.dwTitleBackColor, w.fPosX, w.fPosY, w.fWidth, fTitleHeight);
    out.Text(w.fPosX + 6.0f, w.fPosY + 7.0f, w.fTitleSize, w.dwTitleLeftColor, w.pszTitleLeft);
    // Right-aligned with a 6 unit margin: width 128 and text 60 give 62, but a minimum of 90 wins
    // and the text may then run past the edge.
    float r = w.fWidth - D3DTGlyphonGetTextWidth(w.fTitleSize, w.pszTitleRight) - 6.0f;
    if (r < w.fTitleRightMin) r = w.fTitleRightMin;
    out.Text(w.fPosX + r, w.fPosY + 7.0f, w.fTitleSize, w.dwTitleRightColor, w.pszTitleRight);
  }

  if (w.dwFlags & WINDOW_BODY_ON) {
    if (bFrame) out.Frame(w.dwBodyBackColor, w.fPosX, w.fPosY + fTitleHeight, w.fWidth, w.fHeight);
    const float fPitch = w.fBodySize >= 0.0f ? w.fBodySize * 29.0f : 12.0f;
    for (DWORD i = 0; i < w.nLines; ++i) {
      const char* pszLine = w.pszBody + size_t(i) * w.nLineStride;
      // Skipped lines still count in i, so blank lines keep their height.
      if (!pszLine[0]) continue;
      out.Text(w.fPosX + 6.0f, w.fPosY + fTitleHeight + fPitch * float(i) + 6.0f, w.fBodySize,
               w.dwBodyColor, pszLine);
    }
  }

  out.States(1);
}
