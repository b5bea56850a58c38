// The two tabs and the tab container: wiring, enabling, loading a profile in section order,
// the differences between the tabs, tab texts and notices.

#include "core/Errors.h"
#include "views/DoubleYPlot.h"
#include "views/IVLPlot.h"
#include "views/IVLView.h"
#include "views/LifetimePlot.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/Resources.h"
#include "views/ResultsView.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

StoredProfile profile(SettingsTab tab) {
    StoredProfile p;
    p.insert("SYSTEM", {{"led_i_range", "0"}, {"lux_range", "1"}, {"osr", "5"}});
    if (tab == SettingsTab::Ivl)
        p.insert("IVL", {{"meas_light", "1"}, {"settle_time", "0"}});
    else
        p.insert("LIFETIME", {{"duration", "24"}, {"interval", "0"}, {"hold_v", "1"}});
    p.insert("DEVICE", {{"pixel_list", "[1, 2, 3, 4]"}});
    p.insert("SAVE", {{"device", "Device 1"}});
    return p;
}

TEST(IVLViewTest, AddressSignalFiresOnceForARefillAndEnablesMeasure) {
    IVLView view;
    QSignalSpy spy(&view, &IVLView::address_signal);
    view.setAddresses({"COM3", "127.0.0.5"});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "COM3");
    EXPECT_TRUE(view.ivl_controls->start_btn->isEnabled());

    view.ivl_system->address_box->setCurrentIndex(1); // chosen by hand
    view.ivl_system->address_box->setCurrentIndex(1); // again: nothing
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), "127.0.0.5");

    spy.clear();
    view.setAddresses({});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(view.ivl_controls->start_btn->isEnabled());
}

TEST(IVLViewTest, ButtonsAndPanelsBecomeTheTabsSignals) {
    IVLView view;
    QSignalSpy start(&view, &IVLView::start_signal), stop(&view, &IVLView::stop_signal),
        refresh(&view, &IVLView::refresh_signal), save(&view, &IVLView::profile_save_signal),
        del(&view, &IVLView::delete_signal), dir(&view, &IVLView::directory_signal),
        data(&view, &IVLView::data_save_signal), axis(&view, &IVLView::axis_signal),
        prof(&view, &IVLView::profile_signal);
    view.setProfiles({"Last Used", "Mine"}, "Mine");
    view.ivl_controls->start_btn->click();
    view.ivl_controls->stop_btn->click(); // nothing to abort: inactive
    EXPECT_FALSE(view.ivl_controls->stop_btn->isEnabled());
    view.enableAbort(true);
    view.ivl_controls->stop_btn->click();
    view.ivl_system->refresh_btn->click();
    view.ivl_controls->save_set_btn->click();
    view.ivl_controls->delete_btn->click();
    emit view.ivl_controls->settings_box->activated(0);
    view.setDirectory("/tmp/d");
    view.ivl_save->directory_edit->open->trigger();
    view.ivl_save->save_btn->click();
    view.ivl_plot->left_axis_box->setCurrentText("Power Efficiency");
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(stop.count(), 1);
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(save.count(), 1);
    ASSERT_EQ(del.count(), 1);
    EXPECT_EQ(del.at(0).at(0).toString(), "Mine");
    ASSERT_EQ(prof.count(), 1);
    EXPECT_EQ(prof.at(0).at(0).toString(), "Last Used");
    ASSERT_EQ(dir.count(), 1);
    EXPECT_EQ(dir.at(0).at(0).toString(), "/tmp/d");
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(axis.count(), 1);
}

TEST(IVLViewTest, EnableUiKeepsAbortMessagesAndResetViewUsable) {
    IVLView view;
    view.enableAbort(true); // the tab's run has started
    view.enableUI(false);
    EXPECT_TRUE(view.ivl_controls->stop_btn->isEnabled());
    EXPECT_FALSE(view.ivl_controls->start_btn->isEnabled());
    EXPECT_FALSE(view.ivl_system->isEnabled());
    EXPECT_FALSE(view.ivl_settings->isEnabled());
    EXPECT_FALSE(view.ivl_device->isEnabled());
    EXPECT_FALSE(view.ivl_save->isEnabled());
    EXPECT_FALSE(view.ivl_plot->left_axis_box->isEnabled());
    EXPECT_FALSE(view.ivl_plot->toggle_right->isEnabled());
    EXPECT_TRUE(view.ivl_plot->reset_btn->isEnabled());
    EXPECT_TRUE(view.ivl_message->isEnabled());
    view.enableUI(true);
    EXPECT_TRUE(view.ivl_controls->start_btn->isEnabled());
    EXPECT_TRUE(view.ivl_plot->left_axis_box->isEnabled());
}

