#pragma once

// Driving a pixel from "smu1", current ranging and photometry: one implementation used by both
// engines. The range and lux tables are data; the decisions are pure functions over them, so
// that the ranging state machine can be tested without an instrument.

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Measure.h"
#include "models/SwitchOff.h"
#include "quorbane/Device.h"

#include <QString>
#include <array>
#include <atomic>
#include <memory>

namespace lucivolt {

// Current range tables (amperes). Index r: 1 is the 200 mA range, 5 the 20 uA range, 0 the
// compliance state (the instrument stays on range 1).
namespace ranges {
inline constexpr std::array<double, 6> limit_i_up = {0.22, 0.22, 0.015, 0.0015, 0.00015, 1.5e-05};
// Read at r + 1 when deciding whether to leave r for the next smaller range.
inline constexpr std::array<double, 6> limit_i_down = {0.1, 0.1, 0.01, 0.001, 0.0001, 1e-05};
// Read at r - 1; the compliance state uses the last entry.
inline constexpr std::array<double, 5> i_accuracy = {0.0005, 1e-05, 1e-06, 1e-07, 1e-08};
inline constexpr int kLargest = 1;
inline constexpr int kSmallest = 5;
} // namespace ranges

// The efficiency threshold of range index r.
double efficiencyThreshold(int r);

// The outcome of one ranging decision: the new index, whether compliance is reported and
// whether "smu1 set range {r}" is to be sent with the new index.
struct RangeStep {
    int r = 1;
    bool compliance = false;
    bool send_range = false;
    bool operator==(const RangeStep&) const = default;
};

// One step towards larger currents. From range 1 (or the compliance state) this reaches the
// compliance state, reports compliance and sends nothing.
RangeStep stepUp(int r);
// The step taken after a point: up when |current| is above the range's upper limit or the
// error flag is set, else down when |current| is below the next smaller range's lower limit.
RangeStep rangeStepAfterPoint(int r, double current, bool error_flag);
// Whether the compliance check re-ranges: |current| at or above the range's upper limit.
bool overUpperLimit(int r, double current);
// Whether the start-range search goes on from r with this current.
bool belowNextLowerLimit(int r, double current);

// Light sensors: which sensor lies above which pixel.
struct LuxMap {
    int channel = 0;
    int lux_sensor = 0;
};
LuxMap luxMap(int pixel); // pixel 1 to 12

// Illuminance ranges, by the lux range index 0 to 2.
struct LuxRange {
    int resolution; // code given to the sensor
    double lux_res; // the reading that means "nothing" on the finer ranges
    double delay;   // the lifetime engine's wait before reading
};
inline constexpr std::array<LuxRange, 3> kLuxRanges = {
    LuxRange{0, 1.8432, 0.0}, LuxRange{4, 0.1152, 0.05}, LuxRange{7, 0.0144, 0.4}};
const LuxRange& luxRange(int lux_range_index);

// A raw illuminance reading cleaned: out of 0..4e8 gives 0, and on ranges 1 and 2 a reading of
// exactly one resolution step gives 0.
double cleanIlluminance(double lux, int lux_range_index);
// Luminance in cd/m^2 from illuminance in lx and the pixel area in m^2.
double luminance(double lux, double pixel_area_m2);
// Writes "Current Efficiency" and "Power Efficiency" from the point's current, voltage and
// luminance; both are 0 unless |current| is above the threshold of range index r.
void calculateEfficiency(Point& point, double pixel_area_m2, int r);

// An empty oneshot reply: the instrument has no reading.
bool isEmptyReply(const quorbane::Reply& reply);

// The reply of "smu1 get error": set only when it is exactly "true" followed by a NUL.
bool errorFlagFromReply(const quorbane::Reply& reply);

// One drive-and-read outcome: the instrument's raw voltage and current (not yet negated back
// for inverted devices); compliance when no reading could be had.
struct Reading {
    double voltage = 0.0;
    double current = 0.0;
    bool compliance = false;
};

// The device holder test answered 0: no holder is fitted. Only this answer gives the message
// "No device holder detected."; a link that fails during the test is reported as itself.
class NoHolderFailure : public ConnectionFailure {
public:
    NoHolderFailure() : ConnectionFailure(QStringLiteral("No device holder detected.")) {}
    const char* kind() const noexcept override { return "NoHolderFailure"; }
};

// The drive, ranging and light operations with the state they share: the instrument address,
// the range index and the settings that the rules read. Each engine owns one.
class DriveRules {
public:
    explicit DriveRules(const StopFlag& stop) : m_stop(stop) {}

