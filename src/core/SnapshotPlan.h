#pragma once

#include "core/SettingDict.h"

#include <QList>
#include <QString>

namespace lucivolt {

// The section of a lifetime run's settings that keeps the sweep of its I-V snapshots. It is
// resolved from the chosen I-V profile when the run starts and kept with the run (its record),
// so that the run, a continued run and the record use the same sweep whatever becomes of the
// profile: the profile's IVL keys and its current range, illuminance range and sampling rate.
inline constexpr char kSnapshotSection[] = "SNAPSHOT";

// The I-V snapshots of a lifetime run, read from its settings in one place.
struct SnapshotPlan {
    QString profile;      // LIFETIME iv_profile: the I-V profile; empty for no snapshots
    double every_h = 0.0; // LIFETIME iv_every: hours between snapshots; 0 for before and after only
    bool resolved = false; // the SNAPSHOT section is there

    bool on() const { return !profile.isEmpty(); }
};

SnapshotPlan snapshotPlan(const SettingDict& lifetime_settings);

// Keeps the sweep of `ivl_settings` (an I-V tab record, as its profile gives it) in the SNAPSHOT
// section of `lifetime_settings`.
void keepSnapshotSweep(SettingDict& lifetime_settings, const SettingDict& ivl_settings);

// The I-V record of one snapshot: the kept sweep, with the lifetime run's instrument (SYSTEM
// address) and device (DEVICE pixel_area, inverted), over `pixels`.
SettingDict snapshotIvlSettings(const SettingDict& lifetime_settings, const QList<int>& pixels);

// The elapsed hours of a snapshot as its messages and file names give them: one decimal, or as
// many as the interval between snapshots has (at most three), so that the names of a run's
// snapshots differ: "12.0", "0.005".
QString snapshotHoursText(double hours, double every_h, int extra_decimals = 0);

} // namespace lucivolt
