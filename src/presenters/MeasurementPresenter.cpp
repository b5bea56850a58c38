/*
 * Carries a measurement tab from the start button to the closing message and passes the view's
 * other signals to the profile operations or on to listeners. A start goes through startRun, which
 * runs the checks and the subclass hooks, connects the worker's signals and hands the worker to
 * the pool. The run ends in measurementFinished, at once or, after holdEnd, when releaseEnd is
 * called. m_running, m_stop and m_failure describe the current run and are set up again for each
 * accepted start.
 */
#include "presenters/MeasurementPresenter.h"

#include "files/FreeSpace.h"
#include "files/ProfileFiles.h"
#include "files/SaveSequences.h"
#include "models/RunProgress.h"
#include "models/Worker.h"
#include "runs/StartCheck.h"
#include "views/MeasurementView.h"

#include <QThreadPool>
#include <utility>

namespace lucivolt {

// ProfileOperations only stores the reference to its host while it is constructed, so *this can be
// passed before the subclass exists. Calls back into the host begin with start().
MeasurementPresenter::MeasurementPresenter(MeasurementView* view, SettingsTab tab,
                                           QThreadPool* thread_pool, Dialogs& dialogs,
                                           const QString& refused_deletion,
                                           WorkerFactory make_worker, std::function<void()> stop,
                                           QObject* parent)
    : QObject(parent), m_view(view), m_pool(thread_pool), m_dialogs(dialogs), m_tab(tab),
      m_profiles(*this, dialogs, tab, refused_deletion), m_make_worker(std::move(make_worker)),
      m_stop_engine(std::move(stop)) {
    registerMeasurementMetaTypes();
}

void MeasurementPresenter::start() {
    // Comes before loadSettings below: when no profile is listed, this writes the default one,
    // which the load then reads.
    findSettingsProfiles();
    connect(m_view, &MeasurementView::start_signal, this, &MeasurementPresenter::startMeasurement);
    connect(m_view, &MeasurementView::stop_signal, this, &MeasurementPresenter::stopMeasurement);
    connect(m_view, &MeasurementView::escape_signal, this, &MeasurementPresenter::askToAbort);
    connect(m_view, &MeasurementView::refresh_signal, this,
            &MeasurementPresenter::getDeviceAddresses);
    connect(m_view, &MeasurementView::profile_signal, this, &MeasurementPresenter::loadSettings);
    connect(m_view, &MeasurementView::profile_save_signal, this,
            &MeasurementPresenter::getProfileName);
    connect(m_view, &MeasurementView::delete_signal, this, &MeasurementPresenter::deleteProfile);
    connect(m_view, &MeasurementView::directory_signal, this,
            &MeasurementPresenter::updateDirectory);
    connect(m_view, &MeasurementView::data_save_signal, this, &MeasurementPresenter::saveData);
    connect(m_view, &MeasurementView::address_signal, this, &MeasurementPresenter::getRiserID);
    loadSettings(QString::fromLatin1(kDefaultProfile));
}

void MeasurementPresenter::setEnabled(bool enabled) {
    m_view->enableUI(enabled);
}

bool MeasurementPresenter::autoSaveOn(const SettingDict& settings) {
    return SavePlan(settings).auto_save;
}

// The plan's type selects the check that runs; a tab other than Ivl is checked as a lifetime run.
std::optional<QString> MeasurementPresenter::checkStart(const SettingDict& settings) const {
    const bool auto_save = autoSaveOn(settings);
    if (m_tab == SettingsTab::Ivl)
        return startRefusal(IvlPlan(settings), auto_save);
    return startRefusal(LifetimePlan(settings), auto_save);
}

void MeasurementPresenter::startMeasurement() {
    emit start_signal();
    const SettingDict settings = m_view->getSettings();
    if (lastUsedBeforeCheck())
        saveSettings(QString::fromLatin1(kDefaultProfile));
    startRun(settings, true);
}

void MeasurementPresenter::startRun(const SettingDict& requested, bool from_panels) {
    // startMeasurement has already emitted start_signal for a start from the panels, so it is
    // emitted here only for the others.
    if (!from_panels)
        emit start_signal();
    // Each refusal answers the start_signal with a finish_signal, so listeners that reacted to the
    // start are released again.
    const auto refuse = [this] { emit finish_signal(); };

    // Everything that can refuse the start comes before anything is cleared.
    SettingDict settings = requested;
    // The hook may add to the local copy, and that completed copy is what gets checked, kept in
    // m_run_settings and given to the worker.
    if (const std::optional<QString> message = completeRunSettings(settings)) {
        printError(*message);
        return refuse();
    }
    if (const std::optional<QString> message = checkStart(settings)) {
        printError(*message);
        return refuse();
    }
    // Asked after the checks, so the user does not agree to lose data for a start that is then
    // refused.
    if (m_unsaved &&
        !m_dialogs.askYesNo(dialogParent(), QStringLiteral("Unsaved Data"),
                            QStringLiteral("There is unsaved data, start a new measurement "
                                           "anyway?")))
        return refuse();
    // The last point at which the start can be refused; the earlier data are dropped right after
    // it.
    if (!prepareRun(settings))
        return refuse();

    discardData();
    setUnsaved(false);
    // A stop flag left from the previous run would make this one count as stopped and would
    // silence askToAbort.
    m_stop = false;
    m_run_settings = settings;
    if (from_panels && !lastUsedBeforeCheck())
        saveSettings(QString::fromLatin1(kDefaultProfile));

    Worker* worker = m_make_worker(settings);
    WorkerSignals* signals_ = worker->workerSignals();
    connect(signals_, &WorkerSignals::message, this, &MeasurementPresenter::printMessage);
    connect(signals_, &WorkerSignals::error, this, &MeasurementPresenter::printMessage);
    // Emptied for each run, because runEnd takes any text left here as a failure. An error signal
    // both shows its text and stores it; with several errors the last one is kept.
    m_failure.clear();
    connect(signals_, &WorkerSignals::error, this,
            [this](const QString& text) { m_failure = text; });
    m_view->setPixelArea(devicePlan(settings).pixel_area);
    beginRun(settings, signals_);
    // Connected after beginRun, so a slot the subclass attached to the same signal there runs
    // first and can still call holdEnd before the end is handled.
    connect(signals_, &WorkerSignals::finished, this, &MeasurementPresenter::measurementFinished);

    m_running = true;
    m_view->enableAbort(true);
    m_view->clearProgress();
    printMessage(QStringLiteral("Measurement started"));
    // Connections and flags are in place by now, since the worker may begin at once. The pool owns
    // it from here, so it must not be touched afterwards.
    m_pool->start(worker);
}

void MeasurementPresenter::stopMeasurement() {
    // Set before the engine is told, so a run that ends during the call is already known as
    // stopped.
    m_stop = true;
    m_stop_engine();
}

void MeasurementPresenter::askToAbort() {
    // A second Esc after a stop was requested asks nothing.
    if (!m_running || m_stop)
        return;
    if (m_dialogs.askYesNo(dialogParent(), QStringLiteral("Abort?"),
                           QStringLiteral("Abort the running measurement?")))
        stopMeasurement();
}

void MeasurementPresenter::measurementFinished() {
    // While the end is held, the signal is only remembered and m_running stays true, so
    // getStatus() keeps reporting an active run.
    if (m_end_held) {
        m_finished_waiting = true;
        return;
    }
    m_running = false;
    m_view->enableAbort(false);
    emit finish_signal();
    // Has to precede runEnd(), failureReason() and keptText(), because a subclass may settle the
    // outcome only here. m_running is already false when finish_signal goes out, so its listeners
    // see an idle tab.
    endRun();
    // Only a completed run says "Measurement finished".
    const RunEnd end = runEnd();
    printMessage(
        runEndMessage(end, failureReason(), end == RunEnd::Stopped ? keptText() : QString()));
}

void MeasurementPresenter::holdEnd() {
    m_end_held = true;
    m_view->enableAbort(false);
}

void MeasurementPresenter::releaseEnd() {
    m_end_held = false;
    // The exchange clears the flag before the end is handled, so it is handled once. If the
    // finished signal has not arrived yet, nothing happens here and it is handled directly when it
    // comes.
    if (std::exchange(m_finished_waiting, false))
        measurementFinished();
}

// A stop outranks an error: a stopped run that also reported an error is Stopped, and the error
// makes it Failed only when no stop was requested.
RunEnd MeasurementPresenter::runEnd() const {
    if (!m_failure.isEmpty())
        return m_stop ? RunEnd::Stopped : RunEnd::Failed;
    return m_stop ? RunEnd::Stopped : RunEnd::Completed;
}

void MeasurementPresenter::getDeviceAddresses() {
    emit refresh_signal();
}

void MeasurementPresenter::showSearching() {
    m_view->showSearching();
}

// The two lists run in parallel: the label at an index belongs to the address at the same index.
void MeasurementPresenter::setDeviceAddresses(const FindDevices::DeviceDict& device_dict) {
    QStringList addresses, boards;
    for (const auto& device : device_dict) {
        addresses.append(device.address);
        boards.append(device.label);
    }
    m_view->setAddresses(addresses, boards);
    if (addresses.isEmpty())
        printMessage(QStringLiteral("No instrument found. Connect the instrument and switch it "
                                    "on, then click the refresh button beside \"System "
                                    "Address\" to search again."));
}

void MeasurementPresenter::getRiserID(const QString& address) {
    emit riser_signal(address);
}

void MeasurementPresenter::setRiserID(int riser_id) {
    m_view->setRiserPixels(riser_id);
}

// The message area takes markup; what the presenter shows is plain text, so it is escaped
// ("cannot contain \ / : * ? \" < > |" must keep its "<" and ">").
void MeasurementPresenter::printMessage(const QString& text) {
    m_view->printMessage(text.toHtmlEscaped());
}

void MeasurementPresenter::printError(const QString& text) {
    m_view->printError(text.toHtmlEscaped());
}

void MeasurementPresenter::updateDirectory(const QString& directory) {
    const QString chosen = m_dialogs.getExistingDirectory(
        dialogParent(), QStringLiteral("Select Directory"), directory);
    // An empty path means the chooser was cancelled, and the folder shown stays.
    if (!chosen.isEmpty())
        m_view->setDirectory(chosen);
}

std::optional<QString> MeasurementPresenter::checkSaveFields(const SettingDict& settings) const {
    // The qualifier picks the free function; without it the method would call itself without end.
    return lucivolt::checkSaveFields(settings);
}

// Emits on each call, even when the state does not change, so listeners must accept repeats.
void MeasurementPresenter::setUnsaved(bool unsaved) {
    m_unsaved = unsaved;
    if (unsaved)
        emit unsaved_signal();
    else
        emit saved_signal();
}

void MeasurementPresenter::dataSaved() {
    setUnsaved(false);
}

SettingDict MeasurementPresenter::profileSettings() {
    return m_view->getSettings();
}

void MeasurementPresenter::applyProfile(const StoredProfile& profile) {
    m_view->setSettings(profile);
}

void MeasurementPresenter::showProfiles(const QStringList& names, const QString& name) {
    m_view->setProfiles(names, name);
}

QWidget* MeasurementPresenter::dialogParent() {
    return m_view ? m_view->window() : nullptr;
}

} // namespace lucivolt
