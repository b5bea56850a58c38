/*
 * Runs one I-V or lifetime measurement without a window and turns its end into an exit code. Each
 * run function checks the start, prepares a session that keeps the data, and connects lambdas to
 * the worker's signals before runWorker starts it; the lambdas fill local variables that are read
 * after runWorker has returned. Signal handlers reach a run only through global flags, which a
 * timer in runWorker polls and passes to the engine. The switch-off window is global as well and
 * has to be set before the run starts.
 */
#include "HeadlessRun.h"

#include "RunOptions.h"
#include "files/FreeSpace.h"
#include "files/SaveSequences.h"
#include "files/SnapshotFiles.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "models/RunProgress.h"
#include "models/SettingsCheck.h"
#include "models/Worker.h"
#include "runs/IvlRunSession.h"
#include "runs/LifetimeRunSession.h"
#include "runs/StartCheck.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <utility>

namespace lucivolt::run {

namespace {

// Set to 1 by requestStop and not reset here, so a request made before the worker starts acts at
// the first poll. A signal handler may do little more than write such a flag: locking or
// allocating in it could deadlock the program.
volatile std::sig_atomic_t g_stop_requested = 0;
volatile std::sig_atomic_t g_give_up_requested = 0;
double g_switch_off_window = kSwitchOffWindow;

// Drives one worker to its end: runs the event loop until `finished`, passing a stop request
// from the signal handler on to the engine.
template <typename Engine> bool runWorker(Worker* worker, Engine& engine, Console& console) {
    QThreadPool pool;
    QEventLoop loop;
    bool stopped = false;
    bool gave_up = false;
    engine.rules().setSwitchOffWindow(g_switch_off_window);
    // The loop is the receiver, so an emission from the pool's thread is queued to this one: a
    // worker that finishes before exec() starts still ends the loop, because the quit waits in the
    // event queue.
    QObject::connect(worker->workerSignals(), &WorkerSignals::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (g_stop_requested) {
            if (!stopped)
                console.note(QStringLiteral("Stopping..."));
            stopped = true;
            // Repeated at every tick after a request, while the note is printed once.
            // giveUpSwitchOff below is called a single time, because std::exchange returns true
            // from the second tick on.
            engine.setStop();
        }
        if (g_give_up_requested && !std::exchange(gave_up, true)) {
            console.note(QStringLiteral("Giving up the switch-off..."));
            engine.rules().giveUpSwitchOff();
        }
    });
    poll.start(50);
    pool.start(worker);
    loop.exec();
    // The finished signal can arrive while the worker's thread is still returning from its work;
    // the wait keeps the engine and the caller's captured variables alive until that thread is
    // done.
    pool.waitForDone();
    // The flag is read again for a request that came after the last tick, which the lambda never
    // saw.
    return stopped || g_stop_requested;
}

// The checks of a start, made before the instrument is driven or a file is created: where the
// data go (when saving), what the engine would refuse, and the free space the files need.
template <class Plan> bool startAccepted(const Plan& plan, bool auto_save, Console& console) {
    const std::optional<QString> message = startRefusal(plan, auto_save);
    if (message)
        console.printError(*message);
    return !message;
}

QString pixelList(const QList<int>& pixels) {
    QStringList texts;
    for (int p : pixels)
        texts.append(QString::number(p));
    return texts.join(QStringLiteral(", "));
}

} // namespace

void requestStop() {
    g_stop_requested = 1;
}

void requestGiveUp() {
    g_give_up_requested = 1;
}

void setSwitchOffWindow(double seconds) {
    g_switch_off_window = seconds;
}

int exitCode(const RunOutcome& outcome, Console& console) {
    const int code = exitCode(outcome);
    if (code == kOutputMayBeOn)
        console.printError(QStringLiteral("The switch-off failed: the output may still be on. "
                                          "Check the instrument."));
    return code;
}

