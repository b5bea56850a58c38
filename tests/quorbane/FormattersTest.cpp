/*
 * Checks how the raw text of a reply becomes a typed value. The automatic formatter picks the type
 * from the shape of the text and falls back on plain text or a list of lines, while the array,
 * matrix and number formatters each insist on one form and throw when a part does not fit. A
 * missing reply is a case of its own, distinct from an empty one. The formatters are also reached
 * by name through a table.
 */
#include "quorbane/Formatters.h"
#include "ReplyPrinter.h"
#include "core/Errors.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace quorbane;
using lucivolt::ValueFailure;
using Matrix = Reply::Matrix;

namespace {

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct AutoCase {
    const char* name;
    QString reply;
    Reply expected;
};

// The automatic formatter is stricter than the named ones: its matrix rows hold exactly two
// numbers, so "[1,2,3]" stays text. A number may end in one newline, but "5\n\n" comes back as the
// text "5". Several lines give a list of texts, even if each looks like a number. The case with a
// zero byte passes its length, as the literal would otherwise end there.
const AutoCase kAutoCases[] = {
    {"MatrixOneRow", "[0.5,0.001]", Reply(Matrix{{0.5, 0.001}})},
    {"MatrixOneRowNewline", "[0.5,0.001]\n", Reply(Matrix{{0.5, 0.001}})},
    {"MatrixTwoRows", "[1.5,-2e-3;3,4;]", Reply(Matrix{{1.5, -0.002}, {3, 4}})},
    {"ThreeColumnsIsText", "[1,2,3]", Reply(QStringLiteral("[1,2,3]"))},
    {"Array", "[1;2;3]", Reply(QVector<double>{1, 2, 3})},
    {"ArrayOneValueNewline", "[7]\n", Reply(QVector<double>{7})},
    {"EmptyBracketsText", "[]", Reply(QStringLiteral("[]"))},
    {"Number", "-1", Reply(-1.0)},
    {"NumberNewline", "-1\n", Reply(-1.0)},
    {"NumberSignedExponent", "+2.5e-3", Reply(0.0025)},
    {"NumberTwoNewlinesIsText", "5\n\n", Reply(QStringLiteral("5"))},
    {"PlusExponentIsText", "1e+05", Reply(QStringLiteral("1e+05"))},
    {"UpperExponentIsText", "1E-05", Reply(QStringLiteral("1E-05"))},
    {"LeadingPointIsText", ".5", Reply(QStringLiteral(".5"))},
    {"ExponentWithFractionStaysText", "1e2.5", Reply(QStringLiteral("1e2.5"))},
    {"Empty", "", Reply(QString())},
    {"LoneNewline", "\n", Reply(QString())},
    {"TwoLines", "a\nb\n", Reply(QStringList{"a", "b"})},
    {"NumbersOnLinesAreTexts", "1.5\n2.5", Reply(QStringList{"1.5", "2.5"})},
    {"CarriageReturnKept", "1.5\r\n", Reply(QStringLiteral("1.5\r"))},
    {"OneLineStripped", "[Q-410];\n", Reply(QStringLiteral("Q-410"))},
    {"TrueNul", QString::fromUtf8("true\0", 5), Reply(QString::fromUtf8("true\0", 5))},
    {"PlainText", "Q-410", Reply(QStringLiteral("Q-410"))},
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// AutoCase; failures then show the name of the case.
void PrintTo(const AutoCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoFormat : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoFormat, GivesTheExpectedValue) {
    EXPECT_EQ(process_auto(GetParam().reply), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, AutoFormat, ::testing::ValuesIn(kAutoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Formatters, NothingPassesThroughAutoAndNoneButFailsTheOthers) {
    EXPECT_TRUE(process_auto(std::nullopt).isNothing());
    EXPECT_TRUE(process_none(std::nullopt).isNothing());
    for (const char* name : {"strip", "array", "matrix", "number"})
        EXPECT_THROW(formatters().value(name)(std::nullopt), ValueFailure) << name;
}

TEST(Formatters, TableHoldsTheSixFormatters) {
    EXPECT_EQ(formatters().keys(),
              (QStringList{"array", "auto", "matrix", "none", "number", "strip"}));
    EXPECT_EQ(formatters().value("auto"), &process_auto);
}

TEST(Formatters, StripRemovesNewlinesBracketsAndSemicolonsAtBothEnds) {
    // Only the ends are trimmed, so the semicolon between a and b stays. In the next line the
    // carriage return stops the trimming, and blanks are kept as well.
    EXPECT_EQ(process_strip(QStringLiteral("\n[;a;b];\n")), Reply(QStringLiteral("a;b")));
    EXPECT_EQ(process_strip(QStringLiteral(" x\r\n")), Reply(QStringLiteral(" x\r")));
    EXPECT_EQ(process_none(QStringLiteral("\n[x]\n")), Reply(QStringLiteral("\n[x]\n")));
}

TEST(Formatters, ArrayMatrixAndNumberReadNumbers) {
    EXPECT_EQ(process_array(QStringLiteral("[1;-2.5;3e2]\n")),
              Reply(QVector<double>{1, -2.5, 300}));
    EXPECT_EQ(process_array(QStringLiteral("4")), Reply(QVector<double>{4}));
    // Unlike the automatic choice, this accepts rows of any length, even different ones.
    EXPECT_EQ(process_matrix(QStringLiteral("[1,2;3,4,5]")), Reply(Matrix{{1, 2}, {3, 4, 5}}));
    EXPECT_EQ(process_number(QStringLiteral("  1E-05 \n")), Reply(1e-05));
    EXPECT_EQ(process_number(QStringLiteral("+.5")), Reply(0.5));
    // A value too large for a double becomes infinite and one too small becomes 0; neither is a
    // failure.
    EXPECT_TRUE(std::isinf(process_number(QStringLiteral("-1e999")).number()));
    EXPECT_EQ(process_number(QStringLiteral("1e-999")), Reply(0.0));
}

TEST(Formatters, PartsThatAreNotNumbersFail) {
    // Empty parts fail, as in "[1;;2]" and "[]", and an array does not accept commas. In "[1,2;]x"
    // the x keeps the bracket from being trimmed, so the last row is "]x".
    const struct {
        Formatter formatter;
        const char* reply;
    } cases[] = {
        {&process_number, ""},    {&process_number, "1.5 V"}, {&process_number, "0x10"},
        {&process_number, "+-1"}, {&process_array, "[1;;2]"}, {&process_array, "[1,2]"},
        {&process_array, "[]"},   {&process_matrix, "[1,a]"}, {&process_matrix, "[1,2;]x"},
        {&process_number, "1,5"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.formatter(QString::fromUtf8(c.reply)), ValueFailure) << c.reply;
}

TEST(Formatters, NumberPatternFollowsTheInstrumentsNumberForm) {
    // The exponent may have a fraction here, as in "2.5e-7.5", which no conversion to a double
    // accepts. A match alone is therefore no promise of a number, and "1e2.5" stays text in the
    // table above.
    for (const char* yes : {"0", "-12", "+3.25", "1e5", "1e-5", "2.5e-7.5", "007"})
        EXPECT_TRUE(number_regex().match(yes).hasMatch()) << yes;
    // The whole text has to match, so a trailing blank or a bare "e" is enough to refuse it. The
    // number formatter is more lenient and reads ".5" and "1E-05".
    for (const char* no : {"", "1.", ".5", "1e+5", "1E5", "- 1", "1 ", "inf", "nan", "1e"})
        EXPECT_FALSE(number_regex().match(no).hasMatch()) << no;
}

} // namespace
