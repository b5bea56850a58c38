#include "files/LifetimeSummary.h"

#include "files/FileFunctions.h"

namespace lucivolt {

namespace {

QVariant figureCell(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace

const QStringList& lifetimeSummaryHeader() {
    static const QStringList header{
        QStringLiteral("Pixel"),    QStringLiteral("L0 (cd/m^2)"),
        QStringLiteral("LT95 (h)"), QStringLiteral("LT90 (h)"),
        QStringLiteral("LT80 (h)"), QStringLiteral("LT70 (h)"),
        QStringLiteral("LT50 (h)"), QStringLiteral("LT50 projected (h)"),
        QStringLiteral("Tau (h)"),  QStringLiteral("Beta")};
    return header;
}

const QStringList& lifetimeSummaryHeader(bool voltage_rise) {
    static const QStringList with_rise = [] {
        QStringList h = lifetimeSummaryHeader();
        h << QStringLiteral("V0 (V)");
        for (LifetimeLevel level : kLifetimeLevels)
            h << QStringLiteral("dV at %1 (V)").arg(levelName(level));
        return h;
    }();
    return voltage_rise ? with_rise : lifetimeSummaryHeader();
}

QString lifetimeSummaryFileName(const QString& device) {
    return device + QStringLiteral(" Lifetime Summary.csv");
}

QByteArray lifetimeSummaryBytes(const QList<PixelFigures>& figures, bool voltage_rise) {
    // Columns for the CSV writer: the heading, then one cell per pixel. The heading makes every
    // cell a text-kind cell: the pixel number (an int) in decimal, figures (doubles) in the
    // shortest number text, a missing figure (an invalid QVariant) empty.
    QList<CellList> columns;
    for (const QString& heading : lifetimeSummaryHeader(voltage_rise))
        columns.append(CellList{heading});
    for (const PixelFigures& p : figures) {
        const LifetimeFigures& f = p.figures;
        CellList cells{p.pixel, figureCell(f.l0)};
        for (const std::optional<double>& crossing : f.crossing_h)
            cells.append(figureCell(crossing));
        cells << figureCell(f.lt50_projected_h) << figureCell(f.tau_h) << figureCell(f.beta);
        if (voltage_rise) {
            cells << figureCell(f.v0);
            for (const std::optional<double>& dv : f.dv_at)
                cells.append(figureCell(dv));
        }
        for (qsizetype c = 0; c < columns.size(); ++c)
            columns[c].append(cells[c]);
    }
    return csvBytes(columns);
}

} // namespace lucivolt
