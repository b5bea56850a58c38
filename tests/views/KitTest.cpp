// Widget kit: class names for the style sheet, the sheet's fixed sizes and disabled colours,
// message lines, the name validator, the voltage box and the compiled resources.

#include "views/Resources.h"
#include "views/VarnelWidgets.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTime>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The sheet is set on the whole application once for the suite, because sizes and colours below
// come from it, and is taken off again so that other suites in the same program run unstyled. A
// QApplication must exist before the suite starts.
class KitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qApp->setStyleSheet(lucivolt::applicationStyleSheet()); }
    static void TearDownTestSuite() { qApp->setStyleSheet(QString()); }
};

// Class names from the object's own class up to QObject, read from the meta-objects. A BlueButton
// gives "BlueButton", "RegularButton", "QPushButton" and then Qt's further bases.
QStringList classChain(const QObject& o) {
    QStringList chain;
    for (const QMetaObject* m = o.metaObject(); m; m = m->superClass())
        chain.append(QString::fromLatin1(m->className()));
    return chain;
}

// Style sheet type selectors match the meta-object's class name. A class without Q_OBJECT would
// report its base's name here, and rules written for it would silently not apply.
TEST_F(KitTest, EveryKitClassCarriesItsOwnClassNameAndBaseChain) {
    struct Case {
        std::unique_ptr<QObject> widget;
        QStringList chain; // from the class itself to its stock base
    };
    Case cases[] = {
        {std::make_unique<RegularButton>(), {"RegularButton", "QPushButton"}},
        {std::make_unique<BlueButton>(), {"BlueButton", "RegularButton", "QPushButton"}},
        {std::make_unique<GreenButton>(), {"GreenButton", "RegularButton", "QPushButton"}},
        {std::make_unique<RedButton>(), {"RedButton", "RegularButton", "QPushButton"}},
        {std::make_unique<RefreshButton>(),
         {"RefreshButton", "BlueButton", "RegularButton", "QPushButton"}},
        {std::make_unique<DeleteButton>(),
         {"DeleteButton", "RedButton", "RegularButton", "QPushButton"}},
        {std::make_unique<SaveLineEdit>(), {"SaveLineEdit", "QLineEdit"}},
        {std::make_unique<DirectoryLineEdit>(), {"DirectoryLineEdit", "QLineEdit"}},
        {std::make_unique<MessageText>(), {"MessageText", "QTextBrowser"}},
        {std::make_unique<RangeComboBox>(), {"RangeComboBox", "QComboBox"}},
        {std::make_unique<OSRComboBox>(), {"OSRComboBox", "QComboBox"}},
        {std::make_unique<VoltSpinBox>(), {"VoltSpinBox", "QDoubleSpinBox"}},
        {std::make_unique<SplashProgress>(), {"SplashProgress", "QProgressBar"}},
        {std::make_unique<ErrorDialog>("Varnel Lucivolt", QStringList{}, "/tmp/x.log"),
         {"ErrorDialog", "QMessageBox"}},
    };
    for (const Case& c : cases) {
        // Only as many names as the case lists are compared, so Qt's bases above the stock widget,
        // such as QAbstractButton and QWidget, do not matter.
        const QStringList chain = classChain(*c.widget).mid(0, c.chain.size());
        EXPECT_EQ(chain, c.chain);
    }
}

TEST_F(KitTest, RefreshAndDeleteAreFixedSquaresWhileOtherButtonsKeepTheGeneralRule) {
    // Adding the buttons to the layout makes them children of the host, which deletes them when it
    // goes out of scope.
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* refresh = new RefreshButton();
    auto* del = new DeleteButton();
    auto* blue = new BlueButton("Save");
    auto* green = new GreenButton("A very long label that the width limit has to cut short");
    for (QWidget* w : {static_cast<QWidget*>(refresh), static_cast<QWidget*>(del),
                       static_cast<QWidget*>(blue), static_cast<QWidget*>(green)})
        layout->addWidget(w);
    // The host is far wider than the buttons need, so a button's width is not squeezed by lack of
    // room.
    host.resize(1200, 200);
    host.show();
    // Sheet rules and layout take effect once the widgets are shown and their events handled;
    // sizes read earlier could be defaults.
    QApplication::processEvents();

    EXPECT_EQ(refresh->size(), QSize(25, 25));
    EXPECT_EQ(del->size(), QSize(25, 25));
    EXPECT_GE(blue->width(), 75);
    EXPECT_LE(blue->width(), 180);
    EXPECT_GE(blue->height(), 25);
    // The limit itself is read, not the width, so the check does not depend on how wide the font
    // makes the long label.
    EXPECT_EQ(green->maximumWidth(), 180);
    EXPECT_EQ(refresh->iconSize(), QSize(15, 15));
    EXPECT_FALSE(refresh->icon().isNull());
    EXPECT_FALSE(del->icon().isNull());
    EXPECT_EQ(del->toolTip(), "Delete the currently selected option");
    EXPECT_EQ(blue->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(refresh->text().isEmpty());
}

TEST_F(KitTest, ButtonColoursFollowTheSheetAndDisabledButtonsTurnGrey) {
    struct Case {
        RegularButton* button;
        QColor enabled;
    };
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    Case cases[] = {{new BlueButton("Blue"), QColor("#39499C")},
                    {new GreenButton("Green"), QColor("#009639")},
                    {new RedButton("Red"), QColor("#AC1B2C")},
                    {new RefreshButton(), QColor("#39499C")},
                    {new DeleteButton(), QColor("#AC1B2C")}};
    for (const Case& c : cases)
        layout->addWidget(c.button);
    host.show();
    QApplication::processEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->metaObject()->className());
        // The probe lies at mid-height near the left edge, on the background. In a 25 pixel square
        // button a centred 15 pixel icon starts at x = 5, so x = 4 just misses it.
        const QPoint probe(4, c.button->height() / 2);
        // Comparing name() reduces both colours to "#rrggbb", so differences in alpha or colour
        // storage do not count.
        EXPECT_EQ(c.button->grab().toImage().pixelColor(probe).name(), c.enabled.name());
        c.button->setEnabled(false);
        EXPECT_EQ(c.button->grab().toImage().pixelColor(probe).name(), QColor("#CCCCCC").name());
        // The text colour is read from the palette because pixels of drawn letters are blended
        // with the background by antialiasing.
        EXPECT_EQ(c.button->palette().color(QPalette::Disabled, QPalette::ButtonText).name(),
                  QColor("grey").name());
    }
}

