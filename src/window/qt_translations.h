// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QCoreApplication;

// Qt's own words in the window (the file dialogs' and message boxes' buttons: "Cancel", "Open",
// the columns of a file list) in Chinese like the window's own, whatever the system's language:
// Qt's translation catalogue from `directory`, Qt's own translations folder unless given. False
// when it is not there or cannot be read: Qt's English words stay.
bool installQtTranslations(QCoreApplication& application, const QString& directory = {});
