// The table-fog demonstration: module state shared by its files, the mesh object and the
// functions the hooks are built from. The hooks themselves are declared by the framework.
//
// Everything here runs on the framework's one thread; nothing locks.
#pragma once

#include "framework/framework.h"
#include "demo/model/meshdata.h"

// ---- the run-time mesh ---------------------------------------------------------------------
// Points into the constant model data; owns one reference to its vertex buffer.
struct MeshObject {
  int nNumVertex;
  int nNumFaces;
  int nNumStrips;
  float fCenter[3];
  const float* pVertex;
  const float* pNormals;
  const WORD* pFaces;
  const WORD* pStrips;
  const WORD* pStripLength;
  IDirect3DVertexBuffer7* pVertexBuffer;  // NULL when there is none
};

// Copies record nIndex of MeshTable into pMesh and makes a system-memory buffer of
// screen-space vertices carrying the model's u, v. A buffer the object still holds is
// released first. Returns the final Unlock's result, or the failing call's when the buffer
// could not be made or locked (the object then holds no buffer, or an unfilled one).
HRESULT CreateMeshVertexBuffer(MeshObject* pMesh, int nIndex);

// Lights (bLight) and transforms (bTransform) the whole model through pWorld into the
// buffer, in place. Without a buffer, or when Lock fails, nothing is written.
void UpdateMeshVertices(const D3DMATRIX* pWorld, MeshObject* pMesh, BOOL bTransform,
                        BOOL bLight);

// Binds the texture, then one strip draw over the whole buffer per strip. Without a buffer
// only the texture is bound.
void DrawMesh(IDirect3DDevice7* pDevice, IDirectDrawSurface7* pTexture, MeshObject* pMesh);

// The two full-screen background layers, sliding with nFrame.
void DrawBackground(IDirect3DDevice7* pDevice, IDirectDrawSurface7* pTexture);

// The seven text windows; the last step of StartApplication.
void CreateInfoWindows(void);

// The current page, the readout and its next line, and "PAUSE" while paused; inside the
// scene, after the models.
void DrawInfoText(void);

// Fog end for linear mode at a density; also what the exponential modes are sent.
float DemoFogEnd(float fDensity);

// Fog-type name of a D3DFOGMODE value 1 to 3 (the readout's wording).
const char* DemoFogName(int nMode);

// ---- module state ----------------------------------------------------------------------------
#define DEMO_PAGES 6

extern int nFogMode;  // D3DFOG_EXP, D3DFOG_EXP2 or D3DFOG_LINEAR; never 0
extern float fFogDensity;
extern BOOL bShowPage;
extern int nPage;  // 0 (title) to DEMO_PAGES - 1
extern BOOL bAnimationPaused;
extern int nFrame;  // frames drawn while not paused; drives all animation

extern int nReadoutWindow;
extern int nPageWindows[DEMO_PAGES];

extern IDirectDrawSurface7* pModelTexture;       // borrowed from the texture list
extern IDirectDrawSurface7* pBackgroundTexture;  // borrowed from the texture list
extern IDirect3D7* pDemoD3D;
extern int nViewWidth;
extern int nViewHeight;
extern D3DMATRIX mWorld;
extern D3DMATRIX mProjection;
extern MeshObject DemoMesh;

// Camera and light of the model update; never changed.
extern const D3DVECTOR vCameraFrom;
extern const D3DVECTOR vCameraTo;
extern const float fCameraRoll;
extern const float fCameraNear;
extern const D3DVECTOR vLightDirection;

#define DEMO_FOG_COLOR 0xFF80A0FFu
#define DEMO_BACKGROUND_Z 0.958f  // both layers; rhw is 1 minus it

// ---- the fog inspector (key I) and the fog view (key V) -------------------------------------
// Both are off at start; while off they send the device nothing, so frames stay as they were.

extern BOOL bShowInspector;
extern BOOL bFogView;

// The table fog factor (1 = no fog, 0 = fog colour only) at a depth, clamped to [0, 1], from
// the documented tables: LINEAR (end - d) / (end - start), with start == end a step at start;
// EXP 1 / exp(density d); EXP2 1 / exp((density d)^2).
float DemoFogFactor(int nMode, float fStart, float fEnd, float fDensity, float fDepth);

// Whether the device fogs on eye-relative w (1 / rhw) rather than z, as it decides: it must
// advertise w-fog and its current projection must not be affine (fourth column 0, 0, 0, 1).
BOOL DemoFogOnW(IDirect3DDevice7* pDevice);

// One point of the scene on the curve: its depth on the basis it is fogged on, the factor there.
struct FogMarker {
  BOOL bValid;
  BOOL bOnW;
  float fDepth;
  float fFactor;
};

// What the inspector read during the last frame it was on.
struct FogInspection {
  int nMode;
  float fStart, fEnd, fDensity;
  BOOL bDeviceWFog;  // the device advertises w-fog
  BOOL bOnW;         // the models' basis, after this frame's projection; the plot's axis
  FogMarker Background;
  FogMarker Nearest;   // the model copy whose centre is nearest, of those on screen
  FogMarker Farthest;  // and farthest
};
extern FogInspection DemoInspection;

// Hooks of RenderScene, called only while the inspector is on: before the background, after
// the projection is set, after each copy's world matrix is final.
void InspectBackground(IDirect3DDevice7* pDevice, float fStart, float fEnd);
void InspectModels(IDirect3DDevice7* pDevice);
void InspectCopy(const D3DMATRIX* pWorld);

// The panel and the fog view's caption window, made after the information windows; the panel
// is drawn after the information text.
extern int nFogViewWindow;
extern int nInspectorWindow;
void CreateInspectorWindow(void);
void DrawInspector(IDirect3DDevice7* pDevice);

// The plot inside the panel, in virtual units of the 640 x 480 screen: depth 0 at the left
// edge, the axis's end at the right; factor 1 at the top, 0 at the bottom.
#define INSPECTOR_PLOT_LEFT 342.0f
#define INSPECTOR_PLOT_RIGHT 612.0f
#define INSPECTOR_PLOT_TOP 264.0f
#define INSPECTOR_PLOT_BOTTOM 374.0f
#define INSPECTOR_W_RANGE 60.0f  // the axis's end on w: linear's end at density 0
#define INSPECTOR_Z_RANGE 1.0f

// Colours of the plot: opaque, and exact in every render-target format.
#define INSPECTOR_CURVE_COLOR 0xFFFFFF00u
#define INSPECTOR_BACKGROUND_COLOR 0xFF00FF00u
#define INSPECTOR_NEAREST_COLOR 0xFFFF8000u
#define INSPECTOR_FARTHEST_COLOR 0xFFFF00FFu

// The fog view: white fog over black geometry, so each pixel shows its fog amount. Begin
// saves the states it changes into three words, End puts them back.
void BeginFogView(IDirect3DDevice7* pDevice, DWORD dwSaved[3]);
void EndFogView(IDirect3DDevice7* pDevice, const DWORD dwSaved[3]);
