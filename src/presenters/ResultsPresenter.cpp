/*
 * Lists measurement runs found in a set of folders and turns the chosen ones into curves, figure
 * tables and acceleration fits for a view. Slow work goes through runOff to Qt's global thread
 * pool and comes back as a function queued on the presenter's thread, where members and view are
 * touched. A listing passes from refresh to scanned, and a computation from compute to computed.
 * Each pair has a busy flag and an "again" flag, so requests that arrive meanwhile merge into one
 * repeat. Loaded runs are cached by run key, and scanned drops an entry when its run's files have
 * changed, which makes compute read it again.
 */
#include "presenters/ResultsPresenter.h"

#include "analysis/Acceleration.h"
#include "core/NumberText.h"
#include "views/EnvelopeStore.h"
#include "views/PlotPanel.h"
#include "views/ResultsView.h"

#include <QSaveFile>
#include <QSettings>
#include <QThreadPool>
#include <cmath>
#include <mutex>

namespace lucivolt {

namespace {

const QString kGroup = QStringLiteral("Results");
const QString kFoldersKey = QStringLiteral("folders");

// What the run list shows of a run.
ResultsRunRow runRow(const CatalogueRun& run, bool reference) {
    QStringList pixels;
    for (int p : run.pixels())
        pixels.append(QString::number(p));
    // The number is shown from the second run of a device on: number 1 gives "A", number 2 gives
    // "A (2)". curveLabel follows the same rule, so list and plot name a run alike.
    QString device = run.device;
    if (run.number > 1)
        device += QStringLiteral(" (%1)").arg(run.number);
    if (reference)
        device += QStringLiteral(" [Reference]");
    QString state = run.stateText();
    if (!run.lock_holder.isEmpty())
        state += QStringLiteral(" (%1)").arg(run.lock_holder);
    ResultsRunRow row;
    row.key = run.key();
    row.lifetime = run.kind == RunKind::Lifetime;
    row.cells = {device,
                 runKindText(run.kind),
                 run.start_utc.isValid()
                     ? run.start_utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                     : QString(),
                 pixels.join(QStringLiteral(", ")),
                 state,
                 run.lengthText(),
                 run.operator_name,
                 run.batch,
                 run.notesFirstLine()};
    // The folder comes first and the notes below it; trimming removes the line break that is left
    // over when a run has no notes.
    row.notes = QStringLiteral("%1\n%2").arg(run.folder, run.notes).trimmed();
    row.problems = run.problems;
    return row;
}

// Gives, for example, "A (2) P3" for pixel 3 of the second run of device A, and "A P3" for its
// first run.
QString curveLabel(const CatalogueRun& run, int pixel) {
    QString label = run.device;
    if (run.number > 1)
        label += QStringLiteral(" (%1)").arg(run.number);
    return label + QStringLiteral(" P%1").arg(pixel);
}

// The points of one pixel for a plot kind; none when the kind does not fit the run.
std::shared_ptr<EnvelopeStore> curveStore(const CatalogueRun& run, const DataTable& table,
                                          ResultsView::PlotKind kind) {
    using K = ResultsView::PlotKind;
    const bool lifetime_kind =
        kind == K::RelativeLuminanceTime || kind == K::VoltageTime || kind == K::CurrentTime;
    // Time plots take lifetime runs only and the other plots take only runs that are not lifetime
    // runs. compute skips the null result, so a mixed selection draws just the runs that fit.
    if (lifetime_kind != (run.kind == RunKind::Lifetime))
        return nullptr;
    const Series& s = table.series;
    // Without a known area the divisor is 1, which avoids a division by zero; the density plot
    // then shows the current times 1000. With an area of 0.04 a current of 0.002 gives 0.002 /
    // 0.04 * 1000 = 50.
    const double area = run.pixel_area_cm2 > 0.0 ? run.pixel_area_cm2 : 1.0;
    const QVector<double>& v = s.column(Quantity::Voltage);
    const QVector<double>& i = s.column(Quantity::Current);
    const QVector<double>& l = s.column(Quantity::Luminance);
    // The first luminance is the reference for the relative plot. When it is zero, the points
    // below become NaN instead of a division by zero.
    const double l0 = l.isEmpty() ? 0.0 : l.first();
    auto store = std::make_shared<EnvelopeStore>(1);
    for (qsizetype k = 0; k < s.size(); ++k) {
        double x = 0.0, y = 0.0;
        switch (kind) {
        case K::DensityVoltage:
            x = v[k];
            y = i[k] / area * 1000.0;
            break;
        case K::LuminanceVoltage:
            x = v[k];
            y = l[k];
            break;
        case K::CeLuminance:
            x = l[k];
            y = s.column(Quantity::CurrentEfficiency)[k];
            break;
        case K::PeLuminance:
            x = l[k];
            y = s.column(Quantity::PowerEfficiency)[k];
            break;
        case K::RelativeLuminanceTime:
            // Seconds become hours for the axis: 5400 s is drawn at 1.5.
            x = table.time_s.value(k) / 3600.0;
            y = l0 != 0.0 ? l[k] / l0 : std::nan("");
            break;
        case K::VoltageTime:
            x = table.time_s.value(k) / 3600.0;
            y = v[k];
            break;
        case K::CurrentTime:
            x = table.time_s.value(k) / 3600.0;
            y = i[k];
            break;
        }
        store->append(x, std::span<const double>(&y, 1));
    }
    return store;
}

// Four significant digits for each bound; an absent interval gives an empty cell.
QString intervalText(const std::optional<Interval>& i) {
    return i ? QStringLiteral("%1 to %2")
                   .arg(QString::number(i->low, 'g', 4), QString::number(i->high, 'g', 4))
             : QString();
}

} // namespace

// The presenter's address for results of work on pool threads; emptied when the presenter goes,
// under the lock that a delivery holds, so that nothing is delivered to a presenter that is gone.
struct ResultsPresenter::Mailbox {
    std::mutex mutex;
    // Read and cleared under the mutex. Null means that the presenter is gone and results are to
    // be dropped.
    QObject* target = nullptr;
};

// Everything one computation gives.
struct ResultsPresenter::Computed {
    QHash<QString, Cached> loaded; // runs read anew
    // One row per pixel without group rows; computed keeps these for the CSV export, while `table`
    // below holds the display rows with means, deviations and best pixels mixed in.
    QList<PixelFigureRow> rows;
    QList<ResultsCurve> curves;
    QStringList header;
    QList<ResultsFigureRow> table;
    QList<ResultsFitRow> fits;
    QList<QPointF> points;
    QList<QPointF> line;
    QString note;
    QStringList problems;
};

ResultsPresenter::ResultsPresenter(ResultsView* view, QObject* parent,
                                   std::chrono::milliseconds poll, const QString& settings_file)
    : QObject(parent), m_view(view), m_mailbox(std::make_shared<Mailbox>()),
      m_settings_file(settings_file) {
    // Set without the lock because no work has been handed out yet, so no other thread can see the
    // mailbox.
    m_mailbox->target = this;
    {
        std::unique_ptr<QSettings> settings =
            m_settings_file.isEmpty()
                ? std::make_unique<QSettings>()
                : std::make_unique<QSettings>(m_settings_file, QSettings::IniFormat);
        m_folders = settings->value(kGroup + u'/' + kFoldersKey).toStringList();
    }
    // The view is filled before its signals are connected below, so nothing it emits during this
    // call reaches the presenter.
    m_view->setFolders(m_folders);
    // Each change restarts the 300 ms wait, so the listing starts only once the folders have been
    // quiet that long: changes at 0 ms and 200 ms give one refresh at about 500 ms.
    m_changed.setSingleShot(true);
    m_changed.setInterval(300);
    connect(&m_changed, &QTimer::timeout, this, &ResultsPresenter::refresh);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_changed.start(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_changed.start(); });
    m_poll.setInterval(poll);
    connect(&m_poll, &QTimer::timeout, this, &ResultsPresenter::refresh);
    m_poll.start();

