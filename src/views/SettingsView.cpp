/*
 * Lays out the settings panels of the measuring tabs and keeps their widgets in step with the
 * tab's PanelModel. A user's edit travels from a SettingEditor to the model, whose changed signal
 * comes back to showModel, which redraws the panel's editors and then calls modelChanged for
 * whatever a derived panel shows on top. Derived constructors call buildRows first and fetch their
 * widgets by key afterwards, since there is nothing to fetch before. The address box is also
 * refilled by the program; there its signals are blocked and the model is edited directly.
 * Controls stands apart: it holds no model and reports to its tab through signals.
 */
#include "views/SettingsView.h"

#include "core/Errors.h"
#include "views/PanelModel.h"
#include "views/SettingEditors.h"
#include "views/VarnelWidgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

namespace lucivolt {

namespace {

// Compared exactly in setProfiles, so a list entry spelled or cased differently is sorted in like
// an ordinary profile.
const QString kLastUsed = QStringLiteral("Last Used");

} // namespace

// ---------------------------------------------------------------------------------- Controls

Controls::Controls(QWidget* parent) : QGroupBox(parent) {
    start_btn = new GreenButton(QStringLiteral("Measure"), this);
    stop_btn = new RedButton(QStringLiteral("Abort"), this);
    save_set_btn = new BlueButton(QStringLiteral("Save Settings"), this);
    settings_box = new QComboBox(this);
    delete_btn = new DeleteButton(this);
    // Keyboard: the shortcuts are named in the tips. Esc asks before it aborts (the tab's).
    start_btn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    start_btn->setToolTip(QStringLiteral("Start a measurement (Ctrl+R)"));
    stop_btn->setToolTip(QStringLiteral("Abort the running measurement (Esc)"));
    save_set_btn->setToolTip(QStringLiteral("Save the settings as a profile"));
    // Nothing to abort until a run starts.
    stop_btn->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(start_btn, 0, 1);
    grid->addWidget(new QLabel(QString(), this), 0, 2);
    grid->addWidget(stop_btn, 1, 1);
    grid->addWidget(save_set_btn, 2, 1);
    grid->addWidget(delete_btn, 3, 0, Qt::AlignRight);
    grid->addWidget(settings_box, 3, 1);
    run_progress = new QProgressBar(this);
    // The bar counts in thousandths of the run, which moves more smoothly over a long run than
    // whole percents would.
    run_progress->setRange(0, 1000);
    run_progress->setTextVisible(false);
    run_progress->setMaximumHeight(12);
    progress_label = new QLabel(this);
    progress_label->setObjectName(QStringLiteral("progress_label"));
    grid->addWidget(run_progress, 4, 0, 1, 2);
    grid->addWidget(progress_label, 5, 0, 1, 2);
    // Has to follow the creation of both the bar and the label, because it writes to both.
    clearProgress();
    grid->setColumnStretch(1, 1);

    // activated: a choice by the user, the current item included; never a program change.
    connect(settings_box, &QComboBox::activated, this,
            [this](int index) { emit profile_signal(settings_box->itemText(index)); });
    // Just reports the name; the item stays in the box until setProfiles refills it. With an empty
    // box the signal carries an empty string.
    connect(delete_btn, &QPushButton::clicked, this,
            [this] { emit delete_signal(settings_box->currentText()); });
}

// Writes the same enabled state of "Measure" as enableStart, so the later call wins: a tab that
// holds "Measure" back has to call enableStart(false) again after enableUI(true).
void Controls::enableUI(bool enabled) {
    start_btn->setEnabled(enabled);
    save_set_btn->setEnabled(enabled);
    settings_box->setEnabled(enabled);
    delete_btn->setEnabled(enabled);
}

void Controls::enableAbort(bool enabled) {
    stop_btn->setEnabled(enabled);
}

void Controls::showProgress(double fraction, const QString& text) {
    // Clamped before scaling because QProgressBar ignores a value outside its range. 0.4567
    // becomes 457, and 1.2 becomes 1000 instead of leaving the bar where it was.
    run_progress->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
    progress_label->setText(text);
}

void Controls::clearProgress() {
    run_progress->setValue(0);
    progress_label->setText(QString());
}

void Controls::enableStart(bool enabled) {
    start_btn->setEnabled(enabled);
}

void Controls::setProfiles(const QStringList& profile_list, const QString& profile_name) {
    // Two blockers, because blocking this panel does not silence the box, whose current index
    // moves while it is cleared and refilled. Both are lifted when the function returns.
    const QSignalBlocker blocker(this);
    const QSignalBlocker boxBlocker(settings_box);
    settings_box->clear();
    // Added once here and skipped in the loop, so the list "B", "Last Used", "A" gives the box
    // "Last Used", "B", "A".
    if (profile_list.contains(kLastUsed))
        settings_box->addItem(kLastUsed);
    for (const QString& name : profile_list)
        if (name != kLastUsed)
            settings_box->addItem(name);
    const int index =
        settings_box->findText(profile_name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A name that is not listed gives -1, and setCurrentIndex(-1) would leave the box with no
    // choice at all. Skipping the call keeps the first item, which became current when it was
    // added to the empty box.
    if (index >= 0)
        settings_box->setCurrentIndex(index);
}

// ----------------------------------------------------------------------------- SettingsPanel

SettingsPanel::SettingsPanel(PanelModel* model, SettingsTab tab, const QString& section,
                             QWidget* parent)
    : QGroupBox(parent), m_model(model ? model : new PanelModel(tab, this)), m_section(section),
      m_grid(new QGridLayout(this)) {
    // The `tab` argument matters just when no model is passed; otherwise the rows follow the tab
    // of the model given. With a shared model, an edit made in one panel redraws the others of
    // that tab too.
    connect(m_model, &PanelModel::changed, this, &SettingsPanel::showModel);
}

// Reads the model, not the widgets, so the result includes settings whose rows are hidden at the
// moment.
SettingDict::Section SettingsPanel::getSettings() const {
    return m_model->state().section(m_section);
}

// Writes to the model alone; the widgets follow through its changed signal.
void SettingsPanel::setSettings(const StoredSection& section) {
    m_model->applySection(m_section, section);
}

// Walks the whole settings table of the tab but counts just the keys of this section, so rows[i]
// belongs to the section's key i. With rows {0, 2, 3, 4} the second key goes to grid row 2 and row
// 1 stays free.
void SettingsPanel::buildRows(const QList<int>& rows, FlagRow flags, int span) {
    int i = 0;
    for (const SettingSpec& spec : settingSpecs(m_model->tab())) {
        if (spec.section != m_section)
            continue;
        // QList::value gives 0 past the end, so a key added to the table without a matching entry
        // in `rows` lands in grid row 0, on top of what is there.
        const int row = rows.value(i++);
        SettingEditor* editor = SettingEditor::make(spec, this);
        // m_editors and m_labels grow by one each per pass; label() relies on the same index
        // meaning the same key in both.
        m_editors.append(editor);
        // The value is read when the signal arrives, so the model gets what the editor holds at
        // that moment.
        connect(editor, &SettingEditor::edited, this,
                [this, editor] { m_model->edit(m_section, editor->spec().key, editor->value()); });
        auto* text = new QLabel(spec.label, this);
        // Markup in a label is declared outright instead of being left to QLabel's automatic
        // detection.
        if (spec.label.contains(u'<'))
            text->setTextFormat(Qt::RichText);
        m_labels.append(text);
        const QList<QWidget*>& w = editor->widgets();
        if (spec.kind == SettingKind::PixelList) {
            // Rows of four: "1" to "4", "5" to "8", "9" to "12".
            auto* boxes = new QGridLayout();
            // p counts from 0: box "6" has p = 5 and goes to row 1, column 1 of the inner grid.
            for (int p = 0; p < w.size(); ++p)
                boxes->addWidget(w[p], p / 4, p % 4);
            m_grid->addWidget(text, row, 0);
            m_grid->addLayout(boxes, row, 1);
        } else if (spec.kind == SettingKind::Flag && flags == FlagRow::TwoCells) {
            m_grid->addWidget(text, row, 0);
            m_grid->addWidget(w[0], row, 1, Qt::AlignCenter);
            m_grid->addWidget(w[1], row, 2, Qt::AlignCenter);
        } else if (spec.kind == SettingKind::Flag) {
            const bool leading = flags == FlagRow::LeadingRow;
            auto* pair = new QHBoxLayout();
            pair->setSpacing(leading ? 25 : 5);
            if (leading)
                pair->addWidget(text, 0, Qt::AlignLeft);
            // Equal stretches before and after the buttons keep the pair centred in the space
            // left, which in a leading row starts after the label.
            pair->addStretch(1);
            pair->addWidget(w[0]);
            pair->addWidget(w[1]);
            pair->addStretch(1);
            if (leading) {
                m_grid->addLayout(pair, row, 0, 1, 2);
            } else {
                m_grid->addWidget(text, row, 0);
                m_grid->addLayout(pair, row, 1);
            }
        } else {
            m_grid->addWidget(text, row, 0);
            m_grid->addWidget(w[0], row, 1, 1, span);
        }
    }
    // Fills the new editors from the current state, as no change of the model need follow. It also
    // calls modelChanged while the derived constructor is still running, so an override must cope
    // with members that are not set yet.
    showModel();
}

// An unknown key gives an empty list, from which widget() makes a null pointer. Constructors here
// use some of these pointers without a check, so the key strings and the widget types they ask for
// must agree with the settings table.
QList<QWidget*> SettingsPanel::widgets(const QString& key) const {
    for (const SettingEditor* e : m_editors)
        if (e->spec().key == key)
            return e->widgets();
    return {};
}

QLabel* SettingsPanel::label(const QString& key) const {
    for (qsizetype i = 0; i < m_editors.size(); ++i)
        if (m_editors[i]->spec().key == key)
            return m_labels[i];
    return nullptr;
}

// The hook comes last so that an override finds the editors already showing the new state.
void SettingsPanel::showModel() {
    for (SettingEditor* e : m_editors)
        e->show(m_model->state());
    modelChanged();
}

// ------------------------------------------------------------------------------------ System

System::System(PanelModel* model, QWidget* parent)
    : SettingsPanel(model, SettingsTab::Ivl, QStringLiteral("SYSTEM"), parent) {
    // Row 1 stays empty.
    buildRows({0, 2, 3, 4});
    // The refresh button sits in the label's cell, at its right end. The label keeps to its
    // own width at the left end, and the column is wide enough for both, so that the label never
    // lies over the button and takes its clicks.
    refresh_btn = new RefreshButton(this);
    QLabel* address_label = label(QStringLiteral("address"));
    // Taken out first because the layout holds the label without an alignment; added again with
    // AlignLeft it keeps its own width instead of filling the cell.
    grid()->removeWidget(address_label);
    grid()->addWidget(address_label, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid()->addWidget(refresh_btn, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The gap is the grid's spacing but at least 6 px: a label of 50, a spacing of 4 and a button
    // of 30 give a minimum of 86.
    grid()->setColumnMinimumWidth(0, address_label->sizeHint().width() +
                                         std::max(grid()->horizontalSpacing(), 6) +
                                         refresh_btn->sizeHint().width());
    address_box = widget<AddressComboBox>(QStringLiteral("address"));
    // A long port path must not widen the panel column (and squeeze the plot's buttons): the
    // box keeps a fixed width and elides; the list shows the whole text.
    address_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    address_box->setMinimumContentsLength(20);
    led_range_box = widget<RangeComboBox>(QStringLiteral("led_i_range"));
    lux_range_box = widget<QComboBox>(QStringLiteral("lux_range"));
    osr_box = widget<OSRComboBox>(QStringLiteral("osr"));
    // A choice by the user; a refill reports once, at its end.
    connect(address_box, &QComboBox::currentTextChanged, this, &System::address_changed);
    // The tip shows the whole of what the box may elide.
    connect(address_box, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Clearing the box reports index -1, which has no text to show. The refills below block
        // this signal and set the tip themselves.
        if (index >= 0)
            address_box->setToolTip(address_box->shownText(index));
    });
}

// During a search the box is empty, so this returns false and the address kept for the end of the
// search is not touched.
bool System::chooseAddress(const QString& address) {
    const int index = address_box->findText(address);
    if (index < 0)
        return false;
    if (index != address_box->currentIndex()) {
        {
            // With the signals blocked neither the tip nor the setting follows the box, so both
            // are updated by hand below.
            const QSignalBlocker block(address_box);
            address_box->setCurrentIndex(index);
        }
        address_box->setToolTip(address_box->shownText(index));
        model()->edit(sectionName(), QStringLiteral("address"), address);
    }
    return true;
}

bool System::setAddresses(const QStringList& addresses, const QStringList& boards) {
    // Must be read before the flag is reset and the box cleared. During a search the box is
    // already empty, so the address remembered by showSearching is taken instead.
    const QString current = m_searching ? m_kept_address : address_box->currentText();
    m_searching = false;
    address_box->setEnabled(true);
    refresh_btn->setEnabled(true);
    {
        // Clearing and refilling pass through intermediate current items; unblocked, each would go
        // out as an address_changed.
        const QSignalBlocker block(address_box);
        address_box->clear();
        address_box->addItems(addresses);
        // "Q410 #1234 (127.0.0.57)": the board number from the serial-number word.
        for (qsizetype i = 0; i < addresses.size() && i < boards.size(); ++i) {
            // "Q1234" loses its "Q" and becomes "#1234" in the label. An empty board, or one past
            // the end of `boards`, gets no label, and the box falls back to the plain address. The
            // item's text stays the address, so findText still works.
            QString board = boards[i];
            if (board.startsWith(u'Q'))
                board.remove(0, 1);
            if (!board.isEmpty())
                address_box->setItemData(static_cast<int>(i),
                                         QStringLiteral("Q410 #%1 (%2)").arg(board, addresses[i]),
                                         AddressComboBox::LabelRole);
        }
        address_box->setPlaceholderText(addresses.isEmpty() ? QStringLiteral("No instrument")
                                                            : QString());
        address_box->setToolTip(addresses.isEmpty() ? QStringLiteral("No instrument found")
                                                    : QString());
        // The instrument chosen before stays chosen while it is listed, so that the next run
        // drives the same instrument.
        const int kept = address_box->findText(current);
        if (kept >= 0)
            address_box->setCurrentIndex(kept);
    }
    const QString now = address_box->currentText();
    if (address_box->currentIndex() >= 0)
        address_box->setToolTip(address_box->shownText(address_box->currentIndex()));
    // The model is set before the signal goes out, so a receiver that reads the settings finds the
    // new address. With an empty list both carry an empty string.
    model()->edit(sectionName(), QStringLiteral("address"), now);
    emit address_changed(now);
    return address_box->count() > 0;
}

void System::showSearching() {
    // Remembers the address on the first call of a search; a repeated call would find the box
    // emptied and overwrite it with an empty string.
    if (!m_searching)
        m_kept_address = address_box->currentText();
    m_searching = true;
    {
        const QSignalBlocker block(address_box);
        address_box->clear();
        // Short enough for the box; the tip says it in full.
        address_box->setPlaceholderText(QStringLiteral("Searching..."));
        address_box->setToolTip(QStringLiteral("Searching for instruments..."));
    }
    // setAddresses is what enables the box and the button again, so a search that finds nothing
    // must also end with a call to it.
    address_box->setEnabled(false);
    refresh_btn->setEnabled(false);
    model()->edit(sectionName(), QStringLiteral("address"), QString());
}

// -------------------------------------------------------------------------------- IVSettings

IVSettings::IVSettings(PanelModel* model, QWidget* parent)
    : SettingsPanel(model, SettingsTab::Ivl, QStringLiteral("IVL"), parent) {
    // TwoCells puts the two buttons of a flag in columns 1 and 2, which is why the other widgets
    // span two columns here.
    buildRows({0, 1, 2, 3, 4, 5}, FlagRow::TwoCells, 2);
    light_on = widget<QRadioButton>(QStringLiteral("meas_light"), 0);
    light_off = widget<QRadioButton>(QStringLiteral("meas_light"), 1);
    start_v_box = widget<VoltSpinBox>(QStringLiteral("start_v"));
    end_v_box = widget<VoltSpinBox>(QStringLiteral("end_v"));
    inc_v_box = widget<VoltSpinBox>(QStringLiteral("inc_v"));
    settle_time_box = widget<QDoubleSpinBox>(QStringLiteral("settle_time"));
    hysteresis_on = widget<QRadioButton>(QStringLiteral("hysteresis"), 0);
    hysteresis_off = widget<QRadioButton>(QStringLiteral("hysteresis"), 1);
}

void IVSettings::luxRangeChanged(int lux_range) {
    model()->applySettleTimeRule(lux_range);
}

// -------------------------------------------------------------------------- LifetimeSettings

LifetimeSettings::LifetimeSettings(PanelModel* model, QWidget* parent)
    : SettingsPanel(model, SettingsTab::Lifetime, QStringLiteral("LIFETIME"), parent) {
    // Keys in record order: duration, interval, hold_v, the axes, stop_at, drive and the
    // constant-current settings; the drive sits above the hold it chooses.
    buildRows({0, 1, 3, 7, 8, 9, 2, 4, 5, 6, 10, 11});
    duration_box = widget<QDoubleSpinBox>(QStringLiteral("duration"));
    drive_box = widget<QComboBox>(QStringLiteral("drive"));
    hold_i_box = widget<QDoubleSpinBox>(QStringLiteral("hold_i"));
    density_label = new QLabel(this);
    density_label->setToolTip(QStringLiteral("The hold current per pixel area"));
    // Row 4 is the row that the list above gives to the eighth key, the first after the drive. The
    // two must be changed together.
    grid()->addWidget(density_label, 4, 2);
    // The call made from buildRows returned at once because density_label was still null, so the
    // rows and the density are set up now.
    modelChanged();
    interval_box = widget<QDoubleSpinBox>(QStringLiteral("interval"));
    hold_v_box = widget<VoltSpinBox>(QStringLiteral("hold_v"));
    left_axis_box = widget<QComboBox>(QStringLiteral("left_axis_label"));
    right_axis_box = widget<QComboBox>(QStringLiteral("right_axis_label"));
    iv_profile_box = widget<ProfileComboBox>(QStringLiteral("iv_profile"));
    iv_every_box = widget<QDoubleSpinBox>(QStringLiteral("iv_every"));
    // A spin box shows this text in place of the number when it stands at its minimum; value()
    // still returns that minimum.
    iv_every_box->setSpecialValueText(QStringLiteral("Never"));
}

// Just the number of pixels counts for the rule, not which ones they are.
void LifetimeSettings::changeIntervalMin(const QList<int>& pixels) {
    model()->applyIntervalRule(pixels.size());
}

void LifetimeSettings::modelChanged() {
    if (!density_label)
        return; // still being built
    const PanelState& state = model()->state();
    const bool current = constantCurrentDrive(state.settingDict());
    // Covers the label as well as the widgets. The grid gives hidden widgets no room, so the rows
    // below close up, while the hidden settings keep their values in the model.
    const auto showRow = [this](const QString& key, bool shown) {
        for (QWidget* w : widgets(key))
            w->setVisible(shown);
        if (QLabel* l = label(key))
            l->setVisible(shown);
    };
    showRow(QStringLiteral("hold_v"), !current);
    for (const char* key : {"hold_i", "start_luminance", "v_limit"})
        showRow(QString::fromLatin1(key), current);
    density_label->setVisible(current);
    // The area comes from another section of the same model, so with a shared model a change in
    // the device panel updates the density here.
    const double area =
        state.value(QStringLiteral("DEVICE"), QStringLiteral("pixel_area")).toDouble();
    const double hold = state.value(sectionName(), QStringLiteral("hold_i")).toDouble();
    // 2 mA on 0.04 cm² reads "50 mA/cm²", with at most four significant digits. An area of 0,
    // which a value that does not convert also gives, leaves the label blank instead of dividing
    // by zero.
    density_label->setText(
        area > 0 ? QStringLiteral("%1 mA/cm²").arg(QString::number(hold / area, 'g', 4))
                 : QString());
}

// ---------------------------------------------------------------------------- DeviceSettings

DeviceSettings::DeviceSettings(PanelModel* model, QWidget* parent)
    : SettingsPanel(model, SettingsTab::Ivl, QStringLiteral("DEVICE"), parent) {
    // Row 0 stays empty.
    buildRows({1, 2, 3}, FlagRow::CentredPair);
    for (QWidget* w : widgets(QStringLiteral("pixel_list")))
        pixel_boxes.append(qobject_cast<QCheckBox*>(w));
    area_box = widget<QDoubleSpinBox>(QStringLiteral("pixel_area"));
    inverted_yes = widget<QRadioButton>(QStringLiteral("inverted"), 0);
    inverted_no = widget<QRadioButton>(QStringLiteral("inverted"), 1);
    // The baseline from which modelChanged tells a new selection from a mere redraw.
    m_shown = getPixelSelection();
}

QList<int> DeviceSettings::getPixelSelection() const {
    return model()->state().settingDict().toIntList(sectionName(), QStringLiteral("pixel_list"));
}

void DeviceSettings::setRiserPixels(int riser_id) {
    model()->setRiserPixels(riser_id);
}

void DeviceSettings::modelChanged() {
    const QList<int> now = getPixelSelection();
    if (now == m_shown)
        return;
    // Stored before the signal goes out: if a receiver changes the model, the nested call compares
    // against this selection and does not report it twice.
    m_shown = now;
    emit pixel_signal(now);
}

// -------------------------------------------------------------------------- SaveDataSettings

SaveDataSettings::SaveDataSettings(const QString& kind, PanelModel* model, QWidget* parent)
    : SettingsPanel(model, kind == QLatin1String("IV") ? SettingsTab::Ivl : SettingsTab::Lifetime,
                    QStringLiteral("SAVE"), parent) {
    // Saving, folder, label, then the run's description (operator, batch, notes).
    buildRows({0, 1, 2, 3, 4, 5}, FlagRow::LeadingRow);
    // The wording comes from the settings table of the model's tab; `kind` just picks the tab for
    // a panel that makes its own model.
    auto_save_label = label(QStringLiteral("auto_save"));
    save_on = widget<QRadioButton>(QStringLiteral("auto_save"), 0);
    save_off = widget<QRadioButton>(QStringLiteral("auto_save"), 1);
    directory_edit = widget<DirectoryLineEdit>(QStringLiteral("directory"));
    device_edit = widget<SaveLineEdit>(QStringLiteral("device"));
    save_btn = new BlueButton(QStringLiteral("Save Data"), this);
    save_btn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save_btn->setToolTip(QStringLiteral("Save the data of the last run (Ctrl+S)"));
    // Row 6 is the first below the rows 0 to 5 used above; a further key in the section needs this
    // button moved down.
    grid()->addWidget(save_btn, 6, 0, 1, 2);
    connect(save_btn, &QPushButton::clicked, this, &SaveDataSettings::save_data_signal);
    // No folder dialog is opened here. The receiver gets the present text as a starting point and
    // can put its choice back with setDirectory.
    connect(directory_edit->open, &QAction::triggered, this,
            [this] { emit directory_signal(directory_edit->text()); });
}

void SaveDataSettings::setDirectory(const QString& new_directory) {
    directory_edit->setText(new_directory);
}

} // namespace lucivolt
