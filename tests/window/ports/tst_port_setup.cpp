// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_serial_link.h"
#include "form/form.h"
#include "ports/port_setup.h"
#include "recording_dialogs.h"
#include "settings/comm_settings_file.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Start-up from comm.set, and the two port selections, on a fake link.
class TestPortSetup : public QObject {
    Q_OBJECT

private slots:
    // Each _data slot below adds rows for the test slot of the same name, and QTest runs that test
    // once per row with the row's values fetched by column name.
    void startUpFromCommSet_data();
    void startUpFromCommSet();
    void startUpWritesLinkPropertiesInOrder();
    void portThatCannotOpenStillCountsAsReady();
    void choosingAPortUsesTheRateInEffect();
    void savingWritesTheExactLine_data();
    void savingWritesTheExactLine();
    void saveWithoutChosenRateUsesTheFirstEntry();
    void rateBoxTellsTheRateInUse_data();
    void rateBoxTellsTheRateInUse();
    void saveThatCannotBeWrittenSaysSoAndKeepsTheOldFile_data();
    void saveThatCannotBeWrittenSaysSoAndKeepsTheOldFile();
    void noPortSelected_data();
    void noPortSelected();
    void portStillOpenAfterClosing();
};

namespace {

// Each test builds its own Fixture. A temporary directory stands in for the program directory,
// next to the form, a fake link and recording dialogs. ports is declared last, so it is destroyed
// before the objects it was given.
struct Fixture {
    QTemporaryDir dir;
    Form form;
    FakeSerialLink link;
    RecordingDialogs dialogs;
    std::unique_ptr<PortSetup> ports;

