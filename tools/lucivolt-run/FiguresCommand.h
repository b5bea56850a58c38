#pragma once

#include <QStringList>

namespace lucivolt::run {

// lucivolt-run figures FOLDER... [--out FILE] [--turn-on CD] [--density-at V]: the figures CSV
// of every run in the folders (as the Results tab exports it), to FILE (replaced atomically) or
// to standard output. What could not be read is said on standard error, one line per run. Exit
// 0, 1 when a folder or a file could not be read (the figures of the rest are written), 2 for
// bad options or when FILE cannot be written.
int figuresCommand(const QStringList& arguments);

} // namespace lucivolt::run
