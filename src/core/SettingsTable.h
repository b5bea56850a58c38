#pragma once

#include "core/SettingDict.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>

namespace lucivolt {

// The two measurement tabs; each has its own settings record and profile folder.
enum class SettingsTab { Ivl, Lifetime };

// The profile folder name of a tab: "I-V Characterisation" or "Lifetime".
QString tabFolderName(SettingsTab tab);

// The record's sections in order: SYSTEM, IVL, DEVICE, SAVE or SYSTEM, LIFETIME, DEVICE, SAVE.
QStringList sectionNames(SettingsTab tab);

// What a setting holds and which widget kind edits it.
enum class SettingKind {
    Text,      // QString, the widget's text unchanged (address, directory, device label)
    Index,     // int, index into `items` counted from 0 (combo box)
    Flag,      // int 1 or 0 (pair of radio buttons)
    Real,      // double, as a spin box holds it (range, decimals, step below)
    PixelList, // QList<int>, the ticked pixel numbers in ascending order
    ItemText,  // QString, the text of one of `items` (the lifetime axis choices)
};

// One key of a tab's settings record with everything the panels, the profiles and the headless
// runner need to know about it.
struct SettingSpec {
    QString section;
    QString key;
    SettingKind kind = SettingKind::Text;
    // The label of the key's row in its settings panel (rich text where it holds a tag).
    QString label;
    // Real: the unit of the number ("V" for the voltages, which a voltage box edits).
    QString unit;
    // Index and ItemText: the combo box items, in order. Flag: the labels of the value 1 and of
    // the value 0 ("On"/"Off" or "Yes"/"No").
    QStringList items;
    // Real: the spin box's range, decimals and single step. For settle_time and interval the
    // minimum given here is the lowest the box ever allows; the working minimum follows the
    // illuminance range or the pixel count (settleTimeMinimum, intervalMinimum).
    double minimum = 0.0;
    double maximum = 0.0;
    int decimals = 0;
    double step = 0.0;
    // The panel's value when the tab is built (type as in `kind`).
    QVariant initial;
    // Whether a stored profile sets this key (address and the two axis choices: never).
    bool restored = true;
    // The value used when a restored key is missing from its profile section.
    QVariant fallback;
    // Left out of the record, and so of profiles and settings files, while it holds its initial
    // value: a key that records written before it existed do without.
    bool omitted_when_initial = false;
    // Kept in the record only while the key `only_with_key` of the same section holds
    // `only_with_value` (the constant-current settings go with "Constant Current"); meanwhile
    // the panel keeps its value, and the record of the other mode keeps its bytes.
    QString only_with_key;
    int only_with_value = 0;
    // Text: the value may span several lines (the run's notes). Profiles hold it on one line,
    // with a line break as "\n" and a backslash as "\\" (multilineProfileText).
    bool multiline = false;
    // Text: the name of one of this tab's profiles, chosen from a list whose first item, "None",
    // gives an empty text (the I-V sweep of a lifetime run's snapshots).
    std::optional<SettingsTab> profile_of;
};

// A multi-line text as a profile holds it on one line, and back.
QString multilineProfileText(const QString& text);
QString multilineFromProfile(const QString& text);
// Whether `section`/`key` is a multi-line text of either tab.
bool isMultilineKey(const QString& section, const QString& key);

// The keys of a tab's record in record order (sections in sectionNames order). The directory's
// initial value and fallback are the user's home folder at the time of the call.
QList<SettingSpec> settingSpecs(SettingsTab tab);
// The description of one key; fails with NotFoundFailure when the tab has no such key.
SettingSpec settingSpec(SettingsTab tab, const QString& section, const QString& key);

// The record a freshly built tab gives before any profile is loaded: the initial values, with
// the interval rule applied to the initial selection (lifetime tab: four pixels, 1 min).
SettingDict initialSettings(SettingsTab tab);

// Number of pixel boxes on the device panel: every pixel the test board switches.
inline constexpr int kPanelPixelCount = 12;

// Settle-time minimum for an illuminance range index: 0 s, 0.05 s, 0.4 s for 0, 1, 2; no value
// for any other index (the minimum is then left unchanged).
std::optional<double> settleTimeMinimum(int lux_range);
// Interval minimum for a pixel selection of `pixel_count` pixels: 1 min for more than one
// pixel, otherwise 0.
double intervalMinimum(qsizetype pixel_count);

// A value as a spin box with `decimals` decimals and the given range would hold it: rounded to
// the decimals first, then bounded to [minimum, maximum].
double spinBoxValue(double value, int decimals, double minimum, double maximum);

// Readers of stored profile texts. Each fails with ValueFailure when the text does not convert.
// Integer: a decimal integer, surrounding blanks and a sign allowed ("1.0" is not one).
int parseStoredInteger(const QString& text);
// Number: a finite decimal number, exponent form allowed.
double parseStoredNumber(const QString& text);
// Pixel list: the whole numbers between the brackets ("[1, 2, 3, 4]", "[]"), in the order
// written; brackets optional.
QList<int> parseStoredPixelList(const QString& text);

// One section of a stored profile: key (lower case) to value text (trimmed).
using StoredSection = QMap<QString, QString>;
// A stored profile: section name (exact) to section.
using StoredProfile = QMap<QString, StoredSection>;

// The value a panel takes from a stored section for one restored key, without the rules that
// tie fields together: the fallback when the key is missing, otherwise the text converted by
// kind; flags become 1 for any non-zero integer; reals are rounded and bounded as the spin box
// does (with the key's own minimum); an index outside the items, an item text not among them
// and a pixel number without a box fail with ValueFailure; pixel lists come back ascending,
// each number once.
QVariant storedValue(const SettingSpec& spec, const StoredSection& section);

// The number of pixel boxes a device holder offers for its riser ID: 6 for 65 and 67, 4 for 69,
// all of them for 70 and 71, the first 8 for any other value (0 included: none detected).
int riserPixelCount(int riser_id);

// Widget-free model of one tab's settings panels: the values, the two working minimums that
// other fields move, and the pixels the device holder offers. The panels show it and send every
// edit to it, so each rule that ties fields together lives here only. It behaves as the panels
// do when filled from a profile or edited by hand, so that a stored profile gives the same
// record the tab would give.
//
// The rules: the illuminance range sets the settle-time minimum (I-V tab; it moves only when
// the range changes); in the lifetime tab a selection of several pixels needs an interval of at
// least 1 min and a selection of one pixel or none runs without a pause (interval 0). The
// interval rule holds from the start and is applied once per change of the selection, as one
// step (a device holder unticks its missing boxes at once). A profile is different: it keeps the
// interval it stores whenever that suits the selection it stores (at least 1 min for several
// pixels; any interval from 0 up for one pixel or none), so a stored selection never lowers a
// stored interval.
class PanelState {
public:
    // A tab as built: initial values, the settle-time minimum at 0, the interval rule applied to
    // the initial selection, every pixel offered.
    explicit PanelState(SettingsTab tab);

