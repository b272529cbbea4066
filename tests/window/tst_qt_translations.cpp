// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own dialogs speak the window's Chinese whatever the system's language, and Qt's English
// stays, without harm, where its translations are missing.

#include "qt_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

class TestQtTranslations : public QObject {
    Q_OBJECT

private slots:
    // Without translations Qt's English stays, with them the buttons read Chinese. Both keep the
    // mnemonic marker, "&Open" and "打开(&O)".
    void dialogButtons_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("ok");
        QTest::newRow("translations missing") << false << "Cancel"
                                              << "&Open"
                                              << "OK";
        QTest::newRow("Qt's translations") << true << "取消"
                                           << "打开(&O)"
                                           << "确定";
    }
    void dialogButtons() {
        QFETCH(bool, present);
        QFETCH(QString, cancel);
        QFETCH(QString, open);
        QFETCH(QString, ok);
        // The system's language is English here, whatever the machine's.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QTemporaryDir empty;
        // For the missing case the folder is a freshly made empty temporary directory, so nothing
        // can be found there. Otherwise it is Qt's own translations path, which must then hold the
        // files.
        const QString folder = present ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : empty.path();
        QTranslator* translator = installQtTranslations(*qApp, folder);
        // A translator must come back exactly when the files are present. A failure names the
        // folder and the package that provides it.
        QVERIFY2(bool(translator) == present,
                 qPrintable(folder + " (scripts/setup installs qt6-translations-l10n)"));

        // Made and looked at, never run: no modal wait.
        QFileDialog files(nullptr, "打开记录");
        // Only the dialog Qt draws itself has a QDialogButtonBox child to inspect.
        files.setOption(QFileDialog::DontUseNativeDialog);
        // Open mode makes the accept button the Open one checked below.
        files.setAcceptMode(QFileDialog::AcceptOpen);
        auto* buttons = files.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), cancel);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), open);

        QMessageBox message(QMessageBox::NoIcon, "系统提示", "串口设置保存成功",
                            QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(message.button(QMessageBox::Ok)->text(), ok);
        QCOMPARE(message.button(QMessageBox::Cancel)->text(), cancel);

        // The translator is removed and freed so the next row starts with no Qt translation
        // installed.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"
