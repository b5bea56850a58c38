// Settings panels: the rules that tie fields together, the profile and address boxes, and the
// round trip between a panel's values and a stored profile section.

#include "core/Errors.h"
#include "views/PanelModel.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

using Pixels = QList<int>;

// Unpacks the first argument of each recorded emission, in order, so one comparison checks both
// how often the signal fired and what it carried. An empty selection still counts as an entry: one
// such signal gives {{}}, no signal gives {}.
QList<Pixels> pixelSignals(const QSignalSpy& spy) {
    QList<Pixels> out;
    for (const QList<QVariant>& args : spy)
        out.append(args.at(0).value<Pixels>());
    return out;
}

// Pixel numbers start at 1 and the box list at 0, hence p - 1. The result is in ascending order,
// so it can be compared directly with a literal list.
QList<int> enabledPixels(const DeviceSettings& panel) {
    QList<int> out;
    for (int p = 1; p <= panel.pixel_boxes.size(); ++p)
        if (panel.pixel_boxes[p - 1]->isEnabled())
            out.append(p);
    return out;
}

// Unticks as well as ticks, so the result does not depend on the earlier state. A disabled box is
// set too, since setChecked ignores the enabled state. Boxes that change may signal, so a test
// that counts signals creates its spy after this call.
void tickOnly(DeviceSettings& panel, const Pixels& pixels) {
    for (int p = 1; p <= panel.pixel_boxes.size(); ++p)
        panel.pixel_boxes[p - 1]->setChecked(pixels.contains(p));
}

TEST(DeviceSettingsTest, PixelSignalFiresOncePerChangeWithTheSelectionAfterIt) {
    DeviceSettings panel;
    EXPECT_EQ(panel.getPixelSelection(), Pixels({1, 2, 3, 4}));
    QSignalSpy spy(&panel, &DeviceSettings::pixel_signal);
    // Box index 4 is pixel 5. The signal carries the whole selection after the click, not just the
    // pixel that changed.
    panel.pixel_boxes[4]->click();
    EXPECT_EQ(pixelSignals(spy), QList<Pixels>({{1, 2, 3, 4, 5}}));
    panel.pixel_boxes[4]->setChecked(true); // no change, no signal
    EXPECT_EQ(spy.count(), 1);
    // A stored selection is one change, however many boxes it moves.
    panel.setSettings({{"pixel_list", "[6, 8]"}});
    // Going from 1-5 to 6 and 8 moves seven boxes, five off and two on, and must still add a
    // single entry. A signal per box would show the intermediate selections here.
    EXPECT_EQ(pixelSignals(spy), QList<Pixels>({{1, 2, 3, 4, 5}, {6, 8}}));
}

