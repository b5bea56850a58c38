/*
 * Converts the record of a run to JSON and back, and derives the names and paths of the run's
 * files. Writing goes from toJson through writeTo to a durable replace; reading goes from read to
 * fromJson, which either returns a complete record or throws ValueFailure. The save folder and
 * device have no fields of their own: they are worked out from the settings, which must therefore
 * be filled in before a path is asked for. An I-V run's record is assembled in one step by
 * writeIvlRunRecord from the finished run's facts.
 */
#include "files/RunRecord.h"

#include "core/RunPlan.h"

#include "core/Errors.h"
#include "core/NumberText.h"
#include "files/FileFailure.h"
#include "files/FilePathCheck.h"
#include "files/FilePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lucivolt {

namespace {

// Written into each record and compared for equality on reading, so changing it makes the records
// already on disk unreadable.
constexpr int kFormat = 1;

// A name, never a path: the record only speaks of files in its own folder, and a run writes to
// the ones it names.
bool plainName(const QString& name) {
    // Both separators are refused on every platform, so "sub/a.csv" and "sub\a.csv" fail alike. A
    // missing name in the JSON reads as empty text and is refused here too.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           name != QLatin1String("..") && name != QLatin1String(".");
}

// The one table for both directions: toJson looks up the text and fromJson the state. A state
// added to the enum without a row here would be written as empty text, which fromJson rejects as
// unknown.
const std::pair<RunRecord::State, const char*> kStates[] = {
    {RunRecord::State::Running, "running"},
    {RunRecord::State::Completed, "completed"},
    {RunRecord::State::Stopped, "stopped"},
    {RunRecord::State::Failed, "failed"},
};

// Converting to UTC first ends the text in "Z", so that it reads back as the same instant in
// another time zone.
QString timeText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// A missing value becomes empty text, which is no valid time, so required times need no separate
// check. Optional ones must be tested for presence before the call.
QDateTime timeFrom(const QJsonValue& v) {
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        throw ValueFailure(QStringLiteral("run record: a time is not valid"));
    return t.toUTC();
}

// One setting as {"key": k, kind: value}: the kind keeps int, real, text and pixel lists apart,
// and a real is its shortest number text so that it reads back to the same double.
QJsonObject entryJson(const SettingDict::Entry& e) {
    QJsonObject o{{QStringLiteral("key"), e.key}};
    const QVariant& v = e.value;
    // The exact type is asked for as well, because canConvert also accepts types that merely
    // convert to a list.
    if (v.canConvert<QList<int>>() && v.userType() == qMetaTypeId<QList<int>>()) {
        QJsonArray pixels;
        for (int p : v.value<QList<int>>())
            pixels.append(p);
        o.insert(QStringLiteral("pixels"), pixels);
    } else if (v.userType() == QMetaType::Double || v.userType() == QMetaType::Float) {
        // Stored as text under its own key, so a real 5 stays distinct from an int 5, which JSON
        // numbers alone would not show.
        o.insert(QStringLiteral("real"), numberText(v.toDouble()));
    } else if (v.userType() == QMetaType::Int || v.userType() == QMetaType::LongLong ||
               v.userType() == QMetaType::Bool) {
        o.insert(QStringLiteral("int"), v.toLongLong());
    } else {
        o.insert(QStringLiteral("text"), v.toString());
    }
    return o;
}

// The key present decides the type, in the order tested here; an entry with none of the four kinds
// fails the whole record instead of leaving a setting out.
QVariant entryValue(const QJsonObject& o) {
    if (o.contains(QStringLiteral("pixels"))) {
        QList<int> pixels;
        for (const QJsonValue& p : o.value(QStringLiteral("pixels")).toArray())
            pixels.append(p.toInt());
        return QVariant::fromValue(pixels);
    }
    if (o.contains(QStringLiteral("real"))) {
        bool ok = false;
        // The whole text must be a number: "1.5x" or an empty string clears `ok` and fails.
        const double d = o.value(QStringLiteral("real")).toString().toDouble(&ok);
        if (!ok)
            throw ValueFailure(QStringLiteral("run record: a number is not valid"));
        return d;
    }
    if (o.contains(QStringLiteral("int")))
        return static_cast<int>(o.value(QStringLiteral("int")).toInteger());
    if (o.contains(QStringLiteral("text")))
        return o.value(QStringLiteral("text")).toString();
    throw ValueFailure(QStringLiteral("run record: a setting has no value"));
}

} // namespace

QString runStateText(RunRecord::State state) {
    for (const auto& [s, text] : kStates)
        if (s == state)
            return QString::fromLatin1(text);
    return QString();
}

QString RunRecord::path(const QString& directory, const QString& device, qint64 number) {
    return numberedPath(joinPath(directory, lifetimeFileName(device)), number);
}

