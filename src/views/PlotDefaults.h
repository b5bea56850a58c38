#pragma once

#include <QColor>

namespace lucivolt {

// Colours that every plot made afterwards starts with. The tab container sets them (white
// background, black foreground) before it builds the tabs.
struct PlotDefaults {
    QColor background = Qt::white;
    QColor foreground = Qt::black;
};

void setPlotDefaults(const QColor& background, const QColor& foreground);
PlotDefaults plotDefaults();

} // namespace lucivolt
