// Glyph drawing: the tool's font and background textures, glyph quads, background
// rectangles and the render-state bracket around them.
//
// Everything is drawn as pre-transformed quads straight into the render target, textured
// with ARGB 4444 textures the tool makes itself. Positions arrive in virtual units of a
// 640 x 480 screen and become pixels through fScaleX and fScaleY.
#include "tools/text/glyphon.h"

#include "tools/text/data/fontdata.h"

#include "platform/win32/faults.h"
#include "platform/win32/win32.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns text and window backgrounds into textured quads for a Direct3D 7 device. Initialisation
// records the device, the pixel scales and the vertex buffer, then fills five texture slots and
// the index table; only then is bTexturesReady set, which both draw calls test. Drawing is meant
// to sit between a save and a restore of the render states, as the formatted print at the end does
// for itself. State is held in plain globals without locking, so one device and one bracket are
// served at a time. Releasing clears the pointers the draw calls test, which turns them into
// no-ops until the next initialisation.
BOOL bTexturesReady = FALSE;

namespace {

// Also sizes the index table and the print buffer on the stack. Indices are WORDs with four
// vertices per quad, so 16384 quads is the ceiling: the last one would end at index 65535.
constexpr int MAX_GLYPHS = 5000;  // characters of one run, quads of the vertex array
constexpr int GLYPH_SLOTS = 5;    // 0 the font, 1 to 4 the backgrounds
constexpr int FONT_SLOT = 0;
constexpr int FONT_SIZE = 256;
constexpr int BACKGROUND_SIZE = 16;
constexpr int IMAGE_HEADER_BYTES = 16;

// Scalable font: 29-texel cells, top edge nudged just inside the cell.
constexpr float FONT_CELL_V = 29.0f / 255.0f;
constexpr float FONT_TOP_NUDGE = 0.004347826f;
// Small font: 12-texel cells.
constexpr float SMALL_CELL_V = 12.0f / 255.0f;
constexpr float SMALL_TOP_NUDGE = 0.0001f;

// Borrowed: both pointers are stored without AddRef and never released here, so the caller must
// keep the objects alive until D3DTGlyphonReleaseTextures clears them.
LPDIRECT3DDEVICE7 pGlyphDevice = nullptr;
LPDIRECTDRAW7 pGlyphDirectDraw = nullptr;
// Pixels per virtual unit. On a 1280 x 960 target both are about 2, so virtual position (100, 50)
// lands on pixel (200, 100).
float fScaleX = 0.0f;
float fScaleY = 0.0f;
// FALSE from the start of an initialisation, even one that fails later, so the next one knows
// there may be something to release.
BOOL bTexturesReleased = TRUE;
BOOL bHardwareDevice = FALSE;
BOOL bCmpAlways = FALSE;

// System-memory copies from which the textures are loaded. They stay allocated with their textures
// until the slot is refilled or everything is released.
LPDIRECTDRAWSURFACE7 pStaging[GLYPH_SLOTS] = {};
LPDIRECTDRAWSURFACE7 pTexture[GLYPH_SLOTS] = {};

D3DTLVERTEX* pGlyphVertices = nullptr;  // 4 per quad, MAX_GLYPHS quads
WORD wGlyphIndices[MAX_GLYPHS * 6];

// The device states the bracket changes, as the application had them.
struct SavedStates {
  // Set after the whole save and cleared by the restore or a texture release. While it is FALSE
  // the other fields mean nothing and a restore does nothing.
  BOOL bValid;
  LPDIRECTDRAWSURFACE7 pTexture0;  // holds a reference until the restore
  DWORD dwTexCoordIndex0, dwColorOp0, dwColorOp1, dwAlphaOp0, dwAlphaOp1;
  DWORD dwColorArg1, dwColorArg2, dwAlphaArg1, dwAlphaArg2, dwMagFilter, dwMinFilter;
  DWORD dwFogEnable, dwZEnable, dwZFunc, dwSpecularEnable, dwAlphaBlendEnable;
  DWORD dwSrcBlend, dwDestBlend, dwShadeMode;
};
SavedStates Saved = {};

// Nulls the caller's pointer after the Release, so repeated calls on one slot drop the reference
// once.
void ReleaseSurface(LPDIRECTDRAWSURFACE7* ppSurface) {
  if (*ppSurface) {
    (*ppSurface)->Release();
    *ppSurface = nullptr;
  }
}

// Describes 16-bit texels with alpha in the top nibble, then red, green and blue. Fill4444 writes
// words in this layout, so the masks and the fill code must change together.
DDPIXELFORMAT Format4444() {
  DDPIXELFORMAT pf = {};
  pf.dwSize = sizeof(DDPIXELFORMAT);
  pf.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
  pf.dwRGBBitCount = 16;
  pf.dwRGBAlphaBitMask = 0xF000;
  pf.dwRBitMask = 0x0F00;
  pf.dwGBitMask = 0x00F0;
  pf.dwBBitMask = 0x000F;
  return pf;
}

// Texture rows run bottom row first, as the images are stored.
void Fill4444(BYTE* pDest, LONG lPitch, const BYTE* pData, int nSize, int nMode) {
  for (int r = 0; r < nSize; ++r) {
    // Rows are stepped by the pitch in bytes, since a locked surface may pad its rows beyond nSize
    // * 2.
    WORD* pRow = reinterpret_cast<WORD*>(pDest + static_cast<size_t>(r) * lPitch);
    if (nMode == 0) {
      const BYTE* pWords = pData + IMAGE_HEADER_BYTES + static_cast<size_t>(r) * nSize * 2;
      for (int k = 0; k < nSize; ++k) {
        // The word is put together from bytes, low byte first, so the image data needs no 16-bit
        // alignment.
        WORD w = static_cast<WORD>(pWords[2 * k] | (pWords[2 * k + 1] << 8));
        // Flips only the alpha nibble: a stored 0x0ABC becomes 0xFABC, fully opaque with its
        // colour unchanged.
        pRow[k] = w ^ 0xF000;  // stored with 0 meaning opaque
      }
    } else if (r + 1 < nSize) {
      // Bitmap row 0 is never shown: texture row r takes bitmap row r + 1.
      const BYTE* pCoverage = pData + static_cast<size_t>(r + 1) * nSize;
      // White texels with coverage as alpha, so the vertex colour alone tints the glyph. Coverage
      // 0xC7 gives 0xC after the shift, hence texel 0xCFFF.
      for (int k = 0; k < nSize; ++k) pRow[k] = static_cast<WORD>((pCoverage[k] >> 4) * 0x1000 + 0x0FFF);
    } else {
      for (int k = 0; k < nSize; ++k) pRow[k] = 0x0FFF;  // no bitmap row feeds it: clear
    }
  }
}

// Corners are numbered top left, top right, bottom left, bottom right, the order in which
// D3DTGlyphonDrawText writes them. Each quad becomes triangles (0, 1, 3) and (3, 2, 0); quad 2
// starts at vertex 8 and gives 8, 9, 11, 11, 10, 8. The table never depends on the text, so one
// fill serves every run.
void FillIndices() {
  for (int q = 0; q < MAX_GLYPHS; ++q) {
    WORD* p = &wGlyphIndices[q * 6];
    const WORD v = static_cast<WORD>(q * 4);
    p[0] = v;
    p[1] = v + 1;
    p[2] = v + 3;
    p[3] = v + 3;
    p[4] = v + 2;
    p[5] = v;
  }
}

// Window 0 and numbers outside the table read as no flags, so a background drawn for them gets the
// bevelled image.
DWORD WindowFlags(int nWindow) {
  if (nWindow <= 0 || nWindow >= MAX_WINDOWS) return 0;
  return WindowTable[nWindow].dwFlags;
}

// Positions must already be in pixels, because these vertices skip the transform. The reciprocal w
// follows from the depth: 0.25 gives 0.75. Specular is left at 0.
D3DTLVERTEX Vertex(float fX, float fY, float fDepth, D3DCOLOR dwColor, float fU, float fV) {
  return D3DTLVERTEX{fX, fY, fDepth, 1.0f - fDepth, dwColor, 0, fU, fV};
}

}  // namespace

