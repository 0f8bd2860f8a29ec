// Matrices and vectors. Element k of a D3DMATRIX is row k / 4, column k % 4.
#include "tools/maths/d3dtmaths.h"

#include "platform/win32/win32.h"

#include <cmath>
#include <cstring>

namespace {

using Mat4d = double[4][4];

// Relies on the sixteen floats lying row by row without gaps from _11 on: row 3, column 1 is
// element 13, which is _42.
float Get(const D3DMATRIX* pM, int nRow, int nCol) { return (&pM->_11)[nRow * 4 + nCol]; }
float& At(D3DMATRIX* pM, int nRow, int nCol) { return (&pM->_11)[nRow * 4 + nCol]; }

// M = M x R, with R exact in double; M is rounded once, when stored.
void MultiplyInPlace(D3DMATRIX* pM, const Mat4d& r) {
  // Built aside because each element of a result row needs the whole old row of M; storing in
  // place would feed new values into the later sums.
  D3DMATRIX mResult;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double fSum = 0.0;
      for (int k = 0; k < 4; ++k) fSum += double(Get(pM, i, k)) * r[k][j];
      At(&mResult, i, j) = float(fSum);
    }
  *pM = mResult;
}

}  // namespace

D3DMATRIX* D3DTMatrixIdentity(D3DMATRIX* pM) {
  std::memset(pM, 0, sizeof *pM);
  pM->_11 = pM->_22 = pM->_33 = pM->_44 = 1.0f;
  return pM;
}

void D3DTMatrixMultiply(D3DMATRIX* pR, const D3DMATRIX* pA, const D3DMATRIX* pB) {
  // pR may be the same matrix as pA or pB, as in D3DTMatrixLookAt, so nothing is stored in it
  // until every element has been computed.
  D3DMATRIX mResult;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double fSum = 0.0;
      for (int k = 0; k < 4; ++k) fSum += double(Get(pA, i, k)) * double(Get(pB, k, j));
      At(&mResult, i, j) = float(fSum);
    }
  *pR = mResult;
}

void D3DTMatrixTranslate(D3DMATRIX* pM, float x, float y, float z) {
  pM->_41 = float(double(pM->_41) + x);
  pM->_42 = float(double(pM->_42) + y);
  pM->_43 = float(double(pM->_43) + z);
}

void D3DTMatrixRotate(D3DMATRIX* pM, float ax, float ay, float az) {
  // cos 0 = 1 and sin 0 = 0 exactly, so a zero angle leaves M as it was.
  double c = std::cos(double(ax)), s = std::sin(double(ax));
  // For row vectors a positive angle turns +Y towards +Z: at 90 degrees (0, 1, 0) becomes the
  // second row, (0, 0, 1). In the same way ry turns +Z towards +X and rz turns +X towards +Y.
  const Mat4d rx = {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}};
  MultiplyInPlace(pM, rx);
  c = std::cos(double(ay));
  s = std::sin(double(ay));
  const Mat4d ry = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
  MultiplyInPlace(pM, ry);
  c = std::cos(double(az));
  s = std::sin(double(az));
  const Mat4d rz = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // The products apply to the translation row too, so an offset already in M swings around the
  // origin: (1, 0, 0) turned by az = 90 degrees becomes (0, 1, 0).
  MultiplyInPlace(pM, rz);
}

void D3DTMatrixInverse(D3DMATRIX* pM) {
  const double a11 = pM->_11, a12 = pM->_12, a13 = pM->_13;
  const double a21 = pM->_21, a22 = pM->_22, a23 = pM->_23;
  const double a31 = pM->_31, a32 = pM->_32, a33 = pM->_33;

  // Positive and negative terms apart, so that a determinant that is only the rounding
  // residue of large terms is seen for what it is.
  const double terms[6] = {a11 * a22 * a33, a12 * a23 * a31, a13 * a21 * a32,
                           -a13 * a22 * a31, -a12 * a21 * a33, -a11 * a23 * a32};
  double fPos = 0.0, fNeg = 0.0;
  for (double t : terms) (t >= 0.0 ? fPos : fNeg) += t;
  // fNeg is zero or negative, so fPos - fNeg is the sum of all magnitudes. Comparing against it
  // makes the test independent of scale: a uniform scale of 1e-6 has a determinant of 1e-18 but a
  // ratio of 1, and is inverted. Testing fDet for zero first also avoids 0 / 0 for an all-zero
  // block.
  const double fDet = fPos + fNeg;
  if (fDet == 0.0 || std::fabs(fDet / (fPos - fNeg)) < 1e-15) {
    OutputDebugStringA("Matrix has no inverse : singular matrix\n");
    return;
  }

  const double d = 1.0 / fDet;
  // Transposed cofactors divided by the determinant; note that b12 is built from a12 and a13, not
  // from a21.
  const double b11 = d * (a22 * a33 - a23 * a32), b12 = -d * (a12 * a33 - a13 * a32),
               b13 = d * (a12 * a23 - a13 * a22);
  const double b21 = -d * (a21 * a33 - a23 * a31), b22 = d * (a11 * a33 - a13 * a31),
               b23 = -d * (a11 * a23 - a13 * a21);
  const double b31 = d * (a21 * a32 - a22 * a31), b32 = -d * (a11 * a32 - a12 * a31),
               b33 = d * (a11 * a22 - a12 * a21);
  const double tx = pM->_41, ty = pM->_42, tz = pM->_43;

  D3DMATRIX mResult;
  mResult._11 = float(b11), mResult._12 = float(b12), mResult._13 = float(b13), mResult._14 = 0.0f;
  mResult._21 = float(b21), mResult._22 = float(b22), mResult._23 = float(b23), mResult._24 = 0.0f;
  mResult._31 = float(b31), mResult._32 = float(b32), mResult._33 = float(b33), mResult._34 = 0.0f;
  // The inverse translation is the negated old one carried through the inverted block. For a scale
  // of 2 and a translation of 4 in x, b11 is 0.5 and _41 becomes -2.
  mResult._41 = float(-(tx * b11 + ty * b21 + tz * b31));
  mResult._42 = float(-(tx * b12 + ty * b22 + tz * b32));
  mResult._43 = float(-(tx * b13 + ty * b23 + tz * b33));
  mResult._44 = 1.0f;
  *pM = mResult;
}

