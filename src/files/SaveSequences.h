#pragma once

#include "core/Measure.h"
#include "core/RunPlan.h"
#include "core/SettingDict.h"
#include "core/SettingsTable.h"
#include "files/FileFunctions.h"
#include "files/MessageSink.h"
#include "files/RunRecord.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace lucivolt {

// Header rows of the data files.
const QStringList& ivlDataHeader();      // "V (V)", "I (A)", ... "PE (lm/W)"
const QStringList& lifetimeDataHeader(); // "Time (s)" followed by the seven above

// The bytes of an I-V data file: the header row, then one row per point of `series`.
QByteArray ivlDataBytes(const Series& series);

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

// The save-field check of a start: a message when the save folder or the device label is missing
// or empty ("No save directory or device label entered", "No save directory entered", "No device
// label entered"); no value when both are given.
std::optional<QString> checkSaveFields(const SavePlan& save);

// "Device label not valid, cannot contain \ / : * ? " < > |"
QString deviceLabelMessage();

// The check made before a run that saves its data starts, so that no run is made for nothing:
// the save fields, the device label as the start of a file name, the folder, and the name of
// every data file the run writes for `pixels` (I-V or lifetime files, by `tab`). A message when
// the data could not be saved there; nothing is created.
std::optional<QString> checkSaveTarget(const SavePlan& save, const QList<int>& pixels,
                                       SettingsTab tab);

// Saving an I-V result: one data file per pixel, then the I-V settings file, with the messages of
// the I-V tab. Used by the I-V presenter and the headless runner.
class IvlSave {
public:
    explicit IvlSave(MessageSink& sink) : m_sink(sink) {}

    // Saves `result` into the folder and under the label of `target` (the panels' save fields);
    // the settings file and the run record tell of `run`. Returns true when the save completed
    // (the data files were written; a failed settings file does not count), after dataSaved()
    // and "Data saved to {directory}" have been reported.
    bool saveData(const IvlResult& result, const SavePlan& target, const IvlPlan& run);
    // Writes the I-V settings file in "{directory}/Settings", creating that folder when missing.
    // Returns whether the file was written.
    bool saveMeasurementSettings(const SavePlan& target, const IvlPlan& run);

    // What the run record of the next saveData tells of the run (start, end, how it ended); a
    // missing end is the time of the save.
    void setRunFacts(const IvlRunFacts& facts) { m_facts = facts; }
    // The files written by the last saveData: data files in pixel order, then the settings file.
    const QStringList& writtenFiles() const { return m_written; }
    // The run record written by the last saveData ("{device} IVL Run.json" under the run's
    // number); empty when none was.
    const QString& runRecordFile() const { return m_record_path; }
    // The pixels whose data files the last saveData did not write (a failure stops the save).
    const QList<int>& unwrittenPixels() const { return m_unwritten; }

private:
    bool writeSettings(const QString& directory, const IvlPlan& run, const QString& file_name);
    void writeRunRecord(const IvlResult& result, const QString& record_path,
                        const QString& settings_path, const IvlPlan& run);

    MessageSink& m_sink;
    IvlRunFacts m_facts;
    QString m_settings_path;
    QString m_record_path;
    QStringList m_written;
    QList<int> m_unwritten;
};

// The files of a lifetime run: created with their header rows when the run starts, and one row
// appended per pixel and cycle as the points arrive. A row that cannot be written (a full disk,
// a file held by another program) waits in memory, in order, and goes out before the next row
// of its file at the next cycle, so nothing is lost once the file can be written again; one
// warning is shown while rows wait. A run that is not saved during the measurement keeps its
// rows in holding files in a temporary folder of its own, from which saveCopies writes the data
// files afterwards. Used by the lifetime presenter and the headless runner.
class LifetimeSave {
public:
    explicit LifetimeSave(MessageSink& sink);
    ~LifetimeSave();

    // Checks the save fields, creates one data file per pixel of the plan (path check, header
    // row) and writes the lifetime settings file, all of them under one free number (base names
    // when they are free); the run's summary file (summaryFile) takes the same number. Returns
    // whether the run may start (not when the record's pixel list could not be read: "Error
    // saving data."); files made before a failure stay.
    bool createDataFiles(const LifetimePlan& plan);
    // Continues a run whose data files exist: the rows of the plan's pixels go to the end of
    // `paths` (one per pixel of the plan, in that order), no file is created and no header
    // written. `settings_file` and `summary_file` are the run's, for settingsFile() and
    // summaryFile().
    void continueDataFiles(const LifetimePlan& plan, const QStringList& paths,
                           const QString& settings_file, const QString& summary_file);
    // For a run whose data are not saved during the measurement: header-only holding files in a
    // new temporary folder. When that folder cannot be made the rows are kept in memory. Never
    // refuses the run.
    void createHoldingFiles(const LifetimePlan& plan);
    // Appends each point of the cycle to the file of its pixel (a cycle holds only the pixels
    // still in the run), after any rows that wait for that file. A point of a pixel without a
    // file is not written.
    void saveData(const CycleRecord& cycle);
    // Writes the rows that wait; true when none is left.
    bool retryWaiting();
    // Writes the lifetime settings file in "{directory}/Settings". Returns whether it was
    // written.
    bool saveMeasurementSettings(const LifetimePlan& plan);

    // Writes the run's data files (header, every row, the waiting ones included) into the folder
    // and under the label of `target`, with free names, then the settings file with the run's
    // settings; summaryFile() becomes the summary's path under the same number. Reports "Data
    // saved to {directory}" and returns true when every data file was written.
    bool saveCopies(const SavePlan& target);
    // Forgets the run: its waiting rows and its holding files.
    void discard();

    // Whether the run's files are data files in the user's folder (not holding files).
    bool savesToFolder() const { return m_to_folder; }
    // Points received since the files were created.
    qsizetype rowsReceived() const { return m_rows; }
    // Rows received but not yet in their file.
    qsizetype waitingRows() const;
    // The run's data files, one per selected pixel, in pixel-list order (`file_path_list`).
    QStringList filePaths() const;
    // The settings file written last (by createDataFiles or saveCopies); empty when none was.
    const QString& settingsFile() const { return m_settings_file; }
    // The path of the summary file of the data files made, continued or copied last
    // ("{device} Lifetime Summary.csv" under their number); empty when there is none. The
    // summary itself is written by LifetimeSummarySave.
    const QString& summaryFile() const { return m_summary_file; }
    // The path of the run record of the data files created last ("{device} Lifetime Run.json"
    // under their number); empty for continued, holding and copied files. The record itself is
    // written by LifetimeRunKeeper.
    const QString& runRecordFile() const { return m_record_file; }
    // The folder of the run's data files (the run's save folder).
    QString directory() const;

private:
    struct Target {
        int pixel = 0;
        QString path; // empty: kept in memory only
        QByteArray waiting;
        qsizetype waiting_rows = 0;
    };
    // Appends the target's waiting rows and then `rows` (`count` of them) in one write; on
    // failure they all wait.
    bool write(Target& target, const QByteArray& rows, qsizetype count);
    void reportWaiting(bool failed);
    bool saveSettingsFile(const QString& directory, const LifetimePlan& run,
                          const QString& file_name);

    MessageSink& m_sink;
    LifetimePlan m_run;
    QList<Target> m_targets;
    std::unique_ptr<QTemporaryDir> m_holding;
    QString m_settings_file;
    QString m_summary_file;
    QString m_record_file;
    bool m_to_folder = false;
    bool m_warned = false;
    bool m_full = false;
    qsizetype m_rows = 0;
};

} // namespace lucivolt