BOOL DTGlyphonInit(LPDIRECT3DDEVICE7 pDevice, LPDIRECTDRAW7 pDD, DWORD dwWidth, DWORD dwHeight) {
  // The factors are 1/640 and 1/480. They are set before any check, so they change even when the
  // initialisation then fails.
  fScaleX = static_cast<float>(dwWidth) * 0.0015625f;
  fScaleY = static_cast<float>(dwHeight) * 0.0020833334f;
  // Cleared first, so every early return below leaves drawing switched off.
  bTexturesReady = FALSE;

  // A second initialisation without a release must not keep the first set alive.
  if (!bTexturesReleased) D3DTGlyphonReleaseTextures();
  bTexturesReleased = FALSE;
  pGlyphDevice = pDevice;
  pGlyphDirectDraw = pDD;
  if (!pDevice || !pDD) {
    OutputDebugStringA("\nDTGlyphonInit: No device.\n");
    return FALSE;
  }

  // Zeroed so that a GetCaps that fills nothing in reads as a non-hardware device without the
  // ALWAYS compare.
  D3DDEVICEDESC7 desc;
  std::memset(&desc, 0, sizeof desc);
  pDevice->GetCaps(&desc);
  bHardwareDevice = desc.deviceGUID == IID_IDirect3DHALDevice || desc.deviceGUID == IID_IDirect3DTnLHalDevice;
  // Without ALWAYS among the depth compares, backgrounds are drawn opaque.
  bCmpAlways = (desc.dpcTriCaps.dwZCmpCaps & D3DPCMPCAPS_ALWAYS) != 0;

  // Any result but 0 skips the allocation. The pointer is still null from the start or from the
  // last release, so the failure path below runs as it would for a failed malloc.
  if (win32::faults::check("TextAlloc", "DTGlyphonInit") == 0)
    pGlyphVertices = static_cast<D3DTLVERTEX*>(std::malloc(sizeof(D3DTLVERTEX) * MAX_GLYPHS * 4));
  if (!pGlyphVertices) {
    OutputDebugStringA("\nDTGlyphonInit: Memory allocation error.");
    return FALSE;
  }

  // Slot numbers must match the sum D3DTGlyphonDrawFrame makes from the window flags. If a later
  // upload fails, the earlier slots stay filled until the next release.
  if (!UpLoad4444(1, bFrameBevelTranslucent, BACKGROUND_SIZE, 0)) return FALSE;
  if (!UpLoad4444(2, bFramePlainTranslucent, BACKGROUND_SIZE, 0)) return FALSE;
  if (!UpLoad4444(3, bFrameBevelOpaque, BACKGROUND_SIZE, 0)) return FALSE;
  if (!UpLoad4444(4, bFramePlainOpaque, BACKGROUND_SIZE, 0)) return FALSE;
  if (!UpLoad4444(FONT_SLOT, bFontBitmap, FONT_SIZE, 1)) return FALSE;

  FillIndices();
  bTexturesReady = TRUE;
  return TRUE;
}

