/*
 * Shows curves against one bottom axis and two value axes, with title, unit, tickers, log switch
 * and automatic range kept in one record per axis (m_axes). New data arrive through refresh(),
 * which refits the ranges and queues paintAppended(); that paints the added points alone if the
 * canvas can append and replots otherwise. Dragging or zooming with the mouse switches the
 * automatic ranges off until they are switched on again. The readout at the pointer is painted
 * over the finished widget in paintEvent(), so it can move without a replot.
 */
#include "views/DoubleYPlot.h"

#include "views/CurveCanvas.h"
#include "views/PlotCurve.h"
#include "views/PlotDefaults.h"
#include "views/PlotMath.h"

#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cmath>
#include <limits>
#include <utility>

using lucivolt::PlotCurve;

namespace {

// The curves' layer: buffered on its own, so that appended points can be painted into it
// without drawing the rest of the plot again.
const QString kCurvesLayer = QStringLiteral("curves");

// Reaches a layer's paint buffer, which the plotting library keeps to itself.
struct LayerAccess : QCPLayer {
    using QCPLayer::mPaintBuffer;
};

constexpr double kReadoutRadius = 20;

} // namespace

QString SiAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                   int precision) {
    // The tick keeps its true position and only the printed number is divided: at a scale of
    // 0.001, a tick at 0.005 reads 5.
    return QCPAxisTicker::getTickLabel(tick / m_scale, locale, formatChar, precision);
}

NamedLegendItem::NamedLegendItem(QCPLegend* legend, QCPAbstractPlottable* curve,
                                 const QString& text)
    : QCPPlottableLegendItem(legend, curve), m_text(text) {}

// The stock item draws the plottable's name; it is swapped for this entry's text while the stock
// code measures and draws, so the icon and layout stay exactly the library's.
void NamedLegendItem::draw(QCPPainter* painter) {
    if (!mPlottable)
        return;
    const QString name = mPlottable->name();
    mPlottable->setName(m_text);
    QCPPlottableLegendItem::draw(painter);
    // Put back at once, because the name belongs to the curve and not to this entry.
    mPlottable->setName(name);
}

QSize NamedLegendItem::minimumOuterSizeHint() const {
    if (!mPlottable)
        return {};
    const QString name = mPlottable->name();
    mPlottable->setName(m_text);
    const QSize size = QCPPlottableLegendItem::minimumOuterSizeHint();
    mPlottable->setName(name);
    return size;
}

AxisStyleLegendItem::AxisStyleLegendItem(QCPLegend* legend, Qt::PenStyle style, const QString& text)
    : QCPAbstractLegendItem(legend), m_style(style), m_text(text) {}

