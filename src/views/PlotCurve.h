#pragma once

// A plot curve drawn at the level of detail of the screen. Include only in plot sources: the
// plotting library's header is large.

#include "views/EnvelopeStore.h"

#include <QPointer>
#include <memory>
#include <qcustomplot.h>

namespace lucivolt {

// One column of an EnvelopeStore drawn as a line against a key axis and a value axis. Several
// curves may share a store (a pixel's curves on the left and on the right axis show two of its
// quantities), and switching the column shows another quantity of the same points.
//
// A frame walks the store's envelopes (EnvelopeStore::walk) and reduces what it gets to at most
// four points per pixel column (ColumnReducer): the drawing looks like the full line, every
// spike included, and costs what the screen holds, not what the run holds. Columns taller than
// the pen are filled as one band, column by column; the rest is simplified to within half a
// pixel and stroked segment by segment (one long zig-zag polyline is a single outline whose
// every scanline crosses thousands of edges, which the rasteriser fills in time far beyond
// linear). A dashed pen is cut into dashes here, so that a line drawn in parts carries its
// pattern on.
// While the curve has only a few points each carries a marker: filled for a solid pen, hollow
// for a dashed one.
//
// On a logarithmic value axis the curve shows magnitudes |v|; zeros are left out. On a
// logarithmic key axis the points whose keys are not above zero are left out (a sweep's reverse
// voltages, a dark pixel's zero luminance), and the level of detail follows the narrowest pixel
// column in view, so that no envelope spans columns anywhere along the axis.
//
// The curve does not draw itself in the plot's pass: the plot's CurveCanvas draws it (see
// CurveCanvas.h), which keeps what it drew between replots.
class PlotCurve : public QCPAbstractPlottable {
    Q_OBJECT
public:
    // Curves with at most this many points carry markers.
    static constexpr qint64 kMarkerLimit = 50;

    PlotCurve(QCPAxis* keyAxis, QCPAxis* valueAxis, std::shared_ptr<EnvelopeStore> store,
              int column);

    const EnvelopeStore& store() const { return *m_store; }
    int column() const { return m_column; }
    void setColumn(int column) { m_column = column; }

    // Points in the store, and one raw point (index from store().firstRaw()).
    qint64 dataCount() const { return m_store->size(); }
    double dataKey(qint64 i) const { return m_store->key(i); }
    double dataValue(qint64 i) const { return m_store->value(i, m_column); }

    // Where raw point i is drawn; not finite when it is not drawn (a non-finite value, or a zero
    // on a logarithmic axis).
    QPointF pixelOf(qint64 i) const;

    // Whether the value axis is logarithmic, so that the curve shows magnitudes.
    bool magnitude() const;
    // Whether the key axis is logarithmic, so that only points with keys above zero show.
    bool positiveKeys() const;
    // Whether the points carry markers.
    bool markers() const { return dataCount() > 0 && dataCount() <= kMarkerLimit; }

    // The name the readout gives the curve ("Pixel 3"), and the curve whose value at the same
    // point the readout shows as well (the pixel's curve on the other axis).
    void setReadoutName(const QString& name) { m_readoutName = name; }
    QString readoutName() const { return m_readoutName; }
    void setPartner(PlotCurve* partner) { m_partner = partner; }
    PlotCurve* partner() const { return m_partner; }

    // Draws everything in view; returns the dash phase at the line's end.
    double paintAll(QCPPainter* painter) const;
    // Draws the raw points from index `from` on, joined to the point before; `phase` is the dash
    // phase at that point. Returns the new phase; `drawn` (if given) receives the pixel
    // rectangle painted.
    double paintFrom(QCPPainter* painter, qint64 from, double phase, QRectF* drawn = nullptr) const;

    // The point of this curve nearest to `pos` (pixels) within `radius`, for the readout.
    struct Nearest {
        bool found = false;
        double distance = 0;
        QPointF pixel;
        double key = 0;
        double value = 0;
        qint64 index = -1; // -1: the extreme of an envelope (the raw points are gone)
    };
    Nearest nearest(const QPointF& pos, double radius) const;

    double selectTest(const QPointF& pos, bool onlySelectable,
                      QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter*) override {}
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    QPointF toPixel(double key, double value) const;
    void strokeLine(QCPPainter* painter, const QVector<QPointF>& line, double* phase,
                    QRectF* drawn) const;
    void paintMarkers(QCPPainter* painter, const QVector<QPointF>& points) const;

    std::shared_ptr<EnvelopeStore> m_store;
    int m_column;
    QString m_readoutName;
    QPointer<PlotCurve> m_partner;
};

} // namespace lucivolt
