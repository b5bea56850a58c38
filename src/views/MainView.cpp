/*
 * Puts the three pages into tabs, marks unsaved data in the tab labels and passes the outcome of
 * an update check to the message areas of the first two pages. Tabs are addressed by fixed index,
 * so the label setters and the list of titles both depend on the order of the addTab calls in the
 * constructor.
 */
#include "views/MainView.h"

#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/PlotDefaults.h"
#include "views/ResultsView.h"

#include <QShortcut>
#include <utility>

namespace lucivolt {

MainView::MainView(QWidget* parent) : QTabWidget(parent) {
    setPlotDefaults(Qt::white, Qt::black);
    ivl_view = new IVLView(this);
    lifetime_view = new LifetimeView(this);
    addTab(ivl_view, QLatin1Char('&') + ivl_title);
    addTab(lifetime_view, QLatin1Char('&') + lifetime_title);
    results_view = new ResultsView(this);
    addTab(results_view, QLatin1Char('&') + results_title);
    // Ctrl+1, Ctrl+2, ... show the tabs in order.
    const QStringList titles = {ivl_title, lifetime_title, results_title};
    for (int i = 0; i < count(); ++i) {
        // Digit key codes are consecutive: i = 0 gives Ctrl+1 and i = 2 gives Ctrl+3. This holds
        // for up to nine tabs.
        const QKeySequence keys(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i));
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, i] { setCurrentIndex(i); });
        setTabToolTip(i, QStringLiteral("%1 (%2)").arg(titles.value(i),
                                                       keys.toString(QKeySequence::NativeText)));
    }
}

QStringList MainView::getTabTitles() const {
    return {tabText(0), tabText(1)};
}

void MainView::setIVLUnsaved() {
    // Rebuilt from the title instead of appended to, so repeated calls never stack asterisks.
    setTabText(0, QLatin1Char('&') + ivl_title + QLatin1Char('*'));
}

void MainView::setIVLSaved() {
    setTabText(0, QLatin1Char('&') + ivl_title);
}

void MainView::setLifetimeUnsaved() {
    setTabText(1, QLatin1Char('&') + lifetime_title + QLatin1Char('*'));
}

void MainView::setLifetimeSaved() {
    setTabText(1, QLatin1Char('&') + lifetime_title);
}

void MainView::updateAvailable(const QString& version, const QString& download_page) {
    // The two-argument arg() fills both places in one pass, so a "%20" inside the page address is
    // not taken for a placeholder.
    const QString link =
        QStringLiteral("<a href='%1'>Version %2 available, click to visit the downloads page</a>")
            .arg(download_page, version);
    ivl_view->printMessage(link);
    lifetime_view->printMessage(link);
}

void MainView::updateOffline() {
    // Being offline is normal: one plain line, once per start.
    if (std::exchange(m_offline_shown, true))
        return;
    const QString text = QStringLiteral("Update check not possible (offline)");
    ivl_view->printMessage(text);
    lifetime_view->printMessage(text);
}

void MainView::updateError() {
    const QString text = QStringLiteral("Error: Unable to check if software update is available");
    ivl_view->printMessage(text);
    lifetime_view->printMessage(text);
}

} // namespace lucivolt
