/*
 * Sums flush and present milliseconds in one unlocked process-wide record, which totals() hands
 * out as a copy.
 */
#include "platform/ddraw/timing.h"

namespace ddraw::timing {
namespace {

Totals g_totals;

}  // namespace

Totals totals() { return g_totals; }

void add_flush(double setup_ms, double raster_ms) {
  g_totals.setup_ms += setup_ms;
  g_totals.raster_ms += raster_ms;
}

void add_present(double ms) { g_totals.present_ms += ms; }

}  // namespace ddraw::timing
