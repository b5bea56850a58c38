/*
 * Builds the widgets that edit one settings-table entry and carries values between them and a
 * PanelState. SettingEditor::make picks an editor class from the entry's kind and, for texts, from
 * its flags; the constructors put in any starting contents before they connect, so building an
 * editor reports no edit. A user's change leaves through edited, after which value() reads the
 * widgets. State comes back through show(), which blocks the widgets' signals while it writes, so
 * showing a state never looks like an edit.
 */
#include "views/SettingEditors.h"

#include "views/VarnelWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>

namespace lucivolt {

namespace {

// A combo box: the index, or the item text for SettingKind::ItemText.
class ChoiceEditor : public SettingEditor {
public:
    ChoiceEditor(const SettingSpec& spec, QComboBox* box) : SettingEditor(spec, box), m_box(box) {
        // The kit's boxes arrive with their items, so only an empty box is filled; adding to a
        // full one would list every choice twice.
        if (m_box->count() == 0)
            m_box->addItems(spec.items);
        m_widgets = {box};
        // Connected after the filling, because the first item added to an empty box moves its
        // index from -1 to 0 and would count as an edit.
        connect(box, &QComboBox::currentIndexChanged, this, &SettingEditor::edited);
    }
    QVariant value() const override {
        if (m_spec.kind == SettingKind::ItemText)
            return m_box->currentText();
        return m_box->currentIndex();
    }
    void show(const PanelState& state) override {
        const QVariant v = stateValue(state);
        // A text that is not among the items gives -1, which leaves the box with no choice instead
        // of keeping the previous one.
        const int index =
            m_spec.kind == SettingKind::ItemText ? m_box->findText(v.toString()) : v.toInt();
        if (index != m_box->currentIndex()) {
            const QSignalBlocker block(m_box);
            m_box->setCurrentIndex(index);
        }
    }

private:
    QComboBox* m_box;
};

class RealEditor : public SettingEditor {
public:
    RealEditor(const SettingSpec& spec, QDoubleSpinBox* box)
        : SettingEditor(spec, box), m_box(box) {
        // The decimals come first because the box rounds its range and value to them: at the
        // default of two, a minimum of 0.001 would become 0.00. The range precedes the value
        // because setValue clamps: under the default maximum of 99.99 an initial 150 would be cut.
        box->setDecimals(spec.decimals);
        box->setRange(spec.minimum, spec.maximum);
        box->setSingleStep(spec.step);
        box->setValue(spec.initial.toDouble());
        m_widgets = {box};
        connect(box, &QDoubleSpinBox::valueChanged, this, &SettingEditor::edited);
    }
    QVariant value() const override { return m_box->value(); }
    void show(const PanelState& state) override {
        // Only what differs is set: rewriting the text while the user types would move the
        // cursor ("1." would become "1.00").
        const QSignalBlocker block(m_box);
        // The minimum is set before the value, which is clamped to it. With an old minimum of 0
        // and a state holding minimum -2 and value -1, the other order would show 0. Raising the
        // minimum can itself move the value, so the block covers both steps.
        const double minimum = state.minimum(m_spec);
        if (m_box->minimum() != minimum)
            m_box->setMinimum(minimum);
        const double v = stateValue(state).toDouble();
        if (m_box->value() != v)
            m_box->setValue(v);
    }

private:
    QDoubleSpinBox* m_box;
};

// Two radio buttons: the first means 1, the second 0.
class FlagEditor : public SettingEditor {
public:
    FlagEditor(const SettingSpec& spec, QWidget* parent) : SettingEditor(spec, parent) {
        m_on = new QRadioButton(spec.items.value(0), parent);
        m_off = new QRadioButton(spec.items.value(1), parent);
        // Radio buttons under one parent exclude each other by default, so without its own group a
        // second flag in the same panel would uncheck this one.
        auto* group = new QButtonGroup(parent);
        group->addButton(m_on);
        group->addButton(m_off);
        (spec.initial.toInt() != 0 ? m_on : m_off)->setChecked(true);
        m_widgets = {m_on, m_off};
        // Only the button that becomes checked reports, so one click is one edit.
        for (QRadioButton* b : {m_on, m_off})
            connect(b, &QRadioButton::toggled, this, [this](bool checked) {
                if (checked)
                    emit edited();
            });
    }
    QVariant value() const override { return m_on->isChecked() ? 1 : 0; }
    void show(const PanelState& state) override {
        QRadioButton* b = stateValue(state).toInt() != 0 ? m_on : m_off;
        if (!b->isChecked()) {
            // Checking one button unchecks the other, so both are blocked. The group does this
            // without relying on the buttons' signals, so exactly one stays checked.
            const QSignalBlocker blockOn(m_on);
            const QSignalBlocker blockOff(m_off);
            b->setChecked(true);
        }
    }

private:
    QRadioButton* m_on = nullptr;
    QRadioButton* m_off = nullptr;
};

class TextEditor : public SettingEditor {
public:
    TextEditor(const SettingSpec& spec, QLineEdit* edit) : SettingEditor(spec, edit), m_edit(edit) {
        edit->setText(spec.initial.toString());
        m_widgets = {edit};
        connect(edit, &QLineEdit::textChanged, this, &SettingEditor::edited);
    }
    QVariant value() const override { return m_edit->text(); }
    void show(const PanelState& state) override {
        const QString text = stateValue(state).toString();
        // Setting the same text again would send the cursor to the end and drop the undo history
        // while the user types.
        if (m_edit->text() != text) {
            const QSignalBlocker block(m_edit);
            m_edit->setText(text);
        }
    }

private:
    QLineEdit* m_edit;
};

// A text of several lines (the run's notes): a plain-text box up to three lines high that
// shrinks to one line (and scrolls) where the save panel has less room.
class NotesEditor : public SettingEditor {
public:
    NotesEditor(const SettingSpec& spec, QPlainTextEdit* edit)
        : SettingEditor(spec, edit), m_edit(edit) {
        // Tab moves on to the next widget instead of entering a tab character in the notes.
        edit->setTabChangesFocus(true);
        const QFontMetrics metrics(edit->font());
        // Height needed besides the text lines. With a line spacing of 15 and a frame width of 1
        // this is 8, giving a box between 23 and 53 pixels high.
        const int frame = 2 * edit->frameWidth() + 6;
        edit->setMinimumHeight(metrics.lineSpacing() + frame);
        edit->setMaximumHeight(metrics.lineSpacing() * 3 + frame);
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        edit->setPlainText(spec.initial.toString());
        m_widgets = {edit};
        connect(edit, &QPlainTextEdit::textChanged, this, &SettingEditor::edited);
    }
    QVariant value() const override { return m_edit->toPlainText(); }
    void show(const PanelState& state) override {
        const QString text = stateValue(state).toString();
        if (m_edit->toPlainText() != text) {
            const QSignalBlocker block(m_edit);
            m_edit->setPlainText(text);
        }
    }

private:
    QPlainTextEdit* m_edit;
};

// The address box: its items are the instruments found, its current text the setting.
class AddressEditor : public SettingEditor {
public:
    AddressEditor(const SettingSpec& spec, QComboBox* box) : SettingEditor(spec, box), m_box(box) {
        m_widgets = {box};
        connect(box, &QComboBox::currentTextChanged, this, &SettingEditor::edited);
    }
    QVariant value() const override { return m_box->currentText(); }
    void show(const PanelState& state) override {
        const int index = m_box->findText(stateValue(state).toString());
        // An address that is not listed leaves the box as it is, so value() goes on returning the
        // text shown, unlike ChoiceEditor, which clears its choice.
        if (index >= 0 && index != m_box->currentIndex()) {
            const QSignalBlocker block(m_box);
            m_box->setCurrentIndex(index);
        }
    }

private:
    QComboBox* m_box;
};

// Boxes "1" to "8"; a box beyond what the device holder offers is disabled.
class PixelEditor : public SettingEditor {
public:
    PixelEditor(const SettingSpec& spec, QWidget* parent) : SettingEditor(spec, parent) {
        const QList<int> initial = spec.initial.value<QList<int>>();
        // Pixels count from 1 and the list from 0, so pixel p is at m_boxes[p - 1] throughout this
        // class.
        for (int p = 1; p <= kPanelPixelCount; ++p) {
            auto* box = new QCheckBox(QString::number(p), parent);
            box->setChecked(initial.contains(p));
            m_boxes.append(box);
            m_widgets.append(box);
            connect(box, &QCheckBox::toggled, this, &SettingEditor::edited);
        }
    }
    // The list is in ascending order whatever the order of ticking: 5 then 2 gives 2, 5. A ticked
    // box counts even while it is disabled.
    QVariant value() const override {
        QList<int> ticked;
        for (int p = 1; p <= m_boxes.size(); ++p)
            if (m_boxes[p - 1]->isChecked())
                ticked.append(p);
        return QVariant::fromValue(ticked);
    }
    void show(const PanelState& state) override {
        const QList<int> pixels = stateValue(state).value<QList<int>>();
        for (int p = 1; p <= m_boxes.size(); ++p) {
            QCheckBox* box = m_boxes[p - 1];
            if (box->isChecked() != pixels.contains(p)) {
                const QSignalBlocker block(box);
                box->setChecked(pixels.contains(p));
            }
            // Set only when it changes: a box keeps its own setting while its panel is
            // disabled around a run.
            const bool offered = p <= state.offeredPixels();
            // The attribute holds the box's own disabling, whereas isEnabled() would also be false
            // under a disabled panel. Being equal to offered means the box is set the wrong way:
            // with 4 pixels offered, box 5 has false on both sides and gets disabled.
            if (box->testAttribute(Qt::WA_ForceDisabled) == offered)
                box->setEnabled(offered);
        }
    }

private:
    QList<QCheckBox*> m_boxes;
};

// A profile of the other tab, or none.
class ProfileEditor : public SettingEditor {
public:
    ProfileEditor(const SettingSpec& spec, ProfileComboBox* box)
        : SettingEditor(spec, box), m_box(box) {
        m_widgets = {box};
        connect(box, &QComboBox::currentIndexChanged, this, &SettingEditor::edited);
    }
    QVariant value() const override { return m_box->profile(); }
    void show(const PanelState& state) override {
        // No blocker is needed here, since chooseProfile blocks the box itself.
        m_box->chooseProfile(stateValue(state).toString());
    }

private:
    ProfileComboBox* m_box;
};

// Chooses the box by the entry's key; a plain one is returned empty, for ChoiceEditor to fill from
// the entry's items.
QComboBox* comboFor(const SettingSpec& spec, QWidget* parent) {
    // The kit's boxes carry the same items as the table.
    if (spec.key == QLatin1String("led_i_range"))
        return new RangeComboBox(parent);
    if (spec.key == QLatin1String("osr"))
        return new OSRComboBox(parent);
    return new QComboBox(parent);
}

QLineEdit* lineEditFor(const SettingSpec& spec, QWidget* parent) {
    if (spec.key == QLatin1String("directory"))
        return new DirectoryLineEdit(QString(), parent);
    if (spec.key == QLatin1String("device"))
        return new SaveLineEdit(QString(), parent);
    return new QLineEdit(parent);
}

} // namespace

ProfileComboBox::ProfileComboBox(QWidget* parent) : QComboBox(parent) {
    // Index 0 must stay "None": profile() and chooseProfile() treat that position as no profile.
    addItem(QStringLiteral("None"));
    // Long profile names do not widen the settings column.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Under this policy the width follows these 8 characters, not the longest item.
    setMinimumContentsLength(8);
}

// Both "None" and an index of -1 (nothing current) give an empty string.
QString ProfileComboBox::profile() const {
    return currentIndex() <= 0 ? QString() : currentText();
}

void ProfileComboBox::chooseProfile(const QString& name) {
    const QSignalBlocker block(this);
    int index = 0;
    if (!name.isEmpty()) {
        index = findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index <= 0) {
            // A name not yet listed goes to the end: with "None", "A" in the box, choosing "B"
            // adds it and makes index 2 current.
            addItem(name);
            index = count() - 1;
        }
    }
    if (index != currentIndex())
        setCurrentIndex(index);
    setToolTip(name.isEmpty() ? QStringLiteral("No I-V snapshots")
                              : QStringLiteral("I-V snapshots with the sweep of '%1'").arg(name));
}

