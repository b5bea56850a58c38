/*
 * Provides the buttons, edits, combo boxes and dialogs from which the views are built; most of the
 * logic sits in the file-name edit and the address box. SaveLineEdit raises a flag around its
 * input handlers, and its validator reads that flag to report a refused character for the user's
 * own input but not for changes made by the program. AddressComboBox keeps the plain address as
 * item text and a readable label in a separate role; the delegate draws that label in the open
 * list and paintEvent in the closed box.
 */
#include "views/VarnelWidgets.h"

#include <QAction>
#include <QIcon>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTime>
#include <utility>

RegularButton::RegularButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
    setCursor(Qt::PointingHandCursor);
}

BlueButton::BlueButton(const QString& label, QWidget* parent) : RegularButton(label, parent) {}

GreenButton::GreenButton(const QString& label, QWidget* parent) : RegularButton(label, parent) {}

RedButton::RedButton(const QString& label, QWidget* parent) : RegularButton(label, parent) {}

RefreshButton::RefreshButton(QWidget* parent) : BlueButton(QString(), parent) {
    setIcon(QIcon(QStringLiteral(":/refresh-icon")));
    setIconSize(QSize(15, 15));
}

DeleteButton::DeleteButton(QWidget* parent) : RedButton(QString(), parent) {
    setIcon(QIcon(QStringLiteral(":/delete-icon")));
    setIconSize(QSize(15, 15));
    setToolTip(QStringLiteral("Delete the currently selected option"));
}

// Must name the same characters as the pattern in FileNameValidator: the pattern decides what is
// refused, while this list finds the character to report and fills the tip. A character in the
// pattern alone would be refused without a signal.
const QStringList& SaveLineEdit::forbiddenCharacters() {
    static const QStringList chars = {
        QStringLiteral("\\"), QStringLiteral("/"), QStringLiteral(":"),
        QStringLiteral("*"),  QStringLiteral("?"), QStringLiteral("\""),
        QStringLiteral("<"),  QStringLiteral(">"), QStringLiteral("|")};
    return chars;
}

namespace {

// Accepts any text, the empty one included, that holds none of the nine characters, and tells
// its edit which character made it refuse a change.
class FileNameValidator : public QRegularExpressionValidator {
public:
    // The validator has the edit as its parent and goes with it, so m_edit stays valid for the
    // validator's lifetime. The pattern has to match the whole text, and its star lets an empty
    // one pass.
    explicit FileNameValidator(SaveLineEdit* edit)
        : QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\\\/:*?\"<>|]*")),
                                      edit),
          m_edit(edit) {}
    State validate(QString& input, int& pos) const override {
        const State state = QRegularExpressionValidator::validate(input, pos);
        // Validation also runs when the program sets or checks the text; the flag keeps those
        // cases from emitting a signal.
        if (state == Invalid && m_edit->userEditing()) {
            // Goes by the order of the list, not of the text, and stops at the first hit: pasting
            // "a?b/c" reports "/" alone.
            for (const QString& c : SaveLineEdit::forbiddenCharacters()) {
                if (input.contains(c)) {
                    emit m_edit->refused(c);
                    break;
                }
            }
        }
        return state;
    }

private:
    SaveLineEdit* m_edit;
};

// The address list shows each instrument's label.
class AddressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills option->text with the item's own text, so it has to come before the
        // replacement; an item without a label keeps that text.
        QStyledItemDelegate::initStyleOption(option, index);
        const QString label = index.data(AddressComboBox::LabelRole).toString();
        if (!label.isEmpty())
            option->text = label;
    }
};

} // namespace

SaveLineEdit::SaveLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    setValidator(new FileNameValidator(this));
    setToolTip(QStringLiteral("Cannot contain any of the following:\n") +
               forbiddenCharacters().join(QLatin1Char(' ')));
}

namespace {
// Marks the handling of one user action on a SaveLineEdit.
template <typename Handle> void asUser(bool& flag, Handle&& handle) {
    // The earlier value is put back instead of plain false, so a nested call leaves the flag
    // raised for the outer one.
    const bool before = std::exchange(flag, true);
    handle();
    flag = before;
}
} // namespace

// Covers typing and the paste shortcut, which both arrive as key presses.
void SaveLineEdit::keyPressEvent(QKeyEvent* event) {
    asUser(m_user_editing, [&] { QLineEdit::keyPressEvent(event); });
}

void SaveLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    asUser(m_user_editing, [&] { QLineEdit::inputMethodEvent(event); });
}

