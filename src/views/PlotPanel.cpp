/*
 * Builds a group box with a two-axis plot and a control bar, and keeps pixel records, each with
 * one point store shared by a solid curve on the left axis and a dashed one on the right. The
 * position of a quantity in axis_unit_dict() is its column in the store, so appendPoint() writes
 * and the curves read by the same index. A newly chosen quantity goes through updateAxis(), which
 * retitles the axis and then tells the rest by quantityChanged() and axis_signal. New curves start
 * hidden; showHide() shows those whose record is in_run.
 */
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
#include <QResizeEvent>
#include <QSignalBlocker>
#include <algorithm>
#include <iterator>

namespace lucivolt {

namespace {

// The filter text doubles as the lookup key when the dialog reports which type was picked, so it
// must be unique; the suffix has no dot.
struct ExportType {
    QString filter;
    QString suffix;
};

// The first entry is the fallback: its suffix is used when a filter matches none of these.
const QList<ExportType>& exportTypes() {
    static const QList<ExportType> types = {
        {QStringLiteral("PNG image (*.png)"), QStringLiteral("png")},
        {QStringLiteral("PDF document (*.pdf)"), QStringLiteral("pdf")},
        {QStringLiteral("SVG image (*.svg)"), QStringLiteral("svg")},
    };
    return types;
}

} // namespace

// The order matters: columnOf() returns a position in this list and appendPoint() fills the store
// in the same order. Current and current density both read Quantity::Current, so entries are told
// apart by key, not by quantity.
const QList<PlotQuantity>& PlotPanel::axis_unit_dict() {
    // The measured quantities, then the current density: the current per pixel area, in A/cm²
    // (read with an SI prefix, so mA/cm²).
    static const QList<PlotQuantity> all = [] {
        // A copy, because the entries below are added for this panel alone. The array in
        // appendPoint() must have room for the whole list, so check its size when adding an entry.
        QList<PlotQuantity> list = plotQuantities();
        list.append({Quantity::Current, QString::fromLatin1(kCurrentDensity),
                     QStringLiteral("A/cm<sup>2</sup>")});
        // The voltage, which a constant-current lifetime run lets rise (the I-V plot has it on
        // its bottom axis and does not offer it).
        list.append({Quantity::Voltage, QStringLiteral("Voltage"), QStringLiteral("V")});
        return list;
    }();
    return all;
}

// An unknown name gives an empty string, which updateAxis() takes as the sign to refuse the
// quantity.
QString PlotPanel::unitOf(const QString& quantity) {
    for (const PlotQuantity& q : axis_unit_dict())
        if (q.key == quantity)
            return q.unit;
    return {};
}

// Gives -1 for an unknown name; the callers here clamp that to column 0 before handing it to a
// curve.
int PlotPanel::columnOf(const QString& quantity) {
    const QList<PlotQuantity>& all = axis_unit_dict();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].key == quantity)
            return static_cast<int>(i);
    return -1;
}