    connect(m_view, &ResultsView::add_folder_signal, this, &ResultsPresenter::addFolder);
    connect(m_view, &ResultsView::remove_folder_signal, this, &ResultsPresenter::removeFolder);
    connect(m_view, &ResultsView::refresh_signal, this, &ResultsPresenter::refresh);
    // These four signals share one slot: compute reads all choices from the view afresh, and runs
    // that are already cached are not read from disk again.
    connect(m_view, &ResultsView::selection_signal, this, &ResultsPresenter::compute);
    connect(m_view, &ResultsView::plot_signal, this, &ResultsPresenter::compute);
    connect(m_view, &ResultsView::figures_signal, this, &ResultsPresenter::compute);
    connect(m_view, &ResultsView::acceleration_signal, this, &ResultsPresenter::compute);
    connect(m_view, &ResultsView::reference_signal, this, &ResultsPresenter::markReference);
    connect(m_view, &ResultsView::export_figures_signal, this, &ResultsPresenter::exportFigures);
    // The first listing once the event loop runs, so that building the window reads no folder.
    QTimer::singleShot(0, this, &ResultsPresenter::refresh);
}

// Waits for a worker that is just posting its result, then clears the target so that later workers
// post nothing. Calls already queued are discarded by Qt when the QObject is destroyed.
ResultsPresenter::~ResultsPresenter() {
    const std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    m_mailbox->target = nullptr;
}

