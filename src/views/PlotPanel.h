#pragma once

#include "core/Measure.h"

#include <QGroupBox>
#include <QList>
#include <QString>

class BlueButton;
class DoubleYPlot;
class QCheckBox;
class QCPAbstractPlottable;
class QCPAxis;
class QCPLegend;
class QGridLayout;

namespace lucivolt {

// What the I-V plot and the lifetime plot share: a titleless group box holding a DoubleYPlot
// that fills it, a legend inset at (5, 5) in the plot's top-left corner, and at the plot's
// top-right corner the "Reset View" button and the "Show Primary Axis" / "Show Secondary Axis"
// check boxes. Each axis shows one of the six plot quantities.
class PlotPanel : public QGroupBox {
    Q_OBJECT
public:
    // The six selectable quantities and their unit labels (rich text), in selector order.
    static const QList<PlotQuantity>& axis_unit_dict();
    // The unit label of a quantity name; empty when the name is not one of the six.
    static QString unitOf(const QString& quantity);

    // The two-axis chart (graph_iv / graph_life in the subclasses).
    DoubleYPlot* plot() const { return m_plot; }
    QCPLegend* legend() const;

    BlueButton* reset_btn = nullptr;
    QCheckBox* toggle_left = nullptr;
    QCheckBox* toggle_right = nullptr;

    // The quantities shown on the left and right axes ("Current" and "Luminance" at first).
    QString left_axis = QStringLiteral("Current");
    QString right_axis = QStringLiteral("Luminance");

public slots:
    // Switches automatic ranging back on for the bottom, left and right axes.
    void resetView();
    // Shows the curves of one axis (which ones: see the subclass) or hides every curve of it.
    void showHideLeft(bool show);
    void showHideRight(bool show);
    // Sets the quantity and title of one axis and emits axis_signal. The curves are not
    // redrawn. A name that is not one of the six quantities is ignored.
    void updateLeftAxis(const QString& quantity);
    void updateRightAxis(const QString& quantity);

signals:
    // After either axis changed its quantity.
    void axis_signal();

protected:
    PlotPanel(const QString& xlabel, const QString& xunit, QWidget* parent);

    // The grid that fills the box; the plot is in cell (0, 0).
    QGridLayout* grid() const { return m_grid; }
    // The curves that "show" puts into view on one axis.
    virtual QList<QCPAbstractPlottable*> curvesToShow(bool left) const = 0;
    // Sets a curve's visibility without replotting.
    void setCurvesVisible(const QList<QCPAbstractPlottable*>& curves, bool visible);
    // Hides every curve drawn against one value axis.
    void hideAxisCurves(QCPAxis* axis);
    // A curve pen: `width` px, solid or dashed.
    static QPen curvePen(const QColor& colour, double width, bool dashed);

private:
    void showHide(bool left, bool show);
    bool updateAxis(bool left, const QString& quantity);

    DoubleYPlot* m_plot = nullptr;
    QGridLayout* m_grid = nullptr;
};

} // namespace lucivolt