// Works from what the signals leave behind: `result` to judge completeness, `failed` and `failure`
// for the closing message, `saved` for the exit code. Without a result signal `result` stays empty
// and, when saving, `saved` stays false.
int runIvl(const SettingDict& settings, Console& console) {
    const IvlPlan plan(settings);
    const bool auto_save = plan.save.auto_save;
    if (!startAccepted(plan, auto_save, console))
        return kRefused;
    if (!auto_save) {
        console.note(QStringLiteral("Automatic saving is off (SAVE.auto_save=0): no files will "
                                    "be written."));
    }

    IVLMeasurement engine;
    auto* worker = measurementWorker(engine, plan);
    WorkerSignals* signals_ = worker->workerSignals();
    bool failed = false;
    QString failure;
    // With saving off there is nothing to write, so it starts true and does not turn the exit code
    // into a failure.
    bool saved = !auto_save;
    IvlResult result;
    IvlRunSession session(console);
    session.beginRun(QDateTime::currentDateTimeUtc());
    QObject::connect(signals_, &WorkerSignals::message,
                     [&](const QString& text) { console.printMessage(text); });
    QObject::connect(signals_, &WorkerSignals::error, [&](const QString& text) {
        // Printed as an ordinary message, so errorCount() does not see it; `failed` carries the
        // failure into the exit code instead.
        console.printMessage(text);
        failed = true;
        failure = text;
    });
    QObject::connect(signals_, &WorkerSignals::result, [&](const QVariant& value) {
        result = value.value<IvlResult>();
        session.endRun(failed ? RunRecord::State::Failed : RunRecord::State::Completed,
                       QDateTime::currentDateTimeUtc());
        // Unlike the tab, a stopped run is saved too: a headless run has no "Save Data".
        if (auto_save) {
            session.saveData(result, plan.save, plan, [&](const IvlRunSession::Outcome& outcome) {
                saved = outcome.saved;
                if (!saved && !outcome.unwritten.isEmpty())
                    console.printError(QStringLiteral("Not written: the data of pixel(s) %1 and "
                                                      "the settings file; the measured points "
                                                      "are lost when the program ends.")
                                           .arg(pixelList(outcome.unwritten)));
            });
            // The save's messages come before "Measurement finished".
            session.finish();
        }
    });
    // Points done of all points and the time left at the measured pace.
    IvlProgress progress(IvlProgress::totalPoints(plan));
    QElapsedTimer clock;
    QObject::connect(signals_, &WorkerSignals::point, [&] {
        progress.pointDone(clock.elapsed() / 1000.0);
        console.setProgress(progress.figures().text);
    });

    console.printMessage(QStringLiteral("Measurement started"));
    // Started before the worker, because elapsed() of a timer that was never started is undefined
    // and the first point reads it.
    clock.start();
    const bool stopped = runWorker(worker, engine, console);
    // In the closing message a stop outranks a failure: with both set the run is reported as
    // Stopped, though `failed` still goes into the exit code.
    console.clearProgress();
    // As the tab says it: only a completed run "finished".
    console.printMessage(runEndMessage(stopped  ? RunEnd::Stopped
                                       : failed ? RunEnd::Failed
                                                : RunEnd::Completed,
                                       failure));
    // Complete: every pixel swept over the whole voltage list (and back with hysteresis).
    const qsizetype points = IvlProgress::pointsPerPixel(plan);
    // With 4 pixels of 101 points each, a series cut off at 60 points or a result of 3 pixels
    // makes this false; an empty result does so too as long as pixels were selected.
    bool complete = result.size() == plan.device.pixels.size();
    for (const PixelSeries& s : result)
        complete = complete && s.series.size() == points;
    return exitCode({complete, stopped, failed || !saved || console.errorCount() > 0,
                     engine.rules().outputMayBeOn()},
                    console);
}

