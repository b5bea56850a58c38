/*
 * Defines the settings of the two tabs as a table of specs, reads their values from stored text,
 * and keeps one tab's values consistent while they change. A profile's text passes through
 * storedValue, which unescapes, converts and bounds it by its spec, and then enters a PanelState.
 * There applyKey picks the rule for the key and updates m_values, the tab's record. Settings that
 * depend on the drive are remembered in m_kept even while the record leaves them out. Sections
 * must be applied in the order of sectionNames, because some values set the limits of later ones.
 */
#include "core/SettingsTable.h"

#include "core/Errors.h"
#include "core/Measure.h"
#include "core/SectionNames.h"

#include <QDir>
#include <algorithm>
#include <cmath>

namespace lucivolt {

namespace {

using sections::kDevice;
using sections::kIvl;
using sections::kLifetime;
using sections::kSave;
using sections::kSystem;

// The fallback is needed only for a restored text: applySection skips the others before it asks
// for a stored value.
SettingSpec text(const QString& section, const QString& key, const QString& label,
                 const QString& initial, bool restored) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.label = label;
    s.kind = SettingKind::Text;
    s.initial = initial;
    s.restored = restored;
    if (restored)
        s.fallback = initial;
    return s;
}

// `initial` is what a new panel starts with; `fallback` is what a profile that lacks the key
// gives. They are separate because some settings use different numbers for the two.
SettingSpec index(const QString& section, const QString& key, const QString& label,
                  const QStringList& items, int initial, int fallback) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.label = label;
    s.kind = SettingKind::Index;
    s.items = items;
    s.initial = initial;
    s.fallback = fallback;
    return s;
}

SettingSpec flag(const QString& section, const QString& key, const QString& label,
                 const QStringList& labels, int initial, int fallback) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.label = label;
    s.kind = SettingKind::Flag;
    s.items = labels;
    s.initial = initial;
    s.fallback = fallback;
    return s;
}

// The limits and step of a real setting. `decimals` also decides how values are rounded, so
// lowering it changes what stored numbers read back as.
struct Bounds {
    double minimum;
    double maximum;
    int decimals;
    double step;
};

SettingSpec real(const QString& section, const QString& key, const QString& label,
                 const QString& unit, Bounds bounds, double initial, double fallback) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.label = label;
    s.unit = unit;
    s.kind = SettingKind::Real;
    s.minimum = bounds.minimum;
    s.maximum = bounds.maximum;
    s.decimals = bounds.decimals;
    s.step = bounds.step;
    s.initial = initial;
    s.fallback = fallback;
    return s;
}

// The value is the item's own text rather than its index, so renaming an item makes the old text
// fail in convert(). Profiles do not restore these settings.
SettingSpec itemText(const QString& section, const QString& key, const QString& label,
                     const QStringList& items, const QString& initial) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.label = label;
    s.kind = SettingKind::ItemText;
    s.items = items;
    s.initial = initial;
    s.restored = false;
    return s;
}

QList<SettingSpec> systemSpecs() {
    const QStringList current_ranges = {QStringLiteral("Autorange"), QStringLiteral("200 mA"),
                                        QStringLiteral("20 mA"),     QString::fromUtf8("2000 μA"),
                                        QString::fromUtf8("200 μA"), QString::fromUtf8("20 μA")};
    const QStringList lux_ranges = {QStringLiteral("100000 lx"), QStringLiteral("5000 lx"),
                                    QStringLiteral("500 lx")};
    QStringList rates;
    // Gives the powers of two from 128 to 32768; the initial index 5 stands for 4096.
    for (int i = 0; i < 9; ++i)
        rates.append(QString::number(1 << (i + 7)));
    return {text(kSystem, QStringLiteral("address"), QStringLiteral("System Address"), QString(),
                 false),
            index(kSystem, QStringLiteral("led_i_range"), QStringLiteral("Current Range"),
                  current_ranges, 0, 0),
            index(kSystem, QStringLiteral("lux_range"), QStringLiteral("Illuminance Range"),
                  lux_ranges, 1, 1),
            index(kSystem, QStringLiteral("osr"), QStringLiteral("Sampling Rate"), rates, 5, 5)};
}

