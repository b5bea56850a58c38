#include "gui/DeviceSearch.h"

#include "core/Errors.h"
#include "gui/CrashLog.h"

#include <exception>
#include <optional>

namespace lucivolt {

DeviceSearch::DeviceSearch(QObject* parent) : QObject(parent) {
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("instrument search"));
}

DeviceSearch::~DeviceSearch() {
    cancel();
    // Results are handed over by calls queued to this object: none may be queued once it is
    // gone, so the worker must have ended first.
    m_worker.clear();
    m_worker.waitForDone();
}

void DeviceSearch::search() {
    m_search_stop.request_stop();
    m_search_stop = std::stop_source();
    const quint64 generation = ++m_search_generation;
    m_searching = true;
    m_worker.start([this, stop = m_search_stop.get_token(), generation] {
        if (stop.stop_requested())
            return;
        FindDevices::DeviceDict devices = FindDevices::findDevices(stop);
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, devices = std::move(devices)] {
                if (generation != m_search_generation)
                    return;
                m_searching = false;
                emit found(devices);
            },
            Qt::QueuedConnection);
    });
}

void DeviceSearch::lookUpRiser(const QString& address) {
    if (address == m_riser_address)
        return; // the lookup under way answers this request as well
    m_riser_stop.request_stop();
    m_riser_stop = std::stop_source();
    const quint64 generation = ++m_riser_generation;
    m_riser_address = address;
    m_worker.start([this, stop = m_riser_stop.get_token(), generation, address] {
        if (stop.stop_requested())
            return;
        std::optional<int> riser;
        QString failure;
        std::exception_ptr fault;
        try {
            riser = FindDevices::getSmartRiserID(address);
        } catch (const Failure& e) {
            failure = e.message();
        } catch (...) {
            fault = std::current_exception();
        }
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, address, riser, failure, fault] {
                if (generation != m_riser_generation)
                    return;
                m_riser_address.clear();
                if (fault) {
                    // Anything but a link or instrument failure is a fault of the program:
                    // logged and shown by the unhandled-failure handler; the window stays open.
                    reportUnhandledFailure(
                        fault, {QStringLiteral("MainWindow::getRiserID(\"%1\")").arg(address),
                                QStringLiteral("FindDevices::getSmartRiserID")});
                } else if (riser) {
                    emit riserFound(address, *riser);
                } else {
                    emit riserFailed(address, failure);
                }
            },
            Qt::QueuedConnection);
    });
}

void DeviceSearch::cancel() {
    m_search_stop.request_stop();
    ++m_search_generation;
    m_searching = false;
    m_riser_stop.request_stop();
    ++m_riser_generation;
    m_riser_address.clear();
}

} // namespace lucivolt