TEST(DeviceSettingsTest, RiserPixelsTable) {
    // Each row gives the ticks before, the risers to apply, and then the expected ticks, enabled
    // boxes and signals. A box that a riser disables must also lose its tick, and enabling it
    // again does not bring the tick back.
    struct Case {
        const char* name;
        Pixels ticked_before;
        QList<int> risers; // applied in order
        Pixels ticked_after;
        Pixels enabled_after;
        // Signals from all the risers of the row together. {} means that nothing was emitted, {{}}
        // that one signal carried an empty selection.
        QList<Pixels> signals_;
    };
    // Offered pixels by riser: 69 gives 1-4, 65 and 67 give 1-6, 70 and 71 give 1-12, and 0 or an
    // unknown id gives 1-8. In the row with {8} and {69, 70}, 69 unticks 8 and signals the empty
    // selection, then 70 enables all twelve without ticking anything, so there is no second
    // signal.
    const Case cases[] = {
        {"69 with 1-4 ticked changes nothing", {1, 2, 3, 4}, {69}, {1, 2, 3, 4}, {1, 2, 3, 4}, {}},
        {"65 keeps 1-4 and disables 7, 8",
         {1, 2, 3, 4},
         {65},
         {1, 2, 3, 4},
         {1, 2, 3, 4, 5, 6},
         {}},
        {"0 after 65 enables 7, 8 unticked",
         {1, 2, 3, 4},
         {65, 0},
         {1, 2, 3, 4},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {}},
        {"69 with 1-8 unticks 5-8 in one change",
         {1, 2, 3, 4, 5, 6, 7, 8},
         {69},
         {1, 2, 3, 4},
         {1, 2, 3, 4},
         {{1, 2, 3, 4}}},
        {"67 like 65", {7}, {67}, {}, {1, 2, 3, 4, 5, 6}, {{}}},
        {"70 and 71 offer all twelve",
         {8},
         {69, 70},
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {{}}},
        {"71 keeps ticks", {5, 12}, {71}, {5, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
        {"unknown id after 71 unticks 12", {5, 12}, {71, 42}, {5}, {1, 2, 3, 4, 5, 6, 7, 8}, {{5}}},
        {"unknown id offers 1-8", {2}, {69, 42}, {2}, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each row, so neither ticks nor the riser carry over.
        DeviceSettings panel;
        tickOnly(panel, c.ticked_before);
        // Created after the ticks are prepared, so only changes caused by setRiserPixels are
        // counted.
        QSignalSpy spy(&panel, &DeviceSettings::pixel_signal);
        for (int riser : c.risers)
            panel.setRiserPixels(riser);
        EXPECT_EQ(panel.getPixelSelection(), c.ticked_after);
        EXPECT_EQ(enabledPixels(panel), c.enabled_after);
        EXPECT_EQ(pixelSignals(spy), c.signals_);
    }
}

// Qt disables the children along with their parent and enables them again with it, except those
// that were disabled explicitly. The riser rule therefore has to disable the boxes themselves;
// otherwise this off and on cycle would offer all of them again.
TEST(DeviceSettingsTest, BoxDisabledByRiserStaysDisabledWhenThePanelIsReEnabled) {
    DeviceSettings panel;
    panel.setRiserPixels(69);
    panel.setEnabled(false);
    panel.setEnabled(true);
    EXPECT_EQ(enabledPixels(panel), Pixels({1, 2, 3, 4}));
}

// "Constant Current" shows its rows in place of the hold voltage, with the current density of
// the hold current beside it; back at "Constant Voltage" its keys leave the section, and the
// boxes keep their values.
TEST(LifetimeSettingsTest, ConstantCurrentShowsItsRowsAndTheCurrentDensity) {
    LifetimeSettings life;
    EXPECT_EQ(life.drive_box->currentText(), "Constant Voltage");
    // The panel is never shown in this test, so isVisible() would be false for every child.
    // isVisibleTo tells whether the row would appear if the panel were shown.
    EXPECT_FALSE(life.hold_i_box->isVisibleTo(&life));
    EXPECT_TRUE(life.hold_v_box->isVisibleTo(&life));
    // The edits go through the model rather than the boxes, so the checks below also prove that
    // the widgets follow the model. Index 1 is "Constant Current".
    life.model()->edit("LIFETIME", "drive", 1);
    life.model()->edit("LIFETIME", "hold_i", 0.5);
    // The area belongs to the DEVICE section, yet the label on this panel depends on it: 0.5
    // divided by 0.1 gives the 5 mA/cm² expected below.
    life.model()->edit("DEVICE", "pixel_area", 0.1);
    EXPECT_EQ(life.drive_box->currentText(), "Constant Current");
    EXPECT_TRUE(life.hold_i_box->isVisibleTo(&life));
    EXPECT_TRUE(life.density_label->isVisibleTo(&life));
    EXPECT_FALSE(life.hold_v_box->isVisibleTo(&life));
    EXPECT_EQ(life.density_label->text(), QString::fromUtf8("5 mA/cm²"));
    // Does the same as keys(), which is declared further down and cannot be used from here.
    const auto keysOf = [](const SettingDict::Section& section) {
        QStringList k;
        for (const SettingDict::Entry& e : section.entries)
            k.append(e.key);
        return k;
    };
    // Skips the first five keys and checks that the keys of this mode follow them in exactly this
    // order, with nothing after them.
    EXPECT_EQ(keysOf(life.getSettings()).mid(5),
              (QStringList{"drive", "hold_i", "start_luminance", "v_limit"}));
    life.model()->edit("LIFETIME", "drive", 0);
    // "drive" leaves the section together with the rows that depend on it, so at "Constant
    // Voltage" the count is back to the five keys of a fresh panel.
    EXPECT_EQ(keysOf(life.getSettings()).size(), 5);
    EXPECT_FALSE(life.hold_i_box->isVisibleTo(&life));
    EXPECT_EQ(life.hold_i_box->value(), 0.5);
}

// More than one pixel requires an interval of at least 1; with one pixel or none, minimum and
// value both become 0. The steps run in order on the same panel, so each starts from the range and
// value that the previous one left.
TEST(LifetimeSettingsTest, IntervalMinimumFollowsThePixelCount) {
    struct Step {
        Pixels pixels;
        double interval_before; // set before the call; negative: leave as it is
        double minimum;
        double interval;
    };
    // The second step shows that the value is set and not merely limited: 5 would still be allowed
    // with a minimum of 0, but it becomes 0. The step back to two pixels does not restore the 5;
    // it only lifts 0 to the new minimum.
    const Step steps[] = {
        {{1, 2}, 5.0, 1.0, 5.0}, // two pixels keep 5 and raise the minimum
        {{1}, -1, 0.0, 0.0},     // one pixel: both to 0
        {{1, 2}, -1, 1.0, 1.0},  // two again: the interval is raised to 1
        {{}, 7.5, 0.0, 0.0},     // none: both to 0
        {{1, 2, 3}, 0.5, 1.0, 1.0},
    };
    LifetimeSettings panel;
    // Four pixels are ticked from the start, so the rule holds from the start.
    EXPECT_EQ(panel.interval_box->minimum(), 1.0);
    EXPECT_EQ(panel.interval_box->value(), 1.0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pixels.size());
        // Set before the call, so it has to fit the range left by the previous step: 7.5 is
        // entered while the minimum is 1, and 0.5 while it is 0. The call then raises that 0.5 to
        // 1.
        if (s.interval_before >= 0)
            panel.interval_box->setValue(s.interval_before);
        // Called directly with a pixel list, the same kind of value that
        // DeviceSettings::pixel_signal carries.
        panel.changeIntervalMin(s.pixels);
        EXPECT_EQ(panel.interval_box->minimum(), s.minimum);
        EXPECT_EQ(panel.interval_box->value(), s.interval);
    }
}

// The argument is an index into the illuminance ranges, and each range has its own minimum settle
// time: 0 for index 0, 0.05 for index 1 and 0.4 for index 2. A value below the new minimum is
// raised to it, here 0.1 to 0.4, but a lower minimum never pulls the value back down.
TEST(IVSettingsTest, SettleTimeMinimumFollowsTheIlluminanceRange) {
    IVSettings panel;
    panel.settle_time_box->setValue(0.1);
    panel.luxRangeChanged(2); // "500 lx"
    EXPECT_DOUBLE_EQ(panel.settle_time_box->minimum(), 0.4);
    EXPECT_DOUBLE_EQ(panel.settle_time_box->value(), 0.4);
    panel.luxRangeChanged(0); // "100000 lx": the value stays, 0 is allowed again
    EXPECT_DOUBLE_EQ(panel.settle_time_box->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(panel.settle_time_box->value(), 0.4);
    // 0.01 can be entered only because range 0 has just lowered the minimum to 0. Range 1 then
    // raises it to 0.05.
    panel.settle_time_box->setValue(0.01);
    panel.luxRangeChanged(1);
    EXPECT_DOUBLE_EQ(panel.settle_time_box->value(), 0.05);
    // An index outside the ranges must leave the last valid minimum in place, here the 0.05 of
    // range 1. Qt combo boxes use -1 for "no current item", so that value can occur in normal use.
    panel.luxRangeChanged(7); // no such range: unchanged
    panel.luxRangeChanged(-1);
    EXPECT_DOUBLE_EQ(panel.settle_time_box->minimum(), 0.05);
}

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

TEST(ControlsTest, SetProfilesPutsLastUsedFirstAndEmitsNothing) {
    struct Case {
        QStringList list;
        QString show;
        QStringList items;
        QString current;
    };
    // "Last Used" moves to the front and the other names keep their given order, so "Beta" stays
    // ahead of "Alpha". A name that is not listed selects the first item, and the match is
    // case-sensitive: "gamma" does not find "Gamma". An empty list leaves an empty box with no
    // current text.
    const Case cases[] = {
        {{"Alpha", "Last Used", "Gamma"}, "Gamma", {"Last Used", "Alpha", "Gamma"}, "Gamma"},
        {{"Alpha", "Last Used", "Gamma"}, "Delta", {"Last Used", "Alpha", "Gamma"}, "Last Used"},
        {{"Alpha", "Last Used", "Gamma"}, "gamma", {"Last Used", "Alpha", "Gamma"}, "Last Used"},
        {{"Beta", "Alpha"}, "Nope", {"Beta", "Alpha"}, "Beta"},
        {{}, "Last Used", {}, ""},
    };
    // One object serves all the cases, so each call must replace the items of the one before. The
    // spy covers every refill: filling the box from code must not be mistaken for a choice by the
    // user.
    Controls controls;
    QSignalSpy spy(&controls, &Controls::profile_signal);
    for (const Case& c : cases) {
        controls.setProfiles(c.list, c.show);
        EXPECT_EQ(items(controls.settings_box), c.items);
        EXPECT_EQ(controls.settings_box->currentText(), c.current);
    }
    EXPECT_EQ(spy.count(), 0);
}

TEST(ControlsTest, UserChoiceEmitsProfileSignalEvenForTheShownItem) {
    Controls controls;
    controls.setProfiles({"Last Used", "A"}, "Last Used");
    QSignalSpy spy(&controls, &Controls::profile_signal);
    QSignalSpy deleted(&controls, &Controls::delete_signal);
    // Emitting activated by hand does not move the current index, so the box still shows "Last
    // Used". The "A" expected below can therefore come only from the index in the signal, not from
    // the shown text.
    emit controls.settings_box->activated(1);
    // Item 0 is the one already shown. Qt emits activated for such a choice as well, whereas a
    // signal for index changes would stay silent, so choosing a profile again still reports it.
    emit controls.settings_box->activated(0);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "A");
    EXPECT_EQ(spy.at(1).at(0).toString(), "Last Used");
    // Deleting goes by the item the box shows, which is still "Last Used" after the two hand-made
    // signals.
    controls.delete_btn->click();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), "Last Used");
}