void ProfileComboBox::setProfiles(const QStringList& names) {
    // Read before clear() discards the choice. If "B" is current and the new names are "A" and
    // "C", the box ends as "None", "A", "C", "B" with "B" still current.
    const QString current = profile();
    {
        const QSignalBlocker block(this);
        clear();
        addItem(QStringLiteral("None"));
        addItems(names);
    }
    chooseProfile(current);
}

// The signal goes out before the list opens, so a directly connected receiver has refilled the box
// by the time the items are shown.
void ProfileComboBox::showPopup() {
    emit popup_signal();
    QComboBox::showPopup();
}

// The entry is copied, so the editor does not depend on the caller's spec staying alive. The
// subclasses pass their widget or its parent as the QObject parent, which then deletes the editor.
SettingEditor::SettingEditor(const SettingSpec& spec, QObject* parent)
    : QObject(parent), m_spec(spec) {}

QVariant SettingEditor::stateValue(const PanelState& state) const {
    // A key left out of the record shows the value the state keeps for it.
    const QVariant v = state.value(m_spec.section, m_spec.key);
    return v.isValid() ? v : m_spec.initial;
}

SettingEditor* SettingEditor::make(const SettingSpec& spec, QWidget* parent) {
    switch (spec.kind) {
    case SettingKind::Index:
    case SettingKind::ItemText:
        return new ChoiceEditor(spec, comboFor(spec, parent));
    case SettingKind::Real:
        return new RealEditor(spec, spec.unit == QLatin1String("V") ? new VoltSpinBox(0.0, parent)
                                                                    : new QDoubleSpinBox(parent));
    case SettingKind::Flag:
        return new FlagEditor(spec, parent);
    case SettingKind::PixelList:
        return new PixelEditor(spec, parent);
    case SettingKind::Text:
        // The order of these tests decides: a profile choice wins over the other flags, then an
        // entry that is not restored gets the address box, and only then does multiline matter.
        if (spec.profile_of)
            return new ProfileEditor(spec, new ProfileComboBox(parent));
        if (!spec.restored)
            return new AddressEditor(spec, new AddressComboBox(parent));
        if (spec.multiline)
            return new NotesEditor(spec, new QPlainTextEdit(parent));
        return new TextEditor(spec, lineEditFor(spec, parent));
    }
    // Reached only for a kind without a case above; the caller then gets no editor.
    return nullptr;
}

} // namespace lucivolt
