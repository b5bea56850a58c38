// The version text: any version file body gives an outcome without failing; any text that
// reads as a version number is normalised to a text that reads back as the same version.
#include "gui/UpdateCheck.h"
#include "gui/VersionNumber.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const lucivolt::UpdateOutcome outcome =
        lucivolt::evaluateVersionFile(body, QStringLiteral("3.0.0"));
    if (outcome.kind == lucivolt::UpdateOutcome::Kind::Update &&
        !lucivolt::VersionNumber::parse(outcome.version))
        std::abort();

    const auto version = lucivolt::VersionNumber::parse(QString::fromUtf8(body));
    if (version) {
        const QString normalised = version->normalised();
        const auto again = lucivolt::VersionNumber::parse(normalised);
        if (!again || !(*again == *version) || again->normalised() != normalised)
            std::abort();
        if (version->compare(*version) != 0)
            std::abort();
    }
    return 0;
}