// `work` runs on the pool thread and may outlive the presenter, so it must use only its own
// copies; a captured `this` may be used only inside the function it returns. The job shares
// ownership of the mailbox, which therefore stays valid after the presenter is gone.
void ResultsPresenter::runOff(std::function<std::function<void()>()> work) {
    QThreadPool::globalInstance()->start([box = m_mailbox, work = std::move(work)] {
        // Runs before the lock is taken; otherwise the destructor would have to wait for a whole
        // folder scan or computation.
        std::function<void()> deliver = work();
        const std::lock_guard<std::mutex> lock(box->mutex);
        if (box->target)
            QMetaObject::invokeMethod(box->target, std::move(deliver), Qt::QueuedConnection);
    });
}

void ResultsPresenter::saveFolders() {
    // Must choose the same store as the constructor, or the folders saved here would not be found
    // at the next start.
    std::unique_ptr<QSettings> settings =
        m_settings_file.isEmpty()
            ? std::make_unique<QSettings>()
            : std::make_unique<QSettings>(m_settings_file, QSettings::IniFormat);
    settings->setValue(kGroup + u'/' + kFoldersKey, m_folders);
}

void ResultsPresenter::addFolder(const QString& folder) {
    // Duplicates are recognised by exact text, so two spellings of one path count as two folders.
    if (folder.isEmpty() || m_folders.contains(folder))
        return;
    m_folders.append(folder);
    saveFolders();
    m_view->setFolders(m_folders);
    refresh();
}

void ResultsPresenter::removeFolder(const QString& folder) {
    if (!m_folders.removeOne(folder))
        return;
    saveFolders();
    m_view->setFolders(m_folders);
    refresh();
}

void ResultsPresenter::refresh() {
    if (m_scanning) {
        // Any number of requests during a listing lead to one more listing, which scanned starts
        // when the current one is delivered.
        m_scanAgain = true;
        return;
    }
    m_scanning = true;
    m_view->setStatus(QStringLiteral("Looking for runs…"));
    // The folder list is copied into the job, so adding or removing a folder meanwhile does not
    // disturb the scan; the repeat listing picks the change up.
    runOff([this, folders = m_folders]() -> std::function<void()> {
        QList<CatalogueRun> runs;
        QStringList problems;
        for (const QString& folder : folders)
            runs += scanFolder(folder, &problems);
        // Newest run first. The sort is stable, so runs with the same start time keep the order in
        // which the folders gave them.
        std::stable_sort(
            runs.begin(), runs.end(),
            [](const CatalogueRun& a, const CatalogueRun& b) { return a.start_utc > b.start_utc; });
        return [this, runs, problems] { scanned(runs, problems); };
    });
}

void ResultsPresenter::scanned(const QList<CatalogueRun>& runs, const QStringList& problems) {
    // Cleared before the refresh at the end, which would otherwise only set the "again" flag and
    // never start.
    m_scanning = false;
    m_runs = runs;
    m_folderProblems = problems;
    showRuns();
    watch();
    emit runs_signal();
    // A chosen run whose files changed is read again.
    bool stale = false;
    const QStringList chosen = m_view->selectedRuns();
    for (const CatalogueRun& run : m_runs) {
        const auto it = m_cache.constFind(run.key());
        // A difference in either modification time or total size counts as a change. The entry is
        // removed before compute is called, because compute reads only runs that it does not find
        // in the cache.
        if (it != m_cache.constEnd() &&
            (it->modified != run.lastModified() || it->bytes != run.totalBytes())) {
            m_cache.remove(run.key());
            stale = stale || chosen.contains(run.key());
        }
    }
    if (stale)
        compute();
    if (m_scanAgain) {
        m_scanAgain = false;
        refresh();
    }
}

