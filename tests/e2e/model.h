// The demo's eighteen model copies as they should look on a given animation frame, worked
// out here from the documented formulas: the copies' world matrices (three turns and a shift
// each, strung together), the fixed camera and projection, the fixed light, the model's
// triangle list (not its strips) and the table fog on w. Only the model data and the texture
// file are shared with the program; nothing is read back from its maths or its device.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "demo/model/meshdata.h"
#include "tests/e2e/harness.h"

namespace e2e {

// The model's texture as loaded: the bitmap's top row is v = 0.
inline const Image& model_texture() {
  static Image img = read_bmp(TF_RESOURCES_DIR "/ombrix.bmp");
  return img;
}

struct M4 {
  double m[4][4];
};

inline M4 identity() {
  M4 r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

inline M4 mul(const M4& a, const M4& b) {
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// Row vectors on the left: the rotation matrices of the maths library's documentation.
inline M4 rot_x(double a) {
  M4 r = identity();
  r.m[1][1] = std::cos(a), r.m[1][2] = std::sin(a), r.m[2][1] = -std::sin(a), r.m[2][2] = std::cos(a);
  return r;
}
inline M4 rot_y(double a) {
  M4 r = identity();
  r.m[0][0] = std::cos(a), r.m[0][2] = -std::sin(a), r.m[2][0] = std::sin(a), r.m[2][2] = std::cos(a);
  return r;
}
inline M4 rot_z(double a) {
  M4 r = identity();
  r.m[0][0] = std::cos(a), r.m[0][1] = std::sin(a), r.m[1][0] = -std::sin(a), r.m[1][1] = std::cos(a);
  return r;
}

// World matrix of copy i on animation frame n: each copy adds its turns and shift to the
// previous copy's matrix.
inline M4 copy_world(int n, int i) {
  M4 m = identity();
  for (int k = 0; k <= i; ++k) {
    const float f = float(n), g = float(n + k);
    m = mul(m, rot_z(f * 0.0045045046f));
    m = mul(m, rot_y(g * 0.027777778f));
    m = mul(m, rot_x(g * 0.011627907f));
    m.m[3][0] += 20.0 * std::sin(double(g * 0.016666668f));
  }
  return m;
}

// The fixed scene: camera at (0, 0, -170) looking at the origin, up +y, no roll, near 10;
// horizontal field of view 50 degrees, the vertical one from the aspect ratio; the light
// travelling along (1, -1, 1) in white.
constexpr double CAMERA_Z = -170.0, NEAR = 10.0, FOV_H = 0.8726639;
constexpr double LIGHT[3] = {1.0, -1.0, 1.0};

struct ScreenVertex {
  double x, y, rhw;  // pixels; rhw = near / view depth
  double light;      // the lit grey level, 0 to 255 (truncated as the colour byte is)
  double u, v;
};

inline std::vector<ScreenVertex> project_copy(const M4& world, int w, int h) {
  const MeshRecord& mesh = MeshTable[0];
  // The light into model space through the inverse of the world's 3 x 3 block, reversed.
  const auto& a = world.m;
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  double inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  double to_light[3];
  for (int j = 0; j < 3; ++j)
    to_light[j] = -(LIGHT[0] * inv[0][j] + LIGHT[1] * inv[1][j] + LIGHT[2] * inv[2][j]);
  const double len = std::sqrt(to_light[0] * to_light[0] + to_light[1] * to_light[1] + to_light[2] * to_light[2]);
  for (double& c : to_light) c /= len;

  const double half_w = w / 2, half_h = h / 2;
  const double tan_h = std::tan(FOV_H / 2), tan_v = std::tan(FOV_H * h / w / 2);
  std::vector<ScreenVertex> out(mesh.nNumVertex);
  for (int i = 0; i < mesh.nNumVertex; ++i) {
    const float* p = mesh.pVertex + 3 * i;
    double q[3];
    for (int j = 0; j < 3; ++j) q[j] = p[0] * a[0][j] + p[1] * a[1][j] + p[2] * a[2][j] + a[3][j];
    const double z = q[2] - CAMERA_Z;
    const double wv = std::fmax(z / NEAR, 1.0);
    ScreenVertex& s = out[i];
    s.rhw = 1.0 / wv;
    s.x = half_w * (q[0] / (NEAR * tan_h) * s.rhw + 1);
    s.y = half_h * (1 - q[1] / (NEAR * tan_v) * s.rhw);
    const float* nrm = mesh.pNormals + 3 * i;
    const double d = nrm[0] * to_light[0] + nrm[1] * to_light[1] + nrm[2] * to_light[2];
    s.light = d <= 0 ? 0 : std::floor(255.0 * d);
    s.u = mesh.pUV[2 * i];
    s.v = mesh.pUV[2 * i + 1];
  }
  return out;
}

// What the nearest model surface is at each pixel: which copy and triangle, and the
// expected colour there. Pixels near a silhouette, or where two copies lie at nearly the
// same depth, are not "clear": their colour depends on rounding and rasterisation rules.
struct ModelPixel {
  int copy = -1, face = -1;
  double rhw = 0, second_rhw = 0;  // nearest, and nearest of another copy
  Rgb colour{};
  bool clear = false;
};

struct ModelImage {
  int width = 0, height = 0;
  std::vector<ModelPixel> px;
  ModelPixel& at(int x, int y) { return px[size_t(y) * width + x]; }
  const ModelPixel& at(int x, int y) const { return px[size_t(y) * width + x]; }
};

// Pixel centres sit on integer coordinates; a triangle covers a centre that lies inside it.
inline ModelImage expected_models(int n, int w, int h, int fog_mode, double density) {
  ModelImage img;
  img.width = w, img.height = h;
  img.px.resize(size_t(w) * h);
  const MeshRecord& mesh = MeshTable[0];
  struct Hit {
    int copy, face;
    double b[3];
  };
  std::vector<Hit> hits(size_t(w) * h, Hit{-1, -1, {0, 0, 0}});
  std::vector<std::vector<ScreenVertex>> copies;
  for (int c = 0; c < 18; ++c) copies.push_back(project_copy(copy_world(n, c), w, h));

  for (int c = 0; c < 18; ++c) {
    const auto& v = copies[c];
    for (int f = 0; f < mesh.nNumFaces; ++f) {
      const ScreenVertex& a = v[mesh.pFaces[3 * f]];
      const ScreenVertex& b = v[mesh.pFaces[3 * f + 1]];
      const ScreenVertex& d = v[mesh.pFaces[3 * f + 2]];
      const double area = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
      if (std::fabs(area) < 1e-9) continue;
      const int x0 = std::max(0, int(std::ceil(std::min({a.x, b.x, d.x}))));
      const int x1 = std::min(w - 1, int(std::floor(std::max({a.x, b.x, d.x}))));
      const int y0 = std::max(0, int(std::ceil(std::min({a.y, b.y, d.y}))));
      const int y1 = std::min(h - 1, int(std::floor(std::max({a.y, b.y, d.y}))));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const double b0 = ((b.x - x) * (d.y - y) - (d.x - x) * (b.y - y)) / area;
          const double b1 = ((d.x - x) * (a.y - y) - (a.x - x) * (d.y - y)) / area;
          const double b2 = 1 - b0 - b1;
          if (b0 < 0 || b1 < 0 || b2 < 0) continue;
          const double rhw = b0 * a.rhw + b1 * b.rhw + b2 * d.rhw;
          ModelPixel& p = img.at(x, y);
          if (rhw > p.rhw) {
            if (p.copy != c) p.second_rhw = p.rhw;
            p.rhw = rhw, p.copy = c, p.face = f;
            hits[size_t(y) * w + x] = Hit{c, f, {b0, b1, b2}};
          } else if (c != p.copy && rhw > p.second_rhw) {
            p.second_rhw = rhw;
          }
        }
    }
  }

  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      ModelPixel& p = img.at(x, y);
      if (p.copy < 0) continue;
      const Hit& hit = hits[size_t(y) * w + x];
      const auto& v = copies[hit.copy];
      const ScreenVertex* t[3] = {&v[mesh.pFaces[3 * hit.face]], &v[mesh.pFaces[3 * hit.face + 1]],
                                  &v[mesh.pFaces[3 * hit.face + 2]]};
      // Texture coordinates and colour correct for perspective; depth w = 1 / rhw.
      double sw = 0, u = 0, tv = 0, light = 0;
      for (int k = 0; k < 3; ++k) {
        const double wk = hit.b[k] * t[k]->rhw;
        sw += wk, u += wk * t[k]->u, tv += wk * t[k]->v, light += wk * t[k]->light;
      }
      u /= sw, tv /= sw, light /= sw;
      const Rgb tex = sample(model_texture(), u, tv);
      const double f = fog_factor(fog_mode, density, 1.0 / p.rhw);
      const double l = light / 255.0;
      p.colour = {f * tex.r * l + (1 - f) * FOG_COLOUR.r, f * tex.g * l + (1 - f) * FOG_COLOUR.g,
                  f * tex.b * l + (1 - f) * FOG_COLOUR.b};
    }

  // Clear: the pixel and its eight neighbours show the same copy, and no other copy comes
  // within 2 % of its depth there.
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      ModelPixel& p = img.at(x, y);
      if (p.copy < 0 || p.second_rhw > p.rhw * 0.98) continue;
      bool same = true;
      for (int dy = -1; dy <= 1 && same; ++dy)
        for (int dx = -1; dx <= 1 && same; ++dx) same = img.at(x + dx, y + dy).copy == p.copy;
      p.clear = same;
    }
  return img;
}

}  // namespace e2e
