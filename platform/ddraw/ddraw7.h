// Our DirectDraw 7 / Direct3D 7 subset: the structures, constants, result codes and
// interfaces the program calls, with the documented names, values and sizes. The GUIDs and
// the caps and format flags, which the machine description shares, are in platform/abi/.
//
// Interfaces are C++ classes with the documented COM methods. Objects are reference
// counted: Release() to zero frees the object; platform/ddraw/live.h counts what is alive.
//
// Fault injection: every operation starts with machine::fault::check(name, {caps, interface}),
// where name is the method's own name ("CreateSurface", "Flip", "Blt", "Lock", "IsLost",
// "SetDisplayMode", ...) or the function's ("DirectDrawEnumerateExA", "DirectDrawCreateEx"),
// caps is the surface's dwCaps where a surface is concerned (the requested caps for
// CreateSurface), and name is the interface ("IDirectDraw7", "IDirectDrawSurface7",
// "IDirectDrawClipper", "IDirect3D7", "IDirect3DDevice7", "IDirect3DVertexBuffer7") so a
// rule can tell apart methods that two interfaces share (GetCaps, Lock, Unlock, ...).
// AddRef and Release are never failed.
//
// One difference from the platform's header: DDSURFACEDESC2::lpSurface is a 32-bit handle
// that converts to the locked memory's address, so that the structure keeps its documented
// 124 bytes on a 64-bit build. Cast it as usual: (BYTE*)ddsd.lpSurface.
#pragma once

#include "platform/abi/caps.h"
#include "platform/abi/guids.h"
#include "platform/abi/types.h"

#include <cstdint>

// Not among the fundamental types; a repeated alias of the same type is harmless.
using LPWORD = WORD*;

// ---------------------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------------------

#define MAKE_DDHRESULT(code) ((HRESULT)(0x88760000u | (code)))

#define DD_OK S_OK
#define D3D_OK S_OK
// DD_FALSE is S_FALSE, which is a success code, so SUCCEEDED() accepts it. A caller that needs to
// tell it from DD_OK has to compare the value itself.
#define DD_FALSE S_FALSE
#define E_NOTIMPL ((HRESULT)0x80004001)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)

// These four are aliases of the general COM codes, not values built by MAKE_DDHRESULT. A switch
// therefore cannot list both DDERR_UNSUPPORTED and E_NOTIMPL: the two case labels would be equal.
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
// The decimal code is ORed into the low 16 bits, so it has to stay below 65536. Here 5 gives
// 0x88760005, and 450 (0x1c2) for DDERR_SURFACELOST gives 0x887601c2. The top bit is set in the
// prefix, which makes the HRESULT negative and lets FAILED() recognise it.
#define DDERR_ALREADYINITIALIZED MAKE_DDHRESULT(5)
#define DDERR_CANNOTATTACHSURFACE MAKE_DDHRESULT(10)
#define DDERR_CANNOTDETACHSURFACE MAKE_DDHRESULT(20)
#define DDERR_CURRENTLYNOTAVAIL MAKE_DDHRESULT(40)
#define DDERR_INCOMPATIBLEPRIMARY MAKE_DDHRESULT(95)
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDCLIPLIST MAKE_DDHRESULT(110)
#define DDERR_INVALIDMODE MAKE_DDHRESULT(120)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_LOCKEDSURFACES MAKE_DDHRESULT(160)
#define DDERR_NOCLIPLIST MAKE_DDHRESULT(205)
#define DDERR_NOCOOPERATIVELEVELSET MAKE_DDHRESULT(212)
#define DDERR_NOEXCLUSIVEMODE MAKE_DDHRESULT(225)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_OUTOFVIDEOMEMORY MAKE_DDHRESULT(380)
#define DDERR_SURFACEALREADYATTACHED MAKE_DDHRESULT(410)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_SURFACENOTATTACHED MAKE_DDHRESULT(460)
#define DDERR_WASSTILLDRAWING MAKE_DDHRESULT(540)
#define DDERR_PRIMARYSURFACEALREADYEXISTS MAKE_DDHRESULT(564)
#define DDERR_CLIPPERISUSINGHWND MAKE_DDHRESULT(567)
#define DDERR_NOCLIPPERATTACHED MAKE_DDHRESULT(568)
#define DDERR_NOHWND MAKE_DDHRESULT(569)
#define DDERR_HWNDALREADYSET MAKE_DDHRESULT(571)
#define DDERR_BLTFASTCANTCLIP MAKE_DDHRESULT(574)
#define DDERR_EXCLUSIVEMODEALREADYSET MAKE_DDHRESULT(581)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(582)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_WRONGMODE MAKE_DDHRESULT(587)
#define DDERR_INVALIDSURFACETYPE MAKE_DDHRESULT(592)

// The Direct3D codes share the 0x8876 prefix with the DirectDraw ones, so the low part alone keeps
// them apart: 705 and up here, 592 and below in the list above. A new code must not reuse a number
// from either list.
#define D3DERR_INVALID_DEVICE MAKE_DDHRESULT(705)
#define D3DERR_INITFAILED MAKE_DDHRESULT(706)
#define D3DERR_SCENE_IN_SCENE MAKE_DDHRESULT(760)
#define D3DERR_SCENE_NOT_IN_SCENE MAKE_DDHRESULT(761)
#define D3DERR_INVALIDPRIMITIVETYPE MAKE_DDHRESULT(2049)
#define D3DERR_INVALIDVERTEXTYPE MAKE_DDHRESULT(2050)
#define D3DERR_INVALIDVERTEXFORMAT MAKE_DDHRESULT(2048)
#define D3DERR_VBUF_CREATE_FAILED MAKE_DDHRESULT(2061)
#define D3DERR_VERTEXBUFFERLOCKED MAKE_DDHRESULT(2062)
#define D3DERR_VERTEXBUFFERUNLOCKFAILED MAKE_DDHRESULT(2063)
#define D3DERR_SURFACENOTINVIDMEM MAKE_DDHRESULT(2064)
#define D3DERR_ZBUFFER_NOTPRESENT MAKE_DDHRESULT(2070)
#define D3DERR_INVALIDMATRIX MAKE_DDHRESULT(2084)

// ---------------------------------------------------------------------------------------
// DirectDraw constants
// ---------------------------------------------------------------------------------------

// DirectDrawEnumerateExA flags
#define DDENUM_ATTACHEDSECONDARYDEVICES 0x00000001u
#define DDENUM_DETACHEDSECONDARYDEVICES 0x00000002u
#define DDENUM_NONDISPLAYDEVICES 0x00000004u

