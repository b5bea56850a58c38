/*
 * Takes points one at a time and later hands out just enough of them to draw one column. append()
 * writes each accepted point to the raw columns, to the running bounds and to one bucket on each
 * level, then trims old chunks. walk() goes the other way: it starts at the top level and
 * walkBucket() recurses towards the raw points, stopping where an envelope is fine enough or
 * nothing finer is held. Both sides rely on one index that counts accepted points, so a bucket's
 * number gives its points and its children by shifts alone. keyRange() and valueRange() read only
 * the running bounds, which trimming leaves untouched.
 */
#include "views/EnvelopeStore.h"

#include <cmath>
#include <limits>

namespace lucivolt {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
} // namespace

EnvelopeStore::EnvelopeStore(int columns) : m_columns(std::max(columns, 1)) {
    clear();
}

void EnvelopeStore::clear() {
    ++m_generation;
    m_size = 0;
    m_keys.clear();
    m_values.clear();
    m_values.resize(m_columns);
    m_levels.clear();
    addLevel();
    m_kmin = kInf;
    m_kmax = -kInf;
    m_kpos = kInf;
    // Inverted bounds (lo above hi) mean "nothing yet": the first finite value replaces both ends,
    // and valueRange() reports an empty range until then.
    m_bounds.assign(m_columns, Bounds{kInf, -kInf, kInf, -kInf});
}

// Lowering a cap frees nothing at once; each later append() drops at most one chunk per level.
void EnvelopeStore::setRawCap(qint64 points) {
    m_rawCap = std::max(points, kRawChunk);
}

void EnvelopeStore::setBucketCap(qint64 buckets) {
    m_bucketCap = std::max(buckets, kBucketChunk);
}

void EnvelopeStore::addLevel() {
    Level level;
    level.values.resize(m_columns);
    // A new top level starts with one bucket covering the old top's only bucket.
    if (!m_levels.empty()) {
        // The old top is full here but still has a single bucket, so its copy already covers all
        // earlier points. The reference is used only before the push_back below, which may move
        // the levels.
        const Level& top = m_levels.back();
        const qint64 b = top.keys.end() - 1;
        level.keys.push_back(top.keys[b]);
        for (int c = 0; c < m_columns; ++c)
            level.values[c].push_back(top.values[c][b]);
    }
    m_levels.push_back(std::move(level));
}

void EnvelopeStore::append(double key, std::span<const double> values) {
    // A refused point takes no index, so keys, columns and buckets stay aligned. Surplus values
    // are ignored.
    if (!std::isfinite(key) || static_cast<int>(values.size()) < m_columns)
        return;
    const qint64 n = m_size;
    if (n >= span(static_cast<int>(m_levels.size()) - 1) && n > 0)
        addLevel();

    m_keys.push_back(key);
    m_kmin = std::min(m_kmin, key);
    m_kmax = std::max(m_kmax, key);
    if (key > 0)
        m_kpos = std::min(m_kpos, key);
    for (int c = 0; c < m_columns; ++c) {
        const double v = values[c];
        m_values[c].push_back(static_cast<float>(v));
        if (!std::isfinite(v))
            continue;
        Bounds& b = m_bounds[c];
        b.lo = std::min(b.lo, v);
        b.hi = std::max(b.hi, v);
        if (v != 0) {
            b.alo = std::min(b.alo, std::fabs(v));
            b.ahi = std::max(b.ahi, std::fabs(v));
        }
    }

    for (int l = 0; l < static_cast<int>(m_levels.size()); ++l) {
        Level& level = m_levels[l];
        // The shift turns the point's index into its bucket on this level: point 300 falls in
        // bucket 18 of level 0 (300 / 16), bucket 2 of level 1 (300 / 128) and bucket 0 of level
        // 2. Indexes grow by one, so a new bucket is always the next one at the end.
        const qint64 b = n >> (kBucketShift + kFanShift * l);
        if (b == level.keys.end()) {
            level.keys.push_back({key, key});
            for (int c = 0; c < m_columns; ++c)
                level.values[c].push_back({kInfF, -kInfF, kInfF});
        } else {
            KeySpan& k = level.keys[b];
            k.lo = std::min(k.lo, key);
            k.hi = std::max(k.hi, key);
        }
        for (int c = 0; c < m_columns; ++c) {
            const double v = values[c];
            if (!std::isfinite(v))
                continue;
            const float f = static_cast<float>(v);
            Envelope& e = level.values[c][b];
            e.lo = std::min(e.lo, f);
            e.hi = std::max(e.hi, f);
            // Tests the rounded value, so one that becomes zero as a float counts as zero, as it
            // does in rawSample().
            if (f != 0)
                e.alo = std::min(e.alo, std::fabs(f));
        }
    }
    ++m_size;

    // Keep memory bounded: drop the oldest raw points, then the oldest fine buckets.
    if (m_keys.end() - m_keys.begin() >= m_rawCap + kRawChunk) {
        m_keys.dropFront();
        for (auto& column : m_values)
            column.dropFront();
    }
    for (size_t l = 0; l + 1 < m_levels.size(); ++l) {
        Level& level = m_levels[l];
        // The finest buckets only serve where the raw points are still held.
        const qint64 cap = l == 0 ? (m_rawCap >> kBucketShift) : m_bucketCap;
        if (level.keys.end() - level.keys.begin() >= cap + kBucketChunk) {
            level.keys.dropFront();
            for (auto& column : level.values)
                column.dropFront();
        }
    }
}