QString RunRecord::lifetimeFileName(const QString& device) {
    return device + QStringLiteral(" Lifetime Run.json");
}

QString RunRecord::ivlFileName(const QString& device) {
    return device + QStringLiteral(" IVL Run.json");
}

// Worked out from the settings at each call, so the folder follows any change made to them.
QString RunRecord::directory() const {
    return SavePlan(settings).directory;
}

QString RunRecord::device() const {
    return SavePlan(settings).device;
}

double RunRecord::durationSeconds() const {
    return LifetimePlan(settings).durationSeconds();
}

QList<PixelFile> RunRecord::dataFilePaths() const {
    QList<PixelFile> files;
    for (const DataFile& f : data_files)
        files.append({f.pixel, filePath(f.name)});
    return files;
}

QString RunRecord::filePath(const QString& name) const {
    return joinPath(directory(), name);
}

namespace {

QJsonArray filesJson(const QList<RunRecord::DataFile>& files) {
    QJsonArray out;
    for (const RunRecord::DataFile& f : files)
        out.append(
            QJsonObject{{QStringLiteral("pixel"), f.pixel}, {QStringLiteral("file"), f.name}});
    return out;
}

// `what` serves just the error text. One bad name fails the whole list, while a missing or
// non-array value gives an empty list; fromJson itself rejects that for the data files.
QList<RunRecord::DataFile> filesFrom(const QJsonValue& v, const QString& what) {
    QList<RunRecord::DataFile> files;
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject f = e.toObject();
        const QString name = f.value(QStringLiteral("file")).toString();
        if (!plainName(name))
            throw ValueFailure(QStringLiteral("run record: a %1 name is not valid").arg(what));
        files.append({f.value(QStringLiteral("pixel")).toInt(), name});
    }
    return files;
}

} // namespace

QByteArray RunRecord::toJson() const {
    const QJsonArray files = filesJson(data_files);
    QJsonArray sections;
    // Sections and entries go into arrays because a QJsonObject sorts its keys, which would lose
    // the order of the settings.
    for (const SettingDict::Section& s : settings.sections()) {
        QJsonArray entries;
        for (const SettingDict::Entry& e : s.entries)
            entries.append(entryJson(e));
        sections.append(
            QJsonObject{{QStringLiteral("section"), s.name}, {QStringLiteral("entries"), entries}});
    }
    QJsonArray resumed;
    for (const QDateTime& t : resumed_utc)
        resumed.append(timeText(t));
    QJsonObject root{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("kind"),
         kind == Kind::Ivl ? QStringLiteral("ivl") : QStringLiteral("lifetime")},
        {QStringLiteral("state"), runStateText(state)},
        {QStringLiteral("origin_utc"), timeText(origin_utc)},
        {QStringLiteral("resumed_utc"), resumed},
        {QStringLiteral("data_files"), files},
        {QStringLiteral("settings_file"), settings_file},
        {QStringLiteral("settings"), sections},
    };
    // From here on a field without a value is left out altogether. fromJson gives a missing key
    // the same empty default, so the record still compares equal after a round trip.
    if (!summary_file.isEmpty())
        root.insert(QStringLiteral("summary_file"), summary_file);
    if (end_utc.isValid())
        root.insert(QStringLiteral("end_utc"), timeText(end_utc));
    if (!software_version.isEmpty())
        root.insert(QStringLiteral("software_version"), software_version);
    if (!serial_word.isEmpty())
        root.insert(QStringLiteral("serial_word"), serial_word);
    if (!snapshots.isEmpty()) {
        QJsonArray taken;
        // The hours are text for the same reason as real settings: they must read back to the same
        // double.
        for (const Snapshot& snapshot : snapshots)
            taken.append(QJsonObject{{QStringLiteral("hours"), numberText(snapshot.hours)},
                                     {QStringLiteral("files"), filesJson(snapshot.files)}});
        root.insert(QStringLiteral("snapshots"), taken);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

RunRecord RunRecord::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    // Text that does not parse gives an empty object, so the lookups before the check below yield
    // empty values.
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    const QJsonObject root = doc.object();
    const QString kind = root.value(QStringLiteral("kind")).toString();
    // A missing "format" reads as 0, which differs from kFormat, so JSON from elsewhere is turned
    // away here.
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        (kind != QLatin1String("lifetime") && kind != QLatin1String("ivl")) ||
        root.value(QStringLiteral("format")).toInt() != kFormat)
        throw ValueFailure(QStringLiteral("not a run record"));
    RunRecord r;
    r.kind = kind == QLatin1String("ivl") ? Kind::Ivl : Kind::Lifetime;
    const QString state = root.value(QStringLiteral("state")).toString();
    bool known = false;
    for (const auto& [s, text] : kStates)
        if (state == QLatin1String(text)) {
            r.state = s;
            known = true;
        }
    // The default state is Running, which marks a run that may be continued. Falling back to it
    // for an unknown text would offer a finished run for continuation, so the record is refused.
    if (!known)
        throw ValueFailure(QStringLiteral("run record: unknown state \"%1\"").arg(state));
    r.origin_utc = timeFrom(root.value(QStringLiteral("origin_utc")));
    // Presence is tested first because timeFrom throws on a missing time, and a run that is still
    // going on has no end.
    if (root.contains(QStringLiteral("end_utc")))
        r.end_utc = timeFrom(root.value(QStringLiteral("end_utc")));
    r.software_version = root.value(QStringLiteral("software_version")).toString();
    r.serial_word = root.value(QStringLiteral("serial_word")).toString();
    for (const QJsonValue& t : root.value(QStringLiteral("resumed_utc")).toArray())
        r.resumed_utc.append(timeFrom(t));
    r.data_files = filesFrom(root.value(QStringLiteral("data_files")), QStringLiteral("data file"));
    for (const QJsonValue& v : root.value(QStringLiteral("snapshots")).toArray()) {
        const QJsonObject o = v.toObject();
        bool ok = false;
        // Missing hours arrive as empty text and fail the conversion, so a snapshot cannot slip in
        // at hour 0.
        const double hours = o.value(QStringLiteral("hours")).toString().toDouble(&ok);
        if (!ok)
            throw ValueFailure(QStringLiteral("run record: a snapshot's hours are not valid"));
        r.snapshots.append(
            {hours, filesFrom(o.value(QStringLiteral("files")), QStringLiteral("snapshot file"))});
    }
    r.settings_file = root.value(QStringLiteral("settings_file")).toString();
    // Optional: records of runs that kept no summary, or made before the run named it, have none.
    r.summary_file = root.value(QStringLiteral("summary_file")).toString();
    // Empty is allowed here and must be tested first, since plainName refuses it.
    if (!r.summary_file.isEmpty() && !plainName(r.summary_file))
        throw ValueFailure(QStringLiteral("run record: the summary file name is not valid"));
    for (const QJsonValue& sv : root.value(QStringLiteral("settings")).toArray()) {
        const QJsonObject s = sv.toObject();
        const QString section = s.value(QStringLiteral("section")).toString();
        for (const QJsonValue& ev : s.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject e = ev.toObject();
            r.settings.set(section, e.value(QStringLiteral("key")).toString(), entryValue(e));
        }
    }
    // Must follow the settings loop: directory() reads the settings, and before they are filled it
    // has nothing to work from.
    if (r.data_files.isEmpty() || r.directory().isEmpty())
        throw ValueFailure(QStringLiteral("run record: no data files"));
    return r;
}