TEST(IVLViewTest, GetSettingsGivesTheFourSectionsInOrder) {
    IVLView view;
    QStringList names;
    const SettingDict ivl = view.getSettings();
    for (const SettingDict::Section& s : ivl.sections())
        names.append(s.name);
    EXPECT_EQ(names, QStringList({"SYSTEM", "IVL", "DEVICE", "SAVE"}));
    LifetimeView life;
    names.clear();
    const SettingDict lifetime = life.getSettings();
    for (const SettingDict::Section& s : lifetime.sections())
        names.append(s.name);
    EXPECT_EQ(names, QStringList({"SYSTEM", "LIFETIME", "DEVICE", "SAVE"}));
}

TEST(IVLViewTest, MissingSectionFailsAfterTheEarlierPanels) {
    IVLView view;
    view.ivl_settings->start_v_box->setValue(2.0);
    for (QCheckBox* box : view.ivl_device->pixel_boxes)
        box->setChecked(false);
    StoredProfile p = profile(SettingsTab::Ivl);
    p["SYSTEM"]["osr"] = "2";
    p.remove("IVL");
    p["DEVICE"]["pixel_list"] = "[6]";
    EXPECT_THROW(view.setSettings(p), ValueFailure);
    EXPECT_EQ(view.ivl_system->osr_box->currentIndex(), 2);
    EXPECT_EQ(view.ivl_settings->start_v_box->value(), 2.0);
    EXPECT_TRUE(view.ivl_device->getPixelSelection().isEmpty());
}

TEST(IVLViewTest, SystemSectionComesFirstSoTheSettleMinimumIsInPlace) {
    IVLView view;
    view.ivl_system->lux_range_box->setCurrentIndex(0);
    StoredProfile p = profile(SettingsTab::Ivl);
    p["SYSTEM"]["lux_range"] = "2";
    p["IVL"]["settle_time"] = "0.1";
    view.setSettings(p);
    EXPECT_DOUBLE_EQ(view.ivl_settings->settle_time_box->value(), 0.4);
    // The same range again changes nothing; the pixel selection constrains nothing here.
    view.ivl_system->lux_range_box->setCurrentIndex(0);
    view.ivl_device->pixel_boxes[4]->setChecked(true);
    EXPECT_DOUBLE_EQ(view.ivl_settings->settle_time_box->minimum(), 0.0);
}

TEST(IVLViewTest, PrintErrorIsRedAndPrintMessageBlack) {
    IVLView view;
    view.printError("Settings profile not found.");
    view.printMessage("Settings profile not found.");
    QTextBlock block = view.ivl_message->document()->firstBlock();
    QList<QColor> colours;
    for (; block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == "Settings profile not found.")
                colours.append(it.fragment().charFormat().foreground().color());
    ASSERT_EQ(colours.size(), 2);
    EXPECT_EQ(colours[0].name(), "#ac1b2c");
    EXPECT_EQ(colours[1].name(), "#000000");
}

TEST(LifetimeViewTest, PixelBoxesDriveTheIntervalRule) {
    LifetimeView view;
    QDoubleSpinBox* interval = view.life_settings->interval_box;
    auto& boxes = view.life_device->pixel_boxes;
    EXPECT_EQ(interval->minimum(), 1.0); // four ticked: the rule holds from the start
    EXPECT_EQ(interval->value(), 1.0);
    EXPECT_EQ(view.getSettings().toDouble("LIFETIME", "interval"), 1.0);
    interval->setValue(0.0); // refused by the box, as by the rule
    EXPECT_EQ(interval->value(), 1.0);
    boxes[3]->setChecked(false);
    EXPECT_EQ(interval->minimum(), 1.0);
    EXPECT_EQ(interval->value(), 1.0);
    interval->setValue(3.0);
    boxes[2]->setChecked(false);
    EXPECT_EQ(interval->value(), 3.0);
    EXPECT_FALSE(view.life_message->toPlainText().contains("Interval"));
    boxes[1]->setChecked(false); // one pixel left: the interval drops, and the tab says so
    EXPECT_EQ(interval->minimum(), 0.0);
    EXPECT_EQ(interval->value(), 0.0);
    EXPECT_TRUE(view.life_message->toPlainText().endsWith(
        "Interval set to 0 min: one pixel is measured continuously"));
    boxes[0]->setChecked(false); // none: already 0, nothing more to say
    EXPECT_EQ(view.life_message->toPlainText().count("Interval set to 0 min"), 1);
    boxes[0]->setChecked(true);
    boxes[1]->setChecked(true); // two again
    EXPECT_EQ(interval->value(), 1.0);

    // The illuminance range is linked to nothing here.
    view.life_system->lux_range_box->setCurrentIndex(2);
    EXPECT_EQ(interval->value(), 1.0);

    for (QCheckBox* b : boxes)
        b->setChecked(true);
    view.setRiserPixels(69);
    EXPECT_EQ(view.life_device->getPixelSelection(), QList<int>({1, 2, 3, 4}));
    EXPECT_GE(interval->value(), 1.0);
}

