#pragma once

// The kept drawing of a plot's curves. Include only in plot sources: the plotting library's
// header is large.

#include <QHash>
#include <QImage>
#include <QList>
#include <QPen>
#include <qcustomplot.h>

namespace lucivolt {

class PlotCurve;

// Draws every PlotCurve of its plot into an image of the plot area that it keeps between
// replots. As long as the bottom axis (range and scale), the plot area and each curve's pen,
// visibility, column, value range and scale stay the same, a frame only draws the points appended
// since the last one; anything else draws the whole image afresh (at a cost that follows the
// screen, see PlotCurve).
//
// Soft edges drawn over each other add up, so the newest part of each line is drawn afresh on
// every frame and only kept in the image once it is long: the kept line then grows in a few long
// pieces instead of many that would each leave a seam.
//
// Exports (PNG, PDF, SVG) bypass the image and draw the curves straight onto their device.
class CurveCanvas : public QCPLayerable {
    Q_OBJECT
public:
    CurveCanvas(QCustomPlot* plot, QCPAxisRect* rect, const QString& layer);

    // Forces a full drawing at the next frame.
    void invalidate() { m_valid = false; }
    // Whether the next frame can keep the image and add only appended points.
    bool canAppend() const { return m_valid && !needsFullDrawing(); }
    // Adds the appended points to the image and paints the changed part (the image and the
    // newest stretches) onto `target`, which holds the image as last painted. Returns the
    // rectangle painted (empty when nothing changed). Only when canAppend().
    QRect paintAppended(QCPPainter* target);
    // How many pixels of the last drawing are painted within `rect` (plot coordinates).
    qint64 coverage(const QRect& rect) const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter*) const override {}
    QRect clipRect() const override;
    void draw(QCPPainter* painter) override;

private:
    struct Drawn {
        bool visible = false;
        QPen pen;
        QCPRange range;
        int column = 0;
        bool magnitude = false;
        bool markers = false;
        quint64 generation = 0;
        qint64 count = 0; // points kept in the image
        double phase = 0; // dash phase at the end of the kept line
    };
    struct Pending {
        const PlotCurve* curve;
        qint64 from;
        double phase;
    };

    QList<PlotCurve*> curves() const;
    static Drawn stateOf(const PlotCurve* curve);
    bool needsFullDrawing() const;
    void drawImage();
    // Draws long new stretches into the image; returns the short ones and the image rect drawn.
    QList<Pending> keepTails(QRectF* kept);
    QRectF paintPending(QCPPainter* painter, const QList<Pending>& pending) const;

    QCPAxisRect* m_rect;
    QHash<const PlotCurve*, Drawn> m_drawn;
    QImage m_image;
    QRect m_area;
    QCPRange m_keyRange;
    QCPAxis::ScaleType m_keyScale = QCPAxis::stLinear;
    bool m_valid = false;
    QRectF m_pendingRect; // where the last frame's newest stretches were painted
};

} // namespace lucivolt