// Can be called again or after a partial initialisation: empty slots are skipped, free accepts
// null and each pointer is nulled once released.
void D3DTGlyphonReleaseTextures() {
  for (LPDIRECTDRAWSURFACE7& p : pTexture) ReleaseSurface(&p);
  for (LPDIRECTDRAWSURFACE7& p : pStaging) ReleaseSurface(&p);
  std::free(pGlyphVertices);
  pGlyphVertices = nullptr;
  // An open bracket is dropped, not restored: only the reference to the application's texture is
  // given back, and the saved states are never written to the device.
  if (Saved.bValid) {
    ReleaseSurface(&Saved.pTexture0);
    Saved.bValid = FALSE;
  }
  // The device goes away after this; drawing until the next initialisation finds nothing.
  pGlyphDevice = nullptr;
  pGlyphDirectDraw = nullptr;
  bTexturesReleased = TRUE;
}

// Fills a system-memory surface through a lock, then has the device load it into the texture that
// is drawn. The length of pData cannot be checked here: mode 0 reads 16 header bytes plus nSize x
// nSize words, 528 bytes for size 16, and mode 1 reads nSize x nSize bytes, 65536 for the font.
BOOL UpLoad4444(int nSlot, const void* pData, int nSize, int nMode) {
  if (nSlot < 0 || nSlot >= GLYPH_SLOTS || !pData || nSize < 1 || nSize > FONT_SIZE || (nMode != 0 && nMode != 1) ||
      !pGlyphDirectDraw || !pGlyphDevice) {
    OutputDebugStringA("UpLoad4444 : Bad arguments\n");
    return FALSE;
  }
  // Uploading into a used slot replaces what it held.
  ReleaseSurface(&pTexture[nSlot]);
  ReleaseSurface(&pStaging[nSlot]);

  DDSURFACEDESC2 ddsd;
  std::memset(&ddsd, 0, sizeof ddsd);
  ddsd.dwSize = sizeof ddsd;
  ddsd.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  ddsd.dwWidth = static_cast<DWORD>(nSize);
  ddsd.dwHeight = static_cast<DWORD>(nSize);
  ddsd.ddpfPixelFormat = Format4444();
  ddsd.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  LPDIRECTDRAWSURFACE7 pStage = nullptr;
  if (pGlyphDirectDraw->CreateSurface(&ddsd, &pStage, nullptr) != DD_OK || !pStage) {
    OutputDebugStringA("UpLoad4444 : Unable to create surface\n");
    return FALSE;
  }

  DDSURFACEDESC2 lock;
  std::memset(&lock, 0, sizeof lock);
  lock.dwSize = sizeof lock;
  if (pStage->Lock(nullptr, &lock, 0, nullptr) != DD_OK) {
    OutputDebugStringA("UpLoad4444 : Lock failed\n");
    pStage->Release();
    return FALSE;
  }
  BYTE* pBits = lock.lpSurface;
  // A pitch narrower than a row would have us write past the surface.
  if (!pBits || lock.lPitch < nSize * 2) {
    pStage->Unlock(nullptr);
    OutputDebugStringA("UpLoad4444 : Lock failed\n");
    pStage->Release();
    return FALSE;
  }
  Fill4444(pBits, lock.lPitch, static_cast<const BYTE*>(pData), nSize, nMode);
  // From here the slot owns the staging surface, so the failure paths below release it through the
  // slot and not through pStage.
  pStaging[nSlot] = pStage;
  if (pStage->Unlock(nullptr) != DD_OK) return FALSE;

  // On hardware the texture is left to the texture manager, which chooses its memory, so no memory
  // pool is named. Other devices get it in system memory.
  ddsd.ddsCaps.dwCaps = bHardwareDevice ? DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD
                                        : DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_ALLOCONLOAD;
  ddsd.ddsCaps.dwCaps2 = bHardwareDevice ? DDSCAPS2_TEXTUREMANAGE : 0;
  LPDIRECTDRAWSURFACE7 pTex = nullptr;
  if (pGlyphDirectDraw->CreateSurface(&ddsd, &pTex, nullptr) != DD_OK || !pTex) {
    OutputDebugStringA("UpLoad4444 : CreateSurface failed\n");
    ReleaseSurface(&pStaging[nSlot]);
    return FALSE;
  }
  // pTex is not in its slot yet, so a failed load must release it directly.
  if (pGlyphDevice->Load(pTex, nullptr, pStage, nullptr, 0) != D3D_OK) {
    OutputDebugStringA("UpLoad4444 : Load failed\n");
    pTex->Release();
    ReleaseSurface(&pStaging[nSlot]);
    return FALSE;
  }
  // Stored only after a successful load, so a non-null entry always has its image; the draw calls
  // rely on that when they test the slots.
  pTexture[nSlot] = pTex;
  return TRUE;
}