void ResultsPresenter::showRuns() {
    QList<ResultsRunRow> rows;
    for (const CatalogueRun& run : m_runs)
        rows.append(runRow(run, run.key() == m_reference));
    m_view->setRuns(rows);
    QString status =
        QStringLiteral("%1 run(s) in %2 folder(s).").arg(m_runs.size()).arg(m_folders.size());
    if (!m_folderProblems.isEmpty())
        status += u' ' + m_folderProblems.join(u' ');
    // With no folders the hint replaces the count and the folder problems. The text of the last
    // computation is still added after it, so a new listing does not wipe it from the status line.
    if (m_folders.isEmpty())
        status = QStringLiteral("Add a folder to list the runs saved there.");
    if (!m_shownStatus.isEmpty())
        status += u' ' + m_shownStatus;
    m_view->setStatus(status);
}

// Brings the watcher in line with the folders and the files of running or interrupted runs. Those
// files are watched one by one because data appended to a file need not show as a change of its
// folder.
void ResultsPresenter::watch() {
    QStringList paths = m_folders;
    for (const CatalogueRun& run : m_runs)
        if (run.state == RunState::RunningHere || run.state == RunState::RunningElsewhere ||
            run.state == RunState::Interrupted)
            for (const CatalogueFile& f : run.files)
                paths.append(f.path);
    // Asks the watcher what it really holds. A path that could not be added, or that was dropped
    // because it vanished, is missing here and so is tried again after each listing.
    const QStringList watched = m_watcher.directories() + m_watcher.files();
    QStringList gone, added;
    for (const QString& p : watched)
        if (!paths.contains(p))
            gone.append(p);
    for (const QString& p : paths)
        if (!watched.contains(p))
            added.append(p);
    // Only the differences are applied, so paths that stay keep their watch; the emptiness checks
    // avoid Qt's warning about empty lists.
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}

void ResultsPresenter::markReference() {
    const QStringList chosen = m_view->selectedRuns();
    if (chosen.isEmpty())
        return;
    // Choosing the current reference again clears it. The list must then be redrawn for its
    // "[Reference]" mark and the plot recomputed for the black curve.
    m_reference = m_reference == chosen.first() ? QString() : chosen.first();
    showRuns();
    compute();
}