void D3DTMatrixLookAt(D3DMATRIX* pM, const D3DVECTOR* pEye, const D3DVECTOR* pTarget,
                      const D3DVECTOR* pUp, float fRoll) {
  // Supplies the fourth column 0, 0, 0, 1, which the assignments below do not touch.
  D3DTMatrixIdentity(pM);

  D3DVECTOR vZ;
  vZ.x = float(double(pTarget->x) - pEye->x);
  vZ.y = float(double(pTarget->y) - pEye->y);
  vZ.z = float(double(pTarget->z) - pEye->z);
  D3DTVectorNormalize(&vZ);

  D3DVECTOR vUp;
  if (pUp) {
    vUp = *pUp;
  } else {
    vUp.x = 0.0f, vUp.y = 1.0f, vUp.z = 0.0f;
  }

  D3DVECTOR vX, vY;
  // Up x forward gives the right axis in a left-handed system: (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
  // Its length depends on the angle between the two, hence the normalisation further down.
  D3DTVectorCross(&vX, &vUp, &vZ);
  // Up along the view direction (or no direction at all) leaves no sideways axis: pick one.
  if (vX.x == 0.0f && vX.y == 0.0f && vX.z == 0.0f) vX.x = 0.0f, vX.y = 0.0f, vX.z = 1.0f;
  D3DTVectorCross(&vY, &vZ, &vX);
  D3DTVectorNormalize(&vX);
  D3DTVectorNormalize(&vY);

  // The camera axes go into the columns, so that multiplying a row vector takes its dot product
  // with each axis.
  pM->_11 = vX.x, pM->_21 = vX.y, pM->_31 = vX.z;
  pM->_12 = vY.x, pM->_22 = vY.y, pM->_32 = vY.z;
  pM->_13 = vZ.x, pM->_23 = vZ.y, pM->_33 = vZ.z;
  // Moves the eye to the origin. With the eye at (0, 0, -5) looking at the origin, _43 is 5, and
  // the target lands at view depth 5.
  pM->_41 = -D3DTVectorDot(&vX, pEye);
  pM->_42 = -D3DTVectorDot(&vY, pEye);
  pM->_43 = -D3DTVectorDot(&vZ, pEye);

  if (fRoll != 0.0f) {
    D3DMATRIX mRoll;
    D3DTMatrixIdentity(&mRoll);
    // Applied after the view, so the picture turns about the viewing axis while depth and eye
    // position stay as they are.
    D3DTMatrixRotate(&mRoll, 0.0f, 0.0f, -fRoll);
    D3DTMatrixMultiply(pM, pM, &mRoll);
  }
}

void D3DTMatrixPerspective(D3DMATRIX* pM, float fNear, float fFar, float fFovH, float fFovV) {
  // fFar must differ from fNear, and neither field of view may be 0, or a division by zero
  // follows. With near 1 and far 101, q is 1.01: depth 1 gives 1.01 - 1.01 = 0, and depth 101
  // gives (102.01 - 1.01) / 101 = 1.
  const double q = double(fFar) / (double(fFar) - fNear);
  std::memset(pM, 0, sizeof *pM);
  pM->_11 = float(1.0 / std::tan(double(fFovH) / 2.0));
  pM->_22 = float(1.0 / std::tan(double(fFovV) / 2.0));
  pM->_33 = float(q);
  pM->_34 = 1.0f;
  pM->_43 = float(-q * fNear);
}

float D3DTVectorDot(const D3DVECTOR* pA, const D3DVECTOR* pB) {
  return float(double(pA->x) * pB->x + double(pA->y) * pB->y + double(pA->z) * pB->z);
}

D3DVECTOR* D3DTVectorCross(D3DVECTOR* pOut, const D3DVECTOR* pA, const D3DVECTOR* pB) {
  const double x = double(pA->y) * pB->z - double(pA->z) * pB->y;
  const double y = double(pA->z) * pB->x - double(pA->x) * pB->z;
  const double z = double(pA->x) * pB->y - double(pA->y) * pB->x;
  pOut->x = float(x), pOut->y = float(y), pOut->z = float(z);
  return pOut;
}

void D3DTVectorNormalize(D3DVECTOR* pV) {
  const double x = pV->x, y = pV->y, z = pV->z;
  // Squared in double, where even the smallest or largest float neither vanishes nor overflows, so
  // the sum is 0 only for a true zero vector.
  const double fLengthSq = x * x + y * y + z * z;
  if (fLengthSq == 0.0) return;
  const double fScale = 1.0 / std::sqrt(fLengthSq);
  pV->x = float(x * fScale), pV->y = float(y * fScale), pV->z = float(z * fScale);
}
