/*
 * Checks the rules that turn panel values and stored text into a settings record. PanelState takes
 * a single value, a section or a whole profile and applies the rules that tie settings together,
 * while settingsFromProfile turns a profile into a record in one call. The specs and the text
 * readers beneath them are tested on their own. Several tests change a panel, put it back and
 * compare the whole record with the initial one, which also catches a key left behind. The profile
 * builders supply stored text that each test then alters.
 */
#include "core/SettingsTable.h"
#include "core/Errors.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

struct RealRow {
    const char* section;
    const char* key;
    double minimum, maximum;
    int decimals;
    double step, initial, fallback;
};

// Flattens a record into one line of section.key=value parts in record order, so a single
// comparison covers the keys, their order and their values.
QString describe(const SettingDict& d) {
    QStringList out;
    for (const auto& s : d.sections())
        for (const auto& e : s.entries) {
            QString v = e.value.toString();
            // A QVariant has no built-in text for a list of int, so the list is written out here:
            // pixels 1 and 2 become [1,2].
            if (e.value.metaType() == QMetaType::fromType<QList<int>>()) {
                QStringList n;
                for (int p : e.value.value<QList<int>>())
                    n.append(QString::number(p));
                v = "[" + n.join(",") + "]";
            }
            out.append(s.name + "." + e.key + "=" + v);
        }
    return out.join(" ");
}

// An I-V profile as stored, with each value as text. Apart from the address and the directory, the
// values equal the tab's initial ones, so a test that wants to see a value arrive has to change it
// first.
StoredProfile ivlProfile() {
    return {
        {"SYSTEM", {{"address", "COM3"}, {"led_i_range", "0"}, {"lux_range", "1"}, {"osr", "5"}}},
        {"IVL",
         {{"meas_light", "1"},
          {"start_v", "0.0"},
          {"end_v", "1.0"},
          {"inc_v", "0.1"},
          {"settle_time", "0.0"},
          {"hysteresis", "0"}}},
        {"DEVICE", {{"pixel_list", "[1, 2, 3, 4]"}, {"pixel_area", "1.0"}, {"inverted", "0"}}},
        {"SAVE", {{"auto_save", "1"}, {"directory", "/data"}, {"device", "Device 1"}}}};
}

// Swaps the IVL section for a LIFETIME one and keeps the rest. Pixels and interval are parameters
// because the interval rule depends on the number of selected pixels.
StoredProfile lifeProfile(const QString& pixels, const QString& interval) {
    StoredProfile p = ivlProfile();
    p.remove("IVL");
    p["LIFETIME"] = {{"duration", "24.0"}, {"interval", interval}, {"hold_v", "1.0"}};
    p["DEVICE"]["pixel_list"] = pixels;
    return p;
}

} // namespace

// "Stop at" is in the record only while it is on, so that records, profiles and settings files
// of runs without it stay as they were; a profile without the key loads as Off.
TEST(SettingsTable, StopAtIsInTheRecordOnlyWhileOn) {
    const SettingSpec spec = settingSpec(SettingsTab::Lifetime, "LIFETIME", "stop_at");
    EXPECT_EQ(spec.items, (QStringList{"Off", "LT95", "LT90", "LT80", "LT70", "LT50"}));
    PanelState state(SettingsTab::Lifetime);
    EXPECT_FALSE(state.settingDict().contains("LIFETIME", "stop_at"));
    state.setFromText("LIFETIME", "stop_at", "3");
    EXPECT_EQ(state.settingDict().value("LIFETIME", "stop_at"), QVariant(3));
    // 0 is the index of "Off", so the key leaves the record instead of being written as 0. The
    // comparison with the initial record then shows that nothing else moved.
    state.setValue("LIFETIME", "stop_at", 0);
    EXPECT_FALSE(state.settingDict().contains("LIFETIME", "stop_at"));
    EXPECT_EQ(state.settingDict(), initialSettings(SettingsTab::Lifetime));

    StoredSection life{{"duration", "2"}, {"interval", "1"}, {"hold_v", "3"}};
    state.applySection("LIFETIME", life);
    EXPECT_FALSE(state.settingDict().contains("LIFETIME", "stop_at"));
    life.insert("stop_at", "5");
    state.applySection("LIFETIME", life);
    EXPECT_EQ(state.settingDict().value("LIFETIME", "stop_at"), QVariant(5));
    // The six items have the indexes 0 to 5, so 5 (LT50) is the last one accepted, and 6 is
    // refused rather than clamped.
    life.insert("stop_at", "6");
    EXPECT_THROW(state.applySection("LIFETIME", life), ValueFailure);
}

