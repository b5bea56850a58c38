/*
 * Checks how a settings record is read into the typed plan of a run, for lifetime and I-V records.
 * The helpers take a record by value and return a changed copy, so a case starts from the tab's
 * initial settings and states only what differs. A bad or missing setting does not throw: the plan
 * carries a message in its fault field, and the tests compare that message together with the
 * fields read in spite of it. The lifetime cases share one parameterised test, while the I-V cases
 * have tests of their own.
 */
#include "core/RunPlan.h"
#include "core/SettingsTable.h"

#include <functional>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

// A record as the lifetime tab gives it, with an instrument chosen.
SettingDict lifetimeRecord() {
    SettingDict r = initialSettings(SettingsTab::Lifetime);
    r.set("SYSTEM", "address", "127.0.0.5");
    return r;
}

SettingDict ivlRecord() {
    SettingDict r = initialSettings(SettingsTab::Ivl);
    // The blanks around the port name show whether the plan trims the address;
    // ReadsEveryFieldOfARecord expects them to be kept.
    r.set("SYSTEM", "address", " COM3 ");
    return r;
}

// The record is a copy, so calls can be nested, as the case with two faults does, without touching
// the caller's record.
SettingDict without(SettingDict r, const char* section, const char* key) {
    r.remove(section, key);
    return r;
}

SettingDict with(SettingDict r, const char* section, const char* key, const QVariant& v) {
    r.set(section, key, v);
    return r;
}

// Sets the drive to 1 together with the three keys that belong to it, and narrows the selection to
// pixel 3. Each number differs from 0, the value a plan gives when it does not read the key.
SettingDict constantCurrent(SettingDict r) {
    r.set("LIFETIME", "drive", 1);
    r.set("LIFETIME", "hold_i", 2.5);
    r.set("LIFETIME", "start_luminance", 1000.0);
    r.set("LIFETIME", "v_limit", 7.5);
    r.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{3}));
    return r;
}

// One record and the plan expected from it. The cases fill the fields by position, so a new field
// must go at the end or be added to each case. The default of pixels_readable serves the cases
// whose pixel list can be read.
struct LifetimeCase {
    const char* name;
    SettingDict record;
    // Empty when the record reads without a fault; otherwise the whole message, with section and
    // key.
    QString fault;
    int drive;
    int stop_at;
    double hold_i_ma, start_luminance, v_limit;
    QList<int> pixels;
    double duration_h;
    bool pixels_readable = true;
};

class LifetimePlanRead : public testing::TestWithParam<LifetimeCase> {};

TEST_P(LifetimePlanRead, FieldsAndFault) {
    const LifetimeCase& c = GetParam();
    const LifetimePlan p = lifetimePlan(c.record);
    EXPECT_EQ(p.fault, c.fault);
    EXPECT_EQ(p.drive, c.drive);
    // Only drive 1 counts as constant current, so the unknown drive 4 must give false here
    // although the plan keeps the number.
    EXPECT_EQ(p.constantCurrent(), c.drive == 1);
    EXPECT_EQ(p.stop_at, c.stop_at);
    EXPECT_DOUBLE_EQ(p.hold_i_ma, c.hold_i_ma);
    EXPECT_DOUBLE_EQ(p.start_luminance, c.start_luminance);
    EXPECT_DOUBLE_EQ(p.v_limit, c.v_limit);
    EXPECT_EQ(p.device.pixels, c.pixels);
    // Tells an unreadable list apart from an empty selection, since the plan's pixels are empty in
    // both cases.
    EXPECT_EQ(p.device.pixels_readable, c.pixels_readable);
    EXPECT_DOUBLE_EQ(p.duration_h, c.duration_h);
    // 24 h must give 86400 s, and a duration that cannot be read gives 0 s.
    EXPECT_DOUBLE_EQ(p.durationSeconds(), c.duration_h * 3600.0);
    // The record goes along unchanged, for the generic writers.
    EXPECT_EQ(p.record, c.record);
}

// The selection in the initial record, expected by the cases that leave pixel_list alone.
const QList<int> kFour{1, 2, 3, 4};

