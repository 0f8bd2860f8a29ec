// The demonstration's hooks: preferences, device states, the frame, the keys.
#include <cmath>
#include <cstring>

#include "demo/demo.h"
#include "tools/maths/d3dtmaths.h"
#include "tools/text/glyphon.h"

// Runs the fog demonstration: start-up creates the text windows, InitView prepares what depends on
// the device, and RenderScene draws a scrolling background, a chain of model copies and the text
// on top. Keys change only global settings, which the next frame reads, so no key handling touches
// the device. nFrame drives the motion of both background and models. CloseView releases the mesh
// buffer and forgets the textures, which lets InitView build them again for another view.
int nFogMode = D3DFOG_LINEAR;
float fFogDensity = 0.5f;
BOOL bShowPage = TRUE;
int nPage = 0;
BOOL bAnimationPaused = FALSE;
int nFrame = 0;

IDirectDrawSurface7* pModelTexture = NULL;
IDirectDrawSurface7* pBackgroundTexture = NULL;
IDirect3D7* pDemoD3D = NULL;
int nViewWidth = 0;
int nViewHeight = 0;
D3DMATRIX mWorld;
D3DMATRIX mProjection;

// SetRenderState takes a DWORD, and Direct3D wants float states as their raw bits: 0.5f has to
// arrive as 0x3F000000, where a plain cast would send 0.
static DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

// A higher density pulls the end of linear fog closer: 0.1 gives 54, 0.5 gives 30, 0.9 gives 6.
float DemoFogEnd(float fDensity) { return (1.0f - fDensity) * 60.0f; }

void StartApplication(HINSTANCE hInstance, HWND, LPSTR) {
  HICON icon = LoadIcon(hInstance, MAKEINTRESOURCE(101));
  D3DFEUserPreferences("D3DOssivela", NULL, NULL, icon,
                       PREF_ZBUFFER | PREF_TRIPLE_BUFFER | PREF_FRAME_RATE_EVERY_FRAME);
  CreateInfoWindows();
  CreateInspectorWindow();
}

void EndApplication(void) { D3DTGlyphonFreeAllWindows(); }

BOOL InitView(IDirectDraw7* dd, IDirect3D7* d3d, IDirect3DDevice7* device, DWORD width,
              DWORD height) {
  DTGlyphonInit(device, dd, width, height);
  // Has to be set before CreateMeshVertexBuffer below, which creates the buffer through it and
  // fails while it is null.
  pDemoD3D = d3d;
  nViewWidth = (int)width;
  nViewHeight = (int)height;

  // The list released last view's textures; a load that fails early leaves the pointer as it
  // was, and a dangling one must never be bound.
  pModelTexture = NULL;
  pBackgroundTexture = NULL;
  D3DFELoadTexture("BMP_OMBRIX", FALSE, &pModelTexture);
  D3DFELoadTexture("BMP_REFLECT", FALSE, &pBackgroundTexture);

  device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
  // Both faces of a triangle are drawn, so the winding of the strips and of the background quad
  // does not matter.
  device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  // The scrolling background uses coordinates outside 0 to 1. Mirroring flips every other tile, so
  // neighbouring tiles meet without a seam.
  device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_MIRROR);

  // A failure does not stop the view: with a null buffer UpdateMeshVertices and DrawMesh return
  // early, leaving the background and the text.
  CreateMeshVertexBuffer(&DemoMesh, 0);
  return TRUE;
}

void CloseView(void) {
  D3DTGlyphonReleaseTextures();
  // The test and the reset to NULL let this run after a failed creation, or twice, without
  // releasing a buffer that is not there.
  if (DemoMesh.pVertexBuffer) {
    DemoMesh.pVertexBuffer->Release();
    DemoMesh.pVertexBuffer = NULL;
  }
  // Owned by the texture list, which releases them with the device.
  pModelTexture = NULL;
  pBackgroundTexture = NULL;
}

