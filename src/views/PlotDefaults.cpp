/*
 * Holds one shared set of plot colours, created on first use; plotDefaults() returns a copy that
 * later calls leave unchanged.
 */
#include "views/PlotDefaults.h"

namespace lucivolt {

namespace {
PlotDefaults& current() {
    static PlotDefaults defaults;
    return defaults;
}
} // namespace

void setPlotDefaults(const QColor& background, const QColor& foreground) {
    current().background = background;
    current().foreground = foreground;
}

PlotDefaults plotDefaults() {
    return current();
}

} // namespace lucivolt