void SaveLineEdit::dropEvent(QDropEvent* event) {
    asUser(m_user_editing, [&] { QLineEdit::dropEvent(event); });
}

void SaveLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    // "Paste" in the menu.
    asUser(m_user_editing, [&] { QLineEdit::contextMenuEvent(event); });
}

DirectoryLineEdit::DirectoryLineEdit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent) {
    open = addAction(QIcon(QStringLiteral(":/directory-icon")), QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("open"));
    open->setToolTip(QStringLiteral("Choose a folder"));
    // The path can be typed or pasted as well as chosen.
    setToolTip(QStringLiteral("Type or paste a folder, or click the folder icon to choose one"));
    setPlaceholderText(QStringLiteral("Type, paste or choose a folder"));
}

MessageText::MessageText(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    // A clicked link goes to the desktop's handler; otherwise the browser would try to load it in
    // place of the messages.
    setOpenExternalLinks(true);
}

// Returned without the "#", which addText puts in front. The comparison is case-sensitive, so
// "Red" gives black like any unknown name.
QString MessageText::colourHex(const QString& colour) {
    if (colour == QLatin1String("r") || colour == QLatin1String("red"))
        return QStringLiteral("AC1B2C");
    if (colour == QLatin1String("g") || colour == QLatin1String("green"))
        return QStringLiteral("009639");
    if (colour == QLatin1String("b") || colour == QLatin1String("blue"))
        return QStringLiteral("39499C");
    return QStringLiteral("000000");
}

// The text becomes part of the markup as it is, so tags in it take effect and a literal less-than
// sign has to come in escaped. All three markers are replaced in one pass, so a "%1" inside the
// text is left alone.
void MessageText::addText(const QString& text, const QString& colour) {
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    append(
        QStringLiteral("%1: <span style='color:#%2'>%3</span>").arg(time, colourHex(colour), text));
}

AddressComboBox::AddressComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new AddressDelegate(this));
}

// Falls back to the item's text, the address, when no label was set. An index outside the list
// gives an empty string.
QString AddressComboBox::shownText(int index) const {
    const QString label = itemData(index, LabelRole).toString();
    return label.isEmpty() ? itemText(index) : label;
}

void AddressComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() >= 0) {
        // The edit field excludes the arrow, so the text is shortened to the room really left.
        // Cutting the middle keeps both the start of the label and the end of the address
        // readable.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        option.currentText =
            fontMetrics().elidedText(shownText(currentIndex()), Qt::ElideMiddle, field.width());
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

RangeComboBox::RangeComboBox(QWidget* parent) : QComboBox(parent) {
    // The unit uses the Greek letter mu (U+03BC). The micro sign (U+00B5) looks the same but does
    // not compare equal in a text search.
    addItems({QStringLiteral("Autorange"), QStringLiteral("200 mA"), QStringLiteral("20 mA"),
              QStringLiteral("2000 \u03BCA"), QStringLiteral("200 \u03BCA"),
              QStringLiteral("20 \u03BCA")});
    setCurrentIndex(0);
}

OSRComboBox::OSRComboBox(QWidget* parent) : QComboBox(parent) {
    // Powers of two from 128 (i = 0) to 32768 (i = 8); index 5, chosen below, is 4096.
    for (int i = 0; i < 9; ++i)
        addItem(QString::number(1 << (i + 7)));
    setCurrentIndex(5);
}

VoltSpinBox::VoltSpinBox(double init_value, QWidget* parent) : QDoubleSpinBox(parent) {
    // Range and decimals come before the value, since setValue clamps and rounds to what is in
    // force: with the default range, which starts at 0, an initial -3 would turn into 0.
    setRange(-10.5, 10.5);
    setDecimals(2);
    setSingleStep(0.01);
    setValue(init_value);
}

SplashProgress::SplashProgress(QWidget* parent) : QProgressBar(parent) {}

ErrorDialog::ErrorDialog(const QString& software, const QStringList& error, const QString& log_path,
                         QWidget* parent)
    : QMessageBox(parent) {
    setWindowTitle(QStringLiteral("%1 Error").arg(software));
    setWindowIcon(QIcon(QStringLiteral(":/varnel-icon")));
    setIcon(QMessageBox::Critical);
    setStandardButtons(QMessageBox::Ok);
    setText(QStringLiteral("%1 has encountered an unexpected error.\nIt has been logged in %2")
                .arg(software, log_path));
    // Joined without a separator, so the entries must bring their own line breaks. Setting this
    // text also gives the box its button for showing the details.
    setDetailedText(error.join(QString()));
}