// The enumeration callbacks return one of these two: 0 ends the enumeration early, 1 asks for the
// next item.
#define DDENUMRET_CANCEL 0
#define DDENUMRET_OK 1

// DDSURFACEDESC2 dwFlags
#define DDSD_CAPS 0x00000001u
// Each DDSD_ bit says that the matching member of DDSURFACEDESC2 holds a value. Some members share
// storage: DDSD_MIPMAPCOUNT, DDSD_REFRESHRATE and DDSD_SRCVBHANDLE all point at the same four
// bytes, so at most one of them can be meaningful in a given description.
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_ZBUFFERBITDEPTH 0x00000040u
#define DDSD_ALPHABITDEPTH 0x00000080u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_CKDESTOVERLAY 0x00002000u
#define DDSD_CKDESTBLT 0x00004000u
#define DDSD_CKSRCOVERLAY 0x00008000u
#define DDSD_CKSRCBLT 0x00010000u
#define DDSD_MIPMAPCOUNT 0x00020000u
#define DDSD_REFRESHRATE 0x00040000u
#define DDSD_LINEARSIZE 0x00080000u
#define DDSD_TEXTURESTAGE 0x00100000u
#define DDSD_FVF 0x00200000u
#define DDSD_SRCVBHANDLE 0x00400000u
#define DDSD_ALL 0x007ff9eeu

// SetCooperativeLevel
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_ALLOWREBOOT 0x00000002u
#define DDSCL_NOWINDOWCHANGES 0x00000004u
#define DDSCL_NORMAL 0x00000008u
// In DirectDraw exclusive mode goes together with DDSCL_FULLSCREEN, while DDSCL_NORMAL is the
// windowed alternative and is not combined with either.
#define DDSCL_EXCLUSIVE 0x00000010u
#define DDSCL_ALLOWMODEX 0x00000040u
#define DDSCL_SETFOCUSWINDOW 0x00000080u
#define DDSCL_SETDEVICEWINDOW 0x00000100u
#define DDSCL_CREATEDEVICEWINDOW 0x00000200u
#define DDSCL_MULTITHREADED 0x00000400u
#define DDSCL_FPUSETUP 0x00000800u
#define DDSCL_FPUPRESERVE 0x00001000u

// Blt
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_DDFX 0x00000800u
#define DDBLT_KEYDEST 0x00002000u
#define DDBLT_KEYSRC 0x00008000u
#define DDBLT_ROP 0x00020000u
#define DDBLT_WAIT 0x01000000u
// DDBLT_COLORFILL and DDBLT_DEPTHFILL take their value from the same word of DDBLTFX, so the flag
// alone decides whether it is a colour or a depth.
#define DDBLT_DEPTHFILL 0x02000000u
#define DDBLT_DONOTWAIT 0x08000000u

// Flip
#define DDFLIP_WAIT 0x00000001u
#define DDFLIP_EVEN 0x00000002u
#define DDFLIP_ODD 0x00000004u
#define DDFLIP_NOVSYNC 0x00000008u
// The wait flags of Blt, Flip and Lock are not interchangeable, although their names match.
// DDFLIP_DONOTWAIT is 0x20, which Lock would read as DDLOCK_WRITEONLY, and DDBLT_DONOTWAIT is a
// third value, 0x08000000.
#define DDFLIP_DONOTWAIT 0x00000020u

// Lock
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
// DDLOCK_SURFACEMEMORYPTR is zero: it is what a lock does by default, and testing for it with &
// can never succeed.
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_EVENT 0x00000002u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u
#define DDLOCK_NOSYSLOCK 0x00000800u
// The usual pair for a vertex buffer that is refilled while drawing goes on: NOOVERWRITE promises
// to leave alone the vertices already handed to a draw call, and DISCARDCONTENTS gives up the old
// contents so that the lock need not wait for them.
#define DDLOCK_NOOVERWRITE 0x00001000u
#define DDLOCK_DISCARDCONTENTS 0x00002000u
#define DDLOCK_DONOTWAIT 0x00004000u

// GetBltStatus
#define DDGBS_CANBLT 0x00000001u
#define DDGBS_ISBLTDONE 0x00000002u

// WaitForVerticalBlank
#define DDWAITVB_BLOCKBEGIN 0x00000001u
#define DDWAITVB_BLOCKBEGINEVENT 0x00000002u
#define DDWAITVB_BLOCKEND 0x00000004u

// ---------------------------------------------------------------------------------------
// DirectDraw structures
// ---------------------------------------------------------------------------------------

struct DDSCAPS {
  DWORD dwCaps;
};
using LPDDSCAPS = DDSCAPS*;

// dwCaps comes first, as it does in DDSCAPS. dwCaps4 and dwVolumeDepth are the same four bytes
// under two names, so writing one changes the other.
struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  union {
    DWORD dwCaps4;
    DWORD dwVolumeDepth;
  };
};
using LPDDSCAPS2 = DDSCAPS2*;
// This structure is embedded in DDSURFACEDESC2 and DDCAPS, so a change of size here would also
// break the size checks of both.
static_assert(sizeof(DDSCAPS2) == 16);

// A colour key is a range that includes both ends. To key on a single colour, set both members to
// the same raw pixel value.
struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};
using LPDDCOLORKEY = DDCOLORKEY*;

// dwFlags says which kind of format this is, and so which name in each union below applies. Check
// it before reading a mask: the depth of a stencil format, say 8, lies where an RGB format keeps
// its red mask and would be taken for a mask of bit 3.
struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  union {
    // The RGB count covers the whole pixel, including alpha bits. A 5-6-5 format has 16 here with
    // masks 0xf800, 0x07e0 and 0x001f. A format with 8 bits for each of four channels has 32.
    DWORD dwRGBBitCount;
    DWORD dwYUVBitCount;
    DWORD dwZBufferBitDepth;
    DWORD dwAlphaBitDepth;
    DWORD dwLuminanceBitCount;
    DWORD dwBumpBitCount;
  };
  union {
    DWORD dwRBitMask;
    DWORD dwYBitMask;
    DWORD dwStencilBitDepth;
    DWORD dwLuminanceBitMask;
    DWORD dwBumpDuBitMask;
  };
  union {
    DWORD dwGBitMask;
    DWORD dwUBitMask;
    DWORD dwZBitMask;
    DWORD dwBumpDvBitMask;
  };
  union {
    DWORD dwBBitMask;
    DWORD dwVBitMask;
    DWORD dwStencilBitMask;
    DWORD dwBumpLuminanceBitMask;
  };
  union {
    // Overlays the Z mask names, so a nonzero value means alpha only when dwFlags says that the
    // format has alpha.
    DWORD dwRGBAlphaBitMask;
    DWORD dwYUVAlphaBitMask;
    DWORD dwLuminanceAlphaBitMask;
    DWORD dwRGBZBitMask;
    DWORD dwYUVZBitMask;
  };
};
using LPDDPIXELFORMAT = DDPIXELFORMAT*;
static_assert(sizeof(DDPIXELFORMAT) == 32);

