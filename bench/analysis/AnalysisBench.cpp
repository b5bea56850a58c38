// Cost of the lifetime figures during a long run: 8 pixels, each fed 1,000,000 rows (a minute
// apart, a noisy stretched-exponential decay), then per further cycle: the cycle added and every
// pixel's figures read, as the tab and the stop rule do after each cycle. Median, 99th percentile
// and mean over 10,000 cycles. Also the cost of rendering the summary file's content (median
// of 100).
// The last line is the main figure.
#include "analysis/LifetimeAnalysis.h"
#include "files/LifetimeSummary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace lucivolt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPixels = 8;
constexpr int kRows = 1'000'000;
constexpr int kCycles = 10'000;
constexpr double kInterval_s = 60.0;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Cycles prepared ahead so that only the analysis is timed.
std::vector<CycleRecord> makeCycles(int first, int count) {
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.002);
    std::vector<CycleRecord> cycles;
    cycles.reserve(static_cast<std::size_t>(count));
    for (int i = first; i < first + count; ++i) {
        const double t_s = i * kInterval_s;
        CycleRecord record;
        for (int p = 1; p <= kPixels; ++p) {
            const double tau_h = 1500.0 + 100.0 * p;
            Point point;
            point[Quantity::Luminance] =
                1000.0 * std::exp(-std::pow(t_s / 3600.0 / tau_h, 0.6)) * (1.0 + noise(gen));
            record.append(CyclePoint{p, t_s, point});
        }
        cycles.push_back(record);
    }
    return cycles;
}

} // namespace

int main() {
    QList<int> pixel_list;
    for (int p = 1; p <= kPixels; ++p)
        pixel_list.append(p);
    LifetimeAnalysis run(pixel_list);

    // Feed the first million rows per pixel in blocks, so the prepared cycles stay small.
    Clock::duration feed{};
    for (int first = 0; first < kRows; first += 100'000) {
        const std::vector<CycleRecord> block = makeCycles(first, 100'000);
        const auto t0 = Clock::now();
        for (const CycleRecord& cycle : block)
            run.addCycle(cycle);
        feed += Clock::now() - t0;
    }

    const std::vector<CycleRecord> cycles = makeCycles(kRows, kCycles);
    std::vector<double> per_cycle;
    per_cycle.reserve(kCycles);
    double checksum = 0.0;
    for (const CycleRecord& cycle : cycles) {
        const auto t0 = Clock::now();
        run.addCycle(cycle);
        const QList<PixelFigures> figures = run.figures();
        per_cycle.push_back(ms(Clock::now() - t0));
        checksum += figures.front().figures.beta.value_or(0.0);
    }
    double mean = 0.0;
    for (double v : per_cycle)
        mean += v;
    mean /= static_cast<double>(per_cycle.size());

    std::vector<double> renders;
    QByteArray summary;
    for (int i = 0; i < 100; ++i) {
        const auto t0 = Clock::now();
        summary = lifetimeSummaryBytes(run.figures());
        renders.push_back(ms(Clock::now() - t0));
    }

    const LifetimeFigures f = run.figures().front().figures;
    std::printf("pixel 1 after %lld rows: tau %.1f h, beta %.4f, LT50 projected %.1f h "
                "(checksum %.3f, summary %lld bytes)\n",
                static_cast<long long>(run.pixel(1)->rowCount()), f.tau_h.value_or(0.0),
                f.beta.value_or(0.0), f.lt50_projected_h.value_or(0.0), checksum,
                static_cast<long long>(summary.size()));
    std::printf("feed, per row: %.1f ns\n", ms(feed) * 1e6 / (double(kRows) * kPixels));
    std::printf("summary render, 8 pixels (median of 100): %.4f ms\n", percentile(renders, 0.5));
    std::printf("analysis per cycle, 8 pixels, p99: %.5f ms\n", percentile(per_cycle, 0.99));
    std::printf("analysis per cycle, 8 pixels, mean: %.5f ms\n", mean);
    std::printf("analysis per cycle, 8 pixels after 1e6 rows each (median, aim 0.1): %.5f ms\n",
                percentile(per_cycle, 0.5));
    return 0;
}
