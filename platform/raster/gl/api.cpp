/*
 * Moves surfaces between memory and the GPU under either GL, branching on the Api value at run
 * time and on __EMSCRIPTEN__ where desktop symbols do not exist at build time. texture_format()
 * decides how a format is stored and whether its pixels must be rewritten; upload_pixels() follows
 * that answer and has convert_pixel() do the rewriting. Read-back runs the other way, returning
 * pixels to the surface's own bit layout and pitch. Pixel-store settings live in the GL context,
 * so set_defaults() has to run before any transfer: the packed buffers here count on an alignment
 * of 1.
 */
#include "platform/raster/gl/api.h"

#include <cstring>

#include "platform/raster/pixel.h"

namespace raster::gl::api {

namespace {

bool es(Api api) { return api == Api::GLES30; }

// Channels of an 8-bit-per-channel reading narrowed to `bits`, nearest step.
uint32_t narrow(uint32_t c, int bits) { return pixel_detail::narrow_round(c, bits); }

}  // namespace

// #version has to open the shader. OpenGL ES gives fragment shaders no default float precision and
// samples sampler2D at low precision unless told otherwise, hence the extra lines.
const char* glsl_preamble(Api api) {
  if (es(api))
    return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n";
  return "#version 330 core\n";
}

void set_defaults(Api api) {
  glDisable(GL_DITHER);
#if !defined(__EMSCRIPTEN__)
  if (!es(api)) glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
#endif
  // GL's default alignment of 4 would pad rows: three 3-byte pixels take 9 bytes, but GL would
  // look for the next row at 12.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

bool flat_from_last(Api api) { return es(api); }

bool saturate_for_destination(Api api) { return !es(api); }

void depth_clamp(Api api, bool on) {
#if !defined(__EMSCRIPTEN__)
  if (es(api)) return;
  if (on) glEnable(GL_DEPTH_CLAMP);
  else glDisable(GL_DEPTH_CLAMP);
#else
  (void)api, (void)on;
#endif
}

// An Unknown format gives an empty TextureFormat, with upload_bytes 0. An Emscripten build uses
// the OpenGL ES table whatever api says.
TextureFormat texture_format(Api api, Format f) {
  TextureFormat t;
  if (!es(api)) {
#if !defined(__EMSCRIPTEN__)
    switch (f) {
      // Stored without alpha, so the X byte is dropped and sampling reads alpha as one.
      case Format::X8R8G8B8: t = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, false, 4}; break;
      case Format::A8R8G8B8: t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, 4}; break;
      case Format::R8G8B8: t = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false, 3}; break;
      case Format::R5G6B5: t = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, 2}; break;
      // The X bit is set on the way up: alpha reads one, and targets never write it.
      case Format::X1R5G5B5: t = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, 2}; break;
      case Format::A1R5G5B5: t = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, 2}; break;
      case Format::A4R4G4B4: t = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, 2}; break;
      case Format::Z16: t = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, 2, true}; break;
      // GL takes 24-bit depth here as a full 32-bit fraction, so the value must be widened before
      // upload.
      case Format::Z24X8: t = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true, 4, true}; break;
      // GL_UNSIGNED_INT_24_8 wants depth in the high 24 bits and stencil in the low 8, the reverse
      // of the surface's order.
      case Format::Z24S8: t = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true, 4, true}; break;
      case Format::Z32: t = {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, 4, true}; break;
      case Format::Unknown: break;
    }
    return t;
#endif
  }
  // OpenGL ES: no BGRA, no reversed 16-bit layouts, floating-point 32-bit depth.
  switch (f) {
    case Format::X8R8G8B8:
    case Format::R8G8B8: t = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, true, 3}; break;
    case Format::A8R8G8B8: t = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true, 4}; break;
    // The one colour format whose bits already match an OpenGL ES layout, so it goes up as it is.
    case Format::R5G6B5: t = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, 2}; break;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: t = {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, true, 2}; break;
    case Format::A4R4G4B4: t = {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, true, 2}; break;
    case Format::Z16: t = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, 2, true}; break;
    case Format::Z24X8: t = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true, 4, true}; break;
    case Format::Z24S8: t = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true, 4, true}; break;
    case Format::Z32: t = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, true, 4, true}; break;
    case Format::Unknown: break;
  }
  return t;
}

