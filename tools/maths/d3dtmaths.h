// Matrices, vectors and the software transform and lighting of the maths tool.
//
// Matrices are row-vector matrices: p' = [x y z 1] x M, translation in _41.._43, and in
// A x B, A acts first. A matrix built here goes to SetTransform unchanged.
// Every function works on the caller's data only: no state, no allocation, no locks.
// Inputs and outputs are float; sums and products are carried in double and rounded
// when stored. Results are built in locals first, so a result may alias an input.
#pragma once

#include "platform/ddraw/ddraw7.h"

// M = identity. Returns M.
D3DMATRIX* D3DTMatrixIdentity(D3DMATRIX* pM);

// R = A x B. R may be A or B.
void D3DTMatrixMultiply(D3DMATRIX* pR, const D3DMATRIX* pA, const D3DMATRIX* pB);

// Adds (x, y, z) to _41.._43 and touches nothing else; for an affine M this is M x T(x, y, z).
void D3DTMatrixTranslate(D3DMATRIX* pM, float x, float y, float z);

// M = M x Rx(ax) x Ry(ay) x Rz(az), angles in radians; all three products are always made.
void D3DTMatrixRotate(D3DMATRIX* pM, float ax, float ay, float az);

// Replaces M by its affine inverse (3x3 block and translation row; the fourth column
// becomes 0, 0, 0, 1). A singular M is left unchanged and "Matrix has no inverse :
// singular matrix" goes to the debugger output; the caller is not told.
void D3DTMatrixInverse(D3DMATRIX* pM);

// Left-handed view matrix of a camera at eye looking at target. pUp may be NULL for
// (0, 1, 0); a non-zero roll turns the view about its own Z axis.
void D3DTMatrixLookAt(D3DMATRIX* pM, const D3DVECTOR* pEye, const D3DVECTOR* pTarget,
                      const D3DVECTOR* pUp, float fRoll);

// Left-handed perspective: view depth near maps to z 0, far to z 1, w = view depth.
// The fields of view are full angles in radians.
void D3DTMatrixPerspective(D3DMATRIX* pM, float fNear, float fFar, float fFovH, float fFovV);

float D3DTVectorDot(const D3DVECTOR* pA, const D3DVECTOR* pB);

// out = a x b. out may be a or b. Returns out.
D3DVECTOR* D3DTVectorCross(D3DVECTOR* pOut, const D3DVECTOR* pA, const D3DVECTOR* pB);

// In place; a zero vector stays zero.
void D3DTVectorNormalize(D3DVECTOR* pV);

// Writes sx, sy, sz and rhw of nCount vertices from model-space positions, through the
// world matrix, a camera at eye looking at target (up (0, 1, 0), roll) and a perspective of
// near, far, fovH and fovV (fovV 0: fovH x height / width). rhw = near / view depth, with
// the depth clamped to at least near; nothing is clipped. nWidth and nHeight are the render
// target's size in pixels; each half is taken in integer division.
void D3DTTransformVertices(const D3DMATRIX* pWorld, int nCount, const D3DVECTOR* pPositions,
                           D3DTLVERTEX* pVertices, int nWidth, int nHeight,
                           const D3DVECTOR* pEye, const D3DVECTOR* pTarget, float fRoll,
                           float fNear, float fFar, float fFovH, float fFovV);

// Writes the diffuse colour of nCount vertices from model-space normals, lit by one
// directional light travelling along pLightDir (world space) of colour dwColor: each of
// R, G, B scaled by n . (direction to the light), truncated; black with the colour's alpha
// where the surface faces away. No ambient, no specular.
void D3DTLightVertices(const D3DMATRIX* pWorld, int nCount, const D3DVECTOR* pNormals,
                       D3DTLVERTEX* pVertices, const D3DVECTOR* pLightDir, D3DCOLOR dwColor);
