#include "views/PlotCurve.h"

#include "views/PlotMath.h"

#include <QDebug>
#include <cmath>
#include <limits>

namespace lucivolt {

namespace {

// An axis' coordinate-to-pixel mapping taken once per frame: the library's own does its checks
// on every call, which shows when a frame maps tens of thousands of samples.
class PixelMap {
public:
    explicit PixelMap(const QCPAxis* axis) : m_log(axis->scaleType() == QCPAxis::stLogarithmic) {
        const QCPRange r = axis->range();
        m_origin = axis->coordToPixel(r.lower);
        const double end = axis->coordToPixel(r.upper);
        m_lower = m_log ? std::log10(r.lower) : r.lower;
        const double upper = m_log ? std::log10(r.upper) : r.upper;
        m_scale = upper != m_lower ? (end - m_origin) / (upper - m_lower) : 0;
    }
    double operator()(double v) const {
        if (m_log)
            v = v > 0 ? std::log10(v) : -std::numeric_limits<double>::infinity();
        return m_origin + (v - m_lower) * m_scale;
    }

private:
    bool m_log;
    double m_origin = 0, m_lower = 0, m_scale = 0;
};

// The key span of one pixel column at the low end of the key axis' range, where it is
// narrowest: envelopes no wider than it draw within a column anywhere in view. On a linear axis
// every column spans the same keys; on a logarithmic one each spans more than the one before.
double keyResolution(const QCPAxis* axis, double width) {
    const QCPRange range = axis->range();
    if (width < 1)
        return range.size();
    if (axis->scaleType() == QCPAxis::stLogarithmic && range.lower > 0 && range.upper > 0)
        return range.lower * (std::pow(range.upper / range.lower, 1.0 / width) - 1.0);
    return range.size() / width;
}

bool finite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Liang-Barsky: clips the segment a-b to `r`; false when nothing of it is inside.
bool clipSegment(QPointF* a, QPointF* b, const QRectF& r) {
    double t0 = 0, t1 = 1;
    const double dx = b->x() - a->x(), dy = b->y() - a->y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a->x() - r.left(), r.right() - a->x(), a->y() - r.top(),
                         r.bottom() - a->y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF start = *a;
    *a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    *b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    return true;
}

bool dashed(const QPen& pen) {
    return pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen;
}

// The pen's dash pattern in pixels, for dashes drawn with square caps: each dash is shortened
// by the caps it gets, so dashes and gaps look as the pen's own would.
QVector<double> dashPattern(const QPen& pen) {
    const double w = std::max(pen.widthF(), 1.0);
    QVector<double> out;
    const QVector<qreal> pattern = pen.dashPattern();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const double len = pattern[i] * w;
        out.append(i % 2 == 0 ? std::max(len - w, 0.5) : len + w);
    }
    return out;
}

QPen strokePen(const QPen& pen) {
    QPen out = pen;
    out.setStyle(Qt::SolidLine);
    out.setCapStyle(Qt::SquareCap);
    out.setJoinStyle(Qt::MiterJoin);
    return out;
}

} // namespace

PlotCurve::PlotCurve(QCPAxis* keyAxis, QCPAxis* valueAxis, std::shared_ptr<EnvelopeStore> store,
                     int column)
    : QCPAbstractPlottable(keyAxis, valueAxis), m_store(std::move(store)), m_column(column) {}

bool PlotCurve::magnitude() const {
    return valueAxis() && valueAxis()->scaleType() == QCPAxis::stLogarithmic;
}

bool PlotCurve::positiveKeys() const {
    return keyAxis() && keyAxis()->scaleType() == QCPAxis::stLogarithmic;
}

QPointF PlotCurve::toPixel(double key, double value) const {
    return QPointF(keyAxis()->coordToPixel(key), valueAxis()->coordToPixel(value));
}

QPointF PlotCurve::pixelOf(qint64 i) const {
    double v = m_store->value(i, m_column);
    if (magnitude()) {
        v = std::fabs(v);
        if (v == 0)
            return QPointF(qQNaN(), qQNaN());
    }
    if (!std::isfinite(v) || (positiveKeys() && !(m_store->key(i) > 0)))
        return QPointF(qQNaN(), qQNaN());
    return toPixel(m_store->key(i), v);
}

