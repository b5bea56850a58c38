#include "presenters/LifePresenter.h"

#include "files/ProfileFiles.h"
#include "files/SnapshotFiles.h"
#include "models/LifeMeasurement.h"
#include "models/Worker.h"
#include "views/LifetimeView.h"
#include "views/SettingEditors.h"
#include "views/SettingsView.h"

#include <QThread>
#include <memory>
#include <utility>

namespace lucivolt {

namespace {

// The figures as the view takes them.
QList<LifetimeFigureRow> figureRows(const QList<PixelFigures>& figures) {
    QList<LifetimeFigureRow> rows;
    for (const PixelFigures& p : figures) {
        const LifetimeFigures& f = p.figures;
        rows.append(
            {p.pixel, f.l0, f.crossing_h, f.lt50_projected_h, f.tau_h, f.beta, f.v0, f.dv_at});
    }
    return rows;
}

} // namespace

LifePresenter::LifePresenter(LifetimeView* view, LifeMeasurement* model, QThreadPool* thread_pool,
                             Dialogs& dialogs, QObject* parent)
    : MeasurementPresenter(
          view, SettingsTab::Lifetime, thread_pool, dialogs,
          QStringLiteral("Error deleting profile."),
          // The run takes the plan read as its start was prepared.
          [this, model](const SettingDict&) { return measurementWorker(*model, m_plan); },
          [model] { model->setStop(); }, parent),
      m_model(model), m_session(*this), m_tracker(view, model),
      m_plot_feed([this](const CycleRecord& cycle) { lifeView()->plotData(cycle); }) {
    // A continued run's figures are complete once the rows already in its files are read.
    m_session.summary().setSeededHandler([this] {
        lifeView()->showLifetimeFigures(figureRows(m_session.summary().analysis().figures()));
    });
    connect(&m_plot_feed, &ContinuedRunFeed::loaded, this,
            [this](int, const QStringList& unreadable) {
                if (!unreadable.isEmpty())
                    printError(QStringLiteral("Earlier rows not shown: %1 could not be read.")
                                   .arg(unreadable.join(QStringLiteral(", "))));
            });
    // "I-V Before and After" offers the I-V tab's profiles as they are when it opens.
    ProfileComboBox* iv_profiles = lifeView()->life_settings->iv_profile_box;
    const auto listIvProfiles = [iv_profiles] {
        iv_profiles->setProfiles(
            getConfigList(configPath(SettingsTab::Ivl)).value_or(QStringList()));
    };
    connect(iv_profiles, &ProfileComboBox::popup_signal, this, listIvProfiles);
    listIvProfiles();
    start();
}

LifePresenter::~LifePresenter() {
    // The offer's reading or completing touches only files and its own results: short, and
    // waited for so that it never reports to a presenter that is gone.
    if (QThread* thread = std::exchange(m_offer_thread, nullptr)) {
        thread->disconnect(this);
        thread->wait();
        delete thread;
    }
}

LifetimeView* LifePresenter::lifeView() const {
    return static_cast<LifetimeView*>(m_view);
}

std::optional<QString> LifePresenter::completeRunSettings(SettingDict& settings) {
    // A continued run keeps the snapshot sweep of its record.
    if (m_tracker.resuming())
        return std::nullopt;
    return resolveSnapshotSweep(settings);
}

bool LifePresenter::prepareRun(const SettingDict& settings) {
    m_plan = LifetimePlan(settings);
    // The data files come first: a start they refuse leaves the tab as it was.
    if (m_tracker.resuming()) {
        m_session.continueRun(*m_tracker.resumed(), m_tracker.resumedRecordPath(),
                              m_plan.system.address, QDateTime::currentDateTimeUtc());
        return true;
    }
    if (m_plan.save.auto_save)
        return m_session.createDataFiles(m_plan);
    return true;
}

void LifePresenter::discardData() {
    // The earlier run's files and waiting rows are replaced by the new run's: its data files
    // (prepareRun) or its holding files (beginRun).
}

void LifePresenter::beginRun(const SettingDict& settings, WorkerSignals* signals_) {
    // The plan read by prepareRun, which every start passes first.
    m_auto_save = m_plan.save.auto_save;
    m_session.beginRun(
        m_plan, m_auto_save ? LifetimeRunSession::Keep::Folder : LifetimeRunSession::Keep::Holding,
        QDateTime::currentDateTimeUtc());
    lifeView()->resetPlot(m_plan.device.pixels, m_plan.constantCurrent());
    lifeView()->changePlotAxes(settings);
    m_plot_feed.reset();
    connect(signals_, &WorkerSignals::lifetimeHeader, this,
            [this](const LifetimeRunHeader& header) {
                m_tracker.runStarted(header.origin_utc);
                m_session.setOrigin(header.origin_utc);
                // A continued run's plot shows the rows already in its files first.
                if (header.continued)
                    m_plot_feed.begin(header.continued_files);
            });
    connect(signals_, &WorkerSignals::cycle, this, &LifePresenter::getData);
    connect(signals_, &WorkerSignals::lifetimeSnapshot, this,
            [this](const SnapshotRecord& snapshot) { m_session.addSnapshot(snapshot); });
    // The run's end waits for its last writes: the run stays active meanwhile, and its closing
    // messages follow once the rows, the record and the summary are written (endRun).
    // (Connected before the end's own handling, so it comes first.)
    connect(signals_, &WorkerSignals::finished, this, [this] {
        holdEnd();
        m_session.endRun(m_tracker.end(stopRequested()), [this](qsizetype waiting) {
            m_waiting_at_end = waiting;
            m_session.endSummary([this](bool) { releaseEnd(); });
        });
    });
    m_tracker.begin(m_plan, signals_);
}

void LifePresenter::offThread(std::function<void()> work, std::function<void()> done) {
    m_offer_thread = QThread::create(std::move(work));
    connect(m_offer_thread, &QThread::finished, this, [this, done = std::move(done)] {
        std::exchange(m_offer_thread, nullptr)->deleteLater();
        done();
    });
    m_offer_thread->start();
}

void LifePresenter::offerResume() {
    // One offer at a time: a second call while one goes on adds nothing.
    if (m_offer_thread)
        return;
    const SettingDict panels = m_view->getSettings();
    auto runs = std::make_shared<QList<LifetimeRunKeeper::Found>>();
    offThread(
        [panels, runs] {
            *runs = LifetimeRunKeeper::findInterrupted(panels, QDateTime::currentDateTimeUtc());
        },
        [this, runs] { offerFound(*runs); });
}

void LifePresenter::offerFound(const QList<LifetimeRunKeeper::Found>& runs) {
    QList<LifetimeRunKeeper::Found> open;
    for (const LifetimeRunKeeper::Found& found : runs) {
        if (found.record)
            open.append(found);
        else if (found.interrupted)
            printError(found.refusal);
    }
    // A run started while the files were read: it is not interrupted by an offer.
    if (open.isEmpty() || getStatus()) {
        emit resumeOffered();
        return;
    }
    const QString title = QStringLiteral("Interrupted Run");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<LifetimeRunKeeper::Found> chosen;
    if (open.size() == 1) {
        // A run that ended is not continued: its completion is a plain question.
        const QString text = LifetimeRunKeeper::offerText(open.first(), now);
        if (open.first().ended ? m_dialogs.askYesNo(dialogParent(), title, text)
                               : m_dialogs.askContinue(dialogParent(), title, text))
            chosen = open.first();
    } else {
        QStringList items;
        for (const LifetimeRunKeeper::Found& found : open)
            items.append(LifetimeRunKeeper::choiceText(found, now));
        const std::optional<int> index = m_dialogs.chooseItem(
            dialogParent(), title,
            QStringLiteral("Several lifetime runs of '%1' were interrupted. Which one do you want "
                           "to continue?")
                .arg(open.first().record->device()),
            items);
        if (index && *index >= 0 && *index < open.size())
            chosen = open[*index];
    }
    if (!chosen || getStatus()) {
        emit resumeOffered();
        return;
    }
    if (chosen->ended) {
        completeEnded(*chosen);
        return;
    }
    // The run goes on with its own settings, its instrument included: the address box may list
    // another instrument first.
    m_tracker.setResume(*chosen->record, chosen->path);
    startRun(LifetimeRunKeeper::runSettings(*chosen->record, QString()), false);
    m_tracker.clearResume();
    emit resumeOffered();
}

void LifePresenter::completeEnded(const LifetimeRunKeeper::Found& found) {
    auto completion = std::make_shared<LifetimeRunKeeper::Completion>();
    offThread([found, completion] { *completion = LifetimeRunKeeper::complete(found); },
              [this, completion] {
                  for (const QString& note : completion->notes)
                      printMessage(note);
                  if (completion->error.isEmpty())
                      printMessage(completion->done);
                  else
                      printError(completion->error);
                  emit resumeOffered();
              });
}

void LifePresenter::getData(const CycleRecord& cycle) {
    m_plot_feed.cycle(cycle);
    m_session.addCycle(cycle);
    lifeView()->showLifetimeFigures(figureRows(m_session.summary().analysis().figures()));
    m_tracker.cycle();
}

void LifePresenter::endRun() {
    const qsizetype waiting = m_waiting_at_end;
    if (m_auto_save) {
        if (waiting > 0) {
            printError(QStringLiteral("%1 not written to %2 yet: use \"Save Data\" to write them.")
                           .arg(waiting == 1 ? QStringLiteral("1 row is")
                                             : QStringLiteral("%1 rows are").arg(waiting),
                                m_session.directory()));
            setUnsaved(true);
        } else {
            printMessage(QStringLiteral("Data saved to %1").arg(m_session.directory()));
        }
    } else if (m_session.rowsReceived() > 0) {
        printMessage(QStringLiteral("Data not saved: use \"Save Data\" to write them."));
        setUnsaved(true);
    }
}

QString LifePresenter::failureReason() const {
    const QString engine = m_model->failure();
    return engine.isEmpty() ? MeasurementPresenter::failureReason() : engine;
}

bool LifePresenter::createDataFiles(const SettingDict& settings) {
    return m_session.createDataFiles(LifetimePlan(settings));
}

void LifePresenter::saveData() {
    if (!hasUnsavedData()) {
        printError(QStringLiteral("No data to save."));
        return;
    }
    // The save is made on the session's writer; a second "Save Data" meanwhile adds nothing.
    if (m_saving)
        return;
    m_saving = true;
    const auto copies = [this, panels = m_view->getSettings()] {
        m_session.saveCopies(panels, [this](bool) { m_saving = false; });
    };
    if (!m_session.savesToFolder())
        return copies();
    m_session.retryWaiting([this, copies](bool written) {
        if (!written)
            return copies();
        m_saving = false;
        setUnsaved(false);
        printMessage(QStringLiteral("Data saved to %1").arg(m_session.directory()));
    });
}

void LifePresenter::saveMeasurementSettings(const SettingDict& settings) {
    m_session.saveMeasurementSettings(LifetimePlan(settings));
}

} // namespace lucivolt
