// Textures from 24-bit bitmaps, in a format chosen once per set-up.
//
// The lists themselves (TextureList, TextureFormatList and their counts and choices) are in
// state.h. A texture is opaque, or translucent with its alpha read from a grey companion
// bitmap named "t" + the whole name. The list owns each texture; the caller's pointer is
// borrowed and dies with D3DFEReleaseTextures.
#pragma once

#include "framework/state.h"

// Loads name (a bitmap resource of the program, else a file) into a new texture. Returns 1
// and the texture in *texture, or 0 (with *texture NULL, except for the first two checks).
BOOL D3DFELoadTexture(const char* name, BOOL translucent, IDirectDrawSurface7** texture);

// Lists the device's usable texture formats and picks the opaque and translucent ones.
// Fails only when the enumeration call fails.
BOOL D3DFEEnumerateTextureFormats(IDirect3DDevice7* device);

// EnumTextureFormats callback: stores formats a bitmap can be converted to.
HRESULT CALLBACK D3DFETextureFormatCallback(DDPIXELFORMAT* format, LPVOID context);

// Unbinds stage 0, releases every texture and forgets the format choice.
void D3DFEReleaseTextures(void);
