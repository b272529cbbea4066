// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the window's icon as hicolor theme PNGs: OUTDIR/<n>x<n>/apps/kr7300d-tool.png.
#include "form/pictures.h"

#include <QDir>
#include <cstdio>

int main(int argc, char* argv[]) {
    // Exactly one argument, the output directory, is accepted; any other count is a usage error
    // with exit code 2.
    if (argc != 2) {
        std::fputs("usage: kr7300d-icon OUTDIR\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = out.filePath(folder + QStringLiteral("/kr7300d-tool.png"));
        // The folder is made relative to OUTDIR, and mkpath also succeeds when it already exists.
        // The first size that cannot be written ends the run with exit code 1, and the files
        // written for earlier sizes stay on disk.
        if (!out.mkpath(folder) || !windowIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "kr7300d-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