void ResultsPresenter::compute() {
    if (m_computing) {
        m_computeAgain = true;
        return;
    }
    const QStringList chosen = m_view->selectedRuns();
    // Runs are collected in list order, newest first, whatever order they were selected in; curves
    // and table rows follow it.
    QList<CatalogueRun> runs;
    QHash<QString, std::shared_ptr<const LoadedRun>> have;
    for (const CatalogueRun& run : m_runs)
        if (chosen.contains(run.key())) {
            runs.append(run);
            // The job gets a shared pointer to the loaded data, so it stays alive even if the
            // cache drops its entry while the job runs.
            if (const auto it = m_cache.constFind(run.key()); it != m_cache.constEnd())
                have.insert(run.key(), it->run);
        }
    // All choices are read from the view here, on the user-interface thread, because widgets must
    // not be used from the pool thread.
    const FigureOptions options{m_view->turnOnLuminance(), m_view->densityVoltage()};
    const ResultsView::PlotKind kind = m_view->plotKind();
    const int grouping = m_view->grouping();
    const int level_index = m_view->accelerationLevel();
    const double target = m_view->targetLuminance();
    const QString reference = m_reference;
    m_computing = true;
    // Counts only the runs missing from the cache: five chosen with three cached gives "Reading 2
    // run(s)…".
    if (runs.size() > have.size())
        m_view->setStatus(QStringLiteral("Reading %1 run(s)…").arg(runs.size() - have.size()));

    runOff([this, runs, have, options, kind, grouping, level_index, target,
            reference]() -> std::function<void()> {
        Computed out;
        // Advances once per drawn curve, not per run. The colour number is index % 12 + 1, so
        // indices 0 to 11 give 1 to 12 and index 12 starts again at 1.
        int curve_index = 0;
        for (const CatalogueRun& run : runs) {
            std::shared_ptr<const LoadedRun> loaded = have.value(run.key());
            if (!loaded) {
                loaded = std::make_shared<const LoadedRun>(loadRun(run));
                // Stored with the time and size that scanned later compares. The entry travels
                // back in the result because m_cache belongs to the presenter's thread.
                out.loaded.insert(run.key(), Cached{loaded, run.lastModified(), run.totalBytes()});
            }
            // Figures are computed for each chosen run, also when the plot kind does not fit it
            // and it draws no curve.
            const QList<PixelFigureRow> rows = runFigures(*loaded, options);
            out.rows += rows;
            for (const PixelFigureRow& r : rows)
                out.problems += r.notes;
            out.problems += run.problems;
            for (qsizetype i = 0; i < loaded->tables.size(); ++i) {
                auto store = curveStore(run, loaded->tables[i], kind);
                if (!store)
                    continue;
                ResultsCurve c;
                c.run_key = run.key();
                c.pixel = loaded->pixels.value(i);
                c.label = curveLabel(run, c.pixel);
                // The live tabs' palette of distinct colours, one per curve in turn.
                c.colour = PlotPanel::pixelColour(curve_index++ % 12 + 1);
                c.store = store;
                c.reference = run.key() == reference;
                // The reference has already used up a palette number above, so marking or
                // unmarking it leaves the colours of the other curves as they were.
                if (c.reference)
                    c.colour = Qt::black;
                out.curves.append(c);
            }
        }

        // The figures table, grouped when asked.
        out.header = figureHeader(options);
        // The six text cells line up with the group rows below; the cell at index 3 holds the
        // pixel and there carries "mean", "sd" or "best".
        const auto figureRow = [](const PixelFigureRow& r) {
            return ResultsFigureRow{{r.device, runKindText(r.kind), QString::number(r.number),
                                     QString::number(r.pixel), r.batch, r.operator_name},
                                    figureNumbers(r),
                                    false};
        };
        // 0 means no grouping, 1 groups by batch and any other value by device.
        if (grouping == 0) {
            for (const PixelFigureRow& r : out.rows)
                out.table.append(figureRow(r));
        } else {
            for (const FigureGroup& g :
                 groupFigures(out.rows, grouping == 1 ? GroupBy::Batch : GroupBy::Device)) {
                // Members are indices into out.rows, as is g.best. Each group gives its pixels
                // first, then the mean, the deviation and, if there is one, the best pixel.
                for (int m : g.members)
                    out.table.append(figureRow(out.rows[m]));
                const QString name = g.name.isEmpty() ? QStringLiteral("(none)") : g.name;
                out.table.append({{name, runKindText(g.kind), QString(), QStringLiteral("mean"),
                                   QString(), QString()},
                                  g.mean,
                                  true});
                out.table.append({{name, runKindText(g.kind), QString(), QStringLiteral("sd"),
                                   QString(), QString()},
                                  g.sd,
                                  true});
                // A negative index means that the group has no best pixel, and the row is left
                // out.
                if (g.best >= 0) {
                    ResultsFigureRow best = figureRow(out.rows[g.best]);
                    best.text[3] = QStringLiteral("best: P%1").arg(out.rows[g.best].pixel);
                    best.group = true;
                    out.table.append(best);
                }
            }
        }

        // Luminance acceleration at every level; the chosen level on the plot.
        for (int k = 0; k < kLifetimeLevelCount; ++k) {
            // Each level gets a row in the fit table, while the points, line and note are filled
            // only for the level whose index was chosen.
            const LifetimeLevel level = kLifetimeLevels[static_cast<std::size_t>(k)];
            const QList<AccelerationSample> samples = accelerationSamples(out.rows, level);
            const auto fit = fitAcceleration(samples, target);
            ResultsFitRow row;
            if (fit) {
                row.cells = {levelName(level),
                             QString::number(fit->samples),
                             QString::number(fit->l0_groups),
                             QString::number(fit->n, 'f', 3),
                             fit->n_ci ? QStringLiteral("%1 to %2")
                                             .arg(QString::number(fit->n_ci->low, 'f', 3),
                                                  QString::number(fit->n_ci->high, 'f', 3))
                                       : QString(),
                             QString::number(fit->lt_at_target_h, 'g', 4),
                             intervalText(fit->lt_ci_h)};
                row.warnings = fit->warnings.join(u' ');
            } else {
                // The number of samples is still shown, and the blanks keep the row at the same
                // seven cells as a fitted one.
                row.cells = {levelName(level), QString::number(samples.size()),
                             QString(),        QString(),
                             QString(),        QString(),
                             QString()};
                row.warnings = QStringLiteral("Not enough pixels at two L0 or more to fit.");
            }
            out.fits.append(row);
            if (k != level_index)
                continue;
            // The measured points are plotted even when they do not allow a fit.
            for (const AccelerationSample& s : samples)
                out.points.append(QPointF(s.l0, s.lt_h));
            if (fit) {
                // The line reaches past both the data and the target by a factor of 1.5. For L0
                // from 1000 to 4000 and a target of 100 it runs from about 66.7 to 6000.
                const double lo = std::min(fit->l0_min, target) / 1.5;
                const double hi = std::max(fit->l0_max, target) * 1.5;
                for (int p = 0; p <= 40; ++p) {
                    // The 41 points stand at equal ratios, not equal distances, which spaces them
                    // evenly on a logarithmic axis. In the example p = 20 gives 66.7 * sqrt(90),
                    // about 632. This needs `lo` above zero.
                    const double l0 = lo * std::pow(hi / lo, p / 40.0);
                    out.line.append(QPointF(l0, fit->ltAt(l0)));
                }
                out.note = QStringLiteral("%1: n = %2, LT at %3 cd/m² = %4 h. %5")
                               .arg(levelName(level), QString::number(fit->n, 'f', 3),
                                    QString::number(target, 'g', 6),
                                    QString::number(fit->lt_at_target_h, 'g', 4),
                                    fit->warnings.join(u' '));
            } else {
                out.note = QStringLiteral("Choose lifetime runs or pixels started at two L0 or "
                                          "more, whose luminance reached %1.")
                               .arg(levelName(level));
            }
        }
        return [this, out] { computed(out); };
    });
}

