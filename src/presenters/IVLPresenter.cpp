#include "presenters/IVLPresenter.h"

#include "files/ProfileFiles.h"
#include "files/SaveSequences.h"
#include "models/IVLMeasurement.h"
#include "models/Worker.h"
#include "views/IVLView.h"

#include <QThreadPool>

namespace lucivolt {

IVLPresenter::IVLPresenter(IVLView* view, IVLMeasurement* model, QThreadPool* thread_pool,
                           Dialogs& dialogs, QObject* parent)
    : QObject(parent), m_view(view), m_model(model), m_pool(thread_pool), m_dialogs(dialogs),
      m_profiles(*this, dialogs, SettingsTab::Ivl,
                 QStringLiteral("Error, could not delete profile.")) {
    registerMeasurementMetaTypes();
    findSettingsProfiles();

    connect(m_view, &IVLView::start_signal, this, &IVLPresenter::startMeasurement);
    connect(m_view, &IVLView::stop_signal, this, &IVLPresenter::stopMeasurement);
    connect(m_view, &IVLView::refresh_signal, this, &IVLPresenter::getDeviceAddresses);
    connect(m_view, &IVLView::profile_signal, this, &IVLPresenter::loadSettings);
    connect(m_view, &IVLView::profile_save_signal, this, &IVLPresenter::getProfileName);
    connect(m_view, &IVLView::delete_signal, this, &IVLPresenter::deleteProfile);
    connect(m_view, &IVLView::directory_signal, this, &IVLPresenter::updateDirectory);
    connect(m_view, &IVLView::data_save_signal, this, &IVLPresenter::saveData);
    connect(m_view, &IVLView::address_signal, this, &IVLPresenter::getRiserID);
    connect(m_view, &IVLView::axis_signal, this, &IVLPresenter::plottingChanged);

    loadSettings(QString::fromLatin1(kDefaultProfile));
}

void IVLPresenter::setEnabled(bool enabled) {
    m_view->enableUI(enabled);
}

void IVLPresenter::startMeasurement() {
    m_stop = false;
    m_result.clear();
    emit saved_signal();
    emit start_signal();

    const SettingDict settings = m_view->getSettings();
    if (settings.value(QStringLiteral("SAVE"), QStringLiteral("auto_save")).toInt() != 0) {
        if (const auto message = checkSaveFields(settings)) {
            printError(*message);
            emit finish_signal();
            return;
        }
    }
    m_view->resetPlot(
        settings.value(QStringLiteral("DEVICE"), QStringLiteral("pixel_list")).value<QList<int>>(),
        settings.value(QStringLiteral("IVL"), QStringLiteral("meas_light")).toInt() != 0);
    saveSettings(QString::fromLatin1(kDefaultProfile));

    auto* worker = measurementWorker(*m_model, settings);
    WorkerSignals* signals_ = worker->workerSignals();
    connect(signals_, &WorkerSignals::message, this, &IVLPresenter::printMessage);
    connect(signals_, &WorkerSignals::error, this, &IVLPresenter::printMessage);
    connect(signals_, &WorkerSignals::next_signal, this, &IVLPresenter::addCurve);
    connect(signals_, &WorkerSignals::measdata, m_view,
            [view = m_view](const QVariant& data) { view->plotData(data.value<Series>()); });
    connect(signals_, &WorkerSignals::result, this, &IVLPresenter::getResult);
    connect(signals_, &WorkerSignals::finished, this, &IVLPresenter::measurementFinished);

    printMessage(QStringLiteral("Measurement started"));
    m_pool->start(worker);
}

void IVLPresenter::stopMeasurement() {
    m_stop = true;
    m_model->setStop();
}

void IVLPresenter::getResult(const QVariant& value) {
    m_result = value.value<IvlResult>();
    const SettingDict settings = m_view->getSettings();
    const bool autoSave =
        settings.value(QStringLiteral("SAVE"), QStringLiteral("auto_save")).toInt() != 0;
    if (autoSave && !m_stop)
        saveData();
    else if (!autoSave && !m_result.isEmpty())
        emit unsaved_signal();
}

void IVLPresenter::measurementFinished() {
    emit finish_signal();
    printMessage(QStringLiteral("Measurement finished"));
}

void IVLPresenter::getDeviceAddresses() {
    emit refresh_signal();
}

void IVLPresenter::setDeviceAddresses(const FindDevices::DeviceDict& device_dict) {
    QStringList addresses;
    for (const auto& device : device_dict)
        addresses.append(device.address);
    m_view->setAddresses(addresses);
}

void IVLPresenter::getRiserID(const QString& address) {
    emit riser_signal(address);
}

void IVLPresenter::setRiserID(int riser_id) {
    m_view->setRiserPixels(riser_id);
}

// The message area takes markup; what the presenter shows is plain text, so it is escaped
// ("cannot contain \ / : * ? \" < > |" must keep its "<" and ">").
void IVLPresenter::printMessage(const QString& text) {
    m_view->printMessage(text.toHtmlEscaped());
}

void IVLPresenter::printError(const QString& text) {
    m_view->printError(text.toHtmlEscaped());
}

void IVLPresenter::addCurve(const QString& pixel) {
    m_view->addCurve(pixel);
}

void IVLPresenter::updateDirectory(const QString& directory) {
    const QString chosen = m_dialogs.getExistingDirectory(
        dialogParent(), QStringLiteral("Select Directory"), directory);
    if (!chosen.isEmpty())
        m_view->setDirectory(chosen);
}

std::optional<QString> IVLPresenter::checkSaveFields(const SettingDict& settings) const {
    return lucivolt::checkSaveFields(settings);
}

void IVLPresenter::saveData() {
    IvlSave save(*this);
    save.saveData(m_result, m_view->getSettings(), m_model->setting_dict());
}

void IVLPresenter::saveMeasurementSettings(const SettingDict& settings) {
    IvlSave save(*this);
    save.saveMeasurementSettings(settings, m_model->setting_dict());
}

void IVLPresenter::dataSaved() {
    emit saved_signal();
}

bool IVLPresenter::getStatus() const {
    return m_pool->activeThreadCount() > 0;
}

void IVLPresenter::waitForDone() {
    m_pool->waitForDone();
}

void IVLPresenter::plottingChanged() {
    if (!m_result.isEmpty())
        m_view->changePlottedData(m_result);
}

SettingDict IVLPresenter::profileSettings() {
    return m_view->getSettings();
}

void IVLPresenter::applyProfile(const StoredProfile& profile) {
    m_view->setSettings(profile);
}

void IVLPresenter::showProfiles(const QStringList& names, const QString& name) {
    m_view->setProfiles(names, name);
}

QWidget* IVLPresenter::dialogParent() {
    return m_view ? m_view->window() : nullptr;
}

} // namespace lucivolt
