#pragma once

#include "analysis/Acceleration.h"
#include "analysis/IVFigures.h"
#include "analysis/PixelLifetime.h"
#include "files/DataFileReader.h"
#include "runs/RunCatalogue.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace lucivolt {

// A run with the content of its data files, in the order of its files.
struct LoadedRun {
    CatalogueRun run;
    QList<int> pixels;
    QList<DataTable> tables; // one per pixel, same order
};

// Reads every data file of `run`. Reads files: call it off the user-interface thread.
LoadedRun loadRun(const CatalogueRun& run);

// The settings the figures are taken with; the pixel area comes from each run.
struct FigureOptions {
    double turn_on_luminance = 1.0; // cd/m^2
    double density_voltage = 5.0;   // V
};

// The figures of one pixel of one run.
struct PixelFigureRow {
    QString run_key;
    RunKind kind = RunKind::Ivl;
    QString device;
    qint64 number = 1;
    int pixel = 0;
    QString batch;
    QString operator_name;
    std::optional<IVFigures> iv;         // I-V runs
    std::optional<LifetimeFigures> life; // lifetime runs
    QStringList notes;                   // what could not be read of its file
};

// The figures of every pixel of `loaded`: I-V figures (ivFigures, with the run's pixel area) or
// the lifetime figures of the run's summary (L0, LT95 to LT50, projected LT50, tau, beta),
// computed from the rows in file order as the run computed them.
QList<PixelFigureRow> runFigures(const LoadedRun& loaded, const FigureOptions& options);

// The lifetime figures of one pixel's rows.
LifetimeFigures lifetimeFigures(const DataTable& table);

// Columns of the figures table: "Device", "Kind", "Run", "Pixel", "Batch", "Operator", then the
// numeric columns (figureNumberHeader).
QStringList figureHeader(const FigureOptions& options);
// The numeric columns: the I-V figures, then the lifetime figures; "J at {v} V (mA/cm^2)"
// carries the chosen voltage.
QStringList figureNumberHeader(const FigureOptions& options);
// The numeric cells of a row, in figureNumberHeader order; no value where there is none.
QList<std::optional<double>> figureNumbers(const PixelFigureRow& row);
// The index in figureNumbers of the figure that decides the best pixel of a group: maximum CE
// for I-V runs, LT50 (or, where not reached, the projected LT50) for lifetime runs.
int bestFigureIndex(RunKind kind);

// The figures CSV: the header row and one row per pixel, numbers in the shortest number text,
// empty cells where a figure has no value, the data files' CSV form (CR LF).
QByteArray figuresCsv(const QList<PixelFigureRow>& rows, const FigureOptions& options);

// Rows grouped by batch or by device label, with each numeric column's mean and standard
// deviation (over the pixels that have that figure) and the best pixel.
enum class GroupBy { Batch, Device };
struct FigureGroup {
    QString name;
    RunKind kind = RunKind::Ivl;
    QList<int> members; // indexes into the rows
    QList<std::optional<double>> mean;
    QList<std::optional<double>> sd; // sample standard deviation; none below two values
    int best = -1;                   // index into the rows; -1 when none has the figure
};
QList<FigureGroup> groupFigures(const QList<PixelFigureRow>& rows, GroupBy by);

// The lifetimes of pixels at one level, paired with their L0, for the acceleration fit: pixels
// without L0 or without that crossing are left out.
QList<AccelerationSample> accelerationSamples(const QList<PixelFigureRow>& rows,
                                              LifetimeLevel level);

} // namespace lucivolt