// A locked surface's address as a 32-bit handle (see the top of this file).
namespace ddraw {
// The pointer conversion of DDSURFACEPOINTER goes through this call, which is what lets a 64-bit
// address be reached from a 32-bit field. The handle is not itself an address: convert first, then
// do pointer arithmetic on the result.
void* locked_address(uint32_t handle);
}
// Stands in for a raw pointer in DDSURFACEDESC2. It can be set to null, tested, compared with null
// and cast to a pointer type, but it has no constructor from a raw pointer, so an address cannot
// be stored in it by accident. A non-null value is made by writing handle.
struct DDSURFACEPOINTER {
  // Zero is the null value, so clearing a whole description with memset also makes its lpSurface
  // null.
  uint32_t handle;
  // Defaulted so that DDSURFACEDESC2 stays a plain structure that can be declared without an
  // initialiser and cleared with memset. The price is that a local one starts with an
  // indeterminate handle until it is cleared or filled.
  DDSURFACEPOINTER() = default;
  DDSURFACEPOINTER(std::nullptr_t) : handle(0) {}
  DDSURFACEPOINTER& operator=(std::nullptr_t) { handle = 0; return *this; }
  // T is deduced from the target of the cast: (BYTE*)ddsd.lpSurface picks T = BYTE and casts the
  // void* from locked_address to it. Nothing checks that the type suits the surface's pixel
  // format. The conversion is implicit, so passing lpSurface to a function taking a pointer also
  // works.
  template <class T>
  operator T*() const { return static_cast<T*>(ddraw::locked_address(handle)); }
  // Tests the handle without looking up the address. Being explicit, it works in conditions such
  // as if (ddsd.lpSurface) but does not let the handle slip into integer arithmetic as 0 or 1.
  explicit operator bool() const { return handle != 0; }
  bool operator==(std::nullptr_t) const { return handle == 0; }
};
// A native pointer here would take 8 bytes on a 64-bit build and want 8-byte alignment, which
// would move each later member of DDSURFACEDESC2.
static_assert(sizeof(DDSURFACEPOINTER) == 4);

// By DirectDraw's convention the caller sets dwSize to sizeof(DDSURFACEDESC2) before passing this
// to a method, and dwFlags tells which of the other members count. Clear the structure first, so
// that members without a flag do not hold leftovers.
struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  union {
    // Bytes from one row to the next, which may be more than the pixels need: 640 pixels of 16
    // bits fill 1280 bytes, but the pitch can be larger. Reach row y at lpSurface + y * lPitch in
    // bytes, not by multiplying the width. Compressed formats use dwLinearSize in the same place.
    LONG lPitch;
    DWORD dwLinearSize;
  };
  union {
    DWORD dwBackBufferCount;
    DWORD dwDepth;
  };
  union {
    // One word with three uses: mip levels for a texture, refresh rate for a display mode, and a
    // vertex buffer handle. The DDSD_ flag that is set tells which one applies.
    DWORD dwMipMapCount;
    DWORD dwRefreshRate;
    DWORD dwSrcVBHandle;
  };
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  // Valid from a successful Lock until the matching Unlock. Do not keep the converted pointer
  // beyond that, as the next Lock may give another address.
  DDSURFACEPOINTER lpSurface;
  union {
    DDCOLORKEY ddckCKDestOverlay;
    DWORD dwEmptyFaceColor;
  };
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  union {
    // The pixel format, 32 bytes long, sets the size of this union. dwFVF overlays its first word,
    // dwSize, so storing one destroys the other.
    DDPIXELFORMAT ddpfPixelFormat;
    DWORD dwFVF;
  };
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};
using LPDDSURFACEDESC2 = DDSURFACEDESC2*;
// The sum is nine words (36), the handle (4), four colour keys (32), the pixel format (32), the
// caps (16) and the texture stage (4): 124 bytes. A member added or widened anywhere above stops
// the build here.
static_assert(sizeof(DDSURFACEDESC2) == 124);

// DirectDraw 7 capabilities (dwSize 380).
struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwAlphaBltConstBitDepths;
  DWORD dwAlphaBltPixelBitDepths;
  DWORD dwAlphaBltSurfaceBitDepths;
  DWORD dwAlphaOverlayConstBitDepths;
  DWORD dwAlphaOverlayPixelBitDepths;
  DWORD dwAlphaOverlaySurfaceBitDepths;
  DWORD dwZBufferBitDepths;
  // Video memory is counted in bytes in 32 bits, so a total of 4 GiB or more cannot be expressed
  // in this member.
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DWORD dwNumFourCCCodes;
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DWORD dwAlignStrideAlign;
  // Eight words make 256 bits, one for each ternary raster operation. Operation 0xcc, a plain
  // source copy, is number 204, so it is bit 12 of word 6. The other dwRops arrays below have the
  // same shape.
  DWORD dwRops[8];
  // The one-word form of the surface caps. The full DDSCAPS2 form is the last member, so both have
  // to be filled to agree.
  DDSCAPS ddsOldCaps;
  DWORD dwMinOverlayStretch;
  DWORD dwMaxOverlayStretch;
  DWORD dwMinLiveVideoStretch;
  DWORD dwMaxLiveVideoStretch;
  DWORD dwMinHwCodecStretch;
  DWORD dwMaxHwCodecStretch;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwReserved3;
  DWORD dwSVBCaps;
  DWORD dwSVBCKeyCaps;
  DWORD dwSVBFXCaps;
  DWORD dwSVBRops[8];
  DWORD dwVSBCaps;
  DWORD dwVSBCKeyCaps;
  DWORD dwVSBFXCaps;
  DWORD dwVSBRops[8];
  DWORD dwSSBCaps;
  DWORD dwSSBCKeyCaps;
  DWORD dwSSBFXCaps;
  DWORD dwSSBRops[8];
  DWORD dwMaxVideoPorts;
  DWORD dwCurrVideoPorts;
  DWORD dwSVBCaps2;
  DWORD dwNLVBCaps;
  DWORD dwNLVBCaps2;
  DWORD dwNLVBCKeyCaps;
  DWORD dwNLVBFXCaps;
  DWORD dwNLVBRops[8];
  DDSCAPS2 ddsCaps;
};
using LPDDCAPS = DDCAPS*;
using DDCAPS_DX7 = DDCAPS;
// The members before ddsCaps make 91 words, or 364 bytes, and ddsCaps adds 16. Callers pass this
// size in dwSize.
static_assert(sizeof(DDCAPS) == 380);

