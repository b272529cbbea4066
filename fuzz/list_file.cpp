// SPDX-License-Identifier: GPL-3.0-or-later
// The list-file import: any bytes give a read that keeps its promises, and the listing and the
// fill step run on whatever it read without failing.

#include "module/serial_number_list.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ListFileRead read =
        readListFile(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (read.entries.size() > 128)
        std::abort();
    if (!read.count && !read.entries.isEmpty())
        std::abort();
    if (read.complete && read.count && *read.count >= 0 && read.entries.size() != *read.count)
        std::abort();

    if (read.count)
        (void)importCountLine(*read.count);
    SnFileLinesArray lines{};
    for (qsizetype i = 0; i < read.entries.size(); ++i) {
        (void)importEntryLine(int(i + 1), read.entries[i]);
        (void)serialNumberFields(read.entries[i]);
        lines[size_t(i + 1)] = read.entries[i];
    }
    for (const char* cursor : {"1", "0", "2.5", "128", "129", "-1", "x"}) {
        const FillFields fill = fillFields(lines, QString::fromLatin1(cursor));
        if (fill.fields.size() > 8)
            std::abort();
    }
    return 0;
}
