// Pixel formats: DDPIXELFORMAT to and from raster::Format, depth and texture formats, pitches.
#include "platform/ddraw/internal.h"
#include "platform/raster/pixel.h"

namespace ddraw {

// Translates between DirectDraw's flag-and-mask pixel descriptions and the single raster::Format
// values, and works out row sizes. Reading a description takes the depth branch first, then
// compares RGB masks exactly, so a layout outside the listed ones comes back as Unknown. The
// writers fill a zeroed DDPIXELFORMAT and set dwSize; depth formats go through ddpf_for_depth,
// whose bit counts and masks are the ones read here. A format written by ddpf_from_format
// therefore reads back as itself, and a change to either direction must be matched in the other.
raster::Format format_from_ddpf(const DDPIXELFORMAT& pf) {
  using raster::Format;
  if (pf.dwFlags & DDPF_ZBUFFER) {
    if (pf.dwFlags & DDPF_STENCILBUFFER)
      return pf.dwZBufferBitDepth == 32 && pf.dwStencilBitDepth == 8 ? Format::Z24S8 : Format::Unknown;
    switch (pf.dwZBufferBitDepth) {
      case 16: return Format::Z16;
      case 24: return Format::Z24X8;
      // The depth count alone is ambiguous at 32 bits, so the mask decides: 0x00FFFFFF means 24
      // bits used in a 32-bit cell, any other mask reads as Z32.
      case 32: return pf.dwZBitMask == 0x00FFFFFF ? Format::Z24X8 : Format::Z32;
      default: return Format::Unknown;
    }
  }
  if (!(pf.dwFlags & DDPF_RGB)) return Format::Unknown;
  // An alpha mask counts only when its flag is set; a leftover value without the flag is ignored.
  const DWORD a = (pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0;
  const DWORD r = pf.dwRBitMask, g = pf.dwGBitMask, b = pf.dwBBitMask;
  switch (pf.dwRGBBitCount) {
    case 16:
      if (r == 0xF800 && g == 0x07E0 && b == 0x001F && !a) return Format::R5G6B5;
      if (r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
        if (!a) return Format::X1R5G5B5;
        if (a == 0x8000) return Format::A1R5G5B5;
      }
      if (r == 0x0F00 && g == 0x00F0 && b == 0x000F && a == 0xF000) return Format::A4R4G4B4;
      return Format::Unknown;
    case 24:
      return r == 0xFF0000 && g == 0xFF00 && b == 0xFF && !a ? Format::R8G8B8 : Format::Unknown;
    case 32:
      if (r != 0xFF0000 || g != 0xFF00 || b != 0xFF) return Format::Unknown;
      if (!a) return Format::X8R8G8B8;
      return a == 0xFF000000 ? Format::A8R8G8B8 : Format::Unknown;
    default:
      return Format::Unknown;
  }
}

DDPIXELFORMAT ddpf_from_format(raster::Format f) {
  using raster::Format;
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof(DDPIXELFORMAT);
  // The alpha flag follows from the mask, so the two agree when format_from_ddpf reads them.
  auto rgb = [&pf](DWORD bits, DWORD a, DWORD r, DWORD g, DWORD b) {
    pf.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = r;
    pf.dwGBitMask = g;
    pf.dwBBitMask = b;
    pf.dwRGBAlphaBitMask = a;
  };
  switch (f) {
    case Format::R5G6B5: rgb(16, 0, 0xF800, 0x07E0, 0x001F); break;
    case Format::X1R5G5B5: rgb(16, 0, 0x7C00, 0x03E0, 0x001F); break;
    case Format::A1R5G5B5: rgb(16, 0x8000, 0x7C00, 0x03E0, 0x001F); break;
    case Format::A4R4G4B4: rgb(16, 0xF000, 0x0F00, 0x00F0, 0x000F); break;
    case Format::R8G8B8: rgb(24, 0, 0xFF0000, 0xFF00, 0xFF); break;
    case Format::X8R8G8B8: rgb(32, 0, 0xFF0000, 0xFF00, 0xFF); break;
    case Format::A8R8G8B8: rgb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF); break;
    case Format::Z16: pf = ddpf_for_depth({16, 0}); break;
    case Format::Z24X8: pf = ddpf_for_depth({24, 0}); break;
    case Format::Z24S8: pf = ddpf_for_depth({24, 8}); break;
    case Format::Z32: pf = ddpf_for_depth({32, 0}); break;
    // Only dwSize is set here; with no flags the description reads back as Unknown.
    case Format::Unknown: break;
  }
  return pf;
}

// 24 bits of depth with 8 of stencil report 32 bits in all, as the platform does; 24 alone
// reports 24 (stored in 32).
DDPIXELFORMAT ddpf_for_depth(const machine::hardware::DepthFormat& d) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof(DDPIXELFORMAT);
  pf.dwFlags = DDPF_ZBUFFER | (d.stencil_bits ? DDPF_STENCILBUFFER : 0);
  pf.dwZBufferBitDepth = d.depth_bits + d.stencil_bits;
  pf.dwStencilBitDepth = d.stencil_bits;
  // Shifting a 32-bit value by 32 is undefined, hence the separate full mask. 24 bits give
  // 0x00FFFFFF.
  pf.dwZBitMask = d.depth_bits >= 32 ? 0xFFFFFFFFu : (1u << d.depth_bits) - 1;
  // Stencil bits sit just above the depth bits: 24 and 8 give 0xFF << 24, or 0xFF000000.
  pf.dwStencilBitMask = d.stencil_bits ? ((1u << d.stencil_bits) - 1) << d.depth_bits : 0;
  return pf;
}

DDPIXELFORMAT ddpf_for_texture(const machine::hardware::TextureFormat& t) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof(DDPIXELFORMAT);
  pf.dwFlags = DDPF_RGB | (t.a_mask ? DDPF_ALPHAPIXELS : 0);
  pf.dwRGBBitCount = t.bits;
  pf.dwRBitMask = t.r_mask;
  pf.dwGBitMask = t.g_mask;
  pf.dwBBitMask = t.b_mask;
  pf.dwRGBAlphaBitMask = t.a_mask;
  return pf;
}

raster::Format format_for_bpp(uint32_t bpp) {
  if (bpp == 16) return raster::Format::R5G6B5;
  if (bpp == 24 || bpp == 32) return raster::Format::X8R8G8B8;
  return raster::Format::Unknown;
}

uint32_t pitch_for(uint32_t width, raster::Format f) {
  const uint64_t row = static_cast<uint64_t>(width) * raster::bytes_per_pixel(f);
  // Adding 7 and clearing the low three bits rounds up: 10 bytes become 16, and 16 stay 16.
  return static_cast<uint32_t>((row + 7) & ~uint64_t{7});
}

}  // namespace ddraw
