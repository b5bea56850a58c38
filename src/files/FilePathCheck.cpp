/*
 * Judges save paths before anything is written and finds names that are not taken yet. The save
 * check runs from the plainest fault to the most technical and returns the message for the first
 * one met. Numbering works as a pair: one function builds the name for a number, the other reads
 * the number back by building the name for 2 and splitting it. The answers come from looking at
 * the file system, and nothing is created or reserved, so they hold only for the moment of the
 * call.
 */
#include "files/FilePathCheck.h"

#include "files/FilePlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace lucivolt {

namespace {

qsizetype lastSeparator(const QString& path) {
    qsizetype i = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    // Both separators may occur in one path, so the rightmost counts: a/b\c splits before "c". An
    // absent one gives -1 and loses the comparison.
    i = std::max(i, path.lastIndexOf(u'\\'));
#endif
    return i;
}

bool somethingAt(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone; the second test makes such
    // a name count as taken.
    return info.exists() || info.isSymLink();
}

// The folder part of a path: everything before its last separator ("/" for a path directly
// below the root, empty when there is no separator).
QString folderPart(const QString& path) {
    const qsizetype i = lastSeparator(path);
    if (i < 0)
        return QString();
    return i == 0 ? path.left(1) : path.left(i);
}

} // namespace

QString forbiddenFileNameCharacters() {
    // The same set applies on every platform. It holds both separators, so an accepted file name
    // cannot lead into another folder.
    return QStringLiteral("\\/:*?\"<>|");
}

QString forbiddenCharactersMessage() {
    QStringList chars;
    for (QChar c : forbiddenFileNameCharacters())
        chars.append(QString(c));
    return QStringLiteral("File name not valid, cannot contain ") + chars.join(u' ');
}

PathCheck validSaveCheck(const QString& file_path, const QString& file_name) {
    if (file_path.isEmpty() || file_path == QLatin1String("."))
        return {false, QStringLiteral("No save directory entered")};
    if (!QFileInfo(file_path).isDir())
        return {false, QStringLiteral("Save directory does not exist")};
    if (file_name.isEmpty())
        return {false, QStringLiteral("No file name entered")};
    for (QChar c : forbiddenFileNameCharacters())
        if (file_name.contains(c))
            return {false, forbiddenCharactersMessage()};
    // The folder itself must be writable (not its parent), and the name one the system accepts.
    const QString full = joinPath(file_path, file_name);
    // A folder that is there but takes no new file says so.
    if (!pathCreatable(full))
        return {false, QStringLiteral("Save directory cannot be written")};
    if (!pathnameValid(full))
        return {false, QStringLiteral("Save directory or file name not valid")};
    return {true, QString()};
}

PathCheck validFullPathCheck(const QString& full_path) {
    const qsizetype i = lastSeparator(full_path);
    QString folder = folderPart(full_path);
    // A bare file name gets the folder ".", which the save check answers with "No save directory
    // entered".
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    return validSaveCheck(folder, full_path.mid(i + 1));
}

QString numberedPath(const QString& file_path, qint64 number) {
    if (number <= 1)
        return file_path;
    // The folder is set aside first, so that a dot in a folder name is not taken for the start of
    // a suffix.
    const qsizetype sep = lastSeparator(file_path);
    const QString folder = file_path.left(sep + 1);
    const QString name = file_path.mid(sep + 1);
    // Split off the last suffix; leading dots belong to the stem (".profile" has no suffix).
    qsizetype dot = name.lastIndexOf(u'.');
    qsizetype first = 0;
    while (first < name.size() && name[first] == u'.')
        ++first;
    // In ".profile" the last dot is at 0 and the stem starts at 1, so there is no suffix and
    // number 2 gives ".profile (2)". "run.csv" gives "run (2).csv", and "a.tar.gz" gives "a.tar
    // (2).gz".
    if (dot <= first)
        dot = -1;
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    return folder + stem + QStringLiteral(" (") + QString::number(number) + u')' + suffix;
}

std::optional<qint64> pathNumber(const QString& numbered_path, const QString& file_path) {
    if (numbered_path == file_path)
        return 1;
    // "{stem} (2){suffix}" split around its number.
    const QString two = numberedPath(file_path, 2);
    // The last match is the added number, as the stem may hold " (2)" itself. For "run.csv" the
    // head is "run (" and the tail is ").csv".
    const qsizetype at = two.lastIndexOf(QStringLiteral(" (2)"));
    const QString head = two.left(at + 2);
    const QString tail = two.mid(at + 3);
    // The length test requires at least one character between head and tail, which refuses "run
    // ().csv".
    if (!numbered_path.startsWith(head) || !numbered_path.endsWith(tail) ||
        numbered_path.size() <= head.size() + tail.size())
        return std::nullopt;
    bool ok = false;
    const qint64 n =
        numbered_path.mid(head.size(), numbered_path.size() - head.size() - tail.size())
            .toLongLong(&ok);
    // Number 1 is the bare name, so "run (1).csv" is not one of the numbered names.
    if (!ok || n < 2)
        return std::nullopt;
    return n;
}

QString checkExisting(const QString& file_path) {
    return checkExisting(QStringList{file_path}).value(0);
}

QStringList checkExisting(const QStringList& file_paths) {
    // The base names (number 1), then (2), (3), ...: the first number at which every name of
    // the set is free.
    for (qint64 i = 1;; ++i) {
        QStringList candidates;
        bool free = true;
        for (const QString& path : file_paths) {
            candidates.append(numberedPath(path, i));
            free = free && !somethingAt(candidates.last());
        }
        if (free)
            return candidates;
    }
}

bool pathCreatable(const QString& pathname) {
    QString folder = folderPart(pathname);
    if (folder.isEmpty())
        folder = QDir::currentPath();
    // Looks only at the folder; whether the name itself is taken or acceptable is left to the
    // other checks.
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

bool pathnameValid(const QString& pathname) {
    if (pathname.isEmpty())
        return false;
    const qsizetype limit = maxPathBytes();
    // The limit counts encoded bytes, not characters, so accented letters can use it up sooner. A
    // limit of zero or less turns the test off.
    if (limit > 0 && QFile::encodeName(pathname).size() > limit)
        return false;
    QString rest = pathname;
#ifdef Q_OS_WIN
    // Takes off a drive such as "C:" so that its colon is not judged as part of a name.
    if (rest.size() >= 2 && rest[1] == u':')
        rest.remove(0, 2);
    rest.replace(u'\\', u'/');
#endif
    // Leading and doubled separators give no component, so "/" alone passes.
    for (const QString& component : rest.split(u'/', Qt::SkipEmptyParts))
        if (!componentAccepted(component))
            return false;
    return true;
}

bool pathExistsOrCreatable(const QString& pathname) {
    // Something already at the path is enough, even when its folder takes no new files.
    return pathnameValid(pathname) && (somethingAt(pathname) || pathCreatable(pathname));
}

QString joinPath(const QString& directory, const QString& name) {
    // Without a directory the name stays relative; adding a separator would turn it into a path
    // from the root.
    if (directory.isEmpty())
        return name;
    if (directory.endsWith(u'/'))
        return directory + name;
#ifdef Q_OS_WIN
    if (directory.endsWith(u'\\'))
        return directory + name;
    return directory + u'\\' + name;
#else
    return directory + u'/' + name;
#endif
}

} // namespace lucivolt
