// GDI on a window's client pixels: device contexts, stock and solid objects, rectangles, text.
#include <algorithm>
#include <cstring>

#include "platform/win32/backend/backend.h"
#include "platform/win32/backend/font.h"
#include "platform/win32/host.h"
#include "platform/win32/internal.h"

using namespace win32;

namespace {

constexpr int MAX_STOCK = 18;
// Stock handles by index, filled on first request. They stay usable across reset_gdi, which keeps
// stock objects.
HGDIOBJ g_stock[MAX_STOCK] = {};

// Gives nullptr for a handle of another kind or a DC already released. The pointer leads into
// st().dcs, so it must not be used once ReleaseDC has erased the entry.
Dc* dc(HDC h) {
  if (kind_of(h) != K_DC) return nullptr;
  auto it = st().dcs.find((uintptr_t)h);
  return it == st().dcs.end() ? nullptr : &it->second;
}

// COLORREF keeps red in the low byte while the pixels keep it in bits 16 to 23, so RGB(255, 0, 0),
// which is 0x0000FF, becomes 0xFF0000.
uint32_t xrgb(COLORREF c) {
  return ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
}

// An index with no case returns before a handle is allocated. The stock flag is what makes
// DeleteObject and reset_gdi leave the object in place.
HGDIOBJ make_stock(int i) {
  GdiObject o;
  o.stock = true;
  switch (i) {
    case WHITE_BRUSH: o.kind = G_BRUSH; o.color = RGB(255, 255, 255); break;
    case LTGRAY_BRUSH: o.kind = G_BRUSH; o.color = RGB(192, 192, 192); break;
    case GRAY_BRUSH: o.kind = G_BRUSH; o.color = RGB(128, 128, 128); break;
    case DKGRAY_BRUSH: o.kind = G_BRUSH; o.color = RGB(64, 64, 64); break;
    case BLACK_BRUSH: o.kind = G_BRUSH; o.color = RGB(0, 0, 0); break;
    case NULL_BRUSH: o.kind = G_BRUSH; o.null = true; break;
    case WHITE_PEN: o.kind = G_PEN; o.color = RGB(255, 255, 255); break;
    case BLACK_PEN: o.kind = G_PEN; o.color = RGB(0, 0, 0); break;
    case NULL_PEN: o.kind = G_PEN; o.null = true; break;
    // The stock fonts differ in handle only: text output and measuring here never consult the DC's
    // selected font.
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case ANSI_VAR_FONT: case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: case SYSTEM_FIXED_FONT: case DEFAULT_GUI_FONT:
      o.kind = G_FONT;
      break;
    default:
      return nullptr;
  }
  HGDIOBJ h = (HGDIOBJ)new_handle(K_GDI);
  st().gdi[(uintptr_t)h] = o;
  return h;
}

// The pixels a DC draws on; empty for the screen DC.
win32::host::Pixels target(const Dc& d) {
  // Callers take null data as nothing to draw on and still report success.
  if (!d.hwnd) return {nullptr, 0, 0, 0};
  return win32::host::client_pixels(d.hwnd);
}

// The right and bottom edges are excluded, and the rectangle is clipped to the surface first.
void fill(const win32::host::Pixels& p, int l, int t, int r, int b, uint32_t c) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, p.width);
  b = std::min(b, p.height);
  // After clipping, r can be less than l; the max then makes the range empty instead of letting
  // its end precede its start.
  for (int y = t; y < b; ++y) std::fill(p.data + (size_t)y * p.pitch + l, p.data + (size_t)y * p.pitch + std::max(l, r), c);
}

}  // namespace

namespace win32 {
// Drops the program's own objects and every DC, but keeps stock objects so that the handles cached
// in g_stock still resolve.
void reset_gdi() {
  State& s = st();
  for (auto it = s.gdi.begin(); it != s.gdi.end();)
    it = it->second.stock ? std::next(it) : s.gdi.erase(it);
  s.dcs.clear();
}
}  // namespace win32

HGDIOBJ GetStockObject(int i) {
  if (i < 0 || i >= MAX_STOCK) return nullptr;
  // The second test replaces a cached handle whose object is gone.
  if (!g_stock[i] || !gdi(g_stock[i])) g_stock[i] = make_stock(i);
  return g_stock[i];
}

// A null window gives a screen DC, while a handle that names no window fails. The new DC starts
// with a pen, brush and font selected, so the first SelectObject of each kind has an old handle to
// return.
HDC GetDC(HWND hwnd) {
  if (hwnd && !window(hwnd)) return nullptr;
  HDC h = (HDC)new_handle(K_DC);
  Dc& d = st().dcs[(uintptr_t)h];
  d.hwnd = hwnd;
  d.pen = GetStockObject(BLACK_PEN);
  d.brush = GetStockObject(WHITE_BRUSH);
  d.font = GetStockObject(SYSTEM_FONT);
  return h;
}

int ReleaseDC(HWND, HDC h) {
  Dc* d = dc(h);
  if (!d) return 0;
  // This has to come before the erase, which destroys the DC that d points to.
  if (Window* w = window(d->hwnd)) w->dirty = w->gdi_drawn = true;  // GDI shows at once: the backend re-presents
  st().dcs.erase((uintptr_t)h);
  return 1;
}

