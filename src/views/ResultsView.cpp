/*
 * Builds a page of watched folders, a filterable run list and three tabs: an overlay plot, a table
 * of figures and a lifetime fit. The page works out no results itself: what the user does leaves
 * it as signals, the receiver reads the choice and settings through the getters, and data come
 * back through setters such as setRuns(), setCurves(), setFigures() and setAcceleration(). While
 * the run list is rebuilt its own signals are muted, and selection_signal follows once the new
 * choice is known. One plot kind index picks names, axes and remembered log settings alike.
 */
#include "views/ResultsView.h"

#include "core/NumberText.h"
#include "views/DoubleYPlot.h"
#include "views/EnvelopeStore.h"
#include "views/PlotCurve.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lucivolt {

namespace {

// Titles and units of one plot kind's two axes. Units may hold rich text for superscripts; the
// ratio L/L0 has an empty one.
struct Axes {
    QString xlabel, xunit, ylabel, yunit;
};

// The axes of each plot kind, in PlotKind order.
const QList<Axes>& plotAxes() {
    // Built on the first call and kept for the whole run, so callers may hold a reference to an
    // entry. The order must match plotKindNames() and m_logAxes: the same selector index is used
    // for all three, and an entry added here needs one in each of them.
    static const QList<Axes> axes = {
        {QStringLiteral("Voltage"), QStringLiteral("V"), QStringLiteral("Current Density"),
         QStringLiteral("mA/cm<sup>2</sup>")},
        {QStringLiteral("Voltage"), QStringLiteral("V"), QStringLiteral("Luminance"),
         QStringLiteral("cd/m<sup>2</sup>")},
        {QStringLiteral("Luminance"), QStringLiteral("cd/m<sup>2</sup>"),
         QStringLiteral("Current Efficiency"), QStringLiteral("cd/A")},
        {QStringLiteral("Luminance"), QStringLiteral("cd/m<sup>2</sup>"),
         QStringLiteral("Power Efficiency"), QStringLiteral("lm/W")},
        {QStringLiteral("Elapsed Time"), QStringLiteral("Hours"), QStringLiteral("L/L0"),
         QString()},
        {QStringLiteral("Elapsed Time"), QStringLiteral("Hours"), QStringLiteral("Voltage"),
         QStringLiteral("V")},
        {QStringLiteral("Elapsed Time"), QStringLiteral("Hours"), QStringLiteral("Current"),
         QStringLiteral("A")},
    };
    return axes;
}

// Five significant digits, for display only: 1234.567 becomes "1234.6" and 123456 becomes
// "1.2346e+05". The copied figures use the longer text that setFigures() stores beside it.
QString shortNumber(double v) {
    return QString::number(v, 'g', 5);
}

// Marks a row of controls made by row().
constexpr char kButtonRow[] = "lucivolt_button_row";

// Puts the widgets side by side in a new box that becomes their parent. With `stretch` the spare
// width goes to the right of them; without it the widgets share that width, as the search field's
// row wants.
QWidget* row(QWidget* parent, const QList<QWidget*>& widgets, bool stretch = true) {
    auto* box = new QWidget(parent);
    // The constructor looks for this property at its end to give each row a minimum width.
    box->setProperty(kButtonRow, true);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    if (stretch)
        layout->addStretch(1);
    return box;
}

// Makes a number field from 0 to `maximum`.
QDoubleSpinBox* spin(QWidget* parent, double value, double maximum, int decimals,
                     const QString& suffix) {
    auto* box = new QDoubleSpinBox(parent);
    // Range and decimals come before the value, because a spin box clamps and rounds what it is
    // given: with the default maximum of 99.99 a start value of 1000 would be cut.
    box->setRange(0.0, maximum);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    // valueChanged then comes when the entry is finished, not at each key: typing 1000 does not
    // ask for new results at 1, 10 and 100.
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

QStringList ResultsView::plotKindNames() {
    return {QStringLiteral("J against V"),    QStringLiteral("L against V"),
            QStringLiteral("CE against L"),   QStringLiteral("PE against L"),
            QStringLiteral("L/L0 against t"), QStringLiteral("V against t"),
            QStringLiteral("I against t")};
}

// Column titles in the order of a row's cells. applyFilter() relies on "Kind" being column 1, and
// setRuns() marks problems in column 0.
QStringList ResultsView::runListHeader() {
    return {QStringLiteral("Device"),   QStringLiteral("Kind"),  QStringLiteral("Start"),
            QStringLiteral("Pixels"),   QStringLiteral("State"), QStringLiteral("Length"),
            QStringLiteral("Operator"), QStringLiteral("Batch"), QStringLiteral("Notes")};
}

// Builds all controls and wires them up. Start values are set before the matching connect() calls,
// so the selectors and number fields send no request for data while the page is still being made.
ResultsView::ResultsView(QWidget* parent) : QWidget(parent) {
    // The boxes carry titles, unlike the panels of the other tabs: room for them above the
    // contents; and some room beside the buttons' labels.
    setStyleSheet(QStringLiteral("QGroupBox { padding-top: 18px; } "
                                 "RegularButton { padding: 0px 6px; }"));
    // Folders to watch.
    auto* folders_box = new QGroupBox(QStringLiteral("Folders"), this);
    m_folders = new QListWidget(folders_box);
    m_folders->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* add_btn = new BlueButton(QStringLiteral("Add Folder"), folders_box);
    auto* remove_btn = new BlueButton(QStringLiteral("Remove"), folders_box);
    auto* refresh_btn = new BlueButton(QStringLiteral("Refresh"), folders_box);
    auto* folders_layout = new QVBoxLayout(folders_box);
    folders_layout->addWidget(m_folders);
    folders_layout->addWidget(row(folders_box, {add_btn, remove_btn, refresh_btn}));
    connect(add_btn, &QPushButton::clicked, this, &ResultsView::chooseFolder);
    // Only asks for the removal; the list shown here changes when setFolders() is called with the
    // new set. Without a current item nothing is sent.
    connect(remove_btn, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = m_folders->currentItem())
            emit remove_folder_signal(item->text());
    });
    connect(refresh_btn, &QPushButton::clicked, this, &ResultsView::refresh_signal);

