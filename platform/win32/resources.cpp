// Icons and bitmaps: from embedded resources or (LR_LOADFROMFILE) from files.
#include "platform/win32/resources.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/fault.h"
#include "platform/win32/host.h"
#include "platform/win32/internal.h"

using namespace win32;

namespace win32::resources {
namespace {

// Turns registered resource entries and image files into icon and bitmap handles. A load finds an
// entry by number or name, or reads a file, decodes the bytes and stores the image under a new
// handle. Icon images stay in a map here and are shared per entry, while bitmaps become GDI
// objects in the layer's state, where GetObjectA reads them back. Registration has to be finished
// before the first icon load, because icons are cached by entry address and a growing table can
// move its entries.
std::vector<Resource>& table() {
  // Built on first use, because registration runs before main and may come ahead of this file's
  // own statics.
  static std::vector<Resource> t;
  return t;
}

std::map<uintptr_t, win32::bmp::Image>& icons() {
  static std::map<uintptr_t, win32::bmp::Image> m;
  return m;
}
// One handle per table entry, so a repeated load returns the first handle without decoding again.
std::map<const Resource*, HICON>& shared_icons() {
  static std::map<const Resource*, HICON> m;
  return m;
}

bool same_name(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper((unsigned char)*a) != std::toupper((unsigned char)*b)) return false;
  // True only when both strings ended together: "ICON" against "ICONS" leaves the loop with a
  // terminator against 'S' and fails.
  return *a == *b;
}

HBITMAP make_bitmap(win32::bmp::Image&& img) {
  HGDIOBJ h = (HGDIOBJ)new_handle(K_GDI);
  GdiObject& o = st().gdi[(uintptr_t)h];
  o.kind = G_BITMAP;
  o.width = img.width;
  o.height = img.height;
  o.stride = img.stride;
  o.bits = std::move(img.bits);
  return (HBITMAP)h;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = win32::host::open_file(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    // Checked after each chunk, so a file of exactly 268435456 bytes passes and the buffer
    // overshoots by at most 65536 bytes.
    if (out->size() > (size_t)256 << 20) {  // larger than any image we accept
      std::fclose(f);
      return false;
    }
  }
  std::fclose(f);
  return true;
}

std::string describe_name(LPCSTR name) {
  if (!name) return "(null)";
  // A number passed as a pointer must not be read as text; 101 prints as "#101".
  if (IS_INTRESOURCE(name)) return "#" + std::to_string((uintptr_t)name);
  return name;
}

}  // namespace

void register_resources(const Resource* t, int count) {
  // Copies the entry but not what it points to, so names and data must outlive the table.
  for (int i = 0; i < count; ++i) table().push_back(t[i]);
}

const Resource* find(const char* type, LPCSTR name) {
  if (!name) return nullptr;
  int id = -1;
  if (IS_INTRESOURCE(name)) id = (int)(uintptr_t)name;
  else if (name[0] == '#') id = std::atoi(name + 1);
  for (const Resource& r : table()) {
    if (!same_name(r.type, type)) continue;
    // With a number only ids are compared; otherwise entries without a name are skipped. The first
    // registered match wins.
    if (id >= 0 ? r.id == id : (r.name && same_name(r.name, name))) return &r;
  }
  return nullptr;
}

const win32::bmp::Image* icon_image(HICON icon) {
  auto it = icons().find((uintptr_t)icon);
  return it == icons().end() ? nullptr : &it->second;
}

}  // namespace win32::resources

using namespace win32::resources;

HICON LoadIconA(HINSTANCE inst, LPCSTR name) {
  if (!inst) {  // system icons
    // Stock icons get a handle built from their number and no stored image, so icon_image returns
    // nullptr for them.
    if (IS_INTRESOURCE(name) && (uintptr_t)name >= 32512 && (uintptr_t)name <= 32518)
      return (HICON)(((uintptr_t)K_ICON << 24) | (uintptr_t)name);
    return nullptr;
  }
  const Resource* r = find("ICON", name);
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto it = shared_icons().find(r);
  if (it != shared_icons().end()) return it->second;
  win32::bmp::Image img;
  win32::bmp::Result res = win32::bmp::decode(r->data, r->size, &img);
  if (res != win32::bmp::BMP_OK) {
    std::fprintf(stderr, "win32: icon %s: %s\n", describe_name(name).c_str(), win32::bmp::describe(res));
    return nullptr;
  }
  HICON h = (HICON)new_handle(K_ICON);
  icons()[(uintptr_t)h] = std::move(img);
  shared_icons()[r] = h;
  return h;
}

HANDLE LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int, int, UINT flags) {
  if (machine::fault::check("LoadImageA", {flags, IS_INTRESOURCE(name) ? nullptr : name}) != 0)
    return nullptr;
  if (type == IMAGE_ICON && !(flags & LR_LOADFROMFILE)) return LoadIconA(inst, name);
  if (type != IMAGE_BITMAP || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Declared out here because data points into it until decoding ends.
  std::vector<uint8_t> file;
  const uint8_t* data;
  size_t size;
  if (flags & LR_LOADFROMFILE) {
    if (IS_INTRESOURCE(name) || !read_file(name, &file)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    data = file.data();
    size = file.size();
  } else {
    const Resource* r = inst ? find("BITMAP", name) : nullptr;
    if (!r) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    data = r->data;
    size = r->size;
  }
  win32::bmp::Image img;
  win32::bmp::Result res = win32::bmp::decode(data, size, &img);
  if (res != win32::bmp::BMP_OK) {
    std::fprintf(stderr, "win32: bitmap %s: %s\n", describe_name(name).c_str(), win32::bmp::describe(res));
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return (HANDLE)make_bitmap(std::move(img));
}

HBITMAP LoadBitmapA(HINSTANCE inst, LPCSTR name) {
  return (HBITMAP)LoadImageA(inst, name, IMAGE_BITMAP, 0, 0, 0);
}

int GetObjectA(HANDLE h, int size, LPVOID out) {
  if (machine::fault::check("GetObjectA") != 0) return 0;
  GdiObject* o = gdi((HGDIOBJ)h);
  if (!o || o->kind != G_BITMAP) return 0;
  if (!out) return (int)sizeof(BITMAP);
  if (size < (int)sizeof(BITMAP)) return 0;
  BITMAP b{};
  b.bmType = 0;
  b.bmWidth = o->width;
  b.bmHeight = o->height;
  b.bmWidthBytes = o->stride;
  b.bmPlanes = 1;
  b.bmBitsPixel = 24;
  // Points into the bitmap object's own buffer, not a copy, so it is valid only while that object
  // keeps its bits.
  b.bmBits = o->bits.data();
  std::memcpy(out, &b, sizeof b);
  return (int)sizeof(BITMAP);
}
