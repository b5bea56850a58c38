#include "files/LifetimeResume.h"

#include "core/Errors.h"
#include "files/ContinuationCheck.h"
#include "files/FileFailure.h"
#include "files/FilePathCheck.h"
#include "files/LifetimeSummary.h"
#include "files/LifetimeSummarySave.h"
#include "files/SaveSequences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace lucivolt {

namespace {

const QString kSave = QStringLiteral("SAVE");

QByteArray headerLine() {
    return lifetimeDataHeader().join(u',').toLatin1() + "\r\n";
}

QString hoursText(double seconds, char format, int precision) {
    return QString::number(seconds / 3600.0, format, precision);
}

// Whether the data file at `path` is the one the record made: there, readable, and starting with
// the lifetime header. The message that refuses otherwise.
std::optional<QString> checkDataFile(const QString& path, const QString& device) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("The lifetime run of '%1' cannot be continued: its data file "
                              "\"%2\" is missing.")
            .arg(device, name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The lifetime run of '%1' cannot be continued: its data file "
                              "\"%2\" cannot be read (%3).")
            .arg(device, name, file.errorString());
    const QByteArray header = headerLine();
    if (file.read(header.size()) != header)
        return QStringLiteral("The lifetime run of '%1' cannot be continued: its data file "
                              "\"%2\" no longer starts with the lifetime header.")
            .arg(device, name);
    return std::nullopt;
}

// Cuts off a last row that an interruption left without its line end. True when it did.
bool cutPartialRow(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    const qint64 tail = std::min<qint64>(size, 4096);
    file.seek(size - tail);
    const QByteArray end = file.read(tail);
    if (end.endsWith("\r\n"))
        return false;
    const qsizetype last = end.lastIndexOf("\r\n");
    const qint64 keep = last < 0 ? headerLine().size() : size - tail + last + 2;
    return keep >= headerLine().size() && keep < size && file.resize(keep);
}

QString lockPath(const QString& directory, const QString& device) {
    QString path = RunRecord::path(directory, device);
    path.chop(QStringLiteral(".json").size());
    return path + QStringLiteral(".lock");
}

// "'Device 1' (3.2 h of 24 h)"
QString runText(const RunRecord& record, const QDateTime& now) {
    const double elapsed = std::max<qint64>(0, record.origin_utc.msecsTo(now.toUTC())) / 1000.0;
    return QStringLiteral("'%1' (%2 h of %3 h)")
        .arg(record.device(), hoursText(elapsed, 'f', 1),
             hoursText(record.durationSeconds(), 'g', 6));
}

// The summary file of a run whose record does not name it: the summary's name under the run's
// number, the one its data files carry ("Device Pixel 1 Lifetime (4).csv" gives "Device
// Lifetime Summary (4).csv").
QString summaryName(const RunRecord& record) {
    const QString device = record.device();
    qint64 number = 1;
    if (!record.data_files.isEmpty()) {
        const RunRecord::DataFile& first = record.data_files.first();
        const QString base = lifetimeDataFileName(device, first.pixel);
        const QString stem = QFileInfo(base).completeBaseName() + QStringLiteral(" (");
        const QString end = QStringLiteral(").") + QFileInfo(base).suffix();
        if (first.name.startsWith(stem) && first.name.endsWith(end)) {
            bool ok = false;
            const qint64 n =
                first.name.mid(stem.size(), first.name.size() - stem.size() - end.size())
                    .toLongLong(&ok);
            if (ok && n > 1)
                number = n;
        }
    }
    // A name in the save folder, as the record's other names are, whatever the label holds.
    return QFileInfo(numberedPath(lifetimeSummaryFileName(device), number)).fileName();
}

} // namespace

LifetimeRunKeeper::LifetimeRunKeeper(MessageSink& sink) : m_sink(sink) {}

LifetimeRunKeeper::~LifetimeRunKeeper() = default;

void LifetimeRunKeeper::lock() {
    m_lock = std::make_unique<QLockFile>(lockPath(m_record->directory(), m_record->device()));
    // Not held: the run goes on all the same; only another instance could then take it for
    // interrupted.
    m_lock->tryLock(0);
}

void LifetimeRunKeeper::begin(const LifetimeSave& save, const SettingDict& settings,
                              const QDateTime& origin_utc) {
    RunRecord record;
    record.state = RunRecord::State::Running;
    record.origin_utc = origin_utc.toUTC();
    record.software_version = QCoreApplication::applicationVersion();
    record.settings = settings;
    const QList<int> pixels =
        settings.toIntList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list"));
    const QStringList paths = save.filePaths();
    for (qsizetype i = 0; i < std::min(pixels.size(), paths.size()); ++i)
        record.data_files.append({pixels[i], QFileInfo(paths[i]).fileName()});
    if (!save.settingsFile().isEmpty())
        record.settings_file = QDir(record.directory()).relativeFilePath(save.settingsFile());
    record.summary_file = QFileInfo(save.summaryFile()).fileName();
    m_record = record;
    m_warned = false;
    lock();
    write();
}

void LifetimeRunKeeper::setOrigin(const QDateTime& origin_utc) {
    if (!m_record || !origin_utc.isValid() || m_record->origin_utc == origin_utc.toUTC())
        return;
    m_record->origin_utc = origin_utc.toUTC();
    write();
}

void LifetimeRunKeeper::end(End how) {
    if (!m_record)
        return;
    m_record->state = how == End::Completed ? RunRecord::State::Completed
                      : how == End::Stopped ? RunRecord::State::Stopped
                                            : RunRecord::State::Failed;
    m_record->end_utc = QDateTime::currentDateTimeUtc();
    write();
    m_lock.reset();
}