const QStringList& onOff() {
    static const QStringList labels = {QStringLiteral("On"), QStringLiteral("Off")};
    return labels;
}

constexpr Bounds kVolts{-10.5, 10.5, 2, 0.01};
const QString kV = QStringLiteral("V");

// End voltage and increment start at 1.0 and 0.1 on a new panel, but a profile without these keys
// reads as 2.0 and 0.02.
QList<SettingSpec> ivlSpecs() {
    return {
        flag(kIvl, QStringLiteral("meas_light"), QStringLiteral("Measure Luminance"), onOff(), 1,
             1),
        real(kIvl, QStringLiteral("start_v"), QStringLiteral("Start Voltage (V)"), kV, kVolts, 0.0,
             0.0),
        real(kIvl, QStringLiteral("end_v"), QStringLiteral("End Voltage (V)"), kV, kVolts, 1.0,
             2.0),
        real(kIvl, QStringLiteral("inc_v"), QStringLiteral("Voltage Increment (V)"), kV,
             {-10.5, 10.5, 3, 0.01}, 0.1, 0.02),
        real(kIvl, QStringLiteral("settle_time"), QStringLiteral("Voltage Settle Time (s)"),
             QStringLiteral("s"), {0.0, 100.0, 3, 0.001}, 0.0, 0.0),
        flag(kIvl, QStringLiteral("hysteresis"), QStringLiteral("Hysteresis I-V"), onOff(), 0, 0)};
}

// "Stop at": a pixel leaves the run once its luminance has fallen to this level.
SettingSpec stopAt() {
    SettingSpec s = index(kLifetime, QStringLiteral("stop_at"), QStringLiteral("Stop At"),
                          {QStringLiteral("Off"), QStringLiteral("LT95"), QStringLiteral("LT90"),
                           QStringLiteral("LT80"), QStringLiteral("LT70"), QStringLiteral("LT50")},
                          0, 0);
    // While it is off, the key is absent from the record; the lifetime plan reads that absence as
    // 0, so both sides must agree on the default.
    s.omitted_when_initial = true;
    return s;
}

// The drive of a lifetime run and the settings of constant current, which records of
// constant-voltage runs do without.
QList<SettingSpec> driveSpecs() {
    SettingSpec drive =
        index(kLifetime, QStringLiteral("drive"), QStringLiteral("Drive"),
              {QStringLiteral("Constant Voltage"), QStringLiteral("Constant Current")}, 0, 0);
    drive.omitted_when_initial = true;
    // Works on a copy of the spec and ties it to drive 1. placeDependentKeys then keeps the key in
    // the record only while the drive has that value, which is also when the lifetime plan
    // requires it.
    const auto withCurrent = [](SettingSpec s) {
        s.only_with_key = QStringLiteral("drive");
        s.only_with_value = 1;
        return s;
    };
    return {
        drive,
        withCurrent(real(kLifetime, QStringLiteral("hold_i"), QStringLiteral("Hold Current (mA)"),
                         QStringLiteral("mA"), {0.0, 200.0, 3, 0.1}, 1.0, 1.0)),
        withCurrent(real(kLifetime, QStringLiteral("start_luminance"),
                         QStringLiteral("Start Luminance (cd/m<sup>2</sup>)"),
                         QStringLiteral("cd/m<sup>2</sup>"), {0.0, 1000000.0, 1, 10.0}, 0.0, 0.0)),
        withCurrent(real(kLifetime, QStringLiteral("v_limit"), QStringLiteral("Voltage Limit (V)"),
                         kV, {0.0, 10.5, 2, 0.1}, 8.0, 8.0))};
}