// The I-V snapshots: the profile (empty for "None") and the interval are in the record only while
// set, in table order after the drive, so that records of runs without snapshots keep their bytes.
TEST(SettingsTable, SnapshotKeysAreInTheRecordOnlyWhileSet) {
    PanelState state(SettingsTab::Lifetime);
    const SettingDict initial = state.settingDict();
    state.setFromText("LIFETIME", "iv_every", "0.0049"); // to the box's three decimals
    state.setFromText("LIFETIME", "iv_profile", "Sweep A");
    // Set last but listed before the snapshot keys, because the record follows the table and not
    // the order of the changes.
    state.setFromText("LIFETIME", "stop_at", "2");
    QStringList keys;
    for (const auto& e : state.section("LIFETIME").entries)
        keys.append(e.key);
    // The drive is still at 0, so neither it nor its current keys appear between stop_at and
    // iv_profile.
    EXPECT_EQ(keys, (QStringList{"duration", "interval", "hold_v", "left_axis_label",
                                 "right_axis_label", "stop_at", "iv_profile", "iv_every"}));
    EXPECT_EQ(state.settingDict().value("LIFETIME", "iv_every"), QVariant(0.005));
    EXPECT_EQ(state.settingDict().value("LIFETIME", "iv_profile"), QVariant("Sweep A"));
    // Setting the three keys back to the initial values of their specs must take them out again,
    // leaving a record equal to the first one.
    for (const char* key : {"stop_at", "iv_profile", "iv_every"})
        state.setValue("LIFETIME", key,
                       settingSpec(SettingsTab::Lifetime, "LIFETIME", key).initial);
    EXPECT_EQ(state.settingDict(), initial);

    StoredProfile profile = lifeProfile("[2]", "0.0");
    profile["LIFETIME"].insert("iv_profile", "Sweep A");
    profile["LIFETIME"].insert("iv_every", "12");
    const SettingDict stored = settingsFromProfile(SettingsTab::Lifetime, profile);
    EXPECT_EQ(stored.value("LIFETIME", "iv_profile"), QVariant("Sweep A"));
    EXPECT_EQ(stored.value("LIFETIME", "iv_every"), QVariant(12.0));
}

// The drive: "Constant Voltage" leaves every constant-current key out of the record, so that its
// records, profiles and files keep their bytes; "Constant Current" puts them in, in table order,
// with the values the panel kept while they were out. A profile without them loads as constant
// voltage.
TEST(SettingsTable, ConstantCurrentKeysAreInTheRecordOnlyWithThatDrive) {
    EXPECT_EQ(settingSpec(SettingsTab::Lifetime, "LIFETIME", "drive").items,
              (QStringList{"Constant Voltage", "Constant Current"}));
    PanelState state(SettingsTab::Lifetime);
    const SettingDict initial = state.settingDict();
    state.setFromText("LIFETIME", "hold_i", "2.5");
    state.setFromText("LIFETIME", "v_limit", "7");
    EXPECT_EQ(state.settingDict(), initial);
    EXPECT_FALSE(constantCurrentDrive(state.settingDict()));
    // Here value reads what the panel holds and settingDict what goes into the record: with drive
    // 0, the 2.5 is in the first and absent from the second.
    EXPECT_EQ(state.value("LIFETIME", "hold_i"), QVariant(2.5));

    state.setFromText("LIFETIME", "drive", "1");
    state.setFromText("LIFETIME", "stop_at", "2"); // comes after them, yet keeps its place
    EXPECT_TRUE(constantCurrentDrive(state.settingDict()));
    QStringList keys;
    for (const auto& e : state.section("LIFETIME").entries)
        keys.append(e.key);
    EXPECT_EQ(keys,
              (QStringList{"duration", "interval", "hold_v", "left_axis_label", "right_axis_label",
                           "stop_at", "drive", "hold_i", "start_luminance", "v_limit"}));
    EXPECT_EQ(state.settingDict().value("LIFETIME", "hold_i"), QVariant(2.5));
    // This key was not touched, yet it enters the record with 0.0: the drive alone brings the
    // current keys in, whatever their values.
    EXPECT_EQ(state.settingDict().value("LIFETIME", "start_luminance"), QVariant(0.0));
    EXPECT_EQ(state.settingDict().value("LIFETIME", "v_limit"), QVariant(7.0));

    // Stop At does not depend on the drive, so it has to be turned off as well before the record
    // can equal the initial one.
    state.setFromText("LIFETIME", "stop_at", "0");
    state.setFromText("LIFETIME", "drive", "0");
    EXPECT_EQ(state.settingDict(), initial);

    // A profile: with the drive stored, the keys it stores; without, constant voltage.
    StoredProfile profile = lifeProfile("[2]", "0.0");
    profile["LIFETIME"].insert("drive", "1");
    profile["LIFETIME"].insert("hold_i", "3");
    profile["LIFETIME"].insert("start_luminance", "1000");
    const SettingDict current = settingsFromProfile(SettingsTab::Lifetime, profile);
    EXPECT_EQ(current.value("LIFETIME", "hold_i"), QVariant(3.0));
    EXPECT_EQ(current.value("LIFETIME", "start_luminance"), QVariant(1000.0));
    // The profile names the drive but no voltage limit, and the record still gets one, so a
    // constant-current record made from a profile has all three current keys.
    EXPECT_EQ(current.value("LIFETIME", "v_limit"), QVariant(8.0));
    // The stored hold_i is still in the profile at this point; without the drive it must stay out
    // of the record.
    profile["LIFETIME"].remove("drive");
    EXPECT_FALSE(
        settingsFromProfile(SettingsTab::Lifetime, profile).contains("LIFETIME", "hold_i"));
}

