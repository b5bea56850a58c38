#pragma once

// The kit's two-axis plot. Include only in plot sources: the plotting library's header is large.

#include <QHash>
#include <QPointer>
#include <QString>
#include <qcustomplot.h>

namespace lucivolt {
class CurveCanvas;
} // namespace lucivolt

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

// A legend entry that says which line style belongs to an axis: a sample of the style in the
// foreground colour and a text ("Current, left axis").
class AxisStyleLegendItem : public QCPAbstractLegendItem {
    Q_OBJECT
public:
    AxisStyleLegendItem(QCPLegend* legend, Qt::PenStyle style, const QString& text);
    QString text() const { return m_text; }

protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;

private:
    Qt::PenStyle m_style;
    QString m_text;
};

// A plot with a left and an independent right value axis sharing the bottom axis.
//
// Curves against the left axis use (xAxis, yAxis); curves against the right axis use
// (xAxis, right_axis); by convention the left ones are drawn solid and the right ones dashed,
// and the legend starts with one entry per axis in use saying so. The legend sits 5 px inside
// the top-left corner of the plot area, or in another corner when the curves cover that one
// and leave another much emptier. Every axis title is
// "{label} ({prefix}{unit})" at 14 pt, with an SI prefix that follows the shown range
// ("Current (mA)" for milliamperes) and tick values scaled to match; rich-text units are shown
// in plain text ("cd/m<sup>2</sup>" reads "cd/m²"). A value axis can be switched to a
// logarithmic scale of magnitudes ("|Current| (A)", ticks at powers of ten), and the bottom axis to
// a logarithmic scale of its positive keys. Tick labels are
// 12 pt, 5 px from their ticks; x and y grids at 0.3 opacity (none from the right axis); a top
// axis without tick labels closes the frame. No context menu. The mouse pans (drag) and zooms
// (wheel) the bottom axis and both value axes, each in its own scale.
//
// Automatic ranging: each of the three axes can follow the data of the visible curves on it
// (with a small margin). It is on at construction and after enableAutoRange(); dragging or
// zooming with the mouse switches it off for the axes moved.
//
// PlotCurves are drawn by the plot's CurveCanvas, which keeps its drawing: after points are
// appended, refresh() paints only what changed when the axes stayed put.
//
// A readout follows the pointer: the nearest point of a visible PlotCurve within 20 px is ringed,
// with its values (and those of its partner curve at the same point) in a box beside it. It is
// painted over the plot, not into it, so it never appears in an export.
class DoubleYPlot : public QCustomPlot {
    Q_OBJECT
public:
    // A plottable with this property set to true is a fitted curve: the legend then has one
    // "Fit" entry in the dotted style.
    static constexpr char kFitProperty[] = "lucivolt_fit";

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

    // A logarithmic scale on an axis (on), or a linear one: of magnitudes on a value axis, of
    // the keys above zero on the bottom axis (the top axis follows it). Either way the axis
    // ranges automatically again.
    void setLogScale(QCPAxis* axis, bool on);
    bool logScale(QCPAxis* axis) const;

    // Adds a legend entry with the given text for a curve.
    void addLegendEntry(QCPAbstractPlottable* curve, const QString& text);
    // Removes every curve entry (the axis style entries follow the curves on their own).
    void clearLegendEntries();
    // The texts of the legend entries, top to bottom, the axis style entries first.
    QStringList legendTexts() const;

    // Automatic ranging with headroom: instead of fitting the data exactly at every change, an
    // auto-ranged axis keeps its range while the data stay inside it and it is not much wider
    // than they need, and refits with `fraction` of the data span to spare on each side. 0 (the
    // default) fits exactly every time.
    void setAutoRangeHeadroom(double fraction) { m_headroom = fraction; }
    // Whether the legend starts with the entries that say which line style belongs to which
    // axis (on by default); a plot with one value axis has no use for them.
    void setAxisStyleEntries(bool on) { m_styleEntries = on; }
    // A floor for automatic ranging of one axis: the range starts at zero (when the data are
    // not negative) and is at least `span` wide. For elapsed time, which starts at zero and whose
    // first points would otherwise give a range of a few microseconds.
    void setAutoRangeFromZero(QCPAxis* axis, double span);

    // Automatic ranging of one axis, or of all three.
    void setAutoRange(QCPAxis* axis, bool on);
    bool autoRange(QCPAxis* axis) const;
    void enableAutoRange();

    // Fits every auto-ranged axis to its visible curves.
    void applyAutoRange();
    // applyAutoRange(), then a frame on the next turn of the event loop (several updates in one
    // turn draw once): only the appended points when nothing else changed, else a replot.
    void refresh();

    // Saves what the plot shows (curves, axes, legend; not the readout) at its size on screen:
    // PNG or PDF by the plotting library, SVG by Qt SVG, chosen by the file name's suffix.
    // Returns an empty text on success, else what went wrong.
    QString exportTo(const QString& path);

    // The readout's text when it shows (lines joined by "\n"), else empty.
    QString readoutText() const { return m_readout.visible ? m_readout.text : QString(); }
    // Places the readout as the pointer at `pos` would.
    void showReadoutAt(const QPointF& pos);
    void hideReadout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A resize draws once, when the event loop next turns, and a hidden plot (on a tab not
    // shown) not until it is shown: showing the window resizes every plot several times, and
    // each drawing at full size costs tens of milliseconds.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct AxisTitle {
        QString label;
        QString unit;
        QSharedPointer<SiAxisTicker> ticker;
        QSharedPointer<QCPAxisTickerLog> logTicker;
        bool autoRange = true;
        bool log = false;
        bool fromZero = false;
        double minimumSpan = 0;
    };
    struct Readout {
        bool visible = false;
        QPointF point;
        QColor colour;
        QString text;
        QRect box;
        QRect area() const;
    };

    void updateAxisTitle(QCPAxis* axis);
    void placeLegend();
    void syncStyleEntries();
    void userMovedView();
    void paintAppended();
    QCPRange fitted(QCPAxis* axis, double lo, double hi) const;

    QHash<QCPAxis*, AxisTitle> m_axes;
    lucivolt::CurveCanvas* m_canvas = nullptr;
    QList<QPointer<AxisStyleLegendItem>> m_styleItems;
    bool m_inDrag = false;
    bool m_appendQueued = false;
    bool m_replotWhenShown = false;
    double m_headroom = 0.0;
    bool m_styleEntries = true;
    Readout m_readout;
    QPointF m_pointer;
};
