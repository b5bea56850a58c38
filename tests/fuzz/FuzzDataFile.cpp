// The data-file reader on any file content: it never fails, every row it gives has all seven
// quantities (and a time for a lifetime file), and the figures of what it gives can be computed.
#include "analysis/IVFigures.h"
#include "analysis/PixelLifetime.h"
#include "files/DataFileReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const lucivolt::DataTable table = lucivolt::parseDataFile(bytes);
    for (const QVector<double>& column : table.series.columns)
        if (column.size() != table.rows())
            std::abort();
    if (table.kind == lucivolt::DataTable::Kind::Lifetime) {
        if (table.time_s.size() != table.rows())
            std::abort();
        lucivolt::PixelLifetime p;
        for (qsizetype k = 0; k < table.rows(); ++k)
            p.addRow(table.time_s[k], table.series.column(lucivolt::Quantity::Luminance)[k]);
        (void)p.figures();
    } else if (!table.time_s.isEmpty()) {
        std::abort();
    }
    (void)lucivolt::ivFigures(table.series, lucivolt::IVFigureSettings{1.0, 5.0, 0.04});
    return 0;
}