// A profile comes back with the interval it stored whenever that suits its pixel selection,
// whatever the tab showed before.
TEST(LifetimeViewTest, ProfileLoadsWithTheIntervalItStored) {
    struct Case {
        const char* pixels_before;
        const char* pixels;
        const char* interval;
        double expected;
    } cases[] = {
        {"[1, 2, 3, 4]", "[4, 5]", "5", 5.0},
        {"[1]", "[4, 5]", "5", 5.0},
        {"[1, 2, 3, 4]", "[5, 6, 7, 8]", "7.5", 7.5},
        {"[1, 2, 3, 4]", "[1, 2]", "0.5", 1.0}, // several pixels need 1 min
        // One pixel or none suits every interval from 0 up.
        {"[1, 2, 3, 4]", "[1]", "0", 0.0},
        {"[1, 2, 3, 4]", "[1]", "0.5", 0.5},
        {"[1, 2, 3, 4]", "[1]", "1.0", 1.0},
        {"[1, 2, 3, 4]", "[1]", "10.0", 10.0},
        {"[1]", "[1]", "10", 10.0},
        {"[1]", "[1]", "0.5", 0.5},
        {"[1, 2]", "[]", "0.5", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pixels_before) + " -> " + c.pixels + " " + c.interval);
        LifetimeView view;
        StoredProfile p = profile(SettingsTab::Lifetime);
        p["DEVICE"]["pixel_list"] = c.pixels_before;
        view.setSettings(p);
        p["DEVICE"]["pixel_list"] = c.pixels;
        p["LIFETIME"]["interval"] = c.interval;
        view.setSettings(p);
        EXPECT_EQ(view.life_settings->interval_box->value(), c.expected);
        EXPECT_EQ(view.getSettings().toDouble("LIFETIME", "interval"), c.expected);
        // Loading is not an edit: nothing to explain.
        EXPECT_FALSE(view.life_message->toPlainText().contains("Interval set"));
    }
}

TEST(LifetimeViewTest, AxisChoicesInTheSettingsAndBelowThePlotStayAlike) {
    LifetimeView view;
    view.life_settings->left_axis_box->setCurrentText("Illuminance");
    view.life_settings->right_axis_box->setCurrentText("White Count");
    EXPECT_EQ(view.life_plot->left_axis, "Illuminance");
    EXPECT_EQ(view.life_plot->right_axis, "White Count");
    view.enableAbort(true);
    view.enableUI(false);
    EXPECT_TRUE(view.life_plot->toggle_left->isEnabled());
    EXPECT_TRUE(view.life_controls->stop_btn->isEnabled());
    EXPECT_FALSE(view.life_settings->isEnabled());
    // During a run only the plot's selectors are usable; the settings follow them, so the
    // next run keeps the choice.
    EXPECT_TRUE(view.life_plot->left_axis_box->isEnabled());
    view.life_plot->left_axis_box->setCurrentText("Luminance");
    EXPECT_EQ(view.life_plot->left_axis, "Luminance");
    EXPECT_EQ(view.getSettings().value("LIFETIME", "left_axis_label").toString(), "Luminance");
    // Settings loaded at a start set the plot too.
    SettingDict settings = view.getSettings();
    settings.set("LIFETIME", "right_axis_label", QString("Current"));
    view.changePlotAxes(settings);
    EXPECT_EQ(view.life_plot->right_axis, "Current");
    EXPECT_EQ(view.life_plot->right_axis_box->currentText(), "Current");
}

