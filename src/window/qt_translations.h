// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own words in the window (the file dialogs' and message boxes' buttons: "Cancel", "Open",
// the columns of a file list) in Chinese like the window's own, whatever the system's language:
// Qt's translation catalogue from `directory`, Qt's own translations folder unless given. The
// translator installed, a child of `application`; none when the catalogue is not there or cannot
// be read: Qt's English words stay.
QTranslator* installQtTranslations(QCoreApplication& application, const QString& directory = {});
