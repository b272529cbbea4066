// SPDX-License-Identifier: GPL-3.0-or-later
// kr7300d: the module from the command line.

#include "cli/invocation.h"
#include "cli/runner.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ParsedArguments parsed = parseInvocation(arguments);
    if (!parsed.invocation) {
        std::FILE* stream = parsed.status == ExitStatus::Ok ? stdout : stderr;
        std::fputs(parsed.text.toLocal8Bit().constData(), stream);
        return exitCode(parsed.status);
    }
    // A program with no windows needs no GLib main loop under Qt's: the plain one polls fewer
    // descriptors a pass, and a poll loop passes several times a request.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kr7300d"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KR7300_VERSION));
    // The program says what went wrong in its own words; the layers' logs are there on demand
    // (QT_LOGGING_RULES="kr7300.*=true").
    QLoggingCategory::setFilterRules(QStringLiteral("kr7300.*=false"));
    return runInvocation(*parsed.invocation, QCoreApplication::applicationDirPath());
}
