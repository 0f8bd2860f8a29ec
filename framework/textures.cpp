// Textures from 24-bit bitmaps: format choice, loading, conversion and release.
#include "framework/textures.h"

#include <cstdio>
#include <cstring>

#include "framework/framework.h"

namespace {

// The companion name and the log lines are built from the name; longer names are refused.
constexpr size_t MAX_TEXTURE_NAME = 255;

// Formats a bitmap cannot be converted to: palettes, FourCC, compressed, YUV, luminance, bump.
constexpr DWORD PALETTE_FLAGS = DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 |
                                DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXEDTO8 |
                                DDPF_PALETTEINDEXED8;
constexpr DWORD OTHER_FLAGS = DDPF_FOURCC | DDPF_COMPRESSED | DDPF_RGBTOYUV | DDPF_YUV |
                              DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV;
// Pins both masks to the expected bits, so a differing DirectDraw constant stops the build instead
// of silently changing which formats are accepted.
static_assert(PALETTE_FLAGS == 0x1838 && OTHER_FLAGS == 0xE0384);

// One target channel: the component's top `bits` bits placed at `shift`.
struct Channel {
  int bits = 0;
  int shift = 0;

  // The mask's bits must be contiguous, since only their count and lowest position are kept:
  // 0xF800 gives 5 bits at shift 11. An empty mask keeps shift 0, because __builtin_ctz is
  // undefined for zero.
  explicit Channel(DWORD mask) {
    bits = D3DFECountBits(mask);
    if (mask) shift = __builtin_ctz(mask);
  }
  DWORD From(BYTE c) const {
    if (bits <= 0) return 0;  // an empty mask takes nothing
    // Narrow channels drop the low bits: 200 in 5 bits is 200 >> 3 = 25, which at shift 11 becomes
    // 0xC800. Channels wider than 8 bits are filled up with zeros, so 255 in 10 bits is 1020.
    DWORD v = bits <= 8 ? static_cast<DWORD>(c) >> (8 - bits) : static_cast<DWORD>(c) << (bits - 8);
    return v << shift;
  }
};

// Owns the GDI bitmap and deletes it on leaving scope, which covers every early return of the
// loader. It must not be copied, or the handle would be deleted twice. The pixels behind
// info.bmBits go with the handle.
struct Bitmap {
  HBITMAP handle = nullptr;
  BITMAP info{};
  const char* source = "";  // "resource" or "file"