PlotPanel::PlotPanel(const QString& xlabel, const QString& xunit, QWidget* parent)
    : QGroupBox(parent) {
    // left_axis and right_axis are read here and again for the boxes below, so they need their
    // starting names before this body runs.
    m_plot = new DoubleYPlot(xlabel, xunit, left_axis, unitOf(left_axis), right_axis,
                             unitOf(right_axis), this);
    reset_btn = new BlueButton(QStringLiteral("Reset View"), this);
    export_btn = new BlueButton(QStringLiteral("Export Plot"), this);
    // Only the shown tab's button takes the shortcut (a hidden widget's shortcut is inactive).
    export_btn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    export_btn->setToolTip(QStringLiteral("Save the plot as PNG, PDF or SVG (Ctrl+E)"));
    toggle_left = new QCheckBox(QStringLiteral("Show Primary Axis"), this);
    toggle_left->setChecked(true);
    toggle_right = new QCheckBox(QStringLiteral("Show Secondary Axis"), this);
    toggle_right->setChecked(true);
    log_left = new QCheckBox(QStringLiteral("Log Scale"), this);
    log_right = new QCheckBox(QStringLiteral("Log Scale"), this);
    left_axis_box = new QComboBox(this);
    right_axis_box = new QComboBox(this);
    // The quantity on the bottom axis is not offered, as it would only be plotted against itself.
    // The boxes can therefore hold fewer entries than the store has columns, so a box index is not
    // a column number.
    for (const PlotQuantity& q : axis_unit_dict()) {
        if (q.key == xlabel)
            continue;
        left_axis_box->addItem(q.key);
        right_axis_box->addItem(q.key);
    }
    left_axis_box->setCurrentText(left_axis);
    right_axis_box->setCurrentText(right_axis);

    // The controls sit below the plot, each axis' under its own side, so that none of them
    // covers data.
    m_grid = new QGridLayout(this);
    m_grid->addWidget(m_plot, 0, 0);
    // In one row when the panel is wide enough, else in three (selectors and log scales, the
    // show boxes, the buttons), so that nothing is cut off on a small screen.
    m_middle = new QHBoxLayout();
    m_middle->addWidget(reset_btn);
    m_middle->addSpacing(8);
    m_middle->addWidget(export_btn);
    m_bar = new QGridLayout();
    // Columns 3 and 5 stay empty and share the spare width equally, which keeps the buttons in
    // column 4 between the two groups of controls.
    m_bar->setColumnStretch(3, 1);
    m_bar->setColumnStretch(5, 1);
    arrangeBar(false);
    m_grid->addLayout(m_bar, 1, 0);
    m_grid->setRowStretch(0, 1);

    // Connected last, so that filling the boxes and ticking the check boxes above does not already
    // run the slots.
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

// Goes into the button row, which arrangeBar() moves as one piece and resizeEvent() measures, so
// an added widget needs no handling of its own there.
void PlotPanel::addBarWidget(QWidget* widget) {
    m_middle->addSpacing(8);
    m_middle->addWidget(widget);
}

// Takes all controls out of the bar and puts them back in the other arrangement. The widgets and
// the button row themselves live on; only their cells change. On the first call nothing is in the
// bar yet and the removals do nothing.
void PlotPanel::arrangeBar(bool compact) {
    m_compact = compact;
    const QList<QWidget*> sides = {left_axis_box, log_left,  toggle_left,
                                   toggle_right,  log_right, right_axis_box};
    for (QWidget* w : sides)
        m_bar->removeWidget(w);
    m_bar->removeItem(m_middle);
    // A layout taken out keeps its parent, and a layout with a parent cannot be added again.
    m_middle->setParent(nullptr);
    if (!compact) {
        m_bar->addWidget(left_axis_box, 0, 0);
        m_bar->addWidget(log_left, 0, 1);
        m_bar->addWidget(toggle_left, 0, 2);
        m_bar->addLayout(m_middle, 0, 4);
        m_bar->addWidget(toggle_right, 0, 6);
        m_bar->addWidget(log_right, 0, 7);
        m_bar->addWidget(right_axis_box, 0, 8);
        return;
    }
    m_bar->addWidget(left_axis_box, 0, 0);
    m_bar->addWidget(log_left, 0, 1);
    m_bar->addWidget(log_right, 0, 7);
    m_bar->addWidget(right_axis_box, 0, 8);
    // Each show box spans the two columns of the selector and log box above it, so it does not
    // widen either of them.
    m_bar->addWidget(toggle_left, 1, 0, 1, 2);
    m_bar->addWidget(toggle_right, 1, 7, 1, 2, Qt::AlignRight);
    // Spans all nine columns, 0 to 8, so the buttons are centred under the whole bar.
    m_bar->addLayout(m_middle, 2, 0, 1, 9, Qt::AlignHCenter);
}

// Chooses the arrangement from the controls' own size hints, not from the present layout, so the
// answer for a given width is the same in both modes and the bar does not flip back and forth.
void PlotPanel::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // The width the controls need in one row.
    int one_row = m_middle->sizeHint().width() + 8 * std::max(m_bar->horizontalSpacing(), 0);
    // The nine columns of the single row have eight gaps between them, counted above; a negative
    // spacing, meaning none is set, counts as zero.
    for (QWidget* w : {static_cast<QWidget*>(left_axis_box), static_cast<QWidget*>(log_left),
                       static_cast<QWidget*>(toggle_left), static_cast<QWidget*>(toggle_right),
                       static_cast<QWidget*>(log_right), static_cast<QWidget*>(right_axis_box)})
        one_row += w->sizeHint().width();
    const QMargins m = contentsMargins() + m_grid->contentsMargins();
    const bool compact = width() - m.left() - m.right() < one_row;
    // Rearranging only on a change of mode avoids rebuilding the layout at every step of a resize.
    if (compact != m_compact)
        arrangeBar(compact);
}

