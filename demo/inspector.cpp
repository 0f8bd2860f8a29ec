// The fog inspector: the curve of the current fog table, where the background and the model
// copies sit on it, and the depth the device fogs on. And the fog view, which makes every
// pixel show its own fog amount through the device's own fog.
#include <cmath>
#include <cstdio>

#include "demo/demo.h"
#include "tools/maths/d3dtmaths.h"
#include "tools/text/glyphon.h"

BOOL bShowInspector = FALSE;
BOOL bFogView = FALSE;
// Shared record for one frame: the Inspect hooks fill it, and the drawing code below reads it
// without asking the device again. InspectBackground has to come first, because MakeMarker
// computes every factor from the mode, start, end and density it stores here.
FogInspection DemoInspection = {};

int nInspectorWindow = 0;
int nFogViewWindow = 0;

// Works in double and clamps at the end, so a depth outside start to end is allowed. In linear
// mode with start 10 and end 60, depth 35 gives (60 - 35) / 50 = 0.5, depth 5 gives 1.1 and is cut
// to 1, and depth 70 is negative and becomes 0.
float DemoFogFactor(int nMode, float fStart, float fEnd, float fDensity, float fDepth) {
  const double d = fDepth;
  double f = 1.0;
  switch (nMode) {
    case D3DFOG_LINEAR:
      // Equal ends would make the divisor below zero. A depth exactly at start counts as fully
      // fogged.
      if (fEnd == fStart) return d < fStart ? 1.0f : 0.0f;
      f = ((double)fEnd - d) / ((double)fEnd - fStart);
      break;
    case D3DFOG_EXP:
      f = std::exp(-(double)fDensity * d);
      break;
    case D3DFOG_EXP2: {
      const double k = (double)fDensity * d;
      f = std::exp(-k * k);
      break;
    }
    // An unknown mode means no fog, whatever the depth.
    default:
      return 1.0f;
  }
  // The negated test is deliberate: NaN compares false with everything, so "f <= 0.0" would let it
  // through both checks and out to the caller.
  if (!(f > 0.0)) return 0.0f;  // NaN included
  return f > 1.0 ? 1.0f : (float)f;
}

// The answer depends on the projection set at the moment of the call, so the same frame can give z
// before its projection is set and w after. A failed query counts as z. An identity matrix is
// affine and gives z; one with _34 = 1 and _44 = 0 gives w if the device has w-fog.
BOOL DemoFogOnW(IDirect3DDevice7* pDevice) {
  D3DDEVICEDESC7 desc = {};
  D3DMATRIX p = {};
  if (pDevice->GetCaps(&desc) != 0) return FALSE;
  if (!(desc.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_WFOG)) return FALSE;
  if (pDevice->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &p) != 0) return FALSE;
  const BOOL affine = p._14 == 0.0f && p._24 == 0.0f && p._34 == 0.0f && p._44 == 1.0f;
  return !affine;
}

static FogMarker MakeMarker(BOOL bOnW, float fDepth) {
  const FogInspection& in = DemoInspection;
  FogMarker m;
  m.bValid = TRUE;
  m.bOnW = bOnW;
  m.fDepth = fDepth;
  m.fFactor = DemoFogFactor(in.nMode, in.fStart, in.fEnd, in.fDensity, fDepth);
  return m;
}

// Starts the frame's record. The fog values must be stored before the marker is made, since
// MakeMarker reads them back from the record.
void InspectBackground(IDirect3DDevice7* pDevice, float fStart, float fEnd) {
  FogInspection& in = DemoInspection;
  in.nMode = nFogMode;
  in.fStart = fStart;
  in.fEnd = fEnd;
  in.fDensity = fFogDensity;
  D3DDEVICEDESC7 desc = {};
  in.bDeviceWFog = pDevice->GetCaps(&desc) == 0 &&
                   (desc.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_WFOG) != 0;
  // The background goes before this frame's projection: on a set-up's first frame the
  // device still has its default one and fogs the background on z.
  const BOOL onW = DemoFogOnW(pDevice);
  // The layers' rhw is 1 - 0.958 = 0.042, so on w their depth is 1 / 0.042, about 23.8; on z it is
  // 0.958 itself.
  in.Background = MakeMarker(onW, onW ? 1.0f / (1.0f - DEMO_BACKGROUND_Z) : DEMO_BACKGROUND_Z);
  // Without this reset InspectCopy would compare new copies with the last frame's depths, and a
  // copy that has left the screen would stay listed.
  in.Nearest.bValid = FALSE;
  in.Farthest.bValid = FALSE;
}

