/*
 * Turns a settings record into INI-style text and back, and keeps each text as an ".ini" file in a
 * per-program folder under the user's data root. Writing runs from profileDocument through a
 * durable replace; reading runs from readConfigFile through readProfileFile to
 * parseProfileDocument. No state is held between calls: the folder on disk is the whole store, and
 * the first write creates it. An absent profile and one that exists but is refused are told apart
 * by exception type.
 */
#include "files/ProfileFiles.h"

#include "core/Errors.h"
#include "core/SettingsTable.h"
#include "files/FileFailure.h"
#include "files/FileFunctions.h"
#include "files/FilePathCheck.h"
#include "files/FilePlatform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtGlobal>

namespace lucivolt {

namespace {

QString profilePath(const QString& software, const QString& file_name) {
    return joinPath(profileFolder(software), file_name + QStringLiteral(".ini"));
}

// profileDocument puts its line endings into the bytes itself, so the choice is made here at
// compile time. The parser takes either ending, so a profile copied between platforms reads the
// same.
const char* nativeLineEnding() {
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

} // namespace

QString profileRoot() {
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    // An unset variable and one set to nothing both read as empty, so both take the fallback.
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return joinPath(base, QStringLiteral("Varnel"));
}

QString configPath(SettingsTab tab) {
    return joinPath(QString::fromLatin1(kProfileSoftware), tabFolderName(tab));
}

QString profileFolder(const QString& software) {
    return joinPath(profileRoot(), software);
}

QString profileValueText(const QVariant& value) {
    // A value is one line of the file: line breaks (which no panel field can hold) become blanks.
    QString text = cellText(value);
    // The pair goes first: replaced singly, "a\r\nb" would get two blanks instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

QByteArray profileDocument(const SettingDict& config_dict) {
    QString doc;
    const QString eol = QString::fromLatin1(nativeLineEnding());
    for (const SettingDict::Section& section : config_dict.sections()) {
        doc += u'[' + section.name + u']' + eol;
        // Keys are lower-cased to match the parser, so "Device" with 5 becomes "device = 5".
        // Multi-line keys bypass profileValueText, which would flatten their line breaks to
        // blanks.
        for (const SettingDict::Entry& entry : section.entries)
            doc += entry.key.toLower() + QStringLiteral(" = ") +
                   (isMultilineKey(section.name, entry.key)
                        ? multilineProfileText(entry.value.toString())
                        : profileValueText(entry.value)) +
                   eol;
        doc += eol;
    }
    return doc.toUtf8();
}

StoredProfile parseProfileDocument(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes count as an error, so that it too
    // leads to the Latin-1 reading below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // A byte order mark left in place would keep the first line from starting with "[", and the
    // first section's keys would be dropped.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    StoredProfile profile;
    // Null until the first header, which is how earlier lines are recognised. It points into
    // `profile`, which gains sections only where the pointer is taken anew.
    StoredSection* current = nullptr;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            current = &profile[line.mid(1, line.size() - 2)];
            continue;
        }
        if (!current)
            continue;
        // Cutting at the first separator leaves later ones in the value: "path = C:/data" is cut
        // at index 5 and keeps "C:/data".
        qsizetype cut = -1;
        for (qsizetype i = 0; i < line.size(); ++i)
            if (line[i] == u'=' || line[i] == u':') {
                cut = i;
                break;
            }
        if (cut < 0)
            continue;
        const QString key = line.left(cut).trimmed().toLower();
        if (key.isEmpty())
            continue;
        current->insert(key, line.mid(cut + 1).trimmed());
    }
    return profile;
}

void writeConfigFile(const QString& software, const QString& file_name,
                     const SettingDict& config_dict) {
    const QByteArray document = profileDocument(config_dict);
    const QString folder = profileFolder(software);
    if (!QDir().mkpath(folder))
        throw FileFailure(FileFailure::Reason::Permission,
                          QStringLiteral("%1: the profile folder cannot be created").arg(folder));
    writeDurably(profilePath(software, file_name), document, WriteMode::Replace);
}

StoredProfile readConfigFile(const QString& software, const QString& file_name) {
    return readProfileFile(profilePath(software, file_name));
}

StoredProfile readProfileFile(const QString& path) {
    const QFileInfo info(path);
    // Both checks come before the open, which would otherwise report a missing file or a folder as
    // a permission failure.
    if (!info.exists())
        throw NotFoundFailure(QStringLiteral("Settings profile not found: %1").arg(path));
    if (info.isDir())
        throw FileFailure(FileFailure::Reason::Other,
                          QStringLiteral("Settings profile is a folder: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileFailure(FileFailure::Reason::Permission,
                          QStringLiteral("Settings profile cannot be read: %1 (%2)")
                              .arg(path, file.errorString()));
    return parseProfileDocument(file.readAll());
}

std::optional<QStringList> getConfigList(const QString& software) {
    const QString folder = profileFolder(software);
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.endsWith(QLatin1String(".ini")))
            names.append(name.chopped(4));
    }
    return names;
}

void removeConfigFile(const QString& software, const QString& file_name) {
    const QString path = profilePath(software, file_name);
    if (!QFileInfo(path).exists())
        throw NotFoundFailure(QStringLiteral("Settings profile not found: %1").arg(path));
    QFile file(path);
    if (file.remove())
        return;
    // The file may have gone between the first check and the removal; that counts as not found,
    // not as a refusal.
    if (!QFileInfo(path).exists())
        throw NotFoundFailure(QStringLiteral("Settings profile not found: %1").arg(path));
    // A file that stays although it exists was refused: a folder without write permission, a
    // file in use or protected.
    throw FileFailure(FileFailure::Reason::Permission,
                      QStringLiteral("%1: %2").arg(path, file.errorString()));
}

} // namespace lucivolt
