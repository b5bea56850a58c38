#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace lucivolt {

// A published version number: a release of whole numbers, then optional pre-release,
// post-release and development tags. Epochs and local labels are not accepted.
class VersionNumber {
public:
    enum class PreKind { Alpha, Beta, ReleaseCandidate };

    // Reads a version text; nothing when the text is not a version number. Letters may be of
    // either case and blanks around the whole are allowed.
    static std::optional<VersionNumber> parse(const QString& text);

    // The normalised text: "3.1.0b0", "3.0.1", "1.0rc1.post2.dev3".
    QString normalised() const;

    // Release numbers compared in order (a missing trailing number counts as 0); with equal
    // releases a development release sorts before a pre-release, a pre-release before the
    // plain release and a post-release after it.
    int compare(const VersionNumber& other) const;
    bool operator<(const VersionNumber& o) const { return compare(o) < 0; }
    bool operator>(const VersionNumber& o) const { return compare(o) > 0; }
    bool operator==(const VersionNumber& o) const { return compare(o) == 0; }

private:
    QList<qulonglong> m_release;
    std::optional<std::pair<PreKind, qulonglong>> m_pre;
    std::optional<qulonglong> m_post;
    std::optional<qulonglong> m_dev;
};

} // namespace lucivolt
