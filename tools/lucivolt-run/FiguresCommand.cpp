/*
 * Turns saved runs into one CSV table of figures. The arguments are parsed first, so a bad option
 * or an empty folder list ends the command before a folder is scanned. Then the folders are
 * scanned in the order given, the rows of their runs gathered in one list, and the CSV written in
 * a single step at the end. Reading problems go to stderr and change the exit code, but do not
 * keep the rest from being written.
 */
#include "FiguresCommand.h"

#include "RunOptions.h"
#include "runs/RunCatalogue.h"
#include "runs/RunFigures.h"

#include <QSaveFile>
#include <cmath>
#include <cstdio>

namespace lucivolt::run {

namespace {

void printError(const QString& text) {
    std::fputs((text + u'\n').toLocal8Bit().constData(), stderr);
}

constexpr char kUsage[] =
    "Usage: lucivolt-run figures FOLDER... [--out FILE] [--turn-on CD] [--density-at V]\n"
    "\n"
    "Writes the figures of every pixel of every run saved in the folders as CSV, the table\n"
    "the Results tab exports: I-V runs (turn-on voltage at CD cd/m^2, default 1; maximum CE\n"
    "and PE with their V and L; CE, PE and V at 100 and 1000 cd/m^2; current density at V\n"
    "volts, default 5) and lifetime runs (L0, LT95 to LT50, projected LT50, tau, beta).\n"
    "  --out FILE   Writes to FILE (replaced as a whole) instead of standard output.\n";

bool number(const QString& text, double* out) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

} // namespace

int figuresCommand(const QStringList& arguments) {
    QStringList folders;
    QString out;
    FigureOptions options;
    // Starts at 0: the list must hold only what follows the subcommand's name, or that word would
    // be taken as a folder.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // An option without its value, or with one that is not a number, matches none of its own
        // branches and ends up as a bad option: "--out" in last place gives has_value false.
        const bool has_value = i + 1 < arguments.size();
        if (arg == QLatin1String("--out") && has_value) {
            out = arguments[++i];
        } else if (arg == QLatin1String("--turn-on") && has_value &&
                   number(arguments[i + 1], &options.turn_on_luminance)) {
            ++i;
        } else if (arg == QLatin1String("--density-at") && has_value &&
                   number(arguments[i + 1], &options.density_voltage)) {
            ++i;
        } else if (arg.startsWith(QLatin1String("--"))) {
            printError(QStringLiteral("lucivolt-run figures: bad option %1").arg(arg));
            std::fputs(kUsage, stderr);
            return kRefused;
        } else {
            folders.append(arg);
        }
    }
    if (folders.isEmpty()) {
        std::fputs(kUsage, stderr);
        return kRefused;
    }

    bool unreadable = false;
    QList<PixelFigureRow> rows;
    for (const QString& folder : folders) {
        QStringList notes;
        const QList<CatalogueRun> runs = scanFolder(folder, &notes);
        for (const QString& note : notes)
            printError(note);
        unreadable = unreadable || !notes.isEmpty();
        for (const CatalogueRun& run : runs) {
            const QList<PixelFigureRow> figures = runFigures(loadRun(run), options);
            // Notes of the figures count as problems too, so a run can be reported and still add
            // its rows.
            QStringList problems = run.problems;
            for (const PixelFigureRow& row : figures)
                problems += row.notes;
            if (!problems.isEmpty()) {
                unreadable = true;
                printError(QStringLiteral("%1 (%2 run %3): %4")
                               .arg(run.device, runKindText(run.kind))
                               .arg(run.number)
                               .arg(problems.join(u' ')));
            }
            rows += figures;
        }
    }
    const QByteArray csv = figuresCsv(rows, options);
    if (out.isEmpty()) {
        std::fwrite(csv.constData(), 1, static_cast<std::size_t>(csv.size()), stdout);
        std::fflush(stdout);
    } else {
        QSaveFile file(out);
        // The steps stop at the first failure; without commit() QSaveFile leaves an existing FILE
        // as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
            printError(QStringLiteral("lucivolt-run figures: %1 cannot be written: %2")
                           .arg(out, file.errorString()));
            return kRefused;
        }
    }
    return unreadable ? kFailed : kCompleted;
}

} // namespace lucivolt::run