// "Abort" looks active only while there is a run to abort; enableUI leaves it alone.
TEST(ControlsTest, EnableUiLeavesAbortToTheRun) {
    Controls controls;
    EXPECT_FALSE(controls.stop_btn->isEnabled());
    // Abort is switched on before the rest is disabled, as in a run, so the check below can tell
    // "left alone" from "disabled with the others".
    controls.enableAbort(true);
    controls.enableUI(false);
    EXPECT_FALSE(controls.start_btn->isEnabled());
    EXPECT_FALSE(controls.save_set_btn->isEnabled());
    EXPECT_FALSE(controls.settings_box->isEnabled());
    EXPECT_FALSE(controls.delete_btn->isEnabled());
    EXPECT_TRUE(controls.stop_btn->isEnabled());
    controls.enableUI(true);
    // Start has a switch of its own on top of enableUI: it goes off while the save button stays
    // enabled.
    controls.enableStart(false);
    EXPECT_FALSE(controls.start_btn->isEnabled());
    EXPECT_TRUE(controls.save_set_btn->isEnabled());
}

TEST(SystemTest, SetAddressesKeepsTheChosenInstrumentAndReportsOnce) {
    System panel;
    QSignalSpy spy(&panel, &System::address_changed);
    // Returns the addresses reported since the previous call and clears the spy, so each check
    // covers only the step just before it.
    const auto reported = [&] {
        QStringList out;
        for (const QList<QVariant>& args : spy)
            out.append(args.at(0).toString());
        spy.clear();
        return out;
    };
    // The result tells whether there is any address to offer. Filling an empty box selects the
    // first address and reports it once, even though the fill involves several changes to the box.
    EXPECT_TRUE(panel.setAddresses({"COM3", "127.0.0.5"}));
    EXPECT_EQ(items(panel.address_box), QStringList({"COM3", "127.0.0.5"}));
    EXPECT_EQ(reported(), QStringList({"COM3"}));
    panel.address_box->setCurrentIndex(1); // chosen by hand
    EXPECT_EQ(reported(), QStringList({"127.0.0.5"}));
    // A new search that still lists it keeps it, wherever it is listed, and reports it once.
    EXPECT_TRUE(panel.setAddresses({"COM9", "COM3", "127.0.0.5"}));
    EXPECT_EQ(panel.address_box->currentText(), "127.0.0.5");
    // The address is the first entry of the section.
    EXPECT_EQ(panel.getSettings().entries.at(0).value.toString(), "127.0.0.5");
    EXPECT_EQ(reported(), QStringList({"127.0.0.5"}));
    // Gone from the list: the first address.
    EXPECT_TRUE(panel.setAddresses({"COM3"}));
    EXPECT_EQ(reported(), QStringList({"COM3"}));
    // An empty result returns false and leaves an empty address in the section, and the
    // placeholder tells the user why the box is blank.
    EXPECT_FALSE(panel.setAddresses({}));
    EXPECT_EQ(panel.address_box->count(), 0);
    EXPECT_EQ(panel.getSettings().entries.at(0).value.toString(), "");
    EXPECT_EQ(panel.address_box->placeholderText(), "No instrument");
}

