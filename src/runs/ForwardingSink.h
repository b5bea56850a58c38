#pragma once

#include "files/MessageSink.h"

#include <QObject>
#include <functional>

namespace lucivolt {

// A sink for a writer thread: what it reports reaches `sink` on the thread of `context` (the
// session's), in the order it was reported; on that thread itself it is passed on at once.
class ForwardingSink : public MessageSink {
public:
    ForwardingSink(MessageSink& sink, QObject* context) : m_sink(sink), m_context(context) {}
    void printMessage(const QString& text) override;
    void printError(const QString& text) override;
    void dataSaved() override;
    // Runs `call` on the context's thread, after what has been reported before it.
    void forward(std::function<void()> call);

private:
    MessageSink& m_sink;
    QObject* m_context;
};

} // namespace lucivolt
