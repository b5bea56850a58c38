#pragma once

#include "files/MessageSink.h"

#include <QString>

namespace lucivolt::run {

// Prints messages as a tab's message area shows them ("HH:MM: text"): plain ones on stdout,
// error-colour ones on stderr. Keeps one progress line at the bottom of stderr when stderr is a
// terminal, clearing it around every message.
class Console : public MessageSink {
public:
    Console();
    void printMessage(const QString& text) override;
    void printError(const QString& text) override;

    // A diagnostic line on stderr without time stamp.
    void note(const QString& text);
    // Replaces the progress line (terminal only; ignored otherwise).
    void setProgress(const QString& text);
    void clearProgress();
    bool hasProgress() const { return m_terminal; }
    // Error-colour messages printed so far.
    int errorCount() const { return m_errors; }

private:
    void hideProgress();
    void showProgress();

    bool m_terminal = false;
    QString m_progress;
    int m_errors = 0;
};

} // namespace lucivolt::run
