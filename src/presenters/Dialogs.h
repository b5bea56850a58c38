#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace lucivolt {

// The modal boxes the presenters and the main window open: questions, the profile name input
// and the folder chooser. Behind an interface so that tests answer them without a modal loop.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A Yes/No question with "No" the default button; true only for "Yes" (closing the box is
    // "No").
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;

    // The offer to continue an interrupted run: "Continue" (the default button) and "Cancel";
    // true for "Continue". By default the Yes/No question.
    virtual bool askContinue(QWidget* parent, const QString& title, const QString& text) {
        return askYesNo(parent, title, text);
    }

    // A choice of one of `items` (the first selected); its index, nothing when cancelled.
    virtual std::optional<int> chooseItem(QWidget* parent, const QString& title,
                                          const QString& label, const QStringList& items) = 0;

    // A one-line text input; nothing when cancelled.
    virtual std::optional<QString> getText(QWidget* parent, const QString& title,
                                           const QString& label) = 0;

    // A folder chooser opening at `directory`; empty text when cancelled.
    virtual QString getExistingDirectory(QWidget* parent, const QString& title,
                                         const QString& directory) = 0;
};

// The real boxes: QMessageBox, QInputDialog and QFileDialog.
class WidgetDialogs : public Dialogs {
public:
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    bool askContinue(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<int> chooseItem(QWidget* parent, const QString& title, const QString& label,
                                  const QStringList& items) override;
    std::optional<QString> getText(QWidget* parent, const QString& title,
                                   const QString& label) override;
    QString getExistingDirectory(QWidget* parent, const QString& title,
                                 const QString& directory) override;
};

// The process-wide dialogs used when none is given: WidgetDialogs.
Dialogs& widgetDialogs();

} // namespace lucivolt
