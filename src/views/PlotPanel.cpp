#include "views/PlotPanel.h"

#include "views/DoubleYPlot.h"
#include "views/EnvelopeStore.h"
#include "views/PlotCurve.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSignalBlocker>

namespace lucivolt {

namespace {

struct ExportType {
    QString filter;
    QString suffix;
};

const QList<ExportType>& exportTypes() {
    static const QList<ExportType> types = {
        {QStringLiteral("PNG image (*.png)"), QStringLiteral("png")},
        {QStringLiteral("PDF document (*.pdf)"), QStringLiteral("pdf")},
        {QStringLiteral("SVG image (*.svg)"), QStringLiteral("svg")},
    };
    return types;
}

} // namespace

const QList<PlotQuantity>& PlotPanel::axis_unit_dict() {
    return plotQuantities();
}

QString PlotPanel::unitOf(const QString& quantity) {
    for (const PlotQuantity& q : axis_unit_dict())
        if (q.key == quantity)
            return q.unit;
    return {};
}

int PlotPanel::columnOf(const QString& quantity) {
    const QList<PlotQuantity>& all = axis_unit_dict();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].key == quantity)
            return static_cast<int>(i);
    return -1;
}

PlotPanel::PlotPanel(const QString& xlabel, const QString& xunit, QWidget* parent)
    : QGroupBox(parent) {
    m_plot = new DoubleYPlot(xlabel, xunit, left_axis, unitOf(left_axis), right_axis,
                             unitOf(right_axis), this);
    reset_btn = new BlueButton(QStringLiteral("Reset View"), this);
    export_btn = new BlueButton(QStringLiteral("Export Plot"), this);
    toggle_left = new QCheckBox(QStringLiteral("Show Primary Axis"), this);
    toggle_left->setChecked(true);
    toggle_right = new QCheckBox(QStringLiteral("Show Secondary Axis"), this);
    toggle_right->setChecked(true);
    log_left = new QCheckBox(QStringLiteral("Log Scale"), this);
    log_right = new QCheckBox(QStringLiteral("Log Scale"), this);
    left_axis_box = new QComboBox(this);
    right_axis_box = new QComboBox(this);
    for (const PlotQuantity& q : axis_unit_dict()) {
        left_axis_box->addItem(q.key);
        right_axis_box->addItem(q.key);
    }
    left_axis_box->setCurrentText(left_axis);
    right_axis_box->setCurrentText(right_axis);

    // The controls sit below the plot, each axis' under its own side, so that none of them
    // covers data.
    m_grid = new QGridLayout(this);
    m_grid->addWidget(m_plot, 0, 0);
    auto* bar = new QHBoxLayout();
    bar->addWidget(left_axis_box);
    bar->addWidget(log_left);
    bar->addWidget(toggle_left);
    bar->addStretch(1);
    bar->addWidget(reset_btn);
    bar->addSpacing(8);
    bar->addWidget(export_btn);
    bar->addStretch(1);
    bar->addWidget(toggle_right);
    bar->addWidget(log_right);
    bar->addWidget(right_axis_box);
    m_grid->addLayout(bar, 1, 0);
    m_grid->setRowStretch(0, 1);

    connect(reset_btn, &QPushButton::clicked, this, &PlotPanel::resetView);
    connect(export_btn, &QPushButton::clicked, this, &PlotPanel::chooseExportFile);
    connect(toggle_left, &QCheckBox::stateChanged, this,
            [this](int state) { showHideLeft(state == Qt::Checked); });
    connect(toggle_right, &QCheckBox::stateChanged, this,
            [this](int state) { showHideRight(state == Qt::Checked); });
    connect(log_left, &QCheckBox::toggled, this,
            [this](bool on) { m_plot->setLogScale(m_plot->yAxis, on); });
    connect(log_right, &QCheckBox::toggled, this,
            [this](bool on) { m_plot->setLogScale(m_plot->right_axis, on); });
    connect(left_axis_box, &QComboBox::currentTextChanged, this, &PlotPanel::updateLeftAxis);
    connect(right_axis_box, &QComboBox::currentTextChanged, this, &PlotPanel::updateRightAxis);
}

QCPLegend* PlotPanel::legend() const {
    return m_plot->legend;
}

void PlotPanel::resetView() {
    m_plot->enableAutoRange();
    m_plot->refresh();
}

