/*
 * Stores settings as ordered sections of ordered keys and reads them back, either leniently as a
 * QVariant or strictly as a typed value. Lookups go through find, a linear search that returns a
 * pointer into the stored lists. The typed reads pass that pointer to required, which throws when
 * it is null, and throw a second kind of message when a conversion fails. Both messages name the
 * section and key and travel as ValueFailure.
 */
#include "core/SettingDict.h"

#include "core/Errors.h"

namespace lucivolt {

// An existing key is overwritten in place and keeps its position; code that needs another order
// has to rebuild the record, as PanelState::placeDependentKeys does.
void SettingDict::set(const QString& section, const QString& key, const QVariant& value) {
    for (auto& s : m_sections) {
        if (s.name != section)
            continue;
        for (auto& e : s.entries) {
            if (e.key == key) {
                e.value = value;
                return;
            }
        }
        s.entries.append({key, value});
        return;
    }
    m_sections.append({section, {{key, value}}});
}

// The pointer leads into the record's own storage, so it must not be kept across a change to the
// record.
const SettingDict::Entry* SettingDict::find(const QString& section, const QString& key) const {
    for (const auto& s : m_sections) {
        if (s.name != section)
            continue;
        for (const auto& e : s.entries)
            if (e.key == key)
                return &e;
    }
    return nullptr;
}

// Removing a key or section that does not exist does nothing.
void SettingDict::remove(const QString& section, const QString& key) {
    for (auto& s : m_sections)
        if (s.name == section)
            s.entries.removeIf([&key](const Entry& e) { return e.key == key; });
}

bool SettingDict::contains(const QString& section, const QString& key) const {
    return find(section, key) != nullptr;
}

// Also true for a section that remove() has left empty, for which contains() is false whatever the
// key.
bool SettingDict::hasSection(const QString& section) const {
    for (const auto& s : m_sections)
        if (s.name == section)
            return true;
    return false;
}

QVariant SettingDict::value(const QString& section, const QString& key) const {
    const Entry* e = find(section, key);
    return e ? e->value : QVariant();
}

namespace {
// Returns a reference to the stored value, not a copy; it lasts as long as the entry does.
const QVariant& required(const SettingDict::Entry* e, const QString& section, const QString& key) {
    if (!e)
        throw ValueFailure(QStringLiteral("Missing setting %1/%2.").arg(section, key));
    return e->value;
}

[[noreturn]] void notConvertible(const QString& section, const QString& key) {
    throw ValueFailure(QStringLiteral("Invalid value for setting %1/%2.").arg(section, key));
}
} // namespace

int SettingDict::toInt(const QString& section, const QString& key) const {
    bool ok = false;
    const int v = required(find(section, key), section, key).toInt(&ok);
    if (!ok)
        notConvertible(section, key);
    return v;
}

double SettingDict::toDouble(const QString& section, const QString& key) const {
    bool ok = false;
    const double v = required(find(section, key), section, key).toDouble(&ok);
    if (!ok)
        notConvertible(section, key);
    return v;
}

// Only a missing key fails here: toString reports no conversion error, so a value without a text
// form comes back as an empty string.
QString SettingDict::toText(const QString& section, const QString& key) const {
    return required(find(section, key), section, key).toString();
}

QList<int> SettingDict::toIntList(const QString& section, const QString& key) const {
    const QVariant& v = required(find(section, key), section, key);
    // A stored QList<int> is returned directly. Other list values go through the loop below, where
    // one item that is not an integer fails the whole read.
    if (v.canConvert<QList<int>>() && v.metaType() == QMetaType::fromType<QList<int>>())
        return v.value<QList<int>>();
    QList<int> out;
    for (const QVariant& item : v.toList()) {
        bool ok = false;
        out.append(item.toInt(&ok));
        if (!ok)
            notConvertible(section, key);
    }
    return out;
}

} // namespace lucivolt