// The colour of the message text in the last paragraph.
QColor lastMessageColour(const MessageText& text, const QString& message) {
    // A paragraph is stored as fragments of uniform format, so the time prefix and the message may
    // have different colours; the fragment holding the message is the one asked for.
    const QTextBlock block = text.document()->lastBlock();
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().text().contains(message))
            return it.fragment().charFormat().foreground().color();
    return {};
}

// Short and long codes give the same colour. Matching is exact: the unknown "purple" and the
// capital "R" both fall back to black.
TEST_F(KitTest, AddTextPrefixesTheTimeAndColoursByCode) {
    struct Case {
        QString code;
        QColor colour;
    };
    const Case cases[] = {
        {"", QColor("#000000")},     {"r", QColor("#AC1B2C")},      {"red", QColor("#AC1B2C")},
        {"g", QColor("#009639")},    {"green", QColor("#009639")},  {"b", QColor("#39499C")},
        {"blue", QColor("#39499C")}, {"purple", QColor("#000000")}, {"R", QColor("#000000")}};
    MessageText text;
    int lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // The minute may change during the call: with 14:07 before and 14:08 after, either prefix
        // is right.
        const QString before = QTime::currentTime().toString("HH:mm");
        text.addText("Measurement started", c.code);
        const QString after = QTime::currentTime().toString("HH:mm");
        ++lines;
        const QString line = text.document()->lastBlock().text();
        EXPECT_TRUE(line == before + ": Measurement started" ||
                    line == after + ": Measurement started")
            << line.toStdString();
        EXPECT_EQ(lastMessageColour(text, "Measurement started").name(), c.colour.name());
        // An empty document already has one block, so the first message must fill it and each
        // later one add exactly one; a stray blank paragraph would break the count.
        EXPECT_EQ(text.document()->blockCount(), lines);
    }
}

TEST_F(KitTest, AddTextKeepsMarkupSoLinksOpenOutside) {
    MessageText text;
    EXPECT_TRUE(text.isReadOnly());
    EXPECT_TRUE(text.openExternalLinks());
    text.addText("<a href='https://example.invalid/'>Version 3.0.1 available</a>");
    // The block's text is what the reader sees, without tags, so this shows the markup was
    // interpreted; the HTML check below shows that the link target survived.
    EXPECT_TRUE(text.document()->lastBlock().text().endsWith(": Version 3.0.1 available"));
    EXPECT_TRUE(text.toHtml().contains("href=\"https://example.invalid/\""));
}

TEST_F(KitTest, SaveLineEditRefusesTheNineFileNameCharacters) {
    SaveLineEdit edit("Device 1");
    EXPECT_EQ(edit.toolTip(), "Cannot contain any of the following:\n\\ / : * ? \" < > |");
    int pos = 0;
    for (const QString& bad : SaveLineEdit::forbiddenCharacters()) {
        // validate takes its text by non-const reference, so each candidate needs a named
        // variable.
        QString candidate = "Dev" + bad;
        EXPECT_EQ(edit.validator()->validate(candidate, pos), QValidator::Invalid)
            << bad.toStdString();
    }
    QString ok = "Device 1";
    EXPECT_EQ(edit.validator()->validate(ok, pos), QValidator::Acceptable);
    QString empty;
    // An empty name passes the validator, so code that needs a name has to check for one itself.
    EXPECT_EQ(edit.validator()->validate(empty, pos), QValidator::Acceptable);

    edit.setFocus();
    // The cursor goes to the end with nothing selected, so typed characters are appended and do
    // not replace the name.
    edit.end(false);
    // The validator drops the colon and the bar as they are typed and lets the "a" through, giving
    // "Device 1a".
    QTest::keyClicks(&edit, ":a|");
    EXPECT_EQ(edit.text(), "Device 1a");
    // Validators restrict typing only; setText bypasses them, so a name set by the program can
    // still hold forbidden characters.
    edit.setText("C:/set/by/program");
    EXPECT_EQ(edit.text(), "C:/set/by/program");
}