// The I-V snapshots around a lifetime run: the I-V profile whose sweep they take ("None": no
// snapshots) and how often between the one before and the one after the run. Records of runs
// without snapshots do without both.
QList<SettingSpec> snapshotSpecs() {
    SettingSpec profile = text(kLifetime, QStringLiteral("iv_profile"),
                               QStringLiteral("I-V Before and After"), QString(), true);
    profile.omitted_when_initial = true;
    profile.profile_of = SettingsTab::Ivl;
    SettingSpec every = real(kLifetime, QStringLiteral("iv_every"), QStringLiteral("I-V Every (h)"),
                             QStringLiteral("h"), {0.0, 10000.0, 3, 1.0}, 0.0, 0.0);
    every.omitted_when_initial = true;
    return {profile, every};
}

QList<SettingSpec> lifetimeSpecs() {
    // The plottable quantities do not include voltage, which is why it can be added below without
    // appearing twice.
    QStringList axes;
    for (const PlotQuantity& q : plotQuantities())
        axes.append(q.key);
    // Derived by the plots from "Current" and the pixel area.
    axes.append(QStringLiteral("Current Density"));
    // The voltage a constant-current run needs.
    axes.append(QStringLiteral("Voltage"));
    return QList<SettingSpec>{
               real(kLifetime, QStringLiteral("duration"), QStringLiteral("Duration (Hours)"),
                    QStringLiteral("h"), {0.0, 10000.0, 2, 1.0}, 24.0, 24.0),
               real(kLifetime, QStringLiteral("interval"), QStringLiteral("Interval (mins)"),
                    QStringLiteral("min"), {0.0, 99.99, 2, 1.0}, 0.0, 0.0),
               real(kLifetime, QStringLiteral("hold_v"), QStringLiteral("Hold Voltage (V)"), kV,
                    kVolts, 1.0, 1.0),
               itemText(kLifetime, QStringLiteral("left_axis_label"),
                        QStringLiteral("Primary Axis Units"), axes, QStringLiteral("Current")),
               itemText(kLifetime, QStringLiteral("right_axis_label"),
                        QStringLiteral("Secondary Axis Units"), axes, QStringLiteral("Luminance")),
               stopAt()} +
           driveSpecs() + snapshotSpecs();
}

QList<SettingSpec> deviceSpecs() {
    SettingSpec pixels;
    pixels.section = kDevice;
    pixels.key = QStringLiteral("pixel_list");
    pixels.label = QStringLiteral("Pixels to Measure");
    pixels.kind = SettingKind::PixelList;
    // The list is stored as a QList<int> variant, the type that toIntList returns directly and
    // applyKey takes out again.
    pixels.initial = QVariant::fromValue(QList<int>{1, 2, 3, 4});
    pixels.fallback = pixels.initial;
    return {pixels,
            real(kDevice, QStringLiteral("pixel_area"),
                 QStringLiteral("Pixel Area (cm<sup>2</sup>)"), QStringLiteral("cm<sup>2</sup>"),
                 {0.0001, 10000.0, 4, 1.0}, 1.0, 1.0),
            flag(kDevice, QStringLiteral("inverted"), QStringLiteral("Inverted Device"),
                 {QStringLiteral("Yes"), QStringLiteral("No")}, 0, 0)};
}

// The user's description of a run (operator, batch, notes): optional texts, kept out of records,
// profiles and settings files while empty, so that those written before them keep their bytes.
SettingSpec describing(const QString& key, const QString& label, bool multiline) {
    SettingSpec s = text(kSave, key, label, QString(), true);
    s.omitted_when_initial = true;
    s.multiline = multiline;
    return s;
}

// Both tabs have the same save keys with the same defaults; the tab changes only the label of the
// automatic save.
QList<SettingSpec> saveSpecs(SettingsTab tab) {
    const QString when = tab == SettingsTab::Ivl ? QStringLiteral("Save After Measurement")
                                                 : QStringLiteral("Save During Measurement");
    return {flag(kSave, QStringLiteral("auto_save"), when, onOff(), 1, 1),
            text(kSave, QStringLiteral("directory"), QStringLiteral("Save Directory"),
                 QDir::homePath(), true),
            text(kSave, QStringLiteral("device"), QStringLiteral("Device Label"),
                 QStringLiteral("Device 1"), true),
            describing(QStringLiteral("operator"), QStringLiteral("Operator"), false),
            describing(QStringLiteral("batch"), QStringLiteral("Batch"), false),
            describing(QStringLiteral("notes"), QStringLiteral("Notes"), true)};
}

