#include "views/DoubleYPlot.h"

#include "views/PlotDefaults.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

QString SiAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                   int precision) {
    return QCPAxisTicker::getTickLabel(tick / m_scale, locale, formatChar, precision);
}

NamedLegendItem::NamedLegendItem(QCPLegend* legend, QCPAbstractPlottable* curve,
                                 const QString& text)
    : QCPPlottableLegendItem(legend, curve), m_text(text) {}

StreamGraph::StreamGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

// Sleeve fitting: from an anchor, each point seen narrows the sector of directions whose ray
// passes within `tolerance` of it. A point outside the sector, or one that comes back towards
// the anchor, makes the previous point a corner and the next anchor. Every dropped point then
// lies within `tolerance` of the segment from its anchor to its corner. Linear in the count.
QVector<QPointF> StreamGraph::simplify(const QVector<QPointF>& points, double tolerance) {
    if (points.size() <= 2)
        return points;
    QVector<QPointF> out;
    out.reserve(points.size() / 4 + 2);
    auto finite = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };

    QPointF anchor, prev;
    bool open = false;   // a run of finite points is in progress
    bool sector = false; // the sector below is set
    double base = 0, lo = 0, hi = 0, reach = 0;

    // Starts the sector at the anchor with point p; false when p is too close to tell.
    auto start = [&](const QPointF& p) {
        const double dx = p.x() - anchor.x(), dy = p.y() - anchor.y();
        const double dist = std::hypot(dx, dy);
        if (dist <= tolerance)
            return false;
        base = std::atan2(dy, dx);
        hi = std::asin(tolerance / dist);
        lo = -hi;
        reach = dist;
        return true;
    };

    for (const QPointF& p : points) {
        if (!finite(p)) {
            if (open && out.last() != prev)
                out.append(prev);
            out.append(p);
            open = false;
            continue;
        }
        if (!open) {
            anchor = prev = p;
            out.append(p);
            open = true;
            sector = false;
            continue;
        }
        if (!sector) {
            sector = start(p);
            prev = p;
            continue;
        }
        const double dx = p.x() - anchor.x(), dy = p.y() - anchor.y();
        const double dist = std::hypot(dx, dy);
        const double angle = std::remainder(std::atan2(dy, dx) - base, 2 * M_PI);
        if (angle < lo || angle > hi || dist < reach) {
            out.append(prev); // a corner
            anchor = prev;
            sector = start(p);
            prev = p;
            continue;
        }
        const double half = std::asin(tolerance / dist);
        lo = std::max(lo, angle - half);
        hi = std::min(hi, angle + half);
        reach = dist;
        prev = p;
    }
    if (open && out.last() != prev)
        out.append(prev);
    return out;
}

// Draws the line segment by segment: the stroke of one long zig-zagging polyline is a single
// polygon whose every scanline crosses thousands of edges, which the rasteriser fills in time
// far beyond linear. Each segment carries on the dash pattern where the last one stopped.
double StreamGraph::paintLine(QCPPainter* painter, const QVector<QPointF>& points, double length,
                              Qt::PenCapStyle cap) const {
    constexpr qsizetype kPiece = 2; // points per drawn piece
    QPen pen = this->pen();
    if (cap != Qt::SquareCap)
        pen.setCapStyle(cap);
    const bool dashed = pen.style() != Qt::SolidLine && pen.widthF() > 0;
    painter->setBrush(Qt::NoBrush);
    auto finite = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    const qsizetype n = points.size();
    qsizetype start = 0;
    while (start + 1 < n) {
        if (!finite(points[start])) {
            ++start;
            continue;
        }
        qsizetype end = start + 1; // one past the last point of this piece
        while (end < n && end - start < kPiece && finite(points[end]))
            ++end;
        if (end - start >= 2) {
            if (dashed)
                pen.setDashOffset(length / pen.widthF());
            painter->setPen(pen);
            painter->drawPolyline(points.constData() + start, static_cast<int>(end - start));
            for (qsizetype i = start + 1; i < end; ++i)
                length += std::hypot(points[i].x() - points[i - 1].x(),
                                     points[i].y() - points[i - 1].y());
        }
        if (end >= n)
            break;
        // The next piece starts at this piece's last point, or after the break.
        start = finite(points[end]) ? end - 1 : end + 1;
    }
    return length;
}