  ~Bitmap() {
    if (handle) DeleteObject(handle);
  }
};

// A bitmap resource of the program, else a file of that name.
bool LoadBitmapByName(const char* name, Bitmap* bmp) {
  // LR_CREATEDIBSECTION keeps the bitmap's own pixel format and makes its bits readable through
  // GetObject; ReadBitmapInfo relies on both.
  HANDLE h = LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  bmp->source = "resource";
  if (!h) {
    h = LoadImageA(nullptr, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_LOADFROMFILE);
    bmp->source = "file";
  }
  bmp->handle = static_cast<HBITMAP>(h);
  return h != nullptr;
}

// The conversion reads three bytes a pixel, bottom row first: nothing else is accepted.
bool ReadBitmapInfo(const char* name, Bitmap* bmp) {
  if (GetObjectA(bmp->handle, sizeof(BITMAP), &bmp->info) == 0) {
    D3DFELog(LOG_WARNING, "GetObject() failed for %s.\n", name);
    return false;
  }
  const BITMAP& b = bmp->info;
  // Rows can be padded, so the stride may exceed three bytes a pixel: a row 3 pixels wide has 9
  // bytes of colour and takes 12. A smaller stride would make the conversion read past the row.
  if (b.bmBitsPixel != 24 || !b.bmBits || b.bmWidth <= 0 || b.bmHeight <= 0 ||
      b.bmWidthBytes < b.bmWidth * 3) {
    D3DFELog(LOG_WARNING, "%s is not a 24-bit bitmap.\n", name);
    return false;
  }
  return true;
}

// The default case writes four bytes and serves 32-bit formats; the loader turns away depths other
// than 8, 16 and 32 before any pixel is stored. Copying with memcpy asks no alignment of the
// destination.
void StorePixel(BYTE* dst, DWORD bitCount, DWORD pixel) {
  switch (bitCount) {
    case 8:
      *dst = static_cast<BYTE>(pixel);
      break;
    case 16: {
      WORD v = static_cast<WORD>(pixel);
      memcpy(dst, &v, 2);
      break;
    }
    default:
      memcpy(dst, &pixel, 4);
      break;
  }
}

// Both bitmaps must have passed ReadBitmapInfo and have equal dimensions, because the alpha rows
// are indexed with the colour image's coordinates. The surface must be locked and at least as
// large as the image.
void ConvertPixels(const DDPIXELFORMAT& fmt, const BITMAP& image, const BITMAP* alpha,
                   BYTE* surface, LONG pitch) {
  const Channel red(fmt.dwRBitMask), green(fmt.dwGBitMask), blue(fmt.dwBBitMask);
  // Without an alpha bitmap the mask is 0 and the alpha bits of the pixels stay clear.
  const Channel alphaChannel(alpha ? fmt.dwRGBAlphaBitMask : 0);
  const DWORD bitCount = fmt.dwRGBBitCount;
  const DWORD bytesPerPixel = bitCount / 8;
  const DWORD height = static_cast<DWORD>(image.bmHeight);
  const DWORD width = static_cast<DWORD>(image.bmWidth);
  const BYTE* bits = static_cast<const BYTE*>(image.bmBits);
  const BYTE* alphaBits = alpha ? static_cast<const BYTE*>(alpha->bmBits) : nullptr;

  for (DWORD y = 0; y < height; ++y) {
    // Bottom-up bitmap: texture row 0 is the bitmap's last row.
    const BYTE* src = bits + static_cast<size_t>(height - 1 - y) * image.bmWidthBytes;
    const BYTE* srcAlpha =
        alphaBits ? alphaBits + static_cast<size_t>(height - 1 - y) * alpha->bmWidthBytes : nullptr;
    // Steps by the locked surface's pitch, which may be larger than the bytes of one row.
    BYTE* dst = surface + static_cast<ptrdiff_t>(y) * pitch;
    for (DWORD x = 0; x < width; ++x) {
      const BYTE* p = src + x * 3;
      // A 24-bit bitmap stores blue, green, red in that order. For a 5-6-5 format white gives
      // 0x001F | 0x07E0 | 0xF800 = 0xFFFF.
      DWORD pixel = blue.From(p[0]) | green.From(p[1]) | red.From(p[2]);
      // Alpha is the red byte of the companion's pixel, so a grey image serves as the mask: 0 is
      // transparent and 255 is opaque.
      if (srcAlpha) pixel |= alphaChannel.From(srcAlpha[x * 3 + 2]);
      if (bitCount == 8) pixel &= 0xFF;
      StorePixel(dst + x * bytesPerPixel, bitCount, pixel);
    }
  }
}

}  // namespace

HRESULT CALLBACK D3DFETextureFormatCallback(DDPIXELFORMAT* format, LPVOID) {
  // Returning cancel ends the enumeration once the table is full; skipped formats return OK so
  // that the search goes on.
  if (nTextureFormats >= MAX_TEXTURE_FORMATS) return D3DENUMRET_CANCEL;
  if (!format) return D3DENUMRET_OK;
  if (format->dwFlags & (PALETTE_FLAGS | OTHER_FLAGS)) return D3DENUMRET_OK;

  TextureFormatInfo info{};
  info.ddpf = *format;
  info.nRedBits = D3DFECountBits(format->dwRBitMask);
  info.nGreenBits = D3DFECountBits(format->dwGBitMask);
  info.nBlueBits = D3DFECountBits(format->dwBBitMask);
  info.nAlphaBits = 0;
  // The alpha mask counts only when the format's flag says that it is valid.
  if (format->dwFlags & DDPF_ALPHAPIXELS) {
    info.nAlphaBits = D3DFECountBits(format->dwRGBAlphaBitMask);
    // A8R3G3B2: its colour is too coarse to be worth the alpha.
    if (info.nRedBits == 3 && info.nGreenBits == 3 && info.nBlueBits == 2 && info.nAlphaBits == 8)
      return D3DENUMRET_OK;
  }
  TextureFormatList[nTextureFormats++] = info;
  return D3DENUMRET_OK;
}

