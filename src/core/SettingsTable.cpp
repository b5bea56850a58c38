#include "core/SettingsTable.h"

#include "core/Errors.h"
#include "core/Measure.h"

#include <QDir>
#include <algorithm>
#include <cmath>

namespace lucivolt {

namespace {

const QString kSystem = QStringLiteral("SYSTEM");
const QString kIvl = QStringLiteral("IVL");
const QString kLifetime = QStringLiteral("LIFETIME");
const QString kDevice = QStringLiteral("DEVICE");
const QString kSave = QStringLiteral("SAVE");

SettingSpec text(const QString& section, const QString& key, const QString& initial,
                 bool restored) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.kind = SettingKind::Text;
    s.initial = initial;
    s.restored = restored;
    if (restored)
        s.fallback = initial;
    return s;
}

SettingSpec index(const QString& section, const QString& key, const QStringList& items, int initial,
                  int fallback) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.kind = SettingKind::Index;
    s.items = items;
    s.initial = initial;
    s.fallback = fallback;
    return s;
}

SettingSpec flag(const QString& section, const QString& key, const QStringList& labels, int initial,
                 int fallback) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.kind = SettingKind::Flag;
    s.items = labels;
    s.initial = initial;
    s.fallback = fallback;
    return s;
}

SettingSpec real(const QString& section, const QString& key, double minimum, double maximum,
                 int decimals, double step, double initial, double fallback) {
    SettingSpec s;
    s.section = section;
    s.key = key;
    s.kind = SettingKind::Real;
    s.minimum = minimum;
    s.maximum = maximum;
    s.decimals = decimals;
    s.step = step;
    s.initial = initial;
    s.fallback = fallback;
    return s;
}

SettingSpec itemText(const QString& section, const QString& key, const QStringList& items,
                     const QString& initial) {
    SettingSpec s;
    s.section = section;
    s.key = key;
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
    for (int i = 0; i < 9; ++i)
        rates.append(QString::number(1 << (i + 7)));
    return {text(kSystem, QStringLiteral("address"), QString(), false),
            index(kSystem, QStringLiteral("led_i_range"), current_ranges, 0, 0),
            index(kSystem, QStringLiteral("lux_range"), lux_ranges, 1, 1),
            index(kSystem, QStringLiteral("osr"), rates, 5, 5)};
}

const QStringList& onOff() {
    static const QStringList labels = {QStringLiteral("On"), QStringLiteral("Off")};
    return labels;
}

QList<SettingSpec> ivlSpecs() {
    return {flag(kIvl, QStringLiteral("meas_light"), onOff(), 1, 1),
            real(kIvl, QStringLiteral("start_v"), -10.5, 10.5, 2, 0.01, 0.0, 0.0),
            real(kIvl, QStringLiteral("end_v"), -10.5, 10.5, 2, 0.01, 1.0, 2.0),
            real(kIvl, QStringLiteral("inc_v"), -10.5, 10.5, 3, 0.01, 0.1, 0.02),
            real(kIvl, QStringLiteral("settle_time"), 0.0, 100.0, 3, 0.001, 0.0, 0.0),
            flag(kIvl, QStringLiteral("hysteresis"), onOff(), 0, 0)};
}

QList<SettingSpec> lifetimeSpecs() {
    QStringList axes;
    for (const PlotQuantity& q : plotQuantities())
        axes.append(q.key);
    return {
        real(kLifetime, QStringLiteral("duration"), 0.0, 10000.0, 2, 1.0, 24.0, 24.0),
        real(kLifetime, QStringLiteral("interval"), 0.0, 99.99, 2, 1.0, 0.0, 0.0),
        real(kLifetime, QStringLiteral("hold_v"), -10.5, 10.5, 2, 0.01, 1.0, 1.0),
        itemText(kLifetime, QStringLiteral("left_axis_label"), axes, QStringLiteral("Current")),
        itemText(kLifetime, QStringLiteral("right_axis_label"), axes, QStringLiteral("Luminance"))};
}