    // The run list with its filter.
    auto* runs_box = new QGroupBox(QStringLiteral("Runs"), this);
    m_search = new QLineEdit(runs_box);
    m_search->setPlaceholderText(QStringLiteral("Search device, operator, batch, notes"));
    m_search->setClearButtonEnabled(true);
    m_kind = new QComboBox(runs_box);
    // The last two texts are compared with the run list's "Kind" cells, so they must be spelled
    // exactly as those cells are. Index 0 means no restriction.
    m_kind->addItems({QStringLiteral("All"), QStringLiteral("I-V"), QStringLiteral("Lifetime")});
    auto* reference_btn = new BlueButton(QStringLiteral("Reference"), runs_box);
    reference_btn->setToolTip(QStringLiteral("Marks the chosen run as the one the others are "
                                             "compared with"));
    m_runs = new QTreeWidget(runs_box);
    m_runs->setHeaderLabels(runListHeader());
    m_runs->setRootIsDecorated(false);
    m_runs->setUniformRowHeights(true);
    m_runs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_runs->setAlternatingRowColors(true);
    m_runs->header()->setStretchLastSection(true);
    m_status = new QLabel(runs_box);
    m_status->setWordWrap(true);
    auto* runs_layout = new QVBoxLayout(runs_box);
    auto* search_label = new QLabel(QStringLiteral("Filter"), runs_box);
    runs_layout->addWidget(row(runs_box, {search_label, m_search, m_kind, reference_btn}, false));
    runs_layout->addWidget(m_runs, 1);
    runs_layout->addWidget(m_status);
    connect(m_search, &QLineEdit::textChanged, this, &ResultsView::applyFilter);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ResultsView::applyFilter);
    // Passed on as it is when the user clicks; setRuns() and selectRuns() block the tree and send
    // selection_signal themselves.
    connect(m_runs, &QTreeWidget::itemSelectionChanged, this, &ResultsView::selection_signal);
    connect(reference_btn, &QPushButton::clicked, this, &ResultsView::reference_signal);

    // The overlay plot.
    auto* plot_page = new QWidget(this);
    m_plot = new DoubleYPlot(plotAxes()[0].xlabel, plotAxes()[0].xunit, plotAxes()[0].ylabel,
                             plotAxes()[0].yunit, QString(), QString(), plot_page);
    m_plot->right_axis->setVisible(false);
    m_plot->setAxisStyleEntries(false); // one value axis: the legend names the pixels only
    m_plotKind = new QComboBox(plot_page);
    m_plotKind->addItems(plotKindNames());
    m_logX = new QCheckBox(QStringLiteral("Log X"), plot_page);
    m_logY = new QCheckBox(QStringLiteral("Log Y"), plot_page);
    // One {x, y} pair for each plot kind, in selector order: log Y for J and L against V, log X
    // for the efficiencies against L, linear for the plots against time. The pairs are overwritten
    // as the user ticks the boxes, so each kind keeps its own setting while the page lives.
    m_logAxes = {{false, true},  {false, true},  {true, false}, {true, false},
                 {false, false}, {false, false}, {false, false}};
    auto* reset_btn = new BlueButton(QStringLiteral("Reset View"), plot_page);
    auto* export_btn = new BlueButton(QStringLiteral("Export Plot"), plot_page);
    auto* plot_layout = new QVBoxLayout(plot_page);
    plot_layout->addWidget(m_plot, 1);
    auto* hint =
        new QLabel(QStringLiteral("Click a legend entry to hide or show its pixel."), plot_page);
    plot_layout->addWidget(
        row(plot_page, {m_plotKind, m_logX, m_logY, reset_btn, export_btn, hint}));
    // Changing the kind sets titles, boxes and scales first and emits plot_signal last, so a
    // receiver that reads plotKind(), logX() or logY() gets the new state. The curves stay the old
    // ones until setCurves() is called.
    connect(m_plotKind, &QComboBox::currentIndexChanged, this, [this] {
        const Axes& a = plotAxes()[m_plotKind->currentIndex()];
        m_plot->setAxisTitle(m_plot->xAxis, a.xlabel, a.xunit);
        m_plot->setAxisTitle(m_plot->yAxis, a.ylabel, a.yunit);
        const LogAxes log = m_logAxes[m_plotKind->currentIndex()];
        {
            // Unblocked, the first setChecked() would run the toggled handler with one new and one
            // old box. Going from J against V {false, true} to CE against L {true, false}, it
            // would store and draw {true, true} in between.
            const QSignalBlocker bx(m_logX), by(m_logY);
            m_logX->setChecked(log.x);
            m_logY->setChecked(log.y);
        }
        applyLogAxes();
        emit plot_signal();
    });
    for (QCheckBox* box : {m_logX, m_logY})
        connect(box, &QCheckBox::toggled, this, [this] {
            // Both boxes are stored whichever was toggled, under the kind now selected.
            m_logAxes[m_plotKind->currentIndex()] = {m_logX->isChecked(), m_logY->isChecked()};
            applyLogAxes();
        });
    connect(reset_btn, &QPushButton::clicked, this, [this] {
        m_plot->enableAutoRange();
        m_plot->refresh();
    });
    connect(export_btn, &QPushButton::clicked, this, &ResultsView::chooseExportFile);
    connect(m_plot, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                // A click inside the legend but beside its entries comes with a null item, and the
                // cast gives null for that as well as for entries that belong to no curve.
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
                if (!entry)
                    return;
                for (const Shown& s : std::as_const(m_curves))
                    if (s.plottable == entry->plottable()) {
                        toggleCurve(s.curve.run_key, s.curve.pixel);
                        // Leaves at once, since toggleCurve() has rebuilt the legend and `entry`
                        // must not be used after that.
                        return;
                    }
            });

    // The figures table.
    auto* figures_page = new QWidget(this);
    m_turnOn = spin(figures_page, 1.0, 1e6, 2, QStringLiteral(" cd/m²"));
    m_densityAt = spin(figures_page, 5.0, 1000.0, 2, QStringLiteral(" V"));
    m_group = new QComboBox(figures_page);
    m_group->addItems({QStringLiteral("No groups"), QStringLiteral("Group by batch"),
                       QStringLiteral("Group by device")});
    auto* copy_btn = new BlueButton(QStringLiteral("Copy"), figures_page);
    auto* csv_btn = new BlueButton(QStringLiteral("Export CSV"), figures_page);
    m_figures = new QTableWidget(figures_page);
    m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_figures->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_figures->verticalHeader()->setVisible(false);
    auto* figures_layout = new QVBoxLayout(figures_page);
    figures_layout->addWidget(
        row(figures_page, {new QLabel(QStringLiteral("Turn-on at"), figures_page), m_turnOn,
                           new QLabel(QStringLiteral("Current density at"), figures_page),
                           m_densityAt, m_group, copy_btn, csv_btn}));
    figures_layout->addWidget(m_figures, 1);
    connect(m_turnOn, &QDoubleSpinBox::valueChanged, this, &ResultsView::figures_signal);
    connect(m_densityAt, &QDoubleSpinBox::valueChanged, this, &ResultsView::figures_signal);
    connect(m_group, &QComboBox::currentIndexChanged, this, &ResultsView::figures_signal);
    // The text is put together at the click, so it holds the table as it stands then.
    connect(copy_btn, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(figuresText()); });
    connect(csv_btn, &QPushButton::clicked, this, &ResultsView::chooseFiguresFile);

    // Luminance acceleration.
    auto* fit_page = new QWidget(this);
    m_level = new QComboBox(fit_page);
    m_level->addItems({QStringLiteral("LT95"), QStringLiteral("LT90"), QStringLiteral("LT80"),
                       QStringLiteral("LT70"), QStringLiteral("LT50")});
    // LT50, the last entry, is the start level.
    m_level->setCurrentIndex(4);
    m_target = spin(fit_page, 1000.0, 1e7, 1, QStringLiteral(" cd/m²"));
    m_fits = new QTableWidget(fit_page);
    m_fits->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fits->verticalHeader()->setVisible(false);
    m_fitPlot = new QCustomPlot(fit_page);
    for (QCPAxis* axis : {m_fitPlot->xAxis, m_fitPlot->yAxis}) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        // A logarithmic scale does not bring its own tick marks: the axis would keep the linear
        // ticker without this.
        axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
        // Plain numbers: the data often span less than a decade, where ticks fall between the
        // powers of ten and a mantissa rounded to no digits would repeat a label.
        axis->setNumberFormat(QStringLiteral("g"));
        // With "g" the precision counts significant digits, and a number with more digits before
        // the point turns to powers of ten: 1500 stays plain at 4 but not at 3.
        axis->setNumberPrecision(axis == m_fitPlot->xAxis ? 4 : 3); // 1500 cd/m², 0.015 h
    }
    m_fitPlot->xAxis->setLabel(QStringLiteral("L0 (cd/m²)"));
    m_fitPlot->yAxis->setLabel(QStringLiteral("Lifetime (h)"));
    // Graph 0 holds the measured points, drawn as circles without a line, and graph 1 the fitted
    // line. setAcceleration() fills them by these indices, so the order of the two addGraph()
    // calls matters.
    m_fitPlot->addGraph();
    m_fitPlot->graph(0)->setLineStyle(QCPGraph::lsNone);
    m_fitPlot->graph(0)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 7));
    m_fitPlot->graph(0)->setName(QStringLiteral("Pixels"));
    m_fitPlot->addGraph();
    m_fitPlot->graph(1)->setPen(QPen(QColor(0xAC, 0x1B, 0x2C), 2));
    m_fitPlot->graph(1)->setName(QStringLiteral("Fit LT = C·L0^(−n)"));
    m_fitPlot->legend->setVisible(true);
    m_fitPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_fitNote = new QLabel(fit_page);
    m_fitNote->setWordWrap(true);
    auto* fit_layout = new QGridLayout(fit_page);
    fit_layout->addWidget(
        row(fit_page, {new QLabel(QStringLiteral("Plot level"), fit_page), m_level,
                       new QLabel(QStringLiteral("Target"), fit_page), m_target}),
        0, 0, 1, 2);
    fit_layout->addWidget(m_fits, 1, 0);
    fit_layout->addWidget(m_fitPlot, 1, 1);
    fit_layout->addWidget(m_fitNote, 2, 0, 1, 2);
    fit_layout->setColumnStretch(0, 3);
    fit_layout->setColumnStretch(1, 2);
    connect(m_level, &QComboBox::currentIndexChanged, this, &ResultsView::acceleration_signal);
    connect(m_target, &QDoubleSpinBox::valueChanged, this, &ResultsView::acceleration_signal);

    m_views = new QTabWidget(this);
    m_views->addTab(plot_page, QStringLiteral("Plot"));
    m_views->addTab(figures_page, QStringLiteral("Figures"));
    m_views->addTab(fit_page, QStringLiteral("Acceleration"));

    auto* top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(folders_box);
    top->addWidget(runs_box);
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 3);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(m_views);
    // The views take most of the height: at the smallest window an axis title such as
    // "|Current Density| (mA/cm²)" needs the plot taller than the run list.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);

    // Each row of buttons keeps the width their labels need. The style sheet's "min-width"
    // becomes each button's minimum width, below what a longer label in the bold font needs, so
    // a layout short of room (the folders box at the smallest window width) would cut the
    // label; the row's own minimum, from the buttons' size hints, keeps them whole. Set once the
    // buttons wear the style sheet's font; a later polish resets the buttons' minimums, not the
    // row's.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->ensurePolished();
    for (QWidget* box : findChildren<QWidget*>())
        if (box->property(kButtonRow).toBool())
            box->setMinimumWidth(box->layout()->sizeHint().width());

    // These calls run the toggled handler when a box changes, and it writes both boxes back into
    // entry 0. X starts unticked and stays so here, which sends nothing, so the y value read next
    // is still the initial true.
    m_logX->setChecked(m_logAxes[0].x);
    m_logY->setChecked(m_logAxes[0].y);
    // Also brings the plot in line when neither box has changed.
    applyLogAxes();
}

