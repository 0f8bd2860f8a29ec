// Resources embedded in the program by tf_add_resources() (platform/win32/CMakeLists.txt):
// the generated source registers its table at start-up; LoadIcon and LoadImage find entries
// by number (MAKEINTRESOURCE, or "#101") or by name, names compared without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/bmp.h"
#include "platform/win32/win32.h"

namespace win32::resources {

struct Resource {
  const char* name;  // the name, or nullptr for a numbered resource
  int id;            // the number, or -1 for a named one
  const char* type;  // "ICON" or "BITMAP"
  const uint8_t* data;
  size_t size;
};

// Called by the generated source before main().
void register_resources(const Resource* table, int count);

// nullptr when absent.
const Resource* find(const char* type, LPCSTR name);

// The image of an icon handle (for the window's icon); nullptr for stock or bad handles.
const win32::bmp::Image* icon_image(HICON icon);

}  // namespace win32::resources