TEST(LifetimeViewTest, PlotExportsProposeTheDeviceLabelAndReportInTheMessages) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LifetimeView life;
    life.life_save->directory_edit->setText(dir.path());
    life.life_save->device_edit->setText("Substrate 4");
    EXPECT_EQ(life.life_plot->exportName(), dir.filePath("Substrate 4 Lifetime Plot"));
    IVLView ivl;
    ivl.ivl_save->directory_edit->setText(dir.filePath("not there"));
    ivl.ivl_save->device_edit->setText("");
    EXPECT_EQ(ivl.ivl_plot->exportName(), "I-V Plot");
    emit life.life_plot->export_signal("Plot saved to x.png", false);
    emit life.life_plot->export_signal("Error saving plot: disk full", true);
    const QString html = life.life_message->toHtml();
    EXPECT_TRUE(life.life_message->toPlainText().contains("Plot saved to x.png"));
    EXPECT_TRUE(html.contains("#ac1b2c", Qt::CaseInsensitive));
}

// Every heading of the lifetime figures keeps its whole text from the window's smallest width
// up, for both drives' columns: where the table is too narrow it scrolls sideways instead.
TEST(LifetimeViewTest, FigureHeadingsAreWholeFromTheSmallestWindowUp) {
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(applicationStyleSheet());
    {
        MainView tabs;
        tabs.setCurrentIndex(1);
        LifetimeTable& table = *tabs.lifetime_view->life_table;
        for (const bool rise : {false, true})
            for (const int width : {960, 1440}) {
                tabs.lifetime_view->resetPlot({1, 2, 3}, rise);
                tabs.resize(width, 700);
                tabs.show();
                QCoreApplication::processEvents();
                QHeaderView* header = table.horizontalHeader();
                int total = 0;
                for (int c = 0; c < table.columnCount(); ++c) {
                    EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
                        << table.horizontalHeaderItem(c)->text().toStdString() << " at " << width
                        << " px";
                    total += header->sectionSize(c);
                }
                // With room to spare, the columns fill the table.
                if (total > table.viewport()->width())
                    EXPECT_TRUE(table.horizontalScrollBar()->isVisible()) << width << " px";
                else
                    EXPECT_EQ(total, table.viewport()->width()) << width << " px";
            }
    }
    qApp->setStyleSheet(before);
}

TEST(MainViewTest, TabsMnemonicsUnsavedMarkerAndNotices) {
    MainView main;
    EXPECT_EQ(main.getTabTitles(), QStringList({"&Characterisation", "&Lifetime"}));
    main.setIVLUnsaved();
    EXPECT_EQ(main.getTabTitles().at(0), "&Characterisation*");
    main.setIVLSaved();
    EXPECT_EQ(main.getTabTitles().at(0), "&Characterisation");
    EXPECT_EQ(main.widget(0), main.ivl_view);
    EXPECT_EQ(main.widget(1), main.lifetime_view);

    main.updateAvailable("3.0.1", "https://example.invalid/downloads");
    main.updateError();
    for (MessageText* text : {main.ivl_view->ivl_message, main.lifetime_view->life_message}) {
        const QString plain = text->toPlainText();
        EXPECT_TRUE(plain.contains("Version 3.0.1 available, click to visit the downloads page"));
        EXPECT_TRUE(plain.contains("Error: Unable to check if software update is available"));
        EXPECT_TRUE(text->toHtml().contains("https://example.invalid/downloads"));
    }
}

// A value that a rule raises or lowers says why in the message area; a character refused in
// the device label says so in red. A profile that moves a value says nothing.
TEST(MeasurementViewTest, InputsExplainThemselves) {
    LifetimeView life;
    const auto lastLine = [&] {
        const QStringList lines = life.life_message->toPlainText().split('\n');
        return lines.last().mid(7); // after "HH:MM: "
    };
    for (int p = 1; p <= 12; ++p)
        life.life_device->pixel_boxes[p - 1]->setChecked(p == 1);
    EXPECT_EQ(lastLine(), "Interval set to 0 min: one pixel is measured continuously");
    life.life_device->pixel_boxes[1]->setChecked(true);
    EXPECT_EQ(lastLine(), "Interval raised to 1 min: several pixels are measured in each cycle");
    life.life_settings->interval_box->setValue(5);
    life.life_device->pixel_boxes[2]->setChecked(true); // 5 min suits three pixels: no word
    EXPECT_EQ(lastLine(), "Interval raised to 1 min: several pixels are measured in each cycle");
    EXPECT_EQ(life.life_settings->interval_box->value(), 5);

    IVLView ivl;
    ivl.ivl_settings->settle_time_box->setValue(0.1);
    ivl.ivl_system->lux_range_box->setCurrentIndex(2);
    EXPECT_EQ(ivl.ivl_message->toPlainText().mid(7),
              "Settle time raised to 0.4 s: the 500 lx range needs it for the light sensor");

    // The save folder is typed or pasted as well as chosen.
    life.life_save->directory_edit->clear();
    QTest::keyClicks(life.life_save->directory_edit, "/tmp/typed");
    EXPECT_EQ(life.getSettings().toText("SAVE", "directory"), "/tmp/typed");

    life.life_save->device_edit->clear();
    life.life_save->device_edit->setFocus();
    QTest::keyClicks(life.life_save->device_edit, "a/b");
    EXPECT_EQ(life.life_save->device_edit->text(), "ab");
    EXPECT_EQ(lastLine(), "\"/\" cannot be used in the device label: file names cannot contain "
                          "\\ / : * ? \" < > |");
    EXPECT_TRUE(life.life_message->toHtml().contains("#ac1b2c", Qt::CaseInsensitive));
}

} // namespace