// Must run before the first InspectCopy, which picks its depth by this flag. The result can differ
// from the basis stored with the background marker; OnAxis then keeps that marker off the plot.
void InspectModels(IDirect3DDevice7* pDevice) { DemoInspection.bOnW = DemoFogOnW(pDevice); }

// Projects the mesh centre as a single vertex through the camera constants and widens the
// nearest-to-farthest span with it. With one copy on screen, both markers describe that copy.
void InspectCopy(const D3DMATRIX* pWorld) {
  FogInspection& in = DemoInspection;
  const D3DVECTOR c = {DemoMesh.fCenter[0], DemoMesh.fCenter[1], DemoMesh.fCenter[2]};
  D3DTLVERTEX v = {};
  D3DTTransformVertices(pWorld, 1, &c, &v, nViewWidth, nViewHeight, &vCameraFrom, &vCameraTo,
                        fCameraRoll, fCameraNear, 100000.0f, 0.8726639f, 0.0f);
  // Copies behind the near plane (clamped to rhw 1) or off the screen are not in the picture.
  if (!(v.rhw > 0.0f && v.rhw < 1.0f)) return;
  // The centre alone is tested, so a copy whose centre is outside is skipped even if part of it
  // shows. The right and bottom limits are exclusive: at width 640, sx = 640 is out.
  if (v.sx < 0.0f || v.sy < 0.0f || v.sx >= (float)nViewWidth || v.sy >= (float)nViewHeight)
    return;
  // The rhw test above rules out a zero divisor. An rhw of 0.05 gives a w of 20.
  const float depth = in.bOnW ? 1.0f / v.rhw : v.sz;
  // Validity is checked first because a cleared marker still holds an old depth. The comparisons
  // are strict, so of two copies at equal depth the first one stays.
  if (!in.Nearest.bValid || depth < in.Nearest.fDepth) in.Nearest = MakeMarker(in.bOnW, depth);
  if (!in.Farthest.bValid || depth > in.Farthest.fDepth) in.Farthest = MakeMarker(in.bOnW, depth);
}

// ---- the fog view ---------------------------------------------------------------------------

void BeginFogView(IDirect3DDevice7* pDevice, DWORD dwSaved[3]) {
  // The slots are colour operation, first colour argument, texture factor; EndFogView reads them
  // by the same positions, so change both together.
  pDevice->GetTextureStageState(0, D3DTSS_COLOROP, &dwSaved[0]);
  pDevice->GetTextureStageState(0, D3DTSS_COLORARG1, &dwSaved[1]);
  pDevice->GetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, &dwSaved[2]);
  // Black from the texture factor whatever the texture and the lighting; the caller has made
  // the fog white, so the pixel is (1 - f) x 255 in every channel.
  pDevice->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0xFF000000u);
  pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  // SELECTARG1 ignores the second argument, which is why COLORARG2 is neither changed nor saved.
  pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

void EndFogView(IDirect3DDevice7* pDevice, const DWORD dwSaved[3]) {
  pDevice->SetTextureStageState(0, D3DTSS_COLOROP, dwSaved[0]);
  pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, dwSaved[1]);
  pDevice->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, dwSaved[2]);
}

// ---- the panel ------------------------------------------------------------------------------

// Panel in percent of the screen (its title bar above the body); the body holds five text
// lines, then the plot. It ends above the fog view's label, which spans half the width at the
// bottom.
static const float fPanelX = 50.0f, fPanelY = 30.5f, fPanelW = 49.0f, fPanelH = 48.0f;
// fTextSize sizes the three marker rows and also sets the line pitch of the whole text block;
// fHeadSize is for the two longer lines above them.
static const float fTextSize = 0.5f, fHeadSize = 0.42f;
// 240 segments over 270 virtual units make each 1.125 units wide. The curve needs 2 x 241 = 482
// vertices, and that count must stay within what a WORD index can reach.
static const int nCurveSegments = 240;

