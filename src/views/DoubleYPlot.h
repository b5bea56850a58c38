#pragma once

// The kit's two-axis plot. Include only in plot sources: the plotting library's header is large.

#include <QHash>
#include <QString>
#include <qcustomplot.h>

// An axis ticker whose labels show the tick values divided by a scale (1e-3 for "m"), so the
// data stay in base units while an axis reads in milli-, micro- or kilo-units.
class SiAxisTicker : public QCPAxisTicker {
public:
    void setScale(double scale) { m_scale = scale; }
    double scale() const { return m_scale; }

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    double m_scale = 1.0;
};

// A line graph whose data grow at the end, point by point (a lifetime curve). It is not drawn
// in the plot's own pass but by the plot's StreamCanvas, which keeps what it drew: as long as
// the axes, the plot area and the curves' pens and visibility stay the same, a replot only
// draws the points appended since the last one (the newest stretch of each line is drawn afresh
// each time and kept once it is long). A full drawing uses the plotting library's
// adaptive sampling (a few points per pixel column) and then drops every point within half a
// pixel of the line through its neighbours, so wide and dashed pens stroke only what shows.
class StreamGraph : public QCPGraph {
    Q_OBJECT
public:
    StreamGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // Draws all data; returns the length in pixels of the line drawn.
    double paintAll(QCPPainter* painter) const;
    // The data from index `from - 1` on, in pixels.
    QVector<QPointF> tailPoints(int from) const;
    // Draws such a tail, continuing a line of `length` pixels drawn so far (dashes carry on
    // where they stopped); returns the new length.
    double paintTail(QCPPainter* painter, const QVector<QPointF>& points, double length) const;

    // The polyline through `points` (pixels) with every point dropped that lies within
    // `tolerance` of the segment that replaces it. Non-finite points are kept as breaks.
    static QVector<QPointF> simplify(const QVector<QPointF>& points, double tolerance);

protected:
    void draw(QCPPainter*) override {}

private:
    double paintLine(QCPPainter* painter, const QVector<QPointF>& points, double length,
                     Qt::PenCapStyle cap = Qt::SquareCap) const;
};

// Draws the plot's StreamGraphs into an image of the plot area that it keeps between replots
// (see StreamGraph).
class StreamCanvas : public QCPLayerable {
    Q_OBJECT
public:
    explicit StreamCanvas(QCustomPlot* plot, QCPAxisRect* rect);
    void addGraph(StreamGraph* graph);
    // Forces a full drawing at the next replot.
    void invalidate() { m_valid = false; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter*) const override {}
    QRect clipRect() const override;
    void draw(QCPPainter* painter) override;

private:
    struct Drawn {
        bool visible = false;
        QPen pen;
        QCPRange range;
        int count = 0;
        double length = 0;
    };
    QCPAxisRect* m_rect;
    QList<StreamGraph*> m_graphs;
    QList<Drawn> m_drawn;
    QImage m_image;
    QRect m_area;
    QCPRange m_keyRange;
    bool m_valid = false;
};

// A legend entry for a curve with a text of its own (the curve's name may differ from it).
class NamedLegendItem : public QCPPlottableLegendItem {
public:
    NamedLegendItem(QCPLegend* legend, QCPAbstractPlottable* curve, const QString& text);
    QString text() const { return m_text; }

protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;

private:
    QString m_text;
};

// A plot with a left and an independent right value axis sharing the bottom axis.
//
// Curves against the left axis use (xAxis, yAxis); curves against the right axis use
// (xAxis, right_axis). Every axis title is "{label} ({prefix}{unit})" at 14 pt, with an SI prefix
// that follows the shown range ("Current (mA)" for milliamperes) and tick values scaled to match;
// rich-text units are shown in plain text ("cd/m<sup>2</sup>" reads "cd/m²"). Tick labels are
// 12 pt, 5 px from their ticks; x and y grids at 0.3 opacity (none from the right axis); a top
// axis without tick labels closes the frame. No context menu. The mouse pans (drag) and zooms
// (wheel) the bottom axis and both value axes, each in its own scale.
//
// Automatic ranging: each of the three axes can follow the data of the visible curves on it
// (with a small margin). It is on at construction and after enableAutoRange(); dragging or
// zooming with the mouse switches it off for the axes moved. The data bounds of each curve are
// kept here, so that ranging costs nothing per point: whoever changes a curve's data tells the
// plot through setCurveBounds() (whole data replaced) or extendCurveBounds() (points appended).
class DoubleYPlot : public QCustomPlot {
    Q_OBJECT
public:
    explicit DoubleYPlot(const QString& xlabel = {}, const QString& xunit = {},
                         const QString& ylabel = {}, const QString& yunit = {},
                         const QString& y2label = {}, const QString& y2unit = {},
                         QWidget* parent = nullptr);

    // The right-hand value axis (the plotting library's yAxis2).
    QCPAxis* right_axis = nullptr;

    // Sets an axis title from a label and a unit (the unit may hold <sup> markup).
    void setAxisTitle(QCPAxis* axis, const QString& label, const QString& unit);
    // The label and the unit (without prefix) last set on an axis.
    QString axisLabelText(QCPAxis* axis) const;
    QString axisUnitText(QCPAxis* axis) const;

    // Adds a legend entry with the given text for a curve.
    void addLegendEntry(QCPAbstractPlottable* curve, const QString& text);
    // The texts of the legend entries, top to bottom.
    QStringList legendTexts() const;

    // Automatic ranging with headroom: instead of fitting the data exactly at every change, an
    // auto-ranged axis keeps its range while the data stay inside it and it is not much wider
    // than they need, and refits with `fraction` of the data span to spare on each side. 0 (the
    // default) fits exactly every time.
    void setAutoRangeHeadroom(double fraction) { m_headroom = fraction; }

    // Automatic ranging of one axis, or of all three.
    void setAutoRange(QCPAxis* axis, bool on);
    bool autoRange(QCPAxis* axis) const;
    void enableAutoRange();

    // Data bounds book-keeping (see above). NaN and infinite values are ignored.
    void setCurveBounds(const QCPAbstractPlottable* curve, const QVector<double>& keys,
                        const QVector<double>& values);
    void extendCurveBounds(const QCPAbstractPlottable* curve, double key, double value);
    void clearCurveBounds(const QCPAbstractPlottable* curve);
    void forgetCurve(const QCPAbstractPlottable* curve);

    // Fits every auto-ranged axis to its visible curves.
    void applyAutoRange();
    // applyAutoRange(), then a replot queued for the next turn of the event loop (several
    // updates in one turn draw once).
    void refresh();

    // "cd/m<sup>2</sup>" -> "cd/m²": the plain-text form of a rich-text unit.
    static QString plainUnit(const QString& rich);
    // The SI prefix and its scale for a largest absolute value: 0.003 -> ("m", 1e-3).
    static std::pair<QString, double> siPrefix(double largest);

private:
    struct Bounds {
        double kmin = 0, kmax = 0, vmin = 0, vmax = 0;
        bool empty = true;
        void add(double k, double v);
    };
    struct AxisTitle {
        QString label;
        QString unit;
        QSharedPointer<SiAxisTicker> ticker;
        bool autoRange = true;
    };

    void updateAxisTitle(QCPAxis* axis);
    void placeLegend();
    void userMovedView();

    QHash<QCPAxis*, AxisTitle> m_axes;
    QHash<const QCPAbstractPlottable*, Bounds> m_bounds;
    bool m_inDrag = false;
    double m_headroom = 0.0;
};