QCPLegend* PlotPanel::legend() const {
    return m_plot->legend;
}

void PlotPanel::resetView() {
    m_plot->enableAutoRange();
    m_plot->refresh();
}

// Creates the store and its two curves for a pixel. The plot owns the curves, and the record only
// points to them. The returned reference leads into m_records, so use it before another record is
// added or the records are cleared.
PixelRecord& PlotPanel::addRecord(int pixel, const QString& label, const QColor& colour,
                                  double width, const QString& leftName, const QString& rightName) {
    PixelRecord record;
    record.pixel = pixel;
    record.colour = colour;
    // One column per entry of axis_unit_dict(), so switching the quantity later needs no new data,
    // just another column.
    record.data = std::make_shared<EnvelopeStore>(static_cast<int>(axis_unit_dict().size()));
    record.left =
        new PlotCurve(m_plot->xAxis, m_plot->yAxis, record.data, std::max(columnOf(left_axis), 0));
    record.left->setName(leftName);
    record.left->setPen(curvePen(colour, width, false));
    record.right = new PlotCurve(m_plot->xAxis, m_plot->right_axis, record.data,
                                 std::max(columnOf(right_axis), 0));
    record.right->setName(rightName);
    record.right->setPen(curvePen(colour, width, true));
    // Hidden until asked for, so a record that has not joined the run does not show up in the
    // plot. Both curves get the same readout name, since they stand for one pixel.
    for (PlotCurve* c : {record.left, record.right}) {
        c->setVisible(false);
        c->setReadoutName(label);
    }
    // Linked both ways, so the readout can start from either curve and find the other quantity at
    // the same point.
    record.left->setPartner(record.right);
    record.right->setPartner(record.left);
    m_records.append(record);
    return m_records.last();
}

// removePlottable() deletes the curve, so the list is emptied right after and keeps no pointers to
// deleted objects.
void PlotPanel::removeExtraCurves(PixelRecord& record) {
    for (QCPAbstractPlottable* c : std::as_const(record.extra))
        m_plot->removePlottable(c);
    record.extra.clear();
}

// The curves go first, while the records still hold the pointers needed to remove them. References
// from addRecord() are invalid afterwards.
void PlotPanel::clearRecords() {
    for (PixelRecord& r : m_records) {
        removeExtraCurves(r);
        m_plot->removePlottable(r.left);
        m_plot->removePlottable(r.right);
    }
    m_records.clear();
    m_plot->clearLegendEntries();
}

// Stores every quantity of the point, not just the two on show. Current density is worked out now:
// 0.002 A on 0.04 cm² is stored as 0.05 A/cm². A later change of m_area_cm2 does not alter points
// already stored, and the area must not be zero.
void PlotPanel::appendPoint(PixelRecord& record, double key, const Point& point) const {
    const QList<PlotQuantity>& all = axis_unit_dict();
    std::array<double, kQuantityCount + 1> values{};
    for (qsizetype i = 0; i < all.size(); ++i)
        values[i] = all[i].key == QLatin1String(kCurrentDensity)
                        ? point[all[i].quantity] / m_area_cm2
                        : point[all[i].quantity];
    // The span covers only the listed quantities, matching the column count the store was made
    // with.
    record.data->append(key, std::span<const double>(values.data(), all.size()));
}

// Points both curves at the columns of the present axis quantities. It does not redraw; that is
// left to the caller.
void PlotPanel::showQuantities(PixelRecord& record) const {
    record.left->setColumn(std::max(columnOf(left_axis), 0));
    record.right->setColumn(std::max(columnOf(right_axis), 0));
}

// Lists the curves of one side for records in the run. A record's extra curves may sit on either
// axis, so each is checked against the wanted one.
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

// Goes through everything in the plot rather than the records, so curves that curvesToShow() would
// leave out are hidden as well.
void PlotPanel::hideAxisCurves(QCPAxis* axis) {
    for (int i = 0; i < m_plot->plottableCount(); ++i) {
        QCPAbstractPlottable* p = m_plot->plottable(i);
        if (p->valueAxis() == axis)
            p->setVisible(false);
    }
}