    SettingsTab tab() const { return m_tab; }

    // Fills the panels from a profile section by section in record order, as the tab's
    // setSettings does. Fails with ValueFailure when a section is absent or a value does not
    // convert or fit; what was applied before the failure stays applied.
    void applyProfile(const StoredProfile& profile);
    // Fills one section (one panel's setSettings): its restored keys in record order, a missing
    // key taking its fallback. Fails as applyProfile does.
    void applySection(const QString& section, const StoredSection& stored);

    // Sets one key from text as a user edit would, with its side effects: the illuminance range
    // moves the settle-time minimum (I-V tab), a new pixel selection applies the interval rule
    // (lifetime tab), reals are rounded and bounded with the working minimum. Works for every
    // key, the non-restored ones included (address, axis choices). Fails with NotFoundFailure for
    // an unknown key and ValueFailure for a value that does not convert.
    void setFromText(const QString& section, const QString& key, const QString& text);
    // The same with a value of the key's kind (int, double, QString or QList<int>), as a panel's
    // widget holds it.
    void setValue(const QString& section, const QString& key, const QVariant& value);

    // The settle-time rule for an illuminance range index (other indexes change nothing).
    void applySettleTimeRule(int lux_range);
    // The interval rule for a selection of `pixel_count` pixels. When it lowers the interval it
    // leaves a notice saying so (takeNotice).
    void applyIntervalRule(qsizetype pixel_count);
    // Offers the pixels of the device holder with this riser ID: the boxes beyond its count are
    // unticked in one change of the selection.
    void setRiserPixels(int riser_id);

    // The current record, as the tab's getSettings gives it.
    const SettingDict& settingDict() const { return m_values; }
    // The value a panel shows for a key: the record's, else the value kept for a key left out
    // of the record (omitted while initial, or belonging to the other drive mode), else its
    // initial value.
    QVariant value(const QString& section, const QString& key) const;
    // One section of it (a panel's getSettings).
    SettingDict::Section section(const QString& name) const;

    double settleTimeMin() const { return m_settle_min; }
    double intervalMin() const { return m_interval_min; }
    // The lowest value a real key takes now: its working minimum for settle_time and interval,
    // its table minimum otherwise.
    double minimum(const SettingSpec& spec) const;
    // How many pixel boxes, from "1" upwards, the fitted device holder offers.
    int offeredPixels() const { return m_offered; }

    // The line that says why a rule changed a value the user set, since the last call (empty
    // when none did): "Interval set to 0 min: one pixel is measured continuously".
    QString takeNotice() { return std::exchange(m_notice, QString()); }

private:
    void applyKey(const SettingSpec& spec, const QVariant& value);
    void setLuxRange(int index);
    // A new selection; `by_rule` applies the interval rule to it (an edit), otherwise the caller
    // settles the interval (a stored selection).
    void setPixels(const QList<int>& pixels, bool by_rule = true);
    void setReal(const SettingSpec& spec, double value);
    // A stored selection of `pixel_count` pixels: the interval is the stored one (or the present
    // one when no profile interval is pending), raised to the selection's minimum.
    void keepStoredInterval(qsizetype pixel_count);
    // Puts the keys that go with another key's value into the record or takes them out, and
    // keeps every section in the table's key order.
    void placeDependentKeys();

    SettingsTab m_tab;
    SettingDict m_values;
    double m_settle_min = 0.0;
    double m_interval_min = 0.0;
    int m_offered = kPanelPixelCount;
    // The interval a profile stores, bounded only by the key's own range, from its LIFETIME
    // section until its DEVICE section settles the interval.
    std::optional<double> m_stored_interval;
    QString m_notice;
    // The values of the keys that go with another key's value, also while left out.
    SettingDict m_kept;
};

// Whether a lifetime record runs at constant current (LIFETIME drive 1).
bool constantCurrentDrive(const SettingDict& settings);

// The record that a freshly built tab gives after loading `profile` (address empty). Fails as
// PanelState::applyProfile does.
SettingDict settingsFromProfile(SettingsTab tab, const StoredProfile& profile);

} // namespace lucivolt
