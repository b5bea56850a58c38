#include "board/Smartboardv2.h"
#include "quorbane/Formatters.h"

#include <gtest/gtest.h>

using lucivolt::Smartboardv2::riserIdFromReply;
using quorbane::Reply;

TEST(RiserReply, WholeNumberFromEveryReplyShape) {
    struct Case {
        Reply reply;
        int expected;
    };
    const Case cases[] = {
        {Reply(QVector<double>{65}), 65},
        {Reply(QStringList{"70", "1"}), 70},
        {Reply(QStringList{" 69 ", "x"}), 69},
        {Reply(QString()), 0},
        {Reply(), 0},
        {Reply(0.0), 0},
        {Reply(QVector<double>{0}), 0},
        // One-line text: its first character is the ID.
        {Reply(QStringLiteral("7a")), 7},
        // Shapes with no fixed rule: a leading whole number when one can be read, else 0.
        {Reply(71.0), 71},
        {Reply(65.9), 65},
        {Reply(QVector<double>{67, 1, 2}), 67},
        {Reply(Reply::Matrix{{70, 1}}), 70},
        {Reply(QStringLiteral("abc")), 0},
        {Reply(QStringLiteral(" 42x")), 42},
        {Reply(QStringList{"abc", "65"}), 0},
        {Reply(1e30), 0},
        // White space and line ends around the number are no part of it.
        {quorbane::process_auto(QStringLiteral("65\r\n")), 65},
        {quorbane::process_auto(QStringLiteral("[65]\r\n")), 65},
        {quorbane::process_auto(QStringLiteral(" 69\t")), 69},
        {quorbane::process_auto(QStringLiteral("70\r\n1\r\n")), 70},
    };
    for (const Case& c : cases)
        EXPECT_EQ(riserIdFromReply(c.reply), c.expected)
            << ::testing::PrintToString(c.reply.value().index());
}
