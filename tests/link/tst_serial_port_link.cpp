// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/port_names.h"
#include "link/qserial_port_link.h"
#include "pty_peer.h"

#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

// The real serial link against a pseudo-terminal standing in for the module's line.
class TestSerialPortLink : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void portNumbersMapToDevices();
    void bytesGoOutUnchanged();
    void oneReceiveEventAtTheThreshold();
    void lookRaisesNoEventInsideIt();
    void floodArrivesWholeAndInOrder_data();
    void floodArrivesWholeAndInOrder();
    void staleInputIsClearedOnOpen();
    void peerGoneClosesThePortWithFewEvents();
    void readErrorsThePortSurvives_data();
    void readErrorsThePortSurvives();
    void missingDeviceDoesNotOpen();
    void settingsAreCheckedAndApplied();

private:
    QByteArray readPeer(int count);
    void writePeer(const QByteArray& bytes);

    std::unique_ptr<PtyPeer> peer_;
    QString device_;
};

void TestSerialPortLink::init() {
    peer_ = std::make_unique<PtyPeer>(4);
    if (!peer_->opened())
        QSKIP("no pseudo-terminal here");
    device_ = peer_->device();
}

void TestSerialPortLink::cleanup() {
    peer_.reset();
}

QByteArray TestSerialPortLink::readPeer(int count) {
    return peer_->read(count);
}

void TestSerialPortLink::writePeer(const QByteArray& bytes) {
    QVERIFY(peer_->write(bytes));
}

void TestSerialPortLink::portNumbersMapToDevices() {
    QCOMPARE(portDevice(4), device_);
    qunsetenv("KR7300_COM7");
    QCOMPARE(portDevice(7), QString("/dev/ttyS6"));
    qputenv("KR7300_COM7", "/dev/ttyUSB0");
    QCOMPARE(portDevice(7), QString("/dev/ttyUSB0"));
    qunsetenv("KR7300_COM7");
}

void TestSerialPortLink::bytesGoOutUnchanged() {
    QSerialPortLink link;
    QVERIFY(link.setCommPort(4));
    QVERIFY(link.setSettings("19200,N,8,1"));
    QVERIFY(link.setPortOpen(true));
    QVERIFY(!link.setCommPort(5)); // not while open
    QCOMPARE(link.commPort(), qint16(4));
    // Every byte value, line-discipline and flow-control characters included.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QVERIFY(link.output(all));
    QCOMPARE(readPeer(all.size()), all);
    QVERIFY(link.setPortOpen(false));
    QVERIFY(!link.portOpen());
    QVERIFY(!link.output("x"));
}

void TestSerialPortLink::oneReceiveEventAtTheThreshold() {
    QSerialPortLink link;
    link.setCommPort(4);
    QVERIFY(link.setPortOpen(true));
    int events = 0;
    connect(&link, &SerialLink::onComm, this, [&] {
        ++events;
        QCOMPARE(link.commEvent(), SerialLink::kEventReceive);
    });
    link.setRThreshold(11);
    writePeer(QByteArray::fromHex("010306"));
    writePeer(QByteArray::fromHex("09C4FF38"));
    QTest::qWait(100);
    QCOMPARE(events, 0); // below the threshold: no event
    // A look at what waits (in the driver, below its byte count) takes nothing and raises nothing.
    QCOMPARE(link.waitingInput(), QByteArray::fromHex("01030609C4FF38"));
    QCOMPARE(link.waitingInput(), QByteArray::fromHex("01030609C4FF38"));
    QTest::qWait(100);
    QCOMPARE(events, 0);
    writePeer(QByteArray::fromHex("FFFF6054"));
    QTRY_COMPARE(events, 1);
    QCOMPARE(link.input(), QByteArray::fromHex("010306") + QByteArray::fromHex("09C4FF38FFFF6054"));
    QTest::qWait(100);
    QCOMPARE(events, 1);
    QCOMPARE(link.input(), QByteArray());
    QCOMPARE(link.waitingInput(), QByteArray());
    // Threshold 0: no receive events at all.
    link.setRThreshold(0);
    writePeer("abcdefghijklmnop");
    QTest::qWait(100);
    QCOMPARE(events, 1);
    link.setInBufferCount(0);
    QCOMPARE(link.input(), QByteArray());
}

