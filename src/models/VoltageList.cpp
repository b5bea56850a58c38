/*
 * Counts the voltages of a sweep, then builds each from the start value by multiplication, so
 * rounding errors do not pile up from step to step.
 */
#include "models/VoltageList.h"

#include <cmath>

namespace lucivolt {

double voltagePointCount(double start_v, double end_v, double inc_v) {
    const double bound = end_v + inc_v;
    const double count = std::ceil((bound - start_v) / inc_v);
    // A zero increment ends here as infinity or NaN; voltageList() turns the -1 into an empty
    // list.
    if (!std::isfinite(count))
        return -1;
    return count < 0 ? 0 : count;
}

QVector<double> voltageList(double start_v, double end_v, double inc_v) {
    const double count = voltagePointCount(start_v, end_v, inc_v);
    QVector<double> list;
    if (count <= 0)
        return list;
    const auto n = static_cast<qsizetype>(count);
    list.reserve(n);
    list.append(start_v);
    if (n > 1) {
        const double second = start_v + inc_v;
        list.append(second);
        const double d = second - start_v;
        for (qsizetype i = 2; i < n; ++i)
            list.append(start_v + static_cast<double>(i) * d);
    }
    return list;
}

} // namespace lucivolt
