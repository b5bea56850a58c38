#pragma once

#include "core/SettingDict.h"

#include <QList>
#include <QMetaType>
#include <QString>

namespace lucivolt {

// The typed plans of the two run kinds, read once from a settings record. Engines, checks,
// savers and sessions take a plan; the record itself travels beside it only for what is written
// generically (settings files, run records, profiles).
//
// Reading never fails: a key that is missing or does not convert leaves its field at its default
// (0, empty, off) and, for the keys a run needs, puts the engine's message in `fault` ("Missing
// setting DEVICE/pixel_list.", "Invalid value for setting IVL/start_v."), the first one in
// record order. The engine's check refuses a plan with a fault; the readers that tolerated such
// a record before (savers, estimates, run records read back from disk) take the defaults.

// A plan converts implicitly from a record (it is read as ivlPlan / lifetimePlan / savePlan read
// it), so that code holding a record may hand it to anything that takes a plan.

// The instrument settings of both tabs.
struct SystemPlan {
    QString address;       // as entered (not trimmed)
    int current_range = 0; // index: 0 "Autorange", 1 "200 mA" ... 5 "20 μA"
    int lux_range = 0;     // index: 0 "100000 lx", 1 "5000 lx", 2 "500 lx"
    int osr_index = 0;     // index of the sampling rate: the instrument's osr is index + 1
};

// The device under test, both tabs.
struct DevicePlan {
    QList<int> pixels; // in the record's order
    // Whether the record's pixel list could be read (an empty list is a list too).
    bool pixels_readable = false;
    double pixel_area = 0.0; // cm^2
    bool inverted = false;
};

// Where and whether a run's data are saved, both tabs. Missing keys read as empty or off.
struct SavePlan {
    SavePlan() = default;
    SavePlan(const SettingDict& record); // NOLINT(google-explicit-constructor): reads (savePlan)
    bool auto_save = false;
    QString directory;
    QString device; // the device label
};

struct IvlPlan {
    IvlPlan() = default;
    IvlPlan(const SettingDict& record); // NOLINT(google-explicit-constructor): reads (ivlPlan)
    SystemPlan system;
    bool measure_light = false;
    double start_v = 0.0;
    double end_v = 0.0;
    double inc_v = 0.0;
    double settle_time = 0.0; // s
    bool hysteresis = false;
    DevicePlan device;
    SavePlan save;
    // The record the plan was read from, for the settings file and the run record.
    SettingDict record;
    // Why the record cannot be run as read; empty when every key the run needs was read.
    QString fault;
};

struct LifetimePlan {
    // Drive modes (LIFETIME drive).
    static constexpr int kConstantVoltage = 0;
    static constexpr int kConstantCurrent = 1;

    LifetimePlan() = default;
    LifetimePlan(const SettingDict& record); // NOLINT(google-explicit-constructor): lifetimePlan

    SystemPlan system;
    double duration_h = 0.0;
    double interval_min = 0.0;
    double hold_v = 0.0;
    // "Stop At": 0 off, 1 to 5 LT95 to LT50 (0 when the record has no such key).
    int stop_at = 0;
    // 0 constant voltage (also when the record has no such key), 1 constant current; any other
    // value is kept for the engine's check to refuse.
    int drive = kConstantVoltage;
    // Constant current only (read when drive is 1, otherwise 0): the hold current (mA), the
    // start luminance (cd/m^2, 0 off) and the voltage limit (V).
    double hold_i_ma = 0.0;
    double start_luminance = 0.0;
    double v_limit = 0.0;
    DevicePlan device;
    SavePlan save;
    // The record the plan was read from, for the settings file and the run record.
    SettingDict record;
    // As IvlPlan::fault.
    QString fault;

    bool constantCurrent() const { return drive == kConstantCurrent; }
    double durationSeconds() const { return duration_h * 3600.0; }
    double intervalSeconds() const { return interval_min * 60.0; }
};

IvlPlan ivlPlan(const SettingDict& record);
LifetimePlan lifetimePlan(const SettingDict& record);
// The parts both tabs share, for code that serves either tab.
DevicePlan devicePlan(const SettingDict& record);
SavePlan savePlan(const SettingDict& record);

// The record with another instrument address (a continued run may find its instrument under
// another port name).
SettingDict withAddress(SettingDict record, const QString& address);

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::IvlPlan)
Q_DECLARE_METATYPE(lucivolt::LifetimePlan)
