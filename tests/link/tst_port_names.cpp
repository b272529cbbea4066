// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/port_names.h"
#include "link/qserial_port_link.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Where a port number leads: --port, KR7300_COMn, the mapping file, the default; and the
// serial devices present with their by-id names.
class TestPortNames : public QObject {
    Q_OBJECT

private slots:
    // The precedence rows set these process-wide sources, and resolvePort reads them on every
    // call. Clearing all three after each row keeps a later row, or a later test, from resolving
    // COM3 through a source it did not set.
    void cleanup() {
        setCommandLinePorts({});
        setMappingFilePorts({}, {});
        qunsetenv("KR7300_COM3");
    }

    void mappingText_data() {
        QTest::addColumn<QString>("text");
        // A port of 0 marks a row that parsePortMapping must refuse; the device column is then not
        // compared.
        QTest::addColumn<int>("port"); // 0: refused
        QTest::addColumn<QString>("device");
        QTest::newRow("plain") << "COM4=/dev/ttyUSB0" << 4 << "/dev/ttyUSB0";
        QTest::newRow("lower case, blanks")
            << "  com16 = /dev/serial/by-id/usb-FTDI x " << 16 << "/dev/serial/by-id/usb-FTDI x";
        // Only the first '=' splits the line: "COM1=/tmp/a=b" gives port 1 and device "/tmp/a=b".
        QTest::newRow("device with =") << "COM1=/tmp/a=b" << 1 << "/tmp/a=b";
        QTest::newRow("COM0") << "COM0=/dev/ttyS0" << 0 << "";
        // Together with the COM16 row above, these rows bound accepted numbers to 1 through 16:
        // COM0 and COM17 are both refused.
        QTest::newRow("COM17") << "COM17=/dev/ttyS0" << 0 << "";
        QTest::newRow("no device") << "COM4=" << 0 << "";
        QTest::newRow("no port number") << "COM=/dev/ttyS0" << 0 << "";
        QTest::newRow("no equals sign") << "COM4 /dev/ttyS0" << 0 << "";
        QTest::newRow("bare number") << "4=/dev/ttyS0" << 0 << "";
        // Three digits are refused even though each is a digit; COM100 is also above 16.
        QTest::newRow("three digits") << "COM100=/dev/ttyS0" << 0 << "";
    }
    void mappingText() {
        QFETCH(QString, text);
        QFETCH(int, port);
        QFETCH(QString, device);
        const auto mapping = parsePortMapping(text);
        // A mapping is present exactly when the row expects a port, so a wrongly accepted line
        // fails here before its parts are compared.
        QCOMPARE(mapping.has_value(), port != 0);
        if (mapping) {
            QCOMPARE(mapping->first, port);
            QCOMPARE(mapping->second, device);
        }
    }

