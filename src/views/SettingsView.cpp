#include "views/SettingsView.h"

#include "core/Errors.h"
#include "views/VarnelWidgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

namespace lucivolt {

namespace {

const QString kLastUsed = QStringLiteral("Last Used");

// Two radio buttons in a button group of their own, the first ticked when `first` is true.
std::pair<QRadioButton*, QRadioButton*> radioPair(QWidget* parent, const QStringList& labels,
                                                  bool first) {
    auto* a = new QRadioButton(labels.value(0), parent);
    auto* b = new QRadioButton(labels.value(1), parent);
    auto* group = new QButtonGroup(parent);
    group->addButton(a);
    group->addButton(b);
    (first ? a : b)->setChecked(true);
    return {a, b};
}

void setFlag(QRadioButton* on, QRadioButton* off, int value) {
    (value != 0 ? on : off)->setChecked(true);
}

} // namespace

// ---------------------------------------------------------------------------------- Controls

Controls::Controls(QWidget* parent) : QGroupBox(parent) {
    start_btn = new GreenButton(QStringLiteral("Measure"), this);
    stop_btn = new RedButton(QStringLiteral("Abort"), this);
    save_set_btn = new BlueButton(QStringLiteral("Save Settings"), this);
    settings_box = new QComboBox(this);
    delete_btn = new DeleteButton(this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(start_btn, 0, 1);
    grid->addWidget(new QLabel(QString(), this), 0, 2);
    grid->addWidget(stop_btn, 1, 1);
    grid->addWidget(save_set_btn, 2, 1);
    grid->addWidget(delete_btn, 3, 0, Qt::AlignRight);
    grid->addWidget(settings_box, 3, 1);
    grid->setColumnStretch(1, 1);

    // activated: a choice by the user, the current item included; never a program change.
    connect(settings_box, &QComboBox::activated, this,
            [this](int index) { emit profile_signal(settings_box->itemText(index)); });
    connect(delete_btn, &QPushButton::clicked, this,
            [this] { emit delete_signal(settings_box->currentText()); });
}

void Controls::enableUI(bool enabled) {
    start_btn->setEnabled(enabled);
    save_set_btn->setEnabled(enabled);
    settings_box->setEnabled(enabled);
    delete_btn->setEnabled(enabled);
}

void Controls::enableStart(bool enabled) {
    start_btn->setEnabled(enabled);
}

void Controls::setProfiles(const QStringList& profile_list, const QString& profile_name) {
    const QSignalBlocker blocker(this);
    const QSignalBlocker boxBlocker(settings_box);
    settings_box->clear();
    if (profile_list.contains(kLastUsed))
        settings_box->addItem(kLastUsed);
    for (const QString& name : profile_list)
        if (name != kLastUsed)
            settings_box->addItem(name);
    const int index =
        settings_box->findText(profile_name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        settings_box->setCurrentIndex(index);
}

// ----------------------------------------------------------------------------- SettingsPanel

SettingsPanel::SettingsPanel(SettingsTab tab, const QString& section, QWidget* parent)
    : QGroupBox(parent), m_tab(tab), m_section(section), m_grid(new QGridLayout(this)) {}

SettingSpec SettingsPanel::spec(const QString& key) const {
    return settingSpec(m_tab, m_section, key);
}

QVariant SettingsPanel::stored(const StoredSection& section, const QString& key) const {
    return storedValue(spec(key), section);
}

void SettingsPanel::configure(QDoubleSpinBox* box, const QString& key) const {
    const SettingSpec s = spec(key);
    box->setDecimals(s.decimals);
    box->setRange(s.minimum, s.maximum);
    box->setSingleStep(s.step);
    box->setValue(s.initial.toDouble());
}

QLabel* SettingsPanel::addLabel(int row, const QString& text) {
    auto* label = new QLabel(text, this);
    m_grid->addWidget(label, row, 0);
    return label;
}

// ------------------------------------------------------------------------------------ System

System::System(QWidget* parent)
    : SettingsPanel(SettingsTab::Ivl, QStringLiteral("SYSTEM"), parent) {
    address_box = new QComboBox(this);
    refresh_btn = new RefreshButton(this);
    led_range_box = new RangeComboBox(this);
    lux_range_box = new QComboBox(this);
    lux_range_box->addItems(spec(QStringLiteral("lux_range")).items);
    osr_box = new OSRComboBox(this);
    led_range_box->setCurrentIndex(spec(QStringLiteral("led_i_range")).initial.toInt());
    lux_range_box->setCurrentIndex(spec(QStringLiteral("lux_range")).initial.toInt());
    osr_box->setCurrentIndex(spec(QStringLiteral("osr")).initial.toInt());

    addLabel(0, QStringLiteral("System Address"));
    grid()->addWidget(refresh_btn, 0, 0, Qt::AlignRight);
    grid()->addWidget(address_box, 0, 1);
    addLabel(2, QStringLiteral("Current Range"));
    grid()->addWidget(led_range_box, 2, 1);
    addLabel(3, QStringLiteral("Illuminance Range"));
    grid()->addWidget(lux_range_box, 3, 1);
    addLabel(4, QStringLiteral("Sampling Rate"));
    grid()->addWidget(osr_box, 4, 1);
}

SettingDict::Section System::getSettings() const {
    return {sectionName(),
            {{QStringLiteral("address"), address_box->currentText()},
             {QStringLiteral("led_i_range"), led_range_box->currentIndex()},
             {QStringLiteral("lux_range"), lux_range_box->currentIndex()},
             {QStringLiteral("osr"), osr_box->currentIndex()}}};
}

void System::setSettings(const StoredSection& section) {
    led_range_box->setCurrentIndex(stored(section, QStringLiteral("led_i_range")).toInt());
    lux_range_box->setCurrentIndex(stored(section, QStringLiteral("lux_range")).toInt());
    osr_box->setCurrentIndex(stored(section, QStringLiteral("osr")).toInt());
}

bool System::setAddresses(const QStringList& addresses) {
    address_box->clear();
    address_box->addItems(addresses);
    return address_box->count() > 0;
}

// -------------------------------------------------------------------------------- IVSettings

IVSettings::IVSettings(QWidget* parent)
    : SettingsPanel(SettingsTab::Ivl, QStringLiteral("IVL"), parent) {
    const SettingSpec light = spec(QStringLiteral("meas_light"));
    std::tie(light_on, light_off) = radioPair(this, light.items, light.initial.toInt() != 0);
    start_v_box = new VoltSpinBox(0.0, this);
    configure(start_v_box, QStringLiteral("start_v"));
    end_v_box = new VoltSpinBox(0.0, this);
    configure(end_v_box, QStringLiteral("end_v"));
    inc_v_box = new VoltSpinBox(0.0, this);
    configure(inc_v_box, QStringLiteral("inc_v"));
    settle_time_box = new QDoubleSpinBox(this);
    configure(settle_time_box, QStringLiteral("settle_time"));
    const SettingSpec hysteresis = spec(QStringLiteral("hysteresis"));
    std::tie(hysteresis_on, hysteresis_off) =
        radioPair(this, hysteresis.items, hysteresis.initial.toInt() != 0);

    addLabel(0, QStringLiteral("Measure Luminance"));
    grid()->addWidget(light_on, 0, 1, Qt::AlignCenter);
    grid()->addWidget(light_off, 0, 2, Qt::AlignCenter);
    addLabel(1, QStringLiteral("Start Voltage (V)"));
    grid()->addWidget(start_v_box, 1, 1, 1, 2);
    addLabel(2, QStringLiteral("End Voltage (V)"));
    grid()->addWidget(end_v_box, 2, 1, 1, 2);
    addLabel(3, QStringLiteral("Voltage Increment (V)"));
    grid()->addWidget(inc_v_box, 3, 1, 1, 2);
    addLabel(4, QStringLiteral("Voltage Settle Time (s)"));
    grid()->addWidget(settle_time_box, 4, 1, 1, 2);
    addLabel(5, QStringLiteral("Hysteresis I-V"));
    grid()->addWidget(hysteresis_on, 5, 1, Qt::AlignCenter);
    grid()->addWidget(hysteresis_off, 5, 2, Qt::AlignCenter);
}

SettingDict::Section IVSettings::getSettings() const {
    return {sectionName(),
            {{QStringLiteral("meas_light"), light_on->isChecked() ? 1 : 0},
             {QStringLiteral("start_v"), start_v_box->value()},
             {QStringLiteral("end_v"), end_v_box->value()},
             {QStringLiteral("inc_v"), inc_v_box->value()},
             {QStringLiteral("settle_time"), settle_time_box->value()},
             {QStringLiteral("hysteresis"), hysteresis_on->isChecked() ? 1 : 0}}};
}

void IVSettings::setSettings(const StoredSection& section) {
    setFlag(light_on, light_off, stored(section, QStringLiteral("meas_light")).toInt());
    start_v_box->setValue(stored(section, QStringLiteral("start_v")).toDouble());
    end_v_box->setValue(stored(section, QStringLiteral("end_v")).toDouble());
    inc_v_box->setValue(stored(section, QStringLiteral("inc_v")).toDouble());
    settle_time_box->setValue(stored(section, QStringLiteral("settle_time")).toDouble());
    setFlag(hysteresis_on, hysteresis_off, stored(section, QStringLiteral("hysteresis")).toInt());
}

void IVSettings::luxRangeChanged(int lux_range) {
    if (const std::optional<double> minimum = settleTimeMinimum(lux_range))
        settle_time_box->setMinimum(*minimum);
}

// -------------------------------------------------------------------------- LifetimeSettings

LifetimeSettings::LifetimeSettings(QWidget* parent)
    : SettingsPanel(SettingsTab::Lifetime, QStringLiteral("LIFETIME"), parent) {
    duration_box = new QDoubleSpinBox(this);
    configure(duration_box, QStringLiteral("duration"));
    interval_box = new QDoubleSpinBox(this);
    configure(interval_box, QStringLiteral("interval"));
    hold_v_box = new VoltSpinBox(0.0, this);
    configure(hold_v_box, QStringLiteral("hold_v"));
    left_axis_box = new QComboBox(this);
    right_axis_box = new QComboBox(this);
    const SettingSpec left = spec(QStringLiteral("left_axis_label"));
    const SettingSpec right = spec(QStringLiteral("right_axis_label"));
    left_axis_box->addItems(left.items);
    left_axis_box->setCurrentText(left.initial.toString());
    right_axis_box->addItems(right.items);
    right_axis_box->setCurrentText(right.initial.toString());

    addLabel(0, QStringLiteral("Duration (Hours)"));
    grid()->addWidget(duration_box, 0, 1);
    addLabel(1, QStringLiteral("Interval (mins)"));
    grid()->addWidget(interval_box, 1, 1);
    addLabel(2, QStringLiteral("Hold Voltage (V)"));
    grid()->addWidget(hold_v_box, 2, 1);
    addLabel(3, QStringLiteral("Primary Axis Units"));
    grid()->addWidget(left_axis_box, 3, 1);
    addLabel(4, QStringLiteral("Secondary Axis Units"));
    grid()->addWidget(right_axis_box, 4, 1);
}

SettingDict::Section LifetimeSettings::getSettings() const {
    return {sectionName(),
            {{QStringLiteral("duration"), duration_box->value()},
             {QStringLiteral("interval"), interval_box->value()},
             {QStringLiteral("hold_v"), hold_v_box->value()},
             {QStringLiteral("left_axis_label"), left_axis_box->currentText()},
             {QStringLiteral("right_axis_label"), right_axis_box->currentText()}}};
}

void LifetimeSettings::setSettings(const StoredSection& section) {
    duration_box->setValue(stored(section, QStringLiteral("duration")).toDouble());
    interval_box->setValue(stored(section, QStringLiteral("interval")).toDouble());
    hold_v_box->setValue(stored(section, QStringLiteral("hold_v")).toDouble());
}

void LifetimeSettings::changeIntervalMin(const QList<int>& pixels) {
    const double minimum = intervalMinimum(pixels.size());
    interval_box->setMinimum(minimum);
    if (minimum <= 0)
        interval_box->setValue(0.0);
}

// ---------------------------------------------------------------------------- DeviceSettings

DeviceSettings::DeviceSettings(QWidget* parent)
    : SettingsPanel(SettingsTab::Ivl, QStringLiteral("DEVICE"), parent) {
    const QList<int> initial = spec(QStringLiteral("pixel_list")).initial.value<QList<int>>();
    auto* pixels = new QGridLayout();
    for (int p = 1; p <= kPanelPixelCount; ++p) {
        auto* box = new QCheckBox(QString::number(p), this);
        box->setChecked(initial.contains(p));
        pixels->addWidget(box, (p - 1) / 4, (p - 1) % 4);
        pixel_boxes.append(box);
        connect(box, &QCheckBox::toggled, this, [this] { emit pixel_signal(getPixelSelection()); });
    }
    area_box = new QDoubleSpinBox(this);
    configure(area_box, QStringLiteral("pixel_area"));
    const SettingSpec inverted = spec(QStringLiteral("inverted"));
    std::tie(inverted_yes, inverted_no) =
        radioPair(this, inverted.items, inverted.initial.toInt() != 0);

    addLabel(1, QStringLiteral("Pixels to Measure"));
    grid()->addLayout(pixels, 1, 1);
    auto* areaLabel = addLabel(2, QStringLiteral("Pixel Area (cm<sup>2</sup>)"));
    areaLabel->setTextFormat(Qt::RichText);
    grid()->addWidget(area_box, 2, 1);
    addLabel(3, QStringLiteral("Inverted Device"));
    auto* polarity = new QHBoxLayout();
    polarity->setSpacing(5);
    polarity->addStretch(1);
    polarity->addWidget(inverted_yes);
    polarity->addWidget(inverted_no);
    polarity->addStretch(1);
    grid()->addLayout(polarity, 3, 1);
}

SettingDict::Section DeviceSettings::getSettings() const {
    return {sectionName(),
            {{QStringLiteral("pixel_list"), QVariant::fromValue(getPixelSelection())},
             {QStringLiteral("pixel_area"), area_box->value()},
             {QStringLiteral("inverted"), inverted_yes->isChecked() ? 1 : 0}}};
}

void DeviceSettings::setSettings(const StoredSection& section) {
    const QList<int> pixels = stored(section, QStringLiteral("pixel_list")).value<QList<int>>();
    for (int p = 1; p <= pixel_boxes.size(); ++p)
        pixel_boxes[p - 1]->setChecked(pixels.contains(p));
    area_box->setValue(stored(section, QStringLiteral("pixel_area")).toDouble());
    setFlag(inverted_yes, inverted_no, stored(section, QStringLiteral("inverted")).toInt());
}

QList<int> DeviceSettings::getPixelSelection() const {
    QList<int> out;
    for (int p = 1; p <= pixel_boxes.size(); ++p)
        if (pixel_boxes[p - 1]->isChecked())
            out.append(p);
    return out;
}

void DeviceSettings::setRiserPixels(int riser_id) {
    int offered = 8;
    if (riser_id == 65 || riser_id == 67)
        offered = 6;
    else if (riser_id == 69)
        offered = 4;
    else if (riser_id == 70 || riser_id == 71)
        offered = 12;
    for (int p = 1; p <= pixel_boxes.size(); ++p) {
        QCheckBox* box = pixel_boxes[p - 1];
        if (p <= offered) {
            box->setEnabled(true);
        } else {
            box->setChecked(false);
            box->setEnabled(false);
        }
    }
}

// -------------------------------------------------------------------------- SaveDataSettings

SaveDataSettings::SaveDataSettings(const QString& kind, QWidget* parent)
    : SettingsPanel(SettingsTab::Ivl, QStringLiteral("SAVE"), parent) {
    const bool iv = kind == QLatin1String("IV");
    auto_save_label = new QLabel(iv ? QStringLiteral("Save After Measurement")
                                    : QStringLiteral("Save During Measurement"),
                                 this);
    const SettingSpec autoSave = spec(QStringLiteral("auto_save"));
    std::tie(save_on, save_off) = radioPair(this, autoSave.items, autoSave.initial.toInt() != 0);
    directory_edit =
        new DirectoryLineEdit(spec(QStringLiteral("directory")).initial.toString(), this);
    device_edit = new SaveLineEdit(spec(QStringLiteral("device")).initial.toString(), this);

    auto* row = new QHBoxLayout();
    row->setSpacing(25);
    row->addWidget(auto_save_label, 0, Qt::AlignLeft);
    row->addStretch(1);
    row->addWidget(save_on);
    row->addWidget(save_off);
    row->addStretch(1);
    grid()->addLayout(row, 0, 0, 1, 2);
    addLabel(1, QStringLiteral("Save Directory"));
    grid()->addWidget(directory_edit, 1, 1);
    addLabel(2, QStringLiteral("Device Label"));
    grid()->addWidget(device_edit, 2, 1);
    if (iv) {
        save_btn = new BlueButton(QStringLiteral("Save Data"), this);
        grid()->addWidget(save_btn, 3, 0, 1, 2);
        connect(save_btn, &QPushButton::clicked, this, &SaveDataSettings::save_data_signal);
    }
    connect(directory_edit->open, &QAction::triggered, this,
            [this] { emit directory_signal(directory_edit->text()); });
}

SettingDict::Section SaveDataSettings::getSettings() const {
    return {sectionName(),
            {{QStringLiteral("auto_save"), save_on->isChecked() ? 1 : 0},
             {QStringLiteral("directory"), directory_edit->text()},
             {QStringLiteral("device"), device_edit->text()}}};
}

void SaveDataSettings::setSettings(const StoredSection& section) {
    setFlag(save_on, save_off, stored(section, QStringLiteral("auto_save")).toInt());
    directory_edit->setText(stored(section, QStringLiteral("directory")).toString());
    device_edit->setText(stored(section, QStringLiteral("device")).toString());
}

void SaveDataSettings::setDirectory(const QString& new_directory) {
    directory_edit->setText(new_directory);
}

} // namespace lucivolt
