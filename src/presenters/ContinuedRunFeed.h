#pragma once

#include "core/Measure.h"
#include "files/LifetimeRows.h"
#include "files/RunRecord.h"

#include <QList>
#include <QObject>
#include <functional>

class QThread;

namespace lucivolt {

// The view's side of continuing an interrupted lifetime run: the rows already in the run's files
// are read back off the user-interface thread and handed to the view before any new cycle, so
// that the plot and the table show the whole run in time order. Cycles that arrive from the
// engine while the files are still being read wait here and follow them.
//
// Use: begin(files) when the continued run's header arrives (after the view was reset), then
// cycle() for
// every cycle the engine sends. `show` receives every cycle in order; `loaded` tells, once the
// files are read, the number of the last cycle in them (the engine's cycle numbers go on from
// it) and the files that could not be read.
class ContinuedRunFeed : public QObject {
    Q_OBJECT
public:
    using Show = std::function<void(const CycleRecord&)>;

    explicit ContinuedRunFeed(Show show, QObject* parent = nullptr);
    ~ContinuedRunFeed() override;

    // Starts reading the rows of a continued run's data files (from its header) on a thread of
    // its own. A read still under way is abandoned (its result dropped).
    void begin(const QList<PixelFile>& files);
    // A new cycle: shown at once, or after the earlier rows while they are being read.
    void cycle(const CycleRecord& record);
    // Whether the earlier rows are still being read.
    bool loading() const { return m_thread != nullptr; }
    // Drops what waits and any read under way (a fresh run starts).
    void reset();

signals:
    void loaded(int last_cycle, const QStringList& unreadable);

private:
    void finish(quint64 generation);

    Show m_show;
    QThread* m_thread = nullptr;
    EarlierCycles m_read; // written by the reading thread, taken once it has finished
    QList<CycleRecord> m_waiting;
    quint64 m_generation = 0;
};

} // namespace lucivolt
