#include "presenters/LifePresenter.h"

#include "files/ProfileFiles.h"
#include "models/LifeMeasurement.h"
#include "models/Worker.h"
#include "views/LifetimeView.h"

#include <QThreadPool>

namespace lucivolt {

LifePresenter::LifePresenter(LifetimeView* view, LifeMeasurement* model, QThreadPool* thread_pool,
                             Dialogs& dialogs, QObject* parent)
    : QObject(parent), m_view(view), m_model(model), m_pool(thread_pool), m_dialogs(dialogs),
      m_profiles(*this, dialogs, SettingsTab::Lifetime, QStringLiteral("Error deleting profile.")),
      m_save(*this) {
    registerMeasurementMetaTypes();
    findSettingsProfiles();

    connect(m_view, &LifetimeView::start_signal, this, &LifePresenter::startMeasurement);
    connect(m_view, &LifetimeView::stop_signal, this, &LifePresenter::stopMeasurement);
    connect(m_view, &LifetimeView::refresh_signal, this, &LifePresenter::getDeviceAddresses);
    connect(m_view, &LifetimeView::profile_signal, this, &LifePresenter::loadSettings);
    connect(m_view, &LifetimeView::profile_save_signal, this, &LifePresenter::getProfileName);
    connect(m_view, &LifetimeView::delete_signal, this, &LifePresenter::deleteProfile);
    connect(m_view, &LifetimeView::directory_signal, this, &LifePresenter::updateDirectory);
    connect(m_view, &LifetimeView::address_signal, this, &LifePresenter::getRiserID);

    m_auto_save = true;
    loadSettings(QString::fromLatin1(kDefaultProfile));
}

void LifePresenter::setEnabled(bool enabled) {
    m_view->enableUI(enabled);
}

void LifePresenter::startMeasurement() {
    emit start_signal();
    const SettingDict settings = m_view->getSettings();
    m_view->resetPlot(
        settings.value(QStringLiteral("DEVICE"), QStringLiteral("pixel_list")).value<QList<int>>());
    saveSettings(QString::fromLatin1(kDefaultProfile));

    bool mayStart = true;
    if (settings.value(QStringLiteral("SAVE"), QStringLiteral("auto_save")).toInt() != 0) {
        m_auto_save = true;
        mayStart = createDataFiles(settings);
    } else {
        m_auto_save = false;
    }
    m_view->changePlotAxes(settings);

    if (!mayStart) {
        emit finish_signal();
        return;
    }
    auto* worker = measurementWorker(*m_model, settings);
    WorkerSignals* signals_ = worker->workerSignals();
    connect(signals_, &WorkerSignals::message, this, &LifePresenter::printMessage);
    connect(signals_, &WorkerSignals::error, this, &LifePresenter::printMessage);
    connect(signals_, &WorkerSignals::measdata, this, &LifePresenter::getData);
    connect(signals_, &WorkerSignals::finished, this, &LifePresenter::measurementFinished);

    printMessage(QStringLiteral("Measurement started"));
    m_pool->start(worker);
}

void LifePresenter::stopMeasurement() {
    m_model->setStop();
}

void LifePresenter::measurementFinished() {
    emit finish_signal();
}

void LifePresenter::getDeviceAddresses() {
    emit refresh_signal();
}

void LifePresenter::setDeviceAddresses(const FindDevices::DeviceDict& device_dict) {
    QStringList addresses;
    for (const auto& device : device_dict)
        addresses.append(device.address);
    m_view->setAddresses(addresses);
}

void LifePresenter::getRiserID(const QString& address) {
    emit riser_signal(address);
}

void LifePresenter::setRiserID(int riser_id) {
    m_view->setRiserPixels(riser_id);
}

// The message area takes markup; what the presenter shows is plain text, so it is escaped
// ("cannot contain \ / : * ? \" < > |" must keep its "<" and ">").
void LifePresenter::printMessage(const QString& text) {
    m_view->printMessage(text.toHtmlEscaped());
}

void LifePresenter::printError(const QString& text) {
    m_view->printError(text.toHtmlEscaped());
}

void LifePresenter::getData(const QVariant& data) {
    const CycleRecord cycle = data.value<CycleRecord>();
    m_view->plotData(cycle);
    if (m_auto_save)
        saveData(cycle);
}

void LifePresenter::updateDirectory(const QString& directory) {
    const QString chosen = m_dialogs.getExistingDirectory(
        dialogParent(), QStringLiteral("Select Directory"), directory);
    if (!chosen.isEmpty())
        m_view->setDirectory(chosen);
}

std::optional<QString> LifePresenter::checkSaveFields(const SettingDict& settings) const {
    return lucivolt::checkSaveFields(settings);
}

bool LifePresenter::createDataFiles(const SettingDict& settings) {
    return m_save.createDataFiles(settings);
}

void LifePresenter::saveData(const CycleRecord& cycle) {
    m_save.saveData(cycle);
}

void LifePresenter::saveMeasurementSettings(const SettingDict& settings) {
    m_save.saveMeasurementSettings(settings);
}

bool LifePresenter::getStatus() const {
    return m_pool->activeThreadCount() > 0;
}

void LifePresenter::waitForDone() {
    m_pool->waitForDone();
}

SettingDict LifePresenter::profileSettings() {
    return m_view->getSettings();
}

void LifePresenter::applyProfile(const StoredProfile& profile) {
    m_view->setSettings(profile);
}

void LifePresenter::showProfiles(const QStringList& names, const QString& name) {
    m_view->setProfiles(names, name);
}

QWidget* LifePresenter::dialogParent() {
    return m_view ? m_view->window() : nullptr;
}

} // namespace lucivolt
