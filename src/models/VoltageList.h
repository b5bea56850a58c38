#pragma once

#include <QVector>

namespace lucivolt {

// The forward-pass drive voltages from start_v towards end_v in steps of inc_v (inc_v already
// pointing from start to end). The count is ceil((end_v + inc_v - start_v) / inc_v); the points
// are start_v, start_v + inc_v, then start_v + i * d with d = (start_v + inc_v) - start_v, all in
// double precision and in that order. So 0 to 0.2 V by 0.1 V gives four points, the last
// 0.30000000000000004 V, exactly as the floating-point division decides.
QVector<double> voltageList(double start_v, double end_v, double inc_v);

// The number of points voltageList() would build, or -1 when it is not a finite count.
double voltagePointCount(double start_v, double end_v, double inc_v);

} // namespace lucivolt
