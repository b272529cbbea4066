// SPDX-License-Identifier: GPL-3.0-or-later
// monitor's configuration: every mistake named by file, line and key before anything is opened;
// files that must stay private refused; the defaults.

#include "cli/monitor/monitor_config.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes `text` to `name` in `dir` with `permissions`; its path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
    // Truncate lets a name be written afresh; a short write counts as failure, and qFatal stops
    // the whole run because every check after it rests on the file's contents.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    // Permissions are applied after the file is closed, so they alone decide the mode the reader
    // sees; the default, owner read and write only, is the mode every passing test here relies on.
    QFile::setPermissions(path, permissions);
    return path;
}

const QByteArray kLine = "[line hall1]\nport = /dev/ttyUSB0\naddresses = 1-4,9\n";

} // namespace

// Every test writes into a fresh QTemporaryDir, so file names given inside a configuration, such
// as ca.crt or secret, are looked for beside monitor.conf, as defaultsAndValues shows through
// caFile.
class TestMonitorConfig : public QObject {
    Q_OBJECT

private slots:
    // Each mistake: the line and key it names (line 0: the file as a whole; key empty: none),
    // and words of its reason.
    void mistakeNamesItsLine_data() {
        // text is the whole configuration, line and key the place the reason must start with, and
        // says a fragment the reason must contain anywhere after it.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown key") << "[broker]\nhots = x\n" + kLine << 2 << "hots"
                                     << "no such key";
        QTest::newRow("port no number") << "[broker]\nport = eighty\n" + kLine << 2 << "port"
                                        << "1..65535";
        QTest::newRow("port 0") << "[broker]\n\nport = 0\n" + kLine << 3 << "port"
                                << "1..65535";
        QTest::newRow("qos 3") << "[broker]\nqos = 3\n" + kLine << 2 << "qos"
                               << "0..2";
        QTest::newRow("prefix wildcard") << "[broker]\nprefix = a/+/b\n" + kLine << 2 << "prefix"
                                         << "wildcard";
        QTest::newRow("prefix empty level") << "[broker]\nprefix = a//b\n" + kLine << 2 << "prefix"
                                            << "empty";
        QTest::newRow("discovery bogus") << "[broker]\ndiscovery = yes\n" + kLine << 2 << "discovery"
                                         << "homeassistant";
        QTest::newRow("duplicate key") << "[broker]\nhost = a\nhost = b\n" + kLine << 3 << "host"
                                       << "line 2";
        QTest::newRow("key outside a section") << "host = a\n" + kLine << 1 << "host"
                                               << "outside";
        // With an empty key the expected place stops at path and line.
        QTest::newRow("no key") << "[broker]\nhello\n" + kLine << 2 << ""
                                << "key = value";
        QTest::newRow("unclosed quote") << "[broker]\nhost = \"abc\n" + kLine << 2 << "host"
                                        << "quote";
        // A bad section header is reported on its own line with no key, quoting the header as
        // written.
        QTest::newRow("unknown section") << QByteArray("[brokers]\n") + kLine << 1 << ""
                                         << "[brokers]";
        QTest::newRow("line without name") << QByteArray("[line]\nport = /dev/x\naddresses = 1\n") << 1 << ""
                                           << "name";
        QTest::newRow("line name with slash")
            << QByteArray("[line a/b]\nport = /dev/x\naddresses = 1\n") << 1 << ""
            << "'/'";
        // A required key left out is reported on the section's header line, here 2, since it has
        // no line of its own.
        QTest::newRow("missing port") << QByteArray("[broker]\n[line a]\naddresses = 1\n") << 2 << "port"
                                      << "missing";
        QTest::newRow("missing addresses") << QByteArray("[line a]\nport = /dev/x\n") << 1 << "addresses"
                                           << "missing";
        QTest::newRow("address 250") << QByteArray("[line a]\nport = /dev/x\naddresses = 1,250\n") << 3
                                     << "addresses"
                                     << "1..249";
        QTest::newRow("range backwards")
            << QByteArray("[line a]\nport = /dev/x\naddresses = 5-3\n") << 3 << "addresses"
            << "backwards";
        QTest::newRow("address twice")
            << QByteArray("[line a]\nport = /dev/x\naddresses = 1-3,2\n") << 3 << "addresses"
            << "twice";
        // first 20 with count 8 would reach sensor 27; the reason lands on the count line, 5.
        QTest::newRow("past sensor 24")
            << QByteArray("[line a]\nport = /dev/x\naddresses = 1\nfirst = 20\ncount = 8\n") << 5 << "count"
            << "past sensor 24";
        QTest::newRow("interval 0") << QByteArray("[line a]\nport = /dev/x\naddresses = 1\ninterval = 0\n")
                                    << 4 << "interval"
                                    << "50..";
        QTest::newRow("url without port")
            << QByteArray("[line a]\nport = tcp://host\naddresses = 1\n") << 2 << "port"
            << "HOST:PORT";
        QTest::newRow("url of another kind")
            << QByteArray("[line a]\nport = udp://h:1\naddresses = 1\n") << 2 << "port"
            << "tcp://";
        QTest::newRow("COM17") << QByteArray("[line a]\nport = COM17\naddresses = 1\n") << 2 << "port"
                               << "COMn";
        // The clash is reported on the later section's port line, 6, and names the section that
        // took the port first, hall1.
        QTest::newRow("same port twice") << kLine + "[line hall2]\naddresses = 1\nport = /dev/ttyUSB0\n"
                                         << 6 << "port"
                                         << "hall1";
        QTest::newRow("same line twice") << kLine + "[line hall1]\nport = /dev/ttyUSB1\naddresses = 1\n"
                                         << 4 << ""
                                         << "given twice";
        QTest::newRow("no line") << QByteArray("[broker]\nhost = a\n") << 0 << ""
                                 << "nothing to poll";
        QTest::newRow("password without username")
            << "[broker]\npassword_file = secret\n" + kLine << 2 << "password_file"
            << "username";
        // cert_file and key_file are checked as a pair at the cert_file line, even though ca_file
        // is present.
        QTest::newRow("certificate without key")
            << "[broker]\nca_file = secret\ncert_file = secret\n" + kLine << 3 << "cert_file"
            << "together";
        // With both given but no ca_file, the reason names ca_file.
        QTest::newRow("certificate without TLS")
            << "[broker]\ncert_file = secret\nkey_file = secret\n" + kLine << 2 << "cert_file"
            << "ca_file";
        // The file rows below name fixtures that mistakeNamesItsLine writes beside the
        // configuration; nowhere and nowhere.crt are never written.
        QTest::newRow("CA file missing") << "[broker]\nca_file = nowhere.crt\n" + kLine << 2 << "ca_file"
                                         << "no such file";
        QTest::newRow("password file missing")
            << "[broker]\nusername = u\npassword_file = nowhere\n" + kLine << 3 << "password_file"
            << "no such file";
        // The fixture empty holds only a newline, and that already counts as empty.
        QTest::newRow("password file empty")
            << "[broker]\nusername = u\npassword_file = empty\n" + kLine << 3 << "password_file"
            << "empty";
        QTest::newRow("password file open to all")
            << "[broker]\nusername = u\npassword_file = open\n" + kLine << 3 << "password_file"
            << "every user";
        QTest::newRow("key file open to all")
            << "[broker]\nca_file = secret\ncert_file = secret\nkey_file = open\n" + kLine << 4 << "key_file"
            << "every user";
        // Bytes that are not valid UTF-8 fail on their line with no key.
        QTest::newRow("not UTF-8") << "[broker]\nhost = \xff\xfe\n" + kLine << 2 << ""
                                   << "UTF-8";
    }
    void mistakeNamesItsLine() {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, key);
        QFETCH(QString, says);
        QTemporaryDir dir;
        // Fixtures for the file rows: secret holds the password text searched for below, and open
        // adds read for others to the default mode.
        writeFile(dir, QStringLiteral("secret"), "s3cret\n");
        writeFile(dir, QStringLiteral("empty"), "\n");
        writeFile(dir, QStringLiteral("open"), "s3cret\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        const QString path = writeFile(dir, QStringLiteral("monitor.conf"), text);
        const Outcome<MonitorConfig> config = readMonitorConfig(path);
        QVERIFY(!config);
        // The expected place is built as path, then :line when line is above 0, then ": key" when
        // a key is named, then ": "; for "port 0" that is path:3: port: followed by the reason.
        QString where = path;
        if (line > 0)
            where += u':' + QString::number(line);
        if (!key.isEmpty())
            where += QStringLiteral(": ") + key;
        QVERIFY2(config.why().startsWith(where + QStringLiteral(": ")), qPrintable(config.why()));
        QVERIFY2(config.why().contains(says), qPrintable(config.why()));
        // The password never shows, whatever went wrong.
        QVERIFY(!config.why().contains(QLatin1String("s3cret")));
    }

