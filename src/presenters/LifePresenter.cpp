#include "presenters/LifePresenter.h"

#include "models/LifeMeasurement.h"
#include "models/Worker.h"
#include "views/LifetimeView.h"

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
          [model](const SettingDict& settings) { return measurementWorker(*model, settings); },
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
                                   .arg(unreadable.join(QStringLiteral(", ")))
                                   .toHtmlEscaped());
            });
    start();
}

LifetimeView* LifePresenter::lifeView() const {
    return static_cast<LifetimeView*>(m_view);
}

bool LifePresenter::prepareRun(const SettingDict& settings) {
    // The data files come first: a start they refuse leaves the tab as it was.
    if (m_tracker.resuming()) {
        m_session.continueRun(
            *m_tracker.resumed(),
            settings.value(QStringLiteral("SYSTEM"), QStringLiteral("address")).toString(),
            QDateTime::currentDateTimeUtc());
        return true;
    }
    if (autoSaveOn(settings))
        return createDataFiles(settings);
    return true;
}

void LifePresenter::discardData() {
    // The earlier run's files and waiting rows are replaced by the new run's: its data files
    // (prepareRun) or its holding files (beginRun).
}

void LifePresenter::beginRun(const SettingDict& settings, WorkerSignals* signals_) {
    m_auto_save = autoSaveOn(settings);
    m_session.beginRun(settings,
                       m_auto_save ? LifetimeRunSession::Keep::Folder
                                   : LifetimeRunSession::Keep::Holding,
                       QDateTime::currentDateTimeUtc());
    lifeView()->resetPlot(
        settings.value(QStringLiteral("DEVICE"), QStringLiteral("pixel_list")).value<QList<int>>(),
        constantCurrentDrive(settings));
    lifeView()->changePlotAxes(settings);
    if (m_tracker.resuming())
        m_plot_feed.begin(*m_tracker.resumed());
    else
        m_plot_feed.reset();
    connect(signals_, &WorkerSignals::lifetimeHeader, this,
            [this](const LifetimeRunHeader& header) {
                m_tracker.runStarted(header.origin_utc);
                m_session.setOrigin(header.origin_utc);
            });
    connect(signals_, &WorkerSignals::measdata, this, &LifePresenter::getData);
    m_tracker.begin(settings, signals_);
}

void LifePresenter::offerResume() {
    const std::optional<RunRecord> record = m_tracker.interruptedRun(m_view->getSettings());
    if (!record || getStatus() ||
        !m_dialogs.askContinue(
            dialogParent(), QStringLiteral("Interrupted Run"),
            LifetimeRunKeeper::offerText(*record, QDateTime::currentDateTimeUtc())))
        return;
    // The run goes on with its own settings, its instrument included: the address box may list
    // another instrument first.
    m_tracker.setResume(*record);
    startRun(LifetimeRunKeeper::runSettings(*record, QString()), false);
    m_tracker.clearResume();
}

void LifePresenter::getData(const QVariant& data) {
    const CycleRecord cycle = data.value<CycleRecord>();
    m_plot_feed.cycle(cycle);
    m_session.addCycle(cycle);
    lifeView()->showLifetimeFigures(figureRows(m_session.summary().analysis().figures()));
    m_tracker.cycle();
}

void LifePresenter::endRun() {
    const qsizetype waiting = m_session.endRun(m_tracker.end(stopRequested()));
    m_session.endSummary();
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
    return m_session.createDataFiles(settings);
}

void LifePresenter::saveData() {
    if (!hasUnsavedData()) {
        printError(QStringLiteral("No data to save."));
        return;
    }
    if (m_session.savesToFolder() && m_session.retryWaiting()) {
        setUnsaved(false);
        printMessage(QStringLiteral("Data saved to %1").arg(m_session.directory()));
        return;
    }
    m_session.saveCopies(m_view->getSettings());
}

void LifePresenter::saveMeasurementSettings(const SettingDict& settings) {
    m_session.saveMeasurementSettings(settings);
}

} // namespace lucivolt
