#pragma once

// The widget kit: small widget classes from which the panels are built. The application style
// sheet styles widgets by their meta-object class name (a type selector matches the class and
// every class derived from it), so each kit class is a Qt class of its own whose class name is
// exactly the name the sheet uses. That is why these classes live in the global namespace: a
// namespaced class would report "lucivolt::BlueButton" and the sheet's "BlueButton" rules would
// not reach it.
//
// The two-axis plot of the kit, DoubleYPlot, is in DoubleYPlot.h (it pulls in the plotting
// library, which only plot sources include).

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTextBrowser>

class QAction;

// Base of every kit button: a push button with a label and a pointing-hand cursor.
class RegularButton : public QPushButton {
    Q_OBJECT
public:
    explicit RegularButton(const QString& label = {}, QWidget* parent = nullptr);
};

// Blue, green and red buttons: their colours (normal, hover, pressed, disabled) come from the
// style sheet.
class BlueButton : public RegularButton {
    Q_OBJECT
public:
    explicit BlueButton(const QString& label = {}, QWidget* parent = nullptr);
};

class GreenButton : public RegularButton {
    Q_OBJECT
public:
    explicit GreenButton(const QString& label = {}, QWidget* parent = nullptr);
};

class RedButton : public RegularButton {
    Q_OBJECT
public:
    explicit RedButton(const QString& label = {}, QWidget* parent = nullptr);
};

// A blue 25 x 25 px button without text showing ":/refresh-icon" at 15 x 15 px.
class RefreshButton : public BlueButton {
    Q_OBJECT
public:
    explicit RefreshButton(QWidget* parent = nullptr);
};

// A red 25 x 25 px button without text showing ":/delete-icon" at 15 x 15 px, with the tool tip
// "Delete the currently selected option".
class DeleteButton : public RedButton {
    Q_OBJECT
public:
    explicit DeleteButton(QWidget* parent = nullptr);
};

// A line edit for names that become parts of file names. Typing one of the nine characters that
// file names may not hold (\ / : * ? " < > |) is refused; text set by the program is not checked.
class SaveLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SaveLineEdit(const QString& text = {}, QWidget* parent = nullptr);

    // The nine refused characters in their display order.
    static const QStringList& forbiddenCharacters();

    // Whether the change being validated comes from the user (typing, pasting, dropping).
    bool userEditing() const { return m_user_editing; }

signals:
    // A keystroke or a paste was refused because it held one of the nine characters (the
    // first such character it held). Text set by the program is not reported.
    void refused(const QString& character);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool m_user_editing = false;
};

// A line edit for a folder path with a folder icon at its trailing end. The icon is the action
// `open`; its triggered signal fires when the user clicks it. The text stays editable.
class DirectoryLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DirectoryLineEdit(const QString& text = {}, QWidget* parent = nullptr);

    QAction* open = nullptr;
};

// The read-only message area of a tab. Links open in the system's web browser.
class MessageText : public QTextBrowser {
    Q_OBJECT
public:
    explicit MessageText(QWidget* parent = nullptr);

    // Appends one line "HH:MM: <span style='color:#RRGGBB'>text</span>". `colour` is "r"/"red"
    // (#AC1B2C), "g"/"green" (#009639), "b"/"blue" (#39499C); anything else gives black. The
    // text is not escaped: markup in it (a link) takes effect.
    void addText(const QString& text, const QString& colour = {});

    // The six hex digits for a colour code ("AC1B2C" for "r").
    static QString colourHex(const QString& colour);
};

// The instrument choice. Each item's text is the instrument's address, so the box reads,
// finds and sets addresses; what it shows is the item's label when it has one ("Q410 #1234
// (127.0.0.57)"), in the box and in its list, the address alone otherwise. The shown text is
// elided to the box's width; its tool tip shows it whole.
class AddressComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit AddressComboBox(QWidget* parent = nullptr);

    // The role holding an item's shown label.
    static constexpr int LabelRole = Qt::UserRole + 1;
    // The shown text of item `index`: its label, or its address when it has none.
    QString shownText(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Current range choice: "Autorange", "200 mA", "20 mA", "2000 μA", "200 μA", "20 μA".
class RangeComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit RangeComboBox(QWidget* parent = nullptr);
};

// Sampling-rate choice: "128" to "32768" (2 to the power index + 7); "4096" is current.
class OSRComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit OSRComboBox(QWidget* parent = nullptr);
};

// A voltage spin box: -10.5 V to 10.5 V, 2 decimals, step 0.01.
class VoltSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit VoltSpinBox(double init_value = 0.0, QWidget* parent = nullptr);
};

// The progress bar of the splash screen; its look comes from the style sheet.
class SplashProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit SplashProgress(QWidget* parent = nullptr);
};

// The crash dialog: title "{software} Error", the application icon, the critical icon, one OK
// button, the two-line main text naming the log, and the error lines (joined) as details.
class ErrorDialog : public QMessageBox {
    Q_OBJECT
public:
    ErrorDialog(const QString& software, const QStringList& error, const QString& log_path,
                QWidget* parent = nullptr);
};