ResultsView::~ResultsView() = default;

// Replaces the whole list, without sending a signal. The current item is lost, so "Remove" does
// nothing until a folder is picked again.
void ResultsView::setFolders(const QStringList& folders) {
    m_folders->clear();
    m_folders->addItems(folders);
}

QStringList ResultsView::folders() const {
    QStringList out;
    for (int i = 0; i < m_folders->count(); ++i)
        out.append(m_folders->item(i)->text());
    return out;
}

// Rebuilds the list and selects again, by key, the runs that were chosen before; keys that are no
// longer among the rows drop out.
void ResultsView::setRuns(const QList<ResultsRunRow>& rows) {
    const QStringList chosen = selectedRuns();
    {
        // Clearing and selecting again would otherwise send selection_signal several times, with
        // the list half built.
        const QSignalBlocker block(m_runs);
        m_runs->clear();
        QList<QTreeWidgetItem*> items;
        for (const ResultsRunRow& r : rows) {
            auto* item = new QTreeWidgetItem(r.cells);
            // The key in column 0 identifies the run from here on. The visible text cannot, as it
            // may repeat and gets a mark below.
            item->setData(0, Qt::UserRole, r.key);
            // Notes first, then a blank line and one line for each problem: notes "A" with
            // problems "B" and "C" give A, an empty line, B, C. applyFilter() searches this text
            // too.
            QString tip = r.notes;
            if (!r.problems.isEmpty()) {
                tip +=
                    (tip.isEmpty() ? QString() : QStringLiteral("\n\n")) + r.problems.join(u'\n');
                item->setForeground(0, QColor(0xAC, 0x1B, 0x2C));
                item->setText(0, item->text(0) + QStringLiteral(" (!)"));
            }
            for (int c = 0; c < item->columnCount(); ++c)
                item->setToolTip(c, tip);
            items.append(item);
        }
        m_runs->addTopLevelItems(items);
        // The last column is left out because the header stretches it over the remaining width.
        for (int c = 0; c < m_runs->columnCount() - 1; ++c)
            m_runs->resizeColumnToContents(c);
        // An item takes a selection only once it belongs to a tree, so this has to follow
        // addTopLevelItems().
        for (QTreeWidgetItem* item : items)
            if (chosen.contains(item->data(0, Qt::UserRole).toString()))
                item->setSelected(true);
    }
    // New items start visible, so the filter has to be applied to them again.
    applyFilter();
    // Tells of the change that the blocker held back, and only if there is one. The lists are
    // compared with their order, so chosen runs that swapped rows count as a change as well.
    if (selectedRuns() != chosen)
        emit selection_signal();
}