void CreateInspectorWindow(void) {
  nInspectorWindow = D3DTGlyphonCreateWindow(60, 1);
  // Deep blue, so that the markers' magenta, orange and green read on it.
  D3DTGlyphonSetWindow(nInspectorWindow, 0xE8101848u, 0xFFFFFFFFu, fTextSize, fPanelX, fPanelY,
                       fPanelW, fPanelH);
  D3DTGlyphonSetTitle(nInspectorWindow, 0xE02020B0u, 0.6f, 0xFFFFFF30u, "Fog inspector",
                      0xFFFFFF30u, "I");
  // Styled like the readout, so that it stays legible over white fog.
  nFogViewWindow = D3DTGlyphonCreateTitledWindow(1.0f, 86.0f, 60, NULL,
                                                 "FOG VIEW   black = no fog, white = all fog");
}

namespace {

// DrawInspector must set these before PlotX, PlotY or the marker functions run. A 1280-pixel-wide
// view gives fPixX = 2.
float fPixX = 1.0f, fPixY = 1.0f;  // pixels per virtual unit, this frame

// Takes screen pixels, not virtual units, as the vertices are already transformed. Pass the top
// left corner first: swapping one pair of coordinates reverses the winding, and culling could then
// drop the rectangle. The colour shows unchanged only while the stage selects the vertex colour,
// as DrawInspector arranges.
void Rect(IDirect3DDevice7* pDevice, float x0, float y0, float x1, float y1, D3DCOLOR c) {
  static WORD idx[6] = {0, 1, 2, 0, 2, 3};
  D3DTLVERTEX v[4] = {
      {x0, y0, 0, 1, c, 0, 0, 0},
      {x1, y0, 0, 1, c, 0, 0, 0},
      {x1, y1, 0, 1, c, 0, 0, 0},
      {x0, y1, 0, 1, c, 0, 0, 0},
  };
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 4, idx, 6, 0);
}

// Returns pixels, so callers must not scale again. Depth 20 on a range of 60 gives 342 + 270 x 20
// / 60 = 432, times fPixX. Nothing is clamped here; OnAxis keeps markers within the range.
float PlotX(float fDepth, float fRange) {
  return (INSPECTOR_PLOT_LEFT +
          (INSPECTOR_PLOT_RIGHT - INSPECTOR_PLOT_LEFT) * fDepth / fRange) * fPixX;
}

// Screen y grows downwards, hence the subtraction: factor 0.5 gives 410 - 110 x 0.5 = 355 before
// scaling.
float PlotY(float fFactor) {
  return (INSPECTOR_PLOT_BOTTOM - (INSPECTOR_PLOT_BOTTOM - INSPECTOR_PLOT_TOP) * fFactor) * fPixY;
}

// A marker this frame's axis can show: on the axis's basis and inside its range.
bool OnAxis(const FogMarker& m, float fRange) {
  // The basis must match because the numbers are not comparable: a z of 0.958 put on the w axis
  // would land near the left edge. A marker refused here still gets its row from MarkerText.
  return m.bValid && m.bOnW == DemoInspection.bOnW && m.fDepth >= 0.0f && m.fDepth <= fRange;
}

void MarkerLine(IDirect3DDevice7* pDevice, const FogMarker& m, float fRange, D3DCOLOR c) {
  if (!OnAxis(m, fRange)) return;
  const float x = PlotX(m.fDepth, fRange);
  // Two pixels wide at any view size. x is already in pixels, while the plot's top and bottom
  // still need scaling.
  Rect(pDevice, x - 1.0f, INSPECTOR_PLOT_TOP * fPixY, x + 1.0f, INSPECTOR_PLOT_BOTTOM * fPixY, c);
}

void MarkerDot(IDirect3DDevice7* pDevice, const FogMarker& m, float fRange, D3DCOLOR c) {
  if (!OnAxis(m, fRange)) return;
  const float x = PlotX(m.fDepth, fRange), y = PlotY(m.fFactor);
  // The black square is one pixel larger on each side, which outlines the dot against the curve.
  Rect(pDevice, x - 4.0f, y - 4.0f, x + 4.0f, y + 4.0f, 0xFF000000u);
  Rect(pDevice, x - 3.0f, y - 3.0f, x + 3.0f, y + 3.0f, c);
}

