/*
 * Ties each Quantity to its text key and converts between single points and column-wise series.
 * The enum's numeric value is the shared index into the key list, a Point's values and a Series'
 * columns, so a change of order in one place must be made in the others too.
 */
#include "core/Measure.h"

namespace lucivolt {

const QStringList& quantityKeys() {
    static const QStringList keys = {
        QStringLiteral("voltage"),           QStringLiteral("Current"),
        QStringLiteral("Illuminance"),       QStringLiteral("Luminance"),
        QStringLiteral("White Count"),       QStringLiteral("Current Efficiency"),
        QStringLiteral("Power Efficiency")};
    return keys;
}

QString quantityKey(Quantity q) { return quantityKeys().at(static_cast<int>(q)); }

bool quantityFromKey(const QString& key, Quantity* out) {
    // The match is exact and case-sensitive: "voltage" gives index 0, while "Voltage" gives -1 and
    // leaves `out` untouched.
    const qsizetype i = quantityKeys().indexOf(key);
    if (i < 0)
        return false;
    *out = static_cast<Quantity>(i);
    return true;
}

void Series::append(const Point& p) {
    // Every column grows by one entry, which keeps them equally long; size() relies on this, as it
    // looks at the first column alone.
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns[i].append(p.values[i]);
}

Point Series::point(qsizetype i) const {
    Point p;
    for (std::size_t k = 0; k < columns.size(); ++k)
        p.values[k] = columns[k].at(i);
    return p;
}

const QList<PlotQuantity>& plotQuantities() {
    static const QList<PlotQuantity> list = {
        {Quantity::Current, QStringLiteral("Current"), QStringLiteral("A")},
        {Quantity::Luminance, QStringLiteral("Luminance"), QStringLiteral("cd/m<sup>2</sup>")},
        {Quantity::Illuminance, QStringLiteral("Illuminance"), QStringLiteral("lx")},
        {Quantity::WhiteCount, QStringLiteral("White Count"), QStringLiteral("count")},
        {Quantity::CurrentEfficiency, QStringLiteral("Current Efficiency"), QStringLiteral("cd/A")},
        {Quantity::PowerEfficiency, QStringLiteral("Power Efficiency"), QStringLiteral("lm/W")}};
    return list;
}

} // namespace lucivolt