// Laid out as the library lays out a curve's entry: icon, padding, text.
void AxisStyleLegendItem::draw(QCPPainter* painter) {
    const QSize icon = mParentLegend->iconSize();
    const QRect r = mRect;
    QPen pen(mParentLegend->textColor(), 2, m_style);
    painter->setPen(pen);
    // The line runs through the middle of the taller of icon and text: with an icon of 18 and a
    // text of 22 pixels it lies 11 below the top.
    const double y = r.top() + std::max(icon.height(), QFontMetrics(mFont).height()) / 2.0;
    painter->drawLine(QLineF(r.left(), y, r.left() + icon.width(), y));
    painter->setFont(mFont);
    painter->setPen(QPen(mTextColor));
    const QRect text(r.left() + icon.width() + mParentLegend->iconTextPadding(), r.top(), r.width(),
                     std::max(icon.height(), QFontMetrics(mFont).height()));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

QSize AxisStyleLegendItem::minimumOuterSizeHint() const {
    const QSize icon = mParentLegend->iconSize();
    const QFontMetrics metrics(mFont);
    // Has to use the same icon width, padding and font as draw(), or the text would not fit its
    // cell. The margins are added because draw() works in the rectangle inside them.
    QSize size(icon.width() + mParentLegend->iconTextPadding() + metrics.horizontalAdvance(m_text),
               std::max(icon.height(), metrics.height()));
    size.rwidth() += mMargins.left() + mMargins.right();
    size.rheight() += mMargins.top() + mMargins.bottom();
    return size;
}

DoubleYPlot::DoubleYPlot(const QString& xlabel, const QString& xunit, const QString& ylabel,
                         const QString& yunit, const QString& y2label, const QString& y2unit,
                         QWidget* parent)
    : QCustomPlot(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    // Entries come from addLegendEntry(), with a text of their own; adding curves automatically
    // would list them twice.
    setAutoAddPlottableToLegend(false);
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    // Without tracking, Qt reports pointer moves just while a button is held, and the readout
    // would not follow a free pointer.
    setMouseTracking(true);

    const lucivolt::PlotDefaults defaults = lucivolt::plotDefaults();
    setBackground(defaults.background);
    right_axis = yAxis2;

    QFont labelFont = font();
    labelFont.setPointSize(14);
    QFont tickFont = font();
    tickFont.setPointSize(12);
    QColor gridColour = defaults.foreground;
    gridColour.setAlphaF(0.3f);

    for (QCPAxis* axis : {xAxis, yAxis, yAxis2, xAxis2}) {
        axis->setBasePen(QPen(defaults.foreground, 1));
        axis->setTickPen(QPen(defaults.foreground, 1));
        axis->setSubTickPen(QPen(defaults.foreground, 1));
        axis->setLabelColor(defaults.foreground);
        axis->setTickLabelColor(defaults.foreground);
        axis->setLabelFont(labelFont);
        axis->setTickLabelFont(tickFont);
        axis->setTickLabelPadding(5);
        axis->grid()->setPen(QPen(gridColour, 1, Qt::SolidLine));
        axis->grid()->setSubGridVisible(false);
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    // The top axis gets no record here, so the methods that look an axis up in m_axes leave it
    // alone.
    for (QCPAxis* axis : {xAxis, yAxis, yAxis2}) {
        AxisTitle title;
        title.ticker = QSharedPointer<SiAxisTicker>::create();
        title.logTicker = QSharedPointer<QCPAxisTickerLog>::create();
        // Every decade gets its labelled tick (the ticker skips decades when it wants fewer
        // ticks than the range holds decades).
        title.logTicker->setTickCount(40);
        axis->setTicker(title.ticker);
        m_axes.insert(axis, title);
        // The SI prefix in the title depends on the range, so each change of range has to bring
        // title and tick labels up to date.
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, axis] { updateAxisTitle(axis); });
    }
    xAxis->grid()->setVisible(true);
    yAxis->grid()->setVisible(true);
    yAxis2->grid()->setVisible(false);
    xAxis2->grid()->setVisible(false);

    // The top axis closes the frame; it follows the bottom axis without labels.
    xAxis2->setVisible(true);
    xAxis2->setTickLabels(false);
    // Sharing the ticker keeps the ticks at the top in line with those at the bottom.
    xAxis2->setTicker(xAxis->ticker());
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), xAxis2,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    yAxis2->setVisible(true);
    yAxis2->setTickLabels(true);

    setAxisTitle(xAxis, xlabel, xunit);
    setAxisTitle(yAxis, ylabel, yunit);
    setAxisTitle(yAxis2, y2label, y2unit);

    // The layer has to exist before the canvas is placed on it, and its buffered mode gives it the
    // paint buffer of its own that paintAppended() paints into.
    addLayer(kCurvesLayer, layer(QStringLiteral("main")), QCustomPlot::limAbove);
    layer(kCurvesLayer)->setMode(QCPLayer::lmBuffered);
    m_canvas = new lucivolt::CurveCanvas(this, axisRect(), kCurvesLayer);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    axisRect()->setRangeDragAxes({xAxis}, {yAxis, yAxis2});
    axisRect()->setRangeZoomAxes({xAxis}, {yAxis, yAxis2});
    connect(this, &QCustomPlot::mousePress, this, [this](QMouseEvent*) {
        m_inDrag = true;
        hideReadout();
    });
    connect(this, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) { m_inDrag = false; });
    connect(this, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        // The button test keeps free pointer moves from counting as a drag if the release did not
        // reach the plot and m_inDrag is still set.
        if (m_inDrag && event->buttons() != Qt::NoButton)
            userMovedView();
        else
            showReadoutAt(event->position());
    });
    connect(this, &QCustomPlot::mouseWheel, this, [this](QWheelEvent*) { userMovedView(); });
    // The readout stays on its point when the axes move.
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        // This cannot loop: showReadoutAt() asks for a widget update and not for another replot.
        if (m_readout.visible)
            showReadoutAt(m_pointer);
    });

    legend->setVisible(false);
    legend->setBorderPen(QPen(QColor(83, 86, 90)));
    legend->setBrush(QColor(235, 237, 245));
    legend->setTextColor(defaults.foreground);
    // The legend keeps to the top-left corner of the plot area, 5 px in, whatever its size.
    QCPLayoutInset* inset = axisRect()->insetLayout();
    // Element 0 of the inset layout is the legend, which QCustomPlot puts there itself.
    inset->setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
    inset->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    inset->setAutoMargins(QCP::msNone);
    inset->setMargins(QMargins(5, 5, 5, 5));
    connect(this, &QCustomPlot::beforeReplot, this, &DoubleYPlot::placeLegend);
}