    // led_i_range_setting: 0 autoranging (index 1), 1 to 5 a fixed index.
    void configure(const QString& address, int led_i_range_setting, int lux_range_index,
                   double pixel_area_m2);

    QString address() const { return m_address; }
    int port() const { return m_port; }
    bool autoRange() const { return m_auto_range; }
    int rangeIndex() const { return m_r; }
    void setRangeIndex(int r) { m_r = r; }
    int luxRangeIndex() const { return m_lux_range_index; }
    double pixelArea() const { return m_pixel_area; }

    // Opens a link to the instrument for one step, with these bounds.
    std::unique_ptr<quorbane::Device> openLink() const;
    void setLinkLimits(const quorbane::LinkLimits& limits) { m_limits = limits; }

    // "smu1 oneshot {v}", stepping the range up while the reply is empty and autoranging is
    // on. On compliance the reading is (v, 0).
    Reading driveAndRead(quorbane::Device& dev, double v);
    // Re-ranges while |current| is at or above the range's upper limit (autoranging only).
    bool checkCompliance(quorbane::Device& dev, double set_v, double current);
    bool changeLEDRangeUp(quorbane::Device& dev);
    bool setRange(quorbane::Device& dev, int i_range);
    // At most one range step after a point, on a link of its own.
    bool autoRangeLED(double current);
    // Searches the starting range at v0, from range 1 downwards.
    bool resetRangeLED(double v0);
    // "smartio get lux {sensor}" (cleaned) and "smartio get white {sensor}".
    void readLight(quorbane::Device& dev, int lux_sensor, double* lux, double* white) const;
    // The first voltage-current pair of a oneshot reply; an empty reply or any other reply
    // fails.
    static Reading firstPair(const quorbane::Reply& reply);
    void calculateEfficiency(Point& point) const;
    // The device holder test (Smartboardv2::getRiserConnected); NoHolderFailure when it
    // answers 0.
    void requireHolder(quorbane::Device& dev) const;
    // "smu1 set enabled 1", then the given pause.
    void enableOutput(quorbane::Device& dev, double pause_after);
    // Output to 0 V and off, board reset, every light sensor disabled (lucivolt::switchOff),
    // trying the output again for the switch-off window; `say` hears that it tries again.
    SwitchOffResult switchOff(bool await_replies = true, const MessageCallback& say = {});
    // How long a switch-off whose output is not confirmed is tried again (seconds).
    void setSwitchOffWindow(double seconds) { m_switch_off_window.store(seconds); }
    double switchOffWindow() const { return m_switch_off_window.load(); }
    // Gives up a switch-off that is trying again (at its next try or pause), and any later one
    // of this run after its first try; from any thread. Cleared when a run starts
    // (resetOutputState).
    void giveUpSwitchOff();
    // Whether the output may be on: it was switched on, and no switch-off has reached the
    // instrument since. Readable from any thread.
    bool outputMayBeOn() const { return m_output_on.load(); }
    // The output may be on before this run switches it on (an interrupted run left it so).
    void assumeOutputOn() { m_output_on.store(true); }
    // Forgets the output state and a give-up of the switch-off, at the start of a run.
    void resetOutputState() {
        m_output_on.store(false);
        m_give_up.store(false);
    }

private:
    bool readErrorFlag(quorbane::Device& dev);
    quorbane::Reply oneshot(quorbane::Device& dev, double v);

    const StopFlag& m_stop;
    QString m_address;
    int m_port = 0;
    bool m_auto_range = true;
    int m_r = 1;
    int m_lux_range_index = 0;
    double m_pixel_area = 0.0;
    quorbane::LinkLimits m_limits;
    std::atomic<bool> m_output_on{false};
    std::atomic<double> m_switch_off_window{kSwitchOffWindow};
    // A give-up of the switch-off; it wakes its pause.
    StopFlag m_give_up;
};

} // namespace lucivolt