double StreamGraph::paintAll(QCPPainter* painter) const {
    if (mDataContainer->isEmpty())
        return 0;
    QVector<QPointF> lines;
    getLines(&lines, QCPDataRange(0, dataCount()));
    return paintLine(painter, simplify(lines, 0.5), 0);
}

QVector<QPointF> StreamGraph::tailPoints(int from) const {
    QVector<QPointF> points;
    const QCPAxis* key = keyAxis();
    const QCPAxis* value = valueAxis();
    for (int i = std::max(from - 1, 0); i < dataCount(); ++i) {
        const auto it = mDataContainer->at(i);
        points.append(QPointF(key->coordToPixel(it->key), value->coordToPixel(it->value)));
    }
    return points;
}

double StreamGraph::paintTail(QCPPainter* painter, const QVector<QPointF>& points,
                              double length) const {
    // Flat caps: the tail's end meets the line already drawn without overlapping it.
    return paintLine(painter, simplify(points, 0.5), length, Qt::FlatCap);
}

StreamCanvas::StreamCanvas(QCustomPlot* plot, QCPAxisRect* rect)
    : QCPLayerable(plot, QStringLiteral("main")), m_rect(rect) {}

void StreamCanvas::addGraph(StreamGraph* graph) {
    m_graphs.append(graph);
    m_drawn.append(Drawn());
    m_valid = false;
}

QRect StreamCanvas::clipRect() const {
    return m_rect->rect();
}

void StreamCanvas::draw(QCPPainter* painter) {
    const QRect area = m_rect->rect();
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = area.size() * ratio;
    bool full = !m_valid || area != m_area || m_image.size() != pixels ||
                m_keyRange != m_rect->axis(QCPAxis::atBottom)->range();
    for (qsizetype i = 0; i < m_graphs.size() && !full; ++i) {
        const StreamGraph* g = m_graphs[i];
        const Drawn& d = m_drawn[i];
        full = d.visible != g->visible() || d.pen != g->pen() ||
               d.range != g->valueAxis()->range() || g->dataCount() < d.count;
    }
    struct Pending {
        const StreamGraph* graph;
        QVector<QPointF> points;
        double length;
    };
    QList<Pending> pending;
    if (full) {
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        m_area = area;
        m_keyRange = m_rect->axis(QCPAxis::atBottom)->range();
    }
    {
        QCPPainter canvas(&m_image);
        canvas.translate(-area.topLeft());
        canvas.setClipRect(area);
        for (qsizetype i = 0; i < m_graphs.size(); ++i) {
            const StreamGraph* g = m_graphs[i];
            Drawn& d = m_drawn[i];
            if (full) {
                d = Drawn{g->visible(), g->pen(), g->valueAxis()->range(), 0, 0};
                if (g->visible() && !g->data()->isEmpty()) {
                    canvas.setAntialiasing(g->antialiased());
                    d.length = g->paintAll(&canvas);
                }
                d.count = g->dataCount();
                continue;
            }
            if (!g->visible() || g->dataCount() <= d.count) {
                d.count = g->dataCount();
                continue;
            }
            // Soft edges drawn over each other add up, so the newest part of a line is drawn
            // afresh on every replot and only kept in the image once it is long: the kept line
            // then grows in a few long pieces instead of many that each leave a seam.
            QVector<QPointF> tail = g->tailPoints(d.count);
            if (tail.size() > 512 || QLineF(tail.first(), tail.last()).length() >= 64) {
                canvas.setAntialiasing(g->antialiased());
                d.length = g->paintTail(&canvas, tail, d.length);
                d.count = g->dataCount();
            } else {
                pending.append({g, std::move(tail), d.length});
            }
        }
    }
    m_valid = true;
    painter->drawImage(area.topLeft(), m_image);
    for (const Pending& p : pending) {
        painter->setAntialiasing(p.graph->antialiased());
        p.graph->paintTail(painter, p.points, p.length);
    }
}