// A whole reply in the driver that the event loop has not yet seen: a look finds it and raises no
// event inside itself, whoever looked; the event follows from the event loop, as the arrival's
// would have, unless what waited has been discarded meanwhile.
void TestSerialPortLink::lookRaisesNoEventInsideIt() {
    QSerialPortLink link;
    link.setCommPort(4);
    QVERIFY(link.setPortOpen(true));
    int events = 0;
    connect(&link, &SerialLink::onComm, this, [&] { ++events; });
    link.setRThreshold(11);
    const QByteArray reply = QByteArray::fromHex("01030609C4FF38FFFF6054");

    writePeer(reply);
    QThread::msleep(100); // through the terminal, with no event handled
    QCOMPARE(link.waitingInput(), reply);
    QCOMPARE(events, 0);
    QTRY_COMPARE(events, 1);
    QCOMPARE(link.input(), reply);

    writePeer(reply);
    QThread::msleep(100);
    QCOMPARE(link.waitingInput(), reply);
    link.setInBufferCount(0);
    QTest::qWait(100);
    QCOMPARE(events, 1);
    QCOMPARE(link.input(), QByteArray());
}

void TestSerialPortLink::floodArrivesWholeAndInOrder_data() {
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("bytes");
    // The link keeps a bounded read buffer: what does not fit waits in the driver, so a line
    // that sends far more than any reply, read at each event or only now and then, loses nothing.
    QTest::newRow("read at every event") << 1 << 200 * 1024;
    QTest::newRow("read at a high threshold") << 53 << 100 * 1024;
    QTest::newRow("threshold above what the driver counts") << 300 << 100 * 1024;
    QTest::newRow("no events, read now and then") << 0 << 100 * 1024;
}

void TestSerialPortLink::floodArrivesWholeAndInOrder() {
    QFETCH(int, threshold);
    QFETCH(int, bytes);
    QSerialPortLink link;
    link.setCommPort(4);
    QVERIFY(link.setPortOpen(true));
    link.setRThreshold(threshold);
    QByteArray received;
    connect(&link, &SerialLink::onComm, this, [&] { received += link.input(); });
    QByteArray sent(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        sent[i] = char((i * 7 + i / 251) & 0xFF);
#ifdef Q_OS_UNIX
    qsizetype written = 0;
    QDeadlineTimer deadline(20000);
    while (received.size() < sent.size() && !deadline.hasExpired()) {
        // The terminal takes a few KiB at a time; the rest goes as the link reads.
        const ssize_t n = written < sent.size() ? ::write(peer_->masterFd(), sent.constData() + written,
                                                          size_t(sent.size() - written))
                                                : 0;
        if (n > 0)
            written += n;
        // A tail shorter than the threshold raises no event: once all is sent, a threshold of
        // 1 must bring out what waits, in the link or still in the driver.
        if (written == sent.size() && threshold > 1)
            link.setRThreshold(1);
        QTest::qWait(2);
        // Without events, read only once the line is stalled: the link's buffer and the
        // terminal's are full.
        if (threshold == 0 && n <= 0)
            received += link.input();
    }
#endif
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
}

void TestSerialPortLink::staleInputIsClearedOnOpen() {
    writePeer("stale bytes from before");
    QTest::qWait(50);
    QSerialPortLink link;
    link.setCommPort(4);
    QVERIFY(link.setPortOpen(true));
    QTest::qWait(100);
    QCOMPARE(link.input(), QByteArray());
}

void TestSerialPortLink::peerGoneClosesThePortWithFewEvents() {
    QSerialPortLink link;
    link.setCommPort(4);
    link.setRThreshold(1);
    QVERIFY(link.setPortOpen(true));
    QList<int> events;
    connect(&link, &SerialLink::onComm, this, [&] { events << link.commEvent(); });
#ifdef Q_OS_UNIX
    peer_->closeBoth();
#endif
    QTRY_VERIFY(!link.portOpen());
    QTest::qWait(300);
    QVERIFY2(events.size() >= 1 && events.size() <= 3, qPrintable(QString::number(events.size())));
    QVERIFY(!events.contains(SerialLink::kEventReceive));
    QCOMPARE(events.last(), SerialLink::kEventLinkLost);
    QVERIFY(!link.errorText().isEmpty());
    QVERIFY(!link.output("x"));
}

void TestSerialPortLink::readErrorsThePortSurvives_data() {
    QTest::addColumn<int>("threshold");
    // At a threshold the driver wakes the port at a byte count: a read that finds nothing is
    // EAGAIN, after which Qt stops reading. Without one a read that finds nothing returns 0,
    // reported with whatever errno an earlier call left.
    QTest::newRow("threshold armed") << 1;
    QTest::newRow("no threshold") << 0;
}

void TestSerialPortLink::readErrorsThePortSurvives() {
#ifdef Q_OS_UNIX
    QFETCH(int, threshold);
    // A second reader on the terminal, woken before the link, takes every byte first: the link
    // wakes to find nothing, as when a flush comes between its wake-up and its read.
    const int thief = ::open(device_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(thief >= 0);
    QSocketNotifier stealing(thief, QSocketNotifier::Read);
    int stolen = 0;
    connect(&stealing, &QSocketNotifier::activated, this, [&] {
        char buffer[256];
        const ssize_t n = ::read(thief, buffer, sizeof buffer);
        stolen += int(std::max<ssize_t>(n, 0));
    });

    QSerialPortLink link;
    link.setCommPort(4);
    QVERIFY(link.setPortOpen(true));
    link.setRThreshold(threshold);
    QList<int> events;
    connect(&link, &SerialLink::onComm, this, [&] { events << link.commEvent(); });
    QTimer noise;
    connect(&noise, &QTimer::timeout, this, [&] { writePeer("\x55"); });
    noise.start(2);

    // Going on longer than the link lets errors pass unreported: said once, the port kept.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("COM4 .* keeps failing: .+"));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(SerialLink::kEventPortFailing), 10000);
    noise.stop();
    QVERIFY(stolen > 0);
    QVERIFY(link.portOpen());
    QVERIFY(!events.contains(SerialLink::kEventLinkLost));
    QVERIFY(!link.errorText().isEmpty());
    QVERIFY2(events.count(SerialLink::kEventPortFailing) <= 2, qPrintable(QString::number(events.size())));

    // The reader gone, the link reads again.
    stealing.setEnabled(false);
    ::close(thief);
    link.setRThreshold(1);
    link.input();
    events.clear();
    writePeer("after");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += link.input()).endsWith("after"), 5000);
    QVERIFY(link.portOpen());
    QVERIFY(!events.contains(SerialLink::kEventLinkLost));
#endif
}