// Each plot kind of the Results tab keeps its own log axes, starting from the ones its
// quantities are read on: J and L against V on a log y axis, CE and PE against L on a log x
// axis, the lifetime kinds linear. The plot follows the boxes.
TEST(ResultsViewTest, EachPlotKindKeepsItsOwnLogAxes) {
    using K = ResultsView::PlotKind;
    ResultsView view;
    const auto axes = [&] {
        return std::pair{view.plot()->logScale(view.plot()->xAxis),
                         view.plot()->logScale(view.plot()->yAxis)};
    };
    const struct {
        K kind;
        bool x, y;
    } initial[] = {{K::DensityVoltage, false, true},
                   {K::LuminanceVoltage, false, true},
                   {K::CeLuminance, true, false},
                   {K::PeLuminance, true, false},
                   {K::RelativeLuminanceTime, false, false},
                   {K::VoltageTime, false, false},
                   {K::CurrentTime, false, false}};
    for (const auto& c : initial) {
        view.setPlotKind(c.kind);
        EXPECT_EQ(view.logX(), c.x) << static_cast<int>(c.kind);
        EXPECT_EQ(view.logY(), c.y) << static_cast<int>(c.kind);
        EXPECT_EQ(axes(), std::pair(c.x, c.y)) << static_cast<int>(c.kind);
    }
    QSignalSpy replot(&view, &ResultsView::plot_signal);
    view.setPlotKind(K::CeLuminance);
    view.setLogAxes(true, true);
    view.setPlotKind(K::DensityVoltage);
    EXPECT_EQ(axes(), std::pair(false, true));
    view.setLogAxes(false, false); // the user's choice for J against V
    view.setPlotKind(K::CeLuminance);
    EXPECT_EQ(axes(), std::pair(true, true));
    view.setPlotKind(K::DensityVoltage);
    EXPECT_EQ(axes(), std::pair(false, false));
    EXPECT_EQ(replot.count(), 4); // a change of kind draws the runs again; a scale only replots
    EXPECT_EQ(view.plot()->xAxis->label(), "Voltage (V)");
}

// With the application's style sheet, every button of the Results tab shows its whole label,
// in every view, from the window's smallest width (960 px) up: the tab as the window holds it,
// inside the tab container (which polishes its widgets again).
TEST(ResultsViewTest, EveryButtonLabelIsWholeFromTheSmallestWindowUp) {
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(applicationStyleSheet());
    {
        MainView tabs;
        tabs.setCurrentIndex(2);
        ResultsView& view = *tabs.results_view;
        for (const int width : {960, 1200, 1440}) {
            tabs.resize(width, 600);
            tabs.show();
            for (int page = 0; page < view.views()->count(); ++page) {
                view.views()->setCurrentIndex(page);
                QCoreApplication::processEvents();
                for (const QPushButton* b : view.findChildren<QPushButton*>()) {
                    if (!b->isVisibleTo(&view) || b->text().isEmpty())
                        continue;
                    // The style's own measure of a button with the label and its padding.
                    EXPECT_GE(b->width(), b->sizeHint().width())
                        << b->text().toStdString() << " at " << width << " px: " << b->width()
                        << " px for a label of " << b->fontMetrics().horizontalAdvance(b->text())
                        << " px";
                }
            }
        }
    }
    qApp->setStyleSheet(before);
}