// The stock item draws the plottable's name; it is swapped for this entry's text while the stock
// code measures and draws, so the icon and layout stay exactly the library's.
void NamedLegendItem::draw(QCPPainter* painter) {
    if (!mPlottable)
        return;
    const QString name = mPlottable->name();
    mPlottable->setName(m_text);
    QCPPlottableLegendItem::draw(painter);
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

void DoubleYPlot::Bounds::add(double k, double v) {
    if (!std::isfinite(k) || !std::isfinite(v))
        return;
    if (empty) {
        kmin = kmax = k;
        vmin = vmax = v;
        empty = false;
        return;
    }
    kmin = std::min(kmin, k);
    kmax = std::max(kmax, k);
    vmin = std::min(vmin, v);
    vmax = std::max(vmax, v);
}

DoubleYPlot::DoubleYPlot(const QString& xlabel, const QString& xunit, const QString& ylabel,
                         const QString& yunit, const QString& y2label, const QString& y2unit,
                         QWidget* parent)
    : QCustomPlot(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setAutoAddPlottableToLegend(false);
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);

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
    for (QCPAxis* axis : {xAxis, yAxis, yAxis2}) {
        AxisTitle title;
        title.ticker = QSharedPointer<SiAxisTicker>::create();
        axis->setTicker(title.ticker);
        m_axes.insert(axis, title);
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
    xAxis2->setTicker(xAxis->ticker());
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), xAxis2,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    yAxis2->setVisible(true);
    yAxis2->setTickLabels(true);

    setAxisTitle(xAxis, xlabel, xunit);
    setAxisTitle(yAxis, ylabel, yunit);
    setAxisTitle(yAxis2, y2label, y2unit);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    axisRect()->setRangeDragAxes({xAxis}, {yAxis, yAxis2});
    axisRect()->setRangeZoomAxes({xAxis}, {yAxis, yAxis2});
    connect(this, &QCustomPlot::mousePress, this, [this](QMouseEvent*) { m_inDrag = true; });
    connect(this, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) { m_inDrag = false; });
    connect(this, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        if (m_inDrag && event->buttons() != Qt::NoButton)
            userMovedView();
    });
    connect(this, &QCustomPlot::mouseWheel, this, [this](QWheelEvent*) { userMovedView(); });

    legend->setVisible(false);
    legend->setBorderPen(QPen(QColor(83, 86, 90)));
    legend->setBrush(QColor(235, 237, 245));
    legend->setTextColor(defaults.foreground);
    axisRect()->insetLayout()->setInsetPlacement(0, QCPLayoutInset::ipFree);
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

void DoubleYPlot::addLegendEntry(QCPAbstractPlottable* curve, const QString& text) {
    legend->addItem(new NamedLegendItem(legend, curve, text));
}

QStringList DoubleYPlot::legendTexts() const {
    QStringList texts;
    for (int i = 0; i < legend->itemCount(); ++i) {
        if (auto* named = dynamic_cast<NamedLegendItem*>(legend->item(i)))
            texts.append(named->text());
        else if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
            texts.append(item->plottable()->name());
    }
    return texts;
}

QString DoubleYPlot::axisLabelText(QCPAxis* axis) const {
    return m_axes.value(axis).label;
}

QString DoubleYPlot::axisUnitText(QCPAxis* axis) const {
    return m_axes.value(axis).unit;
}

