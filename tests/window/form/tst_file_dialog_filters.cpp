// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs' filter texts ("description|pattern|...") as Qt's name filters.

#include "form/dialogs.h"

#include <QTest>

class TestFileDialogFilters : public QObject {
    Q_OBJECT

private slots:
    // Each description|pattern pair becomes one name filter. Patterns split on ';' are joined with
    // spaces, and *.* becomes *. A description that already holds its pattern in ASCII brackets is
    // kept as it is, and a description with no pattern gives no filter.
    void nameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("save") << "txt|*.txt" << QStringList{"txt (*.txt)"};
        QTest::newRow("open, patterns named once") << "序列号文件 (*.txt)|*.txt|所有文件（*）|*.*"
                                                   << QStringList{"序列号文件 (*.txt)", "所有文件（*） (*)"};
        QTest::newRow("several patterns") << "lists|*.txt;*.csv" << QStringList{"lists (*.txt *.csv)"};
        QTest::newRow("description without pattern") << "only" << QStringList{};
    }
    void nameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(qtNameFilters(filter), expected);
    }
};

QTEST_MAIN(TestFileDialogFilters)
#include "tst_file_dialog_filters.moc"