// Keys of the chosen runs from top to bottom, not in the order of the clicks. A selected row that
// the filter hides is left out but stays selected in the tree, so it counts again when the filter
// lets it through.
QStringList ResultsView::selectedRuns() const {
    QStringList keys;
    for (int i = 0; i < m_runs->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_runs->topLevelItem(i);
        if (item->isSelected() && !item->isHidden())
            keys.append(item->data(0, Qt::UserRole).toString());
    }
    return keys;
}

// Makes `keys` the whole selection: other rows are deselected and unknown keys ignored. The signal
// is sent once, even if nothing changed; a row hidden by the filter is selected but not reported
// by selectedRuns().
void ResultsView::selectRuns(const QStringList& keys) {
    {
        const QSignalBlocker block(m_runs);
        for (int i = 0; i < m_runs->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_runs->topLevelItem(i);
            item->setSelected(keys.contains(item->data(0, Qt::UserRole).toString()));
        }
    }
    emit selection_signal();
}

QString ResultsView::filterText() const {
    return m_search->text();
}

// Hides the rows that fail the kind or the search text. The text is matched without regard to
// case, anywhere in a cell or the tooltip, and blanks around it are ignored.
void ResultsView::applyFilter() {
    const QString text = m_search->text().trimmed();
    const QString kind = m_kind->currentIndex() == 0 ? QString() : m_kind->currentText();
    // Hiding a row takes it out of selectedRuns() without any signal from the tree, so the choice
    // is compared before and after.
    const QStringList before = selectedRuns();
    for (int i = 0; i < m_runs->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_runs->topLevelItem(i);
        bool show = kind.isEmpty() || item->text(1) == kind;
        if (show && !text.isEmpty()) {
            // The tooltip holds the notes and the problems, so a run can also be found by the text
            // of a problem.
            bool found = item->toolTip(0).contains(text, Qt::CaseInsensitive);
            for (int c = 0; c < item->columnCount() && !found; ++c)
                found = item->text(c).contains(text, Qt::CaseInsensitive);
            show = found;
        }
        item->setHidden(!show);
    }
    if (selectedRuns() != before)
        emit selection_signal();
}