void PlotCurve::strokeLine(QCPPainter* painter, const QVector<QPointF>& line, double* phase,
                           QRectF* drawn) const {
    const QPen pen = this->pen();
    const double w = std::max(pen.widthF(), 1.0);
    const QRectF clip = QRectF(clipRect()).adjusted(-2 * w, -2 * w, 2 * w, 2 * w);
    const bool dash = dashed(pen);
    const QVector<double> pattern = dash ? dashPattern(pen) : QVector<double>();

    QVector<QLineF> segments;
    QVector<QPointF> run;
    auto addPolyline = [&segments](const QVector<QPointF>& points) {
        for (qsizetype i = 1; i < points.size(); ++i)
            segments.append(QLineF(points[i - 1], points[i]));
    };
    auto flush = [&] {
        if (run.size() >= 2) {
            if (dash) {
                for (const QVector<QPointF>& d : dashPolyline(run, pattern, phase))
                    addPolyline(d);
            } else {
                addPolyline(run);
            }
        } else if (run.size() == 1 && !dash) {
            segments.append(QLineF(run[0], run[0])); // a lone point shows as a dot
        }
        run.clear();
    };
    if (line.size() == 1 && finite(line[0]) && clip.contains(line[0]))
        run.append(line[0]);
    for (qsizetype i = 1; i < line.size(); ++i) {
        QPointF a = line[i - 1], b = line[i];
        if (!finite(a) || !finite(b)) {
            flush();
            continue;
        }
        const QPointF end = b;
        if (!clipSegment(&a, &b, clip)) {
            flush();
            continue;
        }
        if (run.isEmpty() || run.last() != a) {
            flush();
            run.append(a);
        }
        run.append(b);
        if (b != end)
            flush(); // the line leaves the view here
    }
    flush();
    if (segments.isEmpty())
        return;
    painter->setPen(strokePen(pen));
    painter->setBrush(Qt::NoBrush);
    painter->drawLines(segments);
    if (drawn) {
        QRectF r;
        for (const QLineF& s : segments)
            r |= QRectF(s.p1(), s.p2()).normalized();
        *drawn |= r.adjusted(-w, -w, w, w);
    }
}

void PlotCurve::paintMarkers(QCPPainter* painter, const QVector<QPointF>& points) const {
    const QPen pen = this->pen();
    QPen outline(pen.color(), 1.5);
    painter->setPen(outline);
    painter->setBrush(dashed(pen) ? QBrush(Qt::white) : QBrush(pen.color()));
    const QRectF clip = QRectF(clipRect()).adjusted(-5, -5, 5, 5);
    for (const QPointF& p : points)
        if (finite(p) && clip.contains(p))
            painter->drawEllipse(p, 3.5, 3.5);
}

double PlotCurve::paintAll(QCPPainter* painter) const {
    double phase = 0;
    if (dataCount() == 0 || !keyAxis() || !valueAxis())
        return phase;
    // Keys at or below zero on a logarithmic key axis map to no column and are left out.
    const PixelMap x(keyAxis()), y(valueAxis());
    const QCPRange range = keyAxis()->range();
    const double resolution = keyResolution(keyAxis(), std::fabs(x(range.upper) - x(range.lower)));
    const QPen pen = this->pen();
    const double half = std::max(pen.widthF(), 1.0) / 2;

    ColumnReducer reducer(2 * half);
    const bool wantMarkers = markers();
    QVector<QPointF> markerPoints;
    // Envelopes up to two columns wide are drawn as one span at their middle: at most a pixel
    // off, and a frame walks a few samples per column whatever the zoom.
    m_store->walk(m_column, magnitude(), range.lower - resolution, range.upper + resolution,
                  2 * resolution, [&](const EnvelopeStore::Sample& s) {
                      if (s.index >= 0) {
                          const QPointF p(x(s.key0), y(s.lo));
                          reducer.add(p);
                          if (wantMarkers)
                              markerPoints.append(p);
                      } else {
                          reducer.addSpan(x(s.key0), x(s.key1), y(s.hi), y(s.lo));
                      }
                  });

    const QRectF clip = QRectF(clipRect()).adjusted(-50, -50, 50, 50);
    auto clamp = [&clip](double x, double y) {
        return QPointF(std::clamp(x, clip.left(), clip.right()),
                       std::clamp(y, clip.top(), clip.bottom()));
    };
    QColor band = pen.color();
    for (const ColumnReducer::Piece& piece : reducer.finish()) {
        if (!piece.band) {
            strokeLine(painter, simplifyPolyline(piece.points, 0.5), &phase, nullptr);
            continue;
        }
        // Each column's span, widened by half the pen as the stroked line would cover it and
        // stretched to reach the next column's span where the line jumps. Drawn without
        // antialiasing: a band's edges are the jagged edges of noise anyway, and a soft-edged
        // fill of a tall band costs many times as much.
        const QVector<QPointF>& top = piece.points;
        const QVector<QPointF>& bottom = piece.lower;
        const qsizetype n = top.size();
        const bool smooth = painter->antialiasing();
        painter->setAntialiasing(false);
        for (qsizetype i = 0; i < n; ++i) {
            double t = top[i].y(), b = bottom[i].y();
            if (i + 1 < n) {
                t = std::min(t, bottom[i + 1].y());
                b = std::max(b, top[i + 1].y());
            }
            double x0 = top[i].x() - 0.5, x1 = x0 + 1;
            if (i == 0)
                x0 -= half;
            if (i == n - 1)
                x1 += half;
            const QPointF a = clamp(x0, t - half), z = clamp(x1, b + half);
            painter->fillRect(QRectF(a, z), band);
        }
        painter->setAntialiasing(smooth);
    }
    if (wantMarkers)
        paintMarkers(painter, markerPoints);
    return phase;
}