EnvelopeStore::Range EnvelopeStore::keyRange(bool positive) const {
    if (m_kmin > m_kmax || (positive && m_kpos > m_kmax))
        return {};
    return {positive ? m_kpos : m_kmin, m_kmax, false};
}

EnvelopeStore::Range EnvelopeStore::valueRange(int column, bool magnitude) const {
    if (column < 0 || column >= m_columns)
        return {};
    const Bounds& b = m_bounds[column];
    const double lo = magnitude ? b.alo : b.lo;
    const double hi = magnitude ? b.ahi : b.hi;
    if (lo > hi)
        return {};
    return {lo, hi, false};
}

// The index must still be held raw; nothing here checks it. A false return means the point is
// skipped and leaves no mark in the walk.
bool EnvelopeStore::rawSample(qint64 i, int column, bool magnitude, Sample* out) const {
    double v = m_values[column][i];
    if (!std::isfinite(v))
        return false;
    if (magnitude) {
        v = std::fabs(v);
        if (v == 0)
            return false;
    }
    const double k = m_keys[i];
    *out = {k, k, v, v, i};
    return true;
}

bool EnvelopeStore::envelopeSample(int level, qint64 b, int column, bool magnitude,
                                   Sample* out) const {
    const Level& l = m_levels[level];
    const Envelope& e = l.values[column][b];
    const KeySpan& k = l.keys[b];
    // With values -3, 0 and 2 the plain span is -3 to 2, while the magnitudes run from 2 (alo) to
    // 3 (the larger of the two absolute ends).
    double lo = e.lo, hi = e.hi;
    if (magnitude) {
        if (!(e.alo <= e.ahi()))
            return false;
        lo = e.alo;
        hi = e.ahi();
    } else if (!(lo <= hi)) {
        return false;
    }
    *out = {k.lo, k.hi, lo, hi, -1};
    return true;
}

// The visitor must not append to or clear the store, as the walk holds references into its levels
// and chunks.
void EnvelopeStore::walk(int column, bool magnitude, double k0, double k1, double resolution,
                         const std::function<void(const Sample&)>& visit) const {
    if (m_size == 0 || column < 0 || column >= m_columns)
        return;
    const int top = static_cast<int>(m_levels.size()) - 1;
    const Level& level = m_levels[top];
    for (qint64 b = level.keys.begin(); b < level.keys.end(); ++b)
        walkBucket(top, b, column, magnitude, k0, k1, resolution, visit);
}

void EnvelopeStore::walkBucket(int level, qint64 b, int column, bool magnitude, double k0,
                               double k1, double resolution,
                               const std::function<void(const Sample&)>& visit) const {
    const KeySpan& keys = m_levels[level].keys[b];
    const qint64 first = b * span(level);
    // The newest bucket may be partly filled, so its last point is limited by the size.
    const qint64 last = std::min(first + span(level), m_size) - 1;
    // Points are dropped oldest first, so if the first point is held, the rest of the bucket is
    // too.
    const bool raw = first >= m_keys.begin();
    Sample s;
    if (keys.hi < k0 || keys.lo > k1) {
        // Off the window: only where the line leaves it and comes back matters.
        if (raw) {
            if (rawSample(first, column, magnitude, &s))
                visit(s);
            if (last != first && rawSample(last, column, magnitude, &s))
                visit(s);
        } else if (envelopeSample(level, b, column, magnitude, &s)) {
            visit(s);
        }
        return;
    }
    // With keys one apart and a resolution of 20, a 128-point bucket spans 127 and is opened,
    // while a full 16-point bucket spans 15 and goes out as one envelope.
    const bool narrow = keys.hi - keys.lo <= resolution;
    if (level == 0) {
        // A bucket of one or two points is handed out as those points.
        if (raw && (!narrow || last - first < 2)) {
            for (qint64 i = first; i <= last; ++i)
                if (rawSample(i, column, magnitude, &s))
                    visit(s);
        } else if (envelopeSample(level, b, column, magnitude, &s)) {
            visit(s);
        }
        return;
    }
    const Level& below = m_levels[level - 1];
    const qint64 c0 = b << kFanShift;
    // Checking the first child is enough: buckets are dropped 256 at a time, a multiple of 8, so
    // the children of one bucket go together.
    if (narrow || c0 < below.keys.begin()) {
        if (envelopeSample(level, b, column, magnitude, &s))
            visit(s);
        return;
    }
    const qint64 c1 = std::min(c0 + (qint64(1) << kFanShift), below.keys.end());
    for (qint64 c = c0; c < c1; ++c)
        walkBucket(level - 1, c, column, magnitude, k0, k1, resolution, visit);
}

// Counts whole chunks, including the unfilled part of the last one.
qint64 EnvelopeStore::memoryBytes() const {
    qint64 bytes = m_keys.bytes();
    for (const auto& column : m_values)
        bytes += column.bytes();
    for (const Level& level : m_levels) {
        bytes += level.keys.bytes();
        for (const auto& column : level.values)
            bytes += column.bytes();
    }
    return bytes;
}

} // namespace lucivolt
