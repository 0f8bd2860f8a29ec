// A reference device rendering into an off-screen target, seen through a recorder that
// keeps every state change and draw the text tool makes and can hide the ALWAYS depth
// compare from the caps.
#pragma once

#include "tools/text/glyphon.h"

#include "platform/ddraw/ddraw7.h"
#include "platform/ddraw/live.h"
#include "platform/machine/fault.h"
#include "platform/win32/observe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One call the tool made on the device.
struct DeviceCall {
  // The kind decides which of the fields below carry a meaning; the others keep their defaults.
  enum Kind { RENDER_STATE, STAGE_STATE, TEXTURE, DRAW } nKind = DRAW;
  // A render state has its state in dwType and its setting in dwValue, and a stage state adds
  // dwStage. A texture entry uses dwStage alone. A draw puts the primitive type in dwType and the
  // vertex format in dwValue.
  DWORD dwStage = 0, dwType = 0, dwValue = 0;
  LPDIRECTDRAWSURFACE7 pTexture = nullptr;  // TEXTURE: what was set; DRAW: stage 0 at the draw
  DWORD dwBlend = 0;                        // DRAW: ALPHABLENDENABLE at the draw
  std::vector<D3DTLVERTEX> Vertices;        // DRAW
  std::vector<WORD> Indices;                // DRAW

  // Fills the fields the kinds share; texture, blend, vertices and indices are added by the caller
  // where the kind needs them.
  static DeviceCall Of(Kind nKind, DWORD dwStage, DWORD dwType = 0, DWORD dwValue = 0) {
    DeviceCall c;
    c.nKind = nKind;
    c.dwStage = dwStage;
    c.dwType = dwType;
    c.dwValue = dwValue;
    return c;
  }
};

// Forwards everything to the real device.
class RecordingDevice final : public IDirect3DDevice7 {
 public:
  // Takes no reference on pReal, so the real device has to outlive every call made through the
  // recorder.
  explicit RecordingDevice(IDirect3DDevice7* pReal) : pReal_(pReal) {}
  ~RecordingDevice() override = default;

  // In call order, and growing until a test clears it. Tests clear it just before the calls they
  // want to look at.
  std::vector<DeviceCall> Calls;
  // Looked at on each GetCaps call, so it affects just the queries made after it is set.
  bool bHideCmpAlways = false;

  // The pointers lead into Calls: clearing it, or recording another call that makes it grow,
  // leaves them dangling. Copy what is needed or finish with them first.
  std::vector<const DeviceCall*> Draws() const {
    std::vector<const DeviceCall*> out;
    for (const DeviceCall& c : Calls)
      if (c.nKind == DeviceCall::DRAW) out.push_back(&c);
    return out;
  }

