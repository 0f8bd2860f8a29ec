// The rasterisers are chosen by the 3D device; each lives in its own folder.
#include "platform/raster/raster.h"