TEST(SettingsTable, KeysKindsAndOrderMatchTheRecordOfEachTab) {
    // Joins the keys in table order, so the expected strings below fix the order as well as the
    // names. A new setting must be added there at its place in the table.
    const auto keys = [](SettingsTab tab) {
        QStringList out;
        for (const SettingSpec& s : settingSpecs(tab))
            out.append(s.section + "." + s.key);
        return out.join(" ");
    };
    EXPECT_EQ(keys(SettingsTab::Ivl),
              "SYSTEM.address SYSTEM.led_i_range SYSTEM.lux_range SYSTEM.osr IVL.meas_light "
              "IVL.start_v IVL.end_v IVL.inc_v IVL.settle_time IVL.hysteresis DEVICE.pixel_list "
              "DEVICE.pixel_area DEVICE.inverted SAVE.auto_save SAVE.directory SAVE.device "
              "SAVE.operator SAVE.batch SAVE.notes");
    EXPECT_EQ(keys(SettingsTab::Lifetime),
              "SYSTEM.address SYSTEM.led_i_range SYSTEM.lux_range SYSTEM.osr LIFETIME.duration "
              "LIFETIME.interval LIFETIME.hold_v LIFETIME.left_axis_label "
              "LIFETIME.right_axis_label LIFETIME.stop_at LIFETIME.drive LIFETIME.hold_i "
              "LIFETIME.start_luminance LIFETIME.v_limit LIFETIME.iv_profile LIFETIME.iv_every "
              "DEVICE.pixel_list DEVICE.pixel_area "
              "DEVICE.inverted SAVE.auto_save SAVE.directory SAVE.device SAVE.operator SAVE.batch "
              "SAVE.notes");
    EXPECT_EQ(sectionNames(SettingsTab::Lifetime),
              (QStringList{"SYSTEM", "LIFETIME", "DEVICE", "SAVE"}));

    const SettingSpec range = settingSpec(SettingsTab::Ivl, "SYSTEM", "led_i_range");
    EXPECT_EQ(range.items,
              (QStringList{"Autorange", "200 mA", "20 mA", QString::fromUtf8("2000 μA"),
                           QString::fromUtf8("200 μA"), QString::fromUtf8("20 μA")}));
    const SettingSpec osr = settingSpec(SettingsTab::Ivl, "SYSTEM", "osr");
    EXPECT_EQ(osr.items.first(), "128");
    EXPECT_EQ(osr.items.last(), "32768");
    // Nine items mean indexes 0 to 8. The record holds the index and not the number shown, so the
    // initial osr of 5 is a position in this list.
    EXPECT_EQ(osr.items.size(), 9);
    const SettingSpec axis = settingSpec(SettingsTab::Lifetime, "LIFETIME", "right_axis_label");
    // The six measured quantities, the current density derived from them, and the voltage.
    EXPECT_EQ(axis.items.size(), 8);
    EXPECT_EQ(axis.items.mid(6), (QStringList{"Current Density", "Voltage"}));
    // A setting with restored at false ignores what a profile stores for it, as the "COM3" in
    // ivlProfile shows, but it can still be set directly through setFromText.
    EXPECT_FALSE(axis.restored);
    EXPECT_FALSE(settingSpec(SettingsTab::Ivl, "SYSTEM", "address").restored);
    // Asking for a key that the tab does not have throws, so a wrong pairing of tab and section
    // does not pass as an empty spec.
    EXPECT_THROW(settingSpec(SettingsTab::Ivl, "LIFETIME", "duration"), NotFoundFailure);

    // Every key carries the label of its panel row.
    for (const SettingsTab tab : {SettingsTab::Ivl, SettingsTab::Lifetime})
        for (const SettingSpec& s : settingSpecs(tab))
            EXPECT_FALSE(s.label.isEmpty()) << s.key.toStdString();
    EXPECT_EQ(settingSpec(SettingsTab::Ivl, "IVL", "settle_time").label, "Voltage Settle Time (s)");
    // The same key has its own label in each tab, so a spec must be looked up for the tab on which
    // it is shown.
    EXPECT_EQ(settingSpec(SettingsTab::Ivl, "SAVE", "auto_save").label, "Save After Measurement");
    EXPECT_EQ(settingSpec(SettingsTab::Lifetime, "SAVE", "auto_save").label,
              "Save During Measurement");
}

