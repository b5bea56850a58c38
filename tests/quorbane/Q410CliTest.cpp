/*
 * Checks the text conversions of the q410 tool without an instrument: command words become typed
 * items on the way out, and replies and serial numbers become JSON on the way back. Tables pair
 * each input with its expected result, so a new rule needs only a new row.
 */
#include "Q410Cli.h"
#include "ReplyPrinter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using quorbane::Item;
using quorbane::Reply;

namespace {

TEST(Q410Words, EachWordGoesAsTheKindItReadsAs) {
    // Numbers out of range stay text instead of being rounded or clipped: twenty nines exceed
    // qint64, and 1e999 exceeds a double. Only the capitalised True and False are read as
    // booleans.
    const struct {
        const char* word;
        Item::Value value;
    } cases[] = {
        {"smu1", QStringLiteral("smu1")},
        {"13", qint64{13}},
        {"-4", qint64{-4}},
        {"+4", qint64{4}},
        {"007", qint64{7}},
        {"99999999999999999999", QStringLiteral("99999999999999999999")},
        {"1.5", 1.5},
        {"-0.25", -0.25},
        {"1e-05", 1e-05},
        {"2.5E+3", 2500.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"True", true},
        {"False", false},
        {"true", QStringLiteral("true")},
        {"1.2.3", QStringLiteral("1.2.3")},
        {"nan", QStringLiteral("nan")},
        {"inf", QStringLiteral("inf")},
        {"1e999", QStringLiteral("1e999")},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(q410::itemFromWord(QString::fromUtf8(c.word)).value(), c.value) << c.word;
    // The value alone does not show how a number is written; "100.0" has to keep its ".0".
    EXPECT_EQ(q410::itemFromWord("1e-05").text(), "1e-05");
    EXPECT_EQ(q410::itemFromWord("100.0").text(), "100.0");
}

TEST(Q410Json, RepliesPrintAsOneLineOfJson) {
    using Matrix = Reply::Matrix;
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no infinity, so it prints as null, the same as an empty Reply. The length 10 keeps
    // the final zero byte of the escaped text, where a plain C string would end.
    const struct {
        Reply reply;
        const char* json;
    } cases[] = {
        {Reply(), "null"},
        {Reply(QStringLiteral("Q-410")), R"("Q-410")"},
        {Reply(QString::fromUtf8("a\"b\\c\n\r\t\x01\0", 10)), R"("a\"b\\c\n\r\t\u0001\u0000")"},
        {Reply(QStringLiteral("μA")), "\"μA\""},
        {Reply(QStringList{"a", "b"}), R"(["a","b"])"},
        {Reply(-1.0), "-1.0"},
        {Reply(1e-05), "1e-05"},
        {Reply(inf), "null"},
        {Reply(QVector<double>{1, 0.5, 2e16}), "[1.0,0.5,2e+16]"},
        {Reply(Matrix{{0.5, 0.001}, {1, 2}}), "[[0.5,0.001],[1.0,2.0]]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(q410::replyJson(c.reply), QString::fromUtf8(c.json));
    EXPECT_EQ(q410::serialJson({1234, 23, 21, 2, 5}),
              R"({"board_number":1234,"week":23,"year":21,"model":2,"product":5})");
}

} // namespace