void ResultsView::setStatus(const QString& text) {
    m_status->setText(text);
}

QString ResultsView::statusText() const {
    return m_status->text();
}

// The selector index is the enum value, so the enum and plotKindNames() must keep the same order.
ResultsView::PlotKind ResultsView::plotKind() const {
    return static_cast<PlotKind>(m_plotKind->currentIndex());
}

void ResultsView::setPlotKind(PlotKind kind) {
    m_plotKind->setCurrentIndex(static_cast<int>(kind));
}

bool ResultsView::logX() const {
    return m_logX->isChecked();
}

bool ResultsView::logY() const {
    return m_logY->isChecked();
}

// Sets both axes in one step for the current kind. The boxes are muted, so the pair has to be
// stored here instead of by the toggled handler.
void ResultsView::setLogAxes(bool x, bool y) {
    {
        const QSignalBlocker bx(m_logX), by(m_logY);
        m_logX->setChecked(x);
        m_logY->setChecked(y);
    }
    m_logAxes[m_plotKind->currentIndex()] = {x, y};
    applyLogAxes();
}

// Carries the state of the boxes over to the plot. A scale is set only where it differs, but the
// plot is refreshed in any case, which callers rely on after changing titles.
void ResultsView::applyLogAxes() {
    if (m_plot->logScale(m_plot->xAxis) != m_logX->isChecked())
        m_plot->setLogScale(m_plot->xAxis, m_logX->isChecked());
    if (m_plot->logScale(m_plot->yAxis) != m_logY->isChecked())
        m_plot->setLogScale(m_plot->yAxis, m_logY->isChecked());
    m_plot->refresh();
}

