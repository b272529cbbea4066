// kr7300d as a script runs it: exit statuses, messages, and nothing on the wire for bad input.

#include "simulator_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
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
};

QTEST_GUILESS_MAIN(TestKr7300d)
#include "tst_kr7300d.moc"
