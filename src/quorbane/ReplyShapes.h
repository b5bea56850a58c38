#pragma once

#include <QByteArrayView>
#include <QString>

namespace quorbane {

// How the end of a command's reply shows in its bytes.
enum class ReplyShape {
    // A matrix ("[0.5,0.001]"): whole at the bracket that closes its first opening bracket.
    Matrix,
    // A flag ("true" and a NUL): whole at its NUL.
    Flag,
    // A number or a short text: whole after the silence.
    Short,
    // The serial-number word: whole at its line end, or after the silence.
    Word,
    // A reply that may span lines: whole after the silence only.
    Lines,
};

// The line end that an instrument puts after its replies, as learned from them.
enum class LineEnd { Unknown, None, Lf, CrLf };

// The shape of the reply to a command text, from the table of the command set. A command that
// the table does not name may answer anything, so its reply is whole after the silence only.
ReplyShape replyShape(const QString& command);

// The length of the line end ("\n" or "\r\n") at the start of the bytes; 0 when there is none.
qsizetype leadingLineEnd(QByteArrayView bytes);
// The line end the bytes end in: None when they end in none.
LineEnd trailingLineEnd(QByteArrayView bytes);

// The length of a bracketed reply up to the bracket that closes its first opening bracket; 0
// when the bytes do not start with "[" or that bracket has not closed.
qsizetype bracketedLength(QByteArrayView bytes);

// Whether a reply body of the given shape is whole, on a link whose replies end in `lineEnd`
// (Lf or CrLf: whole as soon as it ends in it; None: the shape decides). Never true for Lines
// or while the line end is Unknown: those replies end at the silence.
bool replyWhole(ReplyShape shape, LineEnd lineEnd, QByteArrayView body);

} // namespace quorbane
