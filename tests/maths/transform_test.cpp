/*
 * Follows vertices from model space through world, camera and projection to screen coordinates,
 * and separately checks the colour that lighting gives them. Both routines fill the same vertex
 * structure, each its own part, so they can run over one array without disturbing each other.
 * Small helpers push a single point or normal through, which lets tables state expected numbers
 * directly. Lighting takes the light back into model space with the inverse world matrix, so a
 * singular world shows up in the debug output as well as in the colour.
 */
#include "tools/maths/d3dtmaths.h"

#include "platform/win32/observe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The horizontal field of view is 50 degrees in radians.
constexpr float kNear = 10, kFar = 100000, kFovH = 0.8726639f;
// far / (far - near), the depth scale that makes sz 0 at the near plane and 1 at the far one.
const double kQ = 100000.0 / 99990.0;
// Looking along +z from -170, the view depth of a point is its z + 170, so the origin is at depth
// 170.
const D3DVECTOR kEye{0, 0, -170}, kTarget{0, 0, 0};

D3DMATRIX Identity() {
  D3DMATRIX m;
  return *D3DTMatrixIdentity(&m);
}

// Projects one point with the fixed camera and no roll. A fovV of 0 asks for the vertical angle to
// be derived from the target's shape.
D3DTLVERTEX Transform(const D3DVECTOR& p, int width, int height, float fovV = 0,
                      const D3DMATRIX& world = Identity()) {
  D3DTLVERTEX v{};
  D3DTTransformVertices(&world, 1, &p, &v, width, height, &kEye, &kTarget, 0, kNear, kFar, kFovH, fovV);
  return v;
}