QString DoubleYPlot::plainUnit(const QString& rich) {
    static const QString digits = QStringLiteral("0123456789");
    static const QString raised = QStringLiteral("\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076"
                                                 "\u2077\u2078\u2079");
    static const QRegularExpression sup(QStringLiteral("<sup>(.*?)</sup>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString out = rich;
    QRegularExpressionMatch m;
    while ((m = sup.match(out)).hasMatch()) {
        QString inner = m.captured(1);
        for (QChar& c : inner) {
            const qsizetype d = digits.indexOf(c);
            if (d >= 0)
                c = raised.at(d);
            else if (c == QLatin1Char('-'))
                c = QChar(0x207B);
        }
        out.replace(m.capturedStart(), m.capturedLength(), inner);
    }
    out.remove(tag);
    return out;
}

std::pair<QString, double> DoubleYPlot::siPrefix(double largest) {
    static const QStringList prefixes = {
        QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("a"),      QStringLiteral("f"),
        QStringLiteral("p"), QStringLiteral("n"), QStringLiteral("\u00B5"), QStringLiteral("m"),
        QString(),           QStringLiteral("k"), QStringLiteral("M"),      QStringLiteral("G"),
        QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("E"),      QStringLiteral("Z"),
        QStringLiteral("Y")};
    largest = std::fabs(largest);
    if (!(largest > 0) || !std::isfinite(largest))
        return {QString(), 1.0};
    // Nudge up so that exactly 1e-3, 1e3 ... land in their own decade despite rounding in log10.
    int group = static_cast<int>(std::floor(std::log10(largest * (1 + 1e-12)) / 3.0));
    group = std::clamp(group, -8, 8);
    return {prefixes.at(group + 8), std::pow(10.0, 3 * group)};
}

void DoubleYPlot::updateAxisTitle(QCPAxis* axis) {
    auto it = m_axes.find(axis);
    if (it == m_axes.end())
        return;
    QString prefix;
    double scale = 1.0;
    // Counts and hours are not SI units: "mHours" or "kcount" would only confuse.
    const bool siUnit = !it->unit.isEmpty() && it->unit != QLatin1String("count") &&
                        it->unit != QLatin1String("Hours");
    if (siUnit) {
        const QCPRange r = axis->range();
        std::tie(prefix, scale) = siPrefix(std::max(std::fabs(r.lower), std::fabs(r.upper)));
    }
    it->ticker->setScale(scale);
    QString text = it->label;
    if (!it->unit.isEmpty())
        text += QStringLiteral(" (%1%2)").arg(prefix, plainUnit(it->unit));
    if (axis->label() != text)
        axis->setLabel(text);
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

void DoubleYPlot::setCurveBounds(const QCPAbstractPlottable* curve, const QVector<double>& keys,
                                 const QVector<double>& values) {
    Bounds b;
    const qsizetype n = std::min(keys.size(), values.size());
    for (qsizetype i = 0; i < n; ++i)
        b.add(keys[i], values[i]);
    m_bounds.insert(curve, b);
}

void DoubleYPlot::extendCurveBounds(const QCPAbstractPlottable* curve, double key, double value) {
    m_bounds[curve].add(key, value);
}

void DoubleYPlot::clearCurveBounds(const QCPAbstractPlottable* curve) {
    m_bounds.insert(curve, Bounds());
}

void DoubleYPlot::forgetCurve(const QCPAbstractPlottable* curve) {
    m_bounds.remove(curve);
}

namespace {
QCPRange padded(double lo, double hi) {
    double span = hi - lo;
    if (span <= 0) {
        const double half = lo != 0 ? std::fabs(lo) * 0.05 : 0.5;
        return QCPRange(lo - half, hi + half);
    }
    return QCPRange(lo - span * 0.02, hi + span * 0.02);
}
} // namespace

void DoubleYPlot::applyAutoRange() {
    const double inf = std::numeric_limits<double>::infinity();
    for (QCPAxis* axis : {xAxis, yAxis, yAxis2}) {
        if (!autoRange(axis))
            continue;
        double lo = inf, hi = -inf;
        for (int i = 0; i < plottableCount(); ++i) {
            QCPAbstractPlottable* p = plottable(i);
            if (!p->visible())
                continue;
            auto b = m_bounds.constFind(p);
            if (b == m_bounds.constEnd() || b->empty)
                continue;
            if (p->keyAxis() == axis) {
                lo = std::min(lo, b->kmin);
                hi = std::max(hi, b->kmax);
            } else if (p->valueAxis() == axis) {
                lo = std::min(lo, b->vmin);
                hi = std::max(hi, b->vmax);
            }
        }
        if (lo > hi)
            continue;
        const QCPRange tight = padded(lo, hi);
        if (m_headroom <= 0) {
            axis->setRange(tight);
            continue;
        }
        const QCPRange current = axis->range();
        const bool holds = current.lower <= tight.lower && current.upper >= tight.upper;
        const bool snug = current.size() <= tight.size() * (1 + 4 * m_headroom);
        if (!(holds && snug)) {
            const double spare = tight.size() * m_headroom;
            axis->setRange(tight.lower - spare, tight.upper + spare);
        }
    }
}

void DoubleYPlot::refresh() {
    applyAutoRange();
    replot(QCustomPlot::rpQueuedReplot);
}

void DoubleYPlot::placeLegend() {
    legend->setVisible(legend->itemCount() > 0);
    const QRect area = axisRect()->rect();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const QSize size = legend->minimumOuterSizeHint();
    axisRect()->insetLayout()->setInsetRect(0, QRectF(5.0 / area.width(), 5.0 / area.height(),
                                                      double(size.width()) / area.width(),
                                                      double(size.height()) / area.height()));
}