    // What a port text names. Rows with an empty `written` are refused, their reason naming
    // the text and containing `reason`.
    void portTarget_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("written"); // as written back; empty: refused
        QTest::addColumn<QString>("reason");
        // Kinds go into int columns so the rows can carry them without registering PortKind as a
        // metatype.
        const int device = int(PortKind::Device);
        const int rtu = int(PortKind::RtuOverTcp);
        const int mbap = int(PortKind::ModbusTcp);
        QTest::newRow("device") << "/dev/ttyUSB0" << device << "" << 0 << "/dev/ttyUSB0"
                                << "";
        QTest::newRow("windows device") << R"(\\.\COM10)" << device << "" << 0 << R"(\\.\COM10)"
                                        << "";
        // A colon alone does not make a network target: only a scheme does, so "/dev/a:b" stays a
        // device.
        QTest::newRow("device with a colon") << "/dev/a:b" << device << "" << 0 << "/dev/a:b"
                                             << "";
        QTest::newRow("ipv4") << "tcp://10.0.0.7:4001" << rtu << "10.0.0.7" << 4001 << "tcp://10.0.0.7:4001"
                              << "";
        QTest::newRow("gateway") << "mbap://192.168.1.20:502" << mbap << "192.168.1.20" << 502
                                 << "mbap://192.168.1.20:502"
                                 << "";
        // The scheme matches in any case and is written back in lower case, while the host keeps
        // its own spelling.
        QTest::newRow("scheme in capitals") << "TCP://gw-3.plant.example:1" << rtu << "gw-3.plant.example"
                                            << 1 << "tcp://gw-3.plant.example:1"
                                            << "";
        QTest::newRow("name") << "mbap://localhost:65535" << mbap << "localhost" << 65535
                              << "mbap://localhost:65535"
                              << "";
        // The brackets are removed from the host and restored when the target is written back; a
        // zone after '%' is kept in both.
        QTest::newRow("ipv6") << "tcp://[::1]:4001" << rtu << "::1" << 4001 << "tcp://[::1]:4001"
                              << "";
        QTest::newRow("ipv6 with zone")
            << "mbap://[fe80::1%eth0]:502" << mbap << "fe80::1%eth0" << 502 << "mbap://[fe80::1%eth0]:502"
            << "";
        QTest::newRow("ipv6 unbracketed") << "tcp://fe80::1:4001" << rtu << "" << 0 << ""
                                          << "in brackets";
        QTest::newRow("ipv6 unclosed") << "tcp://[::1:4001" << rtu << "" << 0 << ""
                                       << "closing ']'";
        // Brackets are accepted only around an IPv6 address, so a bracketed IPv4 address is
        // refused.
        QTest::newRow("bracketed ipv4") << "tcp://[10.0.0.7]:4001" << rtu << "" << 0 << ""
                                        << "not an IPv6";
        QTest::newRow("no port") << "tcp://10.0.0.7" << rtu << "" << 0 << ""
                                 << "no port";
        QTest::newRow("empty port") << "tcp://10.0.0.7:" << rtu << "" << 0 << ""
                                    << "1 to 65535";
        QTest::newRow("port 0") << "tcp://10.0.0.7:0" << rtu << "" << 0 << ""
                                << "1 to 65535";
        QTest::newRow("port too big") << "tcp://10.0.0.7:65536" << rtu << "" << 0 << ""
                                      << "1 to 65535";
        // The port must be plain digits from 1 to 65535. A sign, an empty field or a trailing path
        // all give the same range reason.
        QTest::newRow("port signed") << "tcp://10.0.0.7:+502" << rtu << "" << 0 << ""
                                     << "1 to 65535";
        QTest::newRow("path after port") << "tcp://10.0.0.7:502/x" << rtu << "" << 0 << ""
                                         << "1 to 65535";
        QTest::newRow("no host") << "mbap://:502" << mbap << "" << 0 << ""
                                 << "no host";
        QTest::newRow("octet too big") << "tcp://10.0.0.256:502" << rtu << "" << 0 << ""
                                       << "not a host";
        QTest::newRow("short address") << "tcp://10.1:502" << rtu << "" << 0 << ""
                                       << "not a host";
        // A leading zero in an octet makes the text no host at all, rather than being read as
        // another address.
        QTest::newRow("leading zero") << "tcp://010.0.0.1:502" << rtu << "" << 0 << ""
                                      << "not a host";
        QTest::newRow("user part") << "tcp://user@host:502" << rtu << "" << 0 << ""
                                   << "not a host";
        QTest::newRow("blank in host") << "tcp://a b:502" << rtu << "" << 0 << ""
                                       << "not a host";
        QTest::newRow("label ends with -") << "tcp://gw-.example:502" << rtu << "" << 0 << ""
                                           << "not a host";
        // Refused rows carry the device kind only as filler; the reason is expected to name the
        // forms that are accepted.
        QTest::newRow("other scheme") << "udp://10.0.0.7:502" << device << "" << 0 << ""
                                      << "tcp://HOST:PORT";
        QTest::newRow("rfc2217") << "rfc2217://10.0.0.7:502" << device << "" << 0 << ""
                                 << "mbap://HOST:PORT";
    }
    void portTarget() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, written);
        QFETCH(QString, reason);
        const Outcome<PortTarget> target = parsePortTarget(text);
        // A target parses exactly when the row gives a written-back form.
        QCOMPARE(target.ok(), !written.isEmpty());
        if (!target) {
            // The reason must begin with the whole text and ": ", so a message names what was
            // refused.
            QVERIFY2(target.why().startsWith(text + ": ") && target.why().contains(reason),
                     qPrintable(target.why()));
            // A mapping to it is no mapping.
            QVERIFY(!parsePortMapping("COM5=" + text));
            return;
        }
        QCOMPARE(int(target->kind), kind);
        QCOMPARE(target->host, host);
        QCOMPARE(int(target->tcpPort), port);
        QCOMPARE(target->text(), written);
        // onNetwork is true for both the RTU-over-TCP and Modbus TCP kinds.
        QCOMPARE(target->onNetwork(), kind != int(PortKind::Device));
        // Written back, it reads the same.
        QCOMPARE(*parsePortTarget(target->text()), *target);
        const auto mapping = parsePortMapping(" com5 = " + text + " ");
        QVERIFY(mapping);
        QCOMPARE(mapping->second, text);
    }

    void mappingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("ports.map");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // CRLF and LF endings are both read. Comment and blank lines are skipped without a problem
        // entry, but they still count toward line numbers.
        file.write("# adapters on this PC\r\n"
                   "COM1=/dev/ttyUSB0\r\n"
                   "\n"
                   "COM2 = /dev/ttyACM0\n"
                   "COM1=/dev/ttyUSB1\n" // a later line wins
                   "COM99=/dev/ttyS0\n"
                   "rubbish\n"
                   "COM3=/dev/串口\n"
                   "COM5=tcp://10.0.0.7:4001\n"
                   "COM6=mbap://gw:70000\n");
        file.close();
        QStringList problems;
        const PortMap ports = readPortMapFile(path, &problems);
        const PortMap expected{
            {1, "/dev/ttyUSB1"}, {2, "/dev/ttyACM0"}, {3, "/dev/串口"}, {5, "tcp://10.0.0.7:4001"}};
        QCOMPARE(ports, expected);
        QCOMPARE(problems, (QStringList{path + ":6: COM99=/dev/ttyS0", path + ":7: rubbish",
                                        path + ":10: COM6=mbap://gw:70000"}));
        // A missing file gives an empty map. No problem list is passed here.
        QVERIFY(readPortMapFile(dir.filePath("missing")).isEmpty());
    }

    // --port for this run, then the variable, then the mapping file, then the default.
    void precedence_data() {
        QTest::addColumn<bool>("commandLine");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("source");
        // Each row drops the highest source still set, so each row checks that the next source
        // down wins.
        QTest::newRow("all three") << true << true << true << "/dev/from-command-line"
                                   << int(PortSource::CommandLine);
        QTest::newRow("variable and file")
            << false << true << true << "/dev/from-variable" << int(PortSource::Environment);
        QTest::newRow("file alone") << false << false << true << "/dev/from-file"
                                    << int(PortSource::MappingFile);
        // With no source, COM3 falls to the default /dev/ttyS2, one below the port number.
        QTest::newRow("none") << false << false << false << "/dev/ttyS2" << int(PortSource::Default);
    }
    void precedence() {
        QFETCH(bool, commandLine);
        QFETCH(bool, variable);
        QFETCH(bool, file);
        QFETCH(QString, device);
        QFETCH(int, source);
        if (commandLine)
            setCommandLinePorts({{3, "/dev/from-command-line"}});
        if (variable)
            qputenv("KR7300_COM3", "/dev/from-variable");
        if (file)
            setMappingFilePorts({{3, "/dev/from-file"}}, "/somewhere/ports.map");
        const PortDevice resolved = resolvePort(3);
#ifndef Q_OS_WIN
        QCOMPARE(resolved.device, device);
#endif
        QCOMPARE(int(resolved.source), source);
        // Other ports keep their own way.
        QCOMPARE(int(resolvePort(5).source), int(PortSource::Default));
        // The real link opens what the mapping names.
        QSerialPortLink link;
        QVERIFY(link.setCommPort(3));
        QCOMPARE(link.deviceName(), resolved.device);
    }

    // udev's stable names of adapters lead to the device they stand for.
    void byIdNamesLeadToTheirDevice() {
        QTemporaryDir dir;
        // A fake device tree under the temporary directory stands in for /dev, so no real adapter
        // is needed.
        QVERIFY(QDir(dir.path()).mkpath("dev/serial/by-id"));
        const QString device = dir.filePath("dev/ttyUSB7");
        QFile tty(device);
        QVERIFY(tty.open(QIODevice::WriteOnly));
        tty.close();
        const QString byId = dir.filePath("dev/serial/by-id");
        const QString name = byId + "/usb-FTDI_FT232R_USB_UART_A10K3X5B-if00-port0";
        // The link is relative, two levels up from by-id, as udev's links are; it only resolves
        // against the link's own directory.
        QVERIFY(QFile::link("../../ttyUSB7", name));
        // This link leads to a file that does not exist.
        QVERIFY(QFile::link("../../gone", byId + "/usb-stale-link")); // leads nowhere: left out
        const QList<SerialDevicePresent> present = serialDevicesPresent(byId);
        const auto it = std::find_if(present.cbegin(), present.cend(), [&](const SerialDevicePresent& d) {
            // Devices are matched by canonical path, because a temporary directory may itself be
            // reached through a symlink.
            return d.device == QFileInfo(device).canonicalFilePath();
        });
        QVERIFY(it != present.cend());
        QCOMPARE(it->byIdNames, QStringList{name});
        for (const SerialDevicePresent& d : present)
            QVERIFY(!d.byIdNames.contains(byId + "/usb-stale-link"));
        QVERIFY(deviceExists(device, present));
        QVERIFY(!deviceExists(dir.filePath("dev/ttyUSB8"), present));
        // With an empty list of present devices, a file that does not exist is still not found.
        QVERIFY(!deviceExists(dir.filePath("dev/ttyUSB8"), {}));
    }
};

// QTEST_MAIN creates the application object and runs each slot in turn, calling cleanup after
// every data row.
QTEST_MAIN(TestPortNames)
#include "tst_port_names.moc"
