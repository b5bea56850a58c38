// Replies end when they are whole: by their shape, by the line end learned from the first
// reply, or after the silence; against the simulated instrument over TCP and its
// pseudo-terminal, with and without line ends, paced, in pieces and with late line ends.

#include "LogCapture.h"
#include "ReplyPrinter.h"
#include "SimFixture.h"
#include "core/NumberText.h"
#include "quorbane/Device.h"
#include "quorbane/ReplyShapes.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorbane;
using simtest::SimProcess;

namespace {

TEST(ReplyShapes, TheCommandSetNamesTheShapeOfEachReply) {
    const struct {
        const char* command;
        ReplyShape shape;
    } cases[] = {
        {"smu1 oneshot 0.5", ReplyShape::Matrix},
        {"smu1 get error", ReplyShape::Flag},
        {"smartio get lux 1", ReplyShape::Short},
        {"smartio set channel 3", ReplyShape::Short},
        {"smartio get rbid", ReplyShape::Lines},
        {"serial", ReplyShape::Word},
        {"product id", ReplyShape::Short},
        // Not in the table, or only a word in common: the silence ends the reply.
        {"smartio serial", ReplyShape::Lines},
        {"serialx", ReplyShape::Lines},
        {"smu1 oneshotx 1", ReplyShape::Lines},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replyShape(QString::fromLatin1(c.command)), c.shape) << c.command;
}

TEST(ReplyShapes, ABodyIsWholeByItsLineEndOrItsShape) {
    using S = ReplyShape;
    using E = LineEnd;
    const struct {
        S shape;
        E lineEnd;
        QByteArray body;
        bool whole;
    } cases[] = {
        {S::Matrix, E::None, "[0.5,0.001]", true},
        {S::Matrix, E::None, "[0.5,0.0", false},
        {S::Matrix, E::None, "[[1,2];[3", false},
        {S::Matrix, E::None, "ERROR: invalid argument", false},
        {S::Matrix, E::None, "\n", false},        // the empty reading ends at the silence
        {S::Matrix, E::Lf, "[0.5,0.001]", false}, // its line end is still to come
        {S::Matrix, E::Lf, "[0.5,0.001]\n", true},
        {S::Matrix, E::Lf, "\n", true}, // the empty reading of a line-end instrument
        {S::Flag, E::None, QByteArray("true\0", 5), true},
        {S::Flag, E::None, "true", false},
        {S::Flag, E::Lf, QByteArray("true\0", 5), false},
        {S::Short, E::None, "0.25", false},
        {S::Short, E::Lf, "0.25\n", true},
        {S::Short, E::CrLf, "0.25\n", false},
        {S::Short, E::CrLf, "0.25\r\n", true},
        {S::Word, E::None, "140855704D2\n", true},
        {S::Word, E::None, "140855704D2", false},
        {S::Lines, E::Lf, "70\n", false},
        {S::Matrix, E::Unknown, "[0.5,0.001]\n", false}, // the first reply learns
        {S::Short, E::Lf, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replyWhole(c.shape, c.lineEnd, c.body), c.whole)
            << int(c.shape) << " " << int(c.lineEnd) << " " << c.body.toStdString();
}

// One link kind, one line-end setting and one way of delivering replies.
struct Case {
    int slot; // of the loopback address
    bool serial;
    const char* lineEnd; // --line-end
    QStringList delivery;
    const char* name;
};

class Framing : public ::testing::TestWithParam<Case> {};

TEST_P(Framing, EveryReplyShapeArrivesWholeAndTheSameAsWithoutFraming) {
    const Case& c = GetParam();
    // The 2nd and the 10th reading are empty.
    SimProcess sim(simtest::loopbackAddress(c.slot),
                   QStringList{"--line-end", c.lineEnd, "--empty-oneshot", "2,10", "--seed",
                               QString::number(c.slot)} +
                       c.delivery);
    LogCapture warnings;
    Device dev(c.serial ? sim.ptyPath() : sim.address(), c.serial ? 0 : 8888);
    QStringList expected;
    auto oneshot = [&](double v) {
        expected << "smu1 oneshot " + lucivolt::numberText(v);
        return dev.select("smu1", "oneshot").call({v});
    };
    // Twice: the first round learns the line end, the second ends replies by it or by shape.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(dev.select("product", "id").call(), Reply(QStringLiteral("Q-410")));
        // Whole at its line end, or after the silence when the line end is late.
        EXPECT_EQ(dev.serial(), (SerialNumber{1234, 23, 21, 2, 5}));
        const Reply first = oneshot(0.5);
        ASSERT_TRUE(first.isMatrix()) << ::testing::PrintToString(first);
        EXPECT_EQ(first.matrix().at(0).at(0), 0.5);
        EXPECT_EQ(dev.select("smu1", "get", "error").call(),
                  Reply(QString::fromLatin1("false\0", 6)));
        EXPECT_TRUE(dev.select("smartio", "get", "lux").call({1}).isNumber());
        EXPECT_EQ(dev.select("smartio", "get", "rbid").call(), Reply(QVector<double>{70.0}));
        if (round == 0) { // the empty reading
            EXPECT_EQ(oneshot(1.0), Reply(QString()));
        }
        expected << "product id"
                 << "serial"
                 << "smu1 get error"
                 << "smartio get lux 1"
                 << "smartio get rbid";
    }
    // A late line end never becomes the start of the next reply: readings back to back.
    for (int i = 0; i < 12; ++i) {
        const double v = 0.1 * i;
        const Reply r = oneshot(v);
        if (i == 6) { // the 10th reading
            EXPECT_EQ(r, Reply(QString()));
            continue;
        }
        ASSERT_TRUE(r.isMatrix()) << i << " " << ::testing::PrintToString(r);
        EXPECT_EQ(r.matrix().at(0).at(0), v);
    }
    QStringList got = sim.commands();
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected) << logText(sim.log());
    // Nothing was taken for stray bytes: late line ends are expected, not warned about.
    EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join('\n').toStdString();
}