// Replaces all curves and brings the whole data range into view, so an earlier zoom is not kept.
void ResultsView::setCurves(const QList<ResultsCurve>& curves) {
    // Pixels hidden by the user stay hidden when their run is drawn again.
    QSet<QString> hidden;
    // Only curves on show at this moment are looked at: a pixel whose run leaves the plot for one
    // call comes back visible. The key joins run and pixel, so pixel 3 of one run does not hide
    // pixel 3 of another.
    for (const Shown& s : std::as_const(m_curves)) {
        if (!s.visible)
            hidden.insert(s.curve.run_key + u'#' + QString::number(s.curve.pixel));
        // The plot owns its curves and deletes this one here; the pointers left in m_curves must
        // not be used before the list is cleared.
        m_plot->removePlottable(s.plottable);
    }
    m_curves.clear();
    m_plot->clearLegendEntries();
    for (const ResultsCurve& c : curves) {
        Shown s;
        s.curve = c;
        // Not deleted by this class: the curve joins the plot of the axes it is given.
        s.plottable = new PlotCurve(m_plot->xAxis, m_plot->yAxis, c.store, 0);
        QPen pen(c.colour, c.reference ? 3.5 : 2.0);
        if (c.reference)
            pen.setStyle(Qt::DashLine);
        s.plottable->setPen(pen);
        s.plottable->setName(c.label);
        s.plottable->setReadoutName(c.label);
        s.visible = !hidden.contains(c.run_key + u'#' + QString::number(c.pixel));
        s.plottable->setVisible(s.visible);
        m_curves.append(s);
    }
    rebuildLegend();
    m_plot->enableAutoRange();
    m_plot->refresh();
}

