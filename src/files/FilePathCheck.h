#pragma once

#include <QString>
#include <optional>

namespace lucivolt {

// The Windows error code for a malformed name (windows.h defines the same name as a macro).
#ifndef ERROR_INVALID_NAME
inline constexpr int ERROR_INVALID_NAME = 123;
#endif

// The result of a save-path check: valid, or the message to show.
struct PathCheck {
    bool valid = false;
    QString message;
};

// The nine characters a file name may not hold: \ / : * ? " < > |
QString forbiddenFileNameCharacters();
// "File name not valid, cannot contain \ / : * ? " < > |"
QString forbiddenCharactersMessage();

// Checks a save folder and a file name, in this order: "No save directory entered" (the folder
// is empty or "."), "Save directory does not exist", "No file name entered", the
// forbidden-characters message, "Save directory cannot be written" (the folder is there but the
// current user cannot write in it), "Save directory or file name not valid" (the operating
// system would not accept the name). Creates nothing.
PathCheck validSaveCheck(const QString& file_path, const QString& file_name);
// validSaveCheck on the folder part (its parent, "." when there is none) and the last component.
PathCheck validFullPathCheck(const QString& full_path);

// The path to write to without overwriting anything: `file_path` when nothing exists there,
// otherwise the first free "{stem} ({i}){suffix}" in the same folder for i = 2, 3, ...
QString checkExisting(const QString& file_path);
// The free-name rule for the files of one run: the paths with the smallest number that is free
// for all of them at once, so that every file of the run carries the same number ("Pixel 1
// Lifetime (4).csv", "Pixel 2 Lifetime (4).csv", "Lifetime Settings (4).csv"); the given paths
// unchanged when they are all free.
QStringList checkExisting(const QStringList& file_paths);
// "{stem} ({number}){suffix}" in the folder of `file_path`; `file_path` itself for number 1.
QString numberedPath(const QString& file_path, qint64 number);
// The number of `numbered_path` as numberedPath would have made it from `file_path`: 1 for
// `file_path` itself; no value when it is not one of its numbered forms.
std::optional<qint64> pathNumber(const QString& numbered_path, const QString& file_path);

// Whether the folder part of `pathname` (the current folder when it has none) may be written by
// the current user.
bool pathCreatable(const QString& pathname);
// Whether the operating system would accept every component of `pathname`.
bool pathnameValid(const QString& pathname);
// pathnameValid, and the path exists or pathCreatable.
bool pathExistsOrCreatable(const QString& pathname);

// `directory` and `name` joined by the separator; `name` alone when the directory is empty.
QString joinPath(const QString& directory, const QString& name);

} // namespace lucivolt
