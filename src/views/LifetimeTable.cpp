/*
 * Shows lifetime figures as text, one row per pixel and one column per figure. resetRows sets the
 * columns for the kind of run and creates empty rows; setFigures then fills them, finding each row
 * by the pixel number stored in its first cell. Headings and figures are matched by position
 * alone, so their orders must change together. Column widths are computed here after each reset,
 * update and resize.
 */
#include "views/LifetimeTable.h"

#include "views/LifetimePlot.h"
#include "views/PlotMath.h"

#include <QHeaderView>
#include <QPixmap>
#include <algorithm>

namespace lucivolt {

namespace {

// The constructor's column count of 10 must equal the number of texts here.
const QStringList& headings() {
    static const QStringList texts{QStringLiteral("Pixel"),    QStringLiteral("L0 (cd/m²)"),
                                   QStringLiteral("LT95 (h)"), QStringLiteral("LT90 (h)"),
                                   QStringLiteral("LT80 (h)"), QStringLiteral("LT70 (h)"),
                                   QStringLiteral("LT50 (h)"), QStringLiteral("LT50 projected (h)"),
                                   QStringLiteral("Tau (h)"),  QStringLiteral("Beta")};
    return texts;
}

const QStringList& riseHeadings() {
    static const QStringList texts{
        QStringLiteral("V0 (V)"),         QStringLiteral("dV at LT95 (V)"),
        QStringLiteral("dV at LT90 (V)"), QStringLiteral("dV at LT80 (V)"),
        QStringLiteral("dV at LT70 (V)"), QStringLiteral("dV at LT50 (V)")};
    return texts;
}

// The figures of a row in column order, after the pixel.
QList<std::optional<double>> figureCells(const LifetimeFigureRow& row) {
    // Yields 15 cells: L0, five times, three fit figures, V0 and five voltage rises. Cell i
    // belongs in column i + 1, under headings() followed by riseHeadings().
    QList<std::optional<double>> cells{row.l0};
    for (const std::optional<double>& t : row.lt)
        cells.append(t);
    cells << row.lt50_projected << row.tau << row.beta << row.v0;
    for (const std::optional<double>& dv : row.dv)
        cells.append(dv);
    return cells;
}

QTableWidgetItem* cellItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

LifetimeTable::LifetimeTable(QWidget* parent) : QTableWidget(0, 10, parent) {
    setHorizontalHeaderLabels(headings());
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Fixed keeps the user from dragging the columns, while fitColumns can still set their widths.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setWordWrap(false);
}

QSize LifetimeTable::sizeHint() const {
    // Room for the heading and four pixels; more scroll.
    const int rows = 4;
    return {QTableWidget::sizeHint().width(), horizontalHeader()->sizeHint().height() +
                                                  rows * verticalHeader()->defaultSectionSize() +
                                                  2 * frameWidth()};
}

QString LifetimeTable::figureText(const std::optional<double>& value) {
    return value ? readoutValue(*value, QString()) : QString();
}

void LifetimeTable::resetRows(const QList<int>& pixel_list, bool voltage_rise) {
    setRowCount(0);
    const QStringList texts = voltage_rise ? headings() + riseHeadings() : headings();
    // The columns must be settled before rows are added, because rowOf creates cells only for the
    // columns that exist at that moment.
    if (columnCount() != texts.size()) {
        setColumnCount(static_cast<int>(texts.size()));
        setHorizontalHeaderLabels(texts);
    }
    // A pixel listed twice still gets one row, since rowOf returns the existing one.
    for (int p : pixel_list)
        rowOf(p);
    fitColumns();
}

void LifetimeTable::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // The room to share out depends on the viewport's width, so it is worked out again.
    fitColumns();
}

void LifetimeTable::fitColumns() {
    const int n = columnCount();
    if (n == 0)
        return;
    QList<int> need(n);
    int total = 0;
    for (int c = 0; c < n; ++c) {
        need[c] = std::max(horizontalHeader()->sectionSizeHint(c), sizeHintForColumn(c));
        total += need[c];
    }
    const int extra = std::max(0, viewport()->width() - total);
    // Taking the difference of two rounded-down shares hands out every spare pixel. With 25 to
    // spare over 10 columns, the first gets 2 - 0 = 2 and the second 5 - 2 = 3, and the sum is
    // exactly 25.
    for (int c = 0; c < n; ++c)
        horizontalHeader()->resizeSection(c, need[c] + extra * (c + 1) / n - extra * c / n);
}

// Returns the pixel's row, appending one if there is none, so callers need not check first.
int LifetimeTable::rowOf(int pixel) {
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0) && item(r, 0)->data(Qt::UserRole).toInt() == pixel)
            return r;
    const int r = rowCount();
    insertRow(r);
    auto* name = cellItem(QString::number(pixel));
    name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name->setData(Qt::UserRole, pixel);
    QPixmap swatch(10, 10);
    swatch.fill(LifetimePlot::pixelColour(pixel));
    name->setIcon(QIcon(swatch));
    setItem(r, 0, name);
    // Every column gets an item, even if empty, because setFigures uses the items without a null
    // check.
    for (int c = 1; c < columnCount(); ++c)
        setItem(r, c, cellItem(QString()));
    return r;
}

void LifetimeTable::setFigures(const QList<LifetimeFigureRow>& rows) {
    for (const LifetimeFigureRow& row : rows) {
        const int r = rowOf(row.pixel);
        const QList<std::optional<double>> cells = figureCells(row);
        // The column count decides how much is shown: with 10 columns the loop ends after Beta,
        // and V0 and the voltage rises are left out.
        for (qsizetype i = 0; i + 1 < columnCount() && i < cells.size(); ++i) {
            const QString text = figureText(cells[i]);
            QTableWidgetItem* cell = item(r, static_cast<int>(i) + 1);
            // Unchanged cells are left alone, so a repeated update does not trigger needless item
            // changes.
            if (cell->text() != text)
                cell->setText(text);
        }
    }
    // New texts may be wider than the old ones.
    fitColumns();
}

} // namespace lucivolt