    // With a null pointer no comm.set is written, which is how the missing-file rows are staged.
    // Otherwise the bytes are on disk before PortSetup is constructed.
    explicit Fixture(const QByteArray* commSet = nullptr) {
        if (commSet)
            writeCommSet(*commSet);
        ports = std::make_unique<PortSetup>(form, link, dialogs, dir.path());
    }
    QString commSetPath() const { return dir.filePath("comm.set"); }
    void writeCommSet(const QByteArray& bytes) const {
        QFile file(commSetPath());
        // A failing QVERIFY here records the failure and returns from this helper only; the
        // calling test goes on and fails later at its own checks.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray commSet() const {
        QFile file(commSetPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    // The engineer picks an entry of a list.
    void choosePort(int entry) {
        // Entries are zero-based, so entry 6 is COM7. The click handler is called directly after
        // the index is set, in place of the user's pick from the list.
        form.Combo1->setCurrentIndex(entry);
        ports->combo1Click();
    }
};

} // namespace

void TestPortSetup::startUpFromCommSet_data() {
    QTest::addColumn<QByteArray>("content"); // "<none>": no file
    // Entry columns are zero-based combo indexes, with -1 meaning nothing selected. The text
    // columns hold what the box shows, which can differ from the selection.
    QTest::addColumn<int>("portEntry");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("rateEntry");
    QTest::addColumn<QString>("rateText");
    // open is expected both from the link and from PortReady. commNum and commRate are what
    // PortSetup holds after load, even when the port stays closed.
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("commNum");
    QTest::addColumn<int>("commRate");

    // Port 4 maps to entry 3 (port minus one). 19200 is rate entry 1, between 9600 at entry 0 and
    // 38400 at entry 2.
    QTest::newRow("4,19200") << QByteArray("4,19200\r\n") << 3 << "COM4" << 1 << "19200" << true << 4
                             << 19200;
    // Only the first two rates are preselected; the port still opens at 38400.
    QTest::newRow("3,38400") << QByteArray("3,38400\r\n") << 2 << "COM3" << -1 << "19200" << true << 3
                             << 38400;
    // A rate of 0 falls back to 9600, entry 0, while the port is still taken from the file.
    QTest::newRow("5,0 -> 9600") << QByteArray("5,0\r\n") << 4 << "COM5" << 0 << "9600" << true << 5 << 9600;
    QTest::newRow("COM16") << QByteArray("16,9600\r\n") << 15 << "COM16" << 0 << "9600" << true << 16 << 9600;
    // Port 17 has no entry, so nothing is selected, the box keeps its COM4 text and the port stays
    // closed, yet commNum still reports 17.
    QTest::newRow("no such entry") << QByteArray("17,9600\r\n") << -1 << "COM4" << 0 << "9600" << false << 17
                                   << 9600;
    // Blanks, line breaks, tabs, commas and form or vertical feeds all split the two fields. A run
    // of them, such as ",,\f\v", counts as one separator.
    QTest::newRow("blank separated") << QByteArray("4 19200") << 3 << "COM4" << 1 << "19200" << true << 4
                                     << 19200;
    QTest::newRow("line break") << QByteArray("4\r\n19200\r\n") << 3 << "COM4" << 1 << "19200" << true << 4
                                << 19200;
    QTest::newRow("tabs, commas and form feeds")
        << QByteArray(" \t4,,\f\v19200") << 3 << "COM4" << 1 << "19200" << true << 4 << 19200;
    // A no-break space is no blank: "4\xa0" is no number.
    QTest::newRow("no-break space") << QByteArray("4\xa0,19200") << -1 << "COM4" << 0 << "9600" << false << 0
                                    << 9600;
    // Only the first two fields are read; the third field and the junk line change nothing.
    QTest::newRow("trailing rest") << QByteArray("4,19200,7\r\njunk") << 3 << "COM4" << 1 << "19200" << true
                                   << 4 << 19200;
    // What the file cannot tell us: no port, or the port at 9600.
    QTest::newRow("missing") << QByteArray("<none>") << -1 << "COM4" << 0 << "9600" << false << 0 << 9600;
    // An empty file behaves exactly like a missing one: no port, commNum 0, 9600 and a closed
    // link.
    QTest::newRow("empty") << QByteArray("") << -1 << "COM4" << 0 << "9600" << false << 0 << 9600;
    // A port with no rate still opens, at 9600.
    QTest::newRow("port only") << QByteArray("4\r\n") << 3 << "COM4" << 0 << "9600" << true << 4 << 9600;
    QTest::newRow("rate not a number")
        << QByteArray("4,fast") << 3 << "COM4" << 0 << "9600" << true << 4 << 9600;
    // A rate that is out of range, negative or not a number falls back to 9600, yet the port from
    // the file still opens.
    QTest::newRow("rate too large") << QByteArray("4,99999999999") << 3 << "COM4" << 0 << "9600" << true << 4
                                    << 9600;
    QTest::newRow("negative rate") << QByteArray("4,-19200") << 3 << "COM4" << 0 << "9600" << true << 4
                                   << 9600;
    // A port number out of range is treated like no file: commNum becomes 0, not 99999.
    QTest::newRow("port too large") << QByteArray("99999,19200") << -1 << "COM4" << 0 << "9600" << false << 0
                                    << 9600;
    QTest::newRow("text") << QByteArray("COM4,19200") << -1 << "COM4" << 0 << "9600" << false << 0 << 9600;
    QTest::newRow("binary") << QByteArray("\x00\xff\x01", 3) << -1 << "COM4" << 0 << "9600" << false << 0
                            << 9600;
}

void TestPortSetup::startUpFromCommSet() {
    QFETCH(QByteArray, content);
    QFETCH(int, portEntry);
    QFETCH(QString, portText);
    QFETCH(int, rateEntry);
    QFETCH(QString, rateText);
    QFETCH(bool, open);
    QFETCH(int, commNum);
    QFETCH(int, commRate);

    Fixture f(content == "<none>" ? nullptr : &content);
    // The station ID is set to 2 first, so the later check for "1" shows that load resets it.
    f.form.txtStationID->setText("2");
    f.ports->load();

    QCOMPARE(f.form.Combo1->currentIndex(), portEntry);
    QCOMPARE(f.form.Combo1->currentText(), portText);
    QCOMPARE(f.form.Combo2->currentIndex(), rateEntry);
    QCOMPARE(f.form.Combo2->currentText(), rateText);
    QCOMPARE(f.link.portOpen(), open);
    QCOMPARE(f.form.state.PortReady, open);
    QCOMPARE(int(f.ports->commNum()), commNum);
    QCOMPARE(int(f.ports->commRate()), commRate);
    // The link's settings always read as the rate followed by ",N,8,1", even in the rows where the
    // port stays closed.
    QCOMPARE(f.link.settings(), QString("%1,N,8,1").arg(commRate));
    QCOMPARE(f.form.txtStationID->text(), QString("1"));
    // These form checks hold for every row, so the start-up layout does not depend on the file's
    // content.
    QCOMPARE(int(f.form.state.MaxSensor), 24);
    QVERIFY(f.form.PictureShow->isVisibleTo(&f.form));
    QVERIFY(f.form.TXTSN->isHidden());
    QVERIFY(f.dialogs.messages.isEmpty());
    // Start-up never writes the settings file.
    QCOMPARE(f.commSet(), content);
}

void TestPortSetup::startUpWritesLinkPropertiesInOrder() {
    const QByteArray content("4,19200\r\n");
    Fixture f(&content);
    f.ports->load();
    // The link properties are written once, then selecting the saved entry runs the click. The
    // click writes the port and settings again before opening.
    const QStringList expected{
        "CommPort=4",
        "InBufferCount=0",
        "OutBufferCount=0",
        "RThreshold=1",
        "Settings=19200,N,8,1",
        // the saved port's entry is selected, which runs the port box's click
        "CommPort=4",
        "Settings=19200,N,8,1",
        "PortOpen=true",
        "RThreshold=1",
    };
    // Comparing QStringLists checks the order and the count of the writes, not just which writes
    // occur.
    QCOMPARE(f.link.writes, expected);
    QCOMPARE(f.link.commPort(), qint16(4));
}

void TestPortSetup::portThatCannotOpenStillCountsAsReady() {
    const QByteArray content("4,19200\r\n");
    Fixture f(&content);
    // refuseOpen makes the fake link's open fail. Even so, no dialog appears and PortReady stays
    // true; only the status image shows not connected.
    f.link.refuseOpen = true;
    f.ports->load();
    QVERIFY(!f.link.portOpen());
    QVERIFY(f.form.state.PortReady);
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.form.frontStatusImage(), f.form.imgNotConnected);
}

void TestPortSetup::choosingAPortUsesTheRateInEffect() {
    const QByteArray content("4,19200\r\n");
    Fixture f(&content);
    f.ports->load();
    // 38400 is entry 2. The expected writes show that the click still reopens at 19200, the rate
    // in effect, not the one shown in the box.
    f.form.Combo2->setCurrentIndex(2); // 38400 chosen but not saved
    // Dropping the start-up writes leaves only the click's writes to compare. The click begins
    // with PortOpen=false because the port was already open.
    f.link.clearRecord();
    f.choosePort(6);
    const QStringList expected{"PortOpen=false", "CommPort=7", "Settings=19200,N,8,1", "PortOpen=true",
                               "RThreshold=1"};
    QCOMPARE(f.link.writes, expected);
    QVERIFY(f.link.portOpen());
    QCOMPARE(int(f.ports->commNum()), 7);
    // Choosing a port leaves comm.set untouched; only the save button writes it.
    QCOMPARE(f.commSet(), content);
    QVERIFY(f.dialogs.messages.isEmpty());
    QVERIFY(f.form.Combo1->toolTip().startsWith("COM7"));
}

void TestPortSetup::savingWritesTheExactLine_data() {
    QTest::addColumn<int>("portEntry");
    QTest::addColumn<int>("rateEntry");
    QTest::addColumn<QByteArray>("bytes");
    // This row's expected file content is given as hex bytes, so the line ending is compared byte
    // for byte.
    QTest::newRow("COM4 19200") << 3 << 1 << QByteArray::fromHex("342C31393230300D0A");
    QTest::newRow("COM12 38400") << 11 << 2 << QByteArray("12,38400\r\n");
    QTest::newRow("COM1 9600") << 0 << 0 << QByteArray("1,9600\r\n");
}

void TestPortSetup::savingWritesTheExactLine() {
    QFETCH(int, portEntry);
    QFETCH(int, rateEntry);
    QFETCH(QByteArray, bytes);
    const QByteArray old("2,9600\r\n");
    Fixture f(&old);
    f.ports->load();
    f.form.Combo1->setCurrentIndex(portEntry);
    f.form.Combo2->setCurrentIndex(rateEntry);
    // The edit text is changed between the two index calls, to check that the save reads the
    // selected entry rather than what is typed.
    f.form.Combo2->setEditText("115200"); // typed text is never used
    f.form.Combo2->setCurrentIndex(rateEntry);
    f.ports->cmdComClick();
    QCOMPARE(f.commSet(), bytes);
    QVERIFY(f.link.portOpen());
    QVERIFY(f.form.state.PortReady);
    // The expected settings are taken from the expected bytes. The second comma field is trimmed
    // of its line break, so "12,38400\r\n" gives "38400,N,8,1".
    QCOMPARE(f.link.settings(), QString::fromLatin1(bytes.split(',').at(1).trimmed()) + ",N,8,1");
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, QString("串口设置保存成功"));
    QCOMPARE(f.dialogs.messages[0].title, QString("系统提示"));
    QCOMPARE(f.dialogs.messages[0].buttons, Dialogs::Buttons::Ok);
}

