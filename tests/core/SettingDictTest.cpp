/*
 * Checks the ordered dictionary of sections and keys that holds a settings record: where a value
 * lands when it is set again, and how typed reads treat wrong or missing entries.
 */
#include "core/Errors.h"
#include "core/SettingDict.h"

#include <gtest/gtest.h>

using namespace lucivolt;

TEST(SettingDict, KeepsInsertionOrderAndReplacesInPlace) {
    SettingDict d;
    d.set("SYSTEM", "address", "COM3");
    d.set("IVL", "start_v", 0.0);
    d.set("SYSTEM", "osr", 3);
    d.set("SYSTEM", "address", "10.0.0.5");
    // Going back to SYSTEM after IVL adds no third section, and the second address replaces the
    // first at index 0.
    ASSERT_EQ(d.sections().size(), 2);
    EXPECT_EQ(d.sections()[0].name, "SYSTEM");
    EXPECT_EQ(d.sections()[0].entries[0].key, "address");
    EXPECT_EQ(d.sections()[0].entries[1].key, "osr");
    EXPECT_EQ(d.toText("SYSTEM", "address"), "10.0.0.5");
    EXPECT_EQ(d.toInt("SYSTEM", "osr"), 3);
}

TEST(SettingDict, TypedReadsFailAsValueFailures) {
    SettingDict d;
    d.set("IVL", "start_v", QStringLiteral("abc"));
    d.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1, 3, 12}));
    EXPECT_THROW(d.toDouble("IVL", "start_v"), ValueFailure);
    EXPECT_THROW(d.toInt("IVL", "missing"), ValueFailure);
    EXPECT_EQ(d.toIntList("DEVICE", "pixel_list"), (QList<int>{1, 3, 12}));
}