void DrawBackground(IDirect3DDevice7* pDevice, IDirectDrawSurface7* pTexture) {
  static WORD indices[6] = {0, 1, 2, 0, 2, 3};
  // p repeats after about 2513 frames and q after about 3142, so the two layers come back to the
  // same arrangement only after some 12566 frames.
  const float p = std::sin((float)nFrame * 0.0025f);
  const float q = std::cos((float)nFrame * 0.002f);
  const float W = (float)nViewWidth, H = (float)nViewHeight;
  const float z = DEMO_BACKGROUND_Z, rhw = 1.0f - DEMO_BACKGROUND_Z;

  // Corners are in pixels, so the quad covers the view without a transform. The vertical
  // coordinate goes from p + 1 at the top to p at the bottom, one whole texture height whatever p
  // is.
  D3DTLVERTEX v[4] = {
      {0, 0, z, rhw, 0xFFFFFFFFu, 0, 0, p + 1},
      {W, 0, z, rhw, 0xFFFFFFFFu, 0, 1, p + 1},
      {W, H, z, rhw, 0xFFFFFFFFu, 0, 1, p},
      {0, H, z, rhw, 0xFFFFFFFFu, 0, 0, p},
  };
  // The first layer replaces the colour beneath it, which gives the second an opaque base to blend
  // with.
  pDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
  pDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  pDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  pDevice->SetTexture(0, pTexture);
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 4, indices, 6, 0);

  // The second layer slides the other way and sideways, at alpha 140.
  const D3DCOLOR c2 = 0x8CFFFFFFu;
  D3DTLVERTEX w[4] = {
      {0, 0, z, rhw, c2, 0, q, 1 - p},
      {W, 0, z, rhw, c2, 0, q + 1, 1 - p},
      {W, H, z, rhw, c2, 0, q + 1, -p},
      {0, H, z, rhw, c2, 0, q, -p},
  };
  pDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  pDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  pDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  pDevice->SetTexture(0, pTexture);
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, w, 4, indices, 6,
                                D3DDP_WAIT);
}

BOOL RenderScene(IDirect3DDevice7* device) {
  const float fStart = 0.0f;
  // The exponential tables ignore the end; sending linear's end at the current density
  // keeps one code path and makes a switch back to linear need nothing special.
  const float fEnd = DemoFogEnd(fFogDensity);

  device->BeginScene();
  device->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE);
  // Fog blends towards this colour, so in the fog view a fully fogged pixel comes out white.
  device->SetRenderState(D3DRENDERSTATE_FOGCOLOR, bFogView ? 0xFFFFFFFFu : DEMO_FOG_COLOR);
  device->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, (DWORD)nFogMode);
  device->SetRenderState(D3DRENDERSTATE_FOGSTART, FloatBits(fStart));
  device->SetRenderState(D3DRENDERSTATE_FOGEND, FloatBits(fEnd));
  device->SetRenderState(D3DRENDERSTATE_FOGDENSITY, FloatBits(fFogDensity));

  DWORD dwFogViewSaved[3] = {};
  if (bFogView) BeginFogView(device, dwFogViewSaved);
  if (bShowInspector) InspectBackground(device, fStart, fEnd);
  // Drawn before this frame's projection is set: on the first frame of a set-up the device
  // still has its default projection, so the background is fogged on z.
  DrawBackground(device, pBackgroundTexture);

  // Undoes the blending left on by the background's second layer, which would otherwise apply to
  // the models too.
  device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);

  D3DTMatrixIdentity(&mWorld);
  D3DTMatrixPerspective(&mProjection, 10.0f, 100000.0f, 1.0471967f,
                        1.0471967f * (float)nViewHeight / (float)nViewWidth);
  // The models' vertices are already transformed, so this matrix does not move them; the device
  // consults it for the depth that table fog uses.
  device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &mProjection);
  if (bShowInspector) InspectModels(device);

  // mWorld is never reset between copies: each adds its turn to the last, which strings
  // the copies along the spiral.
  const float f = (float)nFrame;
  for (int i = 0; i < 18; i++) {
    // g runs one step ahead per copy, so copy 3 at frame 10 has the g that copy 0 reaches at frame
    // 13, and the motion travels along the chain. f is the same for all copies of a frame.
    const float g = (float)(nFrame + i);
    D3DTMatrixRotate(&mWorld, 0.0f, 0.0f, f * 0.0045045046f);
    D3DTMatrixRotate(&mWorld, 0.0f, g * 0.027777778f, 0.0f);
    D3DTMatrixRotate(&mWorld, g * 0.011627907f, 0.0f, 0.0f);
    D3DTMatrixTranslate(&mWorld, 20.0f * std::sin(g * 0.016666668f), 0.0f, 0.0f);
    UpdateMeshVertices(&mWorld, &DemoMesh, TRUE, TRUE);
    if (bShowInspector) InspectCopy(&mWorld);
    DrawMesh(device, pModelTexture, &DemoMesh);
  }

  // Ended before the text is drawn, with the same array that BeginFogView was given, so that the
  // fog view covers just the background and the models.
  if (bFogView) EndFogView(device, dwFogViewSaved);

  DrawInfoText();
  if (bFogView) D3DTGlyphonDisplayWindow(nFogViewWindow);
  if (bShowInspector) DrawInspector(device);
  device->EndScene();
  // A pause stops only the counter. Frames are still drawn, so changes to the fog show while the
  // models stand still.
  if (!bAnimationPaused) nFrame += 1;
  return TRUE;
}

