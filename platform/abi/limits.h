// Limits the layers share, so that what one makes the other accepts.
#pragma once

// The largest width or height of a surface, a bitmap, a window or a scripted resize.
constexpr int MAX_SURFACE_SIDE = 16384;
