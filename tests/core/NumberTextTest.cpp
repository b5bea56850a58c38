/*
 * Checks the text that numberTextStd gives a double in two ways. One test reads a tab-separated
 * table of bit patterns with their exact texts and compares row by row. The other keeps a short
 * list in the code, centred on the change between plain and exponent form, and parses each text
 * back to the same double.
 */
#include "core/NumberText.h"

#include <QFile>
#include <QString>
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>

using lucivolt::numberTextStd;

// Every row of the golden table: bit pattern of a double and its exact text.
TEST(NumberText, ReproducesGoldenTable) {
    QFile file(QStringLiteral(LUCIVOLT_SHARED_TESTDATA "/number_text.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing golden table";
    file.readLine(); // header
    int rows = 0;
    int mismatches = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> cols = line.split('\t');
        ASSERT_EQ(cols.size(), 2) << line.constData();
        bool ok = false;
        // Base 16, because the first column holds the bits of the double; 3ff0000000000000, for
        // instance, is 1.0. No decimal is parsed, so no rounding comes before the call under test.
        const std::uint64_t bits = cols[0].toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << line.constData();
        const double value = std::bit_cast<double>(bits);
        const std::string got = numberTextStd(value);
        // The increment stands after &&, so it counts wrong rows only. The first ten are printed,
        // and the total still decides the check after the loop.
        if (got != cols[1].toStdString() && ++mismatches <= 10)
            ADD_FAILURE() << cols[0].constData() << ": expected " << cols[1].constData()
                          << ", got " << got;
        ++rows;
    }
    // A table with nothing but its header would otherwise pass with no mismatch.
    EXPECT_GT(rows, 0);
    EXPECT_EQ(mismatches, 0);
}

// Texts read back to the same double, including the boundaries between the two forms.
TEST(NumberText, RoundTripsAndFormBoundaries) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.0001, "0.0001"},          {9.999999999999999e-05, "9.999999999999999e-05"},
                 {1e16, "1e+16"},             {9999999999999998.0, "9999999999999998.0"},
                 {-2.35, "-2.35"},            {1e-05, "1e-05"},
                 {1.5e-07, "1.5e-07"},        {100.0, "100.0"},
                 {-0.0, "-0.0"},              {0.1 + 0.2, "0.30000000000000004"},
                 {1e100, "1e+100"},           {-1.25e-300, "-1.25e-300"}};
    for (const auto& c : cases) {
        EXPECT_EQ(numberTextStd(c.value), c.text);
        // The comparison is exact but takes -0.0 and 0.0 as equal, so for that row only the text
        // check covers the sign.
        EXPECT_EQ(std::stod(numberTextStd(c.value)), c.value);
    }
}
