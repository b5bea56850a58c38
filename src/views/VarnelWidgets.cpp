#include "views/VarnelWidgets.h"

#include <QAction>
#include <QIcon>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTime>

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

const QStringList& SaveLineEdit::forbiddenCharacters() {
    static const QStringList chars = {
        QStringLiteral("\\"), QStringLiteral("/"), QStringLiteral(":"),
        QStringLiteral("*"),  QStringLiteral("?"), QStringLiteral("\""),
        QStringLiteral("<"),  QStringLiteral(">"), QStringLiteral("|")};
    return chars;
}

SaveLineEdit::SaveLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    // Any text, the empty one included, that holds none of the nine characters.
    static const QRegularExpression allowed(QStringLiteral("[^\\\\/:*?\"<>|]*"));
    setValidator(new QRegularExpressionValidator(allowed, this));
    setToolTip(QStringLiteral("Cannot contain any of the following:\n") +
               forbiddenCharacters().join(QLatin1Char(' ')));
}

DirectoryLineEdit::DirectoryLineEdit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent) {
    open = addAction(QIcon(QStringLiteral(":/directory-icon")), QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("open"));
}

MessageText::MessageText(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setOpenExternalLinks(true);
}

QString MessageText::colourHex(const QString& colour) {
    if (colour == QLatin1String("r") || colour == QLatin1String("red"))
        return QStringLiteral("AC1B2C");
    if (colour == QLatin1String("g") || colour == QLatin1String("green"))
        return QStringLiteral("009639");
    if (colour == QLatin1String("b") || colour == QLatin1String("blue"))
        return QStringLiteral("39499C");
    return QStringLiteral("000000");
}

void MessageText::addText(const QString& text, const QString& colour) {
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    append(
        QStringLiteral("%1: <span style='color:#%2'>%3</span>").arg(time, colourHex(colour), text));
}

RangeComboBox::RangeComboBox(QWidget* parent) : QComboBox(parent) {
    addItems({QStringLiteral("Autorange"), QStringLiteral("200 mA"), QStringLiteral("20 mA"),
              QStringLiteral("2000 \u03BCA"), QStringLiteral("200 \u03BCA"),
              QStringLiteral("20 \u03BCA")});
    setCurrentIndex(0);
}

OSRComboBox::OSRComboBox(QWidget* parent) : QComboBox(parent) {
    for (int i = 0; i < 9; ++i)
        addItem(QString::number(1 << (i + 7)));
    setCurrentIndex(5);
}

VoltSpinBox::VoltSpinBox(double init_value, QWidget* parent) : QDoubleSpinBox(parent) {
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
    setDetailedText(error.join(QString()));
}