namespace {

// One pixel of a surface in the bytes the API takes.
void convert_pixel(Api api, Format f, uint32_t raw, uint8_t* out) {
  // The top byte is repeated below the depth so that full depth stays exactly one: 0xFFFFFF
  // becomes 0xFFFFFFFF, and 0x123456 becomes 0x12345612. Shifting right by 8 gives the old value
  // back.
  if (f == Format::Z24X8) {
    const uint32_t d = raw & 0xFFFFFF;
    const uint32_t v = (d << 8) | (d >> 16);
    std::memcpy(out, &v, 4);
    return;
  }
  // Rotates the stencil from the top byte to the bottom: 0xAB123456 becomes 0x123456AB.
  if (f == Format::Z24S8) {
    const uint32_t v = ((raw & 0xFFFFFF) << 8) | (raw >> 24);
    std::memcpy(out, &v, 4);
    return;
  }
  // Divided in double, since a float cannot hold every 32-bit integer; 0xFFFFFFFF gives exactly 1.
  if (f == Format::Z32) {
    const float v = static_cast<float>(static_cast<double>(raw) / 4294967295.0);
    std::memcpy(out, &v, 4);
    return;
  }
  if (!es(api)) {
    // Only X1R5G5B5 is converted on OpenGL: its X bit set.
    const uint16_t v = static_cast<uint16_t>(raw | 0x8000);
    std::memcpy(out, &v, 2);
    return;
  }
  const uint32_t argb = decode(f, raw);
  const uint8_t a = static_cast<uint8_t>(argb >> 24), r = static_cast<uint8_t>(argb >> 16),
                g = static_cast<uint8_t>(argb >> 8), b = static_cast<uint8_t>(argb);
  switch (f) {
    case Format::X8R8G8B8:
    case Format::R8G8B8: out[0] = r; out[1] = g; out[2] = b; break;
    case Format::A8R8G8B8: out[0] = r; out[1] = g; out[2] = b; out[3] = a; break;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: {
      // Alpha moves from bit 15 to bit 0 and the colours up by one: opaque red, 0xFC00, becomes
      // 0xF801. The X format gets alpha one whatever its top bit holds.
      const uint16_t v = static_cast<uint16_t>(((raw & 0x7FFF) << 1) | (f == Format::X1R5G5B5 ? 1 : (raw >> 15)));
      std::memcpy(out, &v, 2);
      break;
    }
    case Format::A4R4G4B4: {
      // Alpha moves from the top four bits to the bottom: 0xF123 becomes 0x123F.
      const uint16_t v = static_cast<uint16_t>(((raw & 0x0FFF) << 4) | (raw >> 12));
      std::memcpy(out, &v, 2);
      break;
    }
    default: break;
  }
}

}  // namespace

// On nullptr the caller uploads img.pixels itself. Otherwise the result points into scratch and
// lasts only until scratch is next resized or freed.
const void* upload_pixels(Api api, const Image& img, std::vector<uint8_t>& scratch) {
  const TextureFormat t = texture_format(api, img.format);
  const int bpp = bytes_per_pixel(img.format);
  // GL counts the row length in whole pixels, so the pitch must be a positive multiple of the
  // pixel size. A 3-byte format with a pitch of 16 is packed into scratch instead, as is an image
  // with a negative pitch.
  if (!t.converted && img.pitch > 0 && img.pitch % bpp == 0) {
    // This stays set after the return, for the caller's upload to use.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, img.pitch / bpp);
    return nullptr;
  }
  // Undoes the row length an earlier direct upload may have left, as scratch has no gaps between
  // rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  scratch.resize(static_cast<size_t>(img.width) * img.height * t.upload_bytes);
  uint8_t* out = scratch.data();
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* row = img.pixels + static_cast<ptrdiff_t>(y) * img.pitch;
    // Only the pitch stood in the way, so whole rows are copied; upload_bytes equals bpp for these
    // formats.
    if (!t.converted) {
      std::memcpy(out, row, static_cast<size_t>(img.width) * bpp);
      out += static_cast<size_t>(img.width) * bpp;
      continue;
    }
    for (int x = 0; x < img.width; ++x, out += t.upload_bytes)
      convert_pixel(api, img.format, load_raw(row + x * bpp, img.format), out);
  }
  return scratch.data();
}