void DoubleYPlot::setAxisTitle(QCPAxis* axis, const QString& label, const QString& unit) {
    auto it = m_axes.find(axis);
    if (it == m_axes.end())
        return;
    it->label = label;
    it->unit = unit;
    updateAxisTitle(axis);
}

QString DoubleYPlot::axisLabelText(QCPAxis* axis) const {
    return m_axes.value(axis).label;
}

QString DoubleYPlot::axisUnitText(QCPAxis* axis) const {
    return m_axes.value(axis).unit;
}

void DoubleYPlot::setLogScale(QCPAxis* axis, bool on) {
    auto it = m_axes.find(axis);
    if (it == m_axes.end())
        return;
    // Stored before the scale type changes, because that can change the range too, and the handler
    // of that signal reads the flag to build the title.
    it->log = on;
    // A range chosen on a linear scale may reach zero or below, where a logarithm has no value, so
    // the axis goes back to fitting its data.
    it->autoRange = true;
    // The top axis closes the frame with the bottom axis' ticks: it follows its scale.
    const QList<QCPAxis*> axes =
        axis == xAxis ? QList<QCPAxis*>{xAxis, xAxis2} : QList<QCPAxis*>{axis};
    for (QCPAxis* a : axes) {
        if (on) {
            a->setScaleType(QCPAxis::stLogarithmic);
            a->setTicker(it->logTicker);
            // Prints ticks as bare powers of ten: with no decimals, 1000 appears as 10 with the
            // exponent 3.
            a->setNumberFormat(QStringLiteral("eb"));
            a->setNumberPrecision(0);
        } else {
            a->setScaleType(QCPAxis::stLinear);
            a->setTicker(it->ticker);
            a->setNumberFormat(QStringLiteral("gb"));
            a->setNumberPrecision(6);
        }
    }
    updateAxisTitle(axis);
    applyAutoRange();
    replot(QCustomPlot::rpQueuedReplot);
}

bool DoubleYPlot::logScale(QCPAxis* axis) const {
    const auto it = m_axes.constFind(axis);
    return it != m_axes.constEnd() && it->log;
}

void DoubleYPlot::updateAxisTitle(QCPAxis* axis) {
    auto it = m_axes.find(axis);
    if (it == m_axes.end())
        return;
    lucivolt::SiPrefix prefix;
    if (!it->log && lucivolt::takesSiPrefix(it->unit)) {
        const QCPRange r = axis->range();
        // The end farther from zero picks the prefix: a range from -0.002 to 0.005 is judged by
        // 0.005.
        prefix = lucivolt::siPrefix(std::max(std::fabs(r.lower), std::fabs(r.upper)));
    }
    // The ticker and the title below take the same prefix. If one were updated without the other,
    // the numbers and their unit would disagree by its factor.
    it->ticker->setScale(prefix.scale);
    // A logarithmic value axis shows magnitudes; a logarithmic key axis leaves out the keys
    // not above zero, so its title stays as it is.
    const QString text =
        lucivolt::axisTitle(it->label, it->unit, prefix.prefix, it->log && axis != xAxis);
    if (axis->label() != text)
        axis->setLabel(text);
}