void TestSerialPortLink::missingDeviceDoesNotOpen() {
    qputenv("KR7300_COM5", "/nonexistent/tty");
    QSerialPortLink link;
    link.setCommPort(5);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("COM5 \\(/nonexistent/tty\\) cannot be opened: .+"));
    QVERIFY(!link.setPortOpen(true));
    QVERIFY(!link.portOpen());
    // The system's reason is kept until the next open succeeds.
    QVERIFY(!link.errorText().isEmpty());
    qunsetenv("KR7300_COM5");
    link.setCommPort(4);
    QVERIFY(link.setPortOpen(true));
    QCOMPARE(link.errorText(), QString());
}

void TestSerialPortLink::settingsAreCheckedAndApplied() {
    QSerialPortLink link;
    // Blanks are ASCII ones only, digits ASCII digits only, and every field is whole.
    for (const char* bad : {"", "fast,N,8,1", "0,N,8,1", "-5,N,8,1", "9600,X,8,1", "9600,N,9,1", "9600",
                            "1234567890,N,8,1", "9600,N,8,1.", "9600,N,8,1 .5", "9600,N,8,", "9600,NE,8,1",
                            "9600\u00a0,N,8,1", "\u0669600,N,8,1", "9600,N,8,1,"})
        QVERIFY2(!link.setSettings(QString::fromUtf8(bad)), bad);
    for (const char* good : {" 115200 ,\te, 7 ,\v1.5\r\n", "9600,s,5,2", "123456789,N,8,1"})
        QVERIFY2(link.setSettings(QString::fromUtf8(good)), good);
    QVERIFY(link.setSettings("38400,N,8,1"));
    link.setCommPort(4);
    QVERIFY(link.setPortOpen(true));
#ifdef Q_OS_UNIX
    termios line{};
    QCOMPARE(::tcgetattr(peer_->slaveFd(), &line), 0);
    QCOMPARE(::cfgetospeed(&line), speed_t(B38400));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(!(line.c_cflag & PARENB));
    QVERIFY(!(line.c_cflag & CSTOPB));
#endif
    QVERIFY(link.setSettings("9600,N,8,1")); // applied to the open port at once
#ifdef Q_OS_UNIX
    QCOMPARE(::tcgetattr(peer_->slaveFd(), &line), 0);
    QCOMPARE(::cfgetospeed(&line), speed_t(B9600));
#endif
}

QTEST_GUILESS_MAIN(TestSerialPortLink)
#include "tst_serial_port_link.moc"