QList<SettingSpec> deviceSpecs() {
    SettingSpec pixels;
    pixels.section = kDevice;
    pixels.key = QStringLiteral("pixel_list");
    pixels.kind = SettingKind::PixelList;
    pixels.initial = QVariant::fromValue(QList<int>{1, 2, 3, 4});
    pixels.fallback = pixels.initial;
    return {pixels, real(kDevice, QStringLiteral("pixel_area"), 0.0001, 10000.0, 4, 1.0, 1.0, 1.0),
            flag(kDevice, QStringLiteral("inverted"), {QStringLiteral("Yes"), QStringLiteral("No")},
                 0, 0)};
}

QList<SettingSpec> saveSpecs() {
    return {flag(kSave, QStringLiteral("auto_save"), onOff(), 1, 1),
            text(kSave, QStringLiteral("directory"), QDir::homePath(), true),
            text(kSave, QStringLiteral("device"), QStringLiteral("Device 1"), true)};
}

[[noreturn]] void badValue(const QString& what, const QString& text) {
    throw ValueFailure(QStringLiteral("Invalid %1: \"%2\"").arg(what, text));
}

// Text converted by kind, reals not yet rounded or bounded.
QVariant convert(const SettingSpec& spec, const QString& text) {
    switch (spec.kind) {
    case SettingKind::Text:
        return text;
    case SettingKind::Index: {
        const int i = parseStoredInteger(text);
        if (i < 0 || i >= spec.items.size())
            badValue(spec.key, text);
        return i;
    }
    case SettingKind::Flag:
        return parseStoredInteger(text) != 0 ? 1 : 0;
    case SettingKind::Real:
        return parseStoredNumber(text);
    case SettingKind::PixelList: {
        QList<int> kept;
        for (int p : parseStoredPixelList(text))
            if (p >= 1 && p <= kPanelPixelCount && !kept.contains(p))
                kept.append(p);
        std::sort(kept.begin(), kept.end());
        return QVariant::fromValue(kept);
    }
    case SettingKind::ItemText:
        if (!spec.items.contains(text))
            badValue(spec.key, text);
        return text;
    }
    badValue(spec.key, text);
}

} // namespace

QString tabFolderName(SettingsTab tab) {
    return tab == SettingsTab::Ivl ? QStringLiteral("I-V Characterisation")
                                   : QStringLiteral("Lifetime");
}

QStringList sectionNames(SettingsTab tab) {
    return {kSystem, tab == SettingsTab::Ivl ? kIvl : kLifetime, kDevice, kSave};
}

QList<SettingSpec> settingSpecs(SettingsTab tab) {
    QList<SettingSpec> all = systemSpecs();
    all += tab == SettingsTab::Ivl ? ivlSpecs() : lifetimeSpecs();
    all += deviceSpecs();
    all += saveSpecs();
    return all;
}

SettingSpec settingSpec(SettingsTab tab, const QString& section, const QString& key) {
    for (const SettingSpec& s : settingSpecs(tab))
        if (s.section == section && s.key == key)
            return s;
    throw NotFoundFailure(QStringLiteral("Unknown setting %1.%2").arg(section, key));
}

SettingDict initialSettings(SettingsTab tab) {
    SettingDict d;
    for (const SettingSpec& s : settingSpecs(tab))
        d.set(s.section, s.key, s.initial);
    return d;
}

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

int parseStoredInteger(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        badValue(QStringLiteral("integer"), text);
    return v;
}

double parseStoredNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        badValue(QStringLiteral("number"), text);
    return v;
}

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
    for (const QString& item : body.split(u','))
        out.append(parseStoredInteger(item));
    return out;
}

QVariant storedValue(const SettingSpec& spec, const StoredSection& section) {
    const auto it = section.constFind(spec.key);
    QVariant v = it == section.constEnd() ? spec.fallback : convert(spec, it.value());
    if (spec.kind == SettingKind::Real)
        v = spinBoxValue(v.toDouble(), spec.decimals, spec.minimum, spec.maximum);
    return v;
}

