/*
 * Passes each report to the sink directly on the context's thread, or queues it there from
 * another; texts are captured by value because a queued call runs after the reporting method has
 * returned.
 */
#include "runs/ForwardingSink.h"

#include <QMetaObject>
#include <QThread>

namespace lucivolt {

void ForwardingSink::forward(std::function<void()> call) {
    if (QThread::currentThread() == m_context->thread())
        call();
    else
        QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

void ForwardingSink::printMessage(const QString& text) {
    forward([this, text] { m_sink.printMessage(text); });
}

void ForwardingSink::printError(const QString& text) {
    forward([this, text] { m_sink.printError(text); });
}

void ForwardingSink::dataSaved() {
    forward([this] { m_sink.dataSaved(); });
}

} // namespace lucivolt