[[noreturn]] void badValue(const QString& what, const QString& text) {
    throw ValueFailure(QStringLiteral("Invalid %1: \"%2\"").arg(what, text));
}

// Text converted by kind, reals not yet rounded or bounded.
QVariant convert(const SettingSpec& spec, const QString& text) {
    switch (spec.kind) {
    case SettingKind::Text:
        // No file or folder name, and no address, holds a NUL character.
        if (text.contains(QChar(0)))
            badValue(spec.key, text);
        return text;
    case SettingKind::Index: {
        const int i = parseStoredInteger(text);
        // An index outside the item list is refused rather than clamped, as clamping would
        // silently select another range or rate.
        if (i < 0 || i >= spec.items.size())
            badValue(spec.key, text);
        return i;
    }
    case SettingKind::Flag:
        // Any non-zero integer counts as on, so a stored "5" reads as 1.
        return parseStoredInteger(text) != 0 ? 1 : 0;
    case SettingKind::Real:
        return parseStoredNumber(text);
    case SettingKind::PixelList: {
        // A number without a box is refused rather than dropped: dropping it would run other
        // pixels than the ones stored.
        QList<int> kept;
        for (int p : parseStoredPixelList(text)) {
            if (p < 1 || p > kPanelPixelCount)
                badValue(spec.key, text);
            // Duplicates are dropped and the rest sorted: "[3, 1, 3]" becomes 1, 3.
            if (!kept.contains(p))
                kept.append(p);
        }
        std::sort(kept.begin(), kept.end());
        return QVariant::fromValue(kept);
    }
    case SettingKind::ItemText:
        if (!spec.items.contains(text))
            badValue(spec.key, text);
        return text;
    }
    // Reached only if no case above matches the kind. badValue does not return, so the function
    // needs no value here.
    badValue(spec.key, text);
}

} // namespace

QString tabFolderName(SettingsTab tab) {
    return tab == SettingsTab::Ivl ? QStringLiteral("I-V Characterisation")
                                   : QStringLiteral("Lifetime");
}

// The order is relied upon by applyProfile: the illuminance range comes before the settle time
// whose minimum it sets, and the stored interval before the pixel selection that decides whether
// it is allowed.
QStringList sectionNames(SettingsTab tab) {
    return {kSystem, tab == SettingsTab::Ivl ? kIvl : kLifetime, kDevice, kSave};
}

// The order of this list is the key order that placeDependentKeys restores in the record. The list
// is built anew on each call, so callers may change their copy freely.
QList<SettingSpec> settingSpecs(SettingsTab tab) {
    QList<SettingSpec> all = systemSpecs();
    all += tab == SettingsTab::Ivl ? ivlSpecs() : lifetimeSpecs();
    all += deviceSpecs();
    all += saveSpecs(tab);
    return all;
}

// A key of the other tab is unknown too: IVL/start_v is not found for the lifetime tab.
SettingSpec settingSpec(SettingsTab tab, const QString& section, const QString& key) {
    for (const SettingSpec& s : settingSpecs(tab))
        if (s.section == section && s.key == key)
            return s;
    throw NotFoundFailure(QStringLiteral("Unknown setting %1.%2").arg(section, key));
}

// Goes through PanelState so that its rules apply: the lifetime interval comes out as 1.0 min, not
// the table's 0.0, because four pixels are selected at the start.
SettingDict initialSettings(SettingsTab tab) {
    return PanelState(tab).settingDict();
}

// The narrower the range, the longer the minimum, in seconds. No value means an unknown range, for
// which applySettleTimeRule leaves the present minimum alone.
std::optional<double> settleTimeMinimum(int lux_range) {
    switch (lux_range) {
    case 0:
        return 0.0;
    case 1:
        return 0.05;
    case 2:
        return 0.4;
    default:
        return std::nullopt;
    }
}