// Uses the name for number 1. A run numbered 2 must call writeTo with its own path, or it would
// replace the first run's record.
void RunRecord::write() const {
    writeTo(path(directory(), device()));
}

void RunRecord::writeTo(const QString& path) const {
    writeDurably(path, toJson(), WriteMode::Replace);
}

void writeIvlRunRecord(const QString& record_path, const QList<int>& pixels,
                       const QStringList& data_paths, const QString& settings_path,
                       const SettingDict& run_settings, const IvlRunFacts& facts) {
    RunRecord r;
    r.kind = RunRecord::Kind::Ivl;
    r.state = facts.state;
    // The origin is required on reading, so an unknown start takes the end time; an invalid origin
    // would be written as empty text that fromJson rejects. At least one of the two times must
    // therefore be valid.
    r.origin_utc = facts.start_utc.isValid() ? facts.start_utc : facts.end_utc;
    r.end_utc = facts.end_utc;
    r.software_version = QCoreApplication::applicationVersion();
    r.serial_word = facts.serial_word;
    r.settings = run_settings;
    // The files are named relative to the record's folder, which is the data files' folder.
    const QDir folder = QFileInfo(record_path).absoluteDir();
    // Pixels and paths are paired by position and the shorter list ends the loop: three paths with
    // two pixels give two entries. The folder part is dropped, so the data files must lie in the
    // settings' save folder for filePath to find them again.
    for (qsizetype i = 0; i < data_paths.size() && i < pixels.size(); ++i)
        r.data_files.append({pixels[i], QFileInfo(data_paths[i]).fileName()});
    // Made absolute first, so that a path given relative to the working directory is still
    // expressed from the record's folder.
    if (!settings_path.isEmpty())
        r.settings_file = folder.relativeFilePath(QFileInfo(settings_path).absoluteFilePath());
    r.writeTo(record_path);
}

std::optional<RunRecord> RunRecord::read(const QString& path) {
    QFile file(path);
    // Absence is an ordinary answer, kept apart from a record that is there but unusable. An empty
    // file counts as the latter: it does not parse, so fromJson throws.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw ValueFailure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return fromJson(file.readAll());
}

} // namespace lucivolt
