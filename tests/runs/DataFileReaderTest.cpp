/*
 * Feeds byte arrays to parseDataFile and paths to readDataFile, then checks what comes back in the
 * DataTable. A table of cases covers whole files by kind, row count and number of notes; two
 * separate tests cover cell values found by heading and paths that cannot be read. Input without
 * any usable data is expected to give zero rows and one note, not an exception.
 */
#include "files/DataFileReader.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

const QByteArray kIvHeader =
    "V (V),I (A),Illuminance (lx),Luminance (cd/m^2),White Count,CE (cd/A),PE (lm/W)\r\n";
const QByteArray kLifeHeader = "Time (s),V (V),I (A),Illuminance (lx),Luminance (cd/m^2),"
                               "White Count,CE (cd/A),PE (lm/W)\r\n";
// Seven cells in the order of kIvHeader, without a line end so that each case picks its own.
// Putting "0.0," in front makes the eight cells of a lifetime row.
const QByteArray kIvRow1 = "1.0,0.001,10.0,20.0,5.0,2.0,1.0";
const QByteArray kIvRow2 = "2.0,0.002,30.0,60.0,7.0,3.0,1.5";

struct Case {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    QByteArray bytes;
    DataTable::Kind kind;
    qsizetype rows;
    int notes;
};

} // namespace

class DataFileReaderCases : public testing::TestWithParam<Case> {};

// Damaged and foreign files give the rows that can be read and a note per kind of damage.
TEST_P(DataFileReaderCases, ReadsWhatCanBeRead) {
    const Case& c = GetParam();
    const DataTable t = parseDataFile(c.bytes);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.rows(), c.rows);
    EXPECT_EQ(t.notes.size(), c.notes) << t.notes.join(u'|').toStdString();
    if (t.kind == DataTable::Kind::Lifetime) {
        EXPECT_EQ(t.time_s.size(), t.rows());
    }
}

// A last row without a line end counts only when whole: "2.0,0.002,3" has three of seven cells and
// is dropped with a note, while kIvRow2 is kept without one. Surplus cells cost a note but no row.
// Without a header, eight cells per row still give Lifetime. BinaryNoise passes its length because
// the leading zero byte would otherwise end the string at once; 12 is the eleven written bytes
// plus the literal's terminator.
INSTANTIATE_TEST_SUITE_P(
    Files, DataFileReaderCases,
    testing::Values(Case{"Sound", kIvHeader + kIvRow1 + "\r\n" + kIvRow2 + "\r\n",
                         DataTable::Kind::Ivl, 2, 0},
                    Case{"LfLineEnds",
                         "V (V),I (A),Illuminance (lx),Luminance (cd/m^2),White Count,CE "
                         "(cd/A),PE (lm/W)\n" +
                             kIvRow1 + "\n" + kIvRow2 + "\n",
                         DataTable::Kind::Ivl, 2, 0},
                    Case{"HalfLastRow", kIvHeader + kIvRow1 + "\r\n" + "2.0,0.002,3",
                         DataTable::Kind::Ivl, 1, 1},
                    Case{"LastRowWithoutLineEnd", kIvHeader + kIvRow1 + "\r\n" + kIvRow2,
                         DataTable::Kind::Ivl, 2, 0},
                    Case{"ExtraColumns", kIvHeader + kIvRow1 + ",9,9\r\n" + kIvRow2 + "\r\n",
                         DataTable::Kind::Ivl, 2, 1},
                    Case{"TextInANumberCell",
                         kIvHeader + "1.0,abc,10.0,20.0,5.0,2.0,1.0\r\n" + kIvRow2 + "\r\n",
                         DataTable::Kind::Ivl, 1, 1},
                    Case{"MissingCells", kIvHeader + "1.0,2.0\r\n" + kIvRow2 + "\r\n",
                         DataTable::Kind::Ivl, 1, 1},
                    Case{"HeaderOnly", kLifeHeader, DataTable::Kind::Lifetime, 0, 0},
                    Case{"LifetimeWithoutHeader", "0.0," + kIvRow1 + "\r\n60.0," + kIvRow2 + "\r\n",
                         DataTable::Kind::Lifetime, 2, 1},
                    Case{"ReorderedAndUnknownColumns",
                         "Luminance (cd/m^2),Comment,Time (s)\r\n20.0,x,0.0\r\n10.0,y,60.0\r\n",
                         DataTable::Kind::Lifetime, 2, 1},
                    Case{"NotADataFile", "hello,world\r\n1,2\r\n", DataTable::Kind::Unknown, 0, 1},
                    Case{"Empty", "", DataTable::Kind::Unknown, 0, 1},
                    Case{"BinaryNoise", QByteArray("\x00\xff,\n\n\r\r,,,\x01", 12),
                         DataTable::Kind::Unknown, 0, 1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(DataFileReader, ValuesAndColumnsByHeading) {
    const DataTable t =
        parseDataFile("Luminance (cd/m^2),Time (s)\r\n20.5,0.0\r\n1e-05,60.0\r\n-inf,nan\r\n");
    // Stops the test here on a mismatch, as the lines below index up to row 2. The "-inf,nan" row
    // counts: both are read as numbers, unlike "abc" in the cases above.
    ASSERT_EQ(t.rows(), 3);
    EXPECT_EQ(t.time_s[1], 60.0);
    EXPECT_EQ(t.series.column(Quantity::Luminance)[0], 20.5);
    EXPECT_EQ(t.series.column(Quantity::Luminance)[1], 1e-05);
    EXPECT_EQ(t.series.column(Quantity::Voltage)[0], 0.0); // a missing column reads as 0
    EXPECT_TRUE(std::isinf(t.series.column(Quantity::Luminance)[2]));
}

TEST(DataFileReader, MissingAndUnreadableFilesGiveANote) {
    QTemporaryDir dir;
    const DataTable gone = readDataFile(dir.filePath("gone.csv"));
    EXPECT_EQ(gone.rows(), 0);
    EXPECT_EQ(gone.notes, QStringList{"The file has vanished."});
    // A folder where a file was expected cannot be read as one.
    QDir(dir.path()).mkdir("folder.csv");
    const DataTable folder = readDataFile(dir.filePath("folder.csv"));
    EXPECT_EQ(folder.rows(), 0);
    EXPECT_EQ(folder.notes.size(), 1);
}
