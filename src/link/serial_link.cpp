#include "serial_link.h"

QString settingsText(qint32 rate) {
    return QString::number(rate) + QStringLiteral(",N,8,1");
}