double intervalMinimum(qsizetype pixel_count) {
    return pixel_count > 1 ? 1.0 : 0.0;
}

// Rounding comes first and the limits are rounded alike, so the result has the given decimals and
// lies within them. With 4 decimals and a minimum of 0.0001, the value 0.00001 rounds to 0 and is
// then raised to 0.0001.
double spinBoxValue(double value, int decimals, double minimum, double maximum) {
    // A double spin box rounds through its decimal text, then bounds the result.
    const auto round = [decimals](double v) {
        return QString::number(v, 'f', decimals).toDouble();
    };
    double v = round(value);
    const double lo = round(minimum);
    const double hi = round(maximum);
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
    return v;
}

// Blanks around the number are accepted. Empty text, "5.0" and "0x10" are refused, as only plain
// decimal integers convert.
int parseStoredInteger(const QString& text) {
    bool ok = false;
    // Qt's conversion stops at a NUL character and takes what came before it ("5\0junk" would
    // read as 5): such text is refused here.
    const int v = text.contains(QChar(0)) ? 0 : text.trimmed().toInt(&ok, 10);
    if (!ok)
        badValue(QStringLiteral("integer"), text);
    return v;
}

double parseStoredNumber(const QString& text) {
    bool ok = false;
    const double v = text.contains(QChar(0)) ? 0.0 : text.trimmed().toDouble(&ok);
    // Qt converts texts such as "inf" and "nan" successfully, so they need this separate check.
    if (!ok || !std::isfinite(v))
        badValue(QStringLiteral("number"), text);
    return v;
}

// Each bracket is optional, so "[1, 2]" and "1, 2" read alike, and "[]" gives an empty list. Range
// and duplicates are left to convert().
QList<int> parseStoredPixelList(const QString& text) {
    QString body = text.trimmed();
    if (body.startsWith(u'['))
        body.remove(0, 1);
    if (body.endsWith(u']'))
        body.chop(1);
    body = body.trimmed();
    QList<int> out;
    if (body.isEmpty())
        return out;
    // Empty parts are kept by the split, so "1,,2" fails on its middle item instead of reading as
    // two pixels.
    for (const QString& item : body.split(u','))
        out.append(parseStoredInteger(item));
    return out;
}

// Puts a text on one line by writing line breaks as a backslash and an n. Backslashes are doubled
// so that a backslash followed by n in the user's own text is not taken for a line break on
// reading. A lone CR is written like LF, so CR characters do not come back.
QString multilineProfileText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // CR LF is one line break
        else if (c == u'\n' || c == u'\r')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

