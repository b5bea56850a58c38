#include "CommandFraming.h"

#include <QString>
#include <algorithm>
#include <array>

namespace q410sim {

QList<QByteArray> splitCommands(const QByteArray& burst) {
    static const std::array<QByteArray, 5> heads = {"smu1", "smartio", "serial", "product",
                                                    "eeprom"};
    // Commands that arrive together have nothing between them, so a later command's head
    // follows the last character of the one before it. A head word after a space or a tab is
    // a word inside a command ("smartio serial"), not a new command.
    QList<qsizetype> cuts;
    for (const QByteArray& head : heads) {
        for (qsizetype at = burst.indexOf(head, 1); at > 0; at = burst.indexOf(head, at + 1)) {
            const char before = burst.at(at - 1);
            if (before != ' ' && before != '\t')
                cuts.append(at);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    QList<QByteArray> out;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        out.append(burst.mid(from, cut - from));
        from = cut;
    }
    out.append(burst.mid(from));
    out.removeIf([](const QByteArray& c) { return c.trimmed().isEmpty(); });
    return out;
}

QString escapeForLog(const QByteArray& command) {
    const bool validUtf8 = QString::fromUtf8(command).toUtf8() == command;
    QByteArray out;
    for (const char ch : command) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case 0:
            out.append("\\0");
            break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && !validUtf8))
                out.append(QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0')).toLatin1());
            else
                out.append(ch);
        }
    }
    return QString::fromUtf8(out);
}

} // namespace q410sim
