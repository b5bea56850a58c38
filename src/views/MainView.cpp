#include "views/MainView.h"

#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/PlotDefaults.h"
#include "views/ResultsView.h"

namespace lucivolt {

MainView::MainView(QWidget* parent) : QTabWidget(parent) {
    setPlotDefaults(Qt::white, Qt::black);
    ivl_view = new IVLView(this);
    lifetime_view = new LifetimeView(this);
    addTab(ivl_view, QLatin1Char('&') + ivl_title);
    addTab(lifetime_view, QLatin1Char('&') + lifetime_title);
    results_view = new ResultsView(this);
    addTab(results_view, QLatin1Char('&') + results_title);
}

QStringList MainView::getTabTitles() const {
    return {tabText(0), tabText(1)};
}

void MainView::setIVLUnsaved() {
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
    const QString link =
        QStringLiteral("<a href='%1'>Version %2 available, click to visit the downloads page</a>")
            .arg(download_page, version);
    ivl_view->printMessage(link);
    lifetime_view->printMessage(link);
}

void MainView::updateError() {
    const QString text = QStringLiteral("Error: Unable to check if software update is available");
    ivl_view->printMessage(text);
    lifetime_view->printMessage(text);
}

} // namespace lucivolt
