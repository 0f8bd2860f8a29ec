// GDI on a window's client pixels: the paused banner as the framework paints it.
#include <algorithm>

#include "fixture.h"

namespace {

struct Box {
  int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
};

// Bounding box of pixels brighter than mid-grey.
Box lit(const win32::host::Pixels& p) {
  Box b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if ((p.data[(size_t)y * p.pitch + x] & 0xFF) > 0x80) {
        b.l = std::min(b.l, x);
        b.r = std::max(b.r, x);
        b.t = std::min(b.t, y);
        b.b = std::max(b.b, y);
      }
  return b;
}

}  // namespace

TEST_F(Win32Test, PausedBannerFillsTheClientAndCentresTheText) {
  HWND h = make(0, 0, 320, 200);
  win32::host::Pixels p = win32::host::client_pixels(h);
  std::fill(p.data, p.data + (size_t)p.pitch * p.height, 0x123456u);
  RECT rc;
  GetClientRect(h, &rc);
  HDC dc = GetDC(h);
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  int old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_colour = SetTextColor(dc, RGB(255, 255, 255));
  // A null pen leaves out the right and bottom edges: +1 covers the whole client area.
  ASSERT_TRUE(Rectangle(dc, rc.left, rc.top, rc.right + 1, rc.bottom + 1));
  for (size_t i = 0; i < (size_t)p.pitch * p.height; ++i) ASSERT_EQ(p.data[i], 0u) << i;

  SIZE sz;
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "Paused", 6, &sz));
  EXPECT_GT(sz.cx, 20);
  EXPECT_GT(sz.cy, 8);
  int x = (rc.right - sz.cx) / 2, y = (rc.bottom - sz.cy) / 2;
  ASSERT_TRUE(TextOutA(dc, x, y, "Paused", 6));
  Box b = lit(p);
  ASSERT_GE(b.r, 0) << "no text drawn";
  EXPECT_GE(b.l, x);
  EXPECT_LE(b.r, x + sz.cx);
  EXPECT_GE(b.t, y);
  EXPECT_LE(b.b, y + sz.cy);
  EXPECT_NEAR((b.l + b.r) / 2.0, 160.0, 4.0);  // centred within the rounding of glyph edges
  EXPECT_EQ(p.data[0], 0u);                      // transparent: no background box

  // Everything selected is given back, as the framework restores it.
  EXPECT_EQ(SelectObject(dc, old_pen), GetStockObject(NULL_PEN));
  EXPECT_EQ(SelectObject(dc, old_brush), GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(SetBkMode(dc, old_mode), TRANSPARENT);
  EXPECT_EQ(SetTextColor(dc, old_colour), RGB(255, 255, 255));
  EXPECT_EQ(ReleaseDC(h, dc), 1);
  EXPECT_EQ(win32::observe::live_objects().dcs, 0);
}

TEST_F(Win32Test, RectangleWithPenOutlinesAndExcludesRightAndBottom) {
  HWND h = make(0, 0, 8, 8);
  win32::host::Pixels p = win32::host::client_pixels(h);
  HDC dc = GetDC(h);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, red);
  SelectObject(dc, GetStockObject(WHITE_PEN));
  Rectangle(dc, 1, 1, 5, 5);
  auto at = [&](int x, int y) { return p.data[(size_t)y * p.pitch + x]; };
  EXPECT_EQ(at(1, 1), 0xFFFFFFu);  // outline
  EXPECT_EQ(at(4, 4), 0xFFFFFFu);  // last outline pixel is right - 1
  EXPECT_EQ(at(2, 2), 0xFF0000u);  // interior, RGB() red as XRGB
  EXPECT_EQ(at(5, 5), 0u);         // right and bottom excluded
  EXPECT_EQ(at(0, 0), 0u);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 255));
  TextOutA(dc, 0, 6, "W", 1);  // clipped at the client edge, background box drawn
  EXPECT_EQ(at(0, 7) & 0xFF, 0xFFu);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_FALSE(DeleteObject(red));
  ReleaseDC(h, dc);
}

TEST_F(Win32Test, ScreenDepthComesFromTheDesktop) {
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(machine::load_profile_text(R"({"desktop": {"width": 600, "height": 400, "bpp": 8}})", nullptr));
  screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 600);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 400);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(GetDeviceCaps((HDC)nullptr, BITSPIXEL), 0);
}