int runLifetime(const SettingDict& panel_settings, Console& console, bool resume,
                double reconnect_minutes, std::optional<qint64> number) {
    LifetimePlan plan(panel_settings);
    LifetimeRunSession session(console);
    std::optional<RunRecord> resumed;
    if (resume) {
        // The run that the profile's save folder and label name, with its own settings.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const LifetimeRunKeeper::Found found =
            LifetimeRunKeeper::findResumable(plan.save, now, number);
        if (!found.record) {
            console.printError(found.choices.isEmpty()
                                   ? found.refusal
                                   : found.refusal +
                                         QStringLiteral(" Choose one with --number N."));
            return kRefused;
        }
        if (found.ended) {
            // Nothing is left to measure: the run's end is written from its files.
            const LifetimeRunKeeper::Completion completion = LifetimeRunKeeper::complete(found);
            for (const QString& note : completion.notes)
                console.printMessage(note);
            if (!completion.error.isEmpty()) {
                console.printError(completion.error);
                return kFailed;
            }
            console.printMessage(completion.done);
            return kCompleted;
        }
        // Taken before `plan` is overwritten: the instrument may be reached at another address
        // now, while the other settings come from the record.
        const QString address = plan.system.address;
        plan = LifetimePlan(LifetimeRunKeeper::runSettings(*found.record, address));
        // Checked as a saving run whatever auto_save says, since a continued run has data files to
        // append to.
        if (!startAccepted(plan, true, console))
            return kRefused;
        session.continueRun(*found.record, found.path, address, now);
        resumed = found.record;
    }
    const bool auto_save = resume || plan.save.auto_save;
    // A new run takes the sweep of its I-V snapshots from their profile now; a continued run has
    // it in its record.
    if (!resume) {
        // Filled in on a copy of the settings, and the plan rebuilt from it, so that the start
        // check, the data files and the engine below work with the same sweep.
        SettingDict settings = plan.record;
        if (const std::optional<QString> message = resolveSnapshotSweep(settings)) {
            console.printError(*message);
            return kRefused;
        }
        plan = LifetimePlan(settings);
    }
    // The check precedes the creation of files, so a start refused here leaves none behind. A
    // resumed run passed its check above and has its files already.
    if (!resume && !startAccepted(plan, auto_save, console))
        return kRefused;
    if (!resume && auto_save && !session.createDataFiles(plan))
        return kRefused;
    if (!auto_save)
        console.note(QStringLiteral("Automatic saving is off (SAVE.auto_save=0): no files will "
                                    "be written."));
    session.beginRun(
        plan, auto_save ? LifetimeRunSession::Keep::Folder : LifetimeRunSession::Keep::Nothing,
        QDateTime::currentDateTimeUtc());

    LifeMeasurement engine;
    engine.setReconnectWindow(reconnect_minutes * 60.0);
    auto* worker = measurementWorker(engine, plan);
    WorkerSignals* signals_ = worker->workerSignals();
    bool failed = false;
    QString failure;
    bool completed = false;
    int cycles = 0;
    LifetimeProgress progress(QDateTime(), plan.durationSeconds());
    if (resumed) {
        // The earlier rows are handed over as a function with its own copy of the record, so they
        // are fetched when the engine calls it and not here.
        engine.resumeFrom(
            resumed->origin_utc,
            [record = *resumed] { return LifetimeRunKeeper::earlierRows(record); },
            resumed->dataFilePaths());
        progress.setOrigin(resumed->origin_utc);
    }
    const auto showProgress = [&] {
        QString line = QStringLiteral("cycle %1 | %2")
                           .arg(cycles)
                           .arg(progress.figures(QDateTime::currentDateTimeUtc()).text);
        if (const qsizetype waiting = session.waitingRows())
            line += QStringLiteral(" | %1 rows waiting to be written").arg(waiting);
        console.setProgress(line);
    };
    QObject::connect(signals_, &WorkerSignals::message,
                     [&](const QString& text) { console.printMessage(text); });
    QObject::connect(signals_, &WorkerSignals::error, [&](const QString& text) {
        console.printMessage(text);
        failed = true;
        failure = text;
    });
    QObject::connect(signals_, &WorkerSignals::lifetimeHeader,
                     [&](const LifetimeRunHeader& header) {
                         progress.setOrigin(header.origin_utc);
                         session.setOrigin(header.origin_utc);
                     });
    QObject::connect(signals_, &WorkerSignals::cycle, [&](const CycleRecord& cycle) {
        // Counted from 0 in this process, so the progress line of a resumed run does not include
        // the cycles made before the interruption.
        ++cycles;
        session.addCycle(cycle);
        showProgress();
    });
    QObject::connect(signals_, &WorkerSignals::lifetimeSnapshot,
                     [&](const SnapshotRecord& snapshot) { session.addSnapshot(snapshot); });
    QObject::connect(signals_, &WorkerSignals::result,
                     [&](const QVariant& value) { completed = value.toBool(); });

    console.printMessage(QStringLiteral("Measurement started"));
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, showProgress);
    // Between cycles no cycle signal redraws the line, so the ticker keeps its times moving;
    // without a terminal there is no line to redraw.
    if (console.hasProgress()) {
        ticker.start(1000);
        showProgress();
    }
    const bool stopped = runWorker(worker, engine, console);
    ticker.stop();
    console.clearProgress();
    // The last writes are made on the session's writer; their reports arrive meanwhile.
    QEventLoop writes;
    bool all_written = true;
    bool summary_written = true;
    // `completed` is tested before `stopped`, so a stop that comes after the last measurement does
    // not turn a completed run into a stopped one.
    session.endRun(completed ? LifetimeRunKeeper::End::Completed
                   : stopped ? LifetimeRunKeeper::End::Stopped
                             : LifetimeRunKeeper::End::Failed,
                   [&](qsizetype waiting) {
                       all_written = waiting == 0;
                       if (!all_written)
                           console.printError(
                               QStringLiteral("Not written: %1 rows of the last cycles could not "
                                              "be added to the data files in %2.")
                                   .arg(waiting)
                                   .arg(session.directory()));
                       // A summary that cannot be written is reported (and fails the exit code)
                       // but does not take back what the data files hold.
                       session.endSummary([&](bool final) {
                           summary_written = final;
                           writes.quit();
                       });
                   });
    // Returns once endSummary's callback has called quit, so all_written and summary_written hold
    // their final values below.
    writes.exec();
    if (auto_save && all_written)
        console.printMessage(QStringLiteral("Data saved to %1").arg(session.directory()));
    // The exit code follows what is on disk at the end: writes that failed for a while and
    // then went through (a disk full, then space again) leave nothing missing.
    const bool missing = auto_save && (!all_written || !summary_written ||
                                       (!resume && session.settingsFile().isEmpty()));
    if (auto_save && !missing && console.errorCount() > 0)
        console.printMessage(QStringLiteral("Writing was delayed, but every file of the run is "
                                            "complete in %1.")
                                 .arg(session.directory()));
    console.printMessage(runEndMessage(completed ? RunEnd::Completed
                                       : stopped ? RunEnd::Stopped
                                                 : RunEnd::Failed,
                                       engine.failure().isEmpty() ? failure : engine.failure()));
    // errorCount() is left out, unlike in runIvl, where one error-colour message is enough to fail
    // the run; `missing` takes its place.
    return exitCode({completed, stopped, failed || missing, engine.rules().outputMayBeOn()},
                    console);
}

} // namespace lucivolt::run
