/*
 * Turns version texts into values that can be ordered. One pattern splits a text into release,
 * pre-release, post-release and development groups, and parse converts them in that order, giving
 * up at the first number that does not fit. normalised writes the stored fields back in a single
 * spelling, while compare looks at the release numbers first and at a key built from the tags only
 * when those are equal. Both depend on an absent tag being an empty optional, which is distinct
 * from a tag numbered 0.
 */
#include "gui/VersionNumber.h"

#include <QRegularExpression>
#include <algorithm>
#include <tuple>

namespace lucivolt {

namespace {

// Groups: 1 release, 2 pre-release tag, 3 its number, 4 post number, 5 dev number. parse reads
// them by index, so a new capturing group would shift them.
const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d+(?:\.\d+)*))"
                       R"((?:\.?(alpha|beta|preview|pre|rc|a|b|c)\.?(\d+)?)?)"
                       R"((?:\.?post(\d+))?)"
                       R"((?:\.?dev(\d+))?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The pattern lets only digits through, so what fails here is a number above 18446744073709551615.
std::optional<qulonglong> number(const QString& digits) {
    bool ok = false;
    const qulonglong n = digits.toULongLong(&ok);
    return ok ? std::optional<qulonglong>(n) : std::nullopt;
}

} // namespace

std::optional<VersionNumber> VersionNumber::parse(const QString& text) {
    const QRegularExpressionMatch m = versionPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    VersionNumber v;
    for (const QString& part : m.captured(1).split(QLatin1Char('.'))) {
        const auto n = number(part);
        if (!n)
            return std::nullopt;
        v.m_release.append(*n);
    }
    if (m.hasCaptured(2) && !m.captured(2).isEmpty()) {
        const QString tag = m.captured(2).toLower();
        // The tags not named below (c, rc, pre, preview) stay release candidates, so "1.0c2" is
        // normalised to "1.0rc2".
        PreKind kind = PreKind::ReleaseCandidate;
        if (tag == QLatin1String("a") || tag == QLatin1String("alpha"))
            kind = PreKind::Alpha;
        else if (tag == QLatin1String("b") || tag == QLatin1String("beta"))
            kind = PreKind::Beta;
        // A tag without a number counts as 0: "3.1.0b" equals "3.1.0b0".
        qulonglong n = 0;
        if (!m.captured(3).isEmpty()) {
            const auto parsed = number(m.captured(3));
            if (!parsed)
                return std::nullopt;
            n = *parsed;
        }
        v.m_pre = std::make_pair(kind, n);
    }
    if (!m.captured(4).isEmpty()) {
        v.m_post = number(m.captured(4));
        if (!v.m_post)
            return std::nullopt;
    }
    if (!m.captured(5).isEmpty()) {
        v.m_dev = number(m.captured(5));
        if (!v.m_dev)
            return std::nullopt;
    }
    return v;
}

QString VersionNumber::normalised() const {
    QStringList parts;
    for (qulonglong n : m_release)
        parts.append(QString::number(n));
    QString text = parts.join(QLatin1Char('.'));
    if (m_pre) {
        // Indexed by the value of PreKind, so the order must follow the enumeration.
        static const char* const tags[] = {"a", "b", "rc"};
        text +=
            QLatin1String(tags[static_cast<int>(m_pre->first)]) + QString::number(m_pre->second);
    }
    if (m_post)
        text += QStringLiteral(".post") + QString::number(*m_post);
    if (m_dev)
        text += QStringLiteral(".dev") + QString::number(*m_dev);
    return text;
}

int VersionNumber::compare(const VersionNumber& other) const {
    const qsizetype n = std::max(m_release.size(), other.m_release.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qulonglong a = i < m_release.size() ? m_release[i] : 0;
        const qulonglong b = i < other.m_release.size() ? other.m_release[i] : 0;
        if (a != b)
            return a < b ? -1 : 1;
    }
    // Sort keys with equal releases. Phase: 0 a development release without pre- or
    // post-release tag, 1 a pre-release, 2 the release itself or a post-release.
    auto key = [](const VersionNumber& v) {
        int phase = 2;
        int preKind = 0;
        qulonglong preNumber = 0;
        if (v.m_pre) {
            phase = 1;
            preKind = static_cast<int>(v.m_pre->first);
            preNumber = v.m_pre->second;
        } else if (v.m_dev && !v.m_post) {
            phase = 0;
        }
        // No post-release sorts before any post-release; no development tag after any.
        const int hasPost = v.m_post ? 1 : 0;
        const qulonglong post = v.m_post.value_or(0);
        const int noDev = v.m_dev ? 0 : 1;
        const qulonglong dev = v.m_dev.value_or(0);
        // The tuple is compared from left to right: 1.0.dev1 (phase 0) < 1.0rc1.dev3 < 1.0rc1
        // (both phase 1, noDev 0 before 1) < 1.0 < 1.0.post1 (phase 2, hasPost 0 before 1).
        return std::make_tuple(phase, preKind, preNumber, hasPost, post, noDev, dev);
    };
    const auto ka = key(*this);
    const auto kb = key(other);
    if (ka == kb)
        return 0;
    return ka < kb ? -1 : 1;
}

} // namespace lucivolt