// A saved 38400 leaves no rate entry selected after load, so the save takes entry 0. That puts
// 9600 both on the link and into the file.
void TestPortSetup::saveWithoutChosenRateUsesTheFirstEntry() {
    const QByteArray content("3,38400\r\n");
    Fixture f(&content);
    f.ports->load();
    QCOMPARE(f.link.settings(), QString("38400,N,8,1"));
    f.ports->cmdComClick();
    QCOMPARE(f.link.settings(), QString("9600,N,8,1"));
    QCOMPARE(f.commSet(), QByteArray("3,9600\r\n"));
}

// The rate box's tooltip names the speed the line runs at, and says so when the box shows another.
void TestPortSetup::rateBoxTellsTheRateInUse_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("step"); // what the engineer does after start-up
    QTest::addColumn<QStringList>("tip");
    // This line is common to every tooltip. The warning and save lines are added only when the box
    // text differs from the rate in use.
    const QString effect = "在此选择的速率点击“保存设置”后才生效，并写入 comm.set。";
    QTest::newRow("as saved") << QByteArray("4,19200\r\n") << ""
                              << QStringList{"线路当前速率：19200 波特", effect};
    // With nothing selected, the fourth line says a save would take the first entry, 9600, not the
    // 19200 shown in the box.
    QTest::newRow("38400 saved: the box shows 19200")
        << QByteArray("4,38400\r\n") << ""
        << QStringList{"线路当前速率：38400 波特", effect,
                       "注意：框中显示的 19200 不是线路正在使用的速率（38400 波特）。",
                       "此时点击“保存设置”将使用 9600 "
                       "波特：只取列表中选中的一项，未选中时取第一项，不取框中的文字。"};
    // The save took 9600, the list's first entry; the box still shows 19200.
    QTest::newRow("38400 saved, then saved again")
        << QByteArray("4,38400\r\n") << "save"
        << QStringList{"线路当前速率：9600 波特", effect,
                       "注意：框中显示的 19200 不是线路正在使用的速率（9600 波特）。",
                       "此时点击“保存设置”将使用 9600 "
                       "波特：只取列表中选中的一项，未选中时取第一项，不取框中的文字。"};
    // Here 38400 is a selected entry, so only the warning is added and no line about what a save
    // would use.
    QTest::newRow("chosen, not saved")
        << QByteArray("4,19200\r\n") << "choose 38400"
        << QStringList{"线路当前速率：19200 波特", effect,
                       "注意：框中显示的 38400 不是线路正在使用的速率（19200 波特）。"};
    // Typing leaves the 19200 entry as the one a save would take, so the fourth line names 19200
    // rather than 4800.
    QTest::newRow("typed, not chosen")
        << QByteArray("4,19200\r\n") << "type 4800"
        << QStringList{"线路当前速率：19200 波特", effect,
                       "注意：框中显示的 4800 不是线路正在使用的速率（19200 波特）。",
                       "此时点击“保存设置”将使用 19200 "
                       "波特：只取列表中选中的一项，未选中时取第一项，不取框中的文字。"};
    // When the port does not open, the tooltip is just one status line plus the common line.
    QTest::newRow("port does not open")
        << QByteArray("4,19200\r\n") << "refuse" << QStringList{"串口未打开；打开时使用 19200 波特", effect};
}

