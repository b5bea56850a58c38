#pragma once

// Helpers for tests that drive presenters and the main window with real widgets: dialogs that
// the test answers, the lines of a message area with their colours, and waiting for signals.

#include "Wait.h"
#include "presenters/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>

namespace testsupport {

// Dialogs answered from queues filled by the test; every question is recorded.
class ScriptedDialogs : public lucivolt::Dialogs {
public:
    struct Question {
        QString title;
        QString text;
    };
    std::deque<bool> answers;                 // askYesNo; "No" when empty
    std::deque<std::optional<QString>> texts; // getText; cancelled when empty
    std::deque<QString> directories;          // getExistingDirectory; cancelled when empty
    std::deque<std::optional<int>> choices;   // chooseItem; cancelled when empty
    QList<QStringList> choiceItems;           // the items of every choice offered
    QList<Question> questions;
    QStringList prompts;         // getText labels
    QStringList directoryStarts; // where the folder chooser opened

    bool askYesNo(QWidget*, const QString& title, const QString& text) override {
        questions.append({title, text});
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<int> chooseItem(QWidget*, const QString& title, const QString& label,
                                  const QStringList& items) override {
        questions.append({title, label});
        choiceItems.append(items);
        if (choices.empty())
            return std::nullopt;
        const std::optional<int> c = choices.front();
        choices.pop_front();
        return c;
    }
    std::optional<QString> getText(QWidget*, const QString& title, const QString& label) override {
        prompts.append(title + QStringLiteral("|") + label);
        if (texts.empty())
            return std::nullopt;
        auto t = texts.front();
        texts.pop_front();
        return t;
    }
    QString getExistingDirectory(QWidget*, const QString& title, const QString& dir) override {
        directoryStarts.append(title + QStringLiteral("|") + dir);
        if (directories.empty())
            return {};
        const QString d = directories.front();
        directories.pop_front();
        return d;
    }
};

// One line of a message area: its text after the time prefix and its colour ("#000000" black,
// "#ac1b2c" red).
struct Line {
    QString text;
    QString colour;
    bool operator==(const Line&) const = default;
};

inline void PrintTo(const Line& l, std::ostream* os) {
    *os << '"' << l.text.toStdString() << "\" " << l.colour.toStdString();
}

inline QList<Line> messageLines(const QTextBrowser* area) {
    QList<Line> lines;
    for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next()) {
        QString text = b.text();
        if (text.isEmpty())
            continue;
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        if (colon == 5)
            text = text.mid(7);
        QString colour = QStringLiteral("#000000");
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.foreground().style() != Qt::NoBrush)
                colour = format.foreground().color().name();
        }
        lines.append({text, colour});
    }
    return lines;
}

inline QStringList messageTexts(const QTextBrowser* area) {
    QStringList texts;
    for (const Line& l : messageLines(area))
        texts.append(l.text);
    return texts;
}

inline const QString kBlack = QStringLiteral("#000000");
inline const QString kRed = QStringLiteral("#ac1b2c");

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline QStringList csvRows(const QString& path) {
    QString text = QString::fromLatin1(readAll(path));
    QStringList rows = text.split(QStringLiteral("\r\n"));
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

} // namespace testsupport
