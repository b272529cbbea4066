// SPDX-License-Identifier: GPL-3.0-or-later
// kr7300d as a script runs it: exit statuses, messages, and nothing on the wire for bad input.

#include "cli/list_files.h"
#include "module/hex_text.h"
#include "module/serial_number.h"
#include "simulator_log.h"
#include "simulator_process.h"
#include "test_bytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

struct Ran {
    int status = -1;
    QString out;
    QString err;
};

Ran runTool(const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
            const QString& program = QStringLiteral(KR7300D_PATH)) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ran.err = QStringLiteral("did not finish");
        return ran;
    }
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    ran.err = QString::fromLocal8Bit(process.readAllStandardError());
    return ran;
}

// The simulator with its log of every frame it hears.
class LoggingSimulator : public SimulatorProcess {
public:
    bool start(const QStringList& arguments = {}) {
        return SimulatorProcess::start(arguments + QStringList{"--verbose"}, QProcess::SeparateChannels);
    }
    // Frames the module has heard so far.
    QStringList heard() {
        log_ += QString::fromLocal8Bit(process.readAllStandardError());
        QStringList frames;
        for (const QString& line : log_.split(u'\n'))
            if (line.contains(QLatin1String("] rx ")))
                frames << line.section(QLatin1String("] rx "), 1);
        return frames;
    }

private:
    QString log_;
};

// A list file of these entries, as the window saves it.
QByteArray listFile(const QList<SerialNumberBytes>& entries) {
    QByteArray text = QByteArray::number(entries.size()) + "\r\n";
    for (const SerialNumberBytes& entry : entries)
        text += '"' + serialNumberText(entry).toLatin1() + "\"\r\n";
    return text;
}

// Entry i is 28 i 6B 1D 4E 0A 00 and its check byte.
QList<SerialNumberBytes> goodEntries(int count) {
    QList<SerialNumberBytes> entries;
    for (int i = 1; i <= count; ++i)
        entries << withCheckByte({0x28, quint8(i), 0x6B, 0x1D, 0x4E, 0x0A, 0x00, 0x00});
    return entries;
}

// Waits until `process` has written a line matching `pattern` on standard output; all it wrote.
bool waitForOutput(QProcess& process, QString& out, const QRegularExpression& pattern, int ms = 10000) {
    return QTest::qWaitFor(
        [&] {
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
            return pattern.match(out).hasMatch();
        },
        ms);
}

} // namespace