void TestPortSetup::rateBoxTellsTheRateInUse() {
    QFETCH(QByteArray, content);
    QFETCH(QString, step);
    QFETCH(QStringList, tip);
    Fixture f(&content);
    f.link.refuseOpen = step == "refuse";
    f.ports->load();
    if (step == "save")
        f.ports->cmdComClick();
    if (step == "choose 38400")
        f.form.Combo2->setCurrentIndex(2);
    if (step == "type 4800")
        f.form.Combo2->setEditText("4800");
    // The expected tooltip is the row's lines joined with newlines.
    QCOMPARE(f.form.Combo2->toolTip(), tip.join('\n'));
}

void TestPortSetup::saveThatCannotBeWrittenSaysSoAndKeepsTheOldFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only directory") << "read-only";
    QTest::newRow("directory gone") << "gone";
    QTest::newRow("comm.set is a directory") << "directory";
}

void TestPortSetup::saveThatCannotBeWrittenSaysSoAndKeepsTheOldFile() {
    QFETCH(QString, how);
    const QByteArray old("2,9600\r\n");
    Fixture f(&old);
    f.ports->load();
    f.form.Combo1->setCurrentIndex(3);
    f.form.Combo2->setCurrentIndex(1);

    // The file is expected to keep its old content unless the directory or the file itself is
    // taken away.
    QString expectFile = "2,9600\r\n";
    if (how == "read-only") {
        QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(f.dir.filePath("probe"));
        // If a probe file can still be created, the process ignores directory permissions.
        // Permissions are then restored before skipping, so the temporary directory can be
        // removed.
        if (probe.open(QIODevice::WriteOnly)) { // root writes anywhere
            probe.remove();
            QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("running with rights that ignore a read-only directory; the other rows cover the failure");
        }
    } else if (how == "gone") {
        QVERIFY(f.dir.remove());
        expectFile = "<none>";
    } else {
        QVERIFY(QFile::remove(f.commSetPath()));
        // A directory with the file's name makes the write fail while its parent stays writable.
        QVERIFY(QDir(f.dir.path()).mkdir("comm.set"));
        expectFile = "<none>";
    }

    f.ports->cmdComClick();
    // Write permission is restored before the checks, so a failing check cannot leave behind a
    // directory that cannot be deleted.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(QString::fromLatin1(f.commSet()), expectFile);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.messages[0].text.startsWith("串口设置保存失败"));
    QCOMPARE(f.dialogs.messages[0].title, QString("系统提示"));
    QVERIFY(!f.dialogs.texts().contains("串口设置保存成功"));
    // The port is open all the same: only the saving failed.
    QVERIFY(f.link.portOpen());
    // After a failed save, no temporary or side files may be left next to comm.set.
    QCOMPARE(QDir(how == "gone" ? QString() : f.dir.path()).entryList({"*.tmp", "comm.set.*"}),
             QStringList());
}