// Rebuilds the format table and picks one opaque and one translucent entry from it. It returns 1
// even if either pick stays -1, so callers have to check the indices themselves.
BOOL D3DFEEnumerateTextureFormats(IDirect3DDevice7* device) {
  nTextureFormats = 0;
  nOpaqueFormat = -1;
  nTranslucentFormat = -1;
  if (!device || device->EnumTextureFormats(D3DFETextureFormatCallback, nullptr) != D3D_OK) {
    D3DFELog(LOG_ERROR, "Enumeration of texture formats failed.");
    return 0;
  }

  int best = 0;
  for (int i = 0; i < nTextureFormats; ++i) {
    const TextureFormatInfo& f = TextureFormatList[i];
    int colour = f.nRedBits + f.nGreenBits + f.nBlueBits;
    // The most colour bits up to 16 win, and the first format wins a tie: 5-6-5 with 16 beats
    // 5-5-5 with 15, while 8-8-8 with 24 is left out.
    if (f.nAlphaBits == 0 && colour <= 16 && colour > best) {
      best = colour;
      nOpaqueFormat = i;
    }
  }
  best = 0;
  for (int i = 0; i < nTextureFormats; ++i) {
    const TextureFormatInfo& f = TextureFormatList[i];
    int total = f.nRedBits + f.nGreenBits + f.nBlueBits + f.nAlphaBits;
    // Here alpha depth decides, within 16 bits in total: 4-4-4-4 with 4 alpha bits beats 1-5-5-5
    // with 1.
    if (f.nAlphaBits > best && total <= 16) {
      best = f.nAlphaBits;
      nTranslucentFormat = i;
    }
  }
  if (nOpaqueFormat == -1) D3DFELog(LOG_WARNING, "No opaque texture format was found.\n");
  if (nTranslucentFormat == -1) D3DFELog(LOG_WARNING, "No translucent texture format was found.\n");
  return 1;
}

