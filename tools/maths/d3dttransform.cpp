// Software transform and lighting into screen-space vertices. Each function writes only
// its own fields, so the two may run on the same array in either order.
#include "tools/maths/d3dtmaths.h"

#include <cmath>

void D3DTTransformVertices(const D3DMATRIX* pWorld, int nCount, const D3DVECTOR* pPositions,
                           D3DTLVERTEX* pVertices, int nWidth, int nHeight,
                           const D3DVECTOR* pEye, const D3DVECTOR* pTarget, float fRoll,
                           float fNear, float fFar, float fFovH, float fFovV) {
  D3DMATRIX mView, mT;
  D3DTMatrixLookAt(&mView, pEye, pTarget, nullptr, fRoll);
  D3DTMatrixMultiply(&mT, pWorld, &mView);

  const double fVertical = fFovV != 0.0f ? double(fFovV)
                                          : double(fFovH) * (double(nHeight) / double(nWidth));

  // The projection divided by near throughout, so that w comes out as depth / near.
  const double fRange = double(fFar) - fNear;
  D3DMATRIX mProj = {};
  mProj._11 = float(1.0 / (fNear * std::tan(double(fFovH) / 2.0)));
  mProj._22 = float(1.0 / (fNear * std::tan(fVertical / 2.0)));
  mProj._33 = float(fFar / (fNear * fRange));
  mProj._34 = float(1.0 / fNear);
  mProj._43 = float(-fFar / fRange);
  D3DTMatrixMultiply(&mT, &mT, &mProj);

  // Integer halves: an odd size loses its half pixel.
  const double fHalfW = nWidth / 2, fHalfH = nHeight / 2;
  const double q = fFar / fRange;

  for (int i = 0; i < nCount; ++i) {
    const double x = pPositions[i].x, y = pPositions[i].y, z = pPositions[i].z;
    const double fX = x * mT._11 + y * mT._21 + z * mT._31 + mT._41;
    const double fY = x * mT._12 + y * mT._22 + z * mT._32 + mT._42;
    double fW = x * mT._14 + y * mT._24 + z * mT._34 + mT._44;
    if (fW < 1.0) fW = 1.0;  // nearer than near or behind the eye: not clipped, only clamped
    const double fRhw = 1.0 / fW;
    D3DTLVERTEX& v = pVertices[i];
    v.sx = float(fHalfW * (fX * fRhw + 1.0));
    v.sy = float(fHalfH * (1.0 - fY * fRhw));
    v.sz = float(q * (1.0 - fRhw));
    v.rhw = float(fRhw);
  }
}

void D3DTLightVertices(const D3DMATRIX* pWorld, int nCount, const D3DVECTOR* pNormals,
                       D3DTLVERTEX* pVertices, const D3DVECTOR* pLightDir, D3DCOLOR dwColor) {
  // A singular world stays uninverted: the light is then turned by the world itself.
  D3DMATRIX mInv = *pWorld;
  D3DTMatrixInverse(&mInv);

  const double lx = pLightDir->x, ly = pLightDir->y, lz = pLightDir->z;
  D3DVECTOR vToLight;
  vToLight.x = float(-(lx * mInv._11 + ly * mInv._21 + lz * mInv._31));
  vToLight.y = float(-(lx * mInv._12 + ly * mInv._22 + lz * mInv._32));
  vToLight.z = float(-(lx * mInv._13 + ly * mInv._23 + lz * mInv._33));
  D3DTVectorNormalize(&vToLight);

  const DWORD dwAlpha = dwColor & 0xFF000000u;
  const double fR = (dwColor >> 16) & 0xFF, fG = (dwColor >> 8) & 0xFF, fB = dwColor & 0xFF;
  const bool bGrey = fR == fG && fG == fB;

  for (int i = 0; i < nCount; ++i) {
    const D3DVECTOR& n = pNormals[i];
    double d = double(n.x) * vToLight.x + double(n.y) * vToLight.y + double(n.z) * vToLight.z;
    if (d <= 0.0) {
      pVertices[i].color = dwAlpha;
      continue;
    }
    // Unit normals never pass 1; a longer one must not carry into the next channel.
    if (d > 1.0) d = 1.0;
    DWORD r, g, b;
    if (bGrey) {
      r = g = b = DWORD(fR * d);
    } else {
      r = DWORD(fR * d), g = DWORD(fG * d), b = DWORD(fB * d);
    }
    pVertices[i].color = dwAlpha | (r << 16) | (g << 8) | b;
  }
}
