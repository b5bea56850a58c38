#include "FilesTestSupport.h"
#include "files/FileFailure.h"
#include "files/FileFunctions.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lucivolt;
using filestest::readAll;

namespace {

QList<CellList> row(const CellList& cells) {
    QList<CellList> columns;
    for (const QVariant& c : cells)
        columns.append(CellList{c});
    return columns;
}

} // namespace

TEST(CsvWriters, NumberCellsUseTheShortestTextAndEveryRowEndsInCrLf) {
    // Seven one-cell columns of whole and fractional numbers give one row of doubles.
    const QByteArray bytes = csvBytes(row({2.0, 1.5e-06, 0.0001, 1234, 0.00001, 0.0, 2.5e-07}));
    EXPECT_EQ(bytes, QByteArray("2.0,1.5e-06,0.0001,1234.0,1e-05,0.0,2.5e-07\r\n"));
    // Columns become rows: two columns of three cells give three rows of two cells.
    EXPECT_EQ(csvBytes({CellList{1, 2, 3}, CellList{0.5, 0.25, 0.125}}),
              QByteArray("1.0,0.5\r\n2.0,0.25\r\n3.0,0.125\r\n"));
    EXPECT_EQ(csvBytes({CellList{}, CellList{}}), QByteArray());
}

TEST(CsvWriters, TextCellsAndQuoting) {
    struct Case {
        QVariant cell;
        const char* expected;
    } cases[] = {
        {QVariant::fromValue(QList<int>{5}), "Pixels,[5]\r\n"},
        {QVariant::fromValue(QList<int>{1, 2}), "Pixels,\"[1, 2]\"\r\n"},
        {QVariant::fromValue(QList<int>{}), "Pixels,[]\r\n"},
        {QString("say \"hi\""), "Pixels,\"say \"\"hi\"\"\"\r\n"},
        {QString("two\nlines"), "Pixels,\"two\nlines\"\r\n"},
        {QString("cr\rhere"), "Pixels,\"cr\rhere\"\r\n"},
        {1234, "Pixels,1234\r\n"},
        {1234.0, "Pixels,1234.0\r\n"},
        {true, "Pixels,True\r\n"},
        {false, "Pixels,False\r\n"},
        {QVariant(), "Pixels,\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvBytes(row({QString("Pixels"), c.cell})), QByteArray(c.expected)) << c.expected;
    // A row that is a single empty cell stays distinguishable from an empty line.
    EXPECT_EQ(csvBytes({CellList{QString(), QString("x")}}), QByteArray("\"\"\r\nx\r\n"));
}

TEST(CsvWriters, SaveEmptiesAndAppendExtends) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Device 1 Pixel 1.csv");
    saveToCsv(row({QString("a"), QString("b")}), path);
    appendToCsv(row({1, 2}), path);
    appendToCsv(row({3.5, 4}), path);
    EXPECT_EQ(readAll(path), QByteArray("a,b\r\n1.0,2.0\r\n3.5,4.0\r\n"));
    saveToCsv(row({QString("new")}), path);
    EXPECT_EQ(readAll(path), QByteArray("new\r\n"));
    // An append to a missing file creates it.
    const QString fresh = dir.filePath("fresh.csv");
    appendToCsv(row({7}), fresh);
    EXPECT_EQ(readAll(fresh), QByteArray("7.0\r\n"));
}

TEST(CsvWriters, OperatingSystemFailuresReachTheCaller) {
    QTemporaryDir dir;
    EXPECT_THROW(saveToCsv(row({1}), dir.filePath("missing/x.csv")), FileFailure);
    EXPECT_THROW(appendToCsv(row({1}), dir.filePath("missing/x.csv")), FileFailure);
    // A folder where the file should be (what a lock looks like to a writer on this platform).
    QDir(dir.path()).mkdir("taken.csv");
    try {
        appendToCsv(row({1}), dir.filePath("taken.csv"));
        FAIL() << "no failure";
    } catch (const FileFailure& f) {
        EXPECT_NE(f.reason(), FileFailure::Reason::NotFound);
    }
}

TEST(CsvWriters, FailedAppendLeavesNoPartialRow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("life.csv");
    saveToCsv(row({QString("Time (s)"), QString("V (V)")}), path);
    appendToCsv(row({0.0, 1.0}), path);
    const QByteArray before = readAll(path);
    {
        // Room for a few more bytes only: the row does not fit, as on a full disk.
        filestest::FileSizeLimit limit(static_cast<rlim_t>(before.size() + 5));
        try {
            appendToCsv(row({60.25, 1.0000001}), path);
            FAIL() << "no failure";
        } catch (const FileFailure& f) {
            EXPECT_EQ(f.reason(), FileFailure::Reason::NoSpace);
        }
    }
    EXPECT_EQ(readAll(path), before);
    appendToCsv(row({120.0, 1.0}), path);
    EXPECT_EQ(readAll(path), before + "120.0,1.0\r\n");
}

TEST(CsvWriters, RowWriterSeparatorsAndLineEnding) {
    QTemporaryDir dir;
    const QList<CellList> rows = {CellList{QString("a,b"), 1, 0.5, QVariant()}, CellList{true}};
    saveToFile(rows, dir.filePath("t.csv"));
    appendToFile({CellList{2}}, dir.filePath("t.csv"));
    saveToFile(rows, dir.filePath("t.txt"));
#ifdef Q_OS_WIN
    const QByteArray eol = "\r\n";
#else
    const QByteArray eol = "\n";
#endif
    EXPECT_EQ(readAll(dir.filePath("t.csv")), "a,b,1,0.5," + eol + "True" + eol + "2" + eol);
    EXPECT_EQ(readAll(dir.filePath("t.txt")), "a,b\t1\t0.5\t" + eol + "True" + eol);
    EXPECT_THROW(saveToFile(rows, dir.filePath("t.CSV")), FileFailure);
    EXPECT_FALSE(QFile::exists(dir.filePath("t.CSV")));
}
