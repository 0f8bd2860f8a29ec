/*
 * Checks the matrix and vector routines against products worked out here, hand-written matrices
 * and points with known images. Matrices are row-major and act on row vectors, so a later
 * transformation is multiplied on the right and the translation sits in the fourth row. Results
 * that must be exact are compared bit by bit, the rest within a tolerance. A singular inverse
 * reports through the captured debug output, which is shared state: the fixture clears it before
 * each of its tests, and tests that expect silence rely on that.
 */
#include "tools/maths/d3dtmaths.h"

#include "platform/win32/observe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Compared with the whole captured output, so the newline counts and a second report would fail
// the test.
const char* const kSingular = "Matrix has no inverse : singular matrix\n";

// Fills row by row starting at _11. Pass exactly 16 values: the count is not checked, fewer leave
// the tail uninitialised and more run past the matrix.
D3DMATRIX Make(std::initializer_list<float> values) {
  D3DMATRIX m;
  float* p = &m._11;
  for (float v : values) *p++ = v;
  return m;
}

// k is row * 4 + column, both from 0: the diagonal is at 0, 5, 10 and 15, and _41 is at 12.
float El(const D3DMATRIX& m, int k) { return (&m._11)[k]; }

// Stricter than comparing floats: 0 and -0 differ here, though they are equal to EXPECT_EQ.
bool SameBits(const D3DMATRIX& a, const D3DMATRIX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The tolerance is absolute, so it suits elements of moderate size; large ones carry more rounding
// than 1e-6.
void ExpectNear(const D3DMATRIX& got, const D3DMATRIX& want, float tol = 1e-6f) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(El(got, k), El(want, k), tol) << "element " << k;
}

// Row vector times matrix, w ignored: where a point goes.
D3DVECTOR Apply(const D3DVECTOR& p, const D3DMATRIX& m) {
  return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
          p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
          p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override { win32::observe::clear_debug_output(); }
  // The fourth column is not 0, 0, 0, 1, so a product that assumed affine input would give wrong
  // elements.
  const D3DMATRIX A = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  const D3DMATRIX B = Make({0.5f, -1, 2, 0, 3, 0.25f, -2, 1, 1, 1, 1, 1, -4, 2, 0, 1});
};

TEST_F(MatrixTest, MultiplyIsTheFullProductAndSafeInPlace) {
  D3DMATRIX want;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The entries are small multiples of 0.25, so the sums are exact in float too and comparing
      // bits is fair. The first element is 0.5 + 6 + 3 - 16 = -6.5.
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(El(A, i * 4 + k)) * El(B, k * 4 + j);
      (&want._11)[i * 4 + j] = float(s);
    }
  D3DMATRIX r;
  D3DTMatrixMultiply(&r, &A, &B);
  EXPECT_TRUE(SameBits(r, want));

  // The result may be either operand. Writing elements straight into it would spoil inputs that
  // later elements still need.
  D3DMATRIX left = A;
  D3DTMatrixMultiply(&left, &left, &B);
  EXPECT_TRUE(SameBits(left, want)) << "R aliasing A";
  D3DMATRIX right = B;
  D3DTMatrixMultiply(&right, &A, &right);
  EXPECT_TRUE(SameBits(right, want)) << "R aliasing B";

  D3DMATRIX id, same;
  D3DTMatrixIdentity(&id);
  D3DTMatrixMultiply(&same, &A, &id);
  EXPECT_TRUE(SameBits(same, A));
}

TEST_F(MatrixTest, IdentityHasOnesOnTheDiagonalOnly) {
  // Starts from a full matrix, so an element the call fails to write keeps its old value and
  // shows.
  D3DMATRIX m = A;
  EXPECT_EQ(D3DTMatrixIdentity(&m), &m);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(El(m, k), k % 5 == 0 ? 1.0f : 0.0f) << k;
}

TEST_F(MatrixTest, TranslateOnlyAddsToTheTranslationRow) {
  D3DMATRIX m = A;  // _14 is 4: not an affine matrix, still only _41.._43 move
  D3DTMatrixTranslate(&m, 1, -2, 0.5f);
  for (int k = 0; k < 16; ++k) {
    // Elements 12 to 14 are _41 to _43. A full product with a translation matrix would differ: it
    // would also turn _11 into 1 + 4 * 1 = 5.
    const float add = k == 12 ? 1 : k == 13 ? -2 : k == 14 ? 0.5f : 0;
    EXPECT_EQ(El(m, k), El(A, k) + add) << k;
  }
}

