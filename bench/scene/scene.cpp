/*
 * Builds the same synthetic 3D frame for any rasteriser, entirely from a frame number and the
 * options. The constructor paints the textures and sizes the vertex array once; each recording
 * then clears, draws two background layers, transforms and lights the model copies on the CPU, and
 * finishes with optional text. All draws go through one helper that attaches the frame's own
 * target and depth surfaces and counts triangles. Nothing here flushes, so the caller must do that
 * before looking at the surfaces.
 */
#include "bench/scene/scene.h"

#include <cmath>
#include <cstring>

#include "demo/model/meshdata.h"
#include "platform/raster/pixel.h"

namespace scene {

using namespace raster;

// The pad widens each row beyond its visible pixels: 3 pixels of R5G6B5 with a pad of 2 give a
// pitch of 8 bytes. The image holds a raw pointer into bytes, so resizing bytes afterwards would
// leave it dangling.
Surface make_surface(int width, int height, Format format, int pad) {
  Surface s;
  const int pitch = width * bytes_per_pixel(format) + pad;
  s.bytes.assign(static_cast<size_t>(pitch) * height, 0);
  s.image = {s.bytes.data(), pitch, width, height, format};
  return s;
}

namespace {

// Row-vector 4x4 matrices, translation in the fourth row.
struct Matrix {
  float m[4][4];
};

Matrix identity() {
  Matrix r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

// With row vectors the product applies a first and b second, so multiplying on the right adds a
// later step.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// The other two axes follow cyclically: axis 2 gives i = 0 and j = 1, so a quarter turn takes +x
// to +y.
Matrix rotation(int axis, float angle) {
  Matrix r = identity();
  const float c = std::cos(angle), s = std::sin(angle);
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  r.m[i][i] = c;
  r.m[i][j] = s;
  r.m[j][i] = -s;
  r.m[j][j] = c;
  return r;
}

// A deterministic 24-bit picture: smooth waves, a fine grid and some noise, so that
// filtering and addressing show.
uint32_t picture(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  const int r = static_cast<int>(128 + 110 * std::sin(x * 0.11) * std::cos(y * 0.07));
  // The grid peaks at 63 * 3 + 60 = 249, so it never wraps within its byte.
  const int g = ((x ^ y) & 0x3F) * 3 + ((x % 32 == 0 || y % 32 == 0) ? 60 : 0);
  const int b = static_cast<int>((h >> 24) & 0x7F) + y / 2;
  return 0xFF000000u | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
}

State base_state(int width, int height) {
  State s;
  s.zenable = true;
  // Equality must pass, or the second background layer, at the same depth as the first, would be
  // rejected.
  s.zfunc = CMP_LESSEQUAL;
  s.cullmode = CULL_NONE;
  s.shademode = SHADE_GOURAUD;
  s.viewport = {0, 0, width, height, 0.0f, 1.0f};
  Stage& st = s.stages[0];
  st.colorop = TOP_MODULATE;
  st.colorarg1 = TA_TEXTURE;
  st.colorarg2 = TA_CURRENT;
  st.alphaop = TOP_SELECTARG1;
  st.alphaarg1 = TA_TEXTURE;
  st.alphaarg2 = TA_CURRENT;
  st.addressu = st.addressv = TADDRESS_MIRROR;
  st.magfilter = st.minfilter = TFILTER_LINEAR;
  return s;
}

}  // namespace

DemoFrame::DemoFrame(const Options& o) : options_(o) {
  target_ = make_surface(o.width, o.height, o.target);
  depth_ = make_surface(o.width, o.height, o.depth);
  texture_ = make_surface(256, 256, o.texture);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      store_raw(pixel_address(texture_.image, x, y), o.texture, encode(o.texture, picture(x, y)));
  // A font-like texture: blocky glyph cells with soft alpha.
  font_ = make_surface(128, 128, Format::A8R8G8B8);
  // Cells are 8 x 16 texels, 16 across and 8 down, which the text's texture coordinates rely on.
  // Colour is white throughout and only alpha carries the shape, so vertex colours can tint the
  // glyphs.
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const int cell = (x / 8) * 7 + (y / 16) * 3;
      const bool ink = ((x % 8) > 1 && (x % 8) < 6 && ((cell + y) % 5) != 0) || (y % 16) == 3;
      const uint32_t a = ink ? 0xFF : ((x + y) % 3 == 0 ? 0x40 : 0x00);
      store_raw(pixel_address(font_.image, x, y), Format::A8R8G8B8, (a << 24) | 0xFFFFFF);
    }
  }
  model_.resize(MeshTable[0].nNumVertex);
}