void TestPortSetup::noPortSelected_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("port box click") << false;
    QTest::newRow("save button") << true;
}

void TestPortSetup::noPortSelected() {
    QFETCH(bool, save);
    const QByteArray content("4,19200\r\n");
    Fixture f(&content);
    f.ports->load();
    QVERIFY(f.link.portOpen());
    // Clearing PortReady by hand stands for a port found closed after start-up.
    f.form.state.PortReady = false; // a query found the port closed meanwhile
    f.form.Combo1->setCurrentIndex(-1);
    // Both paths must give the same untitled dialog, close the open port and leave it closed, and
    // leave comm.set unchanged.
    save ? f.ports->cmdComClick() : f.ports->combo1Click();
    QCOMPARE(f.dialogs.texts(), QStringList{"请选择端口"});
    QVERIFY(f.dialogs.messages[0].title.isEmpty());
    QVERIFY(!f.link.portOpen()); // closed first, and left closed
    QVERIFY(!f.form.state.PortReady);
    QCOMPARE(f.commSet(), content);
}

void TestPortSetup::portStillOpenAfterClosing() {
    const QByteArray content("4,19200\r\n");
    Fixture f(&content);
    f.ports->load();
    // refuseClose keeps the fake port open when it is asked to close. The save then reports the
    // port as in use with an exclamation icon and writes nothing.
    f.link.refuseClose = true;
    f.form.state.PortReady = false;
    f.form.Combo2->setCurrentIndex(0);
    f.ports->cmdComClick();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, QString("所选的串行端口已被其他设备所使用!"));
    QCOMPARE(f.dialogs.messages[0].title, QString("系统信息"));
    QCOMPARE(f.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
    QCOMPARE(f.commSet(), content);
    QVERIFY(!f.form.state.PortReady);
}

QTEST_MAIN(TestPortSetup)
#include "tst_port_setup.moc"
