// Draws a window with the real primitives of glyphdraw.cpp.
#include "tools/text/glyphon.h"

namespace {

// Turns each layout command into the matching primitive call as it arrives, so nothing is queued
// and the borrowed pszText is used at once.
void Draw(const GlyphonDrawCmd& cmd, void*) {
  switch (cmd.nKind) {
    case GLYPHON_CMD_STATES:
      D3DTGlyphonRenderStates(cmd.nMode);
      break;
    case GLYPHON_CMD_FRAME:
      D3DTGlyphonDrawFrame(cmd.nWindow, cmd.dwColor, cmd.fDepth, cmd.fX, cmd.fY, cmd.fWidth, cmd.fHeight);
      break;
    case GLYPHON_CMD_TEXT:
      D3DTGlyphonDrawText(cmd.nWindow, cmd.fDepth, cmd.fX, cmd.fY, cmd.fSize, cmd.dwColor, cmd.pszText);
      break;
  }
}

}  // namespace

// bTexturesReady is read afresh here, so windows made before DTGlyphonInit start drawing once it
// completes.
void D3DTGlyphonDisplayWindow(int nWindow) {
  D3DTGlyphonLayoutWindow(nWindow, bTexturesReady, Draw, nullptr);
}
