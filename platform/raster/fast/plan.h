// What the fast rasteriser may do beyond the plain pipeline, chosen once a draw state.
//
// SWITCHES: the one table of its optimisations, each behind a switch, so that what one buys
// can be measured and the pictures it leaves compared with the reference. The rasteriser,
// the differential tests and raster_bench --without all read it; a new optimisation is a row
// here and the file the row names. All are on unless a test or benchmark turns one off; none
// changes a pixel.
//
// Plan: for each distinct draw state, worked out once when the state is recorded (plan.cpp),
// the path its triangles take and which optimisations may apply to them; the tile kernels
// then ask only what a triangle or a tile adds (one q, full coverage, the depth bound).
#pragma once

#include <cstdint>
#include <string_view>

namespace raster::fast {

enum Switch : uint32_t {
  SWITCH_REDRAWN = 1u << 0,
  SWITCH_SEPARABLE = 1u << 1,
  SWITCH_DEFERRED = 1u << 2,
  SWITCH_DEPTH_BOUND = 1u << 3,
  SWITCH_LATE_RECIPROCALS = 1u << 4,
  SWITCH_FLAT_WHEN_FLAT = 1u << 5,
  SWITCH_UNREAD_PLANES = 1u << 6,
  SWITCH_PREFETCH_TILES = 1u << 7,
  SWITCH_PACED_ALONE = 1u << 8,
  SWITCH_LAYER_ROWS = 1u << 9,
  SWITCH_RECTANGLES = 1u << 10,
  SWITCH_PACKED_COLOUR = 1u << 11,
};

struct SwitchRow {
  Switch bit;
  const char* name;  // as --without and the tests' variants spell it
  const char* file;  // where it is done, under platform/raster/fast/
  const char* why;
};

inline constexpr SwitchRow SWITCHES[] = {
    {SWITCH_REDRAWN, "redrawn", "kernel/redrawn.h", "layers and clears that a later opaque layer redraws left out"},
    {SWITCH_SEPARABLE, "separable", "kernel/background_layer.h",
     "a magnified, unrotated texture over a triangle of one q: texels found once a column and a row"},
    {SWITCH_DEFERRED, "deferred", "kernel/deferred.h",
     "opaque draws depth first, colour last: hidden pixels never shaded"},
    {SWITCH_DEPTH_BOUND, "depth_bound", "kernel/depth_bound.h",
     "4 x 4 blocks behind the stored depth turned away whole"},
    {SWITCH_LATE_RECIPROCALS, "late_reciprocals", "kernel/coverage.h",
     "1 / a of the edges worked out where a row's span is looked for, not for every triangle set up"},
    {SWITCH_FLAT_WHEN_FLAT, "flat_when_flat", "planes.cpp", "flat-shading colours worked out for flat draws only"},
    {SWITCH_UNREAD_PLANES, "unread_planes", "planes.cpp", "specular planes left at zero where no step reads them"},
    {SWITCH_PREFETCH_TILES, "prefetch_tiles", "frame.cpp",
     "the next tile's target and depth lines fetched while a tile draws"},
    {SWITCH_PACED_ALONE, "paced_alone", "frame.cpp",
     "at the blank, a frame that costs little drawn on the calling thread alone"},
    {SWITCH_LAYER_ROWS, "layer_rows", "kernel/layer_rows.h",
     "a layer's rows over a tile by a loop compiled for the common target and depth layouts"},
    {SWITCH_RECTANGLES, "rectangles", "kernel/rectangles.h",
     "a rectangle's two triangles of the same planes drawn as one box"},
    {SWITCH_PACKED_COLOUR, "packed_colour", "kernel/deferred.h",
     "the sixteen-lane deferred colour pass packs pixels of groups a triangle does not own whole"},
};

inline constexpr uint32_t ALL_SWITCHES = [] {
  uint32_t all = 0;
  for (const SwitchRow& r : SWITCHES) all |= r.bit;
  return all;
}();

// The row of that name; nullptr when there is none.
constexpr const SwitchRow* find_switch(std::string_view name) {
  for (const SwitchRow& r : SWITCHES)
    if (name == r.name) return &r;
  return nullptr;
}

// The path a draw state's triangles take through a tile. A triangle that lacks what its
// path asks of it (one q for a layer, a q that varies for deferring) takes the one its q
// allows: deferred where the plan may defer, else generic.
// Each but the deferred one has a file under kernel/paths/, with a whole-tile and an edge
// entry; kernel/triangle.h chooses between them and dispatches to the path.
enum class Path : uint8_t {
  GENERIC,           // every step behind its flag, group by group (paths/generic.h)
  DEFERRED_OPAQUE,   // depth first, colour last (kernel/deferred.h); a triangle of one q takes GENERIC
  BACKGROUND_LAYER,  // a magnified texture over one diffuse, fog and depth (paths/background_layer.h)
  BLENDED_LAYER,     // the same blended source alpha over the target, as a text window's panel
                     // (paths/blended_layer.h)
};
const char* path_name(Path path);

struct Plan {
  Path path = Path::GENERIC;
  // Of the optimisations a state decides (SWITCH_DEFERRED, SWITCH_SEPARABLE,
  // SWITCH_LAYER_ROWS, SWITCH_REDRAWN: it may stand for what it redraws, SWITCH_RECTANGLES),
  // those its triangles may take, the switches in use already applied; each still asks what
  // its triangle or tile adds. The others do not depend on the state: the kernels read them
  // from TileJob::switches.
  uint32_t may = 0;
  uint8_t layout = 0;      // the target's, when compiled for: 4 X8R8G8B8, 2 R5G6B5, 0 another
  uint8_t rows_depth = 0;  // under SWITCH_LAYER_ROWS: the depth bytes a layer's rows write
  // Under SWITCH_REDRAWN: replaces colour and depth wherever it draws, when its triangles
  // lie at one depth (kernel/redrawn.h).
  bool opaque_layer = false;
  bool operator==(const Plan&) const = default;
};

struct DrawState;
// The plan of a draw state whose every other field is derived (draw_state.cpp).
Plan plan_for(const DrawState& ds, uint32_t switches);

}  // namespace raster::fast
