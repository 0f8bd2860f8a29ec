// Surface life: memory accounting, pitch, flip chains, clipped blits to the window, format
// conversion, loss and restore, reference counts.
#include "tests/ddraw/fixture.h"

namespace ddtest {
namespace {

// The driver reports free memory in bytes, so the pool sizes below are written as multiples of
// this; 16 * MB still fits a DWORD.
constexpr DWORD MB = 1024 * 1024;

// The caps choose which pool is asked about, a distinction that matters when depth buffers have
// memory of their own. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value: a failed query is recorded and the test goes on, with free_bytes starting from
// zero.
DWORD free_for(IDirectDraw7* dd, DWORD caps) {
  DDSCAPS2 c{caps, 0, 0, {0}};
  DWORD total = 0, free_bytes = 0;
  EXPECT_EQ(dd->GetAvailableVidMem(&c, &total, &free_bytes), DD_OK);
  return free_bytes;
}

// A windowed primary clipped to the test window, and the window's client pixels filled with
// a marker colour, for blits that present.
struct WindowTarget {
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7* primary = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  // The pitch here counts elements of data, not bytes, unlike lPitch of a locked surface.
  win32::host::Pixels client{};
  // Screen position of the client area's top left corner. A windowed primary is addressed in
  // screen coordinates, so the tests add this to each destination rectangle and leave it out when
  // they index client.
  POINT origin{};
  // Takes the clipper off the primary before dropping the test's own references, and lets the
  // DirectDraw object go last. The pointers are not checked for null, so this is for a target that
  // open_window_target() set up completely.
  void release() {
    primary->SetClipper(nullptr);
    clipper->Release();
    primary->Release();
    dd->Release();
  }
};

class Surfaces : public DDrawTest {
 protected:
  // Returns void so that ASSERT can be used. A failed ASSERT leaves only this function, so callers
  // wrap the call in ASSERT_NO_FATAL_FAILURE to stop before they use a half-built target.
  void open_window_target(WindowTarget* t, uint32_t fill) {
    t->dd = create_dd();
    ASSERT_EQ(t->dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
    t->primary = create(t->dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE));
    ASSERT_EQ(t->dd->CreateClipper(0, &t->clipper, nullptr), DD_OK);
    ASSERT_EQ(t->clipper->SetHWnd(0, hwnd), DD_OK);
    ASSERT_EQ(t->primary->SetClipper(t->clipper), DD_OK);
    t->client = win32::host::client_pixels(hwnd);
    ASSERT_NE(t->client.data, nullptr);
    ASSERT_TRUE(win32::host::client_origin_on_screen(hwnd, &t->origin));
    // Each row starts a pitch after the last, but only the visible width is written, since the
    // pitch may be larger.
    for (int y = 0; y < t->client.height; ++y)
      for (int x = 0; x < t->client.width; ++x) t->client.data[y * t->client.pitch + x] = fill;
  }
};

TEST_F(Surfaces, VideoMemoryIsUsedByVideoSurfacesAndGivenBackOnRelease) {
  load("unified-depth.json");
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  // Later checks are relative to this reading, taken before the test creates a surface.
  const DWORD start = free_for(dd, DDSCAPS_OFFSCREENPLAIN);
  EXPECT_EQ(start, 16 * MB);
  EXPECT_EQ(free_for(dd, DDSCAPS_ZBUFFER), start) << "unified: one pool";

  // 256 * 256 pixels at 4 bytes are 262144 bytes, the 256 * 1024 subtracted below.
  IDirectDrawSurface7* plain = offscreen(dd, 256, 256, DDSCAPS_3DDEVICE);  // 32-bit desktop
  EXPECT_EQ(free_for(dd, DDSCAPS_OFFSCREENPLAIN), start - 256 * 1024);
  IDirectDrawSurface7* sys = offscreen(dd, 256, 256, DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(free_for(dd, DDSCAPS_OFFSCREENPLAIN), start - 256 * 1024) << "system memory costs no video memory";
  IDirectDrawSurface7* z = zbuffer(dd, 256, 256);
  // A 16-bit depth buffer of this size takes 256 * 256 * 2 = 128 KB, and it comes out of the same
  // pool as the colour surface, so both costs add up.
  EXPECT_EQ(free_for(dd, DDSCAPS_ZBUFFER), start - 256 * 1024 - 128 * 1024);

  z->Release();
  sys->Release();
  plain->Release();
  // Exact equality with the first reading shows that each release gave back the whole of what its
  // surface took.
  EXPECT_EQ(free_for(dd, DDSCAPS_OFFSCREENPLAIN), start);
  dd->Release();
}

TEST_F(Surfaces, SeparateDepthMemoryIsItsOwnPool) {
  load("separate-depth.json");
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(free_for(dd, DDSCAPS_PRIMARYSURFACE), 16 * MB);
  EXPECT_EQ(free_for(dd, DDSCAPS_ZBUFFER), 4 * MB);
  IDirectDrawSurface7* z = zbuffer(dd, 1024, 1024);  // 2 MB
  EXPECT_EQ(free_for(dd, DDSCAPS_ZBUFFER), 2 * MB);
  EXPECT_EQ(free_for(dd, DDSCAPS_PRIMARYSURFACE), 16 * MB);
  // Another 2 MB fits exactly; one more byte's worth does not.
  IDirectDrawSurface7* z2 = zbuffer(dd, 1024, 1024);
  // DDSCAPS_VIDEOMEMORY pins the request to video memory, so a full pool has to show as an error
  // and not as a placement elsewhere. The two buffers above have used all 4 MB, so even 8x8 has no
  // room.
  DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
                          DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 8, 8);
  // A depth buffer described without a pixel format is refused for that reason, which would hide
  // the out-of-memory result wanted here.
  d.ddpfPixelFormat = depth16();
  EXPECT_EQ(create(dd, d, DDERR_OUTOFVIDEOMEMORY), nullptr);
  z2->Release();
  z->Release();
  EXPECT_EQ(free_for(dd, DDSCAPS_ZBUFFER), 4 * MB);
  dd->Release();
}

TEST_F(Surfaces, WithoutAPlacementASurfaceFallsBackToSystemMemory) {
  load("little-vidmem.json");  // 4 MB
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  // At 4 bytes a pixel this is 1024 * 1025 * 4 = 4198400 bytes, one row of 4096 more than the
  // 4194304 in the pool. Asking for video memory by name rules out the fallback.
  EXPECT_EQ(create(dd, desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY,
                            1024, 1025),
                   DDERR_OUTOFVIDEOMEMORY),
            nullptr);
  // The same size with no memory named: creation succeeds, and the caps read back tell where the
  // surface went.
  IDirectDrawSurface7* s = offscreen(dd, 1024, 1025);
  DDSCAPS2 caps{};
  ASSERT_EQ(s->GetCaps(&caps), DD_OK);
  EXPECT_TRUE(caps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  // The pool is still whole, so neither the refused request nor the fallback was charged to it.
  EXPECT_EQ(free_for(dd, DDSCAPS_OFFSCREENPLAIN), 4 * MB);
  s->Release();
  dd->Release();
}

TEST_F(Surfaces, PitchIsTheRowRoundedUpToEightBytes) {
  struct Case {
    DWORD width;
    DDPIXELFORMAT pf;
    LONG pitch;
  };
  // The widths cover rows that already end on a multiple of eight and rows that need padding: 640
  // * 4 = 2560 stays as it is, 63 * 4 = 252 becomes 256, 3 * 2 = 6 becomes 8 and 1 * 2 = 2 becomes
  // 8.
  const Case cases[] = {
      {640, rgb(32, 0xFF0000, 0xFF00, 0xFF), 2560}, {63, rgb(32, 0xFF0000, 0xFF00, 0xFF), 256},
      {16, rgb(16, 0x0F00, 0xF0, 0xF, 0xF000), 32}, {256, rgb(16, 0xF800, 0x7E0, 0x1F), 512},
      {3, rgb(16, 0xF800, 0x7E0, 0x1F), 8},         {1, rgb(16, 0x7C00, 0x3E0, 0x1F), 8},
  };
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  for (const Case& c : cases) {
    IDirectDrawSurface7* s = offscreen(dd, c.width, 4, DDSCAPS_SYSTEMMEMORY, &c.pf);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.lPitch, c.pitch) << c.width;
    // A fresh description, so the pitch checked after Lock must have been filled in by Lock and
    // cannot be left over from GetSurfaceDesc.
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof l;
    ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
    // The write that follows goes to the fourth row at its last used byte. For width 3 at 16 bits
    // that is offset 3 * 8 + 3 * 2 - 1 = 29, within the 32 bytes of four rows.
    EXPECT_EQ(l.lPitch, c.pitch);
    // The last byte of the last row is ours to write.
    ((BYTE*)l.lpSurface)[3 * l.lPitch + c.width * (c.pf.dwRGBBitCount / 8) - 1] = 0x5A;
    // A second whole-surface lock is refused while the first is held, even with DDLOCK_WAIT, and
    // does not nest: one Unlock ends the lock and the next finds nothing locked.
    EXPECT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    s->Release();
  }
  dd->Release();
}

// A new surface's memory is zero, small or large, also where a released surface's was.
TEST_F(Surfaces, ANewSurfaceIsZeroEvenInAReleasedOnesMemory) {
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  const DDPIXELFORMAT x888 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
  // At 4 bytes a pixel these are surfaces of 256 bytes, 16 KB and 4 MB, so small and large
  // allocations are both covered.
  for (DWORD side : {8u, 64u, 1024u}) {
    // The first round leaves a dirtied block of exactly this size behind on release, so the second
    // has a good chance of being handed the same memory.
    for (int round = 0; round < 2; ++round) {
      IDirectDrawSurface7* s = offscreen(dd, side, side, DDSCAPS_SYSTEMMEMORY, &x888);
      DDSURFACEDESC2 l{};
      l.dwSize = sizeof l;
      ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
      // Counting gives one failure message for the whole surface; an EXPECT per byte could print
      // over four million at side 1024.
      size_t non_zero = 0;
      for (DWORD y = 0; y < side; ++y) {
        // Rows are found through the pitch, and only the side * 4 bytes that hold pixels are
        // counted and dirtied.
        BYTE* row = static_cast<BYTE*>(l.lpSurface) + y * l.lPitch;
        for (DWORD x = 0; x < side * 4; ++x) non_zero += row[x] != 0;
        std::memset(row, 0xA5, side * 4);  // what the next one must not see
      }
      EXPECT_EQ(non_zero, 0u) << side << "x" << side << ", round " << round;
      ASSERT_EQ(s->Unlock(nullptr), DD_OK);
      s->Release();
    }
  }
  dd->Release();
}

TEST_F(Surfaces, LockOfARectanglePointsAtItsFirstPixelAndTheDescSizeIsChecked) {
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  const DDPIXELFORMAT pf = rgb(16, 0xF800, 0x7E0, 0x1F);
  IDirectDrawSurface7* s = offscreen(dd, 16, 16, DDSCAPS_SYSTEMMEMORY, &pf);
  fill(s, 0);
  // The pixel at (3, 2) lies at byte 2 * 32 + 3 * 2 = 70 of this surface. Lock has to add that
  // offset itself, because the test writes straight through lpSurface.
  RECT r{3, 2, 5, 4};
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(s->Lock(&r, &d, DDLOCK_WAIT, nullptr), DD_OK);
  *(WORD*)d.lpSurface = 0xABCD;
  ASSERT_EQ(s->Unlock(nullptr), DD_OK);
  EXPECT_EQ(pixel(s, 3, 2), 0xABCDu);
  // The right edge of 17 is one past the width of 16. The rectangle is refused as a whole, not cut
  // down to fit.
  RECT outside{10, 10, 17, 12};
  EXPECT_EQ(s->Lock(&outside, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
  DDSURFACEDESC2 small{};
  // Any dwSize other than that of the structure must be refused, as Lock could not know how much
  // of it may be written.
  small.dwSize = 100;
  EXPECT_EQ(s->Lock(nullptr, &small, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  s->Release();
  dd->Release();
}

class FlipChain : public DDrawTest {
 protected:
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7* front = nullptr;

  // The order matters: a flip chain can only be created under the exclusive level, and the mode is
  // set before the surfaces that follow it. The caller releases front and dd, and any surface it
  // fetched through attached().
  void make(DWORD back_buffers) {
    dd = create_dd();
    ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 32, 0, 0), DD_OK);
    DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                            DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    // The front buffer is not counted, so make(2) builds a chain of three surfaces.
    d.dwBackBufferCount = back_buffers;
    front = create(dd, d);
    ASSERT_NE(front, nullptr);
  }
  // The surface comes back with a reference added for the caller, who has to release it even when
  // it is a pointer already held, as happens when the walk round a chain returns to the front.
  IDirectDrawSurface7* attached(IDirectDrawSurface7* s, DWORD caps) {
    DDSCAPS2 c{caps, 0, 0, {0}};
    IDirectDrawSurface7* out = nullptr;
    EXPECT_EQ(s->GetAttachedSurface(&c, &out), DD_OK);
    return out;
  }
};

TEST_F(FlipChain, CapsRingAndOneRotationOfTheMemoriesPerFlip) {
  make(2);
  IDirectDrawSurface7* bb1 = attached(front, DDSCAPS_BACKBUFFER);
  // From here on the walk asks for DDSCAPS_FLIP, because the second back buffer does not carry
  // DDSCAPS_BACKBUFFER, as checked below.
  IDirectDrawSurface7* bb2 = attached(bb1, DDSCAPS_FLIP);
  IDirectDrawSurface7* back_to_front = attached(bb2, DDSCAPS_FLIP);
  EXPECT_EQ(back_to_front, front) << "the chain is a ring";

  DDSCAPS2 c{};
  ASSERT_EQ(front->GetCaps(&c), DD_OK);
  const DWORD front_caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP |
                           DDSCAPS_VISIBLE;
  // Only the presence of these bits is required; others, such as the 3D device bit from creation,
  // may be set too.
  EXPECT_EQ(c.dwCaps & front_caps, front_caps);
  ASSERT_EQ(bb1->GetCaps(&c), DD_OK);
  // The primary bit is in the mask but not in the expected value, so the comparison also proves
  // that a back buffer does not claim to be the primary.
  EXPECT_EQ(c.dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_PRIMARYSURFACE),
            DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP);
  ASSERT_EQ(bb2->GetCaps(&c), DD_OK);
  EXPECT_FALSE(c.dwCaps & DDSCAPS_BACKBUFFER);

  // Three distinct colours make the rotation visible. The interface pointers keep their places
  // while the contents move: red, green, blue becomes green, blue, red after one flip and blue in
  // front after two.
  fill(front, 0xFF0000);
  fill(bb1, 0x00FF00);
  fill(bb2, 0x0000FF);
  // The frame counter is compared with its value before the flip, so earlier presents do not
  // matter.
  const unsigned presented = win32::host::presented_frames();
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(win32::host::presented_frames(), presented + 1);
  // The top byte of a 32-bit pixel holds no colour and is masked off.
  EXPECT_EQ(pixel(front, 5, 5) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixel(bb1, 5, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixel(bb2, 5, 5) & 0xFFFFFF, 0xFF0000u);
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT | DDFLIP_NOVSYNC), DD_OK);
  EXPECT_EQ(pixel(front, 5, 5) & 0xFFFFFF, 0x0000FFu);

  // A flip has to start at the front; a back buffer is refused although it carries DDSCAPS_FLIP.
  EXPECT_EQ(bb1->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
  back_to_front->Release();
  bb2->Release();
  bb1->Release();
  front->Release();
  dd->Release();
}

TEST_F(FlipChain, CreationNeedsFlipComplexAndACountUnderExclusiveMode) {
  dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  const DWORD full = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  struct Case {
    DWORD flags, caps, count;
  };
  // Each entry spoils one part of a valid request: no COMPLEX, no FLIP, a count of 1 whose DDSD
  // flag is missing and so does not count, and a flagged count of 0. The level is exclusive here,
  // so it cannot be the cause of the refusal.
  const Case bad[] = {{DDSD_CAPS | DDSD_BACKBUFFERCOUNT, full & ~DDSCAPS_COMPLEX, 1},
                      {DDSD_CAPS | DDSD_BACKBUFFERCOUNT, full & ~DDSCAPS_FLIP, 1},
                      {DDSD_CAPS, full, 1},
                      {DDSD_CAPS | DDSD_BACKBUFFERCOUNT, full, 0}};
  for (const Case& c : bad) {
    DDSURFACEDESC2 d = desc(c.flags, c.caps);
    d.dwBackBufferCount = c.count;
    EXPECT_EQ(create(dd, d, DDERR_INVALIDCAPS), nullptr);
  }
  // Now the request is complete and only the level is wrong, which has its own error code.
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT, full);
  d.dwBackBufferCount = 1;
  EXPECT_EQ(create(dd, d, DDERR_NOEXCLUSIVEMODE), nullptr);
  dd->Release();
}

TEST_F(FlipChain, ReleasingTheFrontFirstKeepsTheHeldBackBufferUsable) {
  make(1);
  IDirectDrawSurface7* bb = attached(front, DDSCAPS_BACKBUFFER);
  // A return of zero does not mean the object is gone: the held back buffer keeps the whole chain,
  // so the primary is still counted as live.
  EXPECT_EQ(front->Release(), 0u);
  EXPECT_EQ(ddraw::live::count(ddraw::live::SURFACE_PRIMARY), 1);
  fill(bb, 0x123456);
  EXPECT_EQ(pixel(bb, 0, 0) & 0xFFFFFF, 0x123456u);
  // With the last outside reference gone, the chain is taken down.
  EXPECT_EQ(bb->Release(), 0u);
  EXPECT_EQ(ddraw::live::count(ddraw::live::SURFACE_BACKBUFFER), 0);
  dd->Release();
}

TEST_F(FlipChain, FlipToGdiSurfaceNeedsAFlippablePrimary) {
  dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  // Two different failures: with no primary at all nothing is found, while a primary without back
  // buffers is found but cannot flip.
  EXPECT_EQ(dd->FlipToGDISurface(), DDERR_NOTFOUND);
  IDirectDrawSurface7* single = create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE));
  EXPECT_EQ(dd->FlipToGDISurface(), DDERR_NOTFLIPPABLE);
  single->Release();
  dd->Release();
  // The first object must be gone before make() asks for exclusive mode with a new one, since only
  // one object may hold it. Clearing the member keeps it from pointing at the released object in
  // between.
  dd = nullptr;
  make(1);
  EXPECT_EQ(dd->FlipToGDISurface(), DD_OK);
  front->Release();
  dd->Release();
}

