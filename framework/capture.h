// Screen capture to 24-bit bitmap files Screen00.bmp .. Screen99.bmp.
#pragma once

#include "framework/state.h"

// Writes the render surface to the first free ScreenNN.bmp in captureDir ("" or a path
// ending in a backslash). A capture is written under a temporary name and renamed only when
// complete, so no failure leaves a partial file. Non-zero when a file was written.
BOOL D3DFEScreenCapture(const char* captureDir);
// The surface a capture reads: the primary in full screen with single buffering, else the
// back buffer.
IDirectDrawSurface7* D3DFECaptureSource(void);

// The file can be opened for reading.
BOOL D3DFEFileExists(const char* path);
