#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

namespace lucivolt {

// The seven measured quantities, in the order relied upon by series, cycle records, plots and
// CSV columns.
enum class Quantity {
    Voltage,
    Current,
    Illuminance,
    Luminance,
    WhiteCount,
    CurrentEfficiency,
    PowerEfficiency
};
inline constexpr int kQuantityCount = 7;

// "voltage", "Current", "Illuminance", "Luminance", "White Count", "Current Efficiency",
// "Power Efficiency".
const QStringList& quantityKeys();
QString quantityKey(Quantity q);
// The quantity whose key is `key`; false when there is none.
bool quantityFromKey(const QString& key, Quantity* out);

// One measured point; a value that was not measured is 0.
struct Point {
    std::array<double, kQuantityCount> values{};

    double& operator[](Quantity q) { return values[static_cast<std::size_t>(q)]; }
    double operator[](Quantity q) const { return values[static_cast<std::size_t>(q)]; }
    bool operator==(const Point&) const = default;
};

// One pixel's I-V series: a list per quantity, one entry per measured point, measuring order.
struct Series {
    std::array<QVector<double>, kQuantityCount> columns;

    void append(const Point& p);
    qsizetype size() const { return columns[0].size(); }
    bool isEmpty() const { return size() == 0; }
    const QVector<double>& column(Quantity q) const { return columns[static_cast<std::size_t>(q)]; }
    Point point(qsizetype i) const;
    bool operator==(const Series&) const = default;
};

// An I-V series together with the pixel it belongs to.
struct PixelSeries {
    int pixel = 0;
    Series series;
    bool operator==(const PixelSeries&) const = default;
};

// The result of an I-V run: the pixels whose sweep began, in measuring order.
using IvlResult = QList<PixelSeries>;

// One pixel's point in a lifetime cycle; `time` is the elapsed seconds at the cycle's start.
struct CyclePoint {
    int pixel = 0;
    double time = 0.0;
    Point point;
    bool operator==(const CyclePoint&) const = default;
};

// One lifetime cycle: a point per pixel, in pixel-list order.
using CycleRecord = QList<CyclePoint>;

// The six plottable quantities and their unit labels (rich text, as shown on axis titles).
struct PlotQuantity {
    Quantity quantity;
    QString key;
    QString unit;
};
const QList<PlotQuantity>& plotQuantities();

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::Point)
Q_DECLARE_METATYPE(lucivolt::Series)
Q_DECLARE_METATYPE(lucivolt::PixelSeries)
Q_DECLARE_METATYPE(lucivolt::IvlResult)
Q_DECLARE_METATYPE(lucivolt::CycleRecord)