void DoubleYPlot::addLegendEntry(QCPAbstractPlottable* curve, const QString& text) {
    legend->addItem(new NamedLegendItem(legend, curve, text));
}

void DoubleYPlot::clearLegendEntries() {
    legend->clearItems();
    // The style entries were deleted with the rest. An empty list lets syncStyleEntries() build
    // them anew once the legend has curve entries again.
    m_styleItems.clear();
}

QStringList DoubleYPlot::legendTexts() const {
    QStringList texts;
    for (int i = 0; i < legend->itemCount(); ++i) {
        // The order of the tests matters: a NamedLegendItem is also a QCPPlottableLegendItem, and
        // the last test alone would report the curve's name instead of the entry's text.
        if (auto* style = qobject_cast<AxisStyleLegendItem*>(legend->item(i)))
            texts.append(style->text());
        else if (auto* named = dynamic_cast<NamedLegendItem*>(legend->item(i)))
            texts.append(named->text());
        else if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
            texts.append(item->plottable()->name());
    }
    return texts;
}

// The legend starts with one entry per value axis that shows curves, in the axis' line style.
void DoubleYPlot::syncStyleEntries() {
    // The entries that belong to curves, in their present order. They are put back in that order
    // behind the style entries.
    QList<QCPAbstractLegendItem*> entries;
    for (int i = 0; i < legend->itemCount(); ++i)
        if (!qobject_cast<AxisStyleLegendItem*>(legend->item(i)))
            entries.append(legend->item(i));
    struct Wanted {
        Qt::PenStyle style;
        QString text;
    };
    QList<Wanted> wanted;
    // A legend without curve entries gets no style entries either, so it stays empty and
    // placeLegend() hides it.
    if (!entries.isEmpty() && m_styleEntries) {
        bool fits = false;
        for (int i = 0; i < plottableCount() && !fits; ++i)
            fits = plottable(i)->visible() && plottable(i)->property(kFitProperty).toBool();
        for (QCPAxis* axis : {yAxis, yAxis2}) {
            bool used = false;
            for (int i = 0; i < plottableCount() && !used; ++i)
                used = plottable(i)->visible() && plottable(i)->valueAxis() == axis;
            if (used)
                wanted.append(
                    axis == yAxis
                        ? Wanted{Qt::SolidLine,
                                 QStringLiteral("%1, left axis").arg(axisLabelText(axis))}
                        : Wanted{Qt::DashLine,
                                 QStringLiteral("%1, right axis").arg(axisLabelText(axis))});
        }
        if (fits)
            wanted.append(Wanted{Qt::DotLine, QStringLiteral("Fit")});
    }
    // The legend is left alone if the wanted texts already stand at its start in this order. When
    // a first curve appears on the right axis, two entries are wanted where one stood, and the
    // legend is rebuilt.
    bool same = wanted.size() == m_styleItems.size();
    for (qsizetype i = 0; same && i < wanted.size(); ++i)
        same = m_styleItems[i] && m_styleItems[i]->text() == wanted[i].text &&
               legend->item(static_cast<int>(i)) == m_styleItems[i];
    if (same)
        return;
    for (const QPointer<AxisStyleLegendItem>& item : std::as_const(m_styleItems))
        if (item)
            legend->remove(item);
    m_styleItems.clear();
    // Unlike remove(), take() does not delete the entry. All of them come out so that the style
    // entries can go in first, and simplify() then closes the emptied cells.
    for (QCPAbstractLegendItem* entry : entries)
        legend->take(entry);
    legend->simplify();
    for (const Wanted& w : wanted) {
        auto* item = new AxisStyleLegendItem(legend, w.style, w.text);
        item->setTextColor(legend->textColor());
        item->setFont(legend->font());
        legend->addItem(item);
        m_styleItems.append(item);
    }
    for (QCPAbstractLegendItem* entry : entries)
        legend->addItem(entry);
}