TEST(TransformTest, ScreenPositionDepthAndRhw) {
  // The aspect ratio 480 / 640 = 0.75 scales the angle itself, not its tangent.
  const double tanH = std::tan(kFovH / 2.0), tanV = std::tan(kFovH * 0.75 / 2.0);
  struct Case {
    const char* name;
    int width, height;
    D3DVECTOR p;
    double sx, sy, rhw, sz;
  } cases[] = {
      {"origin", 640, 480, {0, 0, 0}, 320, 240, 10.0 / 170, kQ * (1 - 10.0 / 170)},
      {"odd size loses its half pixel", 641, 481, {0, 0, 0}, 320, 240, 10.0 / 170, kQ * (1 - 10.0 / 170)},
      {"at near", 640, 480, {0, 0, -160}, 320, 240, 1, 0},
      {"at twice near", 640, 480, {0, 0, -150}, 320, 240, 0.5, kQ / 2},
      {"behind the eye is clamped, not clipped", 640, 480, {0, 0, -300}, 320, 240, 1, 0},
      {"right of centre", 640, 480, {10, 0, 0}, 320 * (1 + 10 / (170 * tanH)), 240, 10.0 / 170,
       kQ * (1 - 10.0 / 170)},
      {"above centre, derived vertical view", 640, 480, {0, 10, 0}, 320, 240 * (1 - 10 / (170 * tanV)),
       10.0 / 170, kQ * (1 - 10.0 / 170)},
      {"nearer than near, off centre: unscaled", 640, 480, {1, 2, -165}, 320 * (1 + 1 / (kNear * tanH)),
       240 * (1 - 2 / (kNear * tanV)), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // rhw is near / depth, not 1 / depth, and sz is kQ * (1 - rhw): depth 20 gives 10 / 20 = 0.5
    // and kQ / 2. Depths below near count as near, so z -165, at depth 5, is projected as if at 10
    // and gets rhw 1 and sz 0.
    const D3DTLVERTEX v = Transform(c.p, c.width, c.height);
    EXPECT_NEAR(v.sx, c.sx, 1e-3);
    EXPECT_NEAR(v.sy, c.sy, 1e-3);
    EXPECT_NEAR(v.rhw, c.rhw, 1e-7);
    EXPECT_NEAR(v.sz, c.sz, 1e-6);
  }
}

TEST(TransformTest, ZeroVerticalFieldOfViewFollowsTheAspectRatio) {
  const D3DVECTOR p{-30, 25, 40};
  const D3DTLVERTEX derived = Transform(p, 640, 480, 0);
  const D3DTLVERTEX given = Transform(p, 640, 480, kFovH * 0.75f);
  EXPECT_FLOAT_EQ(derived.sy, given.sy);
  EXPECT_FLOAT_EQ(derived.sx, given.sx);
  // The height is 480 in both calls, so the vertical scale in pixels is the same and a different
  // offset from 240 can come only from the angle.
  const D3DTLVERTEX square = Transform(p, 480, 480, 0);  // fovV = fovH on a square target
  EXPECT_NE(square.sy - 240, derived.sy - 240);
}

TEST(TransformTest, WorldActsBeforeTheCamera) {
  D3DMATRIX world = Identity();
  D3DTMatrixRotate(&world, 0, 0, float(M_PI / 2));
  // Added after the rotation, so the offset itself is not turned. In the other order the point
  // would end up elsewhere.
  D3DTMatrixTranslate(&world, 5, -7, 20);
  const D3DVECTOR p{3, 0, 0};  // turned to (0, 3, 0), then moved to (5, -4, 20)
  const D3DTLVERTEX moved = Transform(p, 800, 600, 0, world);
  const D3DTLVERTEX direct = Transform({5, -4, 20}, 800, 600);
  EXPECT_NEAR(moved.sx, direct.sx, 1e-3);
  EXPECT_NEAR(moved.sy, direct.sy, 1e-3);
  EXPECT_NEAR(moved.rhw, direct.rhw, 1e-7);
  EXPECT_NEAR(moved.sz, direct.sz, 1e-7);
}

TEST(TransformTest, RollTurnsTheScreenImage) {
  const D3DMATRIX world = Identity();
  const D3DVECTOR p{10, 0, 0};
  D3DTLVERTEX plain{}, rolled{};
  // A square target with equal angles gives both axes the same scale, so a horizontal offset can
  // be compared with a vertical one.
  D3DTTransformVertices(&world, 1, &p, &plain, 640, 640, &kEye, &kTarget, 0, kNear, kFar, kFovH, kFovH);
  D3DTTransformVertices(&world, 1, &p, &rolled, 640, 640, &kEye, &kTarget, float(M_PI / 2), kNear, kFar,
                        kFovH, kFovH);
  // A quarter turn moves the point from right of centre onto the vertical through the centre.
  EXPECT_NEAR(rolled.sx, 320, 1e-3);
  // The absolute value leaves the direction of the turn open; the size of the offset is what is
  // pinned.
  EXPECT_NEAR(std::fabs(rolled.sy - 320), plain.sx - 320, 1e-3);
}

// Fills vertices with a pattern so that untouched fields can be seen.
std::vector<D3DTLVERTEX> Patterned(int n) {
  std::vector<D3DTLVERTEX> v(n);
  std::memset(v.data(), 0xAB, n * sizeof(D3DTLVERTEX));
  return v;
}

TEST(TransformAndLightTest, EachWritesOnlyItsOwnFields) {
  const D3DMATRIX world = Identity();
  const D3DVECTOR points[2] = {{1, 2, 3}, {-4, 5, 6}};
  const D3DVECTOR normals[2] = {{0, 1, 0}, {0, -1, 0}};
  const D3DVECTOR light{0, -1, 0};
  // One vertex more than the two processed below, so that a write past the count is caught.
  const std::vector<D3DTLVERTEX> before = Patterned(3);

  std::vector<D3DTLVERTEX> t = Patterned(3);
  D3DTTransformVertices(&world, 2, points, t.data(), 640, 480, &kEye, &kTarget, 0, kNear, kFar, kFovH, 0);
  std::vector<D3DTLVERTEX> l = Patterned(3);
  D3DTLightVertices(&world, 2, normals, l.data(), &light, 0xFFFFFFFF);

  for (int i = 0; i < 2; ++i) {
    // The first 16 bytes of a vertex are the position. Colour, specular and the two texture
    // coordinates take 4 bytes each after it.
    EXPECT_NE(std::memcmp(&t[i], &before[i], 16), 0);  // sx, sy, sz, rhw written
    EXPECT_EQ(std::memcmp(&t[i].color, &before[i].color, 16), 0) << "transform touched colour or texture";
    // Holds for the normal facing away too: black still carries the light's alpha, giving
    // 0xFF000000 against the pattern 0xABABABAB.
    EXPECT_NE(l[i].color, before[i].color);
    EXPECT_EQ(std::memcmp(&l[i], &before[i], 16), 0) << "lighting touched the position";
    EXPECT_EQ(std::memcmp(&l[i].specular, &before[i].specular, 12), 0) << "lighting touched specular or uv";
  }
  EXPECT_EQ(std::memcmp(&t[2], &before[2], sizeof(D3DTLVERTEX)), 0) << "a vertex past the count";
  EXPECT_EQ(std::memcmp(&l[2], &before[2], sizeof(D3DTLVERTEX)), 0) << "a vertex past the count";

  // A count of zero or less must do nothing. Read as unsigned, -1 would run far past the single
  // vertex.
  for (int count : {0, -1}) {
    std::vector<D3DTLVERTEX> none = Patterned(1);
    D3DTTransformVertices(&world, count, points, none.data(), 640, 480, &kEye, &kTarget, 0, kNear, kFar, kFovH, 0);
    D3DTLightVertices(&world, count, normals, none.data(), &light, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(none.data(), before.data(), sizeof(D3DTLVERTEX)), 0) << count;
  }
}

// Lights a single vertex and returns its colour. The light vector is the direction in which the
// light travels, so a normal pointing against it is fully lit.
DWORD Light(const D3DVECTOR& normal, const D3DVECTOR& light, D3DCOLOR colour,
            const D3DMATRIX& world = Identity()) {
  D3DTLVERTEX v{};
  D3DTLightVertices(&world, 1, &normal, &v, &light, colour);
  return v.color;
}

TEST(LightTest, ColourFromTheAngleToTheLight) {
  const float r2 = float(1 / std::sqrt(2.0));
  struct Case {
    const char* name;
    D3DVECTOR normal, light;
    D3DCOLOR colour, want;
  } cases[] = {
      {"facing up, 1/sqrt 3 of white", {0, 1, 0}, {1, -1, 1}, 0xFFFFFFFF, 0xFF939393},
      {"facing away", {1, 0, 0}, {1, -1, 1}, 0xFFFFFFFF, 0xFF000000},
      {"perpendicular", {r2, r2, 0}, {1, -1, 1}, 0xFFFFFFFF, 0xFF000000},
      {"unequal channels truncated at d 0.5", {0.8660254f, 0.5f, 0}, {0, -1, 0}, 0x80FF8040, 0x807F4020},
      {"grey at d 0.5", {0.8660254f, 0.5f, 0}, {0, -1, 0}, 0x40646464, 0x40323232},
      {"full light keeps the colour", {0, 1, 0}, {0, -5, 0}, 0xC0123456, 0xC0123456},
      {"zero light direction", {0, 1, 0}, {0, 0, 0}, 0x7FFFFFFF, 0x7F000000},
      {"a long normal never carries into the next channel", {0, 2, 0}, {0, -1, 0}, 0xFF80FF80, 0xFF80FF80},
  };
  // Each channel is scaled by the cosine d and truncated, and alpha is kept: white at d 0.577
  // gives 147.2, so 0x93, and 0xFF at 0.5 gives 0x7F. d is held between 0 and 1; at 2, a channel
  // of 0x80 would become 0x100 and spill into its neighbour.
  for (const Case& c : cases)
    EXPECT_EQ(Light(c.normal, c.light, c.colour), c.want) << c.name << std::hex << " got 0x" << Light(c.normal, c.light, c.colour);
}

TEST(LightTest, GreyLightGivesWhatThreeChannelsWould) {
  // 0xFF777777 takes the one-product path, 0xFF777778 the three-product one; red and green
  // must agree on every normal.
  const D3DVECTOR light{0.3f, -0.8f, 0.5f};
  for (int k = 0; k < 500; ++k) {
    const float a = k * 0.0125f, b = k * 0.031f;
    // A unit vector from two angles with unequal steps, so the sweep covers lit and unlit
    // directions.
    const D3DVECTOR n{std::cos(a) * std::sin(b), std::cos(b), std::sin(a) * std::sin(b)};
    const DWORD grey = Light(n, light, 0xFF777777), mixed = Light(n, light, 0xFF777778);
    // The mask drops blue, the one channel in which the two light colours differ.
    ASSERT_EQ(grey & 0xFFFFFF00u, mixed & 0xFFFFFF00u) << k;
    ASSERT_EQ(grey & 0xFF, (grey >> 8) & 0xFF) << k;
  }
}

TEST(LightTest, LightIsBroughtIntoModelSpaceByTheInverseWorld) {
  win32::observe::clear_debug_output();
  // A quarter turn about z (model x -> world y) and a translation, which plays no part.
  D3DMATRIX world = Identity();
  // The first row sends model x to world y. The downward light becomes (-1, 0, 0) in model space,
  // so the normal along model x is the lit one. Using the world matrix without inverting it would
  // give (1, 0, 0) and leave that normal black.
  world._11 = 0, world._12 = 1, world._21 = -1, world._22 = 0;
  world._41 = 5, world._42 = 6, world._43 = 7;
  const D3DVECTOR down{0, -1, 0};
  EXPECT_EQ(Light({1, 0, 0}, down, 0xFFFFFFFF, world), 0xFFFFFFFFu);  // model x faces world up
  EXPECT_EQ(Light({0, 1, 0}, down, 0xFFFFFFFF, world), 0xFF000000u);
  EXPECT_EQ(Light({0, -1, 0}, down, 0xFFFFFFFF, world), 0xFF000000u);
  EXPECT_EQ(win32::observe::debug_output(), "");
}

TEST(LightTest, SingularWorldLightsWithTheWorldItselfAndSaysSo) {
  win32::observe::clear_debug_output();
  D3DMATRIX flat = Identity();
  // A zero third row makes the determinant zero. The inverse then leaves its matrix unchanged, and
  // the light is taken through the world matrix itself; its x part passes through as it is.
  flat._33 = 0;  // flattens z
  const D3DVECTOR left{-1, 0, 0};
  EXPECT_EQ(Light({1, 0, 0}, left, 0xFF204060, flat), 0xFF204060u);
  // Checked before the next Light call, which meets the same singular matrix.
  EXPECT_EQ(win32::observe::debug_output(), "Matrix has no inverse : singular matrix\n");
  // Light along z is flattened away by the uninverted world: black.
  EXPECT_EQ(Light({0, 0, 1}, {0, 0, -1}, 0xFF204060, flat), 0xFF000000u);
}

}  // namespace