// Reads nFogMode, so it must be called after the mode has changed. In linear mode 0.5 puts the fog
// end at 30.
static void ResetDensity(void) { fFogDensity = nFogMode == (int)D3DFOG_LINEAR ? 0.5f : 0.1f; }

void ApplicationMessage(HWND, UINT msg, WPARAM wParam, LPARAM) {
  if (msg != WM_KEYDOWN) return;
  switch (wParam) {
    case VK_RETURN:
    case VK_F2:
      nPage = (nPage + 1) % DEMO_PAGES;
      break;
    case VK_F1:
      // Adding DEMO_PAGES first keeps the left side from going negative: with six pages, page 0
      // gives 5 % 6 = 5, the last page.
      nPage = (nPage + DEMO_PAGES - 1) % DEMO_PAGES;
      break;
    case VK_F3:
      bShowPage = !bShowPage;
      break;
    case VK_SPACE:
      bAnimationPaused = !bAnimationPaused;
      break;
    case VK_LEFT:
      // Stepping by one relies on Direct3D numbering EXP, EXP2 and LINEAR as 1, 2 and 3. Left from
      // 3 gives 2, and left from 1 wraps to 3, so D3DFOG_NONE (0) is not reached.
      nFogMode = nFogMode == (int)D3DFOG_EXP ? (int)D3DFOG_LINEAR : nFogMode - 1;
      ResetDensity();
      break;
    case VK_RIGHT:
      nFogMode = nFogMode == (int)D3DFOG_LINEAR ? (int)D3DFOG_EXP : nFogMode + 1;
      ResetDensity();
      break;
    case VK_UP:
      // The test comes before the step, which holds the density at about 1 at most and so keeps
      // the linear fog end from falling below its start.
      if (fFogDensity < 0.99f) fFogDensity += 0.01f;
      break;
    case VK_DOWN:
      if (fFogDensity > 0.01f) fFogDensity -= 0.01f;
      break;
    case 'I':
      bShowInspector = !bShowInspector;
      break;
    case 'V':
      bFogView = !bFogView;
      break;
    default:
      break;
  }
}

const char* ApplicationHelp(void) {
  return "Demonstration keys:\n"
         "  Left / Right    previous / next fog table (EXP, EXP2, LINEAR); resets the density\n"
         "  Up / Down       fog density up / down by 0.01 (in LINEAR the fog end follows)\n"
         "  Space           pause the animation\n"
         "  Enter, F2 / F1  next / previous information page\n"
         "  F3              hide or show the page\n"
         "  I               fog inspector: the fog curve, where the background and the\n"
         "                  nearest and farthest model sit on it, and the depth fogged on\n"
         "  V               fog view: each pixel shows its fog amount (black none, white all)\n";
}
