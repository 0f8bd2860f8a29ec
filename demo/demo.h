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
