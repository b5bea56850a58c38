// The serial-number reply: any text either gives the fields of a 48-bit word or fails with
// ValueFailure; the fields fit their widths and give the same word back.
#include "core/Errors.h"
#include "quorbane/Device.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    quorbane::SerialNumber s;
    try {
        s = quorbane::SerialNumber::fromReply(text);
    } catch (const lucivolt::ValueFailure&) {
        return 0;
    }
    if (s.board_number >= (1u << 16) || s.week >= (1u << 6) || s.year >= (1u << 8) ||
        s.model >= (1u << 8) || s.product >= (1u << 10))
        std::abort();
    const quint64 word = s.toWord();
    if (word >> 48 != 0 || !(quorbane::SerialNumber::fromWord(word) == s))
        std::abort();
    return 0;
}
