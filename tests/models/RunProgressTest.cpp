// Progress figures of both kinds of run from known settings and a known pace.
#include "models/RunProgress.h"
#include "core/SettingsTable.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace lucivolt;

// The pace comes from elapsed time and points done, so each figure here can be worked out by hand
// from the settings and the times passed in.
TEST(RunProgress, IvPointsAndTimeLeftFromTheMeasuredPace) {
    SettingDict s = initialSettings(SettingsTab::Ivl);
    s.set("IVL", "start_v", 1.5);
    s.set("IVL", "end_v", 3.0);
    s.set("IVL", "inc_v", 0.5);
    s.set("IVL", "hysteresis", 1);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{2, 5}));
    // 1.5 to 3.0 V is four points, and three back: seven per pixel.
    EXPECT_EQ(IvlProgress::totalPoints(ivlPlan(s)), 14);
    // With hysteresis off there is no way back: 1.5, 2.0, 2.5 and 3.0 V for each of two pixels
    // gives 8.
    s.set("IVL", "hysteresis", 0);
    EXPECT_EQ(IvlProgress::totalPoints(ivlPlan(s)), 8);
    s.set("IVL", "inc_v", 0.0);
    EXPECT_EQ(IvlProgress::totalPoints(ivlPlan(s)), 0); // refused by the engine

    // Before the first point there is no pace to work from, so the text has no time left and
    // secondsLeft() is empty.
    IvlProgress p(14);
    EXPECT_EQ(p.figures().text, "0 of 14 points");
    EXPECT_FALSE(p.secondsLeft());
    // pointDone() takes the time since the start, not the length of one point: four points by 10 s
    // is 2.5 s each, so the ten still to come take 25 s.
    for (int i = 1; i <= 4; ++i)
        p.pointDone(2.5 * i); // 2.5 s a point
    ASSERT_TRUE(p.secondsLeft());
    EXPECT_DOUBLE_EQ(*p.secondsLeft(), 25.0);
    EXPECT_DOUBLE_EQ(p.figures().fraction, 4.0 / 14.0);
    EXPECT_EQ(p.figures().text, "4 of 14 points, 25 s left");
    // At 15 s a point the 999 points left take 14985 s, which is 4 h 9 min 45 s; the text drops
    // the seconds and does not round up.
    IvlProgress slow(1000);
    slow.pointDone(15.0);
    EXPECT_EQ(slow.figures().text, "1 of 1000 points, 4 h 09 min left");
    EXPECT_EQ(durationText(125), "2 min 5 s");
}

TEST(RunProgress, LifetimeHoursOfTheDurationAndTheEndTimeOfDay) {
    // The origin is built in the local zone but handed over in UTC, so the expected 08:00 also
    // shows that the end is printed in local time.
    const QDateTime origin(QDate(2026, 6, 1), QTime(8, 0), QTimeZone::systemTimeZone());
    const LifetimeProgress p(origin.toUTC(), 24 * 3600.0);
    const QDateTime now = origin.addSecs(qint64(3.2 * 3600));
    const ProgressFigures f = p.figures(now);
    EXPECT_NEAR(f.fraction, 3.2 / 24, 1e-9);
    EXPECT_TRUE(f.text.startsWith("3.2 h of 24 h, ends at ")) << f.text.toStdString();
    EXPECT_TRUE(f.text.endsWith("08:00")) << f.text.toStdString(); // the next day
    // A run that ends on a later day must show more than the bare time, or 08:00 could be taken
    // for today's.
    EXPECT_NE(f.text, "3.2 h of 24 h, ends at 08:00");

    const LifetimeProgress shortRun(origin.toUTC(), 1800.0);
    EXPECT_EQ(shortRun.figures(origin.addSecs(1080)).text, "0.3 h of 0.5 h, ends at 08:30");
    // 7200 s of an 1800 s run would be a fraction of 4; it is held at 1.
    EXPECT_EQ(shortRun.figures(origin.addSecs(7200)).fraction, 1.0);
    // An invalid origin counts as no time elapsed and leaves out the end time.
    EXPECT_EQ(LifetimeProgress(QDateTime(), 3600).figures(now).text, "0.0 h of 1 h");
}

// Once a run has ended, its progress line and its last message say how; nothing counts on.
TEST(RunProgress, AnEndedRunSaysHowItEnded) {
    IvlProgress p(164);
    for (int i = 1; i <= 41; ++i)
        p.pointDone(i);
    EXPECT_EQ(p.endFigures(RunEnd::Stopped).text, "Stopped at 41 of 164 points");
    EXPECT_EQ(p.endFigures(RunEnd::Failed).text, "Failed at 41 of 164 points");

    const QDateTime origin(QDate(2026, 6, 1), QTime(8, 0), QTimeZone::utc());
    const LifetimeProgress life(origin, 24 * 3600.0);
    const QDateTime early = origin.addSecs(360); // 0.1 h
    EXPECT_EQ(life.endFigures(RunEnd::Stopped, early).text, "Stopped at 0.1 h of 24 h");
    EXPECT_EQ(life.endFigures(RunEnd::Failed, early).text, "Failed at 0.1 h of 24 h");
    // A run completed at 360 s of 86400 s ended before its duration, which is worded as having no
    // pixel left; only at the full duration does it read as finished.
    EXPECT_EQ(life.endFigures(RunEnd::Completed, early).text,
              "Every pixel has left the run at 0.1 h");
    const ProgressFigures done = life.endFigures(RunEnd::Completed, origin.addSecs(24 * 3600));
    EXPECT_EQ(done.text, "Finished: 24 h");
    EXPECT_EQ(done.fraction, 1.0);

    // A completed run uses neither the failure text nor the note about what was kept.
    EXPECT_EQ(runEndMessage(RunEnd::Completed, "ignored", "ignored"), "Measurement finished");
    EXPECT_EQ(runEndMessage(RunEnd::Stopped), "Measurement stopped");
    EXPECT_EQ(runEndMessage(RunEnd::Stopped, {}, "3 cycles kept"),
              "Measurement stopped; 3 cycles kept");
    // The full stop that ends the failure's own text is dropped in the message.
    EXPECT_EQ(runEndMessage(RunEnd::Failed, "Warning: sensor lid open."),
              "Measurement failed: Warning: sensor lid open");
    EXPECT_EQ(runEndMessage(RunEnd::Failed), "Measurement failed: an unknown failure");
}
