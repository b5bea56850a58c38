/*
 * Feeds raw update-file bodies to evaluateVersionFile together with versionText(), then checks the
 * kind of notice and the version text that come back. The bodies sit in one table, and each row
 * runs as a test under its own name. A separate test checks how VersionNumber orders, equates and
 * normalises version texts.
 */
#include "gui/UpdateCheck.h"
#include "gui/Version.h"
#include "gui/VersionNumber.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

QByteArray utf16le(const QString& text) {
    // The encoder writes no byte order mark by default, so the bom_le row puts one in front
    // itself.
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return encoder.encode(text);
}

struct VersionFileCase {
    const char* name;
    QByteArray body;
    UpdateOutcome::Kind kind;
    // The normalised text expected with an update, and empty for the other two kinds.
    const char* version;
};

void PrintTo(const VersionFileCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionFile : public ::testing::TestWithParam<VersionFileCase> {};

TEST_P(VersionFile, GivesTheNotice) {
    const auto& c = GetParam();
    const UpdateOutcome outcome = evaluateVersionFile(c.body, versionText());
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.version, QString::fromLatin1(c.version));
}

using K = UpdateOutcome::Kind;
const VersionFileCase kVersionFiles[] = {
    {"v3_0_1", utf16le("v3.0.1"), K::Update, "3.0.1"},
    {"dashes", utf16le("3-0-0-1"), K::Update, "3.0.0.1"},
    {"same", utf16le("3.0.0.0"), K::Nothing, ""},
    {"same_shorter", utf16le("3.0"), K::Nothing, ""},
    {"older", utf16le("v2.9.9"), K::Nothing, ""},
    {"beta_ignored", utf16le("3.1.0-beta"), K::Nothing, ""},
    {"rc", utf16le("3.1.0-rc1"), K::Update, "3.1.0rc1"},
    {"alpha", utf16le("3.1.0-alpha"), K::Update, "3.1.0a0"},
    {"preview", utf16le("3.1.0.preview2"), K::Update, "3.1.0rc2"},
    {"c_is_rc", utf16le("3.1C"), K::Update, "3.1rc0"},
    {"post", utf16le("3.0.0.0.post1"), K::Update, "3.0.0.0.post1"},
    {"dev_of_newer", utf16le("3.0.0.1.dev2"), K::Update, "3.0.0.1.dev2"},
    {"dev_of_same", utf16le("3.0.0.0.dev9"), K::Nothing, ""},
    {"blanks_and_newline", utf16le("  v3.0.1 \r\n"), K::Update, "3.0.1"},
    {"v_at_both_ends", utf16le("vv3.0.1v"), K::Update, "3.0.1"},
    {"leading_zeros", utf16le("03.01"), K::Update, "3.1"},
    {"bom_le", QByteArray("\xFF\xFE", 2) + utf16le("3.2"), K::Update, "3.2"},
    {"bom_be", QByteArray("\xFE\xFF\x00\x33\x00\x2E\x00\x32", 8), K::Update, "3.2"},
    {"word", utf16le("latest"), K::Error, ""},
    {"empty", QByteArray(), K::Error, ""},
    {"epoch_not_read", utf16le("1!3.1"), K::Error, ""},
    {"local_label_not_read", utf16le("3.1+abc"), K::Error, ""},
    {"odd_byte_count", QByteArray("3\x00.", 3), K::Error, ""},
    {"lone_surrogate", QByteArray("3\x00\x00\xD8", 4), K::Error, ""},
    {"utf8_body", QByteArray("3.1.0"), K::Error, ""},
};

// GoogleTest accepts only unique names of letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P(Table, VersionFile, ::testing::ValuesIn(kVersionFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VersionNumber, OrdersAsPublished) {
    // Each text sorts strictly before the next.
    const char* ascending[] = {"1.0.dev1", "1.0a1.dev1", "1.0a1",          "1.0a2",     "1.0b1",
                               "1.0rc1",   "1.0",        "1.0.post1.dev1", "1.0.post1", "1.0.1"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto a = VersionNumber::parse(QString::fromLatin1(ascending[i]));
        const auto b = VersionNumber::parse(QString::fromLatin1(ascending[i + 1]));
        // Stops the test before a failed parse is dereferenced below.
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_TRUE(*a < *b) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(*b > *a);
    }
    EXPECT_TRUE(*VersionNumber::parse("3.0") == *VersionNumber::parse("3.0.0.0"));
    // Case and outer blanks are dropped, and so is the dot before rc, while those before post and
    // dev stay.
    EXPECT_EQ(VersionNumber::parse(" 1.0.RC1.POST2.DEV3 ")->normalised(), "1.0rc1.post2.dev3");
}

} // namespace