// Blt effects. The surface-pointer members of the platform's unions are left out: this
// layer reads only dwSize and dwFillColor (DDBLT_COLORFILL) / dwFillDepth (DDBLT_DEPTHFILL).
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  DWORD dwZDestConst;
  DWORD dwZSrcConstBitDepth;
  DWORD dwZSrcConst;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  union {
    // A raw pixel in the destination's own format, not a D3DCOLOR: pure red on a 5-6-5 surface is
    // 0xf800, not 0x00ff0000. It is at offset 80, after twenty words.
    DWORD dwFillColor;
    DWORD dwFillDepth;
    DWORD dwFillPixel;
  };
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};
using LPDDBLTFX = DDBLTFX*;
// A pointer in one of the unions would widen it to 8 bytes on a 64-bit build and break this size.
static_assert(sizeof(DDBLTFX) == 100);

// ---------------------------------------------------------------------------------------
// Direct3D constants
// ---------------------------------------------------------------------------------------

#define D3DENUMRET_CANCEL 0
#define D3DENUMRET_OK 1

using D3DVALUE = float;
using D3DCOLOR = DWORD;
using LPD3DCOLOR = D3DCOLOR*;
// Arguments run red, green, blue, alpha, but alpha lands in the top byte: RGBA_MAKE(0x12, 0x34,
// 0x56, 0x78) is 0x78123456. Nothing is masked, so each argument must be within 0 to 255; a green
// of 256 would spill into the lowest bit of red.
#define RGBA_MAKE(r, g, b, a) ((D3DCOLOR)(((a) << 24) | ((r) << 16) | ((g) << 8) | (b)))
// Leaves alpha at zero, unlike D3DRGB below, which makes the colour opaque: RGB_MAKE(255, 0, 0) is
// 0x00ff0000 and D3DRGB(1, 0, 0) is 0xffff0000.
#define RGB_MAKE(r, g, b) ((D3DCOLOR)(((r) << 16) | ((g) << 8) | (b)))
// Takes floats from 0.0 to 1.0 and truncates: 0.5 * 255 is 127.5, which becomes 127 (0x7f). There
// is no clamp, so 1.01 gives 257 and spills into the next channel, and a negative value has no
// defined conversion to DWORD. Clamp lighting results before using it.
#define D3DRGBA(r, g, b, a)                                                         \
  ((D3DCOLOR)((((DWORD)((a) * 255.0f)) << 24) | (((DWORD)((r) * 255.0f)) << 16) |   \
              (((DWORD)((g) * 255.0f)) << 8) | ((DWORD)((b) * 255.0f))))
#define D3DRGB(r, g, b) D3DRGBA(r, g, b, 1.0f)

// Flexible vertex formats
#define D3DFVF_XYZ 0x002u
// An alternative to D3DFVF_XYZ, not an addition: these positions are already in screen space and
// carry a fourth float, so the transform and lighting steps are skipped for them.
#define D3DFVF_XYZRHW 0x004u
#define D3DFVF_NORMAL 0x010u
#define D3DFVF_RESERVED1 0x020u
#define D3DFVF_DIFFUSE 0x040u
#define D3DFVF_SPECULAR 0x080u
// Texture coordinate sets are a count held from bit 8 up, not one flag per set: two sets are 0x200
// and three are 0x300. Testing this bit alone would miss a format with two sets.
#define D3DFVF_TEX1 0x100u
// The three ready-made formats come to 0x112, 0x1e2 and 0x1c4. With one pair of texture
// coordinates each vertex is 32 bytes: 12 + 12 + 8 here, 12 + 4 + 4 + 4 + 8 for the next, where
// D3DFVF_RESERVED1 takes up a word, and 16 + 4 + 4 + 8 for the last.
#define D3DFVF_VERTEX (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1)
#define D3DFVF_LVERTEX (D3DFVF_XYZ | D3DFVF_RESERVED1 | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1)
#define D3DFVF_TLVERTEX (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1)

// D3DVERTEXBUFFERDESC::dwCaps
#define D3DVBCAPS_DONOTCLIP 0x00000001u
#define D3DVBCAPS_SYSTEMMEMORY 0x00000800u
#define D3DVBCAPS_WRITEONLY 0x00010000u
#define D3DVBCAPS_OPTIMIZED 0x80000000u

// Draw flags
#define D3DDP_WAIT 0x00000001u
#define D3DDP_DONOTCLIP 0x00000004u
#define D3DDP_DONOTUPDATEEXTENTS 0x00000008u
#define D3DDP_DONOTLIGHT 0x00000010u

// Clear flags
#define D3DCLEAR_TARGET 0x00000001u
#define D3DCLEAR_ZBUFFER 0x00000002u
#define D3DCLEAR_STENCIL 0x00000004u

// Texture argument flags
#define D3DTA_SELECTMASK 0x0000000fu
// The low four bits hold the source as a number, so compare after masking: (arg &
// D3DTA_SELECTMASK) == D3DTA_TEXTURE. A bit test would go wrong, since D3DTA_TFACTOR (3) contains
// the bits of both CURRENT and TEXTURE, and DIFFUSE is zero.
#define D3DTA_DIFFUSE 0x00000000u
#define D3DTA_CURRENT 0x00000001u
#define D3DTA_TEXTURE 0x00000002u
#define D3DTA_TFACTOR 0x00000003u
#define D3DTA_SPECULAR 0x00000004u
// This and the next flag modify the chosen source and are ORed onto it: the inverted texture
// colour is 0x02 | 0x10 = 0x12.
#define D3DTA_COMPLEMENT 0x00000010u
#define D3DTA_ALPHAREPLICATE 0x00000020u

// Vertex-buffer Lock flags share DDLOCK_*. Load flags: none used.