// Writes the legend anew from m_curves. Hidden curves keep their entry, as clicking it is how the
// user gets them back; a hidden reference labelled "Pixel 3" reads "Pixel 3 (Reference) (hidden)".
void ResultsView::rebuildLegend() {
    m_plot->clearLegendEntries();
    for (const Shown& s : std::as_const(m_curves)) {
        const QString text = s.curve.label +
                             (s.curve.reference ? QStringLiteral(" (Reference)") : QString()) +
                             (s.visible ? QString() : QStringLiteral(" (hidden)"));
        m_plot->addLegendEntry(s.plottable, text);
    }
}

// Flips a pixel's curve, or does nothing to the curves if it is not on the plot. Unlike
// setCurves() it does not call enableAutoRange().
void ResultsView::toggleCurve(const QString& run_key, int pixel) {
    for (Shown& s : m_curves)
        if (s.curve.run_key == run_key && s.curve.pixel == pixel) {
            s.visible = !s.visible;
            s.plottable->setVisible(s.visible);
        }
    rebuildLegend();
    m_plot->applyAutoRange();
    // Queued, so several toggles within one pass of the event loop are drawn once.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// False both for a hidden curve and for a pixel that has no curve on the plot.
bool ResultsView::curveVisible(const QString& run_key, int pixel) const {
    for (const Shown& s : m_curves)
        if (s.curve.run_key == run_key && s.curve.pixel == pixel)
            return s.visible;
    return false;
}

QStringList ResultsView::legendTexts() const {
    return m_plot->legendTexts();
}

QString ResultsView::exportPlot(const QString& path) {
    return m_plot->exportTo(path);
}

void ResultsView::chooseExportFile() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export Plot"), QStringLiteral("Results.png"),
        QStringLiteral("PNG image (*.png);;PDF document (*.pdf);;SVG image (*.svg)"));
    if (path.isEmpty())
        return;
    const QString error = exportPlot(path);
    // An empty text from exportPlot() counts as success; otherwise the text is the message to
    // show.
    setStatus(error.isEmpty() ? QStringLiteral("Plot saved to %1").arg(path) : error);
}

double ResultsView::turnOnLuminance() const {
    return m_turnOn->value();
}

double ResultsView::densityVoltage() const {
    return m_densityAt->value();
}

// 0 for no groups, 1 for batch and 2 for device, by the order of the selector's entries.
int ResultsView::grouping() const {
    return m_group->currentIndex();
}

// Fills the table, with each row's text cells first and its numbers after them, so `header` needs
// as many titles as the two together. Group rows are bold on grey.
void ResultsView::setFigures(const QStringList& header, const QList<ResultsFigureRow>& rows) {
    // Drops the header items along with the cells, which is why the titles are set again each
    // time.
    m_figures->clear();
    m_figures->setColumnCount(static_cast<int>(header.size()));
    m_figures->setHorizontalHeaderLabels(header);
    m_figures->setRowCount(static_cast<int>(rows.size()));
    QFont bold = m_figures->font();
    bold.setBold(true);
    for (int r = 0; r < rows.size(); ++r) {
        const ResultsFigureRow& row = rows[r];
        int c = 0;
        for (const QString& t : row.text) {
            auto* item = new QTableWidgetItem(t);
            item->setData(Qt::UserRole, t);
            if (row.group)
                item->setFont(bold);
            m_figures->setItem(r, c++, item);
        }
        for (const std::optional<double>& v : row.numbers) {
            auto* item = new QTableWidgetItem(v ? shortNumber(*v) : QString());
            // The cell shows the short form, while this role keeps the numberText() form that
            // figuresText() reads. A missing value is empty in both, so it cannot be taken for
            // zero.
            item->setData(Qt::UserRole, v ? numberText(*v) : QString());
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (row.group)
                item->setFont(bold);
            m_figures->setItem(r, c++, item);
        }
        if (row.group)
            for (int k = 0; k < m_figures->columnCount(); ++k)
                if (QTableWidgetItem* item = m_figures->item(r, k))
                    item->setBackground(QColor(235, 235, 235));
    }
    m_figures->resizeColumnsToContents();
}

