// The fog table: the factor of EXP and EXP2 (raster::fog_factor, ../fog.h) sampled over the
// depths where it is above half a step, read with linear interpolation, as fog hardware
// did. LINEAR is a straight line already, so it is computed, not looked up.
#include <algorithm>
#include <cmath>

#include "platform/raster/fast/draw_state.h"
#include "platform/raster/fog.h"

namespace raster::fast {

FogKey fog_key(const State& s) {
  return {s.fogtablemode, s.fog_on_w, s.fogstart, s.fogend, s.fogdensity, s.fogcolor & 0x00FFFFFFu};
}

void build_fog(Fog& fog, const State& s) {
  static_cast<FogKey&>(fog) = fog_key(s);
  fog.colour[0] = static_cast<float>((s.fogcolor >> 16) & 0xFF) / 255.0f;
  fog.colour[1] = static_cast<float>((s.fogcolor >> 8) & 0xFF) / 255.0f;
  fog.colour[2] = static_cast<float>(s.fogcolor & 0xFF) / 255.0f;
  fog.linear_scale = s.fogend != s.fogstart ? 1.0f / (s.fogend - s.fogstart) : 0.0f;
  fog.use_table = false;
  if (fog.mode != FOG_EXP && fog.mode != FOG_EXP2) return;
  const double k = s.fogdensity;
  if (!(k > 0.0) || !std::isfinite(k)) return;
  // Past this depth the factor is below 1/1024 and the table ends at 0.
  const double reach = fog.mode == FOG_EXP ? std::log(1024.0) / k : std::sqrt(std::log(1024.0)) / k;
  if (!std::isfinite(reach) || reach <= 0.0) return;
  fog.table_origin = 0.0f;
  fog.table_scale = static_cast<float>(FOG_TABLE_SIZE / reach);
  for (int i = 0; i <= FOG_TABLE_SIZE; ++i)
    fog.table[i] = static_cast<float>(raster::fog_factor(fog.mode, reach * i / FOG_TABLE_SIZE, 0, 0, k));
  fog.table[FOG_TABLE_SIZE] = 0.0f;
  // Keep the table only where interpolation stays well inside a step of the formula.
  double worst = 0.0;
  for (int i = 0; i < FOG_TABLE_SIZE; ++i) {
    const double d = reach * (i + 0.5) / FOG_TABLE_SIZE;
    const double lerp = 0.5 * (static_cast<double>(fog.table[i]) + fog.table[i + 1]);
    worst = std::max(worst, std::fabs(lerp - raster::fog_factor(fog.mode, d, 0, 0, k)));
  }
  fog.use_table = worst < 1.0 / 1024.0;
}

}  // namespace raster::fast