// The legend sits in a corner of the plot area, 5 px in: the top-left one unless the curves
// run through it and another corner is much emptier. It moves only for a clear gain, so that it
// does not jump about while the data grow.
void DoubleYPlot::placeLegend() {
    // Comes before the measuring below, since the style entries change both the number of items
    // and the size of the legend.
    syncStyleEntries();
    legend->setVisible(legend->itemCount() > 0);
    if (!legend->visible())
        return;
    const QRect area = axisRect()->rect().adjusted(5, 5, -5, -5);
    const QSize size = legend->minimumOuterSizeHint();
    // In a plot too small for the legend no corner fits, so it stays where it is.
    if (area.width() < size.width() || area.height() < size.height())
        return;
    const Qt::Alignment corners[] = {Qt::AlignTop | Qt::AlignLeft, Qt::AlignTop | Qt::AlignRight,
                                     Qt::AlignBottom | Qt::AlignLeft,
                                     Qt::AlignBottom | Qt::AlignRight};
    auto covered = [&](Qt::Alignment corner) {
        // right() is the last pixel inside the area, hence the 1: with right() at 394 and a legend
        // 100 wide, x is 295 and the legend covers 295 to 394.
        const int x = corner & Qt::AlignLeft ? area.left() : area.right() - size.width() + 1;
        const int y = corner & Qt::AlignTop ? area.top() : area.bottom() - size.height() + 1;
        // Counted in the canvas image as last drawn, because this runs before the replot that
        // draws the new one.
        return m_canvas->coverage(QRect(QPoint(x, y), size));
    };
    QCPLayoutInset* inset = axisRect()->insetLayout();
    const Qt::Alignment now = inset->insetAlignment(0);
    const qint64 here = covered(now);
    Qt::Alignment best = now;
    qint64 least = here;
    for (Qt::Alignment corner : corners) {
        const qint64 c = covered(corner);
        // Strictly less, so that on a tie the legend keeps its present corner.
        if (c < least) {
            least = c;
            best = corner;
        }
    }
    // The new corner must hold under a third of the painted pixels and save more than 50. From 300
    // to 90 it moves; from 300 to 110 it stays, as 330 is not below 300; from 60 to 15 it stays,
    // as the gain is 45.
    if (best != now && least * 3 < here && here - least > 50)
        inset->setInsetAlignment(0, best);
}

void DoubleYPlot::setAutoRangeFromZero(QCPAxis* axis, double span) {
    auto it = m_axes.find(axis);
    if (it == m_axes.end())
        return;
    // Takes effect at the next applyAutoRange(), on a linear axis whose data do not go below zero.
    it->fromZero = true;
    it->minimumSpan = span;
}

void DoubleYPlot::setAutoRange(QCPAxis* axis, bool on) {
    auto it = m_axes.find(axis);
    if (it != m_axes.end())
        it->autoRange = on;
}

bool DoubleYPlot::autoRange(QCPAxis* axis) const {
    auto it = m_axes.constFind(axis);
    return it != m_axes.constEnd() && it->autoRange;
}

void DoubleYPlot::enableAutoRange() {
    for (auto& title : m_axes)
        title.autoRange = true;
    applyAutoRange();
}

void DoubleYPlot::userMovedView() {
    for (QCPAxis* axis : {xAxis, yAxis, yAxis2})
        setAutoRange(axis, false);
}

// The range that shows lo..hi with a small margin: in decades on a logarithmic axis; a single
// value gets a range around it rather than one a rounding error wide.
QCPRange DoubleYPlot::fitted(QCPAxis* axis, double lo, double hi) const {
    // Dereferenced without a test, so the axis must have a record in m_axes; applyAutoRange()
    // calls this for such axes alone.
    const AxisTitle& title = *m_axes.constFind(axis);
    if (title.log) {
        // Needs lo above zero, which the caller has checked. For 1 to 100 the span is 2 decades
        // and the margin 0.04, giving about 0.91 to 110. A single value of 10 gets 0.3 decades
        // each way, about 5 to 20.
        double a = std::log10(lo), b = std::log10(hi);
        const double span = b - a;
        if (span <= 0) {
            a -= 0.3;
            b += 0.3;
        } else {
            a -= span * 0.02;
            b += span * 0.02;
        }
        return QCPRange(std::pow(10.0, a), std::pow(10.0, b));
    }
    if (title.fromZero && lo >= 0) {
        // No margin before the start, so the range holds still while the data grow.
        hi = std::max(hi, title.minimumSpan);
        // With a minimum span of 60, data up to 10 give 0 to 61.2 and data up to 100 give 0 to
        // 102. The start is 0 even if the data begin later.
        return QCPRange(0, hi * 1.02);
    }
    const double span = hi - lo;
    // A span within rounding of its values is one value.
    if (span <= std::max(std::fabs(lo), std::fabs(hi)) * 1e-9) {
        // A lone value of 2 gives 1.9 to 2.1. Zero has no size to take 5 percent of, so it gets -1
        // to 1.
        const double half = lo != 0 ? std::fabs(lo) * 0.05 : 1.0;
        return QCPRange(lo - half, hi + half);
    }
    return QCPRange(lo - span * 0.02, hi + span * 0.02);
}

