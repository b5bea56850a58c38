/*
 * Turns the data files of a catalogued run into figures per pixel, and those into a CSV table,
 * group statistics and samples for the acceleration fit. loadRun reads the files, runFigures
 * computes one row per table, and the remaining functions work on such rows without touching
 * files. The numeric columns have one fixed order, shared by figureNumberHeader, figureNumbers and
 * bestFigureIndex, so a change to one of them must be made in the others too.
 */
#include "runs/RunFigures.h"

#include "core/NumberText.h"
#include "files/FileFunctions.h"
#include "files/LifetimeSummary.h"

#include <QFileInfo>
#include <QMap>
#include <cmath>

namespace lucivolt {

namespace {

// The number of I-V columns that come before the lifetime columns. It must equal the count of I-V
// names in figureNumberHeader and of I-V values in figureNumbers, because it sets both the padding
// and the index of LT50.
constexpr int kIvColumns = 14;

void push(QList<std::optional<double>>& out, const std::optional<double>& v) {
    out.append(v);
}

} // namespace

// Pixels and tables are appended together, so one index addresses the same file in run.files,
// pixels and tables; runFigures depends on this.
LoadedRun loadRun(const CatalogueRun& run) {
    LoadedRun loaded;
    loaded.run = run;
    for (const CatalogueFile& f : run.files) {
        loaded.pixels.append(f.pixel);
        loaded.tables.append(readDataFile(f.path));
    }
    return loaded;
}

LifetimeFigures lifetimeFigures(const DataTable& table) {
    PixelLifetime p;
    const QVector<double>& l = table.series.column(Quantity::Luminance);
    // The rows are fed in one at a time and in file order. The loop ends with the shorter column,
    // so a table without luminance values adds no rows.
    for (qsizetype k = 0; k < table.time_s.size() && k < l.size(); ++k)
        p.addRow(table.time_s[k], l[k]);
    return p.figures();
}

QList<PixelFigureRow> runFigures(const LoadedRun& loaded, const FigureOptions& options) {
    QList<PixelFigureRow> rows;
    const CatalogueRun& run = loaded.run;
    // The pixel area is the run's own and stays 0 when its settings did not tell it.
    const IVFigureSettings iv{options.turn_on_luminance, options.density_voltage,
                              run.pixel_area_cm2};
    for (qsizetype i = 0; i < loaded.tables.size(); ++i) {
        const DataTable& table = loaded.tables[i];
        PixelFigureRow row;
        row.run_key = run.key();
        row.kind = run.kind;
        row.device = run.device;
        row.number = run.number;
        row.pixel = loaded.pixels.value(i);
        row.batch = run.batch;
        row.operator_name = run.operator_name;
        // The file name is put in front because rows of several files may later be shown together.
        for (const QString& note : table.notes)
            row.notes.append(QFileInfo(run.files.value(i).path).fileName() + QStringLiteral(": ") +
                             note);
        // Just one of the two sets of figures is filled; figureNumbers pads the columns of the
        // other.
        if (run.kind == RunKind::Ivl)
            row.iv = ivFigures(table.series, iv);
        else
            row.life = lifetimeFigures(table);
        rows.append(row);
    }
    return rows;
}

QStringList figureNumberHeader(const FigureOptions& options) {
    QStringList h{
        QStringLiteral("Turn-on V (V)"),
        QStringLiteral("Max CE (cd/A)"),
        QStringLiteral("V at max CE (V)"),
        QStringLiteral("L at max CE (cd/m^2)"),
        QStringLiteral("Max PE (lm/W)"),
        QStringLiteral("V at max PE (V)"),
        QStringLiteral("L at max PE (cd/m^2)"),
        QStringLiteral("CE at 100 cd/m^2 (cd/A)"),
        QStringLiteral("PE at 100 cd/m^2 (lm/W)"),
        QStringLiteral("V at 100 cd/m^2 (V)"),
        QStringLiteral("CE at 1000 cd/m^2 (cd/A)"),
        QStringLiteral("PE at 1000 cd/m^2 (lm/W)"),
        QStringLiteral("V at 1000 cd/m^2 (V)"),
        QStringLiteral("J at %1 V (mA/cm^2)").arg(numberText(options.density_voltage)),
    };
    // The lifetime summary's columns after "Pixel".
    h += lifetimeSummaryHeader().mid(1);
    // The summary's own first column, "Pixel", is dropped above because figureHeader already has
    // one among its text columns.
    return h;
}

QStringList figureHeader(const FigureOptions& options) {
    QStringList h{QStringLiteral("Device"), QStringLiteral("Kind"),  QStringLiteral("Run"),
                  QStringLiteral("Pixel"),  QStringLiteral("Batch"), QStringLiteral("Operator")};
    return h + figureNumberHeader(options);
}

// Lays the figures out at the same width for both kinds: a row without I-V figures gets 14 empty
// cells first, one without lifetime figures gets empty cells at the end. Rows of both kinds
// therefore fit under one header.
QList<std::optional<double>> figureNumbers(const PixelFigureRow& row) {
    QList<std::optional<double>> out;
    if (row.iv) {
        const IVFigures& f = *row.iv;
        for (const auto& v : {f.turn_on_v, f.max_ce, f.max_ce_v, f.max_ce_l, f.max_pe, f.max_pe_v,
                              f.max_pe_l, f.at_100.ce, f.at_100.pe, f.at_100.v, f.at_1000.ce,
                              f.at_1000.pe, f.at_1000.v, f.density_ma_cm2})
            push(out, v);
    } else {
        for (int k = 0; k < kIvColumns; ++k)
            out.append(std::nullopt);
    }
    if (row.life) {
        const LifetimeFigures& f = *row.life;
        push(out, f.l0);
        for (const auto& c : f.crossing_h)
            push(out, c);
        push(out, f.lt50_projected_h);
        push(out, f.tau_h);
        push(out, f.beta);
    } else {
        // The four are L0, projected LT50, tau and beta, which surround the crossings.
        for (int k = 0; k < 4 + kLifetimeLevelCount; ++k)
            out.append(std::nullopt);
    }
    return out;
}

int bestFigureIndex(RunKind kind) {
    // Max CE; LT50 (L0 and four crossings before it).
    return kind == RunKind::Ivl ? 1 : kIvColumns + 1 + kLifetimeLevelCount - 1;
}

QByteArray figuresCsv(const QList<PixelFigureRow>& rows, const FigureOptions& options) {
    const QStringList header = figureHeader(options);
    // The table is built column by column, with the header text as the first cell of its column.
    QList<CellList> columns(header.size());
    for (qsizetype c = 0; c < header.size(); ++c)
        columns[c].append(header[c]);
    for (const PixelFigureRow& row : rows) {
        // These cells must keep the order and number of the text names in figureHeader, since the
        // numbers continue at the next column.
        const CellList text{row.device, runKindText(row.kind), row.number, row.pixel,
                            row.batch,  row.operator_name};
        qsizetype c = 0;
        for (const QVariant& cell : text)
            columns[c++].append(cell);
        // A missing figure still takes its cell, as an empty value; skipping it would shift the
        // later figures into wrong columns.
        for (const std::optional<double>& v : figureNumbers(row))
            columns[c++].append(v ? QVariant(*v) : QVariant());
    }
    return csvBytes(columns);
}

QList<FigureGroup> groupFigures(const QList<PixelFigureRow>& rows, GroupBy by) {
    QList<FigureGroup> groups;
    QMap<std::pair<int, QString>, qsizetype> index;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString name = by == GroupBy::Batch ? rows[i].batch : rows[i].device;
        // The kind belongs to the key, so I-V and lifetime rows of the same batch or device are
        // not averaged together.
        const std::pair<int, QString> key{static_cast<int>(rows[i].kind), name};
        if (!index.contains(key)) {
            // The size before the append is the position the new group will get. Groups thus stand
            // in the order in which their first row appears.
            index.insert(key, groups.size());
            FigureGroup g;
            g.name = name;
            g.kind = rows[i].kind;
            groups.append(g);
        }
        groups[index.value(key)].members.append(static_cast<int>(i));
    }
    for (FigureGroup& g : groups) {
        // Holds the figures in the order of members, so numbers[k] belongs to the row members[k].
        QList<QList<std::optional<double>>> numbers;
        for (int m : g.members)
            numbers.append(figureNumbers(rows[m]));
        const qsizetype columns = numbers.isEmpty() ? 0 : numbers.first().size();
        for (qsizetype c = 0; c < columns; ++c) {
            double sum = 0.0;
            int count = 0;
            // Missing and non-finite values are left out, so the count can differ from column to
            // column within one group.
            for (const auto& n : numbers)
                if (n[c] && std::isfinite(*n[c])) {
                    sum += *n[c];
                    ++count;
                }
            if (count == 0) {
                g.mean.append(std::nullopt);
                g.sd.append(std::nullopt);
                continue;
            }
            const double mean = sum / count;
            double ss = 0.0;
            for (const auto& n : numbers)
                if (n[c] && std::isfinite(*n[c]))
                    ss += (*n[c] - mean) * (*n[c] - mean);
            g.mean.append(mean);
            // Dividing by count - 1 needs at least two values. For 2, 4 and 6 the mean is 4, the
            // squares add up to 8, and the deviation is the root of 8 / 2, which is 2.
            g.sd.append(count >= 2 ? std::optional<double>(std::sqrt(ss / (count - 1)))
                                   : std::nullopt);
        }
        const int best = bestFigureIndex(g.kind);
        double best_value = 0.0;
        for (qsizetype k = 0; k < g.members.size(); ++k) {
            std::optional<double> v = numbers[k].value(best);
            // The projection is used only for a pixel that has no LT50 yet. It stands right after
            // the last crossing, hence best + 1, and competes on equal terms with measured values.
            if (!v && g.kind == RunKind::Lifetime)
                v = numbers[k].value(best + 1); // the projected LT50
            // The first usable value is taken whatever its size. After that only a strictly
            // greater one wins, so the earlier row keeps a tie.
            if (v && std::isfinite(*v) && (g.best < 0 || *v > best_value)) {
                g.best = g.members[k];
                best_value = *v;
            }
        }
    }
    return groups;
}

// I-V rows carry no lifetime figures and drop out with the first test. L0 is tested there as well,
// because it is dereferenced for the pair.
QList<AccelerationSample> accelerationSamples(const QList<PixelFigureRow>& rows,
                                              LifetimeLevel level) {
    QList<AccelerationSample> out;
    for (const PixelFigureRow& row : rows) {
        if (!row.life || !row.life->l0)
            continue;
        if (const auto lt = row.life->crossing(level))
            out.append({*row.life->l0, *lt});
    }
    return out;
}

} // namespace lucivolt
