#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace lucivolt {

// A store of points that a plot can draw at any zoom in time that follows the screen, not the
// number of points. Each point has a key (double: voltage, elapsed hours) and a fixed number of
// values (the plotted quantities, kept as float: ample for drawing and for a four-digit
// readout; the data files hold the exact numbers).
//
// Besides the raw points the store keeps min/max envelopes of each value column: per bucket of
// 16 consecutive points, and per bucket of 8 buckets of the level below, up to one bucket that
// covers everything. Each envelope also keeps its key span and the smallest non-zero magnitude,
// for logarithmic axes. They are updated as points are appended (a few dozen operations per
// point).
//
// Memory stays bounded however long a run lasts: beyond `rawCap` points, the oldest raw points
// are dropped (in chunks of 4096) and live on only in the envelopes, the finest of which (16
// points) go with them; beyond `bucketCap` buckets on one coarser level, that level's oldest
// buckets are dropped too and the next coarser level stands for them. Indexes keep counting
// from the first point ever appended. A point then takes 38 bytes while it is held raw (32 for
// the key and six values, 6 for its envelopes) and under one byte after.
class EnvelopeStore {
public:
    static constexpr int kBucketShift = 4; // 16 points per finest bucket
    static constexpr int kFanShift = 3;    // 8 buckets per coarser bucket
    static constexpr qint64 kRawChunk = 4096;

    explicit EnvelopeStore(int columns);

    int columnCount() const { return m_columns; }
    // Empties the store; its generation counts the clears, so that a drawing of the old points
    // is not taken for one of the new.
    void clear();
    quint64 generation() const { return m_generation; }
    // The caps (see above); both at least one chunk. Defaults: 2,000,000 points, and 1,500,000
    // buckets on each level coarser than the finest.
    void setRawCap(qint64 points);
    void setBucketCap(qint64 buckets);
    qint64 rawCap() const { return m_rawCap; }

    // Appends a point; `values` holds one value per column. A point with a non-finite key is
    // ignored; non-finite values are kept but take no part in envelopes or ranges.
    void append(double key, std::span<const double> values);

    // Points appended since the last clear.
    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The index of the oldest point still held raw (0 until the raw cap is reached).
    qint64 firstRaw() const { return m_keys.begin(); }
    // A raw point; `i` from firstRaw() to size() - 1.
    double key(qint64 i) const { return m_keys[i]; }
    double value(qint64 i, int column) const { return m_values[column][i]; }

    struct Range {
        double lo = 0, hi = 0;
        bool empty = true;
    };
    // The range of all keys appended (with `positive`, of the keys above zero, for a
    // logarithmic key axis), and of one column's values (exact, not rounded to float). With
    // `magnitude`, the range of the non-zero magnitudes |v|.
    Range keyRange(bool positive = false) const;
    Range valueRange(int column, bool magnitude) const;

    // What the walk hands out: a raw point (index >= 0, key0 == key1, lo == hi) or the envelope
    // of many points (index -1, their key span and value span).
    struct Sample {
        double key0, key1;
        double lo, hi;
        qint64 index;
    };
    // Walks one column in index order and hands out what it takes to draw it between keys k0
    // and k1 at `resolution` keys per pixel column: envelopes no wider than that resolution,
    // raw points where buckets are wider, and for each stretch off that key window only its
    // first and last point (raw, or the envelope where the points are gone), so that lines
    // leaving the window keep their direction. With `magnitude`, values are |v| and zeros
    // are left out. The cost follows the number of pixel columns (a few envelopes each), as
    // long as keys grow with the index; data that turn back (a sweep back to its start) are
    // walked correctly, at a cost that grows with the number of turns.
    void walk(int column, bool magnitude, double k0, double k1, double resolution,
              const std::function<void(const Sample&)>& visit) const;

    // Bytes held by points and envelopes.
    qint64 memoryBytes() const;

private:
    template <class T, qint64 Chunk> class Chunked {
    public:
        qint64 begin() const { return m_first; }
        qint64 end() const { return m_end; }
        T& operator[](qint64 i) { return m_chunks[(i - m_first) / Chunk][i % Chunk]; }
        const T& operator[](qint64 i) const { return m_chunks[(i - m_first) / Chunk][i % Chunk]; }
        void push_back(const T& v) {
            if (m_end - m_first == static_cast<qint64>(m_chunks.size()) * Chunk)
                m_chunks.emplace_back(new T[Chunk]);
            (*this)[m_end++] = v;
        }
        void dropFront() {
            m_chunks.erase(m_chunks.begin());
            m_first += Chunk;
        }
        void clear() {
            m_chunks.clear();
            m_first = m_end = 0;
        }
        qint64 bytes() const { return static_cast<qint64>(m_chunks.size()) * Chunk * sizeof(T); }

    private:
        std::vector<std::unique_ptr<T[]>> m_chunks;
        qint64 m_first = 0, m_end = 0;
    };

    static constexpr qint64 kBucketChunk = 256;
    struct KeySpan {
        double lo, hi;
    };
    struct Envelope {
        float lo, hi; // value span; lo > hi when the bucket holds no finite value
        float alo;    // smallest non-zero magnitude; +inf when there is none
        float ahi() const { return std::max(std::abs(lo), std::abs(hi)); }
    };
    struct Level {
        Chunked<KeySpan, kBucketChunk> keys;
        std::vector<Chunked<Envelope, kBucketChunk>> values;
    };
    struct Bounds {
        double lo, hi, alo, ahi;
    };

    static qint64 span(int level) { return qint64(1) << (kBucketShift + kFanShift * level); }
    void addLevel();
    void walkBucket(int level, qint64 b, int column, bool magnitude, double k0, double k1,
                    double resolution, const std::function<void(const Sample&)>& visit) const;
    bool rawSample(qint64 i, int column, bool magnitude, Sample* out) const;
    bool envelopeSample(int level, qint64 b, int column, bool magnitude, Sample* out) const;

    int m_columns;
    quint64 m_generation = 0;
    qint64 m_size = 0;
    qint64 m_rawCap = 2'000'000;
    qint64 m_bucketCap = 1'500'000;
    Chunked<double, kRawChunk> m_keys;
    std::vector<Chunked<float, kRawChunk>> m_values;
    std::vector<Level> m_levels;
    double m_kmin = 0, m_kmax = 0;
    double m_kpos = 0; // the smallest key above zero; +inf when there is none
    std::vector<Bounds> m_bounds;
};

} // namespace lucivolt
