/*
 * Builds the DirectDraw and Direct3D 7 objects a test draws with, reads surfaces back and checks
 * that nothing stays alive. Open must succeed before Init, Clear or Read is used, since each step
 * of it works on the object made just before and stores it in a member. TearDown releases whatever
 * those members hold, so an Open that stopped halfway is cleaned up as well. Read copies the
 * target into a tightly packed array whose layout depends on the size Open stored, which At and
 * WritePPM use too.
 */
#include "tests/text_draw/draw_fixture.h"

#include <cstdio>
#include <cstring>

void DrawTest::SetUp() {
  machine::fault::disarm_all();
  D3DTGlyphonFreeAllWindows();
  nNextWindow = 1;
  // The baseline is taken after windows left by an earlier test are freed; TearDown must come back
  // to exactly this number.
  nLiveBefore = ddraw::live::total();
  win32::observe::clear_debug_output();
}

void DrawTest::TearDown() {
  machine::fault::disarm_all();
  // The tool lets go of its textures while the recorder and the device it was initialised with
  // still exist.
  D3DTGlyphonReleaseTextures();
  D3DTGlyphonFreeAllWindows();
  delete pRec;
  pRec = nullptr;
  // The null checks cover an Open that failed early. DirectDraw goes last because the other
  // objects were made from it.
  if (pDevice) pDevice->Release();
  if (pDepth) pDepth->Release();
  if (pTarget) pTarget->Release();
  if (pD3D) pD3D->Release();
  if (pDD) pDD->Release();
  EXPECT_EQ(ddraw::live::total(), nLiveBefore) << ddraw::live::describe();
}

bool DrawTest::Open(DWORD w, DWORD h, const GUID& device) {
  dwWidth = w;
  dwHeight = h;
  const bool bHardware = device == IID_IDirect3DHALDevice;
  // EXPECT_EQ records a failure but does not return, so the pointer check after each creation is
  // what stops Open.
  EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&pDD), IID_IDirectDraw7, nullptr), DD_OK);
  if (!pDD) return false;
  EXPECT_EQ(pDD->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);

  DDSURFACEDESC2 sd = {};
  sd.dwSize = sizeof sd;
  sd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  sd.dwWidth = w;
  sd.dwHeight = h;
  // A hardware device cannot render into system memory, so that flag is added for the software
  // devices alone.
  sd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | (bHardware ? 0 : DDSCAPS_SYSTEMMEMORY);
  sd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  sd.ddpfPixelFormat.dwFlags = DDPF_RGB;
  sd.ddpfPixelFormat.dwRGBBitCount = 32;
  sd.ddpfPixelFormat.dwRBitMask = 0xFF0000;
  sd.ddpfPixelFormat.dwGBitMask = 0x00FF00;
  sd.ddpfPixelFormat.dwBBitMask = 0x0000FF;
  EXPECT_EQ(pDD->CreateSurface(&sd, &pTarget, nullptr), DD_OK);
  if (!pTarget) return false;

  DDSURFACEDESC2 zd = {};
  zd.dwSize = sizeof zd;
  zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  zd.dwWidth = w;
  zd.dwHeight = h;
  zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | (bHardware ? 0 : DDSCAPS_SYSTEMMEMORY);
  zd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  zd.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
  zd.ddpfPixelFormat.dwZBufferBitDepth = 16;
  zd.ddpfPixelFormat.dwZBitMask = 0xFFFF;
  EXPECT_EQ(pDD->CreateSurface(&zd, &pDepth, nullptr), DD_OK);
  if (!pDepth) return false;
  // The depth buffer must be attached before CreateDevice, because the device picks it up from the
  // target at creation.
  EXPECT_EQ(pTarget->AddAttachedSurface(pDepth), DD_OK);

  EXPECT_EQ(pDD->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&pD3D)), DD_OK);
  if (!pD3D) return false;
  EXPECT_EQ(pD3D->CreateDevice(device, pTarget, &pDevice), D3D_OK);
  if (!pDevice) return false;
  pRec = new RecordingDevice(pDevice);
  return true;
}

void DrawTest::Clear(D3DCOLOR dwColor, float fZ) {
  ASSERT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, dwColor, fZ, 0), D3D_OK);
}

std::vector<DWORD> DrawTest::Read() {
  std::vector<DWORD> px;
  DDSURFACEDESC2 sd = {};
  sd.dwSize = sizeof sd;
  EXPECT_EQ(pTarget->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr), DD_OK);
  const BYTE* pBits = sd.lpSurface;
  // The descriptor starts zeroed, so a lock that fills in nothing gives a null pointer here and an
  // empty result.
  if (!pBits) return px;
  px.resize(static_cast<size_t>(dwWidth) * dwHeight);
  for (DWORD y = 0; y < dwHeight; ++y) {
    // Rows are lPitch bytes apart, which can be more than dwWidth * 4, so each row is addressed by
    // its pitch.
    const DWORD* pRow = reinterpret_cast<const DWORD*>(pBits + static_cast<size_t>(y) * sd.lPitch);
    for (DWORD x = 0; x < dwWidth; ++x) px[static_cast<size_t>(y) * dwWidth + x] = pRow[x] & 0xFFFFFF;
  }
  pTarget->Unlock(nullptr);
  return px;
}

// A null texture or a failed lock gives an empty vector and leaves *pSize untouched.
std::vector<WORD> DrawTest::Texels(LPDIRECTDRAWSURFACE7 pTexture, DWORD* pSize) {
  std::vector<WORD> out;
  DDSURFACEDESC2 sd = {};
  sd.dwSize = sizeof sd;
  if (!pTexture || pTexture->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr) != DD_OK) return out;
  const BYTE* pBits = sd.lpSurface;
  for (DWORD y = 0; y < sd.dwHeight; ++y) {
    const WORD* pRow = reinterpret_cast<const WORD*>(pBits + static_cast<size_t>(y) * sd.lPitch);
    out.insert(out.end(), pRow, pRow + sd.dwWidth);
  }
  pTexture->Unlock(nullptr);
  *pSize = sd.dwWidth;
  return out;
}

bool DrawTest::WritePPM(const std::vector<DWORD>& px, const char* pszPath) const {
  // The picture is written under a temporary name and renamed when complete, so a failed write
  // leaves no partial file at pszPath.
  const std::string tmp = std::string(pszPath) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%u %u\n255\n", dwWidth, dwHeight);
  bool ok = true;
  for (DWORD p : px) {
    // P6 wants red, green, blue in that order: 0x112233 becomes the bytes 11, 22, 33.
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    ok = ok && std::fwrite(rgb, 1, 3, f) == 3;
  }
  // fclose stands on the left so that the file is closed even after a failed write, and a failed
  // final flush counts as an error.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), pszPath) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
