#pragma once

#include "core/SettingDict.h"
#include "core/SettingsTable.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lucivolt::run {

// Exit codes of lucivolt-run.
enum ExitCode {
    kCompleted = 0,     // the run reached its end and every file was written
    kFailed = 1,        // the run failed or ended early, or a file could not be written
    kRefused = 2,       // bad options or profile, or the start was refused (save fields, files)
    kOutputMayBeOn = 3, // the switch-off failed: the instrument's output may still be on
    kStopped = 130,     // stopped by Ctrl-C (or SIGTERM)
};

struct RunOptions {
    SettingsTab tab = SettingsTab::Ivl;
    QString profile;
    QString address;
    QStringList sets;    // "SECTION.key=value", in the order given
    bool resume = false; // lifetime: continue the interrupted run the profile's save fields name
    std::optional<qint64> number; // with resume: which of the label's runs (its file number)
    // Lifetime: how long a lost instrument link is tried again before the run ends.
    double reconnect_minutes = 15.0;
    // How long a switch-off whose output is not confirmed is tried again.
    double switch_off_minutes = 2.0;
};

// Parses the command line. Prints help (exit 0) or a usage error (exit kRefused) itself and
// returns no value in those cases, with the exit code in *exit_code.
std::optional<RunOptions> parseOptions(const QStringList& arguments, int* exit_code);

// The record to run with: the profile file applied to a freshly built tab, then the address,
// then the overrides. Reports on stderr and gives no value when the profile is missing or does
// not load, or an override is unknown or does not convert.
std::optional<SettingDict> buildSettings(const RunOptions& options);

} // namespace lucivolt::run
