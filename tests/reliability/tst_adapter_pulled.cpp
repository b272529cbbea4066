// SPDX-License-Identifier: GPL-3.0-or-later
// The adapter pulled while polling: the simulator behind COM4 is killed outright. The port must
// close with a handful of events, the next query must say the port cannot be used and the
// cyclic poll must wait; once the simulator is back at the same path and COM4 is chosen again
// in the port box, the polls must resume by themselves.
// The same during automatic serial-number writing: the writing goes on to its end without the
// port, and what the module heard, before the pull and after it is back, is exactly the frames
// of the entries written.

#include "exchange/request_frames.h"
#include "form/form.h"
#include "message_texts.h"
#include "sensors/sensor_operations_window.h"
#include "sensors/serial_number_tables.h"
#include "simulator_beside_window.h"
#include "test_bytes.h"
#include "tick_now.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kPortUnusable = QStringLiteral("打开串口出错，请确定串口是否已被占用");

// Chooses an entry of a combo box as a person does: open the list, click the entry.
void chooseEntry(QComboBox* box, const QString& text) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F4); // opens the list, like a click on the arrow
    QAbstractItemView* list = box->view();
    QTRY_VERIFY(list->isVisible());
    const QModelIndex entry = list->model()->index(box->findText(text), 0);
    list->scrollTo(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
}

// The requests the simulator heard, from its log; any bytes it threw away count as a fault.
QStringList heardRequests(const QByteArray& log) {
    static const QRegularExpression rx(QStringLiteral(R"(\] rx ([0-9A-F ]+?)(  \(.*)?$)"));
    QStringList heard;
    for (const QByteArray& raw : log.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (line.contains(QLatin1String("discarded")) || line.contains(QLatin1String("skipped")))
            heard << QStringLiteral("threw away: ") + line;
        if (const QRegularExpressionMatch match = rx.match(line); match.hasMatch())
            heard << match.captured(1);
    }
    return heard;
}

// Entry k of the list written below: the module at address 1, position k.
SerialNumberBytes entrySerial(int k) {
    return {0x28, quint8(k), 0x6B, 0x1D, 0x4E, 0x0A, 0x00, 0xC5};
}

// "28 01 6B 1D 4E 0A 00 C5"
QString entryText(int k) {
    const SerialNumberBytes serial = entrySerial(k);
    return hexText(QByteArrayView(reinterpret_cast<const char*>(serial.data()), qsizetype(serial.size())));
}

QString writeFrameText(int k) {
    return hexText(serialNumberWriteFrame(1, quint8(k), entrySerial(k)).bytes);
}

QString writtenLine(int k) {
    return QStringLiteral("成功将编号为:%1的传感器序列号写为：%2 ").arg(k).arg(entryText(k));
}

} // namespace

class TestAdapterPulled : public QObject {
    Q_OBJECT

private slots:
    void pollsWaitAndResumeOnceThePortIsChosenAgain();
    void automaticWritingGoesOnWithoutThePort();
};

void TestAdapterPulled::pollsWaitAndResumeOnceThePortIsChosenAgain() {
    if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    SimulatorBesideWindow adapter;
    const QString path = adapter.programDirectory.filePath("COM4");
    const QStringList options{"--address",   "1",      "--sensors", "2",      "--temps",
                              "21.50,-3.25", "--baud", "19200",     "--link", path};
    QVERIFY(adapter.start(options));
    qputenv("KR7300_COM4", QFile::encodeName(path)); // a name that stays when it is plugged in again
    SimulatorProcess pluggedInAgain;

    RealPortWindow tool(adapter.directory());
    Form& form = tool.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");

    int events = 0;
    QObject::connect(&tool.link, &SerialLink::onComm, &form, [&] { ++events; });
    form.txtDataLength->setText("2");
    form.txtTimerSet->setText("50");
    QTest::mouseClick(form.cmdOneM, Qt::LeftButton);
    QTRY_VERIFY(form.lblCounter->text().toInt() >= 10);
    QTRY_COMPARE(form.txtValue[1]->text(), QStringLiteral("-3.25"));

    // Pulled: no goodbye from the other end.
    adapter.simulator.process.kill();
    QVERIFY(adapter.simulator.process.waitForFinished(5000));
    const int eventsBefore = events;
    QTRY_VERIFY(!tool.link.portOpen());
    QTRY_COMPARE(tool.dialogs.texts(), QStringList{kPortUnusable});
    QVERIFY(!form.state.PortReady);
    QCOMPARE(form.frontStatusImage(), form.imgNotConnected);
    // Ticks go on but wait: no poll, no message, no event.
    const QString waitingAt = form.lblCounter->text();
    QTest::qWait(500);
    QCOMPARE(form.lblCounter->text(), waitingAt);
    QCOMPARE(tool.dialogs.texts(), QStringList{kPortUnusable});
    QVERIFY2(events - eventsBefore >= 1 && events - eventsBefore <= 3,
             qPrintable(QString("%1 events after the pull").arg(events - eventsBefore)));
    QVERIFY(form.Timer2->isTicking());

    // A single query by hand says the same.
    QTest::mouseClick(form.comDoOnce, Qt::LeftButton);
    QCOMPARE(tool.dialogs.texts(), (QStringList{kPortUnusable, kPortUnusable}));

    // Plugged in again at the same place, and the port chosen again.
    QVERIFY(pluggedInAgain.start(options));
    for (QLineEdit* box : form.txtValue)
        box->setText(QString());
    chooseEntry(form.Combo1, "COM4");
    QVERIFY(tool.link.portOpen());
    QVERIFY(form.state.PortReady);
    const int resumedFrom = form.lblCounter->text().toInt();
    QTRY_VERIFY(form.lblCounter->text().toInt() >= resumedFrom + 5);
    QTRY_COMPARE(form.txtValue[0]->text(), QStringLiteral("21.50"));
    QTRY_COMPARE(form.txtValue[1]->text(), QStringLiteral("-3.25"));
    QCOMPARE(tool.dialogs.texts().size(), 2);
    QTest::mouseClick(form.cmdStopOnce, Qt::LeftButton);
}