// While a search runs the box says so and offers nothing; the instrument chosen before is
// chosen again when the search lists it, and a second search in a row keeps that choice too.
TEST(SystemTest, SearchingStateThenResults) {
    System panel;
    panel.setAddresses({"COM3", "127.0.0.5"});
    panel.address_box->setCurrentIndex(1);
    QSignalSpy spy(&panel, &System::address_changed);
    // The second pass starts with a box that is already empty, so the earlier choice cannot be
    // read from the box again. It must survive an empty box without being overwritten.
    for (int search = 0; search < 2; ++search) {
        panel.showSearching();
        EXPECT_EQ(panel.address_box->count(), 0);
        EXPECT_FALSE(panel.address_box->isEnabled());
        EXPECT_FALSE(panel.refresh_btn->isEnabled());
        EXPECT_EQ(panel.address_box->placeholderText(), "Searching...");
        EXPECT_EQ(panel.getSettings().entries.at(0).value.toString(), "");
    }
    EXPECT_EQ(spy.count(), 0) << "an emptied box is no address chosen";
    // The remembered address is second in the list, so getting it back shows that the choice was
    // restored and not simply reset to the first item. The spy was created after the setup and
    // sees only this one report.
    EXPECT_TRUE(panel.setAddresses({"COM3", "127.0.0.5"}));
    EXPECT_EQ(panel.address_box->currentText(), "127.0.0.5");
    EXPECT_TRUE(panel.address_box->isEnabled());
    EXPECT_TRUE(panel.refresh_btn->isEnabled());
    EXPECT_EQ(panel.address_box->placeholderText(), "");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "127.0.0.5");
}

