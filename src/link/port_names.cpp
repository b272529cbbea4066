#include "link/port_names.h"

#include <QtGlobal>

QString portDevice(int portNumber) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    const QString mapped = qEnvironmentVariable(qPrintable(QStringLiteral("KR7300_COM%1").arg(portNumber)));
    if (!mapped.isEmpty())
        return mapped;
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}
