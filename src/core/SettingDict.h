#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace lucivolt {

// The settings of one tab: ordered sections, each an ordered list of keys and values.
// Values are int (flags and choice indexes), double, QString or QList<int> (pixel lists).
class SettingDict {
public:
    struct Entry {
        QString key;
        QVariant value;
        bool operator==(const Entry&) const = default;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
        bool operator==(const Section&) const = default;
    };

    // Sets a value; a new section or key is appended after the existing ones.
    void set(const QString& section, const QString& key, const QVariant& value);
    // Removes a key (the section stays, also when it is left empty).
    void remove(const QString& section, const QString& key);
    bool contains(const QString& section, const QString& key) const;
    bool hasSection(const QString& section) const;
    // The stored value, or an invalid QVariant when absent.
    QVariant value(const QString& section, const QString& key) const;

    // Typed reads for the engines: a missing or unconvertible value fails with ValueFailure.
    int toInt(const QString& section, const QString& key) const;
    double toDouble(const QString& section, const QString& key) const;
    QString toText(const QString& section, const QString& key) const;
    QList<int> toIntList(const QString& section, const QString& key) const;

    const QList<Section>& sections() const { return m_sections; }
    bool isEmpty() const { return m_sections.isEmpty(); }
    bool operator==(const SettingDict&) const = default;

private:
    const Entry* find(const QString& section, const QString& key) const;
    QList<Section> m_sections;
};

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::SettingDict)