const QStringList kBaud{"--baud", "9600"};
const QStringList kChunks{"--chunk-ms", "16"};
const QStringList kLate{"--late-line-end"};

INSTANTIATE_TEST_SUITE_P(Links, Framing,
                         ::testing::Values(Case{20, false, "none", kBaud, "TcpNoneBaud"},
                                           Case{21, false, "none", kChunks, "TcpNoneChunks"},
                                           Case{22, false, "none", kLate, "TcpNoneLate"},
                                           Case{23, false, "lf", kBaud, "TcpLfBaud"},
                                           Case{24, false, "lf", kChunks, "TcpLfChunks"},
                                           Case{25, false, "lf", kLate, "TcpLfLate"},
                                           Case{26, true, "none", kBaud, "PtyNoneBaud"},
                                           Case{27, true, "none", kChunks, "PtyNoneChunks"},
                                           Case{28, true, "none", kLate, "PtyNoneLate"},
                                           Case{29, true, "lf", kBaud, "PtyLfBaud"},
                                           Case{30, true, "lf", kChunks, "PtyLfChunks"},
                                           Case{31, true, "lf", kLate, "PtyLfLate"},
                                           Case{32, true, "lf", kLate + kBaud, "PtyLfLateBaud"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Busy threads at the lowest priority, which keep every core loaded while they run.
class CpuLoad {
public:
    CpuLoad() {
        const unsigned n = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                [[maybe_unused]] const int niceness = ::nice(19);
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~CpuLoad() {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

TEST(CommandSpacing, CommandsNeverReachTheInstrumentAsOneBurstUnderLoad) {
    // Setting commands back to back, with nothing between them but the link's spacing: no
    // pause before them, a pause of 0 s after them. Each must come in a read of its own.
    SimProcess sim(simtest::loopbackAddress(40), {"--log-bursts"});
    CpuLoad load;
    CallOptions noWait;
    noWait.response = false;
    noWait.sleep_time = std::nullopt;
    noWait.pause_after = 0.0;
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "pty" : "tcp");
        sim.clearLog();
        Device dev(serial ? sim.ptyPath() : sim.address(), serial ? 0 : 8888);
        QStringList sent;
        for (int i = 0; i < 40; ++i) {
            sent << QStringLiteral("smu1 set voltage %1").arg(i);
            dev.select("smu1", "set", "voltage").call({i}, noWait);
        }
        ASSERT_TRUE(sim.waitForCommands(40));
        const QList<simtest::LogEntry> log = sim.log();
        EXPECT_EQ(sim.commands(), sent);
        for (qsizetype i = 1; i < log.size(); ++i)
            EXPECT_NE(log[i].burst, log[i - 1].burst) << logText(log);
    }
}

} // namespace
