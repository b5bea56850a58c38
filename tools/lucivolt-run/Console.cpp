/*
 * Prints a run's messages while keeping one transient progress line at the bottom of the terminal.
 * Stamped messages go to stdout; errors, notes and the progress text go to stderr. Each print
 * erases the progress line, writes and flushes its own text, then draws the progress again.
 */
#include "Console.h"

#include <QTime>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define LUCIVOLT_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define LUCIVOLT_ISATTY(fd) isatty(fd)
#endif

namespace lucivolt::run {

namespace {

void printStamped(std::FILE* stream, const QString& text) {
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm")) +
                         QStringLiteral(": ") + text + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

// Descriptor 2 is stderr, where progress is drawn, so redirecting stdout alone leaves it on.
Console::Console() : m_terminal(LUCIVOLT_ISATTY(2) != 0) {}

void Console::printMessage(const QString& text) {
    hideProgress();
    printStamped(stdout, text);
    showProgress();
}

void Console::printError(const QString& text) {
    ++m_errors;
    hideProgress();
    printStamped(stderr, text);
    showProgress();
}

void Console::note(const QString& text) {
    hideProgress();
    std::fputs((text + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    showProgress();
}

void Console::setProgress(const QString& text) {
    if (!m_terminal)
        return;
    hideProgress();
    m_progress = text;
    showProgress();
}

void Console::clearProgress() {
    // Erase before clearing: hideProgress does nothing once the text is empty.
    hideProgress();
    m_progress.clear();
}

void Console::hideProgress() {
    if (m_terminal && !m_progress.isEmpty()) {
        // Return to column 0, then erase to the end of that row; the text must therefore fit one
        // row.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void Console::showProgress() {
    if (m_terminal && !m_progress.isEmpty()) {
        std::fputs(m_progress.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
}

} // namespace lucivolt::run