// The table as tab-separated lines, header first, each ended by a line feed, ready to paste into a
// spreadsheet. Cells come from the stored text, not from the rounded one on screen.
QString ResultsView::figuresText() const {
    QStringList lines;
    QStringList header;
    for (int c = 0; c < m_figures->columnCount(); ++c)
        header.append(m_figures->horizontalHeaderItem(c)->text());
    lines.append(header.join(u'\t'));
    for (int r = 0; r < m_figures->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m_figures->columnCount(); ++c) {
            const QTableWidgetItem* item = m_figures->item(r, c);
            // A cell without an item still gives an empty field, which keeps the later columns in
            // place.
            cells.append(item ? item->data(Qt::UserRole).toString() : QString());
        }
        lines.append(cells.join(u'\t'));
    }
    return lines.join(u'\n') + u'\n';
}

// Only asks for the path; writing the file is left to the receiver of export_figures_signal. A
// cancelled dialog gives an empty path and sends nothing.
void ResultsView::chooseFiguresFile() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export Figures"),
                                     QStringLiteral("Figures.csv"), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        emit export_figures_signal(path);
}

// The index into the level selector: 0 is LT95 and 4 is LT50.
int ResultsView::accelerationLevel() const {
    return m_level->currentIndex();
}

double ResultsView::targetLuminance() const {
    return m_target->value();
}

// Shows the fits in the table and one level's points and line in the log-log plot. Points are (L0,
// lifetime) pairs and must be positive to appear on logarithmic axes; they may come in any order,
// since the graph sorts them by key.
void ResultsView::setAcceleration(const QList<ResultsFitRow>& rows, const QList<QPointF>& points,
                                  const QList<QPointF>& fit_line, const QString& note) {
    const QStringList header{QStringLiteral("Level"),          QStringLiteral("Pixels"),
                             QStringLiteral("L0 groups"),      QStringLiteral("n"),
                             QStringLiteral("n 95 % CI"),      QStringLiteral("LT at target (h)"),
                             QStringLiteral("LT 95 % CI (h)"), QStringLiteral("Warnings")};
    m_fits->clear();
    m_fits->setColumnCount(static_cast<int>(header.size()));
    m_fits->setHorizontalHeaderLabels(header);
    m_fits->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        QStringList cells = rows[r].cells;
        // The warnings become the last cell, so a row needs seven cells of its own for them to
        // land under "Warnings".
        cells.append(rows[r].warnings);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(rows[r].warnings);
            if (c == cells.size() - 1 && !rows[r].warnings.isEmpty())
                item->setForeground(QColor(0xAC, 0x1B, 0x2C));
            m_fits->setItem(r, c, item);
        }
    }
    m_fits->resizeColumnsToContents();
    QVector<double> px, py, fx, fy;
    for (const QPointF& p : points) {
        px.append(p.x());
        py.append(p.y());
    }
    for (const QPointF& p : fit_line) {
        fx.append(p.x());
        fy.append(p.y());
    }
    m_fitPlot->graph(0)->setData(px, py);
    m_fitPlot->graph(1)->setData(fx, fy);
    m_fitPlot->rescaleAxes();
    for (QCPAxis* axis : {m_fitPlot->xAxis, m_fitPlot->yAxis}) {
        const QCPRange r = axis->range();
        // Widens the range by the same factor on both sides, which gives equal margins on a
        // logarithmic axis: 1000 to 3000 becomes about 667 to 4500. Ranges that reach zero or
        // below are left alone.
        if (r.lower > 0 && r.upper > 0)
            axis->setRange(r.lower / 1.5, r.upper * 1.5);
    }
    m_fitPlot->replot(QCustomPlot::rpQueuedReplot);
    m_fitNote->setText(note);
}

// Reports the chosen folder without adding it to the list; a cancelled dialog sends nothing.
void ResultsView::chooseFolder() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"));
    if (!folder.isEmpty())
        emit add_folder_signal(folder);
}

} // namespace lucivolt
