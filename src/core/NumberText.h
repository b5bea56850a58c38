#pragma once

#include <QString>
#include <string>

namespace lucivolt {

// The one text form of a double used wherever the program writes a number (commands, CSV
// cells, profile values): the shortest decimal text that reads back to exactly the same
// double. Positional for 1e-4 <= |x| < 1e16 with at least one digit after the point
// ("2.0", "0.30000000000000004"); exponent form otherwise ("1e-05", "2.5e-07", "1e+16").
// Zero is "0.0", negative zero "-0.0", non-finite values "nan", "inf" and "-inf".
std::string numberTextStd(double value);
QString numberText(double value);

} // namespace lucivolt
