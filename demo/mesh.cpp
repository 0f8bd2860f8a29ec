// The model's vertex buffer: filled once with texture coordinates, then lit and transformed
// in place for every copy drawn.
#include "demo/demo.h"
#include "tools/maths/d3dtmaths.h"

// Copies a built-in model record into a mesh object, gives it a vertex buffer in system memory and
// draws that buffer as indexed triangle strips. Texture coordinates are written once at creation,
// while lighting and positions are worked out afresh from the record's constant arrays on each
// update, so no error builds up from copy to copy. One buffer serves every copy, so each update
// must be followed by its draw before the next update overwrites it.
MeshObject DemoMesh = {};

const D3DVECTOR vCameraFrom = {0.0f, 0.0f, -170.0f};
const D3DVECTOR vCameraTo = {0.0f, 0.0f, 0.0f};
const float fCameraRoll = 0.0f;
const float fCameraNear = 10.0f;
const D3DVECTOR vLightDirection = {1.0f, -1.0f, 1.0f};

HRESULT CreateMeshVertexBuffer(MeshObject* pMesh, int nIndex) {
  const MeshRecord& rec = MeshTable[nIndex];
  // Re-creation over a live buffer would leak the old one.
  if (pMesh->pVertexBuffer) {
    pMesh->pVertexBuffer->Release();
    pMesh->pVertexBuffer = NULL;
  }
  pMesh->nNumVertex = rec.nNumVertex;
  pMesh->nNumFaces = rec.nNumFaces;
  pMesh->nNumStrips = rec.nNumStrips;
  for (int i = 0; i < 3; i++) pMesh->fCenter[i] = rec.fCenter[i];
  pMesh->pVertex = rec.pVertex;
  pMesh->pNormals = rec.pNormals;
  pMesh->pFaces = rec.pFaces;
  pMesh->pStrips = rec.pStrips;
  pMesh->pStripLength = rec.pStripLength;

  D3DVERTEXBUFFERDESC desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwCaps = D3DVBCAPS_SYSTEMMEMORY;
  // Vertices of this format count as already transformed and lit, so Direct3D skips both steps and
  // UpdateMeshVertices has to do them on the processor.
  desc.dwFVF = D3DFVF_TLVERTEX;
  desc.dwNumVertices = (DWORD)rec.nNumVertex;
  IDirect3DVertexBuffer7* vb = NULL;
  HRESULT hr = pDemoD3D ? pDemoD3D->CreateVertexBuffer(&desc, &vb, 0) : DDERR_INVALIDPARAMS;
  if (hr != 0 || !vb) return hr != 0 ? hr : DDERR_INVALIDPARAMS;
  // Stored before the Lock, so that a buffer that cannot be filled still has an owner and
  // CloseView releases it.
  pMesh->pVertexBuffer = vb;

  LPVOID data = NULL;
  hr = vb->Lock(DDLOCK_WAIT, &data, NULL);
  // A failed Lock leaves nothing to write through; drawing goes on with whatever the buffer
  // holds.
  if (hr != 0 || !data) return hr != 0 ? hr : DDERR_INVALIDPARAMS;
  D3DTLVERTEX* v = (D3DTLVERTEX*)data;
  for (int i = 0; i < rec.nNumVertex; i++) {
    // Pairs are packed: vertex 3 reads entries 6 and 7.
    v[i].tu = rec.pUV[2 * i];
    v[i].tv = rec.pUV[2 * i + 1];
    v[i].color = 0x80000000u;
    v[i].specular = 0xFF000000u;
  }
  return vb->Unlock();
}

void UpdateMeshVertices(const D3DMATRIX* pWorld, MeshObject* pMesh, BOOL bTransform,
                        BOOL bLight) {
  if (!pMesh->pVertexBuffer) return;
  LPVOID data = NULL;
  if (pMesh->pVertexBuffer->Lock(DDLOCK_WAIT, &data, NULL) != 0 || !data) return;
  D3DTLVERTEX* v = (D3DTLVERTEX*)data;
  if (bLight)
    D3DTLightVertices(pWorld, pMesh->nNumVertex, (const D3DVECTOR*)pMesh->pNormals, v,
                      &vLightDirection, 0xFFFFFFFFu);
  if (bTransform)
    D3DTTransformVertices(pWorld, pMesh->nNumVertex, (const D3DVECTOR*)pMesh->pVertex, v,
                          nViewWidth, nViewHeight, &vCameraFrom, &vCameraTo, fCameraRoll,
                          fCameraNear, 100000.0f, 0.8726639f, 0.0f);
  pMesh->pVertexBuffer->Unlock();
}

void DrawMesh(IDirect3DDevice7* pDevice, IDirectDrawSurface7* pTexture, MeshObject* pMesh) {
  pDevice->SetTexture(0, pTexture);
  if (!pMesh->pVertexBuffer) return;
  WORD offset = 0;
  for (int k = 0; k < pMesh->nNumStrips; k++) {
    // A strip of t triangles needs t + 2 indices. Lengths 4 and 3 take 6 and 5 entries, so the
    // offsets run 0, 6, 11; being 16-bit, they require every strip to start below entry 65536.
    WORD n = (WORD)(pMesh->pStripLength[k] + 2);
    pDevice->DrawIndexedPrimitiveVB(D3DPT_TRIANGLESTRIP, pMesh->pVertexBuffer, 0,
                                    (DWORD)pMesh->nNumVertex,
                                    (LPWORD)(pMesh->pStrips + offset), n, 0);
    offset = (WORD)(offset + n);
  }
}