// The refresh button has a place of its own beside the "System Address" label: the label never
// lies over it and takes its clicks.
TEST(SystemTest, RefreshButtonIsNotCoveredByItsLabel) {
    System panel;
    QSignalSpy clicked(panel.refresh_btn, &QPushButton::clicked);
    // Widget geometry is settled only once the layout has run for a visible window, so the panel
    // gets a size, is shown and is waited for before anything is measured.
    panel.resize(300, 150);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QLabel* label = nullptr;
    for (const QLabel* l : panel.findChildren<QLabel*>())
        if (l->text() == "System Address")
            label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->geometry().intersects(panel.refresh_btn->geometry()));
    const QPoint centre = panel.refresh_btn->geometry().center();
    // childAt returns the topmost child at a point, so a label lying over the button would be
    // returned instead. The click below is delivered to the button itself and would not reveal
    // such an overlap.
    EXPECT_EQ(panel.childAt(centre), panel.refresh_btn);
    QTest::mouseClick(panel.refresh_btn, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

// Builds a stored section in which every value is text, so the panels have to do the parsing
// themselves.
StoredSection section(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    StoredSection s;
    for (const auto& [k, v] : pairs)
        s.insert(QString::fromLatin1(k), QString::fromUtf8(v));
    return s;
}

// The map sorts by key, so comparing it checks the values but not their order; keys() covers the
// order.
QVariantMap values(const SettingDict::Section& s) {
    QVariantMap m;
    for (const SettingDict::Entry& e : s.entries)
        m.insert(e.key, e.value);
    return m;
}

// Keeps the order in which the panel lists its entries.
QStringList keys(const SettingDict::Section& s) {
    QStringList k;
    for (const SettingDict::Entry& e : s.entries)
        k.append(e.key);
    return k;
}

TEST(PanelSettingsTest, InitialValuesKeysAndTypes) {
    System system;
    IVSettings iv;
    LifetimeSettings life;
    DeviceSettings device;
    SaveDataSettings save("IV");

    EXPECT_EQ(keys(system.getSettings()),
              QStringList({"address", "led_i_range", "lux_range", "osr"}));
    EXPECT_EQ(values(system.getSettings()),
              QVariantMap({{"address", ""}, {"led_i_range", 0}, {"lux_range", 1}, {"osr", 5}}));
    EXPECT_EQ(keys(iv.getSettings()), QStringList({"meas_light", "start_v", "end_v", "inc_v",
                                                   "settle_time", "hysteresis"}));
    EXPECT_EQ(values(iv.getSettings()), QVariantMap({{"meas_light", 1},
                                                     {"start_v", 0.0},
                                                     {"end_v", 1.0},
                                                     {"inc_v", 0.1},
                                                     {"settle_time", 0.0},
                                                     {"hysteresis", 0}}));
    EXPECT_EQ(values(life.getSettings()), QVariantMap({{"duration", 24.0},
                                                       {"interval", 1.0},
                                                       {"hold_v", 1.0},
                                                       {"left_axis_label", "Current"},
                                                       {"right_axis_label", "Luminance"}}));
    const QVariantMap dev = values(device.getSettings());
    EXPECT_EQ(dev.value("pixel_list").value<Pixels>(), Pixels({1, 2, 3, 4}));
    EXPECT_EQ(dev.value("pixel_area"), QVariant(1.0));
    EXPECT_EQ(dev.value("inverted"), QVariant(0));
    EXPECT_EQ(
        values(save.getSettings()),
        QVariantMap({{"auto_save", 1}, {"directory", QDir::homePath()}, {"device", "Device 1"}}));
    // Comparing QVariants converts between numeric types, so the maps above would also accept 1.0
    // for 1. The stored type needs this check of its own.
    EXPECT_EQ(iv.getSettings().entries.at(0).value.metaType(), QMetaType::fromType<int>());
    EXPECT_EQ(iv.inc_v_box->decimals(), 3);
    EXPECT_EQ(iv.settle_time_box->maximum(), 100.0);
    EXPECT_EQ(life.interval_box->maximum(), 99.99);
    EXPECT_EQ(device.area_box->minimum(), 0.0001);
    EXPECT_EQ(device.area_box->decimals(), 4);
    EXPECT_NE(save.save_btn, nullptr);
    EXPECT_NE(SaveDataSettings("Life").save_btn, nullptr);
    // The constructor argument selects the wording: "Life" saves during the measurement, "IV"
    // after it.
    EXPECT_EQ(SaveDataSettings("Life").auto_save_label->text(), "Save During Measurement");
    EXPECT_EQ(save.auto_save_label->text(), "Save After Measurement");
}

TEST(PanelSettingsTest, StoredSectionsRoundTripThroughThePanels) {
    System system;
    // "COM9" is not in the empty address box, so the address stays empty instead of being added.
    // Spaces around a number, as in " 2 ", are accepted.
    system.setSettings(
        section({{"address", "COM9"}, {"led_i_range", "3"}, {"lux_range", " 2 "}, {"osr", "8"}}));
    EXPECT_EQ(values(system.getSettings()),
              QVariantMap({{"address", ""}, {"led_i_range", 3}, {"lux_range", 2}, {"osr", 8}}));

    IVSettings iv;
    // The values test the limits of the boxes: 20 is clamped to 10.5, 0.0126 is rounded to 0.013
    // because the box has three decimals, 1e-3 is read as 0.001, and any non-zero hysteresis such
    // as -3 counts as ticked and is read back as 1.
    iv.setSettings(section({{"meas_light", "0"},
                            {"start_v", "-1.5"},
                            {"end_v", "20"},
                            {"inc_v", "0.0126"},
                            {"settle_time", "1e-3"},
                            {"hysteresis", "-3"}}));
    const QVariantMap ivv = values(iv.getSettings());
    EXPECT_EQ(ivv.value("meas_light"), QVariant(0));
    EXPECT_EQ(ivv.value("start_v"), QVariant(-1.5));
    EXPECT_EQ(ivv.value("end_v"), QVariant(10.5)); // clamped without a message
    EXPECT_EQ(ivv.value("inc_v").toDouble(), 0.013);
    EXPECT_EQ(ivv.value("settle_time").toDouble(), 0.001);
    EXPECT_EQ(ivv.value("hysteresis"), QVariant(1));

    LifetimeSettings life;
    // Moved away from the initial "Current" first, so the check below can tell an axis label that
    // was left alone from one that was reset or restored.
    life.left_axis_box->setCurrentText("White Count");
    life.setSettings(section({{"duration", "1.5"},
                              {"interval", "10"},
                              {"hold_v", "3.3"},
                              {"left_axis_label", "Power Efficiency"}}));
    const QVariantMap lv = values(life.getSettings());
    EXPECT_EQ(lv.value("duration"), QVariant(1.5));
    EXPECT_EQ(lv.value("interval"), QVariant(10.0));
    EXPECT_EQ(lv.value("hold_v"), QVariant(3.3));
    EXPECT_EQ(lv.value("left_axis_label"), QVariant("White Count")); // never restored

    DeviceSettings device;
    // Riser 69 offers only pixels 1-4, so pixel 5 of the stored list belongs to a disabled box.
    // Loading ticks it all the same; only a later riser change would apply the rule to it.
    device.setRiserPixels(69);
    device.setSettings(
        section({{"pixel_list", "[2, 5]"}, {"pixel_area", "0.25"}, {"inverted", "1"}}));
    EXPECT_EQ(device.getPixelSelection(), Pixels({2, 5})); // disabled 5 ticked too
    EXPECT_EQ(values(device.getSettings()).value("inverted"), QVariant(1));
    // "[]" is a valid, empty selection, unlike a missing key, which would bring back 1-4. The area
    // is missing here, so it goes to its fallback of 1 and does not keep the 0.25 loaded before.
    device.setSettings(section({{"pixel_list", "[]"}}));
    EXPECT_EQ(device.getPixelSelection(), Pixels());
    EXPECT_EQ(values(device.getSettings()).value("pixel_area"), QVariant(1.0)); // fallback

    SaveDataSettings save("IV");
    save.setSettings(section({{"auto_save", "0"}, {"directory", "C:/data"}, {"device", "D:1"}}));
    EXPECT_EQ(values(save.getSettings()),
              QVariantMap({{"auto_save", 0}, {"directory", "C:/data"}, {"device", "D:1"}}));
}

TEST(PanelSettingsTest, MissingKeysTakeTheirFallbacks) {
    System system;
    // Both boxes are moved off their fallbacks first; otherwise a load that did nothing would pass
    // as well.
    system.lux_range_box->setCurrentIndex(2);
    system.osr_box->setCurrentIndex(0);
    system.setSettings({});
    EXPECT_EQ(values(system.getSettings()).value("lux_range"), QVariant(1));
    EXPECT_EQ(values(system.getSettings()).value("osr"), QVariant(5));
    IVSettings iv;
    // The fallbacks for missing keys are not the values of a fresh panel: end_v starts at 1.0 but
    // falls back to 2.0, and inc_v starts at 0.1 but falls back to 0.02.
    iv.setSettings({});
    EXPECT_EQ(values(iv.getSettings()).value("end_v"), QVariant(2.0));
    EXPECT_EQ(values(iv.getSettings()).value("inc_v"), QVariant(0.02));
    DeviceSettings device;
    tickOnly(device, {7});
    device.setSettings({});
    EXPECT_EQ(device.getPixelSelection(), Pixels({1, 2, 3, 4}));
    SaveDataSettings save("Life");
    save.device_edit->setText("Other");
    save.setSettings({});
    EXPECT_EQ(values(save.getSettings()).value("device"), QVariant("Device 1"));
    EXPECT_EQ(values(save.getSettings()).value("directory"), QVariant(QDir::homePath()));
}

// Keys are applied one at a time in panel order, and the first unreadable number throws. Keys
// before it keep their new values, while it and those after it keep what the panel had, so a
// caller that catches the failure is left with a partly filled panel.
TEST(PanelSettingsTest, UnreadableNumberFailsAfterFillingTheKeysBeforeIt) {
    struct Case {
        const char* name;
        StoredSection stored;
        QVariantMap after; // keys checked after the failure
    };
    // In the first row 2 and 0 are applied before "fast" fails, and osr stays at its initial 5. In
    // the second, "1.0" is refused because an index must be a whole number, so the readable
    // lux_range of 0 is never reached and stays at 1.
    const Case cases[] = {
        {"letters for osr",
         section({{"led_i_range", "2"}, {"lux_range", "0"}, {"osr", "fast"}}),
         {{"led_i_range", 2}, {"lux_range", 0}, {"osr", 5}}},
        {"fraction for an index",
         section({{"led_i_range", "1.0"}, {"lux_range", "0"}}),
         {{"led_i_range", 0}, {"lux_range", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System system;
        EXPECT_THROW(system.setSettings(c.stored), ValueFailure);
        const QVariantMap v = values(system.getSettings());
        for (auto it = c.after.begin(); it != c.after.end(); ++it)
            EXPECT_EQ(v.value(it.key()), it.value()) << it.key().toStdString();
    }
    IVSettings iv;
    // A decimal comma is not accepted. light_off being ticked afterwards shows that meas_light was
    // applied before start_v failed.
    EXPECT_THROW(iv.setSettings(section({{"meas_light", "0"}, {"start_v", "1,5"}})), ValueFailure);
    EXPECT_TRUE(iv.light_off->isChecked());
    // Hysteresis is read as a whole number too, so "1.0" fails even though -3 is accepted
    // elsewhere.
    EXPECT_THROW(iv.setSettings(section({{"hysteresis", "1.0"}})), ValueFailure);
}

TEST(SaveDataSettingsTest, FolderIconAndSaveButtonSignals) {
    SaveDataSettings save("IV");
    QSignalSpy dir(&save, &SaveDataSettings::directory_signal);
    QSignalSpy data(&save, &SaveDataSettings::save_data_signal);
    save.directory_edit->setText("/tmp/here");
    // Triggers the action inside the line edit, as a click on its icon would. The signal carries
    // the text currently in the field, so the receiver can start from that folder.
    save.directory_edit->open->trigger();
    save.save_btn->click();
    ASSERT_EQ(dir.count(), 1);
    EXPECT_EQ(dir.at(0).at(0).toString(), "/tmp/here");
    EXPECT_EQ(data.count(), 1);
    // The way back for a chosen folder: it replaces the text in the field.
    save.setDirectory("/tmp/there");
    EXPECT_EQ(save.directory_edit->text(), "/tmp/there");
}

} // namespace