PixelRecord& PlotPanel::addRecord(int pixel, const QString& label, const QColor& colour,
                                  double width, const QString& leftName, const QString& rightName) {
    PixelRecord record;
    record.pixel = pixel;
    record.colour = colour;
    record.data = std::make_shared<EnvelopeStore>(static_cast<int>(axis_unit_dict().size()));
    record.left =
        new PlotCurve(m_plot->xAxis, m_plot->yAxis, record.data, std::max(columnOf(left_axis), 0));
    record.left->setName(leftName);
    record.left->setPen(curvePen(colour, width, false));
    record.right = new PlotCurve(m_plot->xAxis, m_plot->right_axis, record.data,
                                 std::max(columnOf(right_axis), 0));
    record.right->setName(rightName);
    record.right->setPen(curvePen(colour, width, true));
    for (PlotCurve* c : {record.left, record.right}) {
        c->setVisible(false);
        c->setReadoutName(label);
    }
    record.left->setPartner(record.right);
    record.right->setPartner(record.left);
    m_records.append(record);
    return m_records.last();
}

void PlotPanel::removeExtraCurves(PixelRecord& record) {
    for (QCPAbstractPlottable* c : std::as_const(record.extra))
        m_plot->removePlottable(c);
    record.extra.clear();
}

void PlotPanel::clearRecords() {
    for (PixelRecord& r : m_records) {
        removeExtraCurves(r);
        m_plot->removePlottable(r.left);
        m_plot->removePlottable(r.right);
    }
    m_records.clear();
    m_plot->clearLegendEntries();
}

void PlotPanel::appendPoint(PixelRecord& record, double key, const Point& point) {
    const QList<PlotQuantity>& all = axis_unit_dict();
    std::array<double, kQuantityCount> values{};
    for (qsizetype i = 0; i < all.size(); ++i)
        values[i] = point[all[i].quantity];
    record.data->append(key, std::span<const double>(values.data(), all.size()));
}

void PlotPanel::showQuantities(PixelRecord& record) const {
    record.left->setColumn(std::max(columnOf(left_axis), 0));
    record.right->setColumn(std::max(columnOf(right_axis), 0));
}

QList<QCPAbstractPlottable*> PlotPanel::curvesToShow(bool left) const {
    QCPAxis* axis = left ? m_plot->yAxis : m_plot->right_axis;
    QList<QCPAbstractPlottable*> out;
    for (const PixelRecord& r : m_records) {
        if (!r.in_run)
            continue;
        out.append(left ? r.left : r.right);
        for (QCPAbstractPlottable* c : r.extra)
            if (c->valueAxis() == axis)
                out.append(c);
    }
    return out;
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
    QComboBox* box = left ? left_axis_box : right_axis_box;
    if (box->currentText() != quantity) {
        const QSignalBlocker blocker(box);
        box->setCurrentText(quantity);
    }
    quantityChanged(left);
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

QString PlotPanel::exportPlot(const QString& path) {
    return m_plot->exportTo(path);
}

void PlotPanel::chooseExportFile() {
    const QString base = exportName();
    QFileDialog dialog(this, QStringLiteral("Export Plot"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const ExportType& t : exportTypes())
        filters << t.filter;
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(exportTypes().first().suffix);
    dialog.selectFile(base + QStringLiteral(".png"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        for (const ExportType& t : exportTypes())
            if (t.filter == filter)
                dialog.setDefaultSuffix(t.suffix);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The type chosen in the dialog decides the format.
    QString path = dialog.selectedFiles().first();
    QString suffix = exportTypes().first().suffix;
    for (const ExportType& t : exportTypes())
        if (t.filter == dialog.selectedNameFilter())
            suffix = t.suffix;
    if (!path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive)) {
        for (const ExportType& t : exportTypes())
            if (path.endsWith(QLatin1Char('.') + t.suffix, Qt::CaseInsensitive))
                path.chop(t.suffix.size() + 1);
        path += QLatin1Char('.') + suffix;
        // The dialog asked about the name as typed; this is another file.
        if (QFileInfo::exists(path) &&
            QMessageBox::question(this, QStringLiteral("Export Plot"),
                                  QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                      .arg(QFileInfo(path).fileName())) != QMessageBox::Yes)
            return;
    }
    const QString error = exportPlot(path);
    if (error.isEmpty())
        emit export_signal(QStringLiteral("Plot saved to %1").arg(path), false);
    else
        emit export_signal(QStringLiteral("Error saving plot: %1").arg(error), true);
}

QPen PlotPanel::curvePen(const QColor& colour, double width, bool dashed) {
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setStyle(dashed ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

} // namespace lucivolt
