#include "views/PlotMath.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace lucivolt {

namespace {
bool finite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}
} // namespace

// Sleeve fitting: from an anchor, each point seen narrows the sector of directions whose ray
// passes within `tolerance` of it. A point outside the sector, or one that comes back towards
// the anchor, makes the previous point a corner and the next anchor. Every dropped point then
// lies within `tolerance` of the segment from its anchor to its corner.
QVector<QPointF> simplifyPolyline(const QVector<QPointF>& points, double tolerance) {
    if (points.size() <= 2)
        return points;
    QVector<QPointF> out;
    out.reserve(points.size() / 4 + 2);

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

void ColumnReducer::add(QPointF p) {
    if (!finite(p))
        return;
    // Far off the plot (a line leaving it) all columns are one: its points are only needed
    // for the direction of the line.
    const int x = static_cast<int>(std::clamp(std::floor(p.x()), -1e9, 1e9));
    if (m_open && x == m_col.x) {
        Column& c = m_col;
        if (p.y() > c.low.y()) { // pixel y grows downwards: larger y is lower
            c.low = p;
            c.lowFirst = false;
        }
        if (p.y() < c.high.y()) {
            c.high = p;
            c.lowFirst = true;
        }
        c.last = p;
        ++c.count;
        return;
    }
    flush();
    m_col = Column{x, p, p, p, p, 1, true};
    m_open = true;
}

void ColumnReducer::addSpan(double x0, double x1, double y0, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return;
    if (m_open) {
        const double y = m_col.last.y();
        if (std::fabs(y1 - y) < std::fabs(y0 - y))
            std::swap(y0, y1);
    }
    if (std::fabs(y1 - y0) <= m_bandHeight) {
        add(QPointF(x0, y0));
        add(QPointF(x1, y1));
        return;
    }
    const double x = (x0 + x1) / 2;
    add(QPointF(x, y0));
    add(QPointF(x, y1));
    // Many points stand behind the span: it makes a dense column.
    if (m_open && m_col.x == static_cast<int>(std::clamp(std::floor(x), -1e9, 1e9)))
        m_col.count = std::max(m_col.count, 3);
}

void ColumnReducer::flush() {
    if (!m_open)
        return;
    emitColumn(m_col);
    m_open = false;
}

void ColumnReducer::emitColumn(const Column& c) {
    const bool dense = c.count >= 3 && c.height() > m_bandHeight;
    Piece* last = m_pieces.isEmpty() ? nullptr : &m_pieces.last();
    if (dense) {
        const double x = c.x + 0.5;
        const bool extend = last && last->band && std::abs(last->points.last().x() - x) <= 1.01;
        if (!extend) {
            // A line that runs into the band ends at the band's first point.
            if (last && !last->band)
                last->points.append(c.first);
            m_pieces.append(Piece{true, {}, {}});
            last = &m_pieces.last();
        }
        last->points.append(QPointF(x, c.high.y()));
        last->lower.append(QPointF(x, c.low.y()));
        // Where a line leaving the band starts.
        m_bandExit = c.last;
        return;
    }
    if (!last || last->band) {
        m_pieces.append(Piece{false, {}, {}});
        if (last)
            m_pieces.last().points.append(m_bandExit);
        last = &m_pieces.last();
    }
    QVector<QPointF>& pts = last->points;
    auto put = [&pts](const QPointF& p) {
        if (pts.isEmpty() || pts.last() != p)
            pts.append(p);
    };
    put(c.first);
    if (c.count > 2) {
        put(c.lowFirst ? c.low : c.high);
        put(c.lowFirst ? c.high : c.low);
    }
    put(c.last);
}

QList<ColumnReducer::Piece> ColumnReducer::finish() {
    flush();
    QList<Piece> out;
    out.swap(m_pieces);
    return out;
}

QList<QVector<QPointF>> dashPolyline(const QVector<QPointF>& points, const QVector<double>& pattern,
                                     double* phase) {
    QList<QVector<QPointF>> dashes;
    double period = 0;
    for (double d : pattern)
        period += d;
    if (points.size() < 2 || pattern.isEmpty() || !(period > 0)) {
        if (points.size() >= 2)
            dashes.append(points);
        return dashes;
    }
    // Where in the pattern we stand: entry `k`, `left` pixels before it ends.
    double pos = std::fmod(*phase, period);
    if (pos < 0)
        pos += period;
    qsizetype k = 0;
    while (pos >= pattern[k]) {
        pos -= pattern[k];
        k = (k + 1) % pattern.size();
    }
    double left = pattern[k] - pos;
    bool on = k % 2 == 0;
    QVector<QPointF> current;
    if (on)
        current.append(points.first());
    double total = *phase;
    for (qsizetype i = 1; i < points.size(); ++i) {
        QPointF a = points[i - 1];
        const QPointF b = points[i];
        if (!finite(a) || !finite(b)) {
            if (current.size() >= 2)
                dashes.append(current);
            current.clear();
            continue;
        }
        double seg = std::hypot(b.x() - a.x(), b.y() - a.y());
        total += seg;
        while (seg > left) {
            const double t = left / seg;
            const QPointF cut(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t);
            if (on) {
                current.append(cut);
                if (current.size() >= 2)
                    dashes.append(current);
                current.clear();
            } else {
                current = {cut};
            }
            seg -= left;
            a = cut;
            k = (k + 1) % pattern.size();
            left = pattern[k];
            on = !on;
        }
        left -= seg;
        if (on) {
            if (current.isEmpty())
                current.append(a);
            current.append(b);
        }
    }
    if (on && current.size() >= 2)
        dashes.append(current);
    *phase = total;
    return dashes;
}

SiPrefix siPrefix(double largest) {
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

QString plainUnit(const QString& rich) {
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

bool takesSiPrefix(const QString& unit) {
    return !unit.isEmpty() && unit != QLatin1String("count") && unit != QLatin1String("Hours");
}

QString axisTitle(const QString& label, const QString& unit, const QString& prefix,
                  bool magnitude) {
    QString text = magnitude && !label.isEmpty() ? QStringLiteral("|%1|").arg(label) : label;
    if (!unit.isEmpty())
        text += QStringLiteral(" (%1%2)").arg(prefix, plainUnit(unit));
    return text;
}

QString readoutValue(double value, const QString& unit) {
    const QString plain = plainUnit(unit);
    auto join = [&plain](const QString& number, const QString& prefix) {
        return plain.isEmpty() && prefix.isEmpty()
                   ? number
                   : QStringLiteral("%1 %2%3").arg(number, prefix, plain);
    };
    if (!std::isfinite(value))
        return join(QString::number(value), QString());
    if (!takesSiPrefix(unit)) {
        // Counts are whole numbers; hours get five significant digits.
        if (unit == QLatin1String("count") && value == std::round(value) && std::fabs(value) < 1e15)
            return join(QString::number(static_cast<qint64>(value)), QString());
        return join(QString::number(value, 'g', 5), QString());
    }
    const SiPrefix p = siPrefix(value);
    return join(QString::number(value / p.scale, 'g', 4), p.prefix);
}

} // namespace lucivolt