TEST_F(MatrixTest, RotateTurnsRowVectorsInOrderXThenYThenZ) {
  // As a float this is not exactly a quarter turn, so its cosine is a tiny non-zero number and the
  // results need a tolerance.
  const float h = float(M_PI / 2);
  D3DMATRIX m;
  struct Case {
    float ax, ay, az;
    D3DVECTOR in, out;
  } cases[] = {
      {0, 0, h, {1, 0, 0}, {0, 1, 0}},   // Rz: x towards y
      {h, 0, 0, {0, 1, 0}, {0, 0, 1}},   // Rx: y towards z
      {0, h, 0, {0, 0, 1}, {1, 0, 0}},   // Ry: z towards x
      {h, h, 0, {0, 1, 0}, {1, 0, 0}},   // x first: y -> z, then y turns z -> x
      {0, h, h, {0, 0, 1}, {0, 1, 0}},   // y first: z -> x, then z turns x -> y
  };
  for (const Case& c : cases) {
    // Rotate multiplies onto what the matrix already holds, so each case has to start from the
    // identity.
    D3DTMatrixIdentity(&m);
    D3DTMatrixRotate(&m, c.ax, c.ay, c.az);
    const D3DVECTOR p = Apply(c.in, m);
    EXPECT_NEAR(p.x, c.out.x, 1e-6f) << c.ax << " " << c.ay << " " << c.az;
    EXPECT_NEAR(p.y, c.out.y, 1e-6f);
    EXPECT_NEAR(p.z, c.out.z, 1e-6f);
  }
}

TEST_F(MatrixTest, RotateAboutZIsTheProductWithRzAndZeroAnglesChangeNothing) {
  const float a = 0.7f;
  const float c = float(std::cos(double(a))), s = float(std::sin(double(a)));
  const D3DMATRIX rz = Make({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  D3DMATRIX want, m = B;
  // The rotation goes on the right of B, so it acts after whatever B already does to a row vector.
  D3DTMatrixMultiply(&want, &B, &rz);
  D3DTMatrixRotate(&m, 0, 0, a);
  ExpectNear(m, want, 1e-6f);

  m = B;
  D3DTMatrixRotate(&m, 0, 0, 0);
  // Zero angles must not even round an element or change the sign of a zero.
  EXPECT_TRUE(SameBits(m, B));
}

TEST_F(MatrixTest, InverseOfRotationScaleTranslationAndAGeneralAffine) {
  D3DMATRIX rot;
  D3DTMatrixIdentity(&rot);
  D3DTMatrixRotate(&rot, 0.3f, -1.1f, 2.0f);
  // The inverse of a pure rotation is its transpose, which gives an expected value without a
  // second inversion.
  const D3DMATRIX transposed = Make({rot._11, rot._21, rot._31, 0, rot._12, rot._22, rot._32, 0,
                                     rot._13, rot._23, rot._33, 0, 0, 0, 0, 1});
  // The fourth column of the input is never read and comes out 0, 0, 0, 1.
  const D3DMATRIX scale = Make({2, 0, 0, 7, 0, 2, 0, 8, 0, 0, 2, 9, 0, 0, 0, 5});
  const D3DMATRIX half = Make({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1});
  const D3DMATRIX move = Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -4, 170, 1});
  const D3DMATRIX back = Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 4, -170, 1});
  struct Case {
    const char* name;
    D3DMATRIX in, want;
  } cases[] = {{"rotation", rot, transposed}, {"scale", scale, half}, {"translation", move, back}};
  for (const Case& c : cases) {
    D3DMATRIX m = c.in;
    D3DTMatrixInverse(&m);
    SCOPED_TRACE(c.name);
    ExpectNear(m, c.want, 1e-6f);
  }

  // A general affine map: turned, sheared, scaled unevenly and moved.
  D3DMATRIX general = Make({1.5f, 0.2f, -0.3f, 0, 0.4f, 2.5f, 0.1f, 0, -0.7f, 0.3f, 0.8f, 0, 10, -20, 30, 1});
  D3DMATRIX inverse = general, product;
  D3DTMatrixInverse(&inverse);
  // A matrix times its inverse is the identity. The translation of up to 30 magnifies the rounding
  // of the inverse, hence the wider tolerance below.
  D3DTMatrixMultiply(&product, &general, &inverse);
  D3DMATRIX id;
  ExpectNear(product, *D3DTMatrixIdentity(&id), 2e-6f);
  EXPECT_EQ(win32::observe::debug_output(), "");
}

