/*
 * Cuts a reply's line end off, testing "\r\n" before "\n" so that no "\r" stays in the body, and
 * can put another in its place.
 */
#include "ReplyEnding.h"

namespace q410sim {

SplitReply splitLineEnd(const QByteArray& reply) {
    const qsizetype n = reply.endsWith("\r\n") ? 2 : reply.endsWith('\n') ? 1 : 0;
    return {reply.chopped(n), reply.right(n)};
}

QByteArray withLineEnd(const QByteArray& reply, const QByteArray& lineEnd) {
    if (lineEnd.isEmpty())
        return reply;
    return splitLineEnd(reply).body + lineEnd;
}

} // namespace q410sim