// The function at the end names each test after its case, so the names must be unique and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, LifetimePlanRead,
    testing::Values(
        // A constant-voltage record has neither "Stop At" nor the drive keys.
        LifetimeCase{"Initial", lifetimeRecord(), "", 0, 0, 0, 0, 0, kFour, 24.0},
        LifetimeCase{"StopAtSet", with(lifetimeRecord(), "LIFETIME", "stop_at", 2), "", 0, 2, 0, 0,
                     0, kFour, 24.0},
        LifetimeCase{"ConstantCurrent",
                     constantCurrent(lifetimeRecord()),
                     "",
                     1,
                     0,
                     2.5,
                     1000.0,
                     7.5,
                     {3},
                     24.0},
        // Constant-current keys kept in a constant-voltage record are not part of its plan.
        LifetimeCase{"StaleCurrentKeys",
                     with(constantCurrent(lifetimeRecord()), "LIFETIME", "drive", 0),
                     "",
                     0,
                     0,
                     0,
                     0,
                     0,
                     {3},
                     24.0},
        LifetimeCase{"CurrentKeyMissing",
                     without(constantCurrent(lifetimeRecord()), "LIFETIME", "v_limit"),
                     "Missing setting LIFETIME/v_limit.",
                     1,
                     0,
                     2.5,
                     1000.0,
                     0,
                     {3},
                     24.0},
        // An unknown drive is kept for the engine's check to refuse.
        LifetimeCase{"UnknownDrive", with(lifetimeRecord(), "LIFETIME", "drive", 4), "", 4, 0, 0, 0,
                     0, kFour, 24.0},
        LifetimeCase{"DurationNotANumber", with(lifetimeRecord(), "LIFETIME", "duration", "long"),
                     "Invalid value for setting LIFETIME/duration.", 0, 0, 0, 0, 0, kFour, 0.0},
        // The first fault in record order is the one reported; the others still default.
        LifetimeCase{"TwoFaults",
                     without(without(lifetimeRecord(), "DEVICE", "pixel_list"), "SYSTEM", "osr"),
                     "Missing setting SYSTEM/osr.",
                     0,
                     0,
                     0,
                     0,
                     0,
                     {},
                     24.0,
                     false},
        LifetimeCase{"PixelsAsVariantList",
                     with(lifetimeRecord(), "DEVICE", "pixel_list", QVariantList{5, 7}),
                     "",
                     0,
                     0,
                     0,
                     0,
                     0,
                     {5, 7},
                     24.0}),
    [](const testing::TestParamInfo<LifetimeCase>& info) { return info.param.name; });

// The four keys set here move away from their initial values (the range from 0 to 2, the two flags
// from 0 to 1, the directory from the home path), so a field left at its default would show. The
// other expected values are those of the initial record.
TEST(IvlPlanRead, ReadsEveryFieldOfARecord) {
    SettingDict r = ivlRecord();
    r.set("SYSTEM", "led_i_range", 2);
    r.set("IVL", "hysteresis", 1);
    r.set("DEVICE", "inverted", 1);
    r.set("SAVE", "directory", "/data");
    const IvlPlan p = ivlPlan(r);
    EXPECT_EQ(p.fault, "");
    EXPECT_EQ(p.system.address, " COM3 ");
    EXPECT_EQ(p.system.current_range, 2);
    EXPECT_EQ(p.system.lux_range, 1);
    EXPECT_EQ(p.system.osr_index, 5);
    EXPECT_TRUE(p.measure_light);
    EXPECT_DOUBLE_EQ(p.start_v, 0.0);
    EXPECT_DOUBLE_EQ(p.end_v, 1.0);
    EXPECT_DOUBLE_EQ(p.inc_v, 0.1);
    EXPECT_TRUE(p.hysteresis);
    EXPECT_EQ(p.device.pixels, kFour);
    EXPECT_DOUBLE_EQ(p.device.pixel_area, 1.0);
    EXPECT_TRUE(p.device.inverted);
    EXPECT_TRUE(p.save.auto_save);
    EXPECT_EQ(p.save.directory, "/data");
    EXPECT_EQ(p.save.device, "Device 1");
}

TEST(IvlPlanRead, MissingKeysDefaultWithTheEnginesMessage) {
    const IvlPlan p = ivlPlan(without(ivlRecord(), "IVL", "end_v"));
    EXPECT_EQ(p.fault, "Missing setting IVL/end_v.");
    // The initial end_v is 1.0, so 0.0 shows that a missing key gives zero and not the value from
    // the settings table.
    EXPECT_DOUBLE_EQ(p.end_v, 0.0);
    // Read on past the fault.
    EXPECT_DOUBLE_EQ(p.inc_v, 0.1);
    EXPECT_EQ(p.device.pixels, kFour);
}

TEST(SavePlanRead, MissingSaveFieldsAreEmptyAndNoFault) {
    SettingDict r = ivlRecord();
    // The initial record has auto_save at 1 and a device name, so the false and the empty text
    // below come from the missing keys.
    r.remove("SAVE", "auto_save");
    r.remove("SAVE", "device");
    const IvlPlan p = ivlPlan(r);
    EXPECT_EQ(p.fault, "");
    EXPECT_FALSE(p.save.auto_save);
    EXPECT_EQ(p.save.device, "");
}

} // namespace
