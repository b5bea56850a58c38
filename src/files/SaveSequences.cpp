#include "files/SaveSequences.h"

#include "core/Errors.h"
#include "files/FileFailure.h"
#include "files/FilePathCheck.h"
#include "files/FilePlatform.h"

#include <QDir>
#include <QFileInfo>

namespace lucivolt {

namespace {

const QString kSave = QStringLiteral("SAVE");

QString saveText(const SettingDict& settings, const char* key) {
    return settings.value(kSave, QString::fromLatin1(key)).toString();
}

CellList textColumn(const QStringList& texts) {
    CellList column;
    for (const QString& t : texts)
        column.append(t);
    return column;
}

// The header row: one column per heading, one cell each.
QList<CellList> headerColumns(const QStringList& header) {
    QList<CellList> columns;
    for (const QString& h : header)
        columns.append(CellList{h});
    return columns;
}

QList<CellList> seriesColumns(const Series& series) {
    QList<CellList> columns;
    for (const QVector<double>& values : series.columns) {
        CellList column;
        column.reserve(values.size());
        for (double v : values)
            column.append(v);
        columns.append(column);
    }
    return columns;
}

QList<CellList> cycleColumns(const CyclePoint& point) {
    QList<CellList> columns{CellList{point.time}};
    for (double v : point.point.values)
        columns.append(CellList{v});
    return columns;
}

// Rows 1 to 6, shared by both settings files.
void commonSettingsRows(const SettingDict& s, QStringList& names, CellList& values) {
    const QString system = QStringLiteral("SYSTEM");
    const QString device = QStringLiteral("DEVICE");
    const int osr = s.toInt(system, QStringLiteral("osr"));
    if (osr < -7 || osr > 54)
        throw ValueFailure(QStringLiteral("Sampling rate index out of range"));
    names << QStringLiteral("Current Range") << QStringLiteral("Lux Range")
          << QStringLiteral("Sampling Rate") << QStringLiteral("Pixels to Measure")
          << QStringLiteral("Pixel Area (cm^2)") << QStringLiteral("Inverted Device");
    values << s.toInt(system, QStringLiteral("led_i_range"))
           << s.toInt(system, QStringLiteral("lux_range")) + 1 << (qint64(1) << (osr + 7))
           << QVariant::fromValue(s.toIntList(device, QStringLiteral("pixel_list")))
           << s.toDouble(device, QStringLiteral("pixel_area"))
           << (s.toInt(device, QStringLiteral("inverted")) != 0);
}

// Creates the "Settings" folder (one level) and picks the settings file's free, checked path.
// Reports and gives no value on failure.
std::optional<QString> settingsPath(const QString& directory, const QString& file_name,
                                    MessageSink& sink) {
    const QString folder = joinPath(directory, QStringLiteral("Settings"));
    if (!QFileInfo(folder).isDir()) {
        if (directory.isEmpty() || !QDir(directory).mkdir(QStringLiteral("Settings"))) {
            sink.printError(QStringLiteral("Error saving settings"));
            return std::nullopt;
        }
    }
    const QString path = checkExisting(joinPath(folder, file_name));
    const PathCheck check = validFullPathCheck(path);
    if (!check.valid) {
        sink.printError(check.message);
        return std::nullopt;
    }
    return path;
}

} // namespace

const QStringList& ivlDataHeader() {
    static const QStringList header = {QStringLiteral("V (V)"),
                                       QStringLiteral("I (A)"),
                                       QStringLiteral("Illuminance (lx)"),
                                       QStringLiteral("Luminance (cd/m^2)"),
                                       QStringLiteral("White Count"),
                                       QStringLiteral("CE (cd/A)"),
                                       QStringLiteral("PE (lm/W)")};
    return header;
}

const QStringList& lifetimeDataHeader() {
    static const QStringList header = QStringList{QStringLiteral("Time (s)")} + ivlDataHeader();
    return header;
}

QString ivlDataFileName(const QString& device, int pixel) {
    return QStringLiteral("%1 Pixel %2.csv").arg(device).arg(pixel);
}

QString lifetimeDataFileName(const QString& device, int pixel) {
    return QStringLiteral("%1 Pixel %2 Lifetime.csv").arg(device).arg(pixel);
}

QString ivlSettingsFileName(const QString& device) {
    return device + QStringLiteral(" IVL Settings.csv");
}

QString lifetimeSettingsFileName(const QString& device) {
    return device + QStringLiteral(" Lifetime Settings.csv");
}

QList<CellList> ivlSettingsColumns(const SettingDict& s) {
    QStringList names;
    CellList values;
    commonSettingsRows(s, names, values);
    const QString ivl = QStringLiteral("IVL");
    names << QStringLiteral("Measure Light") << QStringLiteral("Start Voltage (V)")
          << QStringLiteral("End Voltage (V)") << QStringLiteral("Voltage Increment (V)")
          << QStringLiteral("Settle Time (s)") << QStringLiteral("Hysteresis I-V");
    values << (s.toInt(ivl, QStringLiteral("meas_light")) != 0)
           << s.toDouble(ivl, QStringLiteral("start_v")) << s.toDouble(ivl, QStringLiteral("end_v"))
           << s.toDouble(ivl, QStringLiteral("inc_v"))
           << s.toDouble(ivl, QStringLiteral("settle_time"))
           << (s.toInt(ivl, QStringLiteral("hysteresis")) != 0);
    return {textColumn(names), values};
}

QList<CellList> lifetimeSettingsColumns(const SettingDict& s) {
    QStringList names;
    CellList values;
    commonSettingsRows(s, names, values);
    const QString life = QStringLiteral("LIFETIME");
    names << QStringLiteral("Duration (Hours)") << QStringLiteral("Interval (mins)")
          << QStringLiteral("Hold Voltage (V)");
    values << s.toDouble(life, QStringLiteral("duration"))
           << s.toDouble(life, QStringLiteral("interval"))
           << s.toDouble(life, QStringLiteral("hold_v"));
    return {textColumn(names), values};
}

std::optional<QString> checkSaveFields(const SettingDict& settings) {
    const bool no_directory = saveText(settings, "directory").isEmpty();
    const bool no_device = saveText(settings, "device").isEmpty();
    if (no_directory && no_device)
        return QStringLiteral("No save directory or device label entered");
    if (no_directory)
        return QStringLiteral("No save directory entered");
    if (no_device)
        return QStringLiteral("No device label entered");
    return std::nullopt;
}

bool IvlSave::saveData(const IvlResult& result, const SettingDict& panel_settings,
                       const SettingDict& run_settings) {
    m_written.clear();
    if (result.isEmpty()) {
        m_sink.printError(QStringLiteral("No data to save."));
        return false;
    }
    const QString directory = saveText(panel_settings, "directory");
    const QString device = saveText(panel_settings, "device");
    const QByteArray header = csvBytes(headerColumns(ivlDataHeader()));
    for (const PixelSeries& pixel : result) {
        const QString path =
            checkExisting(joinPath(directory, ivlDataFileName(device, pixel.pixel)));
        const PathCheck check = validFullPathCheck(path);
        if (!check.valid) {
            m_sink.printError(check.message);
            return false;
        }
        try {
            // Header and points in one write: the file is either complete or empty.
            writeDurably(path, header + csvBytes(seriesColumns(pixel.series)), WriteMode::Replace);
        } catch (const FileFailure&) {
            m_sink.printError(QStringLiteral("Error saving data."));
            return false;
        }
        m_written.append(path);
    }
    saveMeasurementSettings(panel_settings, run_settings);
    m_sink.dataSaved();
    m_sink.printMessage(QStringLiteral("Data saved to %1").arg(directory));
    return true;
}

bool IvlSave::saveMeasurementSettings(const SettingDict& panel_settings,
                                      const SettingDict& run_settings) {
    const std::optional<QString> path =
        settingsPath(saveText(panel_settings, "directory"),
                     ivlSettingsFileName(saveText(panel_settings, "device")), m_sink);
    if (!path)
        return false;
    QList<CellList> columns;
    try {
        columns = ivlSettingsColumns(run_settings);
    } catch (const ValueFailure&) {
        m_sink.printError(QStringLiteral("Error saving settings"));
        return false;
    }
    try {
        saveToCsv(columns, *path);
    } catch (const FileFailure&) {
        m_sink.printError(QStringLiteral("Error saving settings."));
        return false;
    }
    m_written.append(*path);
    return true;
}

bool LifetimeSave::createDataFiles(const SettingDict& settings) {
    if (const std::optional<QString> message = checkSaveFields(settings)) {
        m_sink.printError(*message);
        return false;
    }
    m_file_paths.clear();
    m_settings_file.clear();
    const QString directory = saveText(settings, "directory");
    const QString device = saveText(settings, "device");
    QList<int> pixels;
    try {
        pixels = settings.toIntList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list"));
    } catch (const ValueFailure&) {
        m_sink.printError(QStringLiteral("Error saving data."));
        return false;
    }
    const QList<CellList> header = headerColumns(lifetimeDataHeader());
    for (int pixel : pixels) {
        const QString path =
            checkExisting(joinPath(directory, lifetimeDataFileName(device, pixel)));
        const PathCheck check = validFullPathCheck(path);
        if (!check.valid) {
            m_sink.printError(check.message);
            return false;
        }
        try {
            saveToCsv(header, path);
        } catch (const FileFailure&) {
            m_sink.printError(QStringLiteral("Error saving data."));
            return false;
        }
        m_file_paths.append(path);
    }
    saveMeasurementSettings(settings);
    return true;
}

void LifetimeSave::saveData(const CycleRecord& cycle) {
    const qsizetype pairs = std::min(m_file_paths.size(), cycle.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        try {
            appendToCsv(cycleColumns(cycle[i]), m_file_paths[i]);
        } catch (const FileFailure&) {
            m_sink.printError(QStringLiteral("Error saving data."));
        }
    }
}

bool LifetimeSave::saveMeasurementSettings(const SettingDict& settings) {
    const std::optional<QString> path =
        settingsPath(saveText(settings, "directory"),
                     lifetimeSettingsFileName(saveText(settings, "device")), m_sink);
    if (!path)
        return false;
    QList<CellList> columns;
    try {
        columns = lifetimeSettingsColumns(settings);
    } catch (const ValueFailure&) {
        m_sink.printError(QStringLiteral("Error saving measurement settings"));
        return false;
    }
    try {
        saveToCsv(columns, *path);
    } catch (const FileFailure&) {
        m_sink.printError(QStringLiteral("Error saving measurement settings."));
        return false;
    }
    m_settings_file = *path;
    return true;
}

} // namespace lucivolt