// Mode 0 saves the application's states and sets those for text, mode 1 puts the saved ones back,
// and other values do nothing. A state newly changed by the drawing code needs a field in
// SavedStates, a read in the save and a write in the restore, or it leaks into the application.
void D3DTGlyphonRenderStates(int nMode) {
  LPDIRECT3DDEVICE7 d = pGlyphDevice;
  if (!d) return;
  if (nMode == 0) {
    // Brackets do not nest: a second save replaces the first.
    if (Saved.bValid) ReleaseSurface(&Saved.pTexture0);
    // The reference is kept so the application's texture outlives our SetTexture.
    Saved.pTexture0 = nullptr;
    // GetTexture adds a reference, which the restore, a second save or a texture release has to
    // give back.
    d->GetTexture(0, &Saved.pTexture0);

    d->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &Saved.dwTexCoordIndex0);
    d->GetTextureStageState(0, D3DTSS_COLOROP, &Saved.dwColorOp0);
    d->GetTextureStageState(1, D3DTSS_COLOROP, &Saved.dwColorOp1);
    d->GetTextureStageState(0, D3DTSS_ALPHAOP, &Saved.dwAlphaOp0);
    d->GetTextureStageState(1, D3DTSS_ALPHAOP, &Saved.dwAlphaOp1);
    d->GetTextureStageState(0, D3DTSS_COLORARG1, &Saved.dwColorArg1);
    d->GetTextureStageState(0, D3DTSS_COLORARG2, &Saved.dwColorArg2);
    d->GetTextureStageState(0, D3DTSS_ALPHAARG1, &Saved.dwAlphaArg1);
    d->GetTextureStageState(0, D3DTSS_ALPHAARG2, &Saved.dwAlphaArg2);
    d->GetTextureStageState(0, D3DTSS_MAGFILTER, &Saved.dwMagFilter);
    d->GetTextureStageState(0, D3DTSS_MINFILTER, &Saved.dwMinFilter);

    d->GetRenderState(D3DRENDERSTATE_FOGENABLE, &Saved.dwFogEnable);
    d->GetRenderState(D3DRENDERSTATE_ZENABLE, &Saved.dwZEnable);
    d->GetRenderState(D3DRENDERSTATE_ZFUNC, &Saved.dwZFunc);
    d->GetRenderState(D3DRENDERSTATE_SPECULARENABLE, &Saved.dwSpecularEnable);
    d->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &Saved.dwAlphaBlendEnable);
    d->GetRenderState(D3DRENDERSTATE_SRCBLEND, &Saved.dwSrcBlend);
    d->GetRenderState(D3DRENDERSTATE_DESTBLEND, &Saved.dwDestBlend);
    d->GetRenderState(D3DRENDERSTATE_SHADEMODE, &Saved.dwShadeMode);
    Saved.bValid = TRUE;

    // Over everything, unfogged: texture times vertex colour, blended by its alpha.
    d->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    // The depth test stays enabled but passes every pixel. Depth writing is neither saved nor
    // changed, so whether the quads write depth remains the application's setting.
    d->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    d->SetRenderState(D3DRENDERSTATE_FOGENABLE, FALSE);
    d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  } else if (nMode == 1) {
    if (!Saved.bValid) return;  // nothing saved: leave the application's states alone
    d->SetRenderState(D3DRENDERSTATE_ZENABLE, Saved.dwZEnable);
    d->SetRenderState(D3DRENDERSTATE_ZFUNC, Saved.dwZFunc);
    d->SetRenderState(D3DRENDERSTATE_FOGENABLE, Saved.dwFogEnable);
    d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, Saved.dwSpecularEnable);
    d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, Saved.dwAlphaBlendEnable);
    d->SetRenderState(D3DRENDERSTATE_SRCBLEND, Saved.dwSrcBlend);
    d->SetRenderState(D3DRENDERSTATE_DESTBLEND, Saved.dwDestBlend);
    d->SetRenderState(D3DRENDERSTATE_SHADEMODE, Saved.dwShadeMode);
    // The texture is set before our reference is dropped, so the device holds its own by then. A
    // null pointer here just unbinds the stage.
    d->SetTexture(0, Saved.pTexture0);
    ReleaseSurface(&Saved.pTexture0);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, Saved.dwTexCoordIndex0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, Saved.dwColorOp0);
    d->SetTextureStageState(1, D3DTSS_COLOROP, Saved.dwColorOp1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, Saved.dwAlphaOp0);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, Saved.dwAlphaOp1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, Saved.dwColorArg1);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, Saved.dwColorArg2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, Saved.dwAlphaArg1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, Saved.dwAlphaArg2);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, Saved.dwMinFilter);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, Saved.dwMagFilter);
    Saved.bValid = FALSE;
  }
}

