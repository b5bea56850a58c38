#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace lucivolt {

// What an interrupted lifetime run must pass before it is continued, besides its record's state
// and its files' presence (LifetimeRunKeeper::findResumable).

// A time base that begins after `now` (a clock set back, a record from another computer) would
// hold a continued run until that time with nothing measured: refused, naming both times. The run
// of `device` whose origin is `origin_utc`.
std::optional<QString> checkOriginNotAhead(const QString& device, const QDateTime& origin_utc,
                                           const QDateTime& now);

// Checks the rows of a lifetime data file before a continuation appends to them, so that new
// rows never follow damaged ones. Below the header, every row ended by CR LF must have the
// header's number of cells, each a finite number, with times that rise strictly and none later
// than `latest_s` (the seconds from the run's origin to the present). A last row without its
// line end is not checked: a continuation cuts it off as a row that an interruption left
// half-written. Reads the file and changes nothing.
//
// The refusal names the run ('{device}'), the file and the row, counted as a spreadsheet counts
// them (the header is row 1): "The lifetime run of 'Device 1' cannot be continued: row 7 of its
// data file "Device 1 Pixel 3 Lifetime.csv" has 9 cells instead of 8."
std::optional<QString> checkLifetimeRows(const QString& path, const QString& device,
                                         double latest_s);

} // namespace lucivolt