void TestAdapterPulled::automaticWritingGoesOnWithoutThePort() {
    using SerialNumberText::kWritingDone;
    if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    SimulatorBesideWindow adapter;
    const QString path = adapter.programDirectory.filePath("COM4");
    const QStringList options{"--address", "1", "--empty", "--baud", "19200", "--link", path, "--verbose"};
    QVERIFY(adapter.start(options, QProcess::SeparateChannels));
    qputenv("KR7300_COM4", QFile::encodeName(path)); // a name that stays when it is plugged in again
    SimulatorProcess pluggedInAgain;
    constexpr int kEntries = 4;
    {
        QFile list(adapter.programDirectory.filePath("list.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QByteArray::number(kEntries) + "\r\n");
        for (int k = 1; k <= kEntries; ++k)
            list.write('"' + entryText(k).toLatin1() + "\"\r\n");
    }

    RealPortWindow tool(adapter.directory());
    Form& form = tool.form();
    form.show();
    SensorOperationsWindow& operations = tool.window.openSensorOperations();
    QVERIFY(QTest::qWaitForWindowExposed(&operations));
    QVERIFY2(tool.link.portOpen(), "start-up did not open COM4");
    tool.dialogs.fileAnswers << adapter.programDirectory.filePath("list.txt");
    QTest::mouseClick(form.cmdOpenFile, Qt::LeftButton);
    QCOMPARE(tool.window.serialNumbers().ChennelNum, qint16(kEntries));

    // Pulled once the first entry is written. The 2 s timer is ticked by hand: what is tested is
    // what each tick does, not when it comes.
    QTest::mouseClick(form.cmdWriteAllSn, Qt::LeftButton);
    QCOMPARE(form.Timer3->interval(), 2000);
    QVERIFY(tickNow(form.Timer3));
    QTRY_VERIFY(form.TXTSN->toPlainText().contains(writtenLine(1)));
    adapter.simulator.process.kill();
    QVERIFY(adapter.simulator.process.waitForFinished(5000));
    QTRY_VERIFY(!tool.link.portOpen());
    QCOMPARE(heardRequests(adapter.simulator.process.readAllStandardError()), QStringList{writeFrameText(1)});

    // The writing goes on through the last entry, with the port closed, and says it has ended.
    for (int k = 2; k <= kEntries; ++k) {
        QVERIFY(tool.dialogs.messages.isEmpty());
        QVERIFY(tickNow(form.Timer3));
    }
    QCOMPARE(tool.dialogs.texts(), QStringList{kWritingDone});
    QCOMPARE(form.txtObjSensorid->text(), QString::number(kEntries));
    QCOMPARE(form.Timer3->interval(), 0);
    QCOMPARE(form.frontStatusImage(), form.imgNotConnected);
    QCOMPARE(form.TXTSN->toPlainText().count(QStringLiteral("成功将编号为")), 1);

    // Back, chosen again, and written again from the start: the module hears every entry once.
    QVERIFY(pluggedInAgain.start(options, QProcess::SeparateChannels));
    chooseEntry(form.Combo1, "COM4");
    QVERIFY(tool.link.portOpen());
    QTest::mouseClick(form.cmdWriteAllSn, Qt::LeftButton);
    for (int k = 1; k <= kEntries; ++k) {
        QVERIFY(tickNow(form.Timer3));
        // Its reply before the next tick, as 2 s leave it time to come; the first run wrote one.
        QTRY_COMPARE(form.TXTSN->toPlainText().count(QStringLiteral("成功将编号为")), 1 + k);
        QVERIFY(form.TXTSN->toPlainText().contains(writtenLine(k)));
    }
    QCOMPARE(tool.dialogs.texts(), (QStringList{kWritingDone, kWritingDone}));
    for (int k = 1; k <= kEntries; ++k)
        QVERIFY2(operations.observationView()->toPlainText().contains(writtenLine(k)),
                 qPrintable(writtenLine(k)));
    pluggedInAgain.stop();
    QStringList expected;
    for (int k = 1; k <= kEntries; ++k)
        expected << writeFrameText(k);
    QCOMPARE(heardRequests(pluggedInAgain.process.readAllStandardError()), expected);
}

QTEST_MAIN(TestAdapterPulled)
#include "tst_adapter_pulled.moc"