// Desktop GL can deliver the surface's own layout; OpenGL ES is asked for 8-bit RGBA, which is
// then narrowed and packed here.
bool read_colour(Api api, const Image& img, std::vector<uint8_t>& scratch) {
  const int bpp = bytes_per_pixel(img.format);
  const bool x_bits = img.format == Format::X8R8G8B8 || img.format == Format::X1R5G5B5;
  if (!es(api)) {
#if !defined(__EMSCRIPTEN__)
    GLenum format = 0, type = 0;
    switch (img.format) {
      case Format::X8R8G8B8:
      case Format::A8R8G8B8: format = GL_BGRA; type = GL_UNSIGNED_BYTE; break;
      case Format::R8G8B8: format = GL_BGR; type = GL_UNSIGNED_BYTE; break;
      case Format::R5G6B5: format = GL_RGB; type = GL_UNSIGNED_SHORT_5_6_5; break;
      case Format::X1R5G5B5:
      case Format::A1R5G5B5: format = GL_BGRA; type = GL_UNSIGNED_SHORT_1_5_5_5_REV; break;
      case Format::A4R4G4B4: format = GL_BGRA; type = GL_UNSIGNED_SHORT_4_4_4_4_REV; break;
      default: return false;
    }
    if (img.pitch > 0 && img.pitch % bpp == 0) {
      // Lets GL write straight into the surface, leaving the padding between rows untouched. The
      // setting goes back to 0 because later reads may expect packed rows.
      glPixelStorei(GL_PACK_ROW_LENGTH, img.pitch / bpp);
      glReadPixels(0, 0, img.width, img.height, format, type, img.pixels);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
      // Rows are read packed, then placed one by one, which also serves a negative pitch.
      const size_t row = static_cast<size_t>(img.width) * bpp;
      scratch.resize(row * img.height);
      glReadPixels(0, 0, img.width, img.height, format, type, scratch.data());
      for (int y = 0; y < img.height; ++y)
        std::memcpy(img.pixels + static_cast<ptrdiff_t>(y) * img.pitch, scratch.data() + row * y, row);
    }
    if (x_bits) {
      // The reference leaves unused bits zero; the GPU keeps them at one.
      for (int y = 0; y < img.height; ++y) {
        uint8_t* p = img.pixels + static_cast<ptrdiff_t>(y) * img.pitch;
        // The unused bits sit in each pixel's last byte: the whole byte for X8R8G8B8, its top bit
        // for X1R5G5B5.
        if (bpp == 4)
          for (int x = 0; x < img.width; ++x) p[4 * x + 3] = 0;
        else
          for (int x = 0; x < img.width; ++x) p[2 * x + 1] &= 0x7F;
      }
    }
    return true;
#endif
  }
  scratch.resize(static_cast<size_t>(img.width) * img.height * 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
  const pixel_detail::Layout l = pixel_detail::layout(img.format);
  const uint8_t* in = scratch.data();
  for (int y = 0; y < img.height; ++y) {
    uint8_t* p = img.pixels + static_cast<ptrdiff_t>(y) * img.pitch;
    for (int x = 0; x < img.width; ++x, in += 4) {
      // Rounding to the nearest step undoes the GPU's widening: a 5-bit 17 reads back as 140, and
      // 140 * 31 / 255 is 17.02, so 17 again.
      const uint32_t raw = (narrow(in[3], l.abits) << l.ashift) | (narrow(in[0], l.rbits) << l.rshift) |
                           (narrow(in[1], l.gbits) << l.gshift) | (narrow(in[2], l.bbits) << l.bshift);
      store_raw(p + x * bpp, img.format, raw);
    }
  }
  return true;
}

void store_depth_values(const Image& img, const uint32_t* values) {
  const int bpp = bytes_per_pixel(img.format);
  for (int y = 0; y < img.height; ++y) {
    uint8_t* p = img.pixels + static_cast<ptrdiff_t>(y) * img.pitch;
    for (int x = 0; x < img.width; ++x, ++values) {
      // Bits above the depth (X8, or a stencil the GPU did not give) stay as they were.
      const uint32_t max = depth_max(img.format);
      // Reads the old pixel before writing, so img.pixels must already hold valid data. With
      // 24-bit depth, 0x123456 stored over 0xAB000000 gives 0xAB123456.
      store_raw(p + x * bpp, img.format, (*values & max) | (load_raw(p + x * bpp, img.format) & ~max));
    }
  }
}

// Each format is first brought into scratch as one 32-bit word a pixel, then written out by pitch.
// Formats without depth return false with the surface unchanged.
bool read_depth(Api api, const Image& img, std::vector<uint8_t>& scratch) {
  if (es(api)) return false;
#if !defined(__EMSCRIPTEN__)
  const size_t n = static_cast<size_t>(img.width) * img.height;
  scratch.resize(n * 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  uint32_t* v = reinterpret_cast<uint32_t*>(scratch.data());
  switch (img.format) {
    case Format::Z16: {
      // GL writes 16-bit values here, so they need a buffer of their own before being widened into
      // v.
      std::vector<uint16_t> s(n);
      glReadPixels(0, 0, img.width, img.height, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, s.data());
      for (size_t i = 0; i < n; ++i) v[i] = s[i];
      break;
    }
    case Format::Z24X8:
      glReadPixels(0, 0, img.width, img.height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, v);
      // GL scales depth to 32 bits; the top 24 are the surface's value.
      for (size_t i = 0; i < n; ++i) v[i] >>= 8;
      break;
    case Format::Z24S8:
      glReadPixels(0, 0, img.width, img.height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, v);
      // The inverse of the rotation made on upload: 0x123456AB becomes 0xAB123456.
      for (size_t i = 0; i < n; ++i) v[i] = (v[i] >> 8) | ((v[i] & 0xFF) << 24);
      break;
    case Format::Z32:
      glReadPixels(0, 0, img.width, img.height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, v);
      break;
    default: return false;
  }
  // These words are complete pixels, stencil included, so they replace the old ones;
  // store_depth_values() would keep the old stencil.
  if (img.format == Format::Z24S8) {
    // Stencil comes back from the GPU too.
    const int bpp = 4;
    for (int y = 0; y < img.height; ++y)
      std::memcpy(img.pixels + static_cast<ptrdiff_t>(y) * img.pitch, v + static_cast<size_t>(y) * img.width,
                  static_cast<size_t>(img.width) * bpp);
  } else {
    store_depth_values(img, v);
  }
  return true;
#else
  (void)img, (void)scratch;
  return false;
#endif
}

void clear_depth(Api api, float z) {
#if defined(__EMSCRIPTEN__)
  (void)api;
  glClearDepthf(z);
#else
  // OpenGL ES has only the float call, while OpenGL 3.3 core has only the double one.
  if (es(api)) glClearDepthf(z);
  else glClearDepth(z);
#endif
}

// The buffer must already be bound to target.
void stream(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
#if defined(__EMSCRIPTEN__)
  glBufferSubData(target, offset, size, data);
#else
  // Unsynchronised mapping means GL does not wait for earlier draws: writing a range one of them
  // still reads would corrupt it.
  void* p = glMapBufferRange(target, offset, size,
                             GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (p) {
    std::memcpy(p, data, static_cast<size_t>(size));
    glUnmapBuffer(target);
  } else {
    // Mapping can fail; this slower path delivers the same bytes.
    glBufferSubData(target, offset, size, data);
  }
#endif
}

}  // namespace raster::gl::api
