#pragma once

#include <QString>
#include <functional>
#include <utility>

namespace lucivolt {

// Where the save sequences report: plain messages (progress) and error messages (shown in the
// error colour by a tab, on the standard error stream by the headless runner).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void printMessage(const QString& text) = 0;
    virtual void printError(const QString& text) = 0;
    // Called when an I-V save has completed, right before its closing "Data saved to" message
    // (the I-V presenter clears its unsaved marker here).
    virtual void dataSaved() {}
};

// A sink made of functions; an empty function drops its messages.
class FunctionSink : public MessageSink {
public:
    using TextFunction = std::function<void(const QString&)>;

    FunctionSink(TextFunction message, TextFunction error, std::function<void()> saved = {})
        : m_message(std::move(message)), m_error(std::move(error)), m_saved(std::move(saved)) {}

    void printMessage(const QString& text) override {
        if (m_message)
            m_message(text);
    }
    void printError(const QString& text) override {
        if (m_error)
            m_error(text);
    }
    void dataSaved() override {
        if (m_saved)
            m_saved();
    }

private:
    TextFunction m_message;
    TextFunction m_error;
    std::function<void()> m_saved;
};

} // namespace lucivolt
