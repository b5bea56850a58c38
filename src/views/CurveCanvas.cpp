/*
 * Paints the curves into a transparent image kept from frame to frame, with a record for each
 * curve of the state and the number of points it was drawn with. draw() rebuilds the image when a
 * record no longer matches, then moves long new stretches into it and paints the short ones over
 * its copy on the screen. paintAppended() does the same without the rebuild and repairs just the
 * area touched. Both leave in m_pendingRect where the short stretches lie, which the next
 * paintAppended() needs to wipe them.
 */
#include "views/CurveCanvas.h"

#include "views/PlotCurve.h"

#include <cmath>
#include <optional>

namespace lucivolt {

namespace {
// A stretch of new points is kept in the image once it holds this many points or reaches this
// far (pixels); shorter ones are drawn afresh on every frame.
constexpr qint64 kKeepPoints = 512;
constexpr double kKeepLength = 64;
} // namespace

CurveCanvas::CurveCanvas(QCustomPlot* plot, QCPAxisRect* rect, const QString& layer)
    : QCPLayerable(plot, layer), m_rect(rect) {}

QRect CurveCanvas::clipRect() const {
    return m_rect->rect();
}

QList<PlotCurve*> CurveCanvas::curves() const {
    QList<PlotCurve*> out;
    for (int i = 0; i < mParentPlot->plottableCount(); ++i)
        if (auto* c = qobject_cast<PlotCurve*>(mParentPlot->plottable(i)))
            out.append(c);
    return out;
}

CurveCanvas::Drawn CurveCanvas::stateOf(const PlotCurve* curve) {
    Drawn d;
    d.visible = curve->visible();
    d.pen = curve->pen();
    d.range = curve->valueAxis()->range();
    d.column = curve->column();
    d.magnitude = curve->magnitude();
    d.markers = curve->markers();
    d.generation = curve->store().generation();
    return d;
}

bool CurveCanvas::needsFullDrawing() const {
    const QCPAxis* keys = m_rect->axis(QCPAxis::atBottom);
    if (m_rect->rect() != m_area || m_keyRange != keys->range() || m_keyScale != keys->scaleType())
        return true;
    const QList<PlotCurve*> list = curves();
    // Equal sizes together with a successful lookup of each curve below mean the same set, so an
    // added or removed curve is noticed.
    if (list.size() != m_drawn.size())
        return true;
    for (const PlotCurve* c : list) {
        const auto it = m_drawn.constFind(c);
        if (it == m_drawn.constEnd())
            return true;
        const Drawn now = stateOf(c);
        if (now.visible != it->visible || now.pen != it->pen || now.range != it->range ||
            now.column != it->column || now.magnitude != it->magnitude ||
            now.markers != it->markers || now.generation != it->generation ||
            c->dataCount() < it->count)
            return true;
    }
    return false;
}

void CurveCanvas::drawImage() {
    m_image.fill(Qt::transparent);
    m_area = m_rect->rect();
    m_keyRange = m_rect->axis(QCPAxis::atBottom)->range();
    m_keyScale = m_rect->axis(QCPAxis::atBottom)->scaleType();
    m_drawn.clear();
    QCPPainter canvas(&m_image);
    // Curves paint in plot coordinates, but the image starts at the area's corner: with the area
    // at (60, 10), the plot point (60, 10) lands on image point (0, 0).
    canvas.translate(-m_area.topLeft());
    canvas.setClipRect(m_area);
    for (const PlotCurve* c : curves()) {
        Drawn d = stateOf(c);
        if (c->visible() && c->dataCount() > 0) {
            canvas.setAntialiasing(c->antialiased());
            d.phase = c->paintAll(&canvas);
        }
        d.count = c->dataCount();
        m_drawn.insert(c, d);
    }
    m_pendingRect = QRectF();
    m_valid = true;
}

QList<CurveCanvas::Pending> CurveCanvas::keepTails(QRectF* kept) {
    QList<Pending> pending;
    if (m_image.isNull())
        return pending;
    std::optional<QCPPainter> canvas;
    for (const PlotCurve* c : curves()) {
        const auto it = m_drawn.find(c);
        if (it == m_drawn.end())
            continue;
        const qint64 count = c->dataCount();
        if (!c->visible() || count <= it->count) {
            // A hidden curve's points count as done although none were drawn. Showing the curve
            // changes `visible`, which forces a full drawing that includes them.
            it->count = count;
            continue;
        }
        const qint64 from = it->count;
        bool keep = count - from >= kKeepPoints;
        if (!keep) {
            // The length is the straight distance between the last kept point and the newest one.
            // With 100 new points ending 40 pixels away, both limits are missed and the stretch
            // stays pending.
            const QPointF a = c->pixelOf(std::max(from - 1, c->store().firstRaw()));
            const QPointF b = c->pixelOf(count - 1);
            // One coordinate that is not finite makes the whole sum so; the length means nothing
            // then, and the stretch is kept.
            keep = !std::isfinite(a.x() + a.y() + b.x() + b.y()) ||
                   QLineF(a, b).length() >= kKeepLength;
        }
        if (!keep) {
            // The record is not moved on, so the next frame starts at the same point with the same
            // dash phase and the stretch grows until it is kept.
            pending.append({c, from, it->phase});
            continue;
        }
        if (!canvas) {
            canvas.emplace(&m_image);
            canvas->translate(-m_area.topLeft());
            canvas->setClipRect(m_area);
        }
        canvas->setAntialiasing(c->antialiased());
        it->phase = c->paintFrom(&*canvas, from, it->phase, kept);
        it->count = count;
    }
    return pending;
}

QRectF CurveCanvas::paintPending(QCPPainter* painter, const QList<Pending>& pending) const {
    QRectF drawn;
    for (const Pending& p : pending) {
        painter->setAntialiasing(p.curve->antialiased());
        p.curve->paintFrom(painter, p.from, p.phase, &drawn);
    }
    return drawn;
}

void CurveCanvas::draw(QCPPainter* painter) {
    if (painter->modes().testFlag(QCPPainter::pmNoCaching)) {
        // An export: the curves go straight onto its device (vectors for PDF and SVG).
        for (const PlotCurve* c : curves())
            if (c->visible()) {
                painter->setAntialiasing(c->antialiased());
                c->paintAll(painter);
            }
        return;
    }
    const QRect area = m_rect->rect();
    if (area.isEmpty())
        return;
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The image is sized in device pixels: an area of 400 by 300 at a ratio of 2 needs 800 by 600.
    const QSize pixels = area.size() * ratio;
    if (!m_valid || needsFullDrawing() || m_image.size() != pixels ||
        m_image.devicePixelRatio() != ratio) {
        if (m_image.size() != pixels || m_image.devicePixelRatio() != ratio) {
            m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_image.setDevicePixelRatio(ratio);
        }
        drawImage();
    }
    QRectF kept;
    const QList<Pending> pending = keepTails(&kept);
    painter->drawImage(m_area.topLeft(), m_image);
    m_pendingRect = paintPending(painter, pending);
}

QRect CurveCanvas::paintAppended(QCPPainter* target) {
    QRectF kept;
    const QList<Pending> pending = keepTails(&kept);
    // Restore what the last frame's newest stretches covered and show what was kept since.
    const QRect restore =
        (m_pendingRect | kept).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(m_area);
    if (!restore.isEmpty()) {
        target->save();
        target->setClipRect(restore);
        // Source mode replaces pixels, transparent ones included. Painted the usual way, the
        // image's transparent parts would leave the old stretches showing.
        target->setCompositionMode(QPainter::CompositionMode_Source);
        target->drawImage(m_area.topLeft(), m_image);
        target->restore();
    }
    target->save();
    target->setClipRect(m_area);
    m_pendingRect = paintPending(target, pending);
    target->restore();
    return restore.united(m_pendingRect.toAlignedRect().adjusted(-1, -1, 1, 1)).intersected(m_area);
}

} // namespace lucivolt

namespace lucivolt {

qint64 CurveCanvas::coverage(const QRect& rect) const {
    if (m_image.isNull())
        return 0;
    const double ratio = m_image.devicePixelRatio();
    // Moves the rectangle from plot coordinates to image pixels. Parts outside the image are cut
    // off, and a rectangle wholly outside gives an empty one, for which the loops do not run.
    const QRect r = QRect((rect.topLeft() - m_area.topLeft()) * ratio, rect.size() * ratio)
                        .intersected(m_image.rect());
    qint64 painted = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            painted += qAlpha(line[x]) > 0;
    }
    return painted;
}

} // namespace lucivolt
