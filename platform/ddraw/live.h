// Live objects of the DirectDraw / Direct3D layer, counted per kind, so a test can check
// that a run released everything it made. A surface counts under the role it was created
// for; a flip chain's back buffers count as back buffers.
#pragma once

namespace ddraw::live {

enum Kind {
  DIRECTDRAW,
  DIRECT3D,
  DEVICE,
  SURFACE_PRIMARY,
  SURFACE_BACKBUFFER,   // back buffers of a flip chain
  SURFACE_OFFSCREEN,    // off-screen plain (the window mode's back buffer)
  SURFACE_ZBUFFER,
  SURFACE_TEXTURE,
  CLIPPER,
  VERTEXBUFFER,
  KIND_COUNT
};

int count(Kind kind);
// Every live object of every kind.
int total();
// "DirectDraw 1, surface(primary) 2, ..." for the kinds that are not zero; "" when none.
const char* describe();

// Called by the layer's objects only.
void add(Kind kind);
void remove(Kind kind);

}  // namespace ddraw::live
