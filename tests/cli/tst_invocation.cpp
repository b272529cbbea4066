// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/invocation.h"
#include "module/reply_status.h"

#include <QTest>

// kr7300d's arguments: what each command takes, and every mistake a usage error before anything
// is opened or sent.
class TestInvocation : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs command-line arguments with a ';'-separated list of field=value checks, and
    // accepted() compares only the fields a row names. "-" means an unset optional value, and an
    // empty value means an empty list.
    void accepted_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("check"); // field=value pairs, ';'-separated
        // With no options, read polls once, has no time limit, starts at sensor 1 and takes 24
        // registers. So the defaults cover every sensor in a single poll of module 1, printed as a
        // table.
        QTest::newRow("read defaults")
            << QStringList{"read"}
            << "command=read;addresses=1;first=1;registers=24;polls=1;for=-;every=1000;format=table";
        // --every on its own leaves both polls and for unset, which is the form that polls until
        // interrupted.
        QTest::newRow("read until interrupted")
            << QStringList{"read", "--every", "100"} << "polls=-;for=-;every=100";
        // Only the first sensor is given, and registers comes out as 20. That is the count from
        // sensor 5 through sensor 24 (24 - 5 + 1 = 20).
        QTest::newRow("read from a later sensor")
            << QStringList{"read", "--first", "5"} << "first=5;registers=20";
        // The count reaches exactly sensor 24 here (24 + 1 - 1 = 24), so this range is accepted.
        // The refused rows show what happens one sensor further.
        QTest::newRow("read the last sensor")
            << QStringList{"read", "--first=24", "--count=1"} << "first=24;registers=1";
        // A short option takes its value either from the next argument ("-c", "3") or attached to
        // it ("-c3"). Both forms are tested in this one row.
        QTest::newRow("short forms")
            << QStringList{"read", "-p", "/dev/ttyUSB0", "-b", "19200", "-a", "3,4",
                           "-r",   "2",  "-c3",          "-l", "250"}
            << "port=/dev/ttyUSB0;baud=19200;addresses=3,4;first=2;registers=3;every=250";
        // Common options may come before the command name, in short form too, with the value
        // attached ("-b19200").
        QTest::newRow("short forms before the command")
            << QStringList{"-p", "COM2", "-b19200", "count"} << "port=COM2;baud=19200";
        // -a before the command applies to identify, and the bare argument after it becomes the
        // position.
        QTest::newRow("short address before the command")
            << QStringList{"-a", "7", "identify", "2"} << "addresses=7;position=2";
        QTest::newRow("read several") << QStringList{"read", "--address", "1,7,12", "--count=3", "--polls",
                                                     "5",    "--every",   "100",    "--format",  "csv"}
                                      << "addresses=1,7,12;registers=3;polls=5;every=100;format=csv";
        // The --for duration is stored in milliseconds: 1.5 minutes is 1.5 × 60 × 1000 = 90000.
        QTest::newRow("read for") << QStringList{"read", "--for", "1.5m", "--format", "json"}
                                  << "for=90000;format=json";
        QTest::newRow("common options first")
            << QStringList{"--port", "COM4", "--baud=38400", "read"} << "port=COM4;baud=38400";
        // "--baud all" expands to the three rates in ascending order. Scan keeps an explicit
        // from/to range and expects retries=0 without --retries.
        QTest::newRow("scan all") << QStringList{"scan", "--baud", "all", "--from", "3", "--to", "9"}
                                  << "rates=9600,19200,38400;from=3;to=9;retries=0";
        QTest::newRow("scan one rate")
            << QStringList{"scan", "--baud", "19200"} << "rates=19200;from=1;to=247";
        // The expected retries for address is 2, while scan and identify expect 0 when no
        // --retries is given.
        QTest::newRow("address set") << QStringList{"address", "--address", "3", "--set", "249"}
                                     << "command=address;addresses=3;set=249;retries=2";
        // With --set but no --address, the address list stays empty. Per the kr7300d tests, the
        // module's address is then read before it is changed.
        QTest::newRow("address set, the address read first")
            << QStringList{"address", "--set", "9"} << "command=address;addresses=;set=9";
        QTest::newRow("address read") << QStringList{"address"} << "command=address;addresses=;set=-";
        QTest::newRow("identify") << QStringList{"identify", "17", "--timeout", "500"}
                                  << "command=identify;position=17;timeout=500;retries=0";
        QTest::newRow("count") << QStringList{"count", "--retries", "0"} << "command=count;retries=0";
        QTest::newRow("serials read") << QStringList{"serials", "read", "--count", "64", "--out", "x.txt"}
                                      << "command=serials read;serials=64;out=x.txt";
        QTest::newRow("serials write")
            << QStringList{"serials", "write", "list.txt", "--from", "2", "--to", "2"}
            << "command=serials write;file=list.txt;from=2;to=2;force=0";
        // Without --to, the last entry stays unset ("-"), unlike scan's numeric to. Force is a
        // switch, recorded here as 1.
        QTest::newRow("serials write, forced")
            << QStringList{"serials", "write", "list.txt", "--force"} << "from=1;to=-;force=1";
        // "--" ends option parsing, so a following argument starting with dashes is taken as the
        // file name.
        QTest::newRow("file after --")
            << QStringList{"serials", "write", "--", "--odd name"} << "file=--odd name";
    }
    // A map from every checked field name to the parsed Invocation's value, rendered as text, is
    // rebuilt for each check. A row therefore fails if the named field's text differs from its
    // expected value.
    void accepted() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, check);
        // On failure, parsed.text is printed; it holds the usage message explaining the refusal.
        const ParsedArguments parsed = parseInvocation(arguments);
        QVERIFY2(parsed.invocation, qPrintable(parsed.text));
        const Invocation& i = *parsed.invocation;
        // These lists are indexed by the enum's integer value, so their order has to follow the
        // declaration order of Command and of the format enum. value() yields an empty string for
        // an index past the end.
        const QStringList commandNames{"scan",  "read",         "address",      "identify",
                                       "count", "serials read", "serials write"};
        const QStringList formats{"table", "csv", "json"};
        // Renders a list as comma-separated numbers. An empty list gives "", which is what
        // "addresses=" expects.
        const auto join = [](const QList<int>& values) {
            QStringList texts;
            for (int value : values)
                texts << QString::number(value);
            return texts.join(u',');
        };
        // Renders any value that tests as true and can be dereferenced as its number, and an empty
        // one as "-", for the optional fields.
        const auto opt = [](const auto& value) {
            return value ? QString::number(*value) : QStringLiteral("-");
        };
        // section(u'=', 1) keeps everything after the first '=' only. So an expected value may
        // itself contain '=' or dashes, as in "file=--odd name".
        for (const QString& pair : check.split(u';')) {
            const QString field = pair.section(u'=', 0, 0);
            const QString expected = pair.section(u'=', 1);
            // "from" and "to" mean different members per command. For scan they are plain
            // integers; otherwise they are the optional list entries of serials write, shown as
            // "-" when unset.
            const std::map<QString, QString> actual{
                {"command", commandNames.value(int(i.command))},
                {"addresses", join(i.addresses)},
                {"registers", QString::number(i.registers)},
                {"first", QString::number(i.firstSensor)},
                {"force", QString::number(int(i.force))},
                {"polls", opt(i.polls)},
                {"for", opt(i.forMs)},
                {"every", QString::number(i.everyMs)},
                {"format", formats.value(int(i.format))},
                {"port", i.port},
                {"baud", opt(i.baud)},
                {"rates", join(i.scanRates)},
                {"from", i.command == Command::Scan ? QString::number(i.scanFrom) : opt(i.fromEntry)},
                {"to", i.command == Command::Scan ? QString::number(i.scanTo) : opt(i.toEntry)},
                {"retries", QString::number(i.retries)},
                {"set", opt(i.newAddress)},
                {"position", QString::number(i.position)},
                {"timeout", opt(i.timeoutMs)},
                {"serials", QString::number(i.serialCount)},
                {"out", i.outFile},
                {"file", i.listFile},
            };
            // A check naming a field absent from the map fails here with that name, rather than
            // letting at() throw.
            QVERIFY2(actual.count(field), qPrintable(field));
            QCOMPARE(actual.at(field), expected);
        }
    }

    // Each row gives arguments that must be refused and a substring the usage message must
    // contain.
    void refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        // With no arguments at all, the run is a usage error, not help.
        QTest::newRow("nothing") << QStringList{} << "no command";
        QTest::newRow("unknown command") << QStringList{"poll"} << "no such command: poll";
        QTest::newRow("serials alone") << QStringList{"serials"} << "'read' or 'write'";
        QTest::newRow("unknown option") << QStringList{"read", "--fast"} << "unknown option --fast";
        // Options belong to particular commands. An option that another command accepts is
        // reported as simply unknown.
        QTest::newRow("option of another command")
            << QStringList{"count", "--set", "3"} << "unknown option --set";
        QTest::newRow("scan takes no address")
            << QStringList{"scan", "--address", "1"} << "unknown option --address";
        QTest::newRow("value missing") << QStringList{"read", "--count"} << "--count needs a value";
        QTest::newRow("given twice") << QStringList{"read", "--count", "2", "--count", "3"}
                                     << "--count given twice";
        // Addresses must be plain decimal numbers in 1..249. Zero, 250, hex, a leading blank, a
        // sign and an empty list item are all refused, and the message quotes the whole argument.
        QTest::newRow("address 0") << QStringList{"read", "--address", "0"} << "--address: '0'";
        QTest::newRow("address 250") << QStringList{"read", "--address", "1,250"} << "1..249";
        QTest::newRow("address hex") << QStringList{"address", "--address", "0x10"} << "'0x10'";
        // Identify accepts a single address, so a list is refused with the accepted range named.
        QTest::newRow("two addresses where one")
            << QStringList{"identify", "1", "--address", "1,2"} << "'1,2' (expected 1..249)";
        QTest::newRow("address blank") << QStringList{"read", "--address", " 1"} << "' 1'";
        QTest::newRow("address negative") << QStringList{"read", "--address=-1"} << "'-1'";
        QTest::newRow("address empty item") << QStringList{"read", "--address", "1,,2"} << "'1,,2'";
        QTest::newRow("count 0") << QStringList{"read", "--count", "0"} << "1..24";
        QTest::newRow("count 25") << QStringList{"read", "--count", "25"} << "1..24";
        // A value too large for any integer still yields the range message, not a separate parse
        // error.
        QTest::newRow("count huge") << QStringList{"read", "--count", "99999999999999"} << "1..24";
        QTest::newRow("first 0") << QStringList{"read", "--first", "0"} << "1..24";
        QTest::newRow("first 25") << QStringList{"read", "-r", "25"} << "1..24";
        // Sensors 20 through 25 would be read (20 + 6 - 1 = 25), which is past 24. Each value on
        // its own is within 1..24, so only the combination is refused.
        QTest::newRow("first and count past the last sensor")
            << QStringList{"read", "--first", "20", "--count", "6"}
            << "--first 20 --count 6 reads past sensor 24";
        QTest::newRow("unknown short option") << QStringList{"read", "-x"} << "unknown option -x";
        QTest::newRow("short option of another command")
            << QStringList{"scan", "-a", "1"} << "unknown option -a";
        QTest::newRow("short value missing") << QStringList{"read", "-c"} << "-c needs a value (N)";
        // A short form and its long form count as the same option, so giving both counts as giving
        // it twice.
        QTest::newRow("short and long given both")
            << QStringList{"read", "-c", "2", "--count", "3"} << "--count given twice";
        // An attached short value is checked exactly as the long option's value would be, and the
        // message names the long option.
        QTest::newRow("short value out of range") << QStringList{"read", "-a0"} << "--address: '0'";
        QTest::newRow("address without set")
            << QStringList{"address", "--address", "3"} << "--address goes with --set";
        // --polls and --for both bound the run, so only one of them may be given.
        QTest::newRow("polls and for") << QStringList{"read", "--polls", "3", "--for", "1s"} << "not both";
        QTest::newRow("polls 0") << QStringList{"read", "--polls", "0"} << "--polls";
        QTest::newRow("for nonsense") << QStringList{"read", "--for", "soon"} << "duration";
        // Negative, zero and non-finite durations are all refused as bad durations, just like text
        // that is not a duration.
        QTest::newRow("for negative") << QStringList{"read", "--for", "-5s"} << "duration";
        QTest::newRow("for zero") << QStringList{"read", "--for", "0s"} << "duration";
        QTest::newRow("for inf") << QStringList{"read", "--for", "infs"} << "duration";
        QTest::newRow("format") << QStringList{"read", "--format", "xml"} << "table, csv or json";
        QTest::newRow("baud 0") << QStringList{"read", "--baud", "0"} << "--baud";
        // A list of rates is refused outside scan, and so is a rate of 0.
        QTest::newRow("baud list outside scan") << QStringList{"read", "--baud", "9600,19200"} << "--baud";
        QTest::newRow("scan rates bad") << QStringList{"scan", "--baud", "9600,fast"} << "comma-separated";
        // A scan range whose from is greater than its to is refused. Serials write applies the
        // same rule to its entries.
        QTest::newRow("scan from after to")
            << QStringList{"scan", "--from", "9", "--to", "3"} << "lies after";
        QTest::newRow("timeout 0") << QStringList{"count", "--timeout", "0"} << "1..60000";
        QTest::newRow("retries 11") << QStringList{"count", "--retries", "11"} << "0..10";
        QTest::newRow("set 0") << QStringList{"address", "--set", "0"} << "--set";
        QTest::newRow("identify no position") << QStringList{"identify"} << "POSITION";
        QTest::newRow("identify position 0") << QStringList{"identify", "0"} << "bad POSITION '0'";
        QTest::newRow("identify position 256") << QStringList{"identify", "256"} << "bad POSITION '256'";
        QTest::newRow("identify two") << QStringList{"identify", "1", "2"} << "one POSITION";
        QTest::newRow("stray argument") << QStringList{"count", "now"} << "unexpected argument 'now'";
        QTest::newRow("switch with value") << QStringList{"count", "--help=yes"} << "takes no value";
        QTest::newRow("serials write no file") << QStringList{"serials", "write"} << "list FILE";
        QTest::newRow("serials count 65") << QStringList{"serials", "read", "--count", "65"} << "1..64";
        // Serials write entries are limited to 1..128, while serials read counts only go up to 64.
        QTest::newRow("serials write from past the list's size")
            << QStringList{"serials", "write", "f", "--from", "129"} << "1..128";
        QTest::newRow("serials write from after to")
            << QStringList{"serials", "write", "f", "--from", "3", "--to", "2"} << "lies after";
        QTest::newRow("force with a value")
            << QStringList{"serials", "write", "f", "--force=yes"} << "--force takes no value";
        // An empty value given with '=' is refused rather than taken as no file. The same holds
        // for an empty --port.
        QTest::newRow("serials out empty") << QStringList{"serials", "read", "--out="} << "--out";
        QTest::newRow("port empty") << QStringList{"read", "--port", ""} << "--port";
    }
    // A refused invocation yields no Invocation and the Usage status. Its text must both explain
    // the problem and point to --help.
    void refused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const ParsedArguments parsed = parseInvocation(arguments);
        QVERIFY(!parsed.invocation);
        QCOMPARE(parsed.status, ExitStatus::Usage);
        QVERIFY2(parsed.text.contains(says), qPrintable(parsed.text));
        QVERIFY2(parsed.text.contains("--help"), qPrintable(parsed.text));
    }

    // Each row lists substrings one help text must contain. The exit-status table is required in
    // every one of them.
    void help_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("mentions");
        // The leading spaces and trailing blank make these match the lines of the status table,
        // not any digit in the text.
        const QStringList statuses{"Exit status:", "  0 ", "  2 ", "  3 ", "dialout", "  4 ", "  5 ", "  6 "};
        QTest::newRow("program") << QStringList{"--help"}
                                 << statuses +
                                        QStringList{"scan", "read", "serials write", "--version", "comm.set"};
        QTest::newRow("scan") << QStringList{"scan", "--help"}
                              << statuses +
                                     QStringList{"--baud RATES", "--from", "--to", "--timeout", "--port"};
        // -h is taken the same as --help. Read's help also names the record status words together
        // with the exit status each leads to.
        QTest::newRow("read") << QStringList{"read", "-h"}
                              << statuses + QStringList{"-a, --address N[,M,...]",
                                                        "-r, --first SENSOR",
                                                        "-c, --count",
                                                        "--polls",
                                                        "--for",
                                                        "-l, --every",
                                                        "--format",
                                                        "null",
                                                        "ISO 8601",
                                                        "until Ctrl-C",
                                                        "no-reply (4)",
                                                        "exception-NN (5)",
                                                        "port-lost (3)"};
        QTest::newRow("address") << QStringList{"address", "--help"}
                                 << statuses + QStringList{"--set", "broadcast"};
        // "help COMMAND" is a second way to ask for a command's help.
        QTest::newRow("identify") << QStringList{"help", "identify"} << statuses + QStringList{"POSITION"};
        QTest::newRow("count") << QStringList{"count", "--help"} << statuses;
        QTest::newRow("serials") << QStringList{"serials", "--help"}
                                 << statuses + QStringList{"--out", "--from"};
        QTest::newRow("serials write")
            << QStringList{"serials", "write", "--help"}
            << statuses + QStringList{"FILE", "echo", "--force", "First entry to write: 1..128 (default 1)"};
    }
    // Help is no invocation, but a successful run with status Ok and the help as its text.
    void help() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, mentions);
        const ParsedArguments parsed = parseInvocation(arguments);
        QVERIFY(!parsed.invocation);
        QCOMPARE(parsed.status, ExitStatus::Ok);
        for (const QString& mention : mentions)
            QVERIFY2(parsed.text.contains(mention), qPrintable(mention));
    }

    // The manual page says what every help says: each option and each exit status.
    void manualCoversEveryHelp() {
        // Removing the troff escapes for dashes and for bold and roman fonts lets "\-\-baud" in
        // the page match "--baud" from the help.
        QString manual = manualPage();
        manual.replace("\\-", "-").replace("\\fB", "").replace("\\fR", "");
        // Every long option found in any command's help has to appear somewhere in the manual
        // page.
        const QRegularExpression option("--[a-z]+");
        for (Command command : {Command::Scan, Command::Read, Command::Address, Command::Identify,
                                Command::Count, Command::SerialsRead, Command::SerialsWrite}) {
            const QString help = commandHelp(command);
            for (const QRegularExpressionMatch& match : option.globalMatch(help))
                QVERIFY2(manual.contains(match.captured()), qPrintable(match.captured()));
        }
        // Each exit status must appear as a bold line of its own, along with the group hint.
        for (const char* status : {".B 0\n", ".B 2\n", ".B 3\n", ".B 4\n", ".B 5\n", ".B 6\n", "dialout"})
            QVERIFY2(manual.contains(status), status);
        // Every status word a record may carry, and what Ctrl-C does.
        for (int status = 0; !replyStatusToken(ReplyStatus(status)).isEmpty(); ++status) {
            // The exception status carries a code, so the page lists its generic form
            // "exception-NN" instead.
            const QString token = ReplyStatus(status) == ReplyStatus::Exception
                                      ? QStringLiteral("exception-NN")
                                      : replyStatusToken(ReplyStatus(status));
            QVERIFY2(manual.contains(".B " + token + "\n"), qPrintable(token));
        }
        QVERIFY(manual.contains(".SH SIGNALS\nCtrl-C"));
        // The page must open with a .TH header for section 1.
        QVERIFY(manual.startsWith(".TH KR7300D 1 "));
        // No line that troff would take for a request by mistake.
        for (const QString& line : manual.split(u'\n'))
            QVERIFY2(!line.startsWith(u'\'') &&
                         (!line.startsWith(u'.') ||
                          QRegularExpression("^\\.([A-Z]{1,2}|br)( |$)").match(line).hasMatch()),
                     qPrintable(line));
    }

    // --version succeeds with exactly one line: the program name and a three-part numeric version.
    void version() {
        const ParsedArguments parsed = parseInvocation({"--version"});
        QCOMPARE(parsed.status, ExitStatus::Ok);
        QVERIFY(QRegularExpression("^kr7300d \\d+\\.\\d+\\.\\d+\\n$").match(parsed.text).hasMatch());
    }
};

// This runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestInvocation)
#include "tst_invocation.moc"