TEST_F(MatrixTest, SingularMatricesAreReportedAndLeftUnchanged) {
  struct Case {
    const char* name;
    D3DMATRIX m;
  } cases[] = {
      {"zero row", Make({1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 7, 0, 1, 2, 3, 1})},
      {"zero column", Make({1, 0, 3, 0, 2, 0, 4, 0, 5, 0, 7, 0, 1, 2, 3, 1})},
      {"all zero", Make({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      // Row 3 is half of row 1: the determinant left over is only the rounding of its terms.
      {"negligible determinant",
       Make({1.191695213317871f, -1.0416582822799683f, 0.25059565901756287f, 0,
             0.4317336082458496f, -2.375545024871826f, 0.9330671429634094f, 0,
             0.5958476066589355f, -0.5208291411399841f, 0.12529782950878143f, 0, 5, 6, 7, 1})},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the message compared below comes from this inverse alone.
    win32::observe::clear_debug_output();
    D3DMATRIX m = c.m;
    D3DTMatrixInverse(&m);
    // A failed inverse leaves its input in place, and a caller gets no other sign in the matrix
    // itself that it failed.
    EXPECT_TRUE(SameBits(m, c.m)) << c.name;
    EXPECT_EQ(win32::observe::debug_output(), kSingular) << c.name;
  }
}

// With the negligible determinant above, this fixes the singularity test as a relative one. A
// fixed cut-off, say 1e-10, would wrongly refuse this matrix.
TEST_F(MatrixTest, SmallButWellConditionedMatricesAreInverted) {
  // det 1e-18 in absolute terms, but as large as its terms: not singular.
  D3DMATRIX m = Make({1e-6f, 0, 0, 0, 0, 1e-6f, 0, 0, 0, 0, 1e-6f, 0, 0, 0, 0, 1});
  D3DTMatrixInverse(&m);
  EXPECT_FLOAT_EQ(m._11, 1e6f);
  EXPECT_FLOAT_EQ(m._33, 1e6f);
  EXPECT_EQ(win32::observe::debug_output(), "");
}

TEST_F(MatrixTest, LookAtFromInFrontOfTheOriginIsAShift) {
  const D3DVECTOR eye{0, 0, -170}, target{0, 0, 0};
  D3DMATRIX m, want;
  D3DTMatrixIdentity(&want);
  // The view axes coincide with the world axes, so what remains is minus the eye position: -(-170)
  // = 170 along z.
  want._43 = 170;
  D3DTMatrixLookAt(&m, &eye, &target, nullptr, 0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(El(m, k), El(want, k)) << k;  // -0 counts as 0
}

TEST_F(MatrixTest, LookAtPutsTheTargetOnPositiveZAndUpOnPositiveY) {
  const D3DVECTOR eye{10, 20, 30}, target{-5, 2, 60}, up{0, 1, 0};
  D3DMATRIX m;
  D3DTMatrixLookAt(&m, &eye, &target, &up, 0);
  const D3DVECTOR t = Apply(target, m);
  // The view keeps lengths, so the whole distance lands on z. The offsets are -15, -18 and 30,
  // giving sqrt(1449), about 38.07.
  const float dist = std::sqrt(15.f * 15 + 18 * 18 + 30 * 30);
  EXPECT_NEAR(t.x, 0, 1e-4f);
  EXPECT_NEAR(t.y, 0, 1e-4f);
  EXPECT_NEAR(t.z, dist, 1e-4f);
  const D3DVECTOR above = Apply({eye.x, eye.y + 1, eye.z}, m);
  // The camera looks down by 18 in 38.07, so a unit step up in the world keeps sqrt(1 - 0.2236),
  // about 0.88, on the view's y.
  EXPECT_GT(above.y, 0.8f);
  EXPECT_NEAR(above.x, 0, 1e-5f);
}

TEST_F(MatrixTest, LookAtDegenerateDirections) {
  D3DMATRIX m;
  // Looking straight up with the default up: X falls back to (0, 0, 1), Y = Z x X.
  const D3DVECTOR origin{0, 0, 0}, above{0, 5, 0};
  // Up is parallel to the view direction, so their cross product gives no X axis and the fallback
  // is needed. The axes are the columns: X (0, 0, 1), Y (1, 0, 0), Z (0, 1, 0).
  D3DTMatrixLookAt(&m, &origin, &above, nullptr, 0);
  ExpectNear(m, Make({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
  // Looking straight down: Y flips.
  const D3DVECTOR below{0, -5, 0};
  D3DTMatrixLookAt(&m, &origin, &below, nullptr, 0);
  ExpectNear(m, Make({0, -1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
  // Eye on the target: Z and Y are zero, X is (0, 0, 1); degenerate, and silent.
  const D3DVECTOR p{1, 2, 3};
  // The translation is minus the eye along each axis. With X = (0, 0, 1) that is -3, and the two
  // zero axes give 0.
  D3DTMatrixLookAt(&m, &p, &p, nullptr, 0);
  ExpectNear(m, Make({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, -3, 0, 0, 1}));
  EXPECT_EQ(win32::observe::debug_output(), "");
}

TEST_F(MatrixTest, LookAtRollTurnsTheViewAboutItsOwnZ) {
  const D3DVECTOR eye{3, -4, -100}, target{1, 2, 0};
  const float roll = 0.4f;
  D3DMATRIX plain, rolled, rz, want;
  D3DTMatrixLookAt(&plain, &eye, &target, nullptr, 0);
  D3DTMatrixLookAt(&rolled, &eye, &target, nullptr, roll);
  D3DTMatrixIdentity(&rz);
  // The sign is reversed: rolling the camera one way turns the image the other way. The factor
  // goes on the right because the roll follows the plain view.
  D3DTMatrixRotate(&rz, 0, 0, -roll);
  D3DTMatrixMultiply(&want, &plain, &rz);
  EXPECT_TRUE(SameBits(rolled, want));
  EXPECT_FALSE(SameBits(rolled, plain));
}

TEST_F(MatrixTest, PerspectiveMapsNearToZeroAndFarToOne) {
  const float fovH = 1.0471967f, fovV = 0.8f;
  D3DMATRIX m;
  // Fills every element with a huge float, so one that the call leaves unset cannot pass for the
  // expected 0.
  std::memset(&m, 0x7F, sizeof m);
  D3DTMatrixPerspective(&m, 10, 100000, fovH, fovV);
  // far / (far - near) = 100000 / 99990, about 1.0001. _43 is minus near times that, which brings
  // z to 0 at the near plane.
  EXPECT_FLOAT_EQ(m._33, 1.0001f);
  EXPECT_FLOAT_EQ(m._43, -10.001f);
  EXPECT_FLOAT_EQ(m._11, float(1 / std::tan(fovH / 2.0)));
  EXPECT_FLOAT_EQ(m._22, float(1 / std::tan(fovV / 2.0)));
  EXPECT_EQ(m._34, 1.0f);
  for (int k : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(El(m, k), 0.0f) << k;

  for (float depth : {10.0f, 100000.0f}) {  // z / w at near and far
    // w equals the depth because _34 is 1 and _44 is 0. At 10, z is 10 * 1.0001 - 10.001 = 0.
    const double z = depth * double(m._33) + m._43, w = depth;
    EXPECT_NEAR(z / w, depth == 10.0f ? 0.0 : 1.0, 1e-6);
  }
}

TEST(VectorTest, DotCrossAndNormalize) {
  const D3DVECTOR a{1, 2, 3}, b{-4, 5, 0.5f};
  EXPECT_FLOAT_EQ(D3DTVectorDot(&a, &b), 7.5f);

  D3DVECTOR out;
  EXPECT_EQ(D3DTVectorCross(&out, &a, &b), &out);
  // Works out to (-14, -12.5, 13).
  const D3DVECTOR want{2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4};
  EXPECT_FLOAT_EQ(out.x, want.x);
  EXPECT_FLOAT_EQ(out.y, want.y);
  EXPECT_FLOAT_EQ(out.z, want.z);
  D3DVECTOR inA = a, inB = b;  // every component is read before any is written
  D3DTVectorCross(&inA, &inA, &b);
  D3DTVectorCross(&inB, &a, &inB);
  for (const D3DVECTOR& v : {inA, inB}) {
    EXPECT_FLOAT_EQ(v.x, want.x);
    EXPECT_FLOAT_EQ(v.y, want.y);
    EXPECT_FLOAT_EQ(v.z, want.z);
  }

  // The zero vector has no direction and must stay zero rather than become NaN through 0 / 0. The
  // tiny one has squares near 1e-59, far below the smallest float.
  D3DVECTOR zero{0, 0, 0}, v{3, 0, 4}, tiny{3e-30f, 0, 4e-30f};
  D3DTVectorNormalize(&zero);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
  D3DTVectorNormalize(&v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  D3DTVectorNormalize(&tiny);  // its squares underflow in float, not in the sums we keep
  EXPECT_FLOAT_EQ(tiny.x, 0.6f);
  EXPECT_FLOAT_EQ(tiny.z, 0.8f);
}

}  // namespace
