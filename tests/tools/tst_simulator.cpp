// SPDX-License-Identifier: GPL-3.0-or-later
// The module simulator seen from the tool's side of its pseudo-terminal.

#include "sim_harness.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Serial numbers the simulator starts with, and those of newly identified sensors.
const char* const kSerialAt1 = "28 01 6B 1D 4E 0A 00 CF";
const char* const kSerialAt10 = "28 0A 6B 1D 4E 0A 00 37";
const char* const kSerialAt64 = "28 40 6B 1D 4E 0A 00 8D";
const char* const kFirstNewSensor = "28 01 6B 1D 4E 0A 01 91";
const char* const kSecondNewSensor = "28 02 6B 1D 4E 0A 01 C8";

// Builds a reply frame from a body and an optional serial-number text. With the default empty
// serial the appended blank is left trailing, but hexBytes strips every blank before decoding, so
// the frame is the body alone plus its CRC.
QByteArray reply(const char* body, const char* serial = "") {
    return frame(QByteArray(body).append(' ').append(serial).constData());
}

// Replies come within a few character times; this is ample for "no reply".
constexpr int kSilenceMs = 150;

} // namespace

// Each test builds its own Simulator and Port on the stack, so nothing carries over between test
// functions or data rows. Port closes its descriptor when it goes out of scope.
class tst_Simulator : public QObject {
    Q_OBJECT

private:
    // Opens the tool's end only after the simulator has started, on the device path the simulator
    // reports. Returns false if either step fails, which the callers' QVERIFY turns into a failed
    // test.
    bool startSimulator(Simulator& sim, Port& port, const QStringList& arguments) {
        if (!sim.start(arguments))
            return false;
        return port.open(sim.device);
    }

private slots:
    void initTestCase() {
        // Fails every test, rather than skipping, when Simulator::program() is empty or not
        // executable, so a missing simulator build cannot pass unnoticed.
        if (Simulator::program().isEmpty() || !QFileInfo(Simulator::program()).isExecutable())
            QFAIL("KR7300_SIM does not name the built simulator");
    }

    void answersEachRequest_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");

        // Replies carry temperatures as hundredths in 16-bit words: 25.00 is 2500 = 09 C4, -2.00
        // is -200 = FF 38, and "none" reads FF FF.
        const QStringList three{"--temps", "25.00,-2.00,none", "--sensors", "3"};
        // This row writes its request and reply with the CRC bytes spelled out, which pins the CRC
        // itself. Later rows build their frames with frame() and reply().
        QTest::newRow("read holding registers")
            << three << hexBytes("01 03 00 00 00 03 05 CB") << hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54");
        // Reads four input registers from register 1. Register 1 is -2.00 and register 2 is the
        // "none" sensor. Registers 3 and 4 lie past the three attached sensors, so all three of
        // these read FF FF.
        QTest::newRow("read input registers past the attached sensors")
            << three << frame("01 04 00 01 00 04") << reply("01 04 08 FF 38 FF FF FF FF FF FF");
        // The temperature range ends where the words meet. 200.00 is 20000 = 4E 20, and -455.35 is
        // -45535, which wraps to 65536 - 45535 = 20001 = 4E 21. Likewise 0.01 gives 00 01 and
        // -0.02 gives FF FE.
        QTest::newRow("word boundaries")
            << QStringList{"--temps", "200.00,-455.35,0.01,-0.02,0", "--sensors", "5"}
            << frame("01 03 00 00 00 05") << reply("01 03 0A 4E 20 4E 21 00 01 FF FE 00 00");
        // Two temperatures spread over 24 sensors: registers 0x16 and 0x17 (22 and 23) read 1.00 =
        // 00 64 and 2.00 = 00 C8, so the list repeats from the first sensor onwards.
        QTest::newRow("temperatures repeat over 24 sensors")
            << QStringList{"--temps", "1,2", "--sensors", "24"} << frame("01 03 00 16 00 02")
            << reply("01 03 04 00 64 00 C8");
        QTest::newRow("default temperatures")
            << QStringList{} << frame("01 03 00 06 00 03") << reply("01 03 06 0A 8C 0A F0 FF FF");
        // Starting at register 23 with a count of 2 would reach register 24, which is past the
        // last one. The reply is exception 02, with the function's high bit set (03 becomes 83).
        QTest::newRow("register range ends at 24")
            << three << frame("01 03 00 17 00 02") << reply("01 83 02");
        // A count of 0 is refused with exception 03, and an unhandled function code (05 in the
        // next row) gets exception 01.
        QTest::newRow("count 0") << three << frame("01 04 00 00 00 00") << reply("01 84 03");
        QTest::newRow("unknown function") << three << frame("01 05 00 00 FF 00") << reply("01 85 01");

