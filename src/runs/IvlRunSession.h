#pragma once

#include "core/Measure.h"
#include "core/RunPlan.h"
#include "files/MessageSink.h"
#include "files/RunRecord.h"
#include "runs/ForwardingSink.h"
#include "runs/WriterThread.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <functional>

namespace lucivolt {

// What one I-V run keeps beside the engine, for the window and the headless runner alike: the
// facts of its run record (start, end, how it ended) and the saves of its result. A save copies
// the result and writes its data files, settings file and run record on a writer thread of the
// session's own, so that the thread that asks (the user-interface thread) never waits for the
// disk; saves run one after the other, in the order asked. What a save reports, and its
// outcome, reach the sink and the caller on the session's thread, in order.
class IvlRunSession {
public:
    struct Outcome {
        bool saved = false;   // the data files were written
        QList<int> unwritten; // pixels whose data files were not
    };
    using Done = std::function<void(const Outcome&)>;

    explicit IvlRunSession(MessageSink& sink);
    // Lets the saves asked for finish: nothing measured is dropped on the way out.
    ~IvlRunSession();
    IvlRunSession(const IvlRunSession&) = delete;
    IvlRunSession& operator=(const IvlRunSession&) = delete;

    void beginRun(const QDateTime& start_utc);
    void endRun(RunRecord::State state, const QDateTime& end_utc);

    // Saves `result` into the folder and under the label of `target`; the settings file and the
    // run record tell of `run`. `done` follows the save's messages.
    void saveData(const IvlResult& result, const SavePlan& target, const IvlPlan& run,
                  Done done = {});
    // Writes the I-V settings file of `run` in "{directory}/Settings" of `target`.
    void saveMeasurementSettings(const SavePlan& target, const IvlPlan& run);

    // Waits for the saves asked for and passes on what they reported (the headless runner,
    // which has no window to keep responsive).
    void finish();

private:
    QObject m_context; // on the session's thread: where the writer's reports are delivered
    ForwardingSink m_forward;
    IvlRunFacts m_facts;
    WriterThread m_writer; // last: gone (its saves done) before what they report through
};

} // namespace lucivolt