// Draws the background as nine patches from a 4 x 4 grid of vertices, with position and size in
// virtual units. Returns FALSE when nothing is drawn, which includes a colour whose alpha is 0.
BOOL D3DTGlyphonDrawFrame(int nWindow, D3DCOLOR dwColor, float fDepth, float fX, float fY, float fWidth,
                          float fHeight) {
  if (!bTexturesReady || (dwColor >> 24) == 0) return FALSE;
  if (!pGlyphDevice || !pTexture[1] || !pTexture[2] || !pTexture[3] || !pTexture[4]) return FALSE;

  // Corners keep 6 x 6 virtual units and 6 x 6 texels; edges and centre stretch.
  const float fColX[4] = {fX * fScaleX, (fX + 6.0f) * fScaleX, (fX + fWidth - 6.0f) * fScaleX,
                          (fX + fWidth) * fScaleX};
  // With fY 100, fHeight 80 and a scale of 1 the rows lie at 100, 106, 174 and 180.
  const float fRowY[4] = {fY * fScaleY, (fY + 6.0f) * fScaleY, (fY + fHeight - 6.0f) * fScaleY,
                          (fY + fHeight) * fScaleY};
  static const float fColU[4] = {0.0f, 6.0f / 16.0f, 10.0f / 16.0f, 1.0f};
  // V falls from 1 to 0 down the screen because the images are stored bottom row first.
  static const float fRowV[4] = {1.0f, 10.0f / 16.0f, 6.0f / 16.0f, 0.0f};
  // (column, row) of vertices 0 to 15.
  static const BYTE bGrid[16][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1},
                                    {2, 2}, {3, 2}, {2, 3}, {3, 3}, {1, 3}, {1, 2}, {0, 3}, {0, 2}};
  // Eighteen triangles, two for each patch: the top row, the right edge, the bottom row from right
  // to left, the left edge and last the centre. The numbers refer to the order in bGrid, so
  // neither table can be reordered alone.
  static WORD wFrameIndices[54] = {0, 2, 1,  2,  3,  1,  2,  4,  3,  4,  5,  3,  4,  6, 5,  6,  7,  5,
                                   5, 7, 8,  7,  9,  8,  8,  9,  10, 9,  11, 10, 8,  10, 12, 8, 12, 13,
                                   13, 12, 14, 13, 14, 15, 13, 15, 3, 1, 3,  15, 3,  5,  13, 5, 8,  13};
  D3DTLVERTEX v[16];
  for (int i = 0; i < 16; ++i) {
    const int c = bGrid[i][0], r = bGrid[i][1];
    v[i] = Vertex(fColX[c], fRowY[r], fDepth, dwColor, fColU[c], fRowV[r]);
  }

  const DWORD dwFlags = WindowFlags(nWindow);
  const BOOL bOpaque = (dwFlags & WINDOW_OPAQUE) || !bCmpAlways;
  pGlyphDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, !bOpaque);
  // Plain adds 1 and opaque adds 2 to the base slot 1: a plain opaque window uses slot 4, a
  // bevelled translucent one slot 1.
  const int nSlot = 1 + ((dwFlags & WINDOW_PLAIN_FRAME) ? 1 : 0) + (bOpaque ? 2 : 0);
  pGlyphDevice->SetTexture(0, pTexture[nSlot]);
  pGlyphDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 16, wFrameIndices, 54, 0);
  // Blending goes back to what the bracket set, since text drawn after an opaque background needs
  // it for its glyph edges.
  pGlyphDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  return TRUE;
}