TEST_F(Surfaces, BlitToTheWindowedPrimaryIsLimitedToTheClientArea) {
  WindowTarget t;
  ASSERT_NO_FATAL_FAILURE(open_window_target(&t, 0x00010203));
  // These names are references to the members of t, so t.release() at the end acts on the same
  // objects.
  auto& [dd, primary, clipper, client, origin] = t;

  // A 565 source whose left half is red and right half blue, stretched 2x onto a destination
  // that starts 10 pixels left of the client area and runs past its right edge.
  const DDPIXELFORMAT pf = rgb(16, 0xF800, 0x7E0, 0x1F);
  // The source is as wide as the client area and half as high as the destination, so doubling both
  // ways gives 2 * w by 8.
  const LONG w = client.width, h = 8;
  IDirectDrawSurface7* src = offscreen(dd, w, h / 2, DDSCAPS_SYSTEMMEMORY, &pf);
  RECT left{0, 0, w / 2, h / 2}, right{w / 2, 0, w, h / 2};
  fill(src, 0xF800, &left);
  fill(src, 0x001F, &right);
  // Client column x is destination column x + 10 and so source column (x + 10) / 2: column 0 shows
  // source column 5, which is red. Rows 4 to 11 are covered. The check at w / 2 + 5 needs a client
  // area at least 32 pixels wide.
  RECT dst{origin.x - 10, origin.y + 4, origin.x - 10 + 2 * w, origin.y + 4 + h};
  const unsigned presented = win32::host::presented_frames();
  ASSERT_EQ(primary->Blt(&dst, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // One blit to the primary counts as one presented frame, even when the clipper cuts it.
  EXPECT_EQ(win32::host::presented_frames(), presented + 1);

  auto at = [&](int x, int y) { return client.data[y * client.pitch + x] & 0xFFFFFF; };
  EXPECT_EQ(at(0, 3), 0x010203u) << "above the destination: untouched";
  EXPECT_EQ(at(0, 4), 0xFF0000u);
  EXPECT_EQ(at(w / 2 + 5, 4 + h - 1), 0xFF0000u) << "source x = (w/2 + 15) / 2 < w/2";
  EXPECT_EQ(at(w - 1, 6), 0x0000FFu) << "source x = (w + 9) / 2 >= w/2";
  EXPECT_EQ(at(0, 4 + h), 0x010203u) << "below the destination: untouched";

  src->Release();
  t.release();
}

// The present's case: the same size, nothing scaled, 565 into the window, cut by the client
// area on the left; each row lands whole and shifted, its edges exact.
TEST_F(Surfaces, UnscaledBlitToTheWindowKeepsRowEdgesWhenClipped) {
  WindowTarget t;
  // The marker's high byte is not zero, so a pixel that was written, with its unused byte cleared,
  // can be told from one left alone. The reader below therefore compares all 32 bits without a
  // mask.
  ASSERT_NO_FATAL_FAILURE(open_window_target(&t, 0xAA010203));
  auto& [dd, primary, clipper, client, origin] = t;

  const DDPIXELFORMAT pf = rgb(16, 0xF800, 0x7E0, 0x1F);
  const LONG w = 40, h = 6;
  IDirectDrawSurface7* src = offscreen(dd, w, h, DDSCAPS_SYSTEMMEMORY, &pf);
  // The cut-off columns get a colour of their own: if clipping moved the destination without also
  // skipping source columns, red would show at column 0.
  RECT first{0, 0, 10, h}, rest{10, 0, w, h};
  fill(src, 0xF800, &first);  // the 10 columns the clip cuts off
  fill(src, 0x07E0, &rest);
  // The destination spans client columns -10 to 29, so 30 columns stay visible: w - 11 = 29 is the
  // last one written and w - 10 = 30 the first untouched. Rows 2 to 7 are covered.
  RECT dst{origin.x - 10, origin.y + 2, origin.x - 10 + w, origin.y + 2 + h};
  ASSERT_EQ(primary->Blt(&dst, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);

  auto at = [&](int x, int y) { return client.data[y * client.pitch + x]; };
  for (int y = 2; y < 2 + h; ++y) {
    EXPECT_EQ(at(0, y), 0x0000FF00u) << "row " << y << ": first visible pixel, unused byte zero";
    EXPECT_EQ(at(w - 11, y), 0x0000FF00u) << "row " << y << ": last pixel of the row";
    EXPECT_EQ(at(w - 10, y), 0xAA010203u) << "row " << y << ": right of the row, untouched";
  }
  EXPECT_EQ(at(0, 1), 0xAA010203u);
  EXPECT_EQ(at(0, 2 + h), 0xAA010203u);

  src->Release();
  t.release();
}

TEST_F(Surfaces, BlitConvertsBetweenFormatsBothWays) {
  struct Case {
    DDPIXELFORMAT from, to;
    DWORD in, out;
  };
  const DDPIXELFORMAT p565 = rgb(16, 0xF800, 0x7E0, 0x1F), p555 = rgb(16, 0x7C00, 0x3E0, 0x1F),
                      x888 = rgb(32, 0xFF0000, 0xFF00, 0xFF), p4444 = rgb(16, 0xF00, 0xF0, 0xF, 0xF000);
  // Narrowing drops low bits: 0x80FF40 gives red 16, green 63 and blue 8, packed as 0x8000 | 0x7E0
  // | 0x8 = 0x87E8. Widening has to reach full scale, so a 5-bit 31 becomes 255, or 63 in a 6-bit
  // green, and a 4-bit 8 becomes 0x88. The alpha of 0xF0F8 does not reach the colour.
  const Case cases[] = {
      {p565, x888, 0xF81F, 0xFF00FF},  {p565, x888, 0x07E0, 0x00FF00}, {x888, p565, 0x80FF40, 0x87E8},
      {p555, p565, 0x7FFF, 0xFFFF},     {x888, p555, 0x0808F8, 0x043F}, {p4444, x888, 0xF0F8, 0x00FF88},
  };
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  for (const Case& c : cases) {
    IDirectDrawSurface7* a = offscreen(dd, 4, 4, DDSCAPS_SYSTEMMEMORY, &c.from);
    IDirectDrawSurface7* b = offscreen(dd, 4, 4, DDSCAPS_SYSTEMMEMORY, &c.to);
    fill(a, c.in);
    // Null rectangles stand for the whole of each surface. Both are 4x4, so the result depends on
    // the conversion alone, with no scaling.
    ASSERT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // For a 32-bit target the unused top byte is left out of the comparison.
    const DWORD got = pixel(b, 2, 2) & (c.to.dwRGBBitCount == 16 ? 0xFFFF : 0xFFFFFF);
    EXPECT_EQ(got, c.out) << std::hex << c.in;
    b->Release();
    a->Release();
  }
  dd->Release();
}

TEST_F(Surfaces, BlitRejectsRectanglesOutsideEitherSurface) {
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  IDirectDrawSurface7* a = offscreen(dd, 8, 8, DDSCAPS_SYSTEMMEMORY);
  IDirectDrawSurface7* b = offscreen(dd, 8, 8, DDSCAPS_SYSTEMMEMORY);
  // One column too wide, a negative left edge, zero width, and right and bottom before left and
  // top. Each is tried as destination and as source, since both sides are checked against their
  // own surface.
  RECT bad[] = {{0, 0, 9, 8}, {-1, 0, 4, 4}, {4, 4, 4, 6}, {5, 5, 2, 2}};
  for (RECT& r : bad) {
    EXPECT_EQ(b->Blt(&r, a, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(b->Blt(nullptr, a, &r, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  }
  // With no source and no flag asking for a fill there is nothing to draw, which is a parameter
  // error and not a rectangle error.
  EXPECT_EQ(b->Blt(nullptr, nullptr, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPARAMS);
  b->Release();
  a->Release();
  dd->Release();
}

TEST_F(Surfaces, DeactivationLosesVideoSurfacesUntilRestoredAfterReactivation) {
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                          DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
  d.dwBackBufferCount = 1;
  IDirectDrawSurface7* front = create(dd, d);
  DDSCAPS2 bc{DDSCAPS_BACKBUFFER, 0, 0, {0}};
  IDirectDrawSurface7* back = nullptr;
  ASSERT_EQ(front->GetAttachedSurface(&bc, &back), DD_OK);
  // This surface and the managed texture are the counterexamples: neither depends on video memory
  // that the application must restore, so both have to survive the deactivation.
  IDirectDrawSurface7* sys = offscreen(dd, 16, 16, DDSCAPS_SYSTEMMEMORY);
  DDSURFACEDESC2 td = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD, 16, 16);
  td.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  IDirectDrawSurface7* managed = create(dd, td);
  EXPECT_EQ(dd->TestCooperativeLevel(), DD_OK);

  std::string error;
  // The number in front of each script entry is the frame it is due at: the deactivation is due at
  // once, the activation after one frame has been presented. The message loops below let the
  // window receive them.
  ASSERT_TRUE(win32::observe::set_input_script("0 deactivate\n1 activate\n", &error)) << error;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

  EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_NOEXCLUSIVEMODE);
  EXPECT_EQ(front->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(back->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  // Restoring is refused while the application is inactive, so a caller has to wait for
  // TestCooperativeLevel to succeed first.
  EXPECT_EQ(front->Restore(), DDERR_WRONGMODE);
  // A failed Lock must not write to the caller's description; dwFlags still zero afterwards is the
  // sign of that.
  DDSURFACEDESC2 untouched{};
  untouched.dwSize = sizeof untouched;
  EXPECT_EQ(back->Lock(nullptr, &untouched, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(untouched.dwFlags, 0u);
  EXPECT_EQ(sys->IsLost(), DD_OK);
  EXPECT_EQ(managed->IsLost(), DD_OK);

  // The frame is presented through the host because Flip fails on a lost surface and could not
  // move the script on.
  win32::host::present_client(hwnd);  // one frame on: the script reactivates
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_EQ(dd->TestCooperativeLevel(), DD_OK);
  EXPECT_EQ(front->IsLost(), DDERR_SURFACELOST) << "lost until restored";
  // Getting the mode back does not restore surfaces by itself. One Restore on the front covers the
  // chain, so the back buffer is not restored separately.
  ASSERT_EQ(front->Restore(), DD_OK);
  EXPECT_EQ(back->IsLost(), DD_OK) << "the front brings its back buffers";
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);

  managed->Release();
  sys->Release();
  back->Release();
  front->Release();
  dd->Release();
}

// The real desktop's watcher reports a change through the same call as a script: a windowed
// DirectDraw's surfaces are lost and its mode is wrong until it is set up again.
TEST_F(Surfaces, DesktopChangeLosesAWindowsSurfacesAndMakesTheModeWrong) {
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  IDirectDrawSurface7* primary = create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE));
  // Not placed in system memory, so the desktop change takes it along with the primary.
  IDirectDrawSurface7* back = offscreen(dd, 32, 32, DDSCAPS_3DDEVICE);
  ASSERT_EQ(dd->TestCooperativeLevel(), DD_OK);

  win32::host::display_mode_changed(800, 600, 16);

  EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(back->IsLost(), DDERR_SURFACELOST);
  // A different code from the one seen after losing exclusive mode: here the desktop no longer
  // matches the mode the surfaces were made for.
  EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_WRONGMODE);
  back->Release();
  primary->Release();
  dd->Release();
}

TEST_F(Surfaces, LeavingExclusiveModeLosesTheChainAndAttachedDepthStaysLostUntilItsOwnRestore) {
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(dd->SetDisplayMode(800, 600, 32, 0, 0), DD_OK);
  EXPECT_TRUE(win32::host::in_fullscreen());
  // A size that is not an available mode is refused.
  EXPECT_EQ(dd->SetDisplayMode(801, 600, 32, 0, 0), DDERR_INVALIDMODE);
  IDirectDrawSurface7* primary = create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE));
  IDirectDrawSurface7* z = zbuffer(dd, 800, 600);
  // The attachment gives the primary its own reference to the depth buffer, and the same buffer
  // cannot be attached twice.
  ASSERT_EQ(primary->AddAttachedSurface(z), DD_OK);
  EXPECT_EQ(primary->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);

  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  EXPECT_FALSE(win32::host::in_fullscreen()) << "a normal level gives the desktop back";
  EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(z->IsLost(), DDERR_SURFACELOST);
  // Unlike the back buffers of a flip chain, an attached depth buffer was created on its own and
  // is not restored with the primary.
  EXPECT_EQ(primary->Restore(), DD_OK);
  EXPECT_EQ(z->IsLost(), DDERR_SURFACELOST);
  // Brings back what is still lost, and accepts that the primary has been restored already.
  EXPECT_EQ(dd->RestoreAllSurfaces(), DD_OK);
  EXPECT_EQ(z->IsLost(), DD_OK);

  // Detaching drops the primary's reference, so the Release below gives up the one from creation.
  ASSERT_EQ(primary->DeleteAttachedSurface(0, z), DD_OK);
  EXPECT_EQ(primary->DeleteAttachedSurface(0, z), DDERR_SURFACENOTATTACHED);
  z->Release();
  primary->Release();
  dd->Release();
}

TEST_F(Surfaces, ExclusiveAgainOnTheSameWindowResumesTheModeSoTheSurfacesRestore) {
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  IDirectDrawSurface7* primary = create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE));
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  EXPECT_FALSE(win32::host::in_fullscreen());
  // There is no second SetDisplayMode: the object remembers 640x480 at 16 bits and sets it again,
  // so the primary fits the mode and can be restored.
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  EXPECT_TRUE(win32::host::in_fullscreen());
  int w = 0, h = 0, bpp = 0;
  win32::host::desktop_mode(&w, &h, &bpp);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(bpp, 16);
  EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(primary->Restore(), DD_OK);
  primary->Release();
  dd->Release();
  // The object still held exclusive mode when it was released, so the release itself has to leave
  // full screen.
  EXPECT_FALSE(win32::host::in_fullscreen()) << "the last release gives the desktop back";
}

TEST_F(Surfaces, ScriptedLossFromTheProfileHitsVideoSurfacesAfterThatFrame) {
  std::string error;
  // Names the second presented frame as the one that loses the surfaces, which is why the first
  // flip leaves the front intact.
  ASSERT_TRUE(machine::load_profile_text(R"({"surface_loss": [2]})", &error)) << error;
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                          DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
  d.dwBackBufferCount = 1;
  IDirectDrawSurface7* front = create(dd, d);
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(front->IsLost(), DD_OK);
  // The flip that triggers the loss still succeeds; the loss shows only when the surface is asked
  // afterwards.
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(front->IsLost(), DDERR_SURFACELOST);
  // Exclusive mode was never given up, so the surface can be restored at once.
  EXPECT_EQ(front->Restore(), DD_OK);
  front->Release();
  dd->Release();
}

TEST_F(Surfaces, ReferenceCountsFollowEveryInterfaceThatHoldsAnObject) {
  IDirectDraw7* dd = create_dd();
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  IDirect3D7* d3d = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), DD_OK);
  IDirectDrawSurface7* rt = offscreen(dd, 32, 32, DDSCAPS_3DDEVICE);
  IDirectDrawSurface7* z = zbuffer(dd, 32, 32);
  ASSERT_EQ(rt->AddAttachedSurface(z), DD_OK);
  // Creation gave one reference and the attachment a second, so giving up ours leaves 1. From here
  // on the buffer lives as long as the render target does.
  EXPECT_EQ(z->Release(), 1u) << "the render target holds its depth buffer";
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
  IDirect3DDevice7* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRefDevice, rt, &dev), D3D_OK);
  DDSURFACEDESC2 td = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 8, 8);
  IDirectDrawSurface7* tex = create(dd, td);
  ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
  IDirectDrawSurface7* got = nullptr;
  ASSERT_EQ(dev->GetTexture(0, &got), D3D_OK);
  EXPECT_EQ(got, tex);
  // Creation, SetTexture and GetTexture make three references; this release leaves the device's
  // and the one from creation.
  EXPECT_EQ(got->Release(), 2u) << "bound, and ours";
  EXPECT_EQ(ddraw::live::count(ddraw::live::DEVICE), 1);

  // Release in an order the framework never uses: the DirectDraw object first.
  EXPECT_GT(dd->Release(), 0u) << "surfaces and Direct3D keep it alive";
  EXPECT_EQ(ddraw::live::count(ddraw::live::DIRECTDRAW), 1);
  // The device's texture binding is the one reference left, so the texture outlives this release.
  EXPECT_EQ(tex->Release(), 1u);
  EXPECT_EQ(rt->Release(), 1u) << "the device holds its render target";
  clipper->Release();
  d3d->Release();
  // The end of the chain: the device lets go of the texture and the render target, the render
  // target lets go of its depth buffer, and with them goes the last hold on DirectDraw. The live
  // total then has to be zero.
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(ddraw::live::total(), 0) << ddraw::live::describe();
}

