// The reply formatters on any reply text: each formats it or fails with ValueFailure; "none"
// and "auto" never fail. The formatted reply is printed as the q410 tool would show it.
#include "core/Errors.h"
#include "quorbane/Formatters.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Replies arrive as UTF-8; invalid bytes become replacement characters here, so every text
    // a link can deliver is reached.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const quorbane::RawReply reply(text);
    const auto& table = quorbane::formatters();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        try {
            const quorbane::Reply formatted = it.value()(reply);
            (void)formatted;
        } catch (const lucivolt::ValueFailure&) {
            if (it.key() == QLatin1String("none") || it.key() == QLatin1String("auto"))
                std::abort();
        }
    }
    try {
        (void)quorbane::readNumber(text);
    } catch (const lucivolt::ValueFailure&) {
    }
    return 0;
}