    // A file every user may read is refused before its text is looked at.
    void configOpenToAllRefused() {
        // ReadGroup and ReadOther on top of the default give mode 0644, which the reason must
        // quote.
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("monitor.conf"), kLine,
                                       QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
        const Outcome<MonitorConfig> config = readMonitorConfig(path);
        QVERIFY(!config);
        QVERIFY2(config.why().contains(QLatin1String("every user")) &&
                     config.why().contains(QLatin1String("0644")),
                 qPrintable(config.why()));
        // A path that does not exist fails too; only the failure is checked, not its wording.
        QVERIFY(!readMonitorConfig(dir.filePath(QStringLiteral("none.conf"))));
    }

    // Mixes CRLF and LF endings, a full-line ; comment, a trailing ; comment after a value, and a
    // quoted value that keeps its ;, and leaves host, prefix, qos, count and interval to their
    // defaults.
    void defaultsAndValues() {
        QTemporaryDir dir;
        writeFile(dir, QStringLiteral("ca.crt"), "pem");
        writeFile(dir, QStringLiteral("pass"), "top secret\r\nsecond line\n");
        const QString path =
            writeFile(dir, QStringLiteral("monitor.conf"),
                      "; plant\r\n[broker]\r\nca_file = ca.crt   ; beside the file\r\nusername = plant\r\n"
                      "password_file = pass\r\nclient_id = \"hall;1\"\r\n\r\n"
                      "[line hall1]\r\nport = /dev/ttyUSB0\r\naddresses = 1-4, 9\r\n"
                      "[line gateway]\nport = mbap://10.0.0.5:502\naddresses = 7\ntimeout = 300\n");
        const Outcome<MonitorConfig> config = readMonitorConfig(path);
        QVERIFY2(config, config ? "" : qPrintable(config.why()));
        QCOMPARE(config->broker.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(config->broker.port, 8883); // TLS without a port
        QCOMPARE(config->broker.prefix, QStringLiteral("kr7300"));
        QCOMPARE(config->broker.clientId, QStringLiteral("hall;1"));
        QCOMPARE(config->broker.qos, 1);
        // A relative ca_file is resolved against the configuration's directory.
        QCOMPARE(config->broker.caFile, dir.filePath(QStringLiteral("ca.crt")));
        // Only the first line of the password file is taken, without its CR LF.
        QCOMPARE(config->password, QStringLiteral("top secret"));
        QCOMPARE(config->lines.size(), 2);
        // "1-4, 9" expands the range and allows a space after the comma.
        QCOMPARE(config->lines.at(0).addresses, (QList<int>{1, 2, 3, 4, 9}));
        QCOMPARE(config->lines.at(0).count, 24);
        QCOMPARE(config->lines.at(0).intervalMs, 1000);
        // The first line section gives no timeout, so timeoutMs tests false; the gateway section,
        // read second, sets 300.
        QVERIFY(!config->lines.at(0).timeoutMs);
        QCOMPARE(config->lines.at(1).timeoutMs, 300);
        // What --check prints names no secret.
        const QString described = describeMonitorConfig(*config);
        QVERIFY(described.contains(QLatin1String("modules 1,2,3,4,9")));
        QVERIFY(!described.contains(QLatin1String("top secret")));
    }

    // The example the package installs, copied where only its owner may read it.
    void exampleReads() {
        QTemporaryDir dir;
        // QStringLiteral takes MONITOR_EXAMPLE as a string literal naming the installed example;
        // rewriting it with writeFile's default mode keeps the permission check from refusing it.
        QFile example(QStringLiteral(MONITOR_EXAMPLE));
        QVERIFY(example.open(QIODevice::ReadOnly));
        const Outcome<MonitorConfig> config =
            readMonitorConfig(writeFile(dir, QStringLiteral("monitor.conf"), example.readAll()));
        QVERIFY2(config, config ? "" : qPrintable(config.why()));
        QCOMPARE(config->lines.size(), 1);
        QCOMPARE(config->lines.first().addresses, (QList<int>{1, 2, 3, 4, 9}));
    }

    void clientIdFromHostName() {
        QTemporaryDir dir;
        const Outcome<MonitorConfig> config =
            readMonitorConfig(writeFile(dir, QStringLiteral("m.conf"), kLine));
        QVERIFY(config);
        // Without client_id the id is made up and begins with kr7300d-; without ca_file the port
        // stays at 1883.
        QVERIFY(config->broker.clientId.startsWith(QLatin1String("kr7300d-")));
        QCOMPARE(config->broker.port, 1883);
    }
};

QTEST_GUILESS_MAIN(TestMonitorConfig)
#include "tst_monitor_config.moc"
