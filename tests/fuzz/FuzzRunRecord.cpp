// The run-record reader on any file content: it gives a record or fails with a Failure; a record
// it gives names only files in its own folder, and reads back unchanged once written.
#include "core/Errors.h"
#include "files/RunRecord.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    lucivolt::RunRecord record;
    try {
        record = lucivolt::RunRecord::fromJson(bytes);
    } catch (const lucivolt::Failure&) {
        return 0;
    }
    for (const lucivolt::RunRecord::DataFile& f : record.data_files)
        if (f.name.contains(u'/') || f.name.contains(u'\\') || f.name == QLatin1String(".."))
            std::abort();
    lucivolt::RunRecord again;
    try {
        again = lucivolt::RunRecord::fromJson(record.toJson());
    } catch (const lucivolt::Failure&) {
        std::abort();
    }
    if (again.data_files != record.data_files || again.state != record.state ||
        again.kind != record.kind)
        std::abort();
    return 0;
}