void DoubleYPlot::applyAutoRange() {
    const double inf = std::numeric_limits<double>::infinity();
    for (QCPAxis* axis : {xAxis, yAxis, yAxis2}) {
        if (!autoRange(axis))
            continue;
        const bool log = logScale(axis);
        const QCP::SignDomain domain = log ? QCP::sdPositive : QCP::sdBoth;
        // Starts the wrong way round, so the first range found replaces both ends. If no visible
        // curve has data for the axis, the test after the loop fails and the axis keeps its range.
        double lo = inf, hi = -inf;
        for (int i = 0; i < plottableCount(); ++i) {
            QCPAbstractPlottable* p = plottable(i);
            if (!p->visible())
                continue;
            bool found = false;
            QCPRange r;
            if (p->keyAxis() == axis)
                r = p->getKeyRange(found, domain);
            else if (p->valueAxis() == axis)
                r = p->getValueRange(found, domain);
            if (!found)
                continue;
            lo = std::min(lo, r.lower);
            hi = std::max(hi, r.upper);
        }
        if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi) || (log && lo <= 0))
            continue;
        const QCPRange tight = fitted(axis, lo, hi);
        // Without headroom the range follows the data at each call. A changed range makes the
        // canvas draw its whole image again, which the headroom below puts off while data grow.
        if (m_headroom <= 0) {
            axis->setRange(tight);
            continue;
        }
        // Headroom is measured in the axis' own scale (decades on a logarithmic one).
        auto to = [log](double v) { return log ? std::log10(v) : v; };
        auto from = [log](double v) { return log ? std::pow(10.0, v) : v; };
        const QCPRange current = axis->range();
        const double t0 = to(tight.lower), t1 = to(tight.upper);
        const double c0 = to(current.lower), c1 = to(current.upper);
        // The lower end may be zero on a logarithmic axis. Its logarithm is minus infinity, which
        // would pass the comparison with t0, so it is ruled out first.
        const bool holds = std::isfinite(c0) && c0 <= t0 && c1 >= t1;
        // Sets how much too wide a range may be before it is tightened. With a headroom of 0.5 and
        // data over 10 units, a new range is 20 wide and is kept up to 30, so a range just set is
        // not changed again at once.
        const bool snug = (c1 - c0) <= (t1 - t0) * (1 + 4 * m_headroom);
        if (!(holds && snug)) {
            const double spare = (t1 - t0) * m_headroom;
            double lower = t0 - spare;
            // Elapsed time does not get a spare stretch before its start.
            if (!log && tight.lower == 0 && lo >= 0 && m_axes.constFind(axis)->fromZero)
                lower = 0;
            axis->setRange(from(lower), from(t1 + spare));
        }
    }
}

void DoubleYPlot::refresh() {
    applyAutoRange();
    // A queued replot will show the new points anyway, and one queued append serves all calls made
    // before it runs.
    if (mReplotQueued || m_appendQueued)
        return;
    m_appendQueued = true;
    // Queued, so that the painting happens back in the event loop, after the ranges of this call
    // are settled.
    QMetaObject::invokeMethod(this, &DoubleYPlot::paintAppended, Qt::QueuedConnection);
}

