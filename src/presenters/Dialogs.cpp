/*
 * Puts each question in a modal Qt box that blocks the caller until it is answered, then turns the
 * answer into a plain value; the boxes keep no state between calls.
 */
#include "presenters/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace lucivolt {

bool WidgetDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool WidgetDialogs::askContinue(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* go = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(go);
    box.exec();
    // Compares the button itself, since Escape or closing the box counts as Cancel and so gives
    // false.
    return box.clickedButton() == go;
}

std::optional<int> WidgetDialogs::chooseItem(QWidget* parent, const QString& title,
                                             const QString& label, const QStringList& items) {
    bool ok = false;
    const QString item = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    // The text must also be in the list, so the lookup below cannot return -1.
    if (!ok || !items.contains(item))
        return std::nullopt;
    // The first equal text wins: for A, B, A, picking the last gives 0.
    return static_cast<int>(items.indexOf(item));
}

std::optional<QString> WidgetDialogs::getText(QWidget* parent, const QString& title,
                                              const QString& label) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
    // Only the flag tells a cancelled box from an accepted empty text.
    if (!ok)
        return std::nullopt;
    return text;
}

QString WidgetDialogs::getExistingDirectory(QWidget* parent, const QString& title,
                                            const QString& directory) {
    return QFileDialog::getExistingDirectory(parent, title, directory);
}

Dialogs& widgetDialogs() {
    // Built on the first call and kept until the program exits, so presenters may hold the
    // reference.
    static WidgetDialogs dialogs;
    return dialogs;
}

} // namespace lucivolt