int GetDeviceCaps(HDC h, int index) {
  if (!dc(h)) return 0;
  int w, hh, bpp;
  win32::host::desktop_mode(&w, &hh, &bpp);
  switch (index) {
    case BITSPIXEL: return bpp;
    case PLANES: return 1;
    case HORZRES: return w;
    case VERTRES: return hh;
    // A palette mode reports its size, 1 << 8 = 256 at 8 bits; deeper modes report -1.
    case NUMCOLORS: return bpp <= 8 ? 1 << bpp : -1;
    case VREFRESH: return 60;
    default: return 0;
  }
}

// The object's own kind picks the slot to replace, and the previous handle is returned so the
// caller can select it back.
HGDIOBJ SelectObject(HDC h, HGDIOBJ o) {
  Dc* d = dc(h);
  GdiObject* g = gdi(o);
  if (!d || !g) return nullptr;
  HGDIOBJ old = nullptr;
  switch (g->kind) {
    case G_BRUSH: old = d->brush; d->brush = o; break;
    case G_PEN: old = d->pen; d->pen = o; break;
    case G_FONT: old = d->font; d->font = o; break;
    case G_BITMAP: return nullptr;  // memory DCs are not supported
  }
  return old;
}

BOOL DeleteObject(HGDIOBJ o) {
  GdiObject* g = gdi(o);
  if (!g) return FALSE;
  // Deleting a stock object reports success but does nothing, because other DCs share it.
  if (g->stock) return TRUE;
  st().gdi.erase((uintptr_t)o);
  return TRUE;
}

int SetBkMode(HDC h, int mode) {
  Dc* d = dc(h);
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = d->bk_mode;
  d->bk_mode = mode;
  return old;
}

COLORREF SetBkColor(HDC h, COLORREF c) {
  Dc* d = dc(h);
  if (!d) return CLR_INVALID;
  COLORREF old = d->bk_color;
  // Dropping the high byte also keeps a stored colour from ever equalling CLR_INVALID, the failure
  // result.
  d->bk_color = c & 0xFFFFFF;
  return old;
}

COLORREF SetTextColor(HDC h, COLORREF c) {
  Dc* d = dc(h);
  if (!d) return CLR_INVALID;
  COLORREF old = d->text_color;
  d->text_color = c & 0xFFFFFF;
  return old;
}

HBRUSH CreateSolidBrush(COLORREF c) {
  HGDIOBJ h = (HGDIOBJ)new_handle(K_GDI);
  GdiObject& o = st().gdi[(uintptr_t)h];
  o.kind = G_BRUSH;
  o.color = c & 0xFFFFFF;
  return (HBRUSH)h;
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  Dc* d = dc(h);
  if (!d) return FALSE;
  // A pen or brush handle that no longer resolves is treated below like a null one.
  GdiObject* pen = gdi(d->pen);
  GdiObject* brush = gdi(d->brush);
  win32::host::Pixels p = target(*d);
  if (!p.data) return TRUE;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  bool outline = pen && !pen->null;
  // Without an outline the filled area is one pixel narrower and shorter.
  if (!outline) {
    // For corners 0,0 and 10,10 this fills pixels 0 to 8 each way; with a pen the figure covers 0
    // to 9.
    if (brush && !brush->null) fill(p, l, t, r - 1, b - 1, xrgb(brush->color));
    return TRUE;
  }
  // The interior stops one pixel short on each side, leaving room for the four outline strips
  // below.
  if (brush && !brush->null) fill(p, l + 1, t + 1, r - 1, b - 1, xrgb(brush->color));
  uint32_t c = xrgb(pen->color);
  fill(p, l, t, r, t + 1, c);
  fill(p, l, b - 1, r, b, c);
  fill(p, l, t, l + 1, b, c);
  fill(p, r - 1, t, r, b, c);
  return TRUE;
}

int FillRect(HDC h, const RECT* rc, HBRUSH hb) {
  Dc* d = dc(h);
  GdiObject* brush = gdi((HGDIOBJ)hb);
  // The brush comes from the argument, not from the DC. A null brush passes this test, draws
  // nothing and still counts as success.
  if (!d || !rc || !brush || brush->kind != G_BRUSH) return 0;
  win32::host::Pixels p = target(*d);
  if (p.data && !brush->null) fill(p, rc->left, rc->top, rc->right, rc->bottom, xrgb(brush->color));
  return 1;
}

BOOL TextOutA(HDC h, int x, int y, LPCSTR s, int n) {
  Dc* d = dc(h);
  if (!d || (!s && n > 0) || n < 0) return FALSE;
  win32::host::Pixels p = target(*d);
  if (!p.data || n == 0) return TRUE;
  // The background goes down first because the glyph edges are blended with whatever pixels are
  // already there.
  if (d->bk_mode == OPAQUE)
    fill(p, x, y, x + font_width(s, n), y + font_height(), xrgb(d->bk_color));
  font_draw(p.data, p.pitch, p.width, p.height, x, y, s, n, xrgb(d->text_color));
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC h, LPCSTR s, int n, LPSIZE size) {
  // A null string is accepted only with a length of zero.
  if (!dc(h) || !size || n < 0 || (!s && n > 0)) return FALSE;
  size->cx = font_width(s, n);
  size->cy = font_height();
  return TRUE;
}
