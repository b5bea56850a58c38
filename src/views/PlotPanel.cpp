#include "views/PlotPanel.h"

#include "views/DoubleYPlot.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSpacerItem>

namespace lucivolt {

const QList<PlotQuantity>& PlotPanel::axis_unit_dict() {
    return plotQuantities();
}

QString PlotPanel::unitOf(const QString& quantity) {
    for (const PlotQuantity& q : axis_unit_dict())
        if (q.key == quantity)
            return q.unit;
    return {};
}

PlotPanel::PlotPanel(const QString& xlabel, const QString& xunit, QWidget* parent)
    : QGroupBox(parent) {
    m_plot = new DoubleYPlot(xlabel, xunit, left_axis, unitOf(left_axis), right_axis,
                             unitOf(right_axis), this);
    reset_btn = new BlueButton(QStringLiteral("Reset View"), this);
    toggle_left = new QCheckBox(QStringLiteral("Show Primary Axis"), this);
    toggle_left->setChecked(true);
    toggle_right = new QCheckBox(QStringLiteral("Show Secondary Axis"), this);
    toggle_right->setChecked(true);

    m_grid = new QGridLayout(this);
    m_grid->addWidget(m_plot, 0, 0);
    auto* corner = new QGridLayout();
    // At least 70 px, and wide enough that the controls stay inside the plot area, clear of
    // the right axis' tick labels and title.
    auto* spacer = new QSpacerItem(70, 5);
    corner->addItem(spacer, 0, 1);
    corner->addWidget(reset_btn, 1, 0);
    corner->addWidget(toggle_left, 2, 0);
    corner->addWidget(toggle_right, 3, 0);
    m_grid->addLayout(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);

    connect(m_plot, &QCustomPlot::afterReplot, this, [this, spacer, corner] {
        const int axisWidth = m_plot->width() - m_plot->axisRect()->rect().right() + 4;
        const int width = std::max(70, axisWidth);
        if (spacer->sizeHint().width() != width) {
            spacer->changeSize(width, 5);
            corner->invalidate();
        }
    });
    connect(reset_btn, &QPushButton::clicked, this, &PlotPanel::resetView);
    connect(toggle_left, &QCheckBox::stateChanged, this,
            [this](int state) { showHideLeft(state == Qt::Checked); });
    connect(toggle_right, &QCheckBox::stateChanged, this,
            [this](int state) { showHideRight(state == Qt::Checked); });
}

QCPLegend* PlotPanel::legend() const {
    return m_plot->legend;
}

void PlotPanel::resetView() {
    m_plot->enableAutoRange();
    m_plot->refresh();
}

void PlotPanel::setCurvesVisible(const QList<QCPAbstractPlottable*>& curves, bool visible) {
    for (QCPAbstractPlottable* c : curves)
        c->setVisible(visible);
}

void PlotPanel::hideAxisCurves(QCPAxis* axis) {
    for (int i = 0; i < m_plot->plottableCount(); ++i) {
        QCPAbstractPlottable* p = m_plot->plottable(i);
        if (p->valueAxis() == axis)
            p->setVisible(false);
    }
}

void PlotPanel::showHide(bool left, bool show) {
    if (show)
        setCurvesVisible(curvesToShow(left), true);
    else
        hideAxisCurves(left ? m_plot->yAxis : m_plot->right_axis);
    m_plot->refresh();
}

void PlotPanel::showHideLeft(bool show) {
    showHide(true, show);
}

void PlotPanel::showHideRight(bool show) {
    showHide(false, show);
}

bool PlotPanel::updateAxis(bool left, const QString& quantity) {
    const QString unit = unitOf(quantity);
    if (unit.isEmpty())
        return false;
    m_plot->setAxisTitle(left ? m_plot->yAxis : m_plot->right_axis, quantity, unit);
    (left ? left_axis : right_axis) = quantity;
    m_plot->replot(QCustomPlot::rpQueuedReplot);
    emit axis_signal();
    return true;
}

void PlotPanel::updateLeftAxis(const QString& quantity) {
    updateAxis(true, quantity);
}

void PlotPanel::updateRightAxis(const QString& quantity) {
    updateAxis(false, quantity);
}

QPen PlotPanel::curvePen(const QColor& colour, double width, bool dashed) {
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setStyle(dashed ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

} // namespace lucivolt