void LifetimeRunKeeper::write() {
    try {
        m_record->write();
    } catch (const FileFailure& failure) {
        if (!m_warned)
            m_sink.printError(QStringLiteral("The run record could not be written (%1): if the "
                                             "run is interrupted it cannot be continued.")
                                  .arg(failure.message()));
        m_warned = true;
    }
}

LifetimeRunKeeper::Found LifetimeRunKeeper::findResumable(const SettingDict& settings,
                                                          const QDateTime& now) {
    Found found;
    const auto nothing = [&](const QString& text) {
        found.refusal = text;
        return found;
    };
    const auto cannot = [&](const QString& text) {
        found.refusal = text;
        found.interrupted = true;
        return found;
    };
    const QString directory = settings.value(kSave, QStringLiteral("directory")).toString();
    const QString device = settings.value(kSave, QStringLiteral("device")).toString();
    const QString path = RunRecord::path(directory, device);
    std::optional<RunRecord> read;
    try {
        read = RunRecord::read(path);
    } catch (const Failure& failure) {
        return cannot(
            QStringLiteral("The run record %1 cannot be read: %2").arg(path, failure.message()));
    }
    if (!read)
        return nothing(
            QStringLiteral("Nothing to continue: there is no lifetime run of '%1' in %2.")
                .arg(device, directory));
    const RunRecord& record = *read;
    if (record.state == RunRecord::State::Running) {
        QLockFile running(lockPath(directory, device));
        if (!running.tryLock(0) && running.error() == QLockFile::LockFailedError)
            return nothing(QStringLiteral("Nothing to continue: the lifetime run of '%1' is "
                                          "still going on in another program.")
                               .arg(device));
    }
    if (record.state == RunRecord::State::Completed)
        return nothing(
            QStringLiteral("Nothing to continue: the lifetime run of '%1' completed.").arg(device));
    if (record.state == RunRecord::State::Stopped)
        return nothing(QStringLiteral("Nothing to continue: the lifetime run of '%1' was stopped.")
                           .arg(device));
    if (std::optional<QString> ahead = checkOriginNotAhead(device, record.origin_utc, now))
        return cannot(*ahead);
    const QDateTime end = record.origin_utc.addMSecs(qint64(record.durationSeconds() * 1000.0));
    if (now.toUTC() >= end)
        return nothing(
            QStringLiteral("Nothing to continue: the lifetime run of '%1' reached its "
                           "duration of %2 h at %3.")
                .arg(device, hoursText(record.durationSeconds(), 'g', 6),
                     QLocale::system().toString(end.toLocalTime(), QLocale::ShortFormat)));
    QList<int> pixels;
    try {
        pixels = record.settings.toIntList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list"));
    } catch (const ValueFailure&) {
    }
    QList<int> file_pixels;
    for (const RunRecord::DataFile& f : record.data_files)
        file_pixels.append(f.pixel);
    if (pixels.isEmpty() || pixels != file_pixels)
        return cannot(QStringLiteral("The lifetime run of '%1' cannot be continued: its record "
                                     "does not name one data file per pixel.")
                          .arg(device));
    const double latest_s = static_cast<double>(record.origin_utc.msecsTo(now.toUTC())) / 1000.0;
    for (const RunRecord::DataFile& f : record.data_files) {
        if (std::optional<QString> message = checkDataFile(record.filePath(f.name), device))
            return cannot(*message);
        if (std::optional<QString> rows =
                checkLifetimeRows(record.filePath(f.name), device, latest_s))
            return cannot(*rows);
    }
    found.record = record;
    return found;
}

QString LifetimeRunKeeper::offerText(const RunRecord& record, const QDateTime& now) {
    return QStringLiteral("The lifetime run of %1 was interrupted. Continue it?")
        .arg(runText(record, now));
}

QString LifetimeRunKeeper::continuingText(const RunRecord& record, const QDateTime& now) {
    return QStringLiteral("Continuing the lifetime run of %1.").arg(runText(record, now));
}

SettingDict LifetimeRunKeeper::runSettings(const RunRecord& record, const QString& address) {
    SettingDict settings = record.settings;
    if (!address.trimmed().isEmpty())
        settings.set(QStringLiteral("SYSTEM"), QStringLiteral("address"), address);
    return settings;
}

SettingDict LifetimeRunKeeper::resume(LifetimeSave& save, const RunRecord& record,
                                      const QString& address, const QDateTime& now) {
    m_sink.printMessage(continuingText(record, now));
    QStringList paths;
    for (const RunRecord::DataFile& f : record.data_files) {
        paths.append(record.filePath(f.name));
        if (cutPartialRow(paths.last()))
            m_sink.printMessage(QStringLiteral("The last row of \"%1\", cut short by the "
                                               "interruption, was removed.")
                                    .arg(f.name));
    }
    const SettingDict settings = runSettings(record, address);
    m_record = record;
    if (m_record->summary_file.isEmpty())
        m_record->summary_file = summaryName(record);
    save.continueDataFiles(settings, paths,
                           record.settings_file.isEmpty() ? QString()
                                                          : record.filePath(record.settings_file),
                           record.filePath(m_record->summary_file));
    m_record->state = RunRecord::State::Running;
    m_record->end_utc = QDateTime();
    m_record->settings = settings;
    m_record->resumed_utc.append(now.toUTC());
    m_warned = false;
    lock();
    write();
    return settings;
}

LifetimeAnalysis LifetimeRunKeeper::earlierRows(const RunRecord& record) {
    LifetimeAnalysis analysis;
    for (const RunRecord::DataFile& file : record.data_files)
        addDataFileRows(analysis, file.pixel, record.filePath(file.name));
    return analysis;
}

} // namespace lucivolt