// The two directions differ on purpose: showing is limited to records in the run, while hiding
// clears the whole axis.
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

// Returns false and changes nothing when the quantity is unknown. Otherwise the new name is stored
// before quantityChanged() and axis_signal, so whoever reacts to them reads the new quantity.
bool PlotPanel::updateAxis(bool left, const QString& quantity) {
    const QString unit = unitOf(quantity);
    if (unit.isEmpty())
        return false;
    m_plot->setAxisTitle(left ? m_plot->yAxis : m_plot->right_axis, quantity, unit);
    (left ? left_axis : right_axis) = quantity;
    QComboBox* box = left ? left_axis_box : right_axis_box;
    if (box->currentText() != quantity) {
        // Needed when the call comes from code rather than from the box: without the blocker, the
        // new text would call updateAxis() a second time from within this one.
        const QSignalBlocker blocker(box);
        box->setCurrentText(quantity);
    }
    quantityChanged(left);
    // Queued, so several changes made in one go can end in a single redraw.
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

// Pixels count from 1, and the twelve colours repeat: pixel 1 and pixel 13 are both blue. Adding n
// before the second remainder keeps the index in range for numbers below 1, so pixel 0 gives index
// 11, red.
QColor PlotPanel::pixelColour(int pixel) {
    static const QColor palette[] = {
        QColor(0x00, 0x72, 0xB2), // blue
        QColor(0xD5, 0x5E, 0x00), // vermilion
        QColor(0x00, 0x9E, 0x73), // bluish green
        QColor(0xAA, 0x33, 0x77), // purple
        QColor(0xE6, 0x9F, 0x00), // orange
        QColor(0x33, 0xBB, 0xEE), // sky blue
        QColor(0x88, 0x22, 0x55), // wine
        QColor(0x11, 0x77, 0x33), // dark green
        QColor(0x33, 0x22, 0x88), // indigo
        QColor(0xEE, 0x33, 0x77), // magenta
        QColor(0x99, 0x99, 0x33), // olive
        QColor(0xCC, 0x33, 0x11), // red
    };
    constexpr int n = static_cast<int>(std::size(palette));
    return palette[((pixel - 1) % n + n) % n];
}

// With the SVG filter, "run.PDF" stays as it is, while "run.v2" becomes "run.v2.svg". An unknown
// filter falls back to the first type, PNG.
QString PlotPanel::exportPath(const QString& chosen, const QString& filter) {
    // The extension typed decides the format, whatever type the filter shows.
    for (const ExportType& t : exportTypes())
        if (chosen.endsWith(QLatin1Char('.') + t.suffix, Qt::CaseInsensitive))
            return chosen;
    // None typed (or one that is no plot type): the filter's is appended.
    QString suffix = exportTypes().first().suffix;
    for (const ExportType& t : exportTypes())
        if (t.filter == filter)
            suffix = t.suffix;
    return chosen + QLatin1Char('.') + suffix;
}

// Returns the error text; chooseExportFile() reads an empty one as success.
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
    // Keeps the suffix the dialog adds by itself in step with the chosen type, so its own question
    // about overwriting concerns the file that will be written.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        for (const ExportType& t : exportTypes())
            if (t.filter == filter)
                dialog.setDefaultSuffix(t.suffix);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().first();
    const QString path = exportPath(chosen, dialog.selectedNameFilter());
    // Happens for a name like "run.v2": the dialog sees an extension and adds none, but
    // exportPath() does. Answering anything but Yes drops the export without a signal.
    if (path != chosen) {
        // The dialog asked about the name as typed; this is another file.
        if (QFileInfo::exists(path) &&
            QMessageBox::question(this, QStringLiteral("Export Plot"),
                                  QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                      .arg(QFileInfo(path).fileName())) != QMessageBox::Yes)
            return;
    }
    const QString error = exportPlot(path);
    // The second argument tells receivers whether the message reports an error.
    if (error.isEmpty())
        emit export_signal(QStringLiteral("Plot saved to %1").arg(path), false);
    else
        emit export_signal(QStringLiteral("Error saving plot: %1").arg(error), true);
}

// Both curves of a pixel share a colour, so the dashes are what marks the one on the right axis.
QPen PlotPanel::curvePen(const QColor& colour, double width, bool dashed) {
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setStyle(dashed ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

} // namespace lucivolt