// The reverse of multilineProfileText. The text is read once from left to right, so a doubled
// backslash followed by n yields one backslash and an n, not a line break. A backslash at the end,
// or before another character, is kept as it stands.
QString multilineFromProfile(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (next == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Must agree with the specs marked multiline in saveSpecs, where notes is the one such key.
bool isMultilineKey(const QString& section, const QString& key) {
    return section == kSave && key == QLatin1String("notes");
}

// A missing key takes the fallback, but a key whose text is invalid throws. Escapes are undone
// before the conversion, so convert() sees the text as the user wrote it.
QVariant storedValue(const SettingSpec& spec, const StoredSection& section) {
    const auto it = section.constFind(spec.key);
    QVariant v = it == section.constEnd() ? spec.fallback
                 : spec.multiline         ? convert(spec, multilineFromProfile(it.value()))
                                          : convert(spec, it.value());
    // These are the table's fixed limits. The panel's own minimum, which moves with range and
    // pixel count, is applied later by setReal.
    if (spec.kind == SettingKind::Real)
        v = spinBoxValue(v.toDouble(), spec.decimals, spec.minimum, spec.maximum);
    return v;
}

int riserPixelCount(int riser_id) {
    switch (riser_id) {
    case 65:
    case 67:
        return 6;
    case 69:
        return 4;
    case 70:
    case 71:
        return 12;
    default:
        return 8;
    }
}

// Optional keys and those tied to the drive stay out of the new record; value() still answers for
// them with their initial values.
PanelState::PanelState(SettingsTab tab) : m_tab(tab) {
    for (const SettingSpec& s : settingSpecs(tab))
        if (!s.omitted_when_initial && s.only_with_key.isEmpty())
            m_values.set(s.section, s.key, s.initial);
    if (m_tab == SettingsTab::Lifetime)
        applyIntervalRule(m_values.toIntList(kDevice, QStringLiteral("pixel_list")).size());
}

void PanelState::applyProfile(const StoredProfile& profile) {
    // A stored interval waits for the stored selection only within this profile.
    struct Forget {
        // A reference with a destructor, so the pending interval is cleared also when a section
        // throws. Otherwise it could be taken up by a later change of the selection.
        std::optional<double>& pending;
        ~Forget() { pending.reset(); }
    } forget{m_stored_interval};
    // Sections ahead of a missing or invalid one remain applied when this throws, so a caller that
    // needs all or nothing should work on a separate PanelState, as settingsFromProfile does.
    for (const QString& name : sectionNames(m_tab)) {
        const auto section = profile.constFind(name);
        if (section == profile.constEnd())
            throw ValueFailure(QStringLiteral("Missing section %1").arg(name));
        applySection(name, section.value());
    }
}

// The table drives the loop, not the stored text: stored keys without a spec are ignored, and
// restored keys missing from the text are set to their fallbacks rather than left as they were.
void PanelState::applySection(const QString& section, const StoredSection& stored) {
    bool known = false;
    for (const SettingSpec& spec : settingSpecs(m_tab)) {
        if (spec.section != section)
            continue;
        known = true;
        if (!spec.restored)
            continue;
        const QVariant value = storedValue(spec, stored);
        if (spec.kind == SettingKind::PixelList) {
            // A stored selection is applied as one change, and it keeps the stored interval
            // when that suits it.
            setPixels(value.value<QList<int>>(), false);
            keepStoredInterval(m_values.toIntList(kDevice, QStringLiteral("pixel_list")).size());
            m_stored_interval.reset();
            continue;
        }
        // The interval is remembered before applyKey can raise it to the minimum of the old
        // selection. If four pixels are selected and the profile holds 0.25 min for one pixel,
        // applyKey sets 1.0; keepStoredInterval then puts 0.25 back.
        if (m_tab == SettingsTab::Lifetime && spec.key == QLatin1String("interval"))
            m_stored_interval = value.toDouble();
        applyKey(spec, value);
    }
    if (!known)
        throw ValueFailure(QStringLiteral("Unknown section %1").arg(section));
}

// The text is converted as it stands, without undoing the escapes of multiline profile texts.
void PanelState::setFromText(const QString& section, const QString& key, const QString& text) {
    const SettingSpec spec = settingSpec(m_tab, section, key);
    applyKey(spec, convert(spec, text));
}

// No text conversion or item check takes place here, so the caller must pass a value that suits
// the spec's kind.
void PanelState::setValue(const QString& section, const QString& key, const QVariant& value) {
    applyKey(settingSpec(m_tab, section, key), value);
}

SettingDict::Section PanelState::section(const QString& name) const {
    for (const SettingDict::Section& s : m_values.sections())
        if (s.name == name)
            return s;
    return {name, {}};
}

// The settle time and the interval have a minimum that moves with other settings; the rest use the
// table's.
double PanelState::minimum(const SettingSpec& spec) const {
    if (spec.key == QLatin1String("settle_time"))
        return m_settle_min;
    if (spec.key == QLatin1String("interval"))
        return m_interval_min;
    return spec.minimum;
}

// Looks in the record first, then among the remembered values, then at the table's initial value.
// This way a hold current can be shown while the drive is constant voltage and the record has no
// such key. An unknown key gives an invalid QVariant.
QVariant PanelState::value(const QString& section, const QString& key) const {
    QVariant v = m_values.value(section, key);
    if (!v.isValid())
        v = m_kept.value(section, key);
    if (!v.isValid()) {
        try {
            v = settingSpec(m_tab, section, key).initial;
        } catch (const NotFoundFailure&) {
        }
    }
    return v;
}

void PanelState::placeDependentKeys() {
    const QList<SettingSpec> specs = settingSpecs(m_tab);
    for (const SettingSpec& s : specs) {
        if (s.only_with_key.isEmpty())
            continue;
        // An absent drive key means constant voltage, since it is omitted at its initial value 0;
        // the dependent keys are then removed.
        const QVariant on = m_values.value(s.section, s.only_with_key);
        if (on.isValid() && on.toInt() == s.only_with_value) {
            // The remembered value wins over the initial one, so switching to constant voltage and
            // back brings the user's hold current back.
            const QVariant kept = m_kept.value(s.section, s.key);
            m_values.set(s.section, s.key, kept.isValid() ? kept : s.initial);
        } else {
            m_values.remove(s.section, s.key);
        }
    }
    // A key that came back (or first appeared) was appended: the record keeps the table's order.
    SettingDict ordered;
    for (const SettingDict::Section& section : m_values.sections()) {
        for (const SettingSpec& s : specs)
            if (s.section == section.name && m_values.contains(s.section, s.key))
                ordered.set(s.section, s.key, m_values.value(s.section, s.key));
        // Entries that have no spec follow behind the known ones in their old order, so that the
        // rebuild loses no key.
        for (const SettingDict::Entry& e : section.entries)
            if (!ordered.contains(section.name, e.key))
                ordered.set(section.name, e.key, e.value);
    }
    m_values = ordered;
}

void PanelState::applyKey(const SettingSpec& spec, const QVariant& value) {
    if (!spec.only_with_key.isEmpty()) {
        QVariant v = value;
        if (spec.kind == SettingKind::Real)
            v = spinBoxValue(value.toDouble(), spec.decimals, minimum(spec), spec.maximum);
        // The value is remembered whatever the drive is; placeDependentKeys alone decides whether
        // it enters the record.
        m_kept.set(spec.section, spec.key, v);
        placeDependentKeys();
        return;
    }
    switch (spec.kind) {
    case SettingKind::Real:
        setReal(spec, value.toDouble());
        return;
    case SettingKind::PixelList:
        setPixels(value.value<QList<int>>());
        return;
    case SettingKind::Index:
        // The range needs its own path because changing it can raise the settle time.
        if (spec.key == QLatin1String("lux_range")) {
            setLuxRange(value.toInt());
            return;
        }
        break;
    default:
        break;
    }
    if (spec.omitted_when_initial && value == spec.initial)
        m_values.remove(spec.section, spec.key);
    else
        m_values.set(spec.section, spec.key, value);
    // Runs after the key has been stored or removed, because placeDependentKeys reads the drive
    // from the record.
    if (spec.omitted_when_initial)
        placeDependentKeys();
}

void PanelState::setReal(const SettingSpec& spec, double value) {
    const double v = spinBoxValue(value, spec.decimals, minimum(spec), spec.maximum);
    // The comparison follows the rounding: an I-V spacing of 0.0004 h becomes 0 at three decimals,
    // so its key is removed.
    if (spec.omitted_when_initial && v == spec.initial.toDouble()) {
        m_values.remove(spec.section, spec.key);
        return;
    }
    m_values.set(spec.section, spec.key, v);
    if (spec.omitted_when_initial)
        placeDependentKeys();
}

void PanelState::setLuxRange(int index) {
    // Read before the new index is stored, or the comparison below would find no change.
    const int previous = m_values.toInt(kSystem, QStringLiteral("lux_range"));
    m_values.set(kSystem, QStringLiteral("lux_range"), index);
    // The settle-time minimum follows the range box's index changes only.
    if (index != previous)
        applySettleTimeRule(index);
}

void PanelState::applySettleTimeRule(int lux_range) {
    if (m_tab != SettingsTab::Ivl)
        return;
    const std::optional<double> minimum = settleTimeMinimum(lux_range);
    if (!minimum)
        return;
    m_settle_min = *minimum;
    const double settle = m_values.toDouble(kIvl, QStringLiteral("settle_time"));
    // The rule only raises the settle time. Going to range 2 lifts 0.1 s to 0.4 s, and going back
    // to range 0 lowers the minimum but leaves 0.4 s in place.
    if (settle < m_settle_min)
        m_values.set(kIvl, QStringLiteral("settle_time"), m_settle_min);
}

void PanelState::setPixels(const QList<int>& pixels, bool by_rule) {
    QList<int> selection;
    for (int p : pixels)
        if (!selection.contains(p))
            selection.append(p);
    std::sort(selection.begin(), selection.end());
    // An unchanged selection ends here, without running the interval rule or touching an interval
    // the user has set.
    if (selection == m_values.toIntList(kDevice, QStringLiteral("pixel_list")))
        return;
    // One change of the selection, whatever number of boxes it ticks or unticks: the interval
    // rule sees the selection the change ends with.
    m_values.set(kDevice, QStringLiteral("pixel_list"), QVariant::fromValue(selection));
    // applySection passes false and calls keepStoredInterval instead, because the rule would set a
    // single pixel's stored interval to 0.
    if (by_rule)
        applyIntervalRule(selection.size());
}

// Unlike applyIntervalRule, this keeps an interval above 0 for a single pixel and leaves no
// notice. It updates the minimum too, which setPixels has not done when the rule is switched off.
void PanelState::keepStoredInterval(qsizetype pixel_count) {
    if (m_tab != SettingsTab::Lifetime)
        return;
    m_interval_min = intervalMinimum(pixel_count);
    const double interval =
        m_stored_interval.value_or(m_values.toDouble(kLifetime, QStringLiteral("interval")));
    m_values.set(kLifetime, QStringLiteral("interval"), std::max(interval, m_interval_min));
}

// Going from four pixels to three leaves an interval of 5 min alone; going on to one pixel sets it
// to 0 with a notice, and back to two sets it to 1, not 5.
void PanelState::applyIntervalRule(qsizetype pixel_count) {
    if (m_tab != SettingsTab::Lifetime)
        return;
    m_interval_min = intervalMinimum(pixel_count);
    const double interval = m_values.toDouble(kLifetime, QStringLiteral("interval"));
    if (pixel_count > 1) {
        if (interval < m_interval_min)
            m_values.set(kLifetime, QStringLiteral("interval"), m_interval_min);
    } else {
        m_values.set(kLifetime, QStringLiteral("interval"), 0.0);
        if (interval > 0)
            m_notice = QStringLiteral("Interval set to 0 min: one pixel is measured continuously");
    }
}

// Selected pixels beyond those the riser offers are dropped, and the interval rule follows: with 4
// offered, the selection 2, 5 becomes 2, and a lifetime interval goes to 0. A larger riser set
// later does not bring the dropped pixels back.
void PanelState::setRiserPixels(int riser_id) {
    m_offered = std::min(riserPixelCount(riser_id), kPanelPixelCount);
    QList<int> kept;
    for (int p : m_values.toIntList(kDevice, QStringLiteral("pixel_list")))
        if (p <= m_offered)
            kept.append(p);
    setPixels(kept);
}

// A record without the key counts as constant voltage, in line with LifetimePlan.
bool constantCurrentDrive(const SettingDict& settings) {
    const QVariant drive = settings.value(kLifetime, QStringLiteral("drive"));
    return drive.isValid() && drive.toInt() == 1;
}

// Starts from a new panel, so the result depends on the profile and the defaults alone. Settings
// that profiles do not restore, such as the address and axis labels, come out with their initial
// values.
SettingDict settingsFromProfile(SettingsTab tab, const StoredProfile& profile) {
    PanelState state(tab);
    state.applyProfile(profile);
    return state.settingDict();
}

} // namespace lucivolt