// Builds a strip of vertex pairs one pixel above and below each sample, so the line is two pixels
// thick measured vertically and looks thinner where it is steep. A step in the fog table appears
// as a slope across one segment.
void Curve(IDirect3DDevice7* pDevice, float fRange) {
  static D3DTLVERTEX v[2 * (nCurveSegments + 1)];
  static WORD idx[2 * (nCurveSegments + 1)];
  const FogInspection& in = DemoInspection;
  // Inclusive bound: 240 segments have 241 sample points, and the last falls on the end of the
  // axis.
  for (int i = 0; i <= nCurveSegments; i++) {
    const float d = fRange * (float)i / (float)nCurveSegments;
    const float x = PlotX(d, fRange);
    const float y = PlotY(DemoFogFactor(in.nMode, in.fStart, in.fEnd, in.fDensity, d));
    v[2 * i] = {x, y - 1.0f, 0, 1, INSPECTOR_CURVE_COLOR, 0, 0, 0};
    v[2 * i + 1] = {x, y + 1.0f, 0, 1, INSPECTOR_CURVE_COLOR, 0, 0, 0};
    idx[2 * i] = (WORD)(2 * i);
    idx[2 * i + 1] = (WORD)(2 * i + 1);
  }
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v,
                                2 * (nCurveSegments + 1), idx, 2 * (nCurveSegments + 1), 0);
}

const char* ModeName(int nMode) {
  // Any value other than the two exponential modes reads as LINEAR, so this relies on nMode being
  // one of the three.
  return nMode == D3DFOG_EXP ? "EXP" : nMode == D3DFOG_EXP2 ? "EXP2" : "LINEAR";
}

// Positions are given in units of the 640 x 480 screen, without the pixel scale that Rect's
// callers apply.
void MarkerText(const char* name, const FogMarker& m, float y, D3DCOLOR c) {
  const float x = fPanelX * 6.4f;
  char sz[64];
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, x + 6.0f, y, fTextSize, c, name);
  if (!m.bValid) {
    D3DTGlyphonDrawText(nInspectorWindow, 0.0f, x + 110.0f, y, fTextSize, c, "none on screen");
    return;
  }
  std::snprintf(sz, sizeof sz, "%s %.3f", m.bOnW ? "w" : "z", (double)m.fDepth);
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, x + 110.0f, y, fTextSize, c, sz);
  std::snprintf(sz, sizeof sz, "f %.3f", (double)m.fFactor);
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, x + 215.0f, y, fTextSize, c, sz);
}

}  // namespace