// Builds one quad per visible character in the shared vertex array and draws them in a single
// call. A positive fSize scales the large font, 0 draws that font at a fixed size with 12-unit
// lines, and a negative value picks the small font. Window 0 means no clipping; other windows clip
// at the right and bottom only.
void D3DTGlyphonDrawText(int nWindow, float fDepth, float fX, float fY, float fSize, D3DCOLOR dwColor,
                         const char* pszText) {
  if (!bTexturesReady || !pszText) return;
  // After a release there is nothing to draw with until the next initialisation.
  if (!pGlyphDevice || !pGlyphVertices || !pTexture[FONT_SLOT]) return;
  if (nWindow < 0 || nWindow >= MAX_WINDOWS) return;

  const bool bSized = fSize > 0.0f;
  // Table widths are texture fractions, so 255 turns them into units: at scale 1 and size 1 a
  // width of 0.1 becomes 25.5 pixels.
  const float fGlyphScale = bSized ? fScaleX * fSize * 255.0f : fScaleX * 255.0f;
  const float fLineHeight = bSized ? fScaleY * fSize * 27.0f : fScaleY * 12.0f;
  const float fSpace = bSized ? fScaleX * fSize * 10.0f : fScaleX * 5.0f;

  const bool bScalable = fSize >= 0.0f;
  const float* pU = bScalable ? fFontU : fSmallU;
  const float* pV = bScalable ? fFontV : fSmallV;
  const float* pW = bScalable ? fFontWidth : fSmallWidth;
  const float fTopNudge = bScalable ? FONT_TOP_NUDGE : SMALL_TOP_NUDGE;
  const float fCellV = bScalable ? FONT_CELL_V : SMALL_CELL_V;

  bool bClip = false;
  float fRight = 0.0f, fBottom = 0.0f;
  if (nWindow != 0) {
    const TextWindow& w = WindowTable[nWindow];
    if (!(w.dwFlags & WINDOW_ACTIVE)) return;
    bClip = true;
    // For a window at (100, 50) of 200 x 100 and a scale of 1 the limits are x 294 and y 159. A
    // title moves the lower one to 167 without a title size, or to 184 with size 1.
    fRight = (w.fPosX + w.fWidth - 6.0f) * fScaleX;
    fBottom = (w.fPosY + w.fHeight + 9.0f) * fScaleY;
    if (w.dwFlags & WINDOW_TITLE_ON) fBottom += (w.fTitleSize > 0.0f ? w.fTitleSize * 25.0f : 8.0f) * fScaleY;
  }

  const float fLineStart = fScaleX * fX;
  float fPenX = fLineStart;
  float fPenY = fScaleY * fY;
  // Height of the last glyph handled, which the next newline moves down by. It starts as a full
  // line so that leading newlines work.
  float fAdvance = fLineHeight;
  int nQuads = 0;
  D3DTLVERTEX* pOut = pGlyphVertices;

  const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText);
  // Spaces and newlines count towards the limit too, so the quads can never outgrow the vertex
  // array.
  for (int n = 0; n < MAX_GLYPHS && p[n]; ++n) {
    // Read as unsigned, so codes above 127 index the upper half of the tables instead of going
    // negative.
    const unsigned c = p[n];
    if (c == ' ') {
      fPenX += fSpace;
      continue;
    }
    if (c == '\n') {
      fPenX = fLineStart;
      fPenY += fAdvance;
      continue;
    }
    const float fLeftU = pU[c];
    const float fTopV = pV[c] - fTopNudge;
    float fDU = pW[c];
    const float fGlyphW = fGlyphScale * fDU;
    float fDrawW = fGlyphW;
    float fGlyphH = fLineHeight;
    float fDV = fCellV;
    fAdvance = fLineHeight;
    bool bDraw = true;
    if (bClip) {
      // A glyph past a limit is skipped but the loop goes on, because a later newline can bring
      // the pen back into the window.
      if (fPenX >= fRight || fPenY >= fBottom) {
        bDraw = false;
      } else {
        if (fPenX + fGlyphW > fRight) {
          fDrawW = fRight - fPenX;
          // Texture width shrinks with the drawn width, so the glyph is cut and not squeezed: pen
          // 290, width 10 and limit 294 leave 4 pixels and 0.4 of the texels. A zero-width glyph
          // cannot get here, as its pen is left of the limit, so the division is defined.
          fDU *= fDrawW / fGlyphW;
        }
        if (fPenY + fGlyphH > fBottom) {
          fGlyphH = fBottom - fPenY;
          // The same fraction of the cell, so the visible part keeps its proportions.
          fDV = fGlyphH / fLineHeight * fCellV;
          // A newline after a cut glyph then moves the pen to the bottom limit, where further
          // glyphs are skipped.
          fAdvance = fGlyphH;
        }
      }
    }
    if (bDraw) {
      pOut[0] = Vertex(fPenX, fPenY, fDepth, dwColor, fLeftU, fTopV);
      pOut[1] = Vertex(fPenX + fDrawW, fPenY, fDepth, dwColor, fLeftU + fDU, fTopV);
      // V decreases towards the lower edge, since texture rows run upwards.
      pOut[2] = Vertex(fPenX, fPenY + fGlyphH, fDepth, dwColor, fLeftU, fTopV - fDV);
      pOut[3] = Vertex(fPenX + fDrawW, fPenY + fGlyphH, fDepth, dwColor, fLeftU + fDU, fTopV - fDV);
      pOut += 4;
      ++nQuads;
    }
    // Digits are drawn at their own width but spaced like a zero, so figures line up.
    fPenX += (c >= '0' && c <= '9') ? fGlyphScale * pW['0'] : fGlyphW;
  }

  pGlyphDevice->SetTexture(0, pTexture[FONT_SLOT]);
  if (nQuads > 0)
    pGlyphDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, pGlyphVertices,
                                       static_cast<DWORD>(nQuads * 4), wGlyphIndices,
                                       static_cast<DWORD>(nQuads * 6), 0);
}

// fX and fY are percentages of the screen: 50, 50 becomes virtual position 320, 240. Text beyond
// 4999 characters is cut by the buffer, and a null format prints nothing. It opens and closes its
// own bracket, so it should not be called inside another.
void D3DTGlyphonScreenPrint(float fX, float fY, float fSize, D3DCOLOR dwColor, const char* pszFormat, ...) {
  char szText[MAX_GLYPHS];
  szText[0] = '\0';
  if (pszFormat) {
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof szText, pszFormat, args);
    va_end(args);
  }
  D3DTGlyphonRenderStates(0);
  D3DTGlyphonDrawText(0, 0.0f, fX * 6.4f, fY * 4.8f, fSize, dwColor, szText);
  D3DTGlyphonRenderStates(1);
}
