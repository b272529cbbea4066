// The adapter pulled while polling: the simulator behind COM4 is killed outright. The port must
// close with a handful of events, the next query must say the port cannot be used and the
// cyclic poll must wait; once the simulator is back at the same path and COM4 is chosen again
// in the port box, the polls must resume by themselves.

#include "app/form.h"
#include "link/qserial_port_link.h"
#include "main_window.h"
#include "recording_dialogs.h"
#include "simulator_process.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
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

} // namespace

class TestAdapterPulled : public QObject {
    Q_OBJECT

private slots:
    void pollsWaitAndResumeOnceThePortIsChosenAgain();
};

void TestAdapterPulled::pollsWaitAndResumeOnceThePortIsChosenAgain() {
    if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir directory;
    const QString path = directory.filePath("COM4");
    const QStringList options{"--address",   "1",      "--sensors", "2",      "--temps",
                              "21.50,-3.25", "--baud", "19200",     "--link", path};
    auto simulator = std::make_unique<SimulatorProcess>();
    QVERIFY(simulator->start(options));
    qputenv("KR7300_COM4", QFile::encodeName(path));
    {
        QFile settings(directory.filePath("comm.set"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("4,19200\r\n");
    }

    QSerialPortLink link;
    RecordingDialogs dialogs;
    MainWindow window(directory.path(), link, dialogs);
    Form& form = window.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY2(link.portOpen(), "start-up did not open COM4");

    int events = 0;
    QObject::connect(&link, &SerialLink::onComm, &form, [&] { ++events; });
    form.txtDataLength->setText("2");
    form.txtTimerSet->setText("50");
    QTest::mouseClick(form.cmdOneM, Qt::LeftButton);
    QTRY_VERIFY(form.lblCounter->text().toInt() >= 10);
    QTRY_COMPARE(form.txtValue[1]->text(), QStringLiteral("-3.25"));

    // Pulled: no goodbye from the other end.
    simulator->process.kill();
    QVERIFY(simulator->process.waitForFinished(5000));
    const int eventsBefore = events;
    QTRY_VERIFY(!link.portOpen());
    QTRY_COMPARE(dialogs.texts(), QStringList{kPortUnusable});
    QVERIFY(!form.state.PortReady);
    QCOMPARE(form.frontStatusImage(), form.imgNotConnected);
    // Ticks go on but wait: no poll, no message, no event.
    const QString waitingAt = form.lblCounter->text();
    QTest::qWait(500);
    QCOMPARE(form.lblCounter->text(), waitingAt);
    QCOMPARE(dialogs.texts(), QStringList{kPortUnusable});
    QVERIFY2(events - eventsBefore >= 1 && events - eventsBefore <= 3,
             qPrintable(QString("%1 events after the pull").arg(events - eventsBefore)));
    QVERIFY(form.Timer2->isTicking());

    // A single query by hand says the same.
    QTest::mouseClick(form.comDoOnce, Qt::LeftButton);
    QCOMPARE(dialogs.texts(), (QStringList{kPortUnusable, kPortUnusable}));

    // Plugged in again at the same place, and the port chosen again.
    simulator = std::make_unique<SimulatorProcess>();
    QVERIFY(simulator->start(options));
    for (QLineEdit* box : form.txtValue)
        box->setText(QString());
    chooseEntry(form.Combo1, "COM4");
    QVERIFY(link.portOpen());
    QVERIFY(form.state.PortReady);
    const int resumedFrom = form.lblCounter->text().toInt();
    QTRY_VERIFY(form.lblCounter->text().toInt() >= resumedFrom + 5);
    QTRY_COMPARE(form.txtValue[0]->text(), QStringLiteral("21.50"));
    QTRY_COMPARE(form.txtValue[1]->text(), QStringLiteral("-3.25"));
    QCOMPARE(dialogs.texts().size(), 2);
    QTest::mouseClick(form.cmdStopOnce, Qt::LeftButton);
}

QTEST_MAIN(TestAdapterPulled)
#include "tst_adapter_pulled.moc"