// Paints appended points into the curves' layer and repaints only where they are, when the
// axes and everything else stayed as last drawn; otherwise replots.
void DoubleYPlot::paintAppended() {
    // Cleared before the early returns; left set, it would make refresh() queue nothing more.
    m_appendQueued = false;
    if (mReplotQueued || mReplotting)
        return;
    QCPLayer* curves = layer(kCurvesLayer);
    QSharedPointer<QCPAbstractPaintBuffer> buffer;
    // LayerAccess makes the protected member reachable by name, but the pointer formed is to a
    // member of QCPLayer and so applies to this plain layer. The layer holds the buffer weakly,
    // hence the strong reference while painting.
    if (curves)
        buffer = (curves->*(&LayerAccess::mPaintBuffer)).toStrongRef();
    if (!buffer || hasInvalidatedPaintBuffers() || !m_canvas->canAppend()) {
        replot();
        return;
    }
    // The buffer is not cleared first: paintAppended() on the canvas relies on finding the last
    // frame in it.
    QCPPainter* painter = buffer->startPainting();
    QRect dirty;
    if (painter && painter->isActive())
        dirty = m_canvas->paintAppended(painter);
    // The painter has to be gone before the buffer is told that painting is done.
    delete painter;
    buffer->donePainting();
    if (!dirty.isEmpty())
        update(dirty);
    // No replot took place, so the afterReplot handler did not run, and an appended point may now
    // be the nearest.
    if (m_readout.visible)
        showReadoutAt(m_pointer);
}

QString DoubleYPlot::exportTo(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString failed = QStringLiteral("Could not write %1").arg(path);
    // Width and height of 0 mean the plot's present size. An empty string returned stands for
    // success.
    if (suffix == QLatin1String("png"))
        return savePng(path, 0, 0, 1.0) ? QString() : failed;
    if (suffix == QLatin1String("pdf"))
        return savePdf(path, 0, 0, QCP::epNoCosmetic) ? QString() : failed;
    if (suffix != QLatin1String("svg"))
        return QStringLiteral("Unknown plot file type: %1").arg(path);
    // Writes to a temporary file that replaces the target at commit(), so a return before that
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(failed, file.errorString());
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(size());
    generator.setViewBox(QRect(QPoint(0, 0), size()));
    generator.setResolution(logicalDpiX());
    generator.setTitle(QFileInfo(path).completeBaseName());
    QCPPainter painter;
    if (!painter.begin(&generator))
        return failed;
    painter.setMode(QCPPainter::pmVectorized);
    // This mode makes CurveCanvas::draw() paint the curves themselves rather than its image, so
    // that they stay lines in the file.
    painter.setMode(QCPPainter::pmNoCaching);
    painter.setMode(QCPPainter::pmNonCosmetic);
    toPainter(&painter, width(), height());
    // The generator finishes the document when painting ends, so this has to come before commit().
    painter.end();
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(failed, file.errorString());
    return QString();
}

QRect DoubleYPlot::Readout::area() const {
    if (!visible)
        return {};
    // A square of 19 pixels centred on the point. The ring that paintEvent() draws reaches 7.5
    // pixels out, its radius of 6.5 plus half the pen, so an update of this area wipes it
    // completely.
    const QRect ring(point.toPoint() - QPoint(9, 9), QSize(19, 19));
    return box.united(ring).adjusted(-2, -2, 2, 2);
}