// Checks everything it can first, then converts the bitmap into a system memory surface and has
// Direct3D load that into the final texture. The pointer handed out is the one in TextureList,
// without an extra reference: D3DFEReleaseTextures gives it up, so the caller must neither release
// it nor use it afterwards.
BOOL D3DFELoadTexture(const char* name, BOOL translucent, IDirectDrawSurface7** texture) {
  if (!pDD || !pD3DDevice) {
    D3DFELog(LOG_ERROR, "DirectDraw/Direct3D are NOT initialised -> Can't load texture.\n");
    return 0;
  }
  if (!texture) {
    D3DFELog(LOG_WARNING, "Invalid texture surface pointer.\n");
    return 0;
  }
  *texture = nullptr;

  // Formats are enumerated on the first load and again after D3DFEReleaseTextures, which sets the
  // index back to -1.
  if (nOpaqueFormat == -1) {
    if (!D3DFEEnumerateTextureFormats(pD3DDevice)) {
      D3DFELog(LOG_WARNING, "No texture format supported.\n");
      return 0;
    }
    if (nOpaqueFormat == -1) {
      D3DFELog(LOG_WARNING, "No Opaque format supported.\n");
      return 0;
    }
  }
  if (nTextures >= MAX_TEXTURES) {
    D3DFELog(LOG_WARNING, "Reached maximum number of textures.\n");
    return 0;
  }
  // A missing translucent format is not fatal: the texture loads as opaque and no companion bitmap
  // is needed.
  if (translucent && nTranslucentFormat == -1) {
    D3DFELog(LOG_WARNING, "No Translucent texture format was found\nTexture forced to opaque.\n");
    translucent = 0;
  }
  if (!name || strlen(name) > MAX_TEXTURE_NAME) {
    D3DFELog(LOG_WARNING, "Texture name missing or too long.\n");
    return 0;
  }

  Bitmap image, alpha;
  if (!LoadBitmapByName(name, &image)) {
    D3DFELog(LOG_WARNING, "File %s not found\n", name);
    return 0;
  }
  // Room for the "t", 255 characters and the terminating zero.
  char companion[MAX_TEXTURE_NAME + 2];
  if (translucent) {
    // The prefix goes before the whole name: "wood.bmp" takes its alpha from "twood.bmp".
    snprintf(companion, sizeof(companion), "t%s", name);
    if (!LoadBitmapByName(companion, &alpha)) {
      D3DFELog(LOG_WARNING, "File %s not found.\n", companion);
      return 0;
    }
  }
  const TextureFormatInfo& target = TextureFormatList[translucent ? nTranslucentFormat : nOpaqueFormat];
  const DDPIXELFORMAT& fmt = target.ddpf;

  if (!ReadBitmapInfo(name, &image)) return 0;
  if (translucent && !ReadBitmapInfo(companion, &alpha)) return 0;
  const DWORD width = static_cast<DWORD>(image.info.bmWidth);
  const DWORD height = static_cast<DWORD>(image.info.bmHeight);

  // Worked out in 64 bits because large bitmaps would overflow 32: 16 * 32768 * 32768 is 2^34. A
  // 256*256 texture at 16 bits needs 131072 bytes. The narrowed copy is only for the log.
  uint64_t needed64 = static_cast<uint64_t>(fmt.dwRGBBitCount) * height * width / 8;
  DWORD needed = static_cast<DWORD>(needed64);
  if (D3DFEFreeVideoMemoryInfo(pDD, DDSCAPS_TEXTURE) < needed64) {
    D3DFELog(LOG_WARNING, "Not enough memory to allocate texture.\n");
    return 0;
  }
  if (translucent && (alpha.info.bmWidth != image.info.bmWidth || alpha.info.bmHeight != image.info.bmHeight)) {
    D3DFELog(LOG_WARNING, "Dimensions of texture and translucent texture do not match.\n");
    return 0;
  }

  D3DFELog(LOG_INFO, "Loading texture from %s : %s%s (%u*%u) %u%u%u%u  -> %u Bytes\n", image.source,
       translucent ? "(t)" : "", name, width, height, D3DFECountBits(fmt.dwRBitMask),
       D3DFECountBits(fmt.dwGBitMask), D3DFECountBits(fmt.dwBBitMask),
       translucent ? D3DFECountBits(fmt.dwRGBAlphaBitMask) : 0, needed);

  DDSURFACEDESC2 ddsd{};
  ddsd.dwSize = sizeof(ddsd);
  ddsd.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  ddsd.dwWidth = width;
  ddsd.dwHeight = height;
  ddsd.ddpfPixelFormat = fmt;
  // System memory lets the processor write the pixels directly; this surface is only the source
  // for Load().
  ddsd.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7* staging = nullptr;
  if (pDD->CreateSurface(&ddsd, &staging, nullptr) != DD_OK || !staging) {
    D3DFELog(LOG_WARNING, "Failed to create texture surface.\n");
    return 0;
  }

  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(locked);
  if (staging->Lock(nullptr, &locked, 0, nullptr) != DD_OK || !locked.lpSurface) {
    D3DFELog(LOG_WARNING, "Failed to lock texture surface.\n");
    staging->Release();
    return 0;
  }
  DWORD bitCount = fmt.dwRGBBitCount;
  // From here on a failure has to undo more: the lock first, then the staging surface.
  if (bitCount != 8 && bitCount != 16 && bitCount != 32) {
    staging->Unlock(nullptr);
    D3DFELog(LOG_INFO, "Unknown pixel format\n");
    staging->Release();
    return 0;
  }
  ConvertPixels(fmt, image.info, translucent ? &alpha.info : nullptr,
                static_cast<BYTE*>(locked.lpSurface), locked.lPitch);
  if (staging->Unlock(nullptr) != DD_OK) D3DFELog(LOG_WARNING, "Unlock() failed.\n");

  // nDriver and nDevice must be valid indices by now, as they are used unchecked.
  const DeviceInfo& dev = DeviceList[nDriver][nDevice];
  ddsd.ddsCaps.dwCaps2 = 0;
  if (dev.bHardware) {
    // The description is reused, so size and format match the staging surface. On hardware
    // Direct3D manages where the texture lives; otherwise it stays in system memory.
    ddsd.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD;
    ddsd.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  } else {
    ddsd.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_ALLOCONLOAD;
  }
  // The surface is created straight in the first free slot, but nTextures grows only after Load()
  // succeeds. Failures therefore clear the slot, and the next load uses it again.
  IDirectDrawSurface7** slot = &TextureList[nTextures];
  if (pDD->CreateSurface(&ddsd, slot, nullptr) != DD_OK || !*slot) {
    *slot = nullptr;
    D3DFELog(LOG_WARNING, "CreateSurface() (video memory texture surface)failed.\n");
    staging->Release();
    return 0;
  }
  if (pD3DDevice->Load(*slot, nullptr, staging, nullptr, 0) != D3D_OK) {
    D3DFELog(LOG_WARNING, "Load() failed.\n");
    (*slot)->Release();
    *slot = nullptr;
    staging->Release();
    return 0;
  }

  *texture = *slot;
  staging->Release();
  ++nTextures;
  return 1;
}

// Drops the list's references and forgets the chosen formats, so the next load enumerates them for
// the device then in use.
void D3DFEReleaseTextures(void) {
  // The device holds a reference to a bound texture, so stage 0 is unbound before the list lets
  // go.
  if (pD3DDevice) pD3DDevice->SetTexture(0, nullptr);
  for (int i = 0; i < MAX_TEXTURES; ++i) {
    if (TextureList[i]) {
      TextureList[i]->Release();
      TextureList[i] = nullptr;
    }
  }
  nTextures = 0;
  nTextureFormats = 0;
  nOpaqueFormat = -1;
  nTranslucentFormat = -1;
}
