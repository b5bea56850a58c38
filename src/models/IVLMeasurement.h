#pragma once

#include "core/Clock.h"
#include "core/Measure.h"
#include "core/RunPlan.h"
#include "models/Callbacks.h"
#include "models/DriveRules.h"
#include "models/IvSweep.h"

#include <QList>
#include <QObject>
#include <QVector>
#include <optional>

namespace lucivolt {

// The I-V engine: for each selected pixel a voltage sweep on "smu1" (optionally back to the
// start), with voltage, current and optionally light at every point.
//
// measurement() runs on a worker thread; setStop() may be called from any thread.
class IVLMeasurement : public QObject {
    Q_OBJECT
public:
    explicit IVLMeasurement(QObject* parent = nullptr);

    // Runs one measurement and returns the series of every pixel whose sweep began, in
    // measuring order.
    // - Settings that are rejected fail with ValueFailure before any instrument traffic
    //   ("Voltage increment cannot be zero.", "Start and end voltage cannot be equal.", ...).
    // - A missing device holder ends the run with the message "No device holder detected."
    //   and the result so far.
    // - Every other failure ends the run without throwing: the failure's text (after "Error
    //   communicating with system." for a serial-link failure) is sent through
    //   message_callback, a diagnostic goes to stderr, the output is switched off as far as the
    //   link allows and a message says whether it is off; the result so far is returned, the
    //   interrupted pixel's partial series included.
    // - A switch-off that fails after a pixel ends the run with a message that says so.
    //   rules().outputMayBeOn() tells afterwards whether the output may have been left on.
    // point_callback receives each new Point of the current pixel, with its pixel number, as it
    // is measured (the receiver builds the series; sending the whole series each time would
    // cost the square of the sweep's length);
    // next_callback the pixel number as text before the pixel's set-up.
    IvlResult measurement(const IvlPlan& plan, const MessageCallback& message_callback,
                          const PointCallback& point_callback, const NextCallback& next_callback);

    // Asks the run to stop at its next test of the flag; from any thread, also before the run
    // has begun. The flag stays set until the next run is requested (clearStop).
    void setStop() { m_stop.store(true); }
    // Clears the stop flag: called when a run is requested (measurementWorker), not by the run
    // itself, so that a stop asked for between the request and the start is honoured.
    void clearStop() { m_stop.store(false); }
    // The clock of the settle waits and of the run's pauses (the real one unless set); it must
    // outlive the runs that use it.
    void setClock(Clock& clock) { m_clock = &clock; }

    // The plan of the latest run, as given.
    const IvlPlan& plan() const { return m_plan; }
    // The forward-pass drive voltages of the latest run (after inversion).
    const QVector<double>& volt_list() const { return m_sweep.volt_list; }

    // Steps of a run (public for tests).
    // Takes and checks the plan; a message text when it is rejected (a plan whose record could
    // not be read is, with the reader's message). A record given here is read into its plan.
    std::optional<QString> updateSettings(const IvlPlan& plan);
    void initialiseDevice(int pixel);
    // Appends the pixel's points to `series`; returns the compliance of the last range step.
    bool sweepVoltage(int pixel, Series& series, const PointCallback& point_callback);
    // One point at set_v; nothing when a stop cut its settle wait short (the point was not
    // measured, so nothing is recorded for it).
    std::optional<Point> measureIVL(int lux_sensor, double set_v);

    const DriveRules& rules() const { return m_rules; }
    DriveRules& rules() { return m_rules; }

private:
    IvSweep sweep() { return IvSweep(m_rules, m_stop, *m_clock, m_sweep); }

    StopFlag m_stop;
    Clock* m_clock = &steadyClock();
    DriveRules m_rules{m_stop};
    IvlPlan m_plan;
    IvSweepSettings m_sweep;
};

} // namespace lucivolt