enum D3DPRIMITIVETYPE : uint32_t {
  // The type decides how many primitives a vertex count yields. Six vertices make 2 triangles as a
  // list but 4 as a strip or a fan, and 3 lines as a list but 5 as a strip.
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : uint32_t {
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
  D3DTRANSFORMSTATE_WORLD1 = 4,
  D3DTRANSFORMSTATE_WORLD2 = 5,
  D3DTRANSFORMSTATE_WORLD3 = 6,
  // The matrix for a texture stage is 16 plus the stage, so stage 3 uses 19. Values 7 to 15 have
  // no name here, and a table indexed directly by this type needs 24 entries.
  D3DTRANSFORMSTATE_TEXTURE0 = 16,
  D3DTRANSFORMSTATE_TEXTURE1 = 17,
  D3DTRANSFORMSTATE_TEXTURE2 = 18,
  D3DTRANSFORMSTATE_TEXTURE3 = 19,
  D3DTRANSFORMSTATE_TEXTURE4 = 20,
  D3DTRANSFORMSTATE_TEXTURE5 = 21,
  D3DTRANSFORMSTATE_TEXTURE6 = 22,
  D3DTRANSFORMSTATE_TEXTURE7 = 23,
};

enum D3DRENDERSTATETYPE : uint32_t {
  D3DRENDERSTATE_ANTIALIAS = 2,
  D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_FILLMODE = 8,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_LINEPATTERN = 10,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_ALPHATESTENABLE = 15,
  D3DRENDERSTATE_LASTPIXEL = 16,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_CULLMODE = 22,
  D3DRENDERSTATE_ZFUNC = 23,
  D3DRENDERSTATE_ALPHAREF = 24,
  D3DRENDERSTATE_ALPHAFUNC = 25,
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_FOGENABLE = 28,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_ZVISIBLE = 30,
  D3DRENDERSTATE_STIPPLEDALPHA = 33,
  D3DRENDERSTATE_FOGCOLOR = 34,
  D3DRENDERSTATE_FOGTABLEMODE = 35,
  // The fog start, end and density are floats passed through a DWORD parameter as their bit
  // pattern: 1.0f travels as 0x3f800000. Casting the number to DWORD would instead pass 1, a tiny
  // fraction when read as a float.
  D3DRENDERSTATE_FOGSTART = 36,
  D3DRENDERSTATE_FOGEND = 37,
  D3DRENDERSTATE_FOGDENSITY = 38,
  D3DRENDERSTATE_EDGEANTIALIAS = 40,
  D3DRENDERSTATE_COLORKEYENABLE = 41,
  D3DRENDERSTATE_ZBIAS = 47,
  D3DRENDERSTATE_RANGEFOGENABLE = 48,
  D3DRENDERSTATE_STENCILENABLE = 52,
  D3DRENDERSTATE_STENCILFAIL = 53,
  D3DRENDERSTATE_STENCILZFAIL = 54,
  D3DRENDERSTATE_STENCILPASS = 55,
  D3DRENDERSTATE_STENCILFUNC = 56,
  D3DRENDERSTATE_STENCILREF = 57,
  D3DRENDERSTATE_STENCILMASK = 58,
  D3DRENDERSTATE_STENCILWRITEMASK = 59,
  D3DRENDERSTATE_TEXTUREFACTOR = 60,
  D3DRENDERSTATE_WRAP0 = 128,
  D3DRENDERSTATE_WRAP1 = 129,
  D3DRENDERSTATE_WRAP2 = 130,
  D3DRENDERSTATE_WRAP3 = 131,
  D3DRENDERSTATE_WRAP4 = 132,
  D3DRENDERSTATE_WRAP5 = 133,
  D3DRENDERSTATE_WRAP6 = 134,
  D3DRENDERSTATE_WRAP7 = 135,
  D3DRENDERSTATE_CLIPPING = 136,
  D3DRENDERSTATE_LIGHTING = 137,
  D3DRENDERSTATE_EXTENTS = 138,
  D3DRENDERSTATE_AMBIENT = 139,
  D3DRENDERSTATE_FOGVERTEXMODE = 140,
  D3DRENDERSTATE_COLORVERTEX = 141,
  D3DRENDERSTATE_LOCALVIEWER = 142,
  D3DRENDERSTATE_NORMALIZENORMALS = 143,
  D3DRENDERSTATE_COLORKEYBLENDENABLE = 144,
  D3DRENDERSTATE_DIFFUSEMATERIALSOURCE = 145,
  D3DRENDERSTATE_SPECULARMATERIALSOURCE = 146,
  D3DRENDERSTATE_AMBIENTMATERIALSOURCE = 147,
  D3DRENDERSTATE_EMISSIVEMATERIALSOURCE = 148,
  D3DRENDERSTATE_VERTEXBLEND = 151,
  D3DRENDERSTATE_CLIPPLANEENABLE = 152,
  // These aliases share their numbers with the entries above, so they reach the same state, and a
  // switch cannot have cases for both names.
  D3DRENDERSTATE_FOGTABLESTART = 36,   // older names of FOGSTART, FOGEND, FOGDENSITY
  D3DRENDERSTATE_FOGTABLEEND = 37,
  D3DRENDERSTATE_FOGTABLEDENSITY = 38,
};
// A bound for tables indexed by render state. The highest name above is 152, but the enum's 32-bit
// type can hold larger values, so an index still has to be checked against this.
#define D3DRENDERSTATE_COUNT 256

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_BUMPENVMAT00 = 7,
  D3DTSS_BUMPENVMAT01 = 8,
  D3DTSS_BUMPENVMAT10 = 9,
  D3DTSS_BUMPENVMAT11 = 10,
  D3DTSS_TEXCOORDINDEX = 11,
  // Sets the U and V addressing together, so a later D3DTSS_ADDRESSU or D3DTSS_ADDRESSV overrides
  // one axis, and a later D3DTSS_ADDRESS overrides both.
  D3DTSS_ADDRESS = 12,
  D3DTSS_ADDRESSU = 13,
  D3DTSS_ADDRESSV = 14,
  D3DTSS_BORDERCOLOR = 15,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
  D3DTSS_MIPMAPLODBIAS = 19,
  D3DTSS_MAXMIPLEVEL = 20,
  D3DTSS_MAXANISOTROPY = 21,
  D3DTSS_BUMPENVLSCALE = 22,
  D3DTSS_BUMPENVLOFFSET = 23,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};
// One more than the highest state, 24, so a table can be indexed directly; entry 0 stays unused.
#define D3DTSS_COUNT 25
#define D3DMAXTEXTURESTAGES 8