        // Identifying position 0x0A on a module at address 2 answers with the first new sensor's
        // serial number.
        QTest::newRow("identify") << QStringList{"--address", "2"} << hexBytes("02 22 01 0A 00 04 D9 C3")
                                  << reply("02 22 08", kFirstNewSensor);
        QTest::newRow("serial-number read")
            << QStringList{"--address", "2"} << hexBytes("02 23 01 01 00 08 95 C4")
            << reply("02 23 08", kSerialAt1);
        QTest::newRow("serial-number read at 64")
            << QStringList{} << frame("01 23 01 40 00 08") << reply("01 23 08", kSerialAt64);
        // The address read goes to the broadcast address FA and is answered from the module's own
        // address, here 7.
        QTest::newRow("address read")
            << QStringList{"--address", "7"} << hexBytes("FA 25 02 00 00 01 99 FE") << reply("07 25 02 07");
        // The address change is sent to address 1, but the reply already comes from the new
        // address 5, in the help's "b 06 0B 00 00 b crc" form.
        QTest::newRow("address change")
            << QStringList{} << hexBytes("01 06 0B 00 00 05 4B ED") << reply("05 06 0B 00 00 05");
        // 250 (FA) is the broadcast address, so it is refused as a new module address with
        // exception 03. The option --address 250 is refused as well.
        QTest::newRow("address change to 250 refused")
            << QStringList{} << frame("01 06 0B 00 00 FA") << reply("01 86 03");
        QTest::newRow("write to another register refused")
            << QStringList{} << frame("01 06 00 00 00 05") << reply("01 86 02");
        // The search reply carries the attached sensor count: 5 here and 0 in the next row. The
        // request is nine bytes, with a 00 after its CRC.
        QTest::newRow("sensor search") << QStringList{"--sensors", "5"}
                                       << hexBytes("FA 25 05 01 00 02 89 4B 00") << reply("01 25 01 05");
        QTest::newRow("sensor search, none attached")
            << QStringList{"--sensors", "0", "--address", "9"} << hexBytes("FA 25 05 01 00 02 89 4B 00")
            << reply("09 25 01 00");
        QTest::newRow("serial-number write")
            << QStringList{"--address", "2"} << hexBytes("02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC")
            << reply("02 22 08 28 00 00 00 00 00 00 00");
        // Several modules on one line, each with its own sensors, temperatures and numbers.
        const QStringList three_modules{"--address", "1,7,12", "--sensors", "2,3,0"};
        // With --sensors 2,3,0, the module at 7 has three sensors reading 31.00, 32.00 and 33.00
        // (0C 1C, 0C 80, 0C E4). Its fourth register reads none.
        QTest::newRow("second of three modules")
            << three_modules << frame("07 03 00 00 00 04") << reply("07 03 08 0C 1C 0C 80 0C E4 FF FF");
        // The first module's two sensors read 21.00 = 08 34 and 22.00 = 08 98. Its third input
        // register is past them and reads FF FF.
        QTest::newRow("first of three modules")
            << three_modules << frame("01 04 00 00 00 03") << reply("01 04 06 08 34 08 98 FF FF");
        QTest::newRow("third module's serial number")
            << three_modules << frame("0C 23 01 01 00 08") << reply("0C 23 08", "28 01 6B 1D 4E 0C 00 65");
        QTest::newRow("second module's new sensor")
            << three_modules << frame("07 22 01 03 00 04") << reply("07 22 08", "28 01 6B 1D 4E 0B 01 55");
        // The search frame's ninth byte must not swallow a request right behind it.
        QTest::newRow("search, then a read in the same write")
            << three << hexBytes("FA 25 05 01 00 02 89 4B 00 01 03 00 00 00 03 05 CB")
            << reply("01 25 01 03") + hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54");
    }

    // Each row starts a fresh simulator. exchange reads the expected length and then 50 ms more,
    // so a reply with extra bytes fails the comparison instead of being cut off. Comparing hex
    // text makes a failure print readable bytes.
    void answersEachRequest() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, arguments));
        QCOMPARE(port.exchange(request, int(expected.size())).toHex(' '), expected.toHex(' '));
    }

    // Each row is a request that a simulator at the default address 1 must not answer.
    void staysSilent_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("another address") << frame("02 03 00 00 00 03");
        // Only the last CRC byte differs from the good read frame: CB has become CC.
        QTest::newRow("bad CRC") << hexBytes("01 03 00 00 00 03 05 CC");
        QTest::newRow("bad CRC, serial-number write")
            << hexBytes("01 22 0C 01 28 00 00 00 00 00 00 00 F3 AD");
        // Register reads and identifications on FA get no reply, while the 25 address read and
        // search rows above are answered on FA.
        QTest::newRow("register read on the broadcast address") << frame("FA 03 00 00 00 03");
        QTest::newRow("identify on the broadcast address") << frame("FA 22 01 01 00 04");
        QTest::newRow("unknown 25 request") << frame("FA 25 07 00 00 01");
        // The identify frame that a module at --address 2 answers gets no reply from a module at
        // address 1.
        QTest::newRow("identify for another address") << hexBytes("02 22 01 0A 00 04 D9 C3");
    }

    // Silence, and the next good request still gets exactly its own reply.
    void staysSilent() {
        QFETCH(QByteArray, request);
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, {"--temps", "25.00,-2.00,none"}));
        QVERIFY(port.write(request));
        QCOMPARE(port.readFor(kSilenceMs).toHex(' '), QByteArray());
        const QByteArray expected = hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54");
        // The good read that follows shows the ignored bytes left no partial frame that could
        // spoil the next request.
        QCOMPARE(port.exchange(hexBytes("01 03 00 00 00 03 05 CB"), 11).toHex(' '), expected.toHex(' '));
    }

    // An address nobody has stays silent; a broadcast that several answer arrives as no reply of
    // any of them, as when two drivers fight on RS-485.
    void severalModulesOnOneLine() {
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, {"--address", "3,5", "--sensors", "1,2"}));
        // Address 4 belongs to neither module, so this read must go unanswered.
        QVERIFY(port.write(frame("04 03 00 00 00 01")));
        QCOMPARE(port.readFor(kSilenceMs).toHex(' '), QByteArray());
        // Both modules answer the broadcast search at once, and only six bytes, the length of one
        // reply, may arrive.
        const QByteArray collided = port.exchange(hexBytes("FA 25 05 01 00 02 89 4B 00"), 6);
        QCOMPARE(collided.size(), 6);
        // 03 25 01 01 crc and 05 25 01 02 crc, bit by bit where a 0 wins.
        const QByteArray first = reply("03 25 01 01"), second = reply("05 25 01 02");
        QByteArray expected(6, 0);
        // A 0 bit wins, so each byte is the AND of both replies. For the first byte, 03 & 05 = 01.
        for (int i = 0; i < 6; ++i)
            expected[i] = char(quint8(first[i]) & quint8(second[i]));
        QCOMPARE(collided.toHex(' '), expected.toHex(' '));
        // Shows the collision changed the bytes rather than letting one module win outright.
        QVERIFY(collided != first && collided != second);
        // After the collision the module at 5 still answers normally. Its register 1 is its second
        // sensor, 32.00 = 0C 80.
        QCOMPARE(port.exchange(frame("05 03 00 01 00 01"), 7).toHex(' '), reply("05 03 02 0C 80").toHex(' '));
    }

    // With --rate-check a module hears nothing while the tool's end is set to another rate.
    void hearsOnlyItsOwnRate() {
        const QByteArray request = frame("01 03 00 00 00 01");
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, {"--rate-check", "--baud", "19200"}));
        // The speed is changed after open has set raw mode, so only the rate differs from what the
        // simulator expects.
        QVERIFY(port.setRate(B9600));
        QVERIFY(port.write(request));
        QCOMPARE(port.readFor(kSilenceMs).toHex(' '), QByteArray());
        QVERIFY(port.setRate(B19200));
        // The reply 08 34 is 2100 hundredths, the first sensor's 21.00.
        QCOMPARE(port.exchange(request, 7).toHex(' '), reply("01 03 02 08 34").toHex(' '));
    }

    void resynchronisesAfterGarbage_data() {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<int>("pauseMs");
        // Rows with a pause of 0 send garbage and request in one write, so the request must be
        // found inside a single burst. Rows with a pause send them apart.
        QTest::newRow("noise") << hexBytes("13 37 C0 FF EE 00 FF") << 0;
        QTest::newRow("noise, then a pause") << hexBytes("13 37 C0 FF EE 00 FF") << 100;
        // Begins like the 14-byte serial-number write used above but stops after four bytes, so a
        // request must still be recognised after it.
        QTest::newRow("head of a 14-byte frame") << hexBytes("01 22 0C 05") << 0;
        QTest::newRow("truncated read") << hexBytes("01 03 00 00") << 0;
        QTest::newRow("truncated read, then a pause") << hexBytes("01 03 00 00") << 100;
        QTest::newRow("frame with a bad CRC") << hexBytes("01 03 00 00 00 03 05 CC") << 0;
        QTest::newRow("lone zero") << hexBytes("00") << 0;
        QTest::newRow("lone zero, then a pause") << hexBytes("00") << 100;
        // The module's own address repeated nine times, each byte a possible frame start.
        QTest::newRow("our address repeated") << hexBytes("01 01 01 01 01 01 01 01 01") << 0;
        QByteArray noise;
        // A linear congruential generator with a fixed seed, taking the top byte of each state, so
        // the 3000 noise bytes are the same on every run.
        quint32 x = 12345;
        for (int i = 0; i < 3000; ++i) {
            x = x * 1103515245u + 12345u;
            noise.append(char(x >> 24));
        }
        QTest::newRow("long noise") << noise << 0;
    }

    void resynchronisesAfterGarbage() {
        QFETCH(QByteArray, garbage);
        QFETCH(int, pauseMs);
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, {"--temps", "25.00,-2.00,none"}));
        const QByteArray request = hexBytes("01 03 00 00 00 03 05 CB");
        const QByteArray expected = hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54");
        if (pauseMs > 0) {
            QVERIFY(port.write(garbage));
            // Garbage alone must stay unanswered, even after a pause.
            QCOMPARE(port.readFor(pauseMs).toHex(' '), QByteArray());
            QCOMPARE(port.exchange(request, 11).toHex(' '), expected.toHex(' '));
        } else {
            QCOMPARE(port.exchange(garbage + request, 11).toHex(' '), expected.toHex(' '));
        }
    }

    void addressChangeTakesEffect() {
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, {"--temps", "25.00"}));
        // Address 1 is changed to 5, and the reply already comes from 5.
        QCOMPARE(port.exchange(hexBytes("01 06 0B 00 00 05 4B ED"), 8), reply("05 06 0B 00 00 05"));
        // A read sent to the old address 1 now gets no reply.
        QVERIFY(port.write(hexBytes("01 03 00 00 00 01 84 0A")));
        QCOMPARE(port.readFor(kSilenceMs).toHex(' '), QByteArray());
        QCOMPARE(port.exchange(frame("05 03 00 00 00 01"), 7), reply("05 03 02 09 C4"));
        // The broadcast address read reports the new address.
        QCOMPARE(port.exchange(hexBytes("FA 25 02 00 00 01 99 FE"), 6), reply("05 25 02 05"));
    }

    void serialNumbersAreStored() {
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, {}));
        // Before any identification, position 10 (0x0A) holds the starting serial kSerialAt10.
        QCOMPARE(port.exchange(frame("01 23 01 0A 00 08"), 13), reply("01 23 08", kSerialAt10));
        // Each identification attaches another new sensor.
        QCOMPARE(port.exchange(frame("01 22 01 0A 00 04"), 13), reply("01 22 08", kFirstNewSensor));
        QCOMPARE(port.exchange(frame("01 22 01 0B 00 04"), 13), reply("01 22 08", kSecondNewSensor));
        // Reading positions 10 and 11 back returns the identified sensors' numbers, so
        // identification stored them in place of the starting ones.
        QCOMPARE(port.exchange(frame("01 23 01 0A 00 08"), 13), reply("01 23 08", kFirstNewSensor));
        QCOMPARE(port.exchange(frame("01 23 01 0B 00 08"), 13), reply("01 23 08", kSecondNewSensor));
        // A serial-number write to position 64 is echoed with the written bytes and read back
        // next. Position 1 keeps its starting number.
        QCOMPARE(port.exchange(frame("01 22 0C 40 28 FF 4C 1A 03 16 04 9E"), 13),
                 reply("01 22 08 28 FF 4C 1A 03 16 04 9E"));
        QCOMPARE(port.exchange(frame("01 23 01 40 00 08"), 13), reply("01 23 08 28 FF 4C 1A 03 16 04 9E"));
        QCOMPARE(port.exchange(frame("01 23 01 01 00 08"), 13), reply("01 23 08", kSerialAt1));
    }

    void droppedReplies() {
        Simulator sim;
        Port port;
        // A drop share of 1, the top of the accepted range, so the reply to this request is
        // dropped.
        QVERIFY(startSimulator(sim, port, {"--drop", "1"}));
        QVERIFY(port.write(hexBytes("01 03 00 00 00 03 05 CB")));
        QCOMPARE(port.readFor(kSilenceMs).toHex(' '), QByteArray());
    }

    void corruptedRepliesDifferInOneBit() {
        Simulator sim;
        Port port;
        // With a corrupt share of 1, each of the five replies below is checked.
        QVERIFY(startSimulator(sim, port, {"--corrupt", "1", "--temps", "25.00,-2.00,none"}));
        const QByteArray expected = hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54");
        for (int i = 0; i < 5; ++i) {
            const QByteArray got = port.exchange(hexBytes("01 03 00 00 00 03 05 CB"), 11);
            QCOMPARE(got.size(), expected.size());
            int flippedBits = 0;
            // XOR with the good reply leaves only the changed bits, and their population count
            // must total exactly one per reply, with the length unchanged.
            for (int k = 0; k < got.size(); ++k)
                flippedBits += qPopulationCount(quint8(got[k] ^ expected[k]));
            QCOMPARE(flippedBits, 1);
        }
    }

    void lateAndSplitRepliesArriveWhole_data() {
        QTest::addColumn<QStringList>("arguments");
        // The least time allowed between writing the request and the first reply byte.
        QTest::addColumn<int>("notBeforeMs");
        QTest::newRow("split") << QStringList{"--split"} << 0;
        QTest::newRow("split at 9600") << QStringList{"--split", "--baud", "9600", "--seed", "7"} << 0;
        QTest::newRow("delay") << QStringList{"--delay", "300"} << 300;
        QTest::newRow("split and delay") << QStringList{"--split", "--delay", "200"} << 200;
    }

    void lateAndSplitRepliesArriveWhole() {
        QFETCH(QStringList, arguments);
        QFETCH(int, notBeforeMs);
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, arguments + QStringList{"--temps", "25.00,-2.00,none"}));
        const QByteArray expected = hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54");
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            QVERIFY(port.write(hexBytes("01 03 00 00 00 03 05 CB")));
            // Reading one byte first times its arrival apart from the rest. The remaining bytes
            // and 50 ms more follow, so a split reply must arrive whole with nothing extra.
            QByteArray got = port.read(1);
            QVERIFY2(clock.elapsed() >= notBeforeMs, "the reply came before its delay");
            got += port.read(int(expected.size() - got.size()));
            got += port.readFor(50);
            QCOMPARE(got.toHex(' '), expected.toHex(' '));
        }
    }

    // Noise on the tool's side of the line: there while nothing is asked, never more than the
    // line carries; kept off the replies, or let over them to spoil their bytes.
    void noise_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("repliesWhole");
        QTest::newRow("every 5 ms, between replies") << QStringList{"--noise", "200"} << 19200 << true;
        // 960 characters a second is the whole of a 9600-baud line at ten bits per character, as
        // the bound below counts.
        QTest::newRow("a line never quiet, between replies") << QStringList{"--noise", "960"} << 9600 << true;
        QTest::newRow("a line never quiet, over replies")
            << QStringList{"--noise", "960", "--noise-over-replies"} << 9600 << false;
    }

    void noise() {
        QFETCH(QStringList, arguments);
        QFETCH(int, baud);
        QFETCH(bool, repliesWhole);
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(
            sim, port,
            arguments + QStringList{"--baud", QString::number(baud), "--temps", "25.00,-2.00,none"}));
        QElapsedTimer clock;
        clock.start();
        const QByteArray heard = port.readFor(300);
        // Noise must arrive with no request sent. For the bound below, at 9600 baud and 300 ms
        // elapsed the limit is (300 + 1000) * 9600 / 10 / 1000 = 1248 bytes.
        QVERIFY2(!heard.isEmpty(), "no noise");
        // At most a character per character time, with one more second of slack for a slow machine.
        QVERIFY2(heard.size() <= (clock.elapsed() + 1000) * baud / 10 / 1000,
                 qPrintable(QString::number(heard.size())));

        const QByteArray expected = hexBytes("01 03 06 09 C4 FF 38 FF FF 60 54");
        int whole = 0;
        for (int i = 0; i < 3; ++i) {
            port.readFor(0);
            QVERIFY(port.write(hexBytes("01 03 00 00 00 03 05 CB")));
            // Noise may come before and after the reply, so contains() looks for its 11 bytes
            // unbroken and unspoiled within whatever arrives in 150 ms.
            const QByteArray got = port.readFor(150);
            whole += got.contains(expected) ? 1 : 0;
        }
        // A noise byte may slip in just before the request is heard; the reply itself is whole.
        if (repliesWhole)
            QCOMPARE(whole, 3);
        else
            QVERIFY(whole < 3);
    }

    // Same seed, same wandering; the words stay within a degree of their set value.
    void driftIsRepeatableAndBounded() {
        // Each call runs its own simulator with sensors at 25.00 and -0.50 and takes 20 reads of
        // both registers, skipping the extra wait. An empty list means the start or open failed.
        const auto readings = [](const QString& seed) {
            Simulator sim;
            Port port;
            QList<QByteArray> replies;
            if (!sim.start({"--drift", "--seed", seed, "--temps", "25.00,-0.50", "--sensors", "2"}) ||
                !port.open(sim.device))
                return replies;
            for (int i = 0; i < 20; ++i)
                replies << port.exchange(frame("01 03 00 00 00 02"), 9, 0);
            return replies;
        };
        const QList<QByteArray> first = readings("42");
        const QList<QByteArray> again = readings("42");
        QCOMPARE(first.size(), 20);
        // The same seed must give byte-identical replies; the next line checks that a different
        // seed gives a different sequence.
        QCOMPARE(again, first);
        QVERIFY(readings("43") != first);

        QSet<int> seen;
        for (const QByteArray& r : first) {
            QCOMPARE(r.size(), 9);
            // Each reply must carry a correct CRC over its first seven bytes.
            QCOMPARE(r, withModbusCrc(r.first(7)));
            const int a = qint16(quint8(r[3]) << 8 | quint8(r[4]));
            const int b = qint16(quint8(r[5]) << 8 | quint8(r[6]));
            // Within a degree of 25.00 is 2400..2600 hundredths, and -150..50 is within a degree
            // of -0.50. The value -1 is excluded because it would read as FF FF, the none value.
            QVERIFY2(a >= 2400 && a <= 2600, qPrintable(QString::number(a)));
            QVERIFY2(b >= -150 && b <= 50 && b != -1, qPrintable(QString::number(b)));
            seen.insert(a);
        }
        // At least two distinct values show the first temperature actually moved.
        QVERIFY2(seen.size() > 1, "the temperatures never moved");
    }

    // The tool may close and reopen the port, also through the link.
    void survivesReopening() {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyKR");
        Simulator sim;
        Port port;
        QVERIFY(startSimulator(sim, port, {"--link", link, "--temps", "25.00"}));
        const QByteArray request = frame("01 03 00 00 00 01");
        const QByteArray expected = reply("01 03 02 09 C4");
        QCOMPARE(port.exchange(request, 7), expected);
        // Closed with a reply still on its way, and left closed for a while.
        QVERIFY(port.write(request));
        // The port is closed before the reply to the request just written is read.
        port.close();
        QTest::qWait(200);
        // Reopening through the symlink runs open's flush again, and the exchange then needs
        // exactly one reply with nothing after it.
        QVERIFY(port.open(link));
        QCOMPARE(port.exchange(request, 7), expected);
        port.close();
        // Reopened through the device path itself.
        QVERIFY(port.open(sim.device));
        QCOMPARE(port.exchange(request, 7), expected);
        // The simulator must still be running after all the closing and reopening.
        QCOMPARE(sim.process.state(), QProcess::Running);
    }

    void signalEndsCleanly_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalEndsCleanly() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyKR");
        Simulator sim;
        QVERIFY(sim.start({"--link", link}));
        // The link made by --link must point to the device the simulator reports.
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.device);
        ::kill(pid_t(sim.process.processId()), signal);
        // Waits up to 5 s for the process to end after the signal.
        QVERIFY(sim.process.waitForFinished(5000));
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
        // QFileInfo::exists follows symlinks and would miss a dangling link, so isSymLink checks
        // that the link itself is gone.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
    }

    void refusesBadOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("too many sensors") << QStringList{"--sensors", "25"};
        QTest::newRow("address 250") << QStringList{"--address", "250"};
        QTest::newRow("no number") << QStringList{"--address", "one"};
        QTest::newRow("temperature too hot") << QStringList{"--temps", "25,200.01"};
        QTest::newRow("temperature too cold") << QStringList{"--temps", "-455.36"};
        // -0.01 would be the word FF FF, the same as none, so it is refused while -0.02 is
        // accepted in "word boundaries".
        QTest::newRow("minus one hundredth") << QStringList{"--temps", "-0.01"};
        QTest::newRow("empty temperature") << QStringList{"--temps", "25,,3"};
        // Shares for --drop and --corrupt must lie between 0 and 1.
        QTest::newRow("share above 1") << QStringList{"--drop", "1.5"};
        QTest::newRow("negative share") << QStringList{"--corrupt", "-0.1"};
        QTest::newRow("baud 0") << QStringList{"--baud", "0"};
        QTest::newRow("negative delay") << QStringList{"--delay", "-5"};
        QTest::newRow("negative noise") << QStringList{"--noise", "-1"};
        QTest::newRow("noise rate no number") << QStringList{"--noise", "loud"};
        QTest::newRow("unknown option") << QStringList{"--parity", "even"};
        QTest::newRow("stray argument") << QStringList{"extra"};
        QTest::newRow("an address twice") << QStringList{"--address", "3,3"};
        QTest::newRow("an empty address") << QStringList{"--address", "3,"};
        // There must be one sensor count per address, and a single module given two counts is
        // refused too.
        QTest::newRow("sensors for fewer modules") << QStringList{"--address", "1,2,3", "--sensors", "1,2"};
        QTest::newRow("sensors for one module, two counts") << QStringList{"--sensors", "1,2"};
        QTest::newRow("gateway unit neither echo nor module")
            << QStringList{"--mbap", "0", "--gateway-unit", "1"};
    }

    // The program runs directly through QProcess. A refusal must be a normal exit with code 2,
    // nothing on standard output and a message on standard error.
    void refusesBadOptions() {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.start(Simulator::program(), arguments);
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QVERIFY(!process.readAllStandardError().isEmpty());
    }

    // --help exits with 0, and its standard output must name each listed option and each reply
    // format.
    void helpDocumentsOptionsAndReplies() {
        QProcess process;
        process.start(Simulator::program(), {"--help"});
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 0);
        const QString help = QString::fromUtf8(process.readAllStandardOutput());
        for (const char* option : {"--address", "--sensors", "--temps", "--drift", "--seed", "--baud",
                                   "--drop", "--corrupt", "--split", "--delay", "--link", "--verbose",
                                   "--noise", "--noise-over-replies", "--gateway-unit", "--help"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        for (const char* format :
             {"a fc 2n w1hi w1lo ... crc", "a 22 08 sn0..sn7 crc", "a 23 08 sn0..sn7 crc", "a 25 02 a crc",
              "b 06 0B 00 00 b crc", "a 25 01 k crc"})
            QVERIFY2(help.contains(QLatin1String(format)), format);
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_simulator.moc"
