#pragma once

#include "analysis/PixelLifetime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lucivolt {

// "Pixel", "L0 (cd/m^2)", "LT95 (h)" ... "LT50 (h)", "LT50 projected (h)", "Tau (h)", "Beta".
const QStringList& lifetimeSummaryHeader();
// The header of a constant-current run's summary: the one above, then "V0 (V)" and "dV at LT95
// (V)" ... "dV at LT50 (V)".
const QStringList& lifetimeSummaryHeader(bool voltage_rise);

// "{device} Lifetime Summary.csv".
QString lifetimeSummaryFileName(const QString& device);

// The content of the lifetime summary file: the header row, then one row per pixel in the
// given order: the pixel number in decimal, then L0, the five crossings, the projected LT50,
// tau and beta in the shortest number text, an empty cell where a figure has no value. The
// common CSV form of the data files (CR LF after every row).
// With `voltage_rise` (a constant-current run), V0 and the five voltage rises follow.
QByteArray lifetimeSummaryBytes(const QList<PixelFigures>& figures, bool voltage_rise = false);

} // namespace lucivolt