// The call carries pointers, not copies. The model's array is overwritten for the next copy and
// the glyph arrays die when recording returns, so a rasteriser that defers work must take its
// vertices and indices before its draw returns.
void DemoFrame::draw(Rasteriser& r, Primitive p, const Vertex* v, uint32_t nv, const uint16_t* idx,
                     uint32_t ni, const State& s) {
  DrawCall call;
  call.primitive = p;
  call.vertices = v;
  call.vertex_count = nv;
  call.indices = idx;
  call.index_count = ni;
  call.state = s;
  call.target = target_.image;
  call.depth = depth_.image;
  triangles_ += triangle_count(p, idx ? ni : nv);
  r.draw(call);
}

// The result depends on the frame number and options, not on earlier recordings: the count, world
// matrix and vertices are all started afresh.
void DemoFrame::record(Rasteriser& r, int frame) {
  const Options& o = options_;
  const float W = static_cast<float>(o.width), H = static_cast<float>(o.height);
  triangles_ = 0;

  const Rect all{0, 0, o.width, o.height};
  ClearCall clear;
  clear.flags = CLEAR_TARGET | CLEAR_ZBUFFER;
  clear.color = 0xFF000000;
  clear.z = 1.0f;
  clear.rects = &all;
  clear.rect_count = 1;
  clear.target = target_.image;
  clear.depth = depth_.image;
  r.clear(clear);

  State s = base_state(o.width, o.height);
  s.fogenable = true;
  s.fogcolor = 0xFF80A0FF;
  s.fogtablemode = o.fog_mode;
  s.fogstart = 0.0f;
  // Linear fog measured on w at density 0.5 ends at 30, so a point at w = 17 keeps 13/30 of its
  // own colour.
  s.fogend = o.fog_mode == FOG_LINEAR ? (1.0f - o.density) * 60.0f : 1.0f;
  s.fogdensity = o.density;
  s.fog_on_w = o.fog_on_w;
  s.stages[0].texture = texture_.image;

  // Background: two full-screen layers at the same depth, the second drawn over the first.
  static const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  const float p = std::sin(frame * 0.0025f), q = std::cos(frame * 0.002f);
  // Matches the model's depth mapping, where sz is close to 1 - rhw. Model parts more than about
  // 238 units from the camera therefore fall behind the background.
  const float rhw = 1.0f - 0.958f;
  auto corner = [&](float x, float y, uint32_t colour, float u, float v) {
    return Vertex{x, y, 0.958f, rhw, colour, 0, u, v};
  };
  const Vertex layer1[4] = {corner(0, 0, 0xFFFFFFFF, 0, p + 1), corner(W, 0, 0xFFFFFFFF, 1, p + 1),
                            corner(W, H, 0xFFFFFFFF, 1, p), corner(0, H, 0xFFFFFFFF, 0, p)};
  const Vertex layer2[4] = {corner(0, 0, 0x8CFFFFFF, q, 1 - p), corner(W, 0, 0x8CFFFFFF, q + 1, 1 - p),
                            corner(W, H, 0x8CFFFFFF, q + 1, -p), corner(0, H, 0x8CFFFFFF, q, -p)};
  draw(r, TRIANGLELIST, layer1, 4, quad, 6, s);
  s.alphablendenable = true;
  s.srcblend = BLEND_SRCALPHA;
  s.destblend = BLEND_INVSRCALPHA;
  draw(r, TRIANGLELIST, layer2, 4, quad, 6, s);
  s.alphablendenable = false;
  s.srcblend = BLEND_ONE;
  s.destblend = BLEND_ZERO;

  // Eighteen copies of the model along a turning spiral, each transformed and lit into the
  // one vertex array just before its strips are drawn, as the demo does.
  const MeshRecord& mesh = MeshTable[0];
  const float near = 10.0f, far = 100000.0f, fov_h = 0.8726639f;
  const float fov_v = fov_h * H / W;
  const float sx_scale = 1.0f / (near * std::tan(fov_h / 2)), sy_scale = 1.0f / (near * std::tan(fov_v / 2));
  const float half_w = static_cast<float>(o.width / 2), half_h = static_cast<float>(o.height / 2);
  const float Q = far / (far - near);
  Matrix world = identity();
  // The matrix carries over from copy to copy. Each rotation also turns the translation gathered
  // so far, and the new x shift of at most 20 is added after it, which is what bends the chain
  // into a spiral.
  for (int i = 0; i < 18; ++i) {
    const float f = static_cast<float>(frame), g = static_cast<float>(frame + i);
    world = multiply(world, rotation(2, f * 0.0045045046f));
    world = multiply(world, rotation(1, g * 0.027777778f));
    world = multiply(world, rotation(0, g * 0.011627907f));
    world.m[3][0] += 20.0f * std::sin(g * 0.016666668f);
    // The light (1, -1, 1) reversed into model space; the world's rotation is orthonormal.
    const float L[3] = {1 / std::sqrt(3.0f), -1 / std::sqrt(3.0f), 1 / std::sqrt(3.0f)};
    float D[3];
    for (int k = 0; k < 3; ++k)
      D[k] = -(L[0] * world.m[k][0] + L[1] * world.m[k][1] + L[2] * world.m[k][2]);
    for (int v = 0; v < mesh.nNumVertex; ++v) {
      const float* pos = mesh.pVertex + 3 * v;
      const float* n = mesh.pNormals + 3 * v;
      float view[3];
      for (int k = 0; k < 3; ++k)
        view[k] = pos[0] * world.m[0][k] + pos[1] * world.m[1][k] + pos[2] * world.m[2][k] + world.m[3][k];
      view[2] += 170.0f;  // camera at (0, 0, -170) looking along +z
      // Here w is distance in units of the near plane: a point at the origin has view z 170, so w
      // = 17, rhw = 0.0588 and sz about 0.941. The clamp below stops points nearer than 10, or
      // behind the camera, from dividing by zero or flipping sign; they are flattened onto depth 0
      // rather than clipped.
      float w = view[2] / near;
      if (w < 1) w = 1;
      const float inv = 1.0f / w;
      Vertex& out = model_[v];
      out.sx = half_w * (view[0] * sx_scale * inv + 1);
      out.sy = half_h * (1 - view[1] * sy_scale * inv);
      out.sz = Q * (1 - inv);
      out.rhw = inv;
      const float d = n[0] * D[0] + n[1] * D[1] + n[2] * D[2];
      // Facing away gives black, and d = 0.5 gives 127, spread to 0xFF7F7F7F. This relies on unit
      // normals: a grey above 255 would carry into the neighbouring channel.
      const uint32_t grey = d > 0 ? static_cast<uint32_t>(255 * d) : 0;
      out.diffuse = 0xFF000000u | grey * 0x010101u;
      out.specular = 0xFF000000u;
      out.tu = mesh.pUV[2 * v];
      out.tv = mesh.pUV[2 * v + 1];
    }
    uint32_t offset = 0;
    for (int k = 0; k < mesh.nNumStrips; ++k) {
      // The table stores triangles per strip, and a strip needs two more indices than triangles: 5
      // triangles take 7. The strips lie end to end, so the offset must advance by the same n.
      const uint32_t n = mesh.pStripLength[k] + 2u;
      draw(r, TRIANGLESTRIP, model_.data(), static_cast<uint32_t>(model_.size()), mesh.pStrips + offset, n, s);
      offset += n;
    }
  }

  if (!o.text) return;
  // Text: blended glyph quads that always pass the depth test and still write it.
  State t = base_state(o.width, o.height);
  t.zfunc = CMP_ALWAYS;
  t.alphablendenable = true;
  t.srcblend = BLEND_SRCALPHA;
  t.destblend = BLEND_INVSRCALPHA;
  // Diffuse alpha now scales the glyph's, so colour 0xC0FFFF00 draws at about three quarters
  // strength.
  t.stages[0].alphaop = TOP_MODULATE;
  t.stages[0].alphaarg2 = TA_DIFFUSE;
  t.stages[0].addressu = t.stages[0].addressv = TADDRESS_CLAMP;
  t.stages[0].texture = font_.image;
  Vertex glyphs[4 * 48];
  uint16_t idx[6 * 48];
  // Glyphs scale with the target: 8 x 16 pixels at 640x480, 16 wide at 1280.
  const float gw = W * 8 / 640, gh = H * 16 / 480;
  for (int c = 0; c < 48; ++c) {
    const float x = W * 0.05f + (c % 24) * gw, y = H * 0.05f + (c / 24) * gh * 1.5f;
    // Picks a font cell in sixteenths across and eighths down: c = 30 sits in column 6 of the
    // second row and shows cell (6, 2).
    const float u = ((c * 5) % 16) / 16.0f, v = ((c * 3) % 8) / 8.0f;
    const uint32_t colour = c % 3 == 0 ? 0xC0FFFF00 : 0xFFFFFFFF;
    Vertex* g = glyphs + 4 * c;
    g[0] = {x, y, 0, 1, colour, 0, u, v};
    g[1] = {x + gw, y, 0, 1, colour, 0, u + 1 / 16.0f, v};
    g[2] = {x + gw, y + gh, 0, 1, colour, 0, u + 1 / 16.0f, v + 1 / 8.0f};
    g[3] = {x, y + gh, 0, 1, colour, 0, u, v + 1 / 8.0f};
    const uint16_t b = static_cast<uint16_t>(4 * c);
    const uint16_t q6[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
    std::memcpy(idx + 6 * c, q6, sizeof q6);
  }
  draw(r, TRIANGLELIST, glyphs, 4 * 48, idx, 6 * 48, t);
}

}  // namespace scene