  // The interface handed back comes from the real device, so calls made through it are not
  // recorded.
  HRESULT QueryInterface(REFIID riid, LPVOID* ppv) override { return pReal_->QueryInterface(riid, ppv); }
  // References are counted on the real device. The recorder itself is not deleted when that count
  // drops; DrawTest deletes it.
  ULONG AddRef() override { return pReal_->AddRef(); }
  ULONG Release() override { return pReal_->Release(); }
  HRESULT GetCaps(LPD3DDEVICEDESC7 pDesc) override {
    HRESULT hr = pReal_->GetCaps(pDesc);
    // The bit is cleared only after a successful query, when pDesc holds real caps.
    if (hr == D3D_OK && bHideCmpAlways) pDesc->dpcTriCaps.dwZCmpCaps &= ~D3DPCMPCAPS_ALWAYS;
    return hr;
  }
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK cb, LPVOID ctx) override {
    return pReal_->EnumTextureFormats(cb, ctx);
  }
  HRESULT BeginScene() override { return pReal_->BeginScene(); }
  HRESULT EndScene() override { return pReal_->EndScene(); }
  HRESULT GetDirect3D(LPDIRECT3D7* pp) override { return pReal_->GetDirect3D(pp); }
  HRESULT GetRenderTarget(LPDIRECTDRAWSURFACE7* pp) override { return pReal_->GetRenderTarget(pp); }
  HRESULT Clear(DWORD n, LPD3DRECT r, DWORD f, D3DCOLOR c, D3DVALUE z, DWORD s) override {
    return pReal_->Clear(n, r, f, c, z, s);
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE t, LPD3DMATRIX m) override { return pReal_->SetTransform(t, m); }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE t, LPD3DMATRIX m) override { return pReal_->GetTransform(t, m); }
  HRESULT SetViewport(LPD3DVIEWPORT7 v) override { return pReal_->SetViewport(v); }
  HRESULT GetViewport(LPD3DVIEWPORT7 v) override { return pReal_->GetViewport(v); }
  HRESULT SetRenderState(D3DRENDERSTATETYPE t, DWORD v) override {
    // Recorded before it is forwarded, so a call the device refuses still appears in Calls.
    Calls.push_back(DeviceCall::Of(DeviceCall::RENDER_STATE, 0, t, v));
    return pReal_->SetRenderState(t, v);
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE t, LPDWORD v) override { return pReal_->GetRenderState(t, v); }
  // Forwarded without an entry, like the vertex buffer variants below: Draws() reports what went
  // through DrawIndexedPrimitive.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE p, DWORD fvf, LPVOID v, DWORD n, DWORD f) override {
    return pReal_->DrawPrimitive(p, fvf, v, n, f);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE p, DWORD fvf, LPVOID v, DWORD nv, LPWORD i, DWORD ni,
                               DWORD f) override {
    DeviceCall c = DeviceCall::Of(DeviceCall::DRAW, 0, static_cast<DWORD>(p), fvf);
    // Read back from the device rather than from Calls, so it is right even when the state was set
    // before the list was cleared.
    pReal_->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &c.dwBlend);
    // GetTexture adds a reference, which is given back at once so that recording does not keep a
    // texture alive or upset the live count. The stored pointer is therefore usable only while its
    // owner holds the texture.
    if (pReal_->GetTexture(0, &c.pTexture) == D3D_OK && c.pTexture) c.pTexture->Release();
    const D3DTLVERTEX* pv = static_cast<const D3DTLVERTEX*>(v);
    // Vertices and indices are copied because the caller may reuse its arrays after the draw. The
    // cast above relies on the D3DTLVERTEX layout.
    c.Vertices.assign(pv, pv + nv);
    c.Indices.assign(i, i + ni);
    Calls.push_back(std::move(c));
    return pReal_->DrawIndexedPrimitive(p, fvf, v, nv, i, ni, f);
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE p, LPDIRECT3DVERTEXBUFFER7 vb, DWORD s, DWORD n, DWORD f) override {
    return pReal_->DrawPrimitiveVB(p, vb, s, n, f);
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE p, LPDIRECT3DVERTEXBUFFER7 vb, DWORD s, DWORD n, LPWORD i,
                                 DWORD ni, DWORD f) override {
    return pReal_->DrawIndexedPrimitiveVB(p, vb, s, n, i, ni, f);
  }
  HRESULT GetTexture(DWORD s, LPDIRECTDRAWSURFACE7* pp) override { return pReal_->GetTexture(s, pp); }
  HRESULT SetTexture(DWORD s, LPDIRECTDRAWSURFACE7 t) override {
    DeviceCall c = DeviceCall::Of(DeviceCall::TEXTURE, s);
    // Null is recorded as well when a stage is unbound. No reference is taken.
    c.pTexture = t;
    Calls.push_back(c);
    return pReal_->SetTexture(s, t);
  }
  HRESULT GetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, LPDWORD v) override {
    return pReal_->GetTextureStageState(s, t, v);
  }
  HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
    Calls.push_back(DeviceCall::Of(DeviceCall::STAGE_STATE, s, t, v));
    return pReal_->SetTextureStageState(s, t, v);
  }
  HRESULT Load(LPDIRECTDRAWSURFACE7 d, LPPOINT pt, LPDIRECTDRAWSURFACE7 s, LPRECT r, DWORD f) override {
    return pReal_->Load(d, pt, s, r, f);
  }

 private:
  // Not owned.
  IDirect3DDevice7* pReal_;
};

// Opens DirectDraw, an X8R8G8B8 target with a 16-bit depth buffer and a device on it; the
// tool is released and every object checked gone afterwards.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // False (with a test failure) when the layer refuses.
  bool Open(DWORD dwWidth, DWORD dwHeight, const GUID& device = IID_IDirect3DRefDevice);
  // Hands the tool the recorder instead of pDevice, so that its calls can be inspected. Needs a
  // successful Open, which also sets the size passed on.
  bool Init() { return DTGlyphonInit(Rec(), pDD, dwWidth, dwHeight) != FALSE; }

  RecordingDevice* Rec() { return pRec; }
  void Clear(D3DCOLOR dwColor, float fZ = 1.0f);
  // The target's pixels as 0x00RRGGBB, row by row.
  std::vector<DWORD> Read();
  // No range check: x and y must lie inside the target. At width 640, pixel (3, 2) is element 2 *
  // 640 + 3 = 1283.
  DWORD At(const std::vector<DWORD>& px, int x, int y) const { return px[static_cast<size_t>(y) * dwWidth + x]; }
  // A 4444 texture's texels, row by row.
  static std::vector<WORD> Texels(LPDIRECTDRAWSURFACE7 pTexture, DWORD* pSize);
  // px must hold dwWidth * dwHeight pixels, as Read returns them. False when the file could not be
  // written completely.
  bool WritePPM(const std::vector<DWORD>& px, const char* pszPath) const;

  // What was written since the last clear_debug_output; SetUp clears it once before each test.
  static std::string Log() { return win32::observe::debug_output(); }

  // These stay null until Open creates them, and TearDown relies on that to know what to release.
  LPDIRECTDRAW7 pDD = nullptr;
  LPDIRECT3D7 pD3D = nullptr;
  LPDIRECTDRAWSURFACE7 pTarget = nullptr;
  LPDIRECTDRAWSURFACE7 pDepth = nullptr;
  LPDIRECT3DDEVICE7 pDevice = nullptr;
  RecordingDevice* pRec = nullptr;
  DWORD dwWidth = 0, dwHeight = 0;
  int nLiveBefore = 0;
};