enum D3DTEXTUREOP : uint32_t {
  // Ends the chain: in Direct3D a stage with its colour operation disabled also stops the stages
  // after it.
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  D3DTOP_ADDSIGNED = 8,
  D3DTOP_ADDSIGNED2X = 9,
  D3DTOP_SUBTRACT = 10,
  // Adds and takes away the product, so it approaches white without clipping: 0.5 and 0.5 give
  // 0.75, where D3DTOP_ADD gives 1.0.
  D3DTOP_ADDSMOOTH = 11,
  D3DTOP_BLENDDIFFUSEALPHA = 12,
  D3DTOP_BLENDTEXTUREALPHA = 13,
  D3DTOP_BLENDFACTORALPHA = 14,
  D3DTOP_BLENDTEXTUREALPHAPM = 15,
  D3DTOP_BLENDCURRENTALPHA = 16,
};

enum D3DTEXTUREADDRESS : uint32_t {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
};

enum D3DTEXTUREMAGFILTER : uint32_t {
  D3DTFG_POINT = 1,
  D3DTFG_LINEAR = 2,
  D3DTFG_FLATCUBIC = 3,
  D3DTFG_GAUSSIANCUBIC = 4,
  D3DTFG_ANISOTROPIC = 5,
};
// The three filter enums number their entries differently, so a value cannot be carried from one
// to another: anisotropic is 5 for magnification but 3 here, and linear is 2 here but 3 for mip
// levels.
enum D3DTEXTUREMINFILTER : uint32_t {
  D3DTFN_POINT = 1,
  D3DTFN_LINEAR = 2,
  D3DTFN_ANISOTROPIC = 3,
};
enum D3DTEXTUREMIPFILTER : uint32_t {
  D3DTFP_NONE = 1,
  D3DTFP_POINT = 2,
  D3DTFP_LINEAR = 3,
};

enum D3DZBUFFERTYPE : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum D3DFILLMODE : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
// Names the winding that is thrown away, not the one that is kept: D3DCULL_CCW drops triangles
// that appear counterclockwise on screen.
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DFOGMODE : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
// Less one, each value is a set of accepted outcomes, with 1 for less, 2 for equal and 4 for
// greater. LESSEQUAL is 4, and 4 - 1 = 3 = 1 | 2; ALWAYS is 8, and 8 - 1 = 7. The new value is on
// the left of the comparison and the stored or reference value on the right.
enum D3DCMPFUNC : uint32_t {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  // As a source factor, the two BOTH values also settle the destination factor, so the separate
  // destination setting is overridden.
  D3DBLEND_BOTHSRCALPHA = 12,
  D3DBLEND_BOTHINVSRCALPHA = 13,
};
enum D3DMATERIALCOLORSOURCE : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };

// ---------------------------------------------------------------------------------------
// Direct3D structures
// ---------------------------------------------------------------------------------------

struct D3DVECTOR {
  D3DVALUE x, y, z;
};
using LPD3DVECTOR = D3DVECTOR*;

// Row vectors: translation in _41.._43.
struct D3DMATRIX {
  // A point is multiplied from the left, so x' = x*_11 + y*_21 + z*_31 + _41: with an otherwise
  // identity matrix and _41 = 10, x = 1 becomes 11. Products therefore read in the order applied,
  // world * view * projection.
  D3DVALUE _11, _12, _13, _14;
  D3DVALUE _21, _22, _23, _24;
  D3DVALUE _31, _32, _33, _34;
  D3DVALUE _41, _42, _43, _44;
};
using LPD3DMATRIX = D3DMATRIX*;
static_assert(sizeof(D3DMATRIX) == 64);

// The memory layout of D3DFVF_TLVERTEX. The vertex format fixes the order of the members, so they
// cannot be rearranged.
struct D3DTLVERTEX {
  // sx and sy are in pixels, and rhw is one over the w of the projected point, which
  // perspective-correct texturing needs.
  D3DVALUE sx, sy, sz, rhw;
  D3DCOLOR color, specular;
  D3DVALUE tu, tv;
};
using LPD3DTLVERTEX = D3DTLVERTEX*;
static_assert(sizeof(D3DTLVERTEX) == 32);

struct D3DVIEWPORT7 {
  DWORD dwX;
  DWORD dwY;
  DWORD dwWidth;
  DWORD dwHeight;
  D3DVALUE dvMinZ;
  D3DVALUE dvMaxZ;
};
using LPD3DVIEWPORT7 = D3DVIEWPORT7*;
static_assert(sizeof(D3DVIEWPORT7) == 24);

struct D3DRECT {
  // x2 and y2 lie just outside the rectangle, so the width is x2 - x1.
  LONG x1, y1, x2, y2;
};
using LPD3DRECT = D3DRECT*;

struct D3DPRIMCAPS {
  DWORD dwSize;
  DWORD dwMiscCaps;
  DWORD dwRasterCaps;
  DWORD dwZCmpCaps;
  DWORD dwSrcBlendCaps;
  DWORD dwDestBlendCaps;
  DWORD dwAlphaCmpCaps;
  DWORD dwShadeCaps;
  DWORD dwTextureCaps;
  DWORD dwTextureFilterCaps;
  DWORD dwTextureBlendCaps;
  DWORD dwTextureAddressCaps;
  DWORD dwStippleWidth;
  DWORD dwStippleHeight;
};
static_assert(sizeof(D3DPRIMCAPS) == 56);

// Unlike most of the descriptions here it has no dwSize, so nothing at run time tells a callee
// which layout the caller used; the size check below has to catch a change.
struct D3DDEVICEDESC7 {
  DWORD dwDevCaps;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth;
  DWORD dwDeviceZBufferBitDepth;
  DWORD dwMinTextureWidth, dwMinTextureHeight;
  DWORD dwMaxTextureWidth, dwMaxTextureHeight;
  DWORD dwMaxTextureRepeat;
  DWORD dwMaxTextureAspectRatio;
  DWORD dwMaxAnisotropy;
  D3DVALUE dvGuardBandLeft;
  D3DVALUE dvGuardBandTop;
  D3DVALUE dvGuardBandRight;
  D3DVALUE dvGuardBandBottom;
  D3DVALUE dvExtentsAdjust;
  DWORD dwStencilCaps;
  DWORD dwFVFCaps;
  DWORD dwTextureOpCaps;
  // WORD members come in pairs, here and at wMaxUserClipPlanes, so each pair fills one DWORD and
  // no padding appears.
  WORD wMaxTextureBlendStages;
  WORD wMaxSimultaneousTextures;
  DWORD dwMaxActiveLights;
  D3DVALUE dvMaxVertexW;
  GUID deviceGUID;
  WORD wMaxUserClipPlanes;
  WORD wMaxVertexBlendMatrices;
  DWORD dwVertexProcessingCaps;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwReserved3;
  DWORD dwReserved4;
};
using LPD3DDEVICEDESC7 = D3DDEVICEDESC7*;
static_assert(sizeof(D3DDEVICEDESC7) == 236);