void DrawInspector(IDirect3DDevice7* pDevice) {
  // Leaves before the first device call, so there is no state to restore.
  if (!bTexturesReady) return;
  const FogInspection& in = DemoInspection;
  const float fRange = in.bOnW ? INSPECTOR_W_RANGE : INSPECTOR_Z_RANGE;
  fPixX = (float)nViewWidth / 640.0f;
  fPixY = (float)nViewHeight / 480.0f;

  D3DTGlyphonDisplayWindow(nInspectorWindow);
  // Paired with the call with 1 at the end; a return added between them would skip that closing
  // call.
  D3DTGlyphonRenderStates(0);

  // Flat colours from the vertices; the bracket puts the texture stages back.
  pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  Rect(pDevice, (INSPECTOR_PLOT_LEFT - 3.0f) * fPixX, (INSPECTOR_PLOT_TOP - 3.0f) * fPixY,
       (INSPECTOR_PLOT_RIGHT + 3.0f) * fPixX, (INSPECTOR_PLOT_BOTTOM + 3.0f) * fPixY,
       0xFF101020u);
  Rect(pDevice, INSPECTOR_PLOT_LEFT * fPixX - 1.0f, INSPECTOR_PLOT_TOP * fPixY,
       INSPECTOR_PLOT_LEFT * fPixX, INSPECTOR_PLOT_BOTTOM * fPixY + 1.0f, 0xFFA0A0A0u);
  Rect(pDevice, INSPECTOR_PLOT_LEFT * fPixX - 1.0f, INSPECTOR_PLOT_BOTTOM * fPixY,
       INSPECTOR_PLOT_RIGHT * fPixX, INSPECTOR_PLOT_BOTTOM * fPixY + 1.0f, 0xFFA0A0A0u);
  // Later shapes cover earlier ones: lines, then the curve, then the dots. When one copy is both
  // nearest and farthest, the farthest's colour ends up on top.
  MarkerLine(pDevice, in.Background, fRange, INSPECTOR_BACKGROUND_COLOR);
  MarkerLine(pDevice, in.Nearest, fRange, INSPECTOR_NEAREST_COLOR);
  MarkerLine(pDevice, in.Farthest, fRange, INSPECTOR_FARTHEST_COLOR);
  Curve(pDevice, fRange);
  MarkerDot(pDevice, in.Background, fRange, INSPECTOR_BACKGROUND_COLOR);
  MarkerDot(pDevice, in.Nearest, fRange, INSPECTOR_NEAREST_COLOR);
  MarkerDot(pDevice, in.Farthest, fRange, INSPECTOR_FARTHEST_COLOR);
  // The text below needs texture and vertex colour combined again; under SELECTARG2 the texture
  // would be ignored.
  pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);

  const float x = fPanelX * 6.4f;
  // 38 x 4.8 + 14.1 + 22 = 218.5, and the pitch is 14.5, so the fifth line starts at 276.5 and its
  // slot ends at 291, above the plot's backing at 297. The plot's coordinates are fixed in demo.h:
  // moving the panel moves this text but not the plot.
  const float top = fPanelY * 4.8f + 0.6f * 23.5f + 16.0f + 6.0f;
  const float pitch = fTextSize * 29.0f;
  char sz[96];
  std::snprintf(sz, sizeof sz, "%s   start %.2f   end %.2f   density %.2f", ModeName(in.nMode),
                (double)in.fStart, (double)in.fEnd, (double)in.fDensity);
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, x + 6.0f, top, fHeadSize, 0xFFFFFFFFu, sz);
  // bDeviceWFog exists for this choice: it tells the two reasons for fogging on z apart.
  const char* basis = in.bOnW          ? "fogged on w = 1/rhw (w-fog device, perspective)"
                      : in.bDeviceWFog ? "fogged on z (the projection is affine)"
                                       : "fogged on z (the device has no w-fog)";
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, x + 6.0f, top + pitch, fHeadSize, 0xFFFFFFFFu,
                      basis);
  MarkerText("background", in.Background, top + 2.0f * pitch, INSPECTOR_BACKGROUND_COLOR);
  MarkerText("nearest", in.Nearest, top + 3.0f * pitch, INSPECTOR_NEAREST_COLOR);
  MarkerText("farthest", in.Farthest, top + 4.0f * pitch, INSPECTOR_FARTHEST_COLOR);

  // Axis labels: the factor on the left, the depth below.
  const float lx = INSPECTOR_PLOT_LEFT - 14.0f, by = INSPECTOR_PLOT_BOTTOM + 4.0f;
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, lx, INSPECTOR_PLOT_TOP - 6.0f, 0.4f, 0xFFFFFFFFu, "1");
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, lx, INSPECTOR_PLOT_BOTTOM - 8.0f, 0.4f, 0xFFFFFFFFu,
                      "0");
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, INSPECTOR_PLOT_LEFT - 3.0f, by, 0.4f, 0xFFFFFFFFu,
                      "0");
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, INSPECTOR_PLOT_LEFT + 80.0f, by, 0.4f, 0xFFFFFFFFu,
                      in.bOnW ? "w (eye depth)" : "z (0 to 1)");
  // These labels are typed in, so they must be changed along with INSPECTOR_W_RANGE and
  // INSPECTOR_Z_RANGE.
  D3DTGlyphonDrawText(nInspectorWindow, 0.0f, INSPECTOR_PLOT_RIGHT - 14.0f, by, 0.4f,
                      0xFFFFFFFFu, in.bOnW ? "60" : "1");
  D3DTGlyphonRenderStates(1);
}