void DoubleYPlot::showReadoutAt(const QPointF& pos) {
    // Kept even if no point is near, so that a later call can repeat the search at the same place.
    m_pointer = pos;
    Readout r;
    const QRect area = axisRect()->rect();
    if (area.contains(pos.toPoint())) {
        PlotCurve::Nearest best;
        const PlotCurve* curve = nullptr;
        for (int i = 0; i < plottableCount(); ++i) {
            auto* c = qobject_cast<PlotCurve*>(plottable(i));
            if (!c || !c->visible())
                continue;
            const PlotCurve::Nearest n = c->nearest(pos, kReadoutRadius);
            if (n.found && (!curve || n.distance < best.distance)) {
                best = n;
                curve = c;
            }
        }
        if (curve) {
            r.visible = true;
            r.point = best.pixel;
            r.colour = curve->pen().color();
            QStringList lines;
            if (!curve->readoutName().isEmpty())
                lines << curve->readoutName();
            const AxisTitle keyTitle = m_axes.value(xAxis);
            lines << QStringLiteral("%1: %2").arg(keyTitle.label,
                                                  lucivolt::readoutValue(best.key, keyTitle.unit));
            // The point's value on each axis: this curve's, and its partner's at the same point.
            QList<std::pair<const PlotCurve*, double>> values{{curve, best.value}};
            const PlotCurve* partner = curve->partner();
            // The curves may hold different stretches of points. With a partner whose first stored
            // point is 100 and whose count is 500, indexes 100 to 499 can be read and others give
            // no second value.
            if (partner && partner->visible() && best.index >= 0 &&
                best.index >= partner->store().firstRaw() && best.index < partner->dataCount())
                values.append({partner, partner->dataValue(best.index)});
            // Puts the left axis' value first, whichever of the two curves the pointer is on.
            if (values.size() == 2 && values[0].first->valueAxis() != yAxis)
                std::swap(values[0], values[1]);
            for (const auto& [c, v] : values) {
                const AxisTitle title = m_axes.value(c->valueAxis());
                lines << QStringLiteral("%1: %2").arg(title.label,
                                                      lucivolt::readoutValue(v, title.unit));
            }
            r.text = lines.join(QLatin1Char('\n'));
            const QFontMetrics metrics(font());
            int width = 0;
            for (const QString& line : lines)
                width = std::max(width, metrics.horizontalAdvance(line));
            // Leaves 6 pixels at each side and 4 above and below, the offsets paintEvent() draws
            // the text with. Three lines spaced 16 apart make a box 56 high.
            const QSize size(width + 12,
                             static_cast<int>(lines.size()) * metrics.lineSpacing() + 8);
            QPoint corner = r.point.toPoint() + QPoint(14, 14);
            // The box changes sides if it would leave the plot area: at x 380 with a width of 100
            // and the area ending at 400, it would start at 394 and is moved to 266.
            if (corner.x() + size.width() > area.right())
                corner.setX(r.point.toPoint().x() - 14 - size.width());
            if (corner.y() + size.height() > area.bottom())
                corner.setY(r.point.toPoint().y() - 14 - size.height());
            r.box = QRect(corner, size);
        }
    }
    // Covers the old place and the new one, so one update wipes the former readout and paints the
    // next.
    const QRect dirty = m_readout.area().united(r.area());
    m_readout = r;
    if (!dirty.isEmpty())
        update(dirty);
}

void DoubleYPlot::hideReadout() {
    const QRect dirty = m_readout.area();
    m_readout = Readout();
    if (!dirty.isEmpty())
        update(dirty);
}

void DoubleYPlot::resizeEvent(QResizeEvent* event) {
    // Skips QCustomPlot's own handler, which would replot even while the plot is hidden. The
    // viewport it would have set is therefore set here.
    QWidget::resizeEvent(event);
    setViewport(rect());
    if (isVisible())
        replot(QCustomPlot::rpQueuedReplot);
    else
        m_replotWhenShown = true;
}

void DoubleYPlot::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    // Reads and clears the flag in one step, so several resizes while hidden lead to one replot
    // when the plot is shown.
    if (std::exchange(m_replotWhenShown, false))
        replot(QCustomPlot::rpQueuedReplot);
}

void DoubleYPlot::leaveEvent(QEvent* event) {
    hideReadout();
    QCustomPlot::leaveEvent(event);
}

void DoubleYPlot::paintEvent(QPaintEvent* event) {
    // Comes first, since it paints the whole plot and would cover a readout drawn before it.
    QCustomPlot::paintEvent(event);
    if (!m_readout.visible)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_readout.colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(m_readout.point, 6.5, 6.5);
    painter.setPen(QPen(QColor(83, 86, 90)));
    painter.setBrush(QColor(255, 255, 255, 235));
    // Moved in by half a pixel, so that the one-pixel outline falls on whole pixels and is not
    // blurred by the antialiasing.
    painter.drawRect(QRectF(m_readout.box).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(lucivolt::plotDefaults().foreground);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // Text is placed by its baseline, so the ascent is added to the 4 pixels of space at the top.
    int y = m_readout.box.top() + 4 + metrics.ascent();
    for (const QString& line : m_readout.text.split(QLatin1Char('\n'))) {
        painter.drawText(m_readout.box.left() + 6, y, line);
        y += metrics.lineSpacing();
    }
}