// The buffer's size in bytes follows from the last two members: 1000 vertices of D3DFVF_TLVERTEX
// at 32 bytes take 32000 bytes. As elsewhere, the caller fills in dwSize.
struct D3DVERTEXBUFFERDESC {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwFVF;
  DWORD dwNumVertices;
};
using LPD3DVERTEXBUFFERDESC = D3DVERTEXBUFFERDESC*;
static_assert(sizeof(D3DVERTEXBUFFERDESC) == 16);

// ---------------------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------------------

class IUnknown {
 public:
  // A successful call gives the caller a reference of its own, to be paired with a Release.
  virtual HRESULT QueryInterface(REFIID riid, LPVOID* ppvObj) = 0;
  virtual ULONG AddRef() = 0;
  // Returns the count that remains. At zero the object is gone, so the pointer must not be used
  // again.
  virtual ULONG Release() = 0;

 protected:
  // Protected, so delete on an IUnknown* does not compile and lifetime goes through Release.
  // Virtual, so that the implementation's own destructor runs when the object is freed.
  virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// Declared ahead because the pointer aliases need the names and the interfaces refer to one
// another: surfaces take clippers, and Direct3D methods take surfaces.
class IDirectDraw7;
class IDirectDrawSurface7;
class IDirectDrawClipper;
class IDirect3D7;
class IDirect3DDevice7;
class IDirect3DVertexBuffer7;
using LPDIRECTDRAW7 = IDirectDraw7*;
using LPDIRECTDRAWSURFACE7 = IDirectDrawSurface7*;
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;
using LPDIRECT3D7 = IDirect3D7*;
using LPDIRECT3DDEVICE7 = IDirect3DDevice7*;
using LPDIRECT3DVERTEXBUFFER7 = IDirect3DVertexBuffer7*;

using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* lpGUID, LPSTR lpDriverDescription, LPSTR lpDriverName,
                                     LPVOID lpContext, HMONITOR hm);
using LPDDENUMMODESCALLBACK2 = HRESULT (*)(LPDDSURFACEDESC2 lpDDSurfaceDesc, LPVOID lpContext);
using LPD3DENUMDEVICESCALLBACK7 = HRESULT (*)(LPSTR lpDeviceDescription, LPSTR lpDeviceName,
                                              LPD3DDEVICEDESC7 lpD3DDeviceDesc, LPVOID lpContext);
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(LPDDPIXELFORMAT lpDDPixFmt, LPVOID lpContext);

// As a subset, these classes do not have the system interfaces' vtable slots, so their objects
// must come from an implementation compiled against this header. Adding or moving a virtual method
// means recompiling both sides.
class IDirectDraw7 : public IUnknown {
 public:
  virtual HRESULT GetCaps(LPDDCAPS lpDDDriverCaps, LPDDCAPS lpDDHELCaps) = 0;
  virtual HRESULT EnumDisplayModes(DWORD dwFlags, LPDDSURFACEDESC2 lpDDSurfaceDesc2, LPVOID lpContext,
                                   LPDDENUMMODESCALLBACK2 lpEnumModesCallback) = 0;
  virtual HRESULT GetAvailableVidMem(LPDDSCAPS2 lpDDSCaps2, LPDWORD lpdwTotal, LPDWORD lpdwFree) = 0;
  // Comes before SetDisplayMode and CreateSurface in DirectDraw, which otherwise fail with errors
  // such as DDERR_NOCOOPERATIVELEVELSET.
  virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) = 0;
  virtual HRESULT SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP, DWORD dwRefreshRate,
                                 DWORD dwFlags) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  virtual HRESULT GetDisplayMode(LPDDSURFACEDESC2 lpDDSurfaceDesc2) = 0;
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT CreateSurface(LPDDSURFACEDESC2 lpDDSurfaceDesc2, LPDIRECTDRAWSURFACE7* lplpDDSurface,
                                IUnknown* pUnkOuter) = 0;
  virtual HRESULT CreateClipper(DWORD dwFlags, LPDIRECTDRAWCLIPPER* lplpDDClipper, IUnknown* pUnkOuter) = 0;
  virtual HRESULT FlipToGDISurface() = 0;
  virtual HRESULT WaitForVerticalBlank(DWORD dwFlags, HANDLE hEvent) = 0;
  virtual HRESULT RestoreAllSurfaces() = 0;
};

class IDirectDrawSurface7 : public IUnknown {
 public:
  virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC2 lpDDSurfaceDesc) = 0;
  virtual HRESULT GetCaps(LPDDSCAPS2 lpDDSCaps) = 0;
  virtual HRESULT GetPixelFormat(LPDDPIXELFORMAT lpDDPixelFormat) = 0;
  // Used to reach the back buffer of a flipping chain: lpDDSCaps names the caps to look for. The
  // surface comes back with a reference that the caller releases.
  virtual HRESULT GetAttachedSurface(LPDDSCAPS2 lpDDSCaps, LPDIRECTDRAWSURFACE7* lplpDDAttachedSurface) = 0;
  virtual HRESULT AddAttachedSurface(LPDIRECTDRAWSURFACE7 lpDDSAttachedSurface) = 0;
  virtual HRESULT DeleteAttachedSurface(DWORD dwFlags, LPDIRECTDRAWSURFACE7 lpDDSAttachedSurface) = 0;
  virtual HRESULT SetClipper(LPDIRECTDRAWCLIPPER lpDDClipper) = 0;
  virtual HRESULT GetClipper(LPDIRECTDRAWCLIPPER* lplpDDClipper) = 0;
  // The surface objects keep their roles and the memory behind them changes places, so the same
  // back-buffer pointer is drawn to after each flip. An address obtained by an earlier Lock does
  // not carry over.
  virtual HRESULT Flip(LPDIRECTDRAWSURFACE7 lpDDSurfaceTargetOverride, DWORD dwFlags) = 0;
  // A null rectangle means the whole surface, and a fill needs no source surface, just lpDDBltFx.
  // Source and destination rectangles of different sizes ask for stretching.
  virtual HRESULT Blt(LPRECT lpDestRect, LPDIRECTDRAWSURFACE7 lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwFlags,
                      LPDDBLTFX lpDDBltFx) = 0;
  virtual HRESULT GetBltStatus(DWORD dwFlags) = 0;
  virtual HRESULT Lock(LPRECT lpDestRect, LPDDSURFACEDESC2 lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent) = 0;
  virtual HRESULT Unlock(LPRECT lpRect) = 0;
  virtual HRESULT IsLost() = 0;
  // Brings back the memory of a lost surface but not its picture, so the caller has to load or
  // draw the contents again.
  virtual HRESULT Restore() = 0;
};

