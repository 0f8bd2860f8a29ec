// The plan of a draw state: the path the state's triangles take and the optimisations that
// may apply to them, for the program's kinds of draws, a table of states.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/raster/fast/draw_state.h"
#include "platform/raster/fast/plan.h"
#include "bench/scene/scene.h"

namespace {

using namespace raster;
using namespace raster::fast;

// A textured stage as the program's background and models use it: MODULATE(TEXTURE,
// DIFFUSE), alpha from the diffuse colour.
State textured(const Image& texture, uint32_t filter) {
  State s;
  s.stages[0].colorop = TOP_MODULATE;
  s.stages[0].colorarg1 = TA_TEXTURE;
  s.stages[0].colorarg2 = TA_DIFFUSE;
  s.stages[0].alphaop = TOP_SELECTARG2;
  s.stages[0].alphaarg2 = TA_DIFFUSE;
  s.stages[0].magfilter = s.stages[0].minfilter = filter;
  s.stages[0].texture = texture;
  return s;
}

// The two masks need not cover every switch. A bit in neither of them is left open, apart from the
// general check that a disabled switch never appears in the plan.
struct Case {
  const char* what;
  State state;
  Format target;
  uint32_t switches;
  Path path;
  uint32_t may;   // these bits set
  uint32_t not_;  // these bits clear
  bool opaque_layer;
};

TEST(PlanTest, PathAndOptimisationsOfEachKindOfState) {
  // The states below hold only the image descriptions, so these surfaces must live until the last
  // case has run.
  const scene::Surface tex = scene::make_surface(64, 64, Format::X8R8G8B8);
  const scene::Surface alpha_tex = scene::make_surface(64, 64, Format::A8R8G8B8);
  const scene::Surface odd_tex = scene::make_surface(24, 40, Format::X8R8G8B8);

  // The depth test is on but passes whatever is stored. Together with the linear filter and the
  // power-of-two texture this is the state expected to take the background path.
  State background = textured(tex.image, TFILTER_LINEAR);
  background.zenable = true;
  background.zfunc = CMP_ALWAYS;
  // Unlike the background, this keeps the default depth comparison and uses point filtering, so it
  // is expected on the deferred path without the separable optimisation.
  State model = textured(tex.image, TFILTER_POINT);
  model.zenable = true;
  State panel = textured(alpha_tex.image, TFILTER_LINEAR);
  panel.stages[0].alphaop = TOP_SELECTARG1;  // the texture's alpha
  panel.alphablendenable = true;
  panel.srcblend = BLEND_SRCALPHA;
  panel.destblend = BLEND_INVSRCALPHA;
  // The variants are copies, so each base state must be complete before it is copied; a later
  // change to panel would not reach this one.
  State tested_panel = panel;
  tested_panel.zenable = true;  // LESSEQUAL: the rows would read the old depth
  // With the alpha test on, the model is expected to lose deferral and fall back to the generic
  // path.
  State alpha_tested = model;
  alpha_tested.alphatestenable = true;
  // Specular alone moves the background to the deferred path: separable sampling may still apply,
  // the layer rows may not.
  State specular = background;
  specular.specularenable = true;
  State odd = textured(odd_tex.image, TFILTER_LINEAR);  // no power-of-two sizes: no window
  // Blending stays on, but with both factors ONE it is no longer the source-alpha mix of the
  // panel, so the generic path is expected.
  State added = panel;
  added.srcblend = BLEND_ONE;
  added.destblend = BLEND_ONE;

  const uint32_t ALL = ALL_SWITCHES;
  // Rows that differ in one switch show what depends on it. Turning off REDRAWN also clears
  // opaque_layer, while turning off RECTANGLES leaves it set; turning off SEPARABLE moves the
  // background to the deferred path.
  const Case cases[] = {
      {"background", background, Format::X8R8G8B8, ALL, Path::BACKGROUND_LAYER,
       SWITCH_SEPARABLE | SWITCH_LAYER_ROWS | SWITCH_DEFERRED | SWITCH_REDRAWN | SWITCH_RECTANGLES, 0, true},
      {"background without the redrawn switch", background, Format::X8R8G8B8, ALL & ~SWITCH_REDRAWN,
       Path::BACKGROUND_LAYER, SWITCH_SEPARABLE | SWITCH_LAYER_ROWS, SWITCH_REDRAWN, false},
      {"background without the rectangles switch", background, Format::X8R8G8B8, ALL & ~SWITCH_RECTANGLES,
       Path::BACKGROUND_LAYER, SWITCH_SEPARABLE | SWITCH_REDRAWN, SWITCH_RECTANGLES, true},
      {"background on 565", background, Format::R5G6B5, ALL, Path::BACKGROUND_LAYER,
       SWITCH_SEPARABLE | SWITCH_LAYER_ROWS, 0, true},
      {"background on 1555: no rows compiled for it", background, Format::X1R5G5B5, ALL, Path::BACKGROUND_LAYER,
       SWITCH_SEPARABLE, SWITCH_LAYER_ROWS, true},
      {"background without the separable switch", background, Format::X8R8G8B8, ALL & ~SWITCH_SEPARABLE,
       Path::DEFERRED_OPAQUE, SWITCH_DEFERRED, SWITCH_SEPARABLE, true},
      {"background with specular", specular, Format::X8R8G8B8, ALL, Path::DEFERRED_OPAQUE,
       SWITCH_SEPARABLE | SWITCH_DEFERRED, SWITCH_LAYER_ROWS, true},
      {"model", model, Format::X8R8G8B8, ALL, Path::DEFERRED_OPAQUE, SWITCH_DEFERRED,
       SWITCH_SEPARABLE | SWITCH_LAYER_ROWS, true},
      {"model without the deferred switch", model, Format::X8R8G8B8, ALL & ~SWITCH_DEFERRED, Path::GENERIC, 0,
       SWITCH_DEFERRED, true},
      {"alpha-tested model", alpha_tested, Format::X8R8G8B8, ALL, Path::GENERIC, 0, SWITCH_DEFERRED, false},
      {"text panel", panel, Format::X8R8G8B8, ALL, Path::BLENDED_LAYER,
       SWITCH_SEPARABLE | SWITCH_LAYER_ROWS | SWITCH_RECTANGLES, SWITCH_DEFERRED | SWITCH_REDRAWN, false},
      {"depth-tested text panel", tested_panel, Format::X8R8G8B8, ALL, Path::BLENDED_LAYER, SWITCH_SEPARABLE,
       SWITCH_DEFERRED | SWITCH_LAYER_ROWS, false},
      {"additive panel", added, Format::X8R8G8B8, ALL, Path::GENERIC, SWITCH_SEPARABLE,
       SWITCH_DEFERRED | SWITCH_LAYER_ROWS, false},
      {"texture of other sizes", odd, Format::X8R8G8B8, ALL, Path::GENERIC, 0,
       SWITCH_SEPARABLE | SWITCH_LAYER_ROWS | SWITCH_DEFERRED, false},
  };
  for (const Case& c : cases) {
    const scene::Surface target = scene::make_surface(128, 96, c.target);
    const scene::Surface depth = scene::make_surface(128, 96, Format::Z16);
    DrawCall call;
    call.state = c.state;
    call.target = target.image;
    call.depth = depth.image;
    // Fresh for every case, so no texture or fog data derived for one row can influence the next.
    Textures textures;
    Fogs fogs;
    DrawState ds;
    // The plan is made from the derived state, not from the call, so derive() has to run first.
    derive(call, textures, fogs, ds);
    const Plan p = plan_for(ds, c.switches);
    // Compared as text, so that a failure prints the names of both paths.
    EXPECT_EQ(std::string(path_name(p.path)), path_name(c.path)) << c.what;
    // Checks for a subset: further bits in the plan do not fail here, which is why unwanted ones
    // are listed in not_.
    EXPECT_EQ(p.may & c.may, c.may) << c.what;
    EXPECT_EQ(p.may & c.not_, 0u) << c.what;
    EXPECT_EQ(p.may & ~c.switches, 0u) << c.what << ": a switch that is off never applies";
    EXPECT_EQ(p.opaque_layer, c.opaque_layer) << c.what;
  }
}

// A newcomer goes from the table to the file: each row names one that is there, and no two
// rows share a name.
TEST(PlanTest, EverySwitchNamesItsFile) {
  // Built from the source folder set at compile time, so the test does not depend on the directory
  // it is started from.
  const std::filesystem::path fast = std::filesystem::path(TF_SOURCE_DIR) / "platform/raster/fast";
  for (const SwitchRow& r : SWITCHES) {
    EXPECT_TRUE(std::filesystem::is_regular_file(fast / r.file)) << r.name << ": " << r.file;
    // Compares addresses, not contents: if two rows had the same name, the lookup could return
    // only one of them and the other row would fail.
    EXPECT_EQ(find_switch(r.name), &r) << r.name;
  }
}

}  // namespace
