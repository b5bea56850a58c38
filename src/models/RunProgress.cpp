/*
 * Computes the shares and texts that show how far a run has come, and words how it ended. An I-V
 * run is counted in points: the total comes from the plan, pointDone() updates the count and the
 * latest elapsed time, and figures() derives the share and the time left from them. A lifetime run
 * keeps no count; its share follows from the origin, the duration and the `now` passed in. Both
 * endFigures() methods word the outcome in place of a forecast.
 */
#include "models/RunProgress.h"

#include "models/IVLMeasurement.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace lucivolt {

qsizetype IvlProgress::totalPoints(const IvlPlan& plan) {
    // A refused plan gives 0 per pixel, so the product is 0 too.
    return pointsPerPixel(plan) * plan.device.pixels.size();
}

qsizetype IvlProgress::pointsPerPixel(const IvlPlan& plan) {
    // The engine's own reading of the plan builds the voltage list; no instrument is reached.
    // The count does not depend on the instrument: any address passes the engine's check.
    IvlPlan counted = plan;
    counted.system.address = QStringLiteral("count");
    IVLMeasurement engine;
    if (engine.updateSettings(counted))
        return 0;
    const qsizetype n = engine.volt_list().size();
    // The return sweep counts one point fewer than the forward one: 4 voltages give 4 + 3 = 7
    // points. The n > 0 test keeps an empty list at 0 instead of -1.
    return n + (plan.hysteresis && n > 0 ? n - 1 : 0);
}

void IvlProgress::pointDone(double elapsed_s) {
    ++m_done;
    // Time since the run started, not the time of this point, so it is replaced and not summed.
    m_last_s = elapsed_s;
}

std::optional<double> IvlProgress::secondsLeft() const {
    if (m_done == 0)
        return std::nullopt;
    const double pace = m_last_s / static_cast<double>(m_done);
    // After 10 of 40 points in 20 s the pace is 2 s, which leaves 60 s. The max keeps the result
    // at 0 if more points arrive than the total.
    return pace * static_cast<double>(std::max<qsizetype>(0, m_total - m_done));
}

ProgressFigures IvlProgress::figures() const {
    ProgressFigures f;
    f.fraction = m_total > 0 ? std::min(1.0, double(m_done) / double(m_total)) : 0.0;
    f.text = QStringLiteral("%1 of %2 points").arg(m_done).arg(m_total);
    if (const std::optional<double> left = secondsLeft())
        f.text += QStringLiteral(", %1 left").arg(durationText(*left));
    return f;
}

ProgressFigures IvlProgress::endFigures(RunEnd end) const {
    // Taken for its fraction; each case below replaces the text.
    ProgressFigures f = figures();
    const QString points = QStringLiteral("%1 of %2 points").arg(m_done).arg(m_total);
    switch (end) {
    case RunEnd::Completed:
        f.text = points + QStringLiteral(", finished");
        break;
    case RunEnd::Stopped:
        f.text = QStringLiteral("Stopped at ") + points;
        break;
    case RunEnd::Failed:
        f.text = QStringLiteral("Failed at ") + points;
        break;
    }
    return f;
}

QDateTime LifetimeProgress::endUtc() const {
    return m_origin.toUTC().addMSecs(static_cast<qint64>(std::llround(m_duration_s * 1000.0)));
}

ProgressFigures LifetimeProgress::figures(const QDateTime& now) const {
    ProgressFigures f;
    // Six significant digits without trailing zeros: 86400 s reads "24", 5400 s reads "1.5".
    const QString duration = QString::number(m_duration_s / 3600.0, 'g', 6);
    if (!m_origin.isValid()) {
        f.text = QStringLiteral("0.0 h of %1 h").arg(duration);
        return f;
    }
    // A clock before the origin counts as 0, one past the end as the full duration. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp requires.
    const double elapsed =
        std::clamp(m_origin.msecsTo(now) / 1000.0, 0.0, std::max(0.0, m_duration_s));
    // A run without a duration counts as done, which also avoids dividing by zero.
    f.fraction = m_duration_s > 0 ? elapsed / m_duration_s : 1.0;
    const QDateTime end = endUtc().toLocalTime();
    const QString time = end.toString(QStringLiteral("HH:mm"));
    // Both days are compared in local time, since the UTC date can differ from the one the user
    // sees.
    const QString when =
        end.date() == now.toLocalTime().date()
            ? time
            : QLocale::system().toString(end.date(), QLocale::ShortFormat) + u' ' + time;
    f.text = QStringLiteral("%1 h of %2 h, ends at %3")
                 .arg(QString::number(elapsed / 3600.0, 'f', 1), duration, when);
    return f;
}

ProgressFigures LifetimeProgress::endFigures(RunEnd end, const QDateTime& now) const {
    ProgressFigures f;
    const QString duration = QString::number(m_duration_s / 3600.0, 'g', 6);
    const double elapsed = m_origin.isValid() ? std::clamp(m_origin.msecsTo(now) / 1000.0, 0.0,
                                                           std::max(0.0, m_duration_s))
                                              : 0.0;
    f.fraction = m_duration_s > 0 ? elapsed / m_duration_s : 1.0;
    const QString at = QString::number(elapsed / 3600.0, 'f', 1);
    switch (end) {
    case RunEnd::Completed:
        // A run ends before its duration only when every pixel has left it.
        if (m_origin.isValid() && elapsed < m_duration_s - 1.0) {
            f.text = QStringLiteral("Every pixel has left the run at %1 h").arg(at);
        } else {
            // Set outright, because the elapsed time may be just short of the duration, or 0
            // without an origin.
            f.fraction = 1.0;
            f.text = QStringLiteral("Finished: %1 h").arg(duration);
        }
        break;
    case RunEnd::Stopped:
        f.text = QStringLiteral("Stopped at %1 h of %2 h").arg(at, duration);
        break;
    case RunEnd::Failed:
        f.text = QStringLiteral("Failed at %1 h of %2 h").arg(at, duration);
        break;
    }
    return f;
}

QString runEndMessage(RunEnd end, const QString& why, const QString& kept) {
    switch (end) {
    case RunEnd::Completed:
        return QStringLiteral("Measurement finished");
    case RunEnd::Stopped:
        return kept.isEmpty() ? QStringLiteral("Measurement stopped")
                              : QStringLiteral("Measurement stopped; %1").arg(kept);
    case RunEnd::Failed:
        break;
    }
    QString reason = why.trimmed();
    // Removes several full stops as well, and comes before the empty test because a reason of dots
    // alone ends up empty.
    while (reason.endsWith(u'.'))
        reason.chop(1);
    if (reason.isEmpty())
        reason = QStringLiteral("an unknown failure");
    return QStringLiteral("Measurement failed: %1").arg(reason);
}

QString durationText(double seconds) {
    // Rounded before it is split into units, so 59.6 s reads "1 min 0 s" and not "60 s".
    const qint64 s = std::max<qint64>(0, std::llround(seconds));
    // Seconds are cut off from one hour on: 3900 s gives "1 h 05 min", 7199 s "1 h 59 min".
    if (s >= 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s / 60) % 60, 2, 10, QChar(u'0'));
    if (s >= 60)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 s").arg(s);
}

} // namespace lucivolt
