// The Results tab with its presenter: listing, following the folders, the three views.
#include "presenters/ResultsPresenter.h"

#include "files/FileFunctions.h"
#include "files/SaveSequences.h"
#include "views/DoubleYPlot.h"
#include "views/ResultsView.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray lifetimeFile(double l0, double tau_h, int rows) {
    QList<CellList> header;
    for (const QString& h : lifetimeDataHeader())
        header.append(CellList{h});
    QByteArray out = csvBytes(header);
    for (int k = 0; k < rows; ++k) {
        const double t_h = 2.0 * tau_h * k / rows;
        const double l = l0 * std::exp(-std::pow(t_h / tau_h, 0.8));
        out += csvBytes({{t_h * 3600.0}, {4.0}, {0.001}, {l}, {l}, {1.0}, {1.0}, {1.0}});
    }
    return out;
}

const QByteArray kIv = "V (V),I (A),Illuminance (lx),Luminance (cd/m^2),White Count,CE (cd/A),PE "
                       "(lm/W)\r\n0.0,0.0,0.0,0.0,0.0,0.0,0.0\r\n2.0,0.0001,5.0,10.0,1.0,10.0,"
                       "15.0\r\n4.0,0.001,50.0,150.0,1.0,15.0,12.0\r\n";

QLineEdit* searchBox(ResultsView& view) {
    for (QLineEdit* edit : view.findChildren<QLineEdit*>())
        if (edit->placeholderText().startsWith("Search"))
            return edit;
    return nullptr;
}

struct Tab {
    QTemporaryDir settings_dir;
    ResultsView view;
    ResultsPresenter presenter{&view, nullptr, std::chrono::hours(1),
                               settings_dir.filePath("results.ini")};
    QSignalSpy runs{&presenter, &ResultsPresenter::runs_signal};
    QSignalSpy shown{&presenter, &ResultsPresenter::shown_signal};
};

} // namespace

// Folders are remembered; runs are listed, filtered, and followed as files appear; chosen runs
// give curves, figures and the acceleration fit.
TEST(ResultsPresenter, ListsFollowsAndShowsRuns) {
    QTemporaryDir dir;
    for (int p = 1; p <= 2; ++p)
        writeAll(dir.filePath(QStringLiteral("Dev A Pixel %1.csv").arg(p)), kIv);
    const double n = 1.5;
    const double l0s[] = {300.0, 900.0, 2700.0};
    for (int r = 0; r < 3; ++r)
        writeAll(dir.filePath(QStringLiteral("Age%1 Pixel 1 Lifetime.csv").arg(r)),
                 lifetimeFile(l0s[r], 100.0 * std::pow(l0s[r] / 1000.0, -n), 300));

    auto tab = std::make_unique<Tab>();
    ASSERT_TRUE(tab->runs.wait()); // the first listing, of no folder
    tab->presenter.addFolder(dir.path());
    ASSERT_TRUE(tab->runs.wait());
    EXPECT_EQ(tab->view.runList()->topLevelItemCount(), 4);

    searchBox(tab->view)->setText("dev a");
    int shown = 0;
    for (int i = 0; i < tab->view.runList()->topLevelItemCount(); ++i)
        shown += tab->view.runList()->topLevelItem(i)->isHidden() ? 0 : 1;
    EXPECT_EQ(shown, 1);
    searchBox(tab->view)->clear();

    // All four runs chosen: the I-V plot shows the two I-V pixels.
    QStringList keys;
    for (const CatalogueRun& r : tab->presenter.runs())
        keys.append(r.key());
    tab->view.selectRuns(keys);
    ASSERT_TRUE(tab->shown.wait());
    EXPECT_EQ(tab->view.legendTexts().filter("Dev A").size(), 2);
    tab->view.plot()->replot(); // one value axis: no entry for the axes' line styles
    EXPECT_EQ(tab->view.legendTexts().filter("axis").size(), 0);
    EXPECT_EQ(tab->view.figuresTable()->rowCount(), 5);
    // A click on a legend entry hides the pixel, a second shows it.
    QString dev_a;
    for (const CatalogueRun& r : tab->presenter.runs())
        if (r.device == "Dev A")
            dev_a = r.key();
    tab->view.toggleCurve(dev_a, 2);
    EXPECT_FALSE(tab->view.curveVisible(dev_a, 2));
    EXPECT_TRUE(tab->view.legendTexts().contains("Dev A P2 (hidden)"));
    tab->view.toggleCurve(dev_a, 2);
    EXPECT_TRUE(tab->view.curveVisible(dev_a, 2));

    // Acceleration: the LT50 row holds the fitted exponent.
    QTableWidget* fits = tab->view.accelerationTable();
    ASSERT_EQ(fits->rowCount(), 5);
    EXPECT_EQ(fits->item(4, 0)->text(), "LT50");
    EXPECT_NEAR(fits->item(4, 3)->text().toDouble(), n, 0.01);

    // The figures export writes what figuresCsv gives.
    QSignalSpy exported(&tab->presenter, &ResultsPresenter::exported_signal);
    tab->presenter.exportFigures(dir.filePath("out.csv"));
    ASSERT_TRUE(exported.wait());
    QFile out(dir.filePath("out.csv"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(),
              figuresCsv(tab->presenter.figureRows(),
                         FigureOptions{tab->view.turnOnLuminance(), tab->view.densityVoltage()}));

    // A new run in the folder is listed without asking (the watcher).
    writeAll(dir.filePath("New Pixel 3.csv"), kIv);
    ASSERT_TRUE(tab->runs.wait(10000));
    while (tab->presenter.runs().size() < 5 && tab->runs.wait(10000)) {
    }
    EXPECT_EQ(tab->presenter.runs().size(), 5);

    // The folders are remembered.
    const QString settings = tab->settings_dir.filePath("results.ini");
    QTemporaryDir keep;
    QFile::copy(settings, keep.filePath("results.ini"));
    tab.reset();
    ResultsView view;
    ResultsPresenter again(&view, nullptr, std::chrono::hours(1), keep.filePath("results.ini"));
    EXPECT_EQ(again.folders(), QStringList{dir.path()});
}