double PlotCurve::paintFrom(QCPPainter* painter, qint64 from, double phase, QRectF* drawn) const {
    const qint64 size = dataCount();
    const qint64 first = m_store->firstRaw();
    if (from >= size || !keyAxis() || !valueAxis())
        return phase;
    const bool mag = magnitude();
    const bool positive = positiveKeys();
    auto drawable = [&](qint64 i) {
        const double v = m_store->value(i, m_column);
        return std::isfinite(v) && (!mag || v != 0) && (!positive || m_store->key(i) > 0);
    };
    // Join the new points to the last one drawn before them.
    qint64 start = std::max(from, first);
    for (qint64 i = start - 1; i >= std::max(first, from - 16); --i)
        if (drawable(i)) {
            start = i;
            break;
        }
    QVector<QPointF> points;
    points.reserve(size - start);
    for (qint64 i = start; i < size; ++i)
        if (drawable(i)) {
            const double v = m_store->value(i, m_column);
            points.append(toPixel(m_store->key(i), mag ? std::fabs(v) : v));
        }
    strokeLine(painter, simplifyPolyline(points, 0.5), &phase, drawn);
    if (markers()) {
        // The line drawn from the last old point covers part of its marker: draw it again.
        paintMarkers(painter, points);
        if (drawn)
            for (const QPointF& p : points)
                *drawn |= QRectF(p.x() - 5, p.y() - 5, 10, 10);
    }
    return phase;
}

PlotCurve::Nearest PlotCurve::nearest(const QPointF& pos, double radius) const {
    Nearest best;
    if (dataCount() == 0 || !keyAxis() || !valueAxis() || !visible())
        return best;
    const PixelMap x(keyAxis()), y(valueAxis());
    double k0 = keyAxis()->pixelToCoord(pos.x() - radius);
    double k1 = keyAxis()->pixelToCoord(pos.x() + radius);
    if (k0 > k1)
        std::swap(k0, k1);
    const QCPRange range = keyAxis()->range();
    const double resolution = keyResolution(keyAxis(), std::fabs(x(range.upper) - x(range.lower)));
    best.distance = radius;
    const bool mag = magnitude();
    m_store->walk(m_column, mag, k0, k1, resolution, [&](const EnvelopeStore::Sample& s) {
        if (s.index >= 0) {
            const QPointF p(x(s.key0), y(s.lo));
            const double d = std::hypot(p.x() - pos.x(), p.y() - pos.y());
            if (d <= best.distance)
                best = {true, d, p, s.key0, m_store->value(s.index, m_column), s.index};
            return;
        }
        const double px = x((s.key0 + s.key1) / 2);
        const double ylo = y(s.lo), yhi = y(s.hi);
        const double py = std::clamp(pos.y(), std::min(ylo, yhi), std::max(ylo, yhi));
        const double d = std::hypot(px - pos.x(), py - pos.y());
        if (d <= best.distance) {
            // The extreme nearer the pointer: a value that was measured.
            const bool low = std::fabs(ylo - pos.y()) < std::fabs(yhi - pos.y());
            best = {true, d, QPointF(px, low ? ylo : yhi), (s.key0 + s.key1) / 2, low ? s.lo : s.hi,
                    -1};
        }
    });
    return best;
}

double PlotCurve::selectTest(const QPointF&, bool, QVariant*) const {
    return -1;
}

QCPRange PlotCurve::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const {
    // A logarithmic key axis asks for the positive keys: those are the ones drawn.
    const EnvelopeStore::Range r = m_store->keyRange(inSignDomain == QCP::sdPositive);
    foundRange = !r.empty && (inSignDomain != QCP::sdNegative || r.lo < 0);
    return foundRange ? QCPRange(r.lo, r.hi) : QCPRange();
}

QCPRange PlotCurve::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain,
                                  const QCPRange&) const {
    // On a logarithmic axis the curve shows magnitudes, whatever domain is asked for.
    const bool mag = magnitude() || inSignDomain == QCP::sdPositive;
    const EnvelopeStore::Range r = m_store->valueRange(m_column, mag);
    foundRange = !r.empty;
    return foundRange ? QCPRange(r.lo, r.hi) : QCPRange();
}

void PlotCurve::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    const double y = rect.center().y();
    painter->drawLine(QLineF(rect.left(), y, rect.right(), y));
}

} // namespace lucivolt
