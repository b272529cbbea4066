// SPDX-License-Identifier: GPL-3.0-or-later
// Reading comm.set: any file content gives a port and a rate that are either not saved (0) or
// positive values of their field.

#include "input_file.h"
#include "settings/comm_settings_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputFile input(QStringLiteral("comm.set"));
    const CommSettings settings = readCommSettings(input.write(data, size));
    if (settings.port < 0 || settings.rate < 0)
        std::abort();
    // Not saved is never followed by a saved rate.
    if (settings.port == 0 && settings.rate != 0)
        std::abort();
    return 0;
}