void ResultsPresenter::computed(const Computed& result) {
    // Must be cleared before compute is called below, which would otherwise only ask for yet
    // another repeat.
    m_computing = false;
    // Stored even when this result is out of date, so that the repeat does not read the same runs
    // again.
    for (auto it = result.loaded.constBegin(); it != result.loaded.constEnd(); ++it)
        m_cache.insert(it.key(), it.value());
    if (m_computeAgain) {
        // The choice changed meanwhile: what was read is kept, the views follow the new choice.
        m_computeAgain = false;
        compute();
        return;
    }
    // exportFigures writes these rows, so an export covers the last result shown, not a
    // computation still under way.
    m_figureRows = result.rows;
    m_view->setCurves(result.curves);
    m_view->setFigures(result.header, result.table);
    m_view->setAcceleration(result.fits, result.points, result.line, result.note);
    QString status = QStringLiteral("%1 pixel(s) of %2 run(s) shown.")
                         .arg(result.rows.size())
                         .arg(m_view->selectedRuns().size());
    if (result.curves.isEmpty() && !result.rows.isEmpty())
        status += QStringLiteral(" The plot shows none of them: the I-V views (J, L, CE, PE) "
                                 "draw I-V runs, the time views lifetime runs.");
    if (!result.problems.isEmpty())
        status += u' ' + result.problems.join(u' ');
    // The text is kept in the member and shown through showRuns, which puts it after the run
    // count.
    m_shownStatus = status;
    showRuns();
    // The cache keeps only what is chosen.
    const QStringList chosen = m_view->selectedRuns();
    // Dropping runs that are no longer chosen bounds the memory used; choosing one again means
    // reading it from disk again.
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = chosen.contains(it.key()) ? std::next(it) : m_cache.erase(it);
    emit shown_signal();
}

void ResultsPresenter::exportFigures(const QString& path) {
    const FigureOptions options{m_view->turnOnLuminance(), m_view->densityVoltage()};
    // The rows are copied into the job, so a computation that finishes meanwhile does not change
    // what is written. Exports set no busy flag and do not wait for one another.
    runOff([this, path, rows = m_figureRows, options]() -> std::function<void()> {
        const QByteArray csv = figuresCsv(rows, options);
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and puts it in place only on commit. If opening,
        // writing or committing fails, a file already at `path` keeps its contents.
        const bool ok =
            file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit();
        // The error text is taken here because `file` ends with the job, before the message is
        // shown.
        const QString message =
            ok ? QStringLiteral("Figures saved to %1").arg(path)
               : QStringLiteral("Error saving figures: %1").arg(file.errorString());
        return [this, message, ok] {
            m_view->setStatus(message);
            emit exported_signal(message, !ok);
        };
    });
}

} // namespace lucivolt
