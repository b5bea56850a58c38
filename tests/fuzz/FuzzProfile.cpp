// The profile reader on any file content: parsing never fails; loading the parsed profile into
// either tab's settings gives a record or fails with a Failure. A record that loads is written
// as a profile again and must load back unchanged.
#include "core/Errors.h"
#include "core/SettingsTable.h"
#include "files/ProfileFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const lucivolt::StoredProfile profile = lucivolt::parseProfileDocument(bytes);
    for (const lucivolt::SettingsTab tab :
         {lucivolt::SettingsTab::Ivl, lucivolt::SettingsTab::Lifetime}) {
        lucivolt::SettingDict settings;
        try {
            settings = lucivolt::settingsFromProfile(tab, profile);
        } catch (const lucivolt::Failure&) {
            continue;
        }
        const QByteArray written = lucivolt::profileDocument(settings);
        lucivolt::SettingDict again;
        try {
            again = lucivolt::settingsFromProfile(tab, lucivolt::parseProfileDocument(written));
        } catch (const lucivolt::Failure&) {
            std::abort();
        }
        if (!(again == settings))
            std::abort();
    }
    return 0;
}