class TestKr7300d : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // A mistake on the command line or in a list file: its status and message, and not one byte
    // on the line.
    void badInputSendsNothing_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("listFile"); // written to list.txt when not empty
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("count out of range")
            << QStringList{"read", "--count", "25"} << QByteArray() << 2 << "1..24";
        QTest::newRow("address 250") << QStringList{"read", "--address", "1,250"} << QByteArray() << 2
                                     << "1..249";
        QTest::newRow("identify position 0")
            << QStringList{"identify", "0"} << QByteArray() << 2 << "POSITION";
        QTest::newRow("set address text")
            << QStringList{"address", "--set", "seven"} << QByteArray() << 2 << "--set";
        QTest::newRow("unknown option") << QStringList{"count", "--fast"} << QByteArray() << 2 << "--fast";
        QTest::newRow("list missing")
            << QStringList{"serials", "write", "LIST"} << QByteArray() << 6 << "no such file";
        QTest::newRow("list count no number")
            << QStringList{"serials", "write", "LIST"} << QByteArray("two\r\n") << 6 << "entry count";
        QTest::newRow("list short of its count")
            << QStringList{"serials", "write", "LIST"} << QByteArray("3\r\n\"28 01 6B 1D 4E 0A 00 CF\"\r\n")
            << 6 << "entry 2 is missing";
        QTest::newRow("list entry of seven bytes")
            << QStringList{"serials", "write", "LIST"}
            << QByteArray("2\r\n\"28 01 6B 1D 4E 0A 00 CF\"\r\n\"28 01 6B 1D 4E 0A 00\"\r\n") << 6
            << "entry 2";
        QTest::newRow("list entry not hex")
            << QStringList{"serials", "write", "LIST"} << QByteArray("1\r\n\"28 01 6B 1D 4E 0A 00 XY\"\r\n")
            << 6 << "no serial number";
        QTest::newRow("list entry byte too large")
            << QStringList{"serials", "write", "LIST"} << QByteArray("1\r\n\"28 01 6B 1D 4E 0A 00 1CF\"\r\n")
            << 6 << "entry 1";
        QTest::newRow("range past the list")
            << QStringList{"serials", "write", "LIST", "--to", "3"}
            << QByteArray("1\r\n\"28 01 6B 1D 4E 0A 00 CF\"\r\n") << 6 << "holds 1 entries";
        QTest::newRow("list a directory")
            << QStringList{"serials", "write", "DIR"} << QByteArray() << 6 << "not a regular file";
        // The last byte is no check byte of the seven before: a mistyped number, refused unforced.
        QList<SerialNumberBytes> entries = goodEntries(3);
        entries[1][7] ^= 0x01;
        QTest::newRow("a wrong check byte")
            << QStringList{"serials", "write", "LIST"} << listFile(entries) << 6
            << "entry 2, 28 02 6B 1D 4E 0A 00 " + FormatHex(entries[1][7]) + ", ends in " +
                   FormatHex(entries[1][7]) + ", not its check byte " + FormatHex(entries[1][7] ^ 0x01) +
                   "; give --force";
        QTest::newRow("address without --set")
            << QStringList{"address", "--address", "3"} << QByteArray() << 2 << "--address goes with --set";
        QTest::newRow("first and count past the last sensor")
            << QStringList{"read", "--first", "23", "--count", "3"} << QByteArray() << 2
            << "reads past sensor 24";
    }
    void badInputSendsNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, listFile);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir work;
        const QString list = work.filePath("list.txt");
        if (!listFile.isEmpty()) {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(listFile);
        }
        arguments.replaceInStrings("LIST", list).replaceInStrings("DIR", work.path());
        LoggingSimulator sim;
        QVERIFY(sim.start());
        const Ran ran = runTool(arguments + QStringList{"--port", sim.device});
        QCOMPARE(ran.status, status);
        QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
        QCOMPARE(ran.out, QString());
        QTest::qWait(100);
        QCOMPARE(sim.heard(), QStringList());
    }

    // A port that cannot be opened: status 3, the port and the system's reason; for a device this
    // user may not open, the group to join. With no port given or saved: a usage error.
    void portNotOpenable() {
        const Ran missing = runTool({"count", "--port", "/dev/kr7300d-no-such-device"});
        QCOMPARE(missing.status, 3);
        QVERIFY2(missing.err.contains("/dev/kr7300d-no-such-device") && missing.err.contains("No such file"),
                 qPrintable(missing.err));

        QTemporaryDir empty; // a program directory without comm.set
        QVERIFY(QFile::copy(KR7300D_PATH, empty.filePath("kr7300d")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", empty.filePath("config"));
        const Ran none = runTool({"count"}, environment, empty.filePath("kr7300d"));
        QCOMPARE(none.status, 2);
        QVERIFY2(none.err.contains("comm.set") && none.err.contains("--port"), qPrintable(none.err));
    }

    void permissionHintsAtTheGroup() {
        if (::geteuid() != 0)
            QSKIP("needs root to run the tool as another user");
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("setpriv is not installed");
        LoggingSimulator sim;
        QVERIFY(sim.start());
        // The simulator's terminal belongs to root: user nobody may not open it.
        QTemporaryDir place;
        QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther);
        QVERIFY(QFile::copy(KR7300D_PATH, place.filePath("kr7300d")));
        const Ran ran =
            runTool({"--reuid=65534", "--regid=65534", "--clear-groups", "--", place.filePath("kr7300d"),
                     "count", "--port", sim.device},
                    QProcessEnvironment::systemEnvironment(), QStandardPaths::findExecutable("setpriv"));
        QCOMPARE(ran.status, 3);
        QVERIFY2(ran.err.contains("Permission denied") && ran.err.contains("group"), qPrintable(ran.err));
        QCOMPARE(sim.heard(), QStringList());
    }

    // read on the simulator: values in each format, several modules in turn, no sensor as an
    // empty cell, null or "-".
    void readFormats_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("expected"); // each record line after its time
        QTest::newRow("csv") << "csv" << QStringList{"1,ok,,21.00,22.00,23.00,", "7,ok,,31.00,32.00,,"};
        QTest::newRow("json") << "json"
                              << QStringList{
                                     R"("address":1,"status":"ok","temperatures":[21.00,22.00,23.00,null]})",
                                     R"("address":7,"status":"ok","temperatures":[31.00,32.00,null,null]})"};
        QTest::newRow("table") << "table"
                               << QStringList{"      1 ok              21.00   22.00   23.00       -",
                                              "      7 ok              31.00   32.00       -       -"};
    }
    void readFormats() {
        QFETCH(QString, format);
        QFETCH(QStringList, expected);
        LoggingSimulator sim;
        QVERIFY(sim.start({"--address", "1,7", "--sensors", "3,2"}));
        const Ran ran = runTool({"read", "--port", sim.device, "--baud", "19200", "--address", "1,7",
                                 "--count", "4", "--polls", "2", "--every", "50", "--format", format});
        QCOMPARE(ran.status, 0);
        QStringList records;
        for (const QString& line : ran.out.split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(u'2') || line.startsWith(u'{'))
                records << line;
        QCOMPARE(records.size(), 4);
        const QRegularExpression time("^(\\{\"time\":\")?\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(["
                                      "+-]\\d\\d:\\d\\d|Z)\"?[, ]+");
        for (int i = 0; i < records.size(); ++i) {
            const QRegularExpressionMatch stamp = time.match(records.at(i));
            QVERIFY2(stamp.hasMatch(), qPrintable(records.at(i)));
            QCOMPARE(records.at(i).mid(stamp.capturedLength()).trimmed(), expected.at(i % 2).trimmed());
        }
        const QString summary = format == "table" ? ran.out : ran.err;
        QVERIFY2(summary.contains("polls: 4, ok: 4"), qPrintable(summary));
    }

    // Faults on the line: each poll reported with its status, never a temperature; counted at
    // the end; the exit status says which kind.
    void readFaults_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("every reply dropped")
            << QStringList{"--drop", "1"} << QStringList{} << 4 << "polls: 3, ok: 0, no-reply: 3";
        QTest::newRow("every reply corrupt")
            << QStringList{"--corrupt", "1"} << QStringList{} << 5 << "polls: 3, ok: 0";
        QTest::newRow("split replies arrive whole")
            << QStringList{"--split"} << QStringList{} << 0 << "ok: 3";
        QTest::newRow("a module that is not there")
            << QStringList{} << QStringList{"--address", "1,9"} << 4 << "polls: 6, ok: 3, no-reply: 3";
    }
    void readFaults() {
        QFETCH(QStringList, simulator);
        QFETCH(QStringList, read);
        QFETCH(int, status);
        QFETCH(QString, says);
        LoggingSimulator sim;
        QVERIFY(sim.start(simulator));
        const Ran ran = runTool(QStringList{"read", "--port", sim.device, "--baud", "19200", "--polls", "3",
                                            "--every", "20", "--format", "csv"} +
                                read);
        QCOMPARE(ran.status, status);
        QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
        const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.value(0).startsWith("time,address,status,detail,T1,T2,"), qPrintable(lines.value(0)));
        for (const QString& line : lines.mid(1)) {
            const QStringList cells = line.split(u',');
            QCOMPARE(cells.size(), 4 + 24);
            // A failed poll has no temperature in any cell, and these statuses no detail.
            if (cells.value(2) != "ok")
                QVERIFY2(cells.mid(3).join(QString()).isEmpty(), qPrintable(line));
            else
                QVERIFY2(cells.value(3).isEmpty() && cells.value(4) == "21.00", qPrintable(line));
        }
    }

    // --trace: a line for every request and every reply of every try, in order, each as the
    // simulator heard and sent it, beside the records on standard output.
    void traceOfAReadWithFaults() {
        SimulatorProcess sim;
        QVERIFY(sim.start({"--drop", "0.3", "--corrupt", "0.3", "--seed", "7", "--verbose"},
                          QProcess::SeparateChannels));
        const Ran ran = runTool({"read", "--port", sim.device, "--baud", "19200", "--polls", "12", "--every",
                                 "20", "--count", "3", "--retries", "1", "--trace", "--format", "csv"});
        sim.stop();
        const SimulatorLog line = readSimulatorLog(sim.process.readAllStandardError());
        QVERIFY2(ran.status == 4 || ran.status == 5, qPrintable(ran.err));

        static const QRegularExpression traceLine(QStringLiteral(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  (tx|rx)  (-|[0-9A-F]{2}(?: [0-9A-F]{2})*)(?:  (\S+)  (\d+) ms)?$)"));
        QStringList sent, replies, statuses;
        for (const QString& text : ran.err.split(u'\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = traceLine.match(text);
            if (!match.hasMatch()) {
                QVERIFY2(text.startsWith("polls:"), qPrintable(text)); // the summary, nothing else
                continue;
            }
            const bool request = match.captured(1) == "tx";
            QCOMPARE(match.captured(3).isEmpty(), request);
            (request ? sent : replies) << match.captured(2);
            if (!request)
                statuses << match.captured(3);
        }
        // Each request as the module heard it, and a reply line after each.
        QCOMPARE(sent.size(), line.requests);
        QCOMPARE(replies.size(), sent.size());
        QCOMPARE(line.replies.size(), sent.size());
        int faults = 0;
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent[i], QString("01 03 00 00 00 03 05 CB"));
            const SimulatorReply& reply = line.replies[i];
            const QString where = QStringLiteral("try %1: %2 %3").arg(i + 1).arg(replies[i], statuses[i]);
            if (reply.dropped) {
                QVERIFY2(replies[i] == "-" && statuses[i] == "no-reply", qPrintable(where));
            } else if (reply.corrupted) {
                // A spoilt function byte may make an exception's five bytes of it.
                QVERIFY2(statuses[i] != "ok" && hexText(reply.bytes).startsWith(replies[i]),
                         qPrintable(where));
            } else {
                QVERIFY2(replies[i] == hexText(reply.bytes) && statuses[i] == "ok", qPrintable(where));
            }
            faults += statuses[i] != "ok";
        }
        QVERIFY(faults > 0);
        // Retried tries are traced too: more tries than records.
        QCOMPARE(ran.out.split(u'\n', Qt::SkipEmptyParts).size(), 1 + 12);
        QVERIFY(sent.size() > 12);
    }

    // The serial list round trip: read from one module, write into an empty one, read back.
    void serialListRoundTrip() {
        QTemporaryDir work;
        LoggingSimulator from;
        QVERIFY(from.start({"--address", "3"}));
        const QString first = work.filePath("first.txt");
        Ran ran = runTool({"serials", "read", "--port", from.device, "--baud", "19200", "--address", "3",
                           "--count", "24", "--out", first});
        QCOMPARE(ran.status, 0);
        QFile written(first);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray list = written.readAll();
        QVERIFY(list.startsWith("24\r\n\"28 01 6B 1D 4E 0A 00 CF\"\r\n"));

        LoggingSimulator to;
        QVERIFY(to.start({"--empty"}));
        ran = runTool({"serials", "write", first, "--port", to.device, "--baud", "19200"});
        QCOMPARE(ran.status, 0);
        QVERIFY2(ran.err.contains("24 of 24 entries written"), qPrintable(ran.err));
        const QString second = work.filePath("second.txt");
        ran = runTool(
            {"serials", "read", "--port", to.device, "--baud", "19200", "--count", "24", "--out", second});
        QCOMPARE(ran.status, 0);
        QFile back(second);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), list);
        // Every entry once: 24 writes, no more.
        QTest::qWait(100); // the simulator's log, read on the event loop
        int writes = 0;
        for (const QString& frame : to.heard())
            writes += frame.startsWith("01 22 0C") ? 1 : 0;
        QCOMPARE(writes, 24);
    }

    // Entries the module does not confirm are named at the end; the others are written.
    void serialsWriteNamesFailedEntries() {
        QTemporaryDir work;
        const QString list = work.filePath("list.txt");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(listFile(goodEntries(10)));
        file.close();
        LoggingSimulator sim;
        QVERIFY(sim.start({"--empty", "--drop", "0.4", "--seed", "3"}));
        const Ran ran =
            runTool({"serials", "write", list, "--port", sim.device, "--baud", "19200", "--retries", "0"});
        QCOMPARE(ran.status, 4);
        const QRegularExpression summary(R"((\d+) of 10 entries written; failed: ([\d,]+))");
        const QRegularExpressionMatch match = summary.match(ran.err);
        QVERIFY2(match.hasMatch(), qPrintable(ran.err));
        const QStringList failed = match.captured(2).split(u',');
        QCOMPARE(match.captured(1).toInt() + failed.size(), 10);
        // Each failed entry also has its own line, with what went wrong.
        for (const QString& number : failed)
            QVERIFY2(ran.err.contains(QStringLiteral("entry %1 (").arg(number)), qPrintable(ran.err));
        // No bar in a pipe.
        QVERIFY(!ran.err.contains(u'\r'));
    }

    // A read that fails part way writes no list at all, and an existing file stays as it was.
    void serialsReadIsWholeOrNothing() {
        QTemporaryDir work;
        const QString out = work.filePath("kept.txt");
        QFile kept(out);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("old");
        kept.close();
        LoggingSimulator sim;
        QVERIFY(sim.start({"--drop", "0.3", "--seed", "5"}));
        const Ran ran = runTool({"serials", "read", "--port", sim.device, "--baud", "19200", "--count", "40",
                                 "--out", out, "--retries", "0"});
        QCOMPARE(ran.status, 4);
        QVERIFY2(ran.err.contains("no list written"), qPrintable(ran.err));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }

    // address, identify, count and scan on modules of the simulator: what each prints, and for a
    // failure what it says and the frames it sent.
    void oneRequestCommands_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("says");       // on standard error; empty: nothing
        QTest::addColumn<QStringList>("frames"); // the function codes the module heard, in order
        const QStringList none;
        QTest::newRow("address") << QStringList{"--address", "12"} << QStringList{"address"} << 0 << "12\n"
                                 << "" << QStringList{"FA 25 02"};
        QTest::newRow("address set") << QStringList{"--address", "12"}
                                     << QStringList{"address", "--address", "12", "--set", "9"} << 0 << "9\n"
                                     << "" << QStringList{"0C 06 0B"};
        // As the window does: the one module's address read first, then changed.
        QTest::newRow("address set, the address read first")
            << QStringList{"--address", "12"} << QStringList{"address", "--set", "9"} << 0 << "9\n"
            << "" << QStringList{"FA 25 02", "0C 06 0B"};
        QTest::newRow("address set, nobody there")
            << QStringList{"--address", "12"} << QStringList{"address", "--address", "3", "--set", "9"} << 4
            << ""
            << "changing the address of module 3: no answer (no-reply)"
            << QStringList{"03 06 0B", "03 06 0B", "03 06 0B"};
        // Two modules answer a broadcast at once and spoil each other's reply.
        QTest::newRow("address, two modules answer")
            << QStringList{"--address", "3,5"} << QStringList{"address"} << 5 << ""
            << "reading the address: several modules answered at once (crc): use scan"
            << QStringList{"FA 25 02", "FA 25 02", "FA 25 02"};
        QTest::newRow("address set, two modules answer: nothing changed")
            << QStringList{"--address", "3,5"} << QStringList{"address", "--set", "9"} << 5 << ""
            << "several modules answered at once" << QStringList{"FA 25 02", "FA 25 02", "FA 25 02"};
        QTest::newRow("count, two modules answer")
            << QStringList{"--address", "3,5"} << QStringList{"count"} << 5 << ""
            << "counting the sensors: several modules answered at once (crc): use scan"
            << QStringList{"FA 25 05", "FA 25 05", "FA 25 05"};
        QTest::newRow("identify") << QStringList{} << QStringList{"identify", "3"} << 0
                                  << "28 01 6B 1D 4E 0A 01 91\n"
                                  << "" << QStringList{"01 22 01"};
        QTest::newRow("count") << QStringList{"--sensors", "5"} << QStringList{"count"} << 0 << "5\n"
                               << "" << QStringList{"FA 25 05"};
        QTest::newRow("scan, one module")
            << QStringList{"--address", "4", "--sensors", "6"}
            << QStringList{"scan", "--from", "1", "--to", "6"} << 0 << "      4  19200        6\n"
            << "" << none;
        QTest::newRow("scan, two modules at two rates tried")
            << QStringList{"--address", "2,5", "--rate-check"}
            << QStringList{"scan", "--baud", "9600,19200", "--from", "1", "--to", "6"} << 0
            << "      2  19200        -\n      5  19200        -\n"
            << "" << none;
        QTest::newRow("scan, nobody")
            << QStringList{"--address", "40"} << QStringList{"scan", "--from", "1", "--to", "4"} << 4 << ""
            << "no module answered" << none;
    }
    void oneRequestCommands() {
        QFETCH(QStringList, simulator);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, says);
        QFETCH(QStringList, frames);
        LoggingSimulator sim;
        QVERIFY(sim.start(simulator));
        arguments << "--port" << sim.device;
        if (!arguments.contains("--baud"))
            arguments << "--baud"
                      << "19200";
        const Ran ran = runTool(arguments);
        QCOMPARE(ran.status, status);
        QCOMPARE(ran.out, out);
        if (!says.isEmpty())
            QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
        if (frames.isEmpty())
            return;
        QTest::qWait(100); // the simulator's log, read on the event loop
        QStringList heard;
        for (const QString& frame : sim.heard())
            heard << frame.left(8);
        QCOMPARE(heard, frames);
    }

    // Check bytes: a wrong one is named and written only with --force.
    void forcedCheckByte() {
        QTemporaryDir work;
        const QString list = work.filePath("list.txt");
        QList<SerialNumberBytes> entries = goodEntries(2);
        entries[0][7] ^= 0x10;
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(listFile(entries));
        file.close();
        LoggingSimulator sim;
        QVERIFY(sim.start({"--empty"}));
        const Ran ran =
            runTool({"serials", "write", list, "--force", "--port", sim.device, "--baud", "19200"});
        QCOMPARE(ran.status, 0);
        QVERIFY2(ran.err.contains("entry 1, ") && ran.err.contains("written all the same (--force)") &&
                     ran.err.contains("2 of 2 entries written"),
                 qPrintable(ran.err));
        QTest::qWait(100);
        QCOMPARE(sim.heard().filter(QRegularExpression("^01 22 0C")).size(), 2);
    }

    // read from a later sensor: the columns are named by sensor number, the values are theirs.
    void readFromALaterSensor() {
        LoggingSimulator sim;
        QVERIFY(sim.start({"--sensors", "8"}));
        const Ran ran =
            runTool({"read", "-p", sim.device, "-b", "19200", "-r", "7", "-c", "3", "--format", "csv"});
        QCOMPARE(ran.status, 0);
        const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QString("time,address,status,detail,T7,T8,T9"));
        QVERIFY2(lines.at(1).endsWith(",1,ok,,27.00,28.00,"), qPrintable(lines.at(1)));
        QTest::qWait(100);
        QCOMPARE(sim.heard().value(0).left(17), QString("01 03 00 06 00 03"));
    }

    // With --every alone, read polls until Ctrl-C, which ends it at once even between polls,
    // with the count of each status and the status of what was done.
    void readUntilInterrupted_data() {
        QTest::addColumn<QString>("every");
        QTest::addColumn<int>("records"); // before Ctrl-C
        QTest::newRow("polling") << "30" << 4;
        QTest::newRow("between two polls an hour apart") << "3600000" << 1;
    }
    void readUntilInterrupted() {
        QFETCH(QString, every);
        QFETCH(int, records);
        SimulatorProcess sim;
        QVERIFY(sim.start({}));
        QProcess tool;
        tool.start(KR7300D_PATH, {"read", "--port", sim.device, "--baud", "19200", "--every", every});
        QVERIFY(tool.waitForStarted());
        QString out;
        QVERIFY2(
            waitForOutput(tool, out, QRegularExpression(QStringLiteral("( ok .*\\n.*){%1}").arg(records))),
            qPrintable(out));
        ::kill(pid_t(tool.processId()), SIGINT);
        QVERIFY(tool.waitForFinished(5000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        out += QString::fromLocal8Bit(tool.readAllStandardOutput());
        const QRegularExpressionMatch summary =
            QRegularExpression("polls: (\\d+), ok: (\\d+)\\n$").match(out);
        QVERIFY2(summary.hasMatch() && summary.captured(1) == summary.captured(2) &&
                     summary.captured(1).toInt() >= records,
                 qPrintable(out));
    }

    // Ctrl-C during a scan: the modules that answered so far are listed, and it says so.
    void scanInterrupted() {
        LoggingSimulator sim;
        QVERIFY(sim.start({"--address", "2,3"}));
        QProcess tool;
        tool.start(KR7300D_PATH, {"scan", "--port", sim.device, "--baud", "19200"});
        QVERIFY(tool.waitForStarted());
        // Interrupted once the probes have passed both modules, long before address 247.
        QVERIFY(QTest::qWaitFor([&] { return !sim.heard().filter(QRegularExpression("^06 03")).isEmpty(); },
                                10000));
        ::kill(pid_t(tool.processId()), SIGINT);
        QVERIFY(tool.waitForFinished(5000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(tool.readAllStandardOutput()),
                 QString("      2  19200        -\n      3  19200        -\n"));
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QVERIFY2(QRegularExpression("interrupted after address \\d+ at 19200 baud; 2 modules answered so far")
                     .match(err)
                     .hasMatch(),
                 qPrintable(err));
        QVERIFY2(!sim.heard().filter(QRegularExpression("^F7 03")).size(), "the scan went on to 247");
    }

    // One SIGTERM or Ctrl-C ends any command at once, even while a request waits out a minute's
    // timeout: the request cancelled, nothing sent after it, what the run has printed. read,
    // scan and serials write exit with the status earned so far (the poll in flight gives no
    // record); the commands with nothing a script could use end as the signal would.
    void oneSignalEndsARun_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QStringList>("arguments"); // LIST: a list file of three entries; OUT: a file
        QTest::addColumn<QString>("waiting");       // the request that waits, as the module heard it
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");  // -1: ended by the signal
        QTest::addColumn<QString>("out"); // a pattern for all of standard output
        QTest::addColumn<QString>("says");
        QTest::newRow("read, module 9 silent after module 1 answered")
            << QStringList{} << QStringList{"read", "--address", "1,9", "--every", "100", "--format", "csv"}
            << "09 03" << int(SIGTERM) << 0 << "^time,[^\\n]*\\n[^\\n]*,1,ok,,21\\.00,[^\\n]*\\n$"
            << "polls: 1, ok: 1\n";
        QTest::newRow("read, Ctrl-C while the first poll waits")
            << QStringList{"--drop", "1"} << QStringList{"read", "--every", "100", "--format", "json"}
            << "01 03" << int(SIGINT) << 0 << "^$"
            << "polls: 0, ok: 0\n";
        QTest::newRow("scan, the probe after a module waits")
            << QStringList{} << QStringList{"scan", "--from", "1", "--to", "5"} << "02 03" << int(SIGTERM)
            << 0 << "^      1  19200        -\\n$"
            << "interrupted after address 1 at 19200 baud; 1 module answered so far";
        QTest::newRow("scan, nobody yet")
            << QStringList{"--drop", "1"} << QStringList{"scan", "--from", "1", "--to", "5"} << "01 03"
            << int(SIGINT) << 4 << "^$"
            << "interrupted at the first address; no module answered so far";
        QTest::newRow("serials write, the echo not awaited")
            << QStringList{"--empty", "--drop", "1"} << QStringList{"serials", "write", "LIST"} << "01 22 0C"
            << int(SIGTERM) << 0 << "^$"
            << "0 of 3 entries written; entry 1 unconfirmed (interrupted before its echo); stopped before "
               "entry 2";
        QTest::newRow("serials read, no list")
            << QStringList{"--drop", "1"} << QStringList{"serials", "read", "--out", "OUT"} << "01 23"
            << int(SIGTERM) << -1 << "^$"
            << "interrupted after 0 of 24 positions; no list written";
        QTest::newRow("count") << QStringList{"--drop", "1"} << QStringList{"count"} << "FA 25 05"
                               << int(SIGINT) << -1 << "^$"
                               << "interrupted while counting the sensors";
        QTest::newRow("address set, the change on the wire")
            << QStringList{"--drop", "1", "--address", "3"}
            << QStringList{"address", "--address", "3", "--set", "9"} << "03 06 0B" << int(SIGTERM) << -1
            << "^$"
            << "interrupted while changing the address of module 3; the module may have taken the new "
               "address";
    }
    void oneSignalEndsARun() {
        QFETCH(QStringList, simulator);
        QFETCH(QStringList, arguments);
        QFETCH(QString, waiting);
        QFETCH(int, signal);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, says);
        QTemporaryDir work;
        const QString list = work.filePath("list.txt");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(listFile(goodEntries(3)));
        file.close();
        arguments.replaceInStrings("LIST", list).replaceInStrings("OUT", work.filePath("out.txt"));
        LoggingSimulator sim;
        QVERIFY(sim.start(simulator));
        QProcess tool;
        tool.start(KR7300D_PATH,
                   arguments + QStringList{"--port", sim.device, "--baud", "19200", "--timeout", "60000"});
        QVERIFY(tool.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] { return !sim.heard().filter(QRegularExpression("^" + waiting)).isEmpty(); }, 10000));
        const int sent = int(sim.heard().size());
        ::kill(pid_t(tool.processId()), signal);
        // Bounded far below the timeout the request would otherwise wait out.
        QVERIFY2(tool.waitForFinished(5000), "one signal did not end the run");
        if (status < 0) {
            QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
            QCOMPARE(tool.exitCode(), status);
        }
        const QString printed = QString::fromLocal8Bit(tool.readAllStandardOutput());
        QVERIFY2(QRegularExpression(out).match(printed).hasMatch(), qPrintable(printed));
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QVERIFY2(err.contains(says), qPrintable(err));
        QVERIFY(!QFile::exists(work.filePath("out.txt")));
        QTest::qWait(100);
        QCOMPARE(sim.heard().size(), sent);
    }

    // read --for ends the run at its time, also while a poll waits for its answer.
    // A line that never falls quiet (an RS-485 line without fail-safe biasing): every command
    // ends within its bounds, whatever the noise does to the replies.
    void endsOnNoise_data() {
        QTest::addColumn<QStringList>("noise");
        QTest::addColumn<QStringList>("arguments");
        const QList<std::pair<const char*, QStringList>> lines{
            {"between replies", {"--noise", "960"}},
            {"over replies", {"--noise", "960", "--noise-over-replies"}},
        };
        const QList<std::pair<const char*, QStringList>> commands{
            {"read --for 1s", {"read", "--for", "1s", "--every", "200"}},
            {"read --polls 3", {"read", "--polls", "3", "--retries", "2"}},
            {"serials read", {"serials", "read", "--count", "4", "--retries", "2"}},
            {"scan", {"scan", "--from", "1", "--to", "3"}},
        };
        for (const auto& [line, noise] : lines)
            for (const auto& [command, arguments] : commands)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(command, line))) << noise << arguments;
    }
    void endsOnNoise() {
        QFETCH(QStringList, noise);
        QFETCH(QStringList, arguments);
        SimulatorProcess sim;
        QVERIFY(sim.start(noise + QStringList{"--baud", "9600"}));
        QTemporaryDir folder;
        QElapsedTimer took;
        took.start();
        if (arguments.first() == u"serials")
            arguments << "--out" << folder.filePath("list.txt");
        const Ran ran = runTool(arguments + QStringList{"--port", sim.device, "--baud", "9600"});
        // Generous: a hang is what this catches, not a speed.
        QVERIFY2(ran.err != u"did not finish" && took.elapsed() < 20000, qPrintable(ran.err));
        QVERIFY2(ran.status >= 0 && ran.status != 2 && ran.status != 3, qPrintable(ran.err));
    }

    void readForIsADeadline_data() {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<bool>("answered"); // whether any poll was answered before the deadline
        QTest::newRow("polling") << QStringList{} << true;
        QTest::newRow("a poll waiting at the deadline") << QStringList{"--drop", "1"} << false;
    }
    void readForIsADeadline() {
        QFETCH(QStringList, simulator);
        QFETCH(bool, answered);
        SimulatorProcess sim;
        QVERIFY(sim.start(simulator));
        QProcess tool;
        tool.start(KR7300D_PATH, {"read", "--port", sim.device, "--baud", "19200", "--for", "1s", "--every",
                                  "100", "--timeout", "60000", "--format", "csv"});
        QVERIFY(tool.waitForStarted());
        QVERIFY2(tool.waitForFinished(10000), "--for did not end the run");
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        // Nothing heard in the whole run is no success.
        QCOMPARE(tool.exitCode(), answered ? 0 : 4);
        // Every record is a poll answered; the one cancelled at the deadline gives none.
        const QStringList records =
            QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(1);
        QCOMPARE(!records.isEmpty(), answered);
        for (const QString& record : records)
            QVERIFY2(record.contains(",1,ok,"), qPrintable(record));
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("polls: %1, ok: %1\n").arg(records.size())), qPrintable(err));
    }

    // Without --port and --baud: the window's comm.set and port mapping, found where the window
    // finds them.
    void usesTheWindowsSettings() {
        LoggingSimulator sim;
        QVERIFY(sim.start({"--baud", "38400", "--sensors", "4"}));
        QTemporaryDir place;
        QVERIFY(QFile::copy(KR7300D_PATH, place.filePath("kr7300d")));
        QFile settings(place.filePath("comm.set"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("6,38400\r\n");
        settings.close();
        QFile map(place.filePath("ports.map"));
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write("COM6=" + sim.device.toLocal8Bit() + "\n");
        map.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("KR7300_COM6");
        const Ran ran = runTool({"count"}, environment, place.filePath("kr7300d"));
        QCOMPARE(ran.status, 0);
        QCOMPARE(ran.out, QString("4\n"));
    }

    // The port goes away mid-run: the records so far, the count, and status 3.
    void portVanishesMidRun() {
        SimulatorProcess sim;
        QVERIFY(sim.start({}));
        QProcess tool;
        tool.start(KR7300D_PATH, {"read", "--port", sim.device, "--baud", "19200", "--polls", "100000",
                                  "--every", "20", "--format", "csv"});
        QVERIFY(tool.waitForStarted());
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += QString::fromLocal8Bit(tool.readAllStandardOutput())).contains(",ok,"), 10000);
        ::kill(pid_t(sim.process.processId()), SIGKILL);
        QVERIFY(tool.waitForFinished(15000));
        QCOMPARE(tool.exitCode(), 3);
        out += QString::fromLocal8Bit(tool.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QVERIFY2(err.contains("went away") && err.contains("polls:"), qPrintable(err));
        // The poll that found the port gone is a record with its status and no temperature.
        const QString last = out.trimmed().section(u'\n', -1);
        QVERIFY2(QRegularExpression(",1,port-lost,[^,]*" + QString(24, u',') + "$").match(last).hasMatch(),
                 qPrintable(last));
    }
};

QTEST_GUILESS_MAIN(TestKr7300d)
#include "tst_kr7300d.moc"
