// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace {
// Warnings from this file go under this category name, so a logging rule on that name can silence
// or show them.
Q_LOGGING_CATEGORY(lcTranslations, "kr7300.window.translations")
} // namespace

QTranslator* installQtTranslations(QCoreApplication& application, const QString& directory) {
    // An empty directory means Qt's own installed translations folder; a given one is used as it
    // stands.
    const QString folder =
        directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory;
    // The window's texts are simplified Chinese: so are Qt's, not the system's language.
    auto* translator = new QTranslator(&application);
    // Looks in `folder` for a file named from "qtbase", the "_" prefix and the Chinese (China)
    // locale, such as qtbase_zh_CN.qm.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        qCWarning(lcTranslations,
                  "Qt's Chinese translations (qtbase_zh_CN.qm) are not in %s: its dialogs "
                  "stay in English (Debian package qt6-translations-l10n)",
                  qPrintable(folder));
        // Deleted at once, not left as a child of the application; the caller gets null.
        delete translator;
        return nullptr;
    }
    // Installed only after a load that worked.
    QCoreApplication::installTranslator(translator);
    return translator;
}
