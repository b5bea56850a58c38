#pragma once

#include "core/Measure.h"
#include "core/SettingDict.h"
#include "files/FileFunctions.h"
#include "files/MessageSink.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lucivolt {

// Header rows of the data files.
const QStringList& ivlDataHeader();      // "V (V)", "I (A)", ... "PE (lm/W)"
const QStringList& lifetimeDataHeader(); // "Time (s)" followed by the seven above

// File names of the four files (without folder).
QString ivlDataFileName(const QString& device, int pixel);      // "{device} Pixel {pixel}.csv"
QString lifetimeDataFileName(const QString& device, int pixel); // "... Lifetime.csv"
QString ivlSettingsFileName(const QString& device);             // "{device} IVL Settings.csv"
QString lifetimeSettingsFileName(const QString& device);        // "{device} Lifetime Settings.csv"

// The two columns (names, values) of a settings file, from a record of the run. The I-V file
// has twelve rows, the lifetime file rows 1 to 6 and the three lifetime rows. Fails with
// ValueFailure when a setting is missing or not a number.
QList<CellList> ivlSettingsColumns(const SettingDict& settings);
QList<CellList> lifetimeSettingsColumns(const SettingDict& settings);

// The save-field check of a start: a message when SAVE `directory` or `device` is missing or
// empty ("No save directory or device label entered", "No save directory entered", "No device
// label entered"); no value when both are given.
std::optional<QString> checkSaveFields(const SettingDict& settings);

// Saving an I-V result: one data file per pixel, then the I-V settings file, with the messages of
// the I-V tab. Used by the I-V presenter and the headless runner.
class IvlSave {
public:
    explicit IvlSave(MessageSink& sink) : m_sink(sink) {}

    // Saves `result` into the folder and under the label of `panel_settings` (SAVE directory and
    // device); the settings file records `run_settings`. Returns true when the save completed
    // (the data files were written; a failed settings file does not count), after dataSaved()
    // and "Data saved to {directory}" have been reported.
    bool saveData(const IvlResult& result, const SettingDict& panel_settings,
                  const SettingDict& run_settings);
    // Writes the I-V settings file in "{directory}/Settings", creating that folder when missing.
    // Returns whether the file was written.
    bool saveMeasurementSettings(const SettingDict& panel_settings,
                                 const SettingDict& run_settings);

    // The files written by the last saveData: data files in pixel order, then the settings file.
    const QStringList& writtenFiles() const { return m_written; }

private:
    MessageSink& m_sink;
    QStringList m_written;
};

// The files of a lifetime run: created with their header rows when the run starts, and one row
// appended per pixel and cycle as the points arrive. Used by the lifetime presenter and the
// headless runner.
class LifetimeSave {
public:
    explicit LifetimeSave(MessageSink& sink) : m_sink(sink) {}

    // Checks the save fields, creates one data file per pixel of DEVICE `pixel_list` (free
    // names, path check, header row) and writes the lifetime settings file. Returns whether the
    // run may start; files made before a failure stay.
    bool createDataFiles(const SettingDict& settings);
    // Appends each point of the cycle to its pixel's file, pairing files and points by
    // position. A failed append reports "Error saving data." and goes on with the next pixel.
    void saveData(const CycleRecord& cycle);
    // Writes the lifetime settings file in "{directory}/Settings". Returns whether it was
    // written.
    bool saveMeasurementSettings(const SettingDict& settings);

    // The run's data files, one per selected pixel, in pixel-list order (`file_path_list`).
    const QStringList& filePaths() const { return m_file_paths; }
    // The settings file written by the last createDataFiles; empty when none was written.
    const QString& settingsFile() const { return m_settings_file; }

private:
    MessageSink& m_sink;
    QStringList m_file_paths;
    QString m_settings_file;
};

} // namespace lucivolt
