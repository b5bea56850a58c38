/*
 * Decides from the bytes received so far whether a reply is complete or the reader has to wait for
 * silence. A command text gives the expected shape, a reply's last bytes give the line end, and
 * replyWhole() combines the two. The functions keep no state, so the caller has to remember the
 * line end it has learned.
 */
#include "quorbane/ReplyShapes.h"

#include <array>
#include <utility>

namespace quorbane {

namespace {

// The command set's awaited replies by their leading words; see the instrument's command
// list. Replies that are ignored are still read: they are short texts.
constexpr std::array<std::pair<const char*, ReplyShape>, 12> kShapes{{
    {"smu1 oneshot", ReplyShape::Matrix},
    {"smu1 get error", ReplyShape::Flag},
    {"smartio get lux", ReplyShape::Short},
    {"smartio get white", ReplyShape::Short},
    {"smartio set channel", ReplyShape::Short},
    {"smartio set luxenable", ReplyShape::Short},
    {"smartio initlux", ReplyShape::Short},
    {"smartio set luxres", ReplyShape::Short},
    {"smartio get value pin", ReplyShape::Short},
    {"smartio get rbid", ReplyShape::Lines},
    {"product id", ReplyShape::Short},
    {"serial", ReplyShape::Word},
}};

} // namespace

ReplyShape replyShape(const QString& command) {
    for (const auto& [words, shape] : kShapes) {
        const QLatin1StringView head(words);
        // The words must end at a space or at the end of the command: "serial" and "serial x"
        // match, "serialx" does not. Case matters.
        if (command == head || (command.startsWith(head) && command.size() > head.size() &&
                                command.at(head.size()) == QLatin1Char(' ')))
            return shape;
    }
    return ReplyShape::Lines;
}

qsizetype leadingLineEnd(QByteArrayView bytes) {
    if (bytes.startsWith("\r\n"))
        return 2;
    if (bytes.startsWith('\n'))
        return 1;
    return 0;
}

LineEnd trailingLineEnd(QByteArrayView bytes) {
    // Tested before the bare "\n", which would also match the end of "\r\n".
    if (bytes.endsWith("\r\n"))
        return LineEnd::CrLf;
    if (bytes.endsWith('\n'))
        return LineEnd::Lf;
    return LineEnd::None;
}

// Counting depth skips inner brackets: in "[[1,2];[3,4]]x" it returns to 0 at index 12, giving a
// length of 13.
qsizetype bracketedLength(QByteArrayView bytes) {
    if (!bytes.startsWith('['))
        return 0;
    int depth = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '[')
            ++depth;
        else if (bytes[i] == ']' && --depth == 0)
            return i + 1;
    }
    return 0;
}

bool replyWhole(ReplyShape shape, LineEnd lineEnd, QByteArrayView body) {
    if (body.isEmpty() || shape == ReplyShape::Lines || lineEnd == LineEnd::Unknown)
        return false;
    // A word ends at its newline even on a link whose known line end is None.
    if (shape == ReplyShape::Word && body.endsWith('\n'))
        return true;
    // A known line end outranks the shape: here "[1,2]" is not whole until its "\n" has arrived.
    if (lineEnd == LineEnd::Lf)
        return body.endsWith('\n');
    if (lineEnd == LineEnd::CrLf)
        return body.endsWith("\r\n");
    // Only LineEnd::None gets this far. Short replies carry no end mark then, so they give false
    // and end at the silence.
    switch (shape) {
    case ReplyShape::Matrix:
        return bracketedLength(body) > 0;
    case ReplyShape::Flag:
        return body.contains('\0');
    case ReplyShape::Short:
    case ReplyShape::Word:
    case ReplyShape::Lines:
        break;
    }
    return false;
}

} // namespace quorbane
