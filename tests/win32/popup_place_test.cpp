// Where a menu's popup goes on the screen, and what a popup taller than the screen shows.
#include <gtest/gtest.h>

#include "platform/win32/backend/sdl/popup_place.h"

using win32::sdl::Box;
using win32::sdl::place_popup;
using win32::sdl::Scroll;

TEST(PopupPlace, HangsBelowItsItemWhereItFitsElseAboveElseScrolls) {
  const Box screen{0, 0, 1024, 768};
  struct Case {
    const char* what;
    Box anchor;
    int w, h;
    Box want;
    bool scrolls;
  } cases[] = {
      {"below", {100, 144, 60, 20}, 200, 300, {100, 164, 200, 300}, false},
      {"shifted left at the right edge", {950, 144, 60, 20}, 200, 300, {824, 164, 200, 300}, false},
      {"above when the screen ends below", {100, 700, 60, 20}, 200, 300, {100, 400, 200, 300}, false},
      // 448 below, 300 above: neither side, but the screen holds all of it
      {"against the bottom when neither side holds it", {100, 300, 60, 20}, 200, 500, {100, 268, 200, 500}, false},
      {"taller than the screen: the larger side below", {100, 144, 60, 20}, 200, 1200, {100, 164, 200, 604}, true},
      {"taller than the screen: the larger side above", {100, 600, 60, 20}, 200, 1200, {100, 0, 200, 600}, true},
      {"wider than the screen: from its left edge", {100, 144, 60, 20}, 1100, 300, {0, 164, 1100, 300}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = place_popup(c.w, c.h, c.anchor, screen);
    EXPECT_EQ(p.box.x, c.want.x);
    EXPECT_EQ(p.box.y, c.want.y);
    EXPECT_EQ(p.box.w, c.want.w);
    EXPECT_EQ(p.box.h, c.want.h);
    EXPECT_EQ(p.scrolls, c.scrolls);
  }
}

TEST(PopupPlace, KeepsToAWorkAreaThatDoesNotStartAtTheOrigin) {
  const Box work{0, 30, 800, 570};  // a panel takes the top 30 rows
  auto p = place_popup(200, 2000, {700, 200, 60, 20}, work);
  EXPECT_EQ(p.box.x, 600);
  EXPECT_EQ(p.box.y, 220);
  EXPECT_EQ(p.box.bottom(), 600);
  EXPECT_TRUE(p.scrolls);
  p = place_popup(200, 2000, {700, 500, 60, 20}, work);
  EXPECT_EQ(p.box.y, 30);
  EXPECT_EQ(p.box.bottom(), 500);
}

TEST(PopupScroll, StopsAtBothEndsAndBringsAnItemIntoViewByTheLeastMove) {
  Scroll s{0, 100, 1000};
  s.by(-50);
  EXPECT_EQ(s.offset, 0);
  s.by(5000);
  EXPECT_EQ(s.offset, 900);
  s.show(100, 122);  // above the view: it becomes the top
  EXPECT_EQ(s.offset, 100);
  s.show(150, 172);  // already in view: nothing moves
  EXPECT_EQ(s.offset, 100);
  s.show(300, 322);  // below the view: its bottom becomes the view's
  EXPECT_EQ(s.offset, 222);
  s.show(978, 1000);  // the last item
  EXPECT_EQ(s.offset, 900);
  Scroll small{0, 100, 60};  // everything in view: never scrolls
  small.by(40);
  small.show(40, 60);
  EXPECT_EQ(small.offset, 0);
}