TEST_F(KitTest, DirectoryLineEditHasTheFolderActionAtItsEnd) {
    DirectoryLineEdit edit("/home/lab");
    ASSERT_NE(edit.open, nullptr);
    EXPECT_FALSE(edit.open->icon().isNull());
    EXPECT_FALSE(edit.isReadOnly());
    QSignalSpy spy(edit.open, &QAction::triggered);
    // Triggering the action stands in for a click on the icon, so the field need not be shown.
    edit.open->trigger();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(KitTest, VoltSpinBoxClampsToTenAndAHalfVoltsWithTwoDecimals) {
    VoltSpinBox box;
    EXPECT_EQ(box.value(), 0.0);
    // Values outside the range are clamped and not refused: 12 becomes 10.50, and -11 below
    // becomes -10.50.
    box.setValue(12);
    EXPECT_EQ(box.text(), "10.50");
    box.setValue(-11);
    EXPECT_EQ(box.text(), "-10.50");
    box.setValue(1.23456);
    // Rounding applies to the stored value and not just to the display: after setting 1.23456 the
    // box returns 1.23.
    EXPECT_EQ(box.value(), 1.23);
    EXPECT_EQ(box.singleStep(), 0.01);
    EXPECT_EQ(VoltSpinBox(2.5).value(), 2.5);
}

TEST_F(KitTest, ComboBoxesListTheirFixedItems) {
    RangeComboBox range;
    QStringList items;
    for (int i = 0; i < range.count(); ++i)
        items.append(range.itemText(i));
    // The order is checked along with the texts, so inserting or moving an entry fails even if
    // every text is still there.
    EXPECT_EQ(items, QStringList({"Autorange", "200 mA", "20 mA", "2000 \u03BCA", "200 \u03BCA",
                                  "20 \u03BCA"}));
    EXPECT_EQ(range.currentIndex(), 0);
    OSRComboBox osr;
    // 128 doubled eight times is 32768, which fits nine entries from the first to the last.
    ASSERT_EQ(osr.count(), 9);
    EXPECT_EQ(osr.itemText(0), "128");
    EXPECT_EQ(osr.itemText(8), "32768");
    EXPECT_EQ(osr.currentText(), "4096");
}

TEST_F(KitTest, ErrorDialogShowsTheLogPathAndTheJoinedReport) {
    ErrorDialog dialog("Varnel Lucivolt", {"[24-03-05 14:07:09] - v3.0.0.0\n", "Boom\n"},
                       "/tmp/Varnel Lucivolt.log");
    EXPECT_EQ(dialog.windowTitle(), "Varnel Lucivolt Error");
    EXPECT_EQ(dialog.text(), "Varnel Lucivolt has encountered an unexpected error.\n"
                             "It has been logged in /tmp/Varnel Lucivolt.log");
    // The report's pieces carry their own newlines and are joined with nothing in between; a
    // separator would add blank lines.
    EXPECT_EQ(dialog.detailedText(), "[24-03-05 14:07:09] - v3.0.0.0\nBoom\n");
    EXPECT_EQ(dialog.icon(), QMessageBox::Critical);
    EXPECT_EQ(dialog.standardButtons(), QMessageBox::Ok);
}

TEST_F(KitTest, ResourcesHoldTheImagesInTheirSizesAndTheSheet) {
    struct Case {
        const char* alias;
        QSize size;
    };
    const Case images[] = {{":/varnel-splash", {480, 230}}, {":/varnel-logo", {834, 447}},
                           {":/refresh-icon", {20, 20}},    {":/save-icon", {20, 20}},
                           {":/delete-icon", {20, 20}},     {":/directory-icon", {16, 16}}};
    // An image that cannot be loaded has size 0 x 0, so a missing or misspelled alias fails here
    // as well as a wrong size.
    for (const Case& c : images)
        EXPECT_EQ(QImage(c.alias).size(), c.size) << c.alias;

    QImageReader icon(":/varnel-icon");
    QList<int> sizes;
    // The icon resource holds several images; each is selected and decoded in turn, since reading
    // it as a single image would give just one size.
    for (int i = 0; i < icon.imageCount(); ++i) {
        icon.jumpToImage(i);
        sizes.append(icon.read().width());
    }
    // Sorting makes the check independent of the order in which the sizes are stored.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, QList<int>({16, 32, 48, 64, 128, 256}));
    EXPECT_TRUE(lucivolt::applicationStyleSheet().contains("RefreshButton, DeleteButton"));
}

} // namespace
