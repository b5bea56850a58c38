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
        rows.append({p.pixel, f.l0, f.crossing_h, f.lt50_projected_h, f.tau_h, f.beta});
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
      m_model(model), m_save(*this), m_summary(*this), m_tracker(view, model, *this) {
    // A continued run's figures are complete once the rows already in its files are read.
    m_summary.setSeededHandler(
        [this] { lifeView()->showLifetimeFigures(figureRows(m_summary.analysis().figures())); });
    start();
}

LifetimeView* LifePresenter::lifeView() const {
    return static_cast<LifetimeView*>(m_view);
}

bool LifePresenter::prepareRun(const SettingDict& settings) {
    // The data files come first: a start they refuse leaves the tab as it was.
    if (m_tracker.resuming()) {
        m_tracker.continueFiles(m_save, settings);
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
    if (!m_auto_save)
        m_save.createHoldingFiles(settings);
    m_summary.beginRun(settings, m_save);
    lifeView()->resetPlot(
        settings.value(QStringLiteral("DEVICE"), QStringLiteral("pixel_list")).value<QList<int>>());
    lifeView()->changePlotAxes(settings);
    connect(signals_, &WorkerSignals::measdata, this, &LifePresenter::getData);
    m_tracker.begin(m_save, settings, m_auto_save, signals_);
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
    lifeView()->plotData(cycle);
    saveData(cycle);
    m_summary.addCycle(cycle);
    lifeView()->showLifetimeFigures(figureRows(m_summary.analysis().figures()));
    m_tracker.cycle();
}

void LifePresenter::endRun() {
    m_tracker.end(stopRequested());
    m_save.retryWaiting();
    m_summary.endRun();
    if (m_auto_save) {
        const qsizetype waiting = m_save.waitingRows();
        if (waiting > 0) {
            printError(QStringLiteral("%1 not written to %2 yet: use \"Save Data\" to write them.")
                           .arg(waiting == 1 ? QStringLiteral("1 row is")
                                             : QStringLiteral("%1 rows are").arg(waiting),
                                m_save.directory()));
            setUnsaved(true);
        } else {
            printMessage(QStringLiteral("Data saved to %1").arg(m_save.directory()));
        }
    } else if (m_save.rowsReceived() > 0) {
        printMessage(QStringLiteral("Data not saved: use \"Save Data\" to write them."));
        setUnsaved(true);
    }
}

QString LifePresenter::failureReason() const {
    const QString engine = m_model->failure();
    return engine.isEmpty() ? MeasurementPresenter::failureReason() : engine;
}

bool LifePresenter::createDataFiles(const SettingDict& settings) {
    return m_save.createDataFiles(settings);
}

void LifePresenter::saveData(const CycleRecord& cycle) {
    m_save.saveData(cycle);
}

void LifePresenter::saveData() {
    if (!hasUnsavedData()) {
        printError(QStringLiteral("No data to save."));
        return;
    }
    if (m_save.savesToFolder() && m_save.retryWaiting()) {
        setUnsaved(false);
        printMessage(QStringLiteral("Data saved to %1").arg(m_save.directory()));
        return;
    }
    const SettingDict panel_settings = m_view->getSettings();
    if (m_save.saveCopies(panel_settings))
        m_summary.saveCopy(m_save);
}

void LifePresenter::saveMeasurementSettings(const SettingDict& settings) {
    m_save.saveMeasurementSettings(settings);
}

} // namespace lucivolt