TEST_F(Surfaces, CreateSurfaceRefusesBadRequestsAndLeavesNothingBehind) {
  IDirectDraw7* dd = create_dd();
  DDSURFACEDESC2 plain = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 8, 8);
  // The same request is valid once a level is set, so the missing cooperative level is the only
  // thing that can fail here.
  EXPECT_EQ(create(dd, plain, DDERR_NOCOOPERATIVELEVELSET), nullptr);
  ASSERT_EQ(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  struct Case {
    DDSURFACEDESC2 d;
    HRESULT hr;
  };
  DDSURFACEDESC2 no_size = desc(DDSD_CAPS, DDSCAPS_OFFSCREENPLAIN);
  // At 4 bytes a pixel this would be 40000000000 bytes, far more than 32 bits can count. It must
  // be refused as a bad parameter before a wrapped size could pass for a small one.
  DDSURFACEDESC2 huge = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 100000, 100000);
  DDSURFACEDESC2 both = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT,
                             DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY, 8, 8);
  DDSURFACEDESC2 z_without_format = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_ZBUFFER, 8, 8);
  DDSURFACEDESC2 odd_format = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_TEXTURE, 8, 8);
  // Masks of 4, 4 and 8 bits fill the 16 bits without overlap, yet they match no format that
  // textures support.
  odd_format.ddpfPixelFormat = rgb(16, 0xF000, 0x0F00, 0x00FF);
  // Copied from the valid request so that dwSize is the only difference.
  DDSURFACEDESC2 bad_size = plain;
  bad_size.dwSize = 108;
  const Case cases[] = {{no_size, DDERR_INVALIDPARAMS},          {huge, DDERR_INVALIDPARAMS},
                        {both, DDERR_INVALIDCAPS},                {z_without_format, DDERR_INVALIDPIXELFORMAT},
                        {odd_format, DDERR_INVALIDPIXELFORMAT},   {bad_size, DDERR_INVALIDPARAMS}};
  for (const Case& c : cases) EXPECT_EQ(create(dd, c.d, c.hr), nullptr);
  IDirectDrawSurface7* primary = create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE));
  // The first primary has to be alive at this point, as it is what makes the second one fail.
  EXPECT_EQ(create(dd, desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE), DDERR_PRIMARYSURFACEALREADYEXISTS), nullptr);
  primary->Release();
  // One DirectDraw object and a total of one together mean that nothing else is left, so no
  // refused request kept a partly built surface.
  EXPECT_EQ(ddraw::live::count(ddraw::live::DIRECTDRAW), 1);
  EXPECT_EQ(ddraw::live::total(), 1);
  dd->Release();
}

TEST_F(Surfaces, OnlyOneObjectHoldsExclusiveModeAndOthersSeeIt) {
  IDirectDraw7* a = create_dd();
  IDirectDraw7* b = create_dd();
  ASSERT_EQ(a->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  // Exclusive mode belongs to the object, not the window: naming the same window does not help the
  // second one.
  EXPECT_EQ(b->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_EXCLUSIVEMODEALREADYSET);
  ASSERT_EQ(b->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
  // An object at the normal level learns from this call that another one holds the screen.
  EXPECT_EQ(b->TestCooperativeLevel(), DDERR_EXCLUSIVEMODEALREADYSET);
  // Releasing the owner is enough to free exclusive mode, without going back to the normal level
  // first.
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(b->TestCooperativeLevel(), DD_OK);
  // The mode is free now, but this object is still at the normal level and may not change to a
  // 16-bit display.
  EXPECT_EQ(b->SetDisplayMode(640, 480, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
  b->Release();
}

}  // namespace
}  // namespace ddtest
