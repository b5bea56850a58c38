/*
 * Builds the typed run plans from a settings record. A Reader performs the strict reads of
 * SettingDict and turns their exceptions into a default value plus the first failure's message,
 * which ends up in the plan's fault. The I-V and lifetime plans share the readers for the system
 * and device parts, while the save part is read leniently without a Reader. Each of these two
 * plans also keeps a copy of the record it came from.
 */
#include "core/RunPlan.h"

#include "core/Errors.h"
#include "core/SectionNames.h"

namespace lucivolt {

namespace {

using sections::kDevice;
using sections::kIvl;
using sections::kLifetime;
using sections::kSave;
using sections::kSystem;

// Reads typed values from a record as the engines always have (SettingDict's typed reads), but
// keeps the first failure as a fault instead of throwing it; a failed read gives the default.
class Reader {
public:
    explicit Reader(const SettingDict& record) : m_record(record) {}

    int integer(const QString& section, const char* key) {
        return read(key, 0, [&](const QString& k) { return m_record.toInt(section, k); });
    }
    double real(const QString& section, const char* key) {
        return read(key, 0.0, [&](const QString& k) { return m_record.toDouble(section, k); });
    }
    QString text(const QString& section, const char* key) {
        return read(key, QString(), [&](const QString& k) { return m_record.toText(section, k); });
    }
    QList<int> pixels(const QString& section, const char* key) {
        return read(key, QList<int>(),
                    [&](const QString& k) { return m_record.toIntList(section, k); });
    }
    // A key that records written before it existed do without: absent reads as `absent`.
    int optionalInteger(const QString& section, const char* key, int absent) {
        // Only absence is forgiven: a key that is present but does not convert still counts as a
        // failure and then reads as 0, not as `absent`.
        if (!m_record.contains(section, QString::fromLatin1(key)))
            return absent;
        return integer(section, key);
    }

    const QString& fault() const { return m_fault; }
    int failures() const { return m_failures; }

private:
    // The fallback's type fixes the result type, so 0 and 0.0 choose between int and double. Only
    // exceptions of the Failure family are caught; others pass through.
    template <class T, class F> T read(const char* key, T fallback, F typed) {
        try {
            return typed(QString::fromLatin1(key));
        } catch (const Failure& failure) {
            // Later failures are counted but their messages dropped, so the fault names the first
            // bad key in reading order.
            if (m_failures++ == 0)
                m_fault = failure.message();
            return fallback;
        }
    }

    // Held by reference, so the record must outlive the reader.
    const SettingDict& m_record;
    QString m_fault;
    int m_failures = 0;
};

SystemPlan readSystem(Reader& r) {
    SystemPlan p;
    p.address = r.text(kSystem, "address");
    p.current_range = r.integer(kSystem, "led_i_range");
    p.lux_range = r.integer(kSystem, "lux_range");
    p.osr_index = r.integer(kSystem, "osr");
    return p;
}

DevicePlan readDevice(Reader& r) {
    DevicePlan p;
    // Comparing the count before and after tells an unreadable pixel list from an empty one, even
    // when an earlier key has already set the fault.
    const int before = r.failures();
    p.pixels = r.pixels(kDevice, "pixel_list");
    p.pixels_readable = r.failures() == before;
    p.pixel_area = r.real(kDevice, "pixel_area");
    p.inverted = r.integer(kDevice, "inverted") == 1;
    return p;
}

} // namespace

SavePlan::SavePlan(const SettingDict& record) {
    // The save fields have always been read leniently: a missing one is empty or off.
    auto_save = record.value(kSave, QStringLiteral("auto_save")).toInt() != 0;
    directory = record.value(kSave, QStringLiteral("directory")).toString();
    device = record.value(kSave, QStringLiteral("device")).toString();
}

SavePlan savePlan(const SettingDict& record) {
    return SavePlan(record);
}

DevicePlan devicePlan(const SettingDict& record) {
    Reader r(record);
    return readDevice(r);
}

IvlPlan ivlPlan(const SettingDict& record) {
    return IvlPlan(record);
}

// The order of the reads decides which fault is reported: if both IVL/start_v and
// DEVICE/pixel_list are missing, the message names start_v. Moving a line here can change what the
// user sees.
IvlPlan::IvlPlan(const SettingDict& from) {
    Reader r(from);
    IvlPlan& p = *this;
    p.system = readSystem(r);
    p.measure_light = r.integer(kIvl, "meas_light") != 0;
    p.start_v = r.real(kIvl, "start_v");
    p.end_v = r.real(kIvl, "end_v");
    p.inc_v = r.real(kIvl, "inc_v");
    p.settle_time = r.real(kIvl, "settle_time");
    p.hysteresis = r.integer(kIvl, "hysteresis") != 0;
    p.device = readDevice(r);
    // Missing save keys never reach the fault, because this part does not go through the reader.
    p.save = SavePlan(from);
    p.record = from;
    p.fault = r.fault();
}

LifetimePlan lifetimePlan(const SettingDict& record) {
    return LifetimePlan(record);
}

LifetimePlan::LifetimePlan(const SettingDict& from) {
    Reader r(from);
    LifetimePlan& p = *this;
    p.system = readSystem(r);
    p.duration_h = r.real(kLifetime, "duration");
    p.interval_min = r.real(kLifetime, "interval");
    p.hold_v = r.real(kLifetime, "hold_v");
    p.stop_at = r.optionalInteger(kLifetime, "stop_at", 0);
    // A drive value that does not convert reads as 0, which is constant voltage, but the fault is
    // then set.
    p.drive = r.optionalInteger(kLifetime, "drive", LifetimePlan::kConstantVoltage);
    // These keys are required only for constant current. Reading them regardless would put a fault
    // on constant-voltage records, which are stored without them.
    if (p.constantCurrent()) {
        p.hold_i_ma = r.real(kLifetime, "hold_i");
        p.start_luminance = r.real(kLifetime, "start_luminance");
        p.v_limit = r.real(kLifetime, "v_limit");
    }
    p.device = readDevice(r);
    p.save = SavePlan(from);
    p.record = from;
    p.fault = r.fault();
}

// The record is taken by value, so the caller's own copy keeps its address.
SettingDict withAddress(SettingDict record, const QString& address) {
    record.set(kSystem, QStringLiteral("address"), address);
    return record;
}

} // namespace lucivolt