TEST(SettingsTable, SpinBoxRangesDecimalsStepsInitialValuesAndFallbacks) {
    const RealRow rows[] = {
        {"IVL", "start_v", -10.5, 10.5, 2, 0.01, 0.0, 0.0},
        {"IVL", "end_v", -10.5, 10.5, 2, 0.01, 1.0, 2.0},
        {"IVL", "inc_v", -10.5, 10.5, 3, 0.01, 0.1, 0.02},
        {"IVL", "settle_time", 0.0, 100.0, 3, 0.001, 0.0, 0.0},
        {"LIFETIME", "duration", 0.0, 10000.0, 2, 1.0, 24.0, 24.0},
        {"LIFETIME", "interval", 0.0, 99.99, 2, 1.0, 0.0, 0.0},
        {"LIFETIME", "hold_v", -10.5, 10.5, 2, 0.01, 1.0, 1.0},
        {"DEVICE", "pixel_area", 0.0001, 10000.0, 4, 1.0, 1.0, 1.0},
    };
    for (const RealRow& r : rows) {
        SCOPED_TRACE(r.key);
        // Only the LIFETIME rows need the other tab. The DEVICE row exists in both and is read
        // from the I-V one.
        const SettingsTab tab =
            QString(r.section) == "LIFETIME" ? SettingsTab::Lifetime : SettingsTab::Ivl;
        const SettingSpec s = settingSpec(tab, r.section, r.key);
        EXPECT_EQ(s.kind, SettingKind::Real);
        EXPECT_EQ(s.minimum, r.minimum);
        EXPECT_EQ(s.maximum, r.maximum);
        EXPECT_EQ(s.decimals, r.decimals);
        EXPECT_EQ(s.step, r.step);
        EXPECT_EQ(s.initial.toDouble(), r.initial);
        EXPECT_EQ(s.fallback.toDouble(), r.fallback);
    }
    // The record ends at SAVE.device, although the table goes on with operator, batch and notes: a
    // spec does not by itself put an entry into the initial record.
    EXPECT_EQ(describe(initialSettings(SettingsTab::Ivl)),
              "SYSTEM.address= SYSTEM.led_i_range=0 SYSTEM.lux_range=1 SYSTEM.osr=5 "
              "IVL.meas_light=1 IVL.start_v=0 IVL.end_v=1 IVL.inc_v=0.1 IVL.settle_time=0 "
              "IVL.hysteresis=0 DEVICE.pixel_list=[1,2,3,4] DEVICE.pixel_area=1 "
              "DEVICE.inverted=0 SAVE.auto_save=1 SAVE.directory=" +
                  QDir::homePath() + " SAVE.device=Device 1");
    const SettingDict life = initialSettings(SettingsTab::Lifetime);
    EXPECT_EQ(life.toText("LIFETIME", "left_axis_label"), "Current");
    EXPECT_EQ(life.toText("LIFETIME", "right_axis_label"), "Luminance");
    // The stored type counts as well as the value: a spin box gives a double, and a flag gives an
    // int rather than a bool.
    EXPECT_EQ(life.value("LIFETIME", "duration").metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(life.value("DEVICE", "inverted").metaType(), QMetaType::fromType<int>());
}

TEST(SettingsTable, StoredTextReaders) {
    // Blanks around the number and a plus sign are accepted. Refused below are "1.0", though its
    // value is whole, and 99999999999, which does not fit into a 32-bit int.
    EXPECT_EQ(parseStoredInteger(" +3 "), 3);
    EXPECT_EQ(parseStoredInteger("-2"), -2);
    for (const char* bad : {"1.0", "", "abc", "0x10", "1e2", "99999999999"})
        EXPECT_THROW(parseStoredInteger(bad), ValueFailure) << bad;
    // Text after a NUL character is not dropped: the whole value is refused.
    const QString nul = QString::fromLatin1("5\0\0junk", 8);
    // The text was built with an explicit length and so holds characters past its first NUL. Cut
    // off there it would read as a valid 5.
    EXPECT_THROW(parseStoredInteger(nul), ValueFailure);
    EXPECT_THROW(parseStoredNumber(nul), ValueFailure);
    EXPECT_THROW(storedValue(settingSpec(SettingsTab::Ivl, "SAVE", "device"), {{"device", nul}}),
                 ValueFailure);
    EXPECT_EQ(parseStoredNumber("1e-05"), 1e-05);
    EXPECT_EQ(parseStoredNumber(" -2 "), -2.0);
    // The comma is refused, so the decimal sign is a point whatever the user's locale. The words
    // nan and inf are refused too, although common number parsers accept them.
    for (const char* bad : {"", "1,5", "nan", "inf", "volts"})
        EXPECT_THROW(parseStoredNumber(bad), ValueFailure) << bad;
    // The brackets may be left out, and the order is kept as written: "3,1" gives 3, 1. Sorting
    // and the check for valid pixels come later, in storedValue.
    EXPECT_EQ(parseStoredPixelList("[2, 5]"), (QList<int>{2, 5}));
    EXPECT_EQ(parseStoredPixelList("[]"), QList<int>{});
    EXPECT_EQ(parseStoredPixelList("3,1"), (QList<int>{3, 1}));
    EXPECT_THROW(parseStoredPixelList("[1, x]"), ValueFailure);
    EXPECT_THROW(parseStoredPixelList("[1.0]"), ValueFailure);
}

// Spin box text is fitted to the box, not refused. For start_v, 20 is cut to the maximum 10.5, and
// 0.126 becomes 0.13 at two decimals. For inc_v, 0.0004 becomes 0.0 at three decimals, while
// pixel_area cannot fall below its minimum of 0.0001.
TEST(SettingsTable, StoredValuesAreClampedAndRoundedAsTheSpinBoxes) {
    // value, spec key, expected
    struct Case {
        const char* key;
        const char* text;
        double expected;
    } cases[] = {{"start_v", "20", 10.5},        {"start_v", "-11", -10.5},
                 {"start_v", "0.126", 0.13},     {"inc_v", "0.0004", 0.0},
                 {"inc_v", "0.0125", 0.013},     {"settle_time", "-1", 0.0},
                 {"pixel_area", "1e-05", 0.0001}};
    for (const Case& c : cases) {
        const SettingSpec s =
            settingSpec(SettingsTab::Ivl, c.key == QString("pixel_area") ? "DEVICE" : "IVL", c.key);
        EXPECT_EQ(storedValue(s, {{c.key, c.text}}).toDouble(), c.expected)
            << c.key << " " << c.text;
    }
    const SettingSpec area = settingSpec(SettingsTab::Ivl, "DEVICE", "pixel_area");
    // A section without the key is no failure: the spec's fallback is used.
    EXPECT_EQ(storedValue(area, {}).toDouble(), 1.0);
    const SettingSpec pixels = settingSpec(SettingsTab::Ivl, "DEVICE", "pixel_list");
    // The list comes back sorted and without repeats, so [5, 2, 5] gives 2, 5.
    EXPECT_EQ(storedValue(pixels, {{"pixel_list", "[5, 2, 5]"}}).value<QList<int>>(),
              (QList<int>{2, 5}));
    EXPECT_EQ(storedValue(pixels, {{"pixel_list", "[12, 1]"}}).value<QList<int>>(),
              (QList<int>{1, 12}));
    // A pixel the board cannot switch is refused, not dropped: the run would measure other
    // pixels.
    for (const char* bad : {"[0, 13, 99]", "[1, 13]", "[0]", "[-1, 2]"})
        EXPECT_THROW(storedValue(pixels, {{"pixel_list", bad}}), ValueFailure) << bad;
    const SettingSpec flag = settingSpec(SettingsTab::Ivl, "IVL", "hysteresis");
    // A flag has no range check as a list has: -3 counts as on and is stored as 1.
    EXPECT_EQ(storedValue(flag, {{"hysteresis", "-3"}}).toInt(), 1);
    const SettingSpec lux = settingSpec(SettingsTab::Ivl, "SYSTEM", "lux_range");
    // This value is an index into a list, so a number past the end is refused. Clamping it would
    // quietly choose another range.
    EXPECT_THROW(storedValue(lux, {{"lux_range", "3"}}), ValueFailure);
    EXPECT_THROW(storedValue(lux, {{"lux_range", "1.0"}}), ValueFailure);
}

TEST(SettingsTable, ProfileGivesThePanelsRecord) {
    StoredProfile p = ivlProfile();
    // Missing keys take their fallbacks; the address is never restored.
    p["IVL"].remove("end_v");
    p["IVL"].remove("inc_v");
    p["DEVICE"].remove("pixel_list");
    p["SAVE"].remove("device");
    p["DEVICE"]["pixel_area"] = "2.5";
    const SettingDict d = settingsFromProfile(SettingsTab::Ivl, p);
    EXPECT_EQ(d.toText("SYSTEM", "address"), "");
    // This is the fallback 2.0 and not the initial 1.0, so a profile without the key gives another
    // sweep than a new panel does.
    EXPECT_EQ(d.toDouble("IVL", "end_v"), 2.0);
    EXPECT_EQ(d.toDouble("IVL", "inc_v"), 0.02);
    EXPECT_EQ(d.toIntList("DEVICE", "pixel_list"), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(d.toText("SAVE", "device"), "Device 1");
    EXPECT_EQ(d.toText("SAVE", "directory"), "/data");
    EXPECT_EQ(d.toDouble("DEVICE", "pixel_area"), 2.5);
    EXPECT_EQ(d.value("IVL", "hysteresis").metaType(), QMetaType::fromType<int>());

    // An empty stored list is a selection of no pixels and stays empty; only a missing key brings
    // back pixels 1 to 4.
    StoredProfile none = ivlProfile();
    none["DEVICE"]["pixel_list"] = "[]";
    EXPECT_TRUE(
        settingsFromProfile(SettingsTab::Ivl, none).toIntList("DEVICE", "pixel_list").isEmpty());
}

TEST(SettingsTable, ProfileFailuresLeaveWhatWasAppliedBefore) {
    StoredProfile p = ivlProfile();
    // Not a whole number, so loading stops within SYSTEM, before the stored directory "/data"
    // could replace the initial one. That is why the whole record still equals the initial one.
    p["SYSTEM"]["led_i_range"] = "1.0";
    PanelState state(SettingsTab::Ivl);
    EXPECT_THROW(state.applyProfile(p), ValueFailure);
    EXPECT_EQ(state.settingDict(), initialSettings(SettingsTab::Ivl));

    StoredProfile q = ivlProfile();
    q["IVL"]["start_v"] = "-1.5";
    q["DEVICE"]["inverted"] = "yes";
    PanelState partial(SettingsTab::Ivl);
    // Nothing is rolled back: IVL has already been applied when "yes" fails in DEVICE, so start_v
    // stays at -1.5. Code that catches the failure holds a partly changed panel.
    EXPECT_THROW(partial.applyProfile(q), ValueFailure);
    EXPECT_EQ(partial.settingDict().toDouble("IVL", "start_v"), -1.5);
    EXPECT_EQ(partial.settingDict().toText("SAVE", "device"), "Device 1");

    StoredProfile missing = ivlProfile();
    // A missing section throws, unlike a missing key, which takes its fallback.
    missing.remove("SAVE");
    EXPECT_THROW(settingsFromProfile(SettingsTab::Ivl, missing), ValueFailure);
}

TEST(SettingsTable, IlluminanceRangeMovesTheSettleTimeMinimum) {
    // Range 2 raises a stored settle time of 0.1 s to 0.4 s; the minimum stays 0 while the
    // stored range equals the one the tab was built with.
    StoredProfile p = ivlProfile();
    p["SYSTEM"]["lux_range"] = "2";
    p["IVL"]["settle_time"] = "0.1";
    EXPECT_EQ(settingsFromProfile(SettingsTab::Ivl, p).toDouble("IVL", "settle_time"), 0.4);
    p["SYSTEM"]["lux_range"] = "1";
    p["IVL"]["settle_time"] = "0.01";
    EXPECT_EQ(settingsFromProfile(SettingsTab::Ivl, p).toDouble("IVL", "settle_time"), 0.01);

    PanelState s(SettingsTab::Ivl);
    s.setFromText("IVL", "settle_time", "0.1");
    s.setFromText("SYSTEM", "lux_range", "2");
    EXPECT_EQ(s.settingDict().toDouble("IVL", "settle_time"), 0.4);
    // A lower minimum does not bring back the earlier 0.1: the raised 0.4 stays until a new settle
    // time is set.
    s.setFromText("SYSTEM", "lux_range", "0");
    EXPECT_EQ(s.settingDict().toDouble("IVL", "settle_time"), 0.4);
    s.setFromText("IVL", "settle_time", "0");
    EXPECT_EQ(s.settingDict().toDouble("IVL", "settle_time"), 0.0);
    // A new panel also has range 1 but accepts a settle time of 0. The minimum of 0.05 arises from
    // the change of range from 0 to 1 made here, and it lifts the 0 at once.
    s.setFromText("SYSTEM", "lux_range", "1");
    EXPECT_EQ(s.settleTimeMin(), 0.05);
    EXPECT_EQ(s.settingDict().toDouble("IVL", "settle_time"), 0.05);
}

// The stored selection is applied in one change and the interval rule once to it: a stored
// interval that suits the stored selection comes back as stored.
TEST(SettingsTable, ProfileKeepsTheIntervalThatSuitsItsPixels) {
    struct Case {
        const char* pixels;
        const char* interval;
        double expected;
    } cases[] = {
        {"[1, 2, 3, 4]", "5.0", 5.0},
        {"[4, 5]", "5.0", 5.0},         // unticks 1 to 3 and ticks 5: never one pixel between
        {"[5, 6, 7, 8]", "7.25", 7.25}, // nothing in common with the tab as built
        {"[1, 2, 3, 4]", "0.5", 1.0},   // several pixels need at least 1 min
        {"[1, 2]", "0.5", 1.0},
        {"[1, 12]", "7", 7.0}, // the first and the last pixel of the board
        // One pixel or none suits every interval from 0 up.
        {"[3]", "5.0", 5.0},
        {"[]", "5.0", 5.0},
        {"[1]", "0", 0.0},
        {"[1]", "0.5", 0.5},
        {"[1]", "1.0", 1.0},
        {"[1]", "10.0", 10.0},
    };
    // Each case loads into a new record. Two or more pixels raise 0.5 to 1.0 and leave longer
    // intervals alone. A change to one pixel on the panel sets the interval to 0, but loading
    // "[3]" with 5.0 must give 5.0, so that reset must not outlast the load.
    for (const Case& c : cases) {
        const SettingDict d =
            settingsFromProfile(SettingsTab::Lifetime, lifeProfile(c.pixels, c.interval));
        EXPECT_EQ(d.toDouble("LIFETIME", "interval"), c.expected) << c.pixels << " " << c.interval;
    }
}

TEST(SettingsTable, IntervalRuleHoldsFromTheStartAndForEveryChangeOfTheSelection) {
    PanelState s(SettingsTab::Lifetime);
    EXPECT_EQ(s.intervalMin(), 1.0); // four pixels as built
    EXPECT_EQ(s.settingDict().toDouble("LIFETIME", "interval"), 1.0);
    // The table's own initial interval is 0.0. The rule for four pixels raises it, and
    // initialSettings must agree with a new panel on 1.0.
    EXPECT_EQ(initialSettings(SettingsTab::Lifetime).toDouble("LIFETIME", "interval"), 1.0);
    // Too short for four pixels, so it is raised to the minimum of 1 min and not refused.
    s.setFromText("LIFETIME", "interval", "0.2");
    EXPECT_EQ(s.settingDict().toDouble("LIFETIME", "interval"), 1.0);
    s.setFromText("LIFETIME", "interval", "6");
    // Two pixels are still several, so the 6 min stand and the user is told nothing.
    s.setFromText("DEVICE", "pixel_list", "[2, 7]");
    EXPECT_EQ(s.settingDict().toDouble("LIFETIME", "interval"), 6.0);
    EXPECT_EQ(s.takeNotice(), "");
    // Going from several pixels to one sets the interval to 0, even though 6 would be allowed, and
    // leaves a notice that says so.
    s.setFromText("DEVICE", "pixel_list", "[7]");
    EXPECT_EQ(s.intervalMin(), 0.0);
    EXPECT_EQ(s.settingDict().toDouble("LIFETIME", "interval"), 0.0);
    EXPECT_EQ(s.takeNotice(), "Interval set to 0 min: one pixel is measured continuously");
    // Reading the notice clears it, so a caller must keep the text from its first call.
    EXPECT_EQ(s.takeNotice(), "");
    s.setFromText("LIFETIME", "interval", "3"); // one pixel may still have a pause
    EXPECT_EQ(s.settingDict().toDouble("LIFETIME", "interval"), 3.0);

    // A device holder unticks the boxes it lacks in one change: pixels 1 to 8 with an interval
    // of 5 become 1 to 4 with 5 still.
    s.setFromText("DEVICE", "pixel_list", "[1, 2, 3, 4, 5, 6, 7, 8]");
    // Set after the selection, since the interval has to suit the pixels that are ticked at that
    // moment.
    s.setFromText("LIFETIME", "interval", "5");
    // Holder 69 offers four pixels, so 5 to 8 leave the selection. Had they gone one at a time or
    // all together, the result must be the same: four remain, and the interval is not reset.
    s.setRiserPixels(69);
    EXPECT_EQ(s.offeredPixels(), 4);
    EXPECT_EQ(s.settingDict().toIntList("DEVICE", "pixel_list"), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(s.settingDict().toDouble("LIFETIME", "interval"), 5.0);
    s.setRiserPixels(70);
    EXPECT_EQ(s.offeredPixels(), kPanelPixelCount);

    // The I-V tab has no interval: its selection changes nothing else.
    PanelState ivl(SettingsTab::Ivl);
    ivl.setFromText("DEVICE", "pixel_list", "[1]");
    // The expected record is the initial one with only the pixel list replaced, so the comparison
    // would show a change to any other key.
    EXPECT_EQ(ivl.settingDict(), [] {
        SettingDict d = initialSettings(SettingsTab::Ivl);
        d.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1}));
        return d;
    }());
}

// setFromText is the direct way in for settings that a profile leaves alone, here the address and
// an axis label. It checks values as strictly as a profile load does.
TEST(SettingsTable, OverridesReachKeysThatProfilesDoNotRestore) {
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("SYSTEM", "address", "127.0.0.5");
    s.setFromText("LIFETIME", "left_axis_label", "White Count");
    EXPECT_EQ(s.settingDict().toText("SYSTEM", "address"), "127.0.0.5");
    EXPECT_EQ(s.settingDict().toText("LIFETIME", "left_axis_label"), "White Count");
    // An axis label is given as the text of an item, not as an index, and must match one exactly:
    // the list has "Voltage" but not "Volts".
    EXPECT_THROW(s.setFromText("LIFETIME", "left_axis_label", "Volts"), ValueFailure);
    // The two failures differ in kind: a key outside this tab is not found, while a known key with
    // a bad value, such as osr 9 with indexes up to 8, is a value failure.
    EXPECT_THROW(s.setFromText("IVL", "start_v", "1"), NotFoundFailure);
    EXPECT_THROW(s.setFromText("SYSTEM", "osr", "9"), ValueFailure);
}
