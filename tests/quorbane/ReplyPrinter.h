/*
 * Gives GoogleTest readable output for QString and Reply when an assertion fails. It finds PrintTo
 * through the namespace of the argument's type, which is why one overload is global and the other
 * is in quorbane. Include this header wherever such values are compared.
 */
#pragma once

#include "core/NumberText.h"
#include "quorbane/Reply.h"

#include <ostream>

// Readable QString in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quorbane {

// Readable form of a reply in test failure messages.
inline void PrintTo(const Reply& reply, std::ostream* os) {
    // Escapes line ends and zero bytes, so that "false" and "false\0" look different in a message.
    auto quote = [](const QString& s) {
        QString out = s;
        out.replace(QLatin1String("\n"), QLatin1String("\\n"))
            .replace(QLatin1String("\r"), QLatin1String("\\r"))
            .replace(QChar(u'\0'), QLatin1String("\\0"));
        return "\"" + out.toStdString() + "\"";
    };
    auto numbers = [](const QVector<double>& v) {
        std::string out = "[";
        for (qsizetype i = 0; i < v.size(); ++i)
            out += (i ? "," : "") + lucivolt::numberTextStd(v[i]);
        return out + "]";
    };
    // The kinds are tested one after another, and whatever is left at the end is printed as a
    // matrix.
    if (reply.isNothing())
        *os << "nothing";
    else if (reply.isText())
        *os << "text " << quote(reply.text());
    else if (reply.isTextList()) {
        *os << "texts";
        for (const QString& s : reply.textList())
            *os << " " << quote(s);
    } else if (reply.isNumber())
        *os << "number " << lucivolt::numberTextStd(reply.number());
    else if (reply.isArray())
        *os << "array " << numbers(reply.array());
    else {
        *os << "matrix";
        for (const auto& row : reply.matrix())
            *os << " " << numbers(row);
    }
}

} // namespace quorbane
