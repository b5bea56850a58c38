/*
 * Turns a double into its shortest round-trip decimal text. The standard library supplies the
 * digits and the exponent in scientific form; the code then takes them apart and lays them out
 * again, positional or with an exponent depending on the size of the number.
 */
#include "core/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lucivolt {

std::string numberTextStd(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Zero is settled here because its sign shows only through signbit: -0.0 compares equal to
    // 0.0.
    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx
    std::array<char, 64> buf{};
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // the buffer cannot run out and the error code can be ignored.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::scientific);
    (void)ec;
    std::string sci(buf.data(), end);

    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        pos = 1;
    }
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < ePos; ++i)
        if (sci[i] != '.')
            digits.push_back(sci[i]);
    const int exponent = std::atoi(sci.c_str() + ePos + 1);

    // With the digits "25" and exponent -3, two zeros are put in front: "0.0025". With "12" and 3,
    // two are added behind: "1200.0". With "125" and 1, the point falls inside: "12.5".
    if (exponent >= -4 && exponent < 16) {
        const int nDigits = static_cast<int>(digits.size());
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (exponent + 1 >= nDigits) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - nDigits), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
            out.push_back('.');
            out += digits.substr(static_cast<std::size_t>(exponent + 1));
        }
        return out;
    }

    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int absExp = std::abs(exponent);
    if (absExp < 10)
        out.push_back('0');
    out += std::to_string(absExp);
    return out;
}

QString numberText(double value) { return QString::fromStdString(numberTextStd(value)); }

} // namespace lucivolt