PanelState::PanelState(SettingsTab tab) : m_tab(tab), m_values(initialSettings(tab)) {}

void PanelState::applyProfile(const StoredProfile& profile) {
    const QList<SettingSpec> specs = settingSpecs(m_tab);
    for (const QString& name : sectionNames(m_tab)) {
        const auto section = profile.constFind(name);
        if (section == profile.constEnd())
            throw ValueFailure(QStringLiteral("Missing section %1").arg(name));
        for (const SettingSpec& spec : specs)
            if (spec.section == name && spec.restored)
                applyKey(spec, storedValue(spec, section.value()));
    }
}

void PanelState::setFromText(const QString& section, const QString& key, const QString& text) {
    const SettingSpec spec = settingSpec(m_tab, section, key);
    applyKey(spec, convert(spec, text));
}

void PanelState::applyKey(const SettingSpec& spec, const QVariant& value) {
    switch (spec.kind) {
    case SettingKind::Real:
        setReal(spec, value.toDouble());
        return;
    case SettingKind::PixelList:
        setPixels(value.value<QList<int>>());
        return;
    case SettingKind::Index:
        if (spec.key == QLatin1String("lux_range")) {
            setLuxRange(value.toInt());
            return;
        }
        break;
    default:
        break;
    }
    m_values.set(spec.section, spec.key, value);
}

void PanelState::setReal(const SettingSpec& spec, double value) {
    double minimum = spec.minimum;
    if (spec.key == QLatin1String("settle_time"))
        minimum = m_settle_min;
    else if (spec.key == QLatin1String("interval"))
        minimum = m_interval_min;
    m_values.set(spec.section, spec.key, spinBoxValue(value, spec.decimals, minimum, spec.maximum));
}

void PanelState::setLuxRange(int index) {
    const int previous = m_values.toInt(kSystem, QStringLiteral("lux_range"));
    m_values.set(kSystem, QStringLiteral("lux_range"), index);
    // The settle-time minimum follows the range box's index changes only.
    if (index == previous || m_tab != SettingsTab::Ivl)
        return;
    const std::optional<double> minimum = settleTimeMinimum(index);
    if (!minimum)
        return;
    m_settle_min = *minimum;
    const double settle = m_values.toDouble(kIvl, QStringLiteral("settle_time"));
    if (settle < m_settle_min)
        m_values.set(kIvl, QStringLiteral("settle_time"), m_settle_min);
}

void PanelState::setPixels(const QList<int>& pixels) {
    QList<int> current = m_values.toIntList(kDevice, QStringLiteral("pixel_list"));
    // Boxes change one at a time from 1 upwards; in the lifetime tab each change applies the
    // interval rule to the selection as it stands at that moment.
    for (int box = 1; box <= kPanelPixelCount; ++box) {
        const bool want = pixels.contains(box);
        if (want == current.contains(box))
            continue;
        if (want) {
            current.append(box);
            std::sort(current.begin(), current.end());
        } else {
            current.removeAll(box);
        }
        m_values.set(kDevice, QStringLiteral("pixel_list"), QVariant::fromValue(current));
        if (m_tab != SettingsTab::Lifetime)
            continue;
        m_interval_min = intervalMinimum(current.size());
        const double interval = m_values.toDouble(kLifetime, QStringLiteral("interval"));
        if (current.size() > 1) {
            if (interval < m_interval_min)
                m_values.set(kLifetime, QStringLiteral("interval"), m_interval_min);
        } else {
            m_values.set(kLifetime, QStringLiteral("interval"), 0.0);
        }
    }
}

SettingDict settingsFromProfile(SettingsTab tab, const StoredProfile& profile) {
    PanelState state(tab);
    state.applyProfile(profile);
    return state.settingDict();
}

} // namespace lucivolt
