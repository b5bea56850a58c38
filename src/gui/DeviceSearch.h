#pragma once

#include "board/FindDevices.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <stop_token>

namespace lucivolt {

// Runs the instrument search and the riser lookups away from the user-interface thread, one
// after the other on a worker thread of its own (two of them at once would contend for the same
// serial ports), and hands their results back through queued signals.
//
// A newer request supersedes an older one of its kind: a new search asks the running one to
// stop and drops its result; a lookup of another address does the same to a pending lookup,
// while a lookup of the address already being looked up joins it. cancel() and destruction
// stop everything and deliver nothing more; destruction waits for the worker, which stops at
// its next exchange, so it waits at most about FindDevices::kExchangeLimit.
class DeviceSearch : public QObject {
    Q_OBJECT
public:
    explicit DeviceSearch(QObject* parent = nullptr);
    ~DeviceSearch() override;

    // Starts a search; `found` follows once it is done.
    void search();
    // Whether a search is running whose result will be delivered.
    bool searching() const { return m_searching; }
    // Starts a riser lookup of `address`; `riserFound` or `riserFailed` follows.
    void lookUpRiser(const QString& address);
    // Stops the search and the lookup; no result of either is delivered.
    void cancel();

signals:
    void found(const lucivolt::FindDevices::DeviceDict& devices);
    void riserFound(const QString& address, int riser_id);
    // The instrument could not be reached or failed; `message` says why.
    void riserFailed(const QString& address, const QString& message);

private:
    QThreadPool m_worker;
    std::stop_source m_search_stop;
    quint64 m_search_generation = 0;
    bool m_searching = false;
    std::stop_source m_riser_stop;
    quint64 m_riser_generation = 0;
    QString m_riser_address; // the lookup pending or running, empty when none
};

} // namespace lucivolt
