// SPDX-License-Identifier: GPL-3.0-or-later
// Serial numbers end to end: the real window and serial port against two module simulators,
// clicked and typed in the sensor operations window.

#include "form/form.h"
#include "message_texts.h"
#include "sensors/sensor_operations_window.h"
#include "sensors/serial_number_tables.h"
#include "simulator_beside_window.h"
#include "window_rig.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace SerialNumberText;

namespace {

void click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSerialNumbersSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(first_.start({"--address", "1", "--baud", "19200"}));
        QVERIFY(second_.start({"--address", "1", "--baud", "19200", "--empty"}));
        second_.mapPort(5);
    }

    // Read all 24 from one module, save, import, write them into a module whose positions are
    // empty, read them back and save again: the two files are the same, byte for byte.
    void losslessRoundTrip() {
        RealPortWindow tool(first_.directory());
        Form& f = tool.form();
        f.show();
        SensorOperationsWindow& operations = tool.window.openSensorOperations();
        QVERIFY(QTest::qWaitForWindowExposed(&operations));
        QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");
        QVERIFY(operations.isAncestorOf(f.cmdReadSNAll));

        typeInto(f.txtDataLength, "24");
        click(f.cmdReadSNAll);
        QCOMPARE(f.Timer6->interval(), 1000);
        // Each tick reads the next sensor; its reply comes long before the next tick would.
        for (int i = 1; i <= 24; ++i) {
            QVERIFY(tickNow(f.Timer6));
            QTRY_VERIFY(!tool.window.serialNumbers().SnTable[size_t(i)].isEmpty());
        }
        QVERIFY(tool.dialogs.texts().isEmpty());
        QVERIFY(tickNow(f.Timer6)); // past the limit: the read ends
        QCOMPARE(tool.dialogs.texts(), QStringList{kReadDone});
        QCOMPARE(f.txtSensorid2->text(), QStringLiteral("24"));
        QCOMPARE(f.Timer6->interval(), 0);
        for (int i = 1; i <= 24; ++i)
            QVERIFY2(tool.window.serialNumbers().SnTable[size_t(i)].startsWith(
                         QStringLiteral("28 %1 6B 1D 4E 0A 00 ").arg(i, 2, 16, QChar(u'0')).toUpper()),
                     qPrintable(tool.window.serialNumbers().SnTable[size_t(i)]));
        QCOMPARE(operations.observationView()->toPlainText().count(u'\n'), 24);

        const std::array<QString, 65> fromFirst = tool.window.serialNumbers().SnTable;
        const QString firstList = first_.programDirectory.filePath("first.txt");
        tool.dialogs.fileAnswers << first_.programDirectory.filePath("first");
        click(f.cmdSaveSn);
        const QByteArray saved = readFile(firstList);
        QVERIFY(saved.startsWith("24\r\n\"28 01 6B 1D 4E 0A 00 "));
        QCOMPARE(saved.count("\r\n"), 25);

        // Over to the second module, chosen in the port box with the keyboard.
        f.Combo1->setFocus();
        QTest::keyClick(f.Combo1, Qt::Key_Down);
        QCOMPARE(f.Combo1->currentText(), QStringLiteral("COM5"));
        QVERIFY(tool.link.portOpen());
        typeInto(f.txtSensorid2, "1");
        click(f.cmdReadSensorID);
        QTRY_VERIFY(tool.window.serialNumbers().SnTable[1] == QStringLiteral("FF FF FF FF FF FF FF FF"));

        tool.dialogs.fileAnswers << firstList;
        click(f.cmdOpenFile);
        QCOMPARE(tool.window.serialNumbers().ChennelNum, qint16(24));
        click(f.cmdFirst);
        QTRY_VERIFY(operations.observationView()->toPlainText().contains(
            QStringLiteral("成功将编号为:1的传感器序列号写为：28 01 6B 1D 4E 0A 00 ")));
        for (int i = 2; i <= 24; ++i) {
            click(f.cmdWriteNext);
            QTRY_VERIFY(operations.observationView()->toPlainText().contains(
                QStringLiteral("成功将编号为:%1的传感器序列号写为：28 %2 6B")
                    .arg(i)
                    .arg(i, 2, 16, QChar(u'0'))
                    .toUpper()));
        }
        QVERIFY(tool.dialogs.texts().endsWith(kReadDone)); // no other message on the way

        // Read back one by one, then save what came back.
        tool.window.serialNumbers().SnTable.fill(QString());
        typeInto(f.txtSensorid2, "1");
        for (int i = 1; i <= 24; ++i) {
            click(f.cmdReadSensorID);
            QTRY_COMPARE(tool.window.serialNumbers().SnTable[size_t(i)], fromFirst[size_t(i)]);
        }
        click(f.cmdReadSensorID); // past the limit: the counter comes back to 24
        QCOMPARE(f.txtSensorid2->text(), QStringLiteral("24"));
        tool.dialogs.fileAnswers << first_.programDirectory.filePath("second.txt");
        click(f.cmdSaveSn);
        QCOMPARE(readFile(first_.programDirectory.filePath("second.txt")), saved);
    }

private:
    SimulatorBesideWindow first_; // on COM4, which start-up opens
    SimulatorProcess second_;
};

QTEST_MAIN(TestSerialNumbersSimulator)
#include "tst_serial_numbers_simulator.moc"
