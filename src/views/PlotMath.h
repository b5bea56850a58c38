#pragma once

// What the plots compute without any widget: line simplification and the per-column reduction
// of a dense line, SI prefixes, axis and readout texts. Qt Core and QPointF only.

#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>

namespace lucivolt {

// ------------------------------------------------------------------------------ line geometry

// The polyline through `points` (pixels) with every point dropped that lies within `tolerance`
// of the segment that replaces it. Non-finite points are kept as breaks. Linear in the count.
QVector<QPointF> simplifyPolyline(const QVector<QPointF>& points, double tolerance);

// Reduces a line given point by point in drawing order to what one pixel column can show: for
// each run of points that fall into the same column (x rounded down), the first, the lowest,
// the highest and the last point, in the order they came. So a line of millions of points
// becomes at most four points per column that draw the same pixels: every spike is kept.
//
// Columns whose points span more than `bandHeight` pixels vertically are "dense": drawn as a
// filled band from their lowest to their highest point rather than as a zig-zag line, which a
// rasteriser strokes slowly. The result is a list of pieces in order, each either a line or a
// band; a line piece starts or ends at the column where it meets a band, so the two join.
class ColumnReducer {
public:
    explicit ColumnReducer(double bandHeight) : m_bandHeight(bandHeight) {}

    // One point of the line (pixel coordinates). Non-finite points are skipped.
    void add(QPointF p);
    // The envelope of many points between x0 and x1 whose values span y0 to y1 (order not
    // known). A span taller than the band height becomes a dense column at its middle; a
    // shorter one is a line across it, entered at the end nearer the line so far, so that a
    // smooth line stays smooth. Non-finite spans are skipped.
    void addSpan(double x0, double x1, double y0, double y1);

    struct Column {
        int x = 0; // the column (x rounded down)
        QPointF first, low, high, last;
        int count = 0; // points and spans that fell into it
        bool lowFirst = true;
        double height() const { return low.y() - high.y(); } // pixel y grows downwards
    };
    struct Piece {
        bool band = false;
        // Line: the points to stroke. Band: for each column its x, top and bottom y, as
        // (x, top) in `points` and (x, bottom) in `lower`.
        QVector<QPointF> points;
        QVector<QPointF> lower;
    };

    // Ends the line and returns its pieces.
    QList<Piece> finish();

private:
    void flush();
    void emitColumn(const Column& c);

    double m_bandHeight;
    Column m_col;
    bool m_open = false;
    QPointF m_bandExit;
    QList<Piece> m_pieces;
};

// Splits a polyline into the dashes of a pen pattern (lengths in pixels, on and off in turn,
// starting at `phase` pixels into the pattern). Returns the dashes as polylines and sets
// `phase` to where the pattern stands at the end, so a line drawn in several parts carries on.
QList<QVector<QPointF>> dashPolyline(const QVector<QPointF>& points, const QVector<double>& pattern,
                                     double* phase);

// --------------------------------------------------------------------------- units and texts

struct SiPrefix {
    QString prefix; // "", "m", "µ", "k" ...
    double scale = 1.0;
};
// The SI prefix for a largest absolute value: 0.003 -> ("m", 1e-3); 0 and non-finite -> none.
SiPrefix siPrefix(double largest);

// "cd/m<sup>2</sup>" -> "cd/m²": the plain-text form of a rich-text unit.
QString plainUnit(const QString& rich);

// Whether a unit reads with SI prefixes: counts and elapsed hours do not ("kcount" and
// "mHours" would only confuse).
bool takesSiPrefix(const QString& unit);

// An axis title: "{label} ({prefix}{unit})", or "{label}" without a unit; a logarithmic axis of
// magnitudes reads "|{label}| ({unit})".
QString axisTitle(const QString& label, const QString& unit, const QString& prefix,
                  bool magnitude = false);

// A value for the readout, four significant digits with an SI prefix where the unit takes one:
// 0.0012345 "A" -> "1.234 mA", 523.14 "cd/m<sup>2</sup>" -> "523.1 cd/m²", 12 "count" ->
// "12 count".
QString readoutValue(double value, const QString& unit);

} // namespace lucivolt