class IDirectDrawClipper : public IUnknown {
 public:
  virtual HRESULT SetHWnd(DWORD dwFlags, HWND hWnd) = 0;
  virtual HRESULT GetHWnd(HWND* lphWnd) = 0;
};

class IDirect3D7 : public IUnknown {
 public:
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 lpEnumDevicesCallback, LPVOID lpUserArg) = 0;
  // lpDDS becomes the render target. If depth testing is wanted, attach a Z buffer to it first, in
  // a format reported by EnumZBufferFormats.
  virtual HRESULT CreateDevice(REFCLSID rclsid, LPDIRECTDRAWSURFACE7 lpDDS, LPDIRECT3DDEVICE7* lplpD3DDevice) = 0;
  virtual HRESULT CreateVertexBuffer(LPD3DVERTEXBUFFERDESC lpVBDesc, LPDIRECT3DVERTEXBUFFER7* lplpD3DVertexBuffer,
                                     DWORD dwFlags) = 0;
  virtual HRESULT EnumZBufferFormats(REFCLSID riidDevice, LPD3DENUMPIXELFORMATSCALLBACK lpEnumCallback,
                                     LPVOID lpContext) = 0;
  virtual HRESULT EvictManagedTextures() = 0;
};

class IDirect3DVertexBuffer7 : public IUnknown {
 public:
  virtual HRESULT Lock(DWORD dwFlags, LPVOID* lplpData, LPDWORD lpdwSize) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetVertexBufferDesc(LPD3DVERTEXBUFFERDESC lpVBDesc) = 0;
};

class IDirect3DDevice7 : public IUnknown {
 public:
  virtual HRESULT GetCaps(LPD3DDEVICEDESC7 lpD3DDevDesc) = 0;
  virtual HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK lpD3DEnumPixelProc, LPVOID lpArg) = 0;
  // Drawing goes between BeginScene and EndScene. The calls do not nest: D3DERR_SCENE_IN_SCENE and
  // D3DERR_SCENE_NOT_IN_SCENE report a pair out of order.
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT GetDirect3D(LPDIRECT3D7* lplpD3D) = 0;
  virtual HRESULT GetRenderTarget(LPDIRECTDRAWSURFACE7* lplpRenderTarget) = 0;
  // dwFlags decides which of dwColor, dvZ and dwStencil are used. A count of 0 with null
  // rectangles clears the whole viewport.
  virtual HRESULT Clear(DWORD dwCount, LPD3DRECT lpRects, DWORD dwFlags, D3DCOLOR dwColor, D3DVALUE dvZ,
                        DWORD dwStencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE dtstTransformStateType, LPD3DMATRIX lpD3DMatrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE dtstTransformStateType, LPD3DMATRIX lpD3DMatrix) = 0;
  virtual HRESULT SetViewport(LPD3DVIEWPORT7 lpViewport) = 0;
  virtual HRESULT GetViewport(LPD3DVIEWPORT7 lpViewport) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE dwRenderStateType, DWORD dwRenderState) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE dwRenderStateType, LPDWORD lpdwRenderState) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE d3dptPrimitiveType, DWORD dwVertexTypeDesc, LPVOID lpvVertices,
                                DWORD dwVertexCount, DWORD dwFlags) = 0;
  // Indices are 16-bit, so one call can address at most 65536 vertices; larger meshes have to be
  // split.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE d3dptPrimitiveType, DWORD dwVertexTypeDesc,
                                       LPVOID lpvVertices, DWORD dwVertexCount, LPWORD lpwIndices,
                                       DWORD dwIndexCount, DWORD dwFlags) = 0;
  virtual HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE d3dptPrimitiveType, LPDIRECT3DVERTEXBUFFER7 lpd3dVertexBuffer,
                                  DWORD dwStartVertex, DWORD dwNumVertices, DWORD dwFlags) = 0;
  // In Direct3D 7 the indices count from dwStartVertex: with a start of 100, index 3 fetches
  // vertex 103 of the buffer.
  virtual HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE d3dptPrimitiveType,
                                         LPDIRECT3DVERTEXBUFFER7 lpd3dVertexBuffer, DWORD dwStartVertex,
                                         DWORD dwNumVertices, LPWORD lpwIndices, DWORD dwIndexCount,
                                         DWORD dwFlags) = 0;
  virtual HRESULT GetTexture(DWORD dwStage, LPDIRECTDRAWSURFACE7* lplpTexture) = 0;
  // Null unbinds the stage. The surface is the texture itself; there is no separate texture
  // interface here.
  virtual HRESULT SetTexture(DWORD dwStage, LPDIRECTDRAWSURFACE7 lpTexture) = 0;
  virtual HRESULT GetTextureStageState(DWORD dwStage, D3DTEXTURESTAGESTATETYPE dwState, LPDWORD lpdwValue) = 0;
  virtual HRESULT SetTextureStageState(DWORD dwStage, D3DTEXTURESTAGESTATETYPE dwState, DWORD dwValue) = 0;
  virtual HRESULT Load(LPDIRECTDRAWSURFACE7 lpDestTex, LPPOINT lpDestPoint, LPDIRECTDRAWSURFACE7 lpSrcTex,
                       LPRECT lprcSrcRect, DWORD dwFlags) = 0;
};

// ---------------------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------------------

// Calls back once per display driver: the primary display driver first (GUID NULL), then
// the machine's further drivers when the flags ask for them.
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, LPVOID lpContext, DWORD dwFlags);
#define DirectDrawEnumerateEx DirectDrawEnumerateExA

// lpGUID NULL (or all zero) is the primary display driver. iid must be IID_IDirectDraw7.
HRESULT DirectDrawCreateEx(GUID* lpGUID, LPVOID* lplpDD, REFIID iid, IUnknown* pUnkOuter);
