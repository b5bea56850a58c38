#pragma once

#include <QByteArray>

namespace q410sim {

// Splits a reply into its body and its line end ("\r\n" or "\n"; empty when it has none).
struct SplitReply {
    QByteArray body;
    QByteArray lineEnd;
};
SplitReply splitLineEnd(const QByteArray& reply);

// The reply as an instrument that ends every reply in `lineEnd` sends it: a reply that ends in
// a line end of its own ("serial", the empty reading) keeps one, the configured one. An empty
// lineEnd leaves every reply as it is.
QByteArray withLineEnd(const QByteArray& reply, const QByteArray& lineEnd);

} // namespace q410sim
