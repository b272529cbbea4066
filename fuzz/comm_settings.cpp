// SPDX-License-Identifier: GPL-3.0-or-later
// Reading comm.set: any file content gives a port and a rate that are either not saved (0) or
// positive values of their field.

#include "settings/comm_settings_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString path = commSettingsPath(dir.path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const CommSettings settings = readCommSettings(path);
    if (settings.port < 0 || settings.rate < 0)
        std::abort();
    // Not saved is never followed by a saved rate.
    if (settings.port == 0 && settings.rate != 0)
        std::abort();
    return 0;
}
