// SPDX-License-Identifier: GPL-3.0-or-later
// The window of an installed tool: a program directory it cannot write into, settings in the
// user's folder, ports mapped by a file, and the reason a port did not open. As a person
// meets them: keys and clicks on the real window, tooltips read where the mouse rests.

#include "link/port_names.h"
#include "read_only.h"
#include "window_rig.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
const QString kStatusTip = QStringLiteral("数据采集通讯状态指示");

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The tooltip a person sees when the mouse rests on the middle of `widget`.
QString hoverTip(QWidget* widget) {
    const QPoint at = widget->rect().center();
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

// A rig whose program directory is read-only from before start-up until the rig is gone.
struct InstalledRig {
    std::unique_ptr<WindowRig> rig;
    std::optional<ReadOnlyFolder> readOnly; // after rig: the rights come back before the folder goes

    InstalledRig(const QByteArray& settings, bool programWritable,
                 const std::function<void(WindowRig&)>& prepare = {}) {
        rig = std::make_unique<WindowRig>(settings, [&](WindowRig& r) {
            if (prepare)
                prepare(r);
            if (!programWritable)
                readOnly.emplace(r.programDirectory.path());
        });
    }
    bool held() const { return !readOnly || readOnly->held(); }
    QString program(const QString& name) const { return rig->programDirectory.filePath(name); }
    QString user(const QString& name) const { return rig->userDirectory.filePath(name); }
};
} // namespace

class TestInstalledWindow : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        setCommandLinePorts({});
        qunsetenv("KR7300_COM4");
    }

    // Saved by hand, restarted: the port chosen comes back.
    void settingsSurviveARestart_data() {
        QTest::addColumn<bool>("programWritable");
        QTest::newRow("program directory writable: comm.set beside the program") << true;
        QTest::newRow("read-only program directory: comm.set in the user's folder") << false;
    }
    void settingsSurviveARestart() {
        QFETCH(bool, programWritable);
        InstalledRig installed("4,19200\r\n", programWritable);
        SKIP_UNLESS_READ_ONLY(installed);
        WindowRig& rig = *installed.rig;
        // The program directory's comm.set is the default.
        QCOMPARE(rig.form().Combo1->currentIndex(), 3);
        QVERIFY(rig.link.portOpen());

        QVERIFY(rig.showMain());
        Form& form = rig.form();
        form.Combo1->setFocus();
        QTRY_VERIFY(form.Combo1->hasFocus());
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(form.Combo1, Qt::Key_Down); // COM5, COM6, COM7
        form.Combo2->setFocus();
        QTRY_VERIFY(form.Combo2->hasFocus());
        QTest::keyClick(form.Combo2, Qt::Key_Down); // 38400
        QTest::mouseClick(form.cmdCom, Qt::LeftButton);
        QCOMPARE(rig.dialogs.texts(), QStringList{"串口设置保存成功"});

        const QString saved = programWritable ? installed.program("comm.set") : installed.user("comm.set");
        QCOMPARE(fileBytes(saved), QByteArray("7,38400\r\n"));
        if (!programWritable)
            QCOMPARE(fileBytes(installed.program("comm.set")), QByteArray("4,19200\r\n"));
        else
            QVERIFY(QDir(rig.userDirectory.path()).isEmpty());

        rig.restart();
        QCOMPARE(rig.form().Combo1->currentIndex(), 6);
        QVERIFY(rig.link.portOpen());
        QCOMPARE(rig.link.commPort(), qint16(7));
        QCOMPARE(rig.link.settings(), QString("38400,N,8,1"));
    }

    // Neither place can take the file: the save says so and names the file.
    void saveWithNowhereToWrite() {
        std::optional<ReadOnlyFolder> userReadOnly;
        InstalledRig installed("4,19200\r\n", false,
                               [&](WindowRig& r) { userReadOnly.emplace(r.userDirectory.path()); });
        SKIP_UNLESS_READ_ONLY(installed);
        WindowRig& rig = *installed.rig;
        QVERIFY(rig.showMain());
        QTest::mouseClick(rig.form().cmdCom, Qt::LeftButton);
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages[0].text.startsWith("串口设置保存失败：" + installed.user("comm.set")));
        QCOMPARE(rig.dialogs.messages[0].title, QString("系统提示"));
        QCOMPARE(fileBytes(installed.program("comm.set")), QByteArray("4,19200\r\n"));
        QVERIFY(rig.link.portOpen());
        rig.window.reset();
        userReadOnly.reset();
    }

#ifndef Q_OS_WIN
    // comm.set and ports.map that are named pipes, where start-up reads them: it passes over
    // them as over missing files instead of waiting for a writer that never comes.
    void startUpPassesOverNamedPipes_data() {
        QTest::addColumn<bool>("programWritable");
        QTest::newRow("beside the program") << true;
        QTest::newRow("in the user's folder") << false;
    }
    void startUpPassesOverNamedPipes() {
        QFETCH(bool, programWritable);
        const auto withoutComSet = [](WindowRig& r) {
            QFile::remove(r.programDirectory.filePath("comm.set"));
        };
        InstalledRig missing("", programWritable, withoutComSet);
        InstalledRig piped("", programWritable, [&](WindowRig& r) {
            withoutComSet(r);
            const QDir place(programWritable ? r.programDirectory.path() : r.userDirectory.path());
            for (const char* name : {"comm.set", "ports.map"})
                QVERIFY(::mkfifo(QFile::encodeName(place.filePath(name)).constData(), 0600) == 0);
        });
        SKIP_UNLESS_READ_ONLY(piped);
        for (InstalledRig* installed : {&missing, &piped}) {
            const WindowRig& rig = *installed->rig;
            QCOMPARE(rig.window->form().Combo1->currentText(), missing.rig->form().Combo1->currentText());
            QCOMPARE(rig.window->form().Combo2->currentText(), missing.rig->form().Combo2->currentText());
            QCOMPARE(rig.link.commPort(), missing.rig->link.commPort());
            QCOMPARE(rig.link.settings(), QString("9600,N,8,1"));
            QVERIFY(!rig.link.portOpen());
        }
        QCOMPARE(mappingFileInEffect(), QString());
    }
#endif

    // The save dialog of a serial-number list opens where the list can be written.
    void listSaveDialogStartsWhereListsCanBeWritten_data() {
        QTest::addColumn<bool>("programWritable");
        QTest::newRow("program directory writable: there") << true;
        QTest::newRow("read-only program directory: the user's documents") << false;
    }
    void listSaveDialogStartsWhereListsCanBeWritten() {
        QFETCH(bool, programWritable);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir("Documents"));
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
        InstalledRig installed("4,19200\r\n", programWritable);
        SKIP_UNLESS_READ_ONLY(installed);
        WindowRig& rig = *installed.rig;
        QVERIFY(rig.showSensorOperations());
        typeInto(rig.form().txtSensorid2, "1");
        QTest::mouseClick(rig.form().cmdSaveSn, Qt::LeftButton);
        QCOMPARE(rig.dialogs.fileDialogs.size(), 1);
        QVERIFY(rig.dialogs.fileDialogs[0].save);
        QCOMPARE(rig.dialogs.fileDialogs[0].settings.InitDir,
                 programWritable ? rig.programDirectory.path() : home.filePath("Documents"));
    }

    // The mapping file in the settings place, against the variable and --port.
    void portBoxTellsWherePortsLead_data() {
        QTest::addColumn<bool>("programWritable");
        QTest::addColumn<QString>("fileIn"); // program, user, both
        QTest::addColumn<bool>("variable");
        QTest::addColumn<bool>("commandLine");
        QTest::addColumn<QString>("winner"); // file-program, file-user, variable, command-line
        QTest::newRow("file beside the program") << true << "program" << false << false << "file-program";
        QTest::newRow("writable: the user's file is not read")
            << true << "both" << false << false << "file-program";
        QTest::newRow("read-only: the user's file") << false << "both" << false << false << "file-user";
        QTest::newRow("read-only: the program's file as default")
            << false << "program" << false << false << "file-program";
        QTest::newRow("variable over the file") << true << "program" << true << false << "variable";
        QTest::newRow("--port over the variable") << true << "program" << true << true << "command-line";
    }
    void portBoxTellsWherePortsLead() {
        QFETCH(bool, programWritable);
        QFETCH(QString, fileIn);
        QFETCH(bool, variable);
        QFETCH(bool, commandLine);
        QFETCH(QString, winner);

        QTemporaryDir devices;
        QMap<QString, QString> device;
        for (const char* name : {"file-program", "file-user", "variable", "command-line"}) {
            device[name] = devices.filePath(QString("tty-") + name);
            writeFile(device[name], {});
        }
        if (variable)
            qputenv("KR7300_COM4", device["variable"].toLocal8Bit());
        if (commandLine)
            setCommandLinePorts({{4, device["command-line"]}});
        InstalledRig installed("4,19200\r\n", programWritable, [&](WindowRig& r) {
            if (fileIn != "user")
                writeFile(r.programDirectory.filePath("ports.map"),
                          "COM4=" + device["file-program"].toUtf8() + "\n");
            if (fileIn != "program")
                writeFile(r.userDirectory.filePath("ports.map"),
                          "COM4=" + device["file-user"].toUtf8() + "\n");
        });
        SKIP_UNLESS_READ_ONLY(installed);
        WindowRig& rig = *installed.rig;
        QVERIFY(rig.showMain());

        QString source;
        if (winner == "file-program")
            source = "（映射文件 " + installed.program("ports.map") + "）";
        else if (winner == "file-user")
            source = "（映射文件 " + installed.user("ports.map") + "）";
        else if (winner == "variable")
            source = "（环境变量 KR7300_COM4）";
        else
            source = "（命令行 --port）";
        QCOMPARE(hoverTip(rig.form().Combo1), "COM4 → " + device[winner] + source);
        QCOMPARE(rig.form().Combo1->itemData(3, Qt::ToolTipRole).toString(), device[winner]);
    }

    // A port leading nowhere: the tooltip lists what is there and how to map it.
    void portLeadingNowhereListsTheDevicesPresent() {
        InstalledRig installed("4,19200\r\n", true, [](WindowRig& r) {
            writeFile(r.programDirectory.filePath("ports.map"), "COM4=/dev/ttyUSB-not-here\n");
        });
        WindowRig& rig = *installed.rig;
        QVERIFY(rig.showMain());
        const QStringList lines = hoverTip(rig.form().Combo1).split('\n');
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
        QCOMPARE(lines[1], QString("/dev/ttyUSB-not-here 不存在。"));
        const QList<SerialDevicePresent> present = serialDevicesPresent();
        QCOMPARE(lines[2],
                 present.isEmpty() ? QString("本机未找到串口设备。") : QString("本机现有的串口设备："));
        if (!present.isEmpty())
            QCOMPARE(lines[3], "  " + present.first().device);
        QCOMPARE(lines.last(), "映射端口：启动参数 --port COM4=设备，或在 " + installed.program("ports.map") +
                                   " 中写一行 COM4=设备");
    }

    // Why a port did not open rests on the status picture until a port opens.
    void statusPictureTellsWhyAPortDidNotOpen_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("hint");
        QTest::newRow("permission denied") << "Permission denied" << true;
        QTest::newRow("no such device") << "No such file or directory" << false;
        QTest::newRow("held by another program") << "Permission error while locking the device" << false;
    }
    void statusPictureTellsWhyAPortDidNotOpen() {
        QFETCH(QString, reason);
        QFETCH(bool, hint);
        setCommandLinePorts({{4, "/dev/ttyUSB-not-here"}, {5, "/dev/ttyUSB-not-here-either"}});
        WindowRig rig("", [&](WindowRig& r) {
            r.link.refuseOpen = true;
            r.link.refusalReason = reason;
        });
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        // Nothing tried yet: no port saved, none chosen.
        QCOMPARE(hoverTip(form.frontStatusImage()),
                 kStatusTip + QString("\n尚未选择串口：请从“串口号”列表中选择一个端口。"));

        form.Combo1->setFocus();
        QTRY_VERIFY(form.Combo1->hasFocus());
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(form.Combo1, Qt::Key_Down); // COM1 .. COM4, none opens
        QVERIFY(!rig.link.portOpen());
        QVERIFY(rig.dialogs.texts().isEmpty()); // the window itself says nothing, as before
        QStringList expected{kStatusTip, "COM4（/dev/ttyUSB-not-here）无法打开：" + reason};
        if (hint)
            expected << "提示：当前用户无权读写该设备。请把用户加入 dialout 组（sudo usermod -aG dialout "
                        "用户名），重新登录后生效。";
        QCOMPARE(hoverTip(form.frontStatusImage()), expected.join('\n'));
        QCOMPARE(form.imgNotConnected->toolTip(), expected.join('\n'));
        // The accessible name stays the picture's own.
        QCOMPARE(form.imgNotConnected->accessibleName(), kStatusTip);

        // A query shows the specified message, the reason stays, and the verdict says it did not
        // go out.
        QTest::mouseClick(form.comDoOnce, Qt::LeftButton);
        QCOMPARE(rig.dialogs.texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(form.frontStatusImage(), form.imgNotConnected);
        const QString notSent("最近一次请求未发出：串口未打开");
        expected.insert(1, notSent);
        QCOMPARE(hoverTip(form.frontStatusImage()), expected.join('\n'));

        // Another port that also fails names that one; one that opens clears it.
        form.Combo1->setFocus();
        QTRY_VERIFY(form.Combo1->hasFocus());
        QTest::keyClick(form.Combo1, Qt::Key_Down);
        QVERIFY(hoverTip(form.frontStatusImage()).contains("COM5（/dev/ttyUSB-not-here-either）无法打开"));
        rig.link.refuseOpen = false;
        QTest::keyClick(form.Combo1, Qt::Key_Up);
        QVERIFY(rig.link.portOpen());
        // The last request stays the one that did not go out, until another does.
        QCOMPARE(hoverTip(form.frontStatusImage()), kStatusTip + '\n' + notSent);
        for (QLabel* image : {form.imgNotConnected, form.ImgYellow, form.imgConnected})
            QCOMPARE(image->toolTip(), kStatusTip + '\n' + notSent);
    }

    // Why an open port was lost rests there too, until a port opens again.
    void statusPictureTellsWhyAPortWasLost() {
        setCommandLinePorts({{4, "/dev/ttyUSB-gone"}});
        WindowRig rig;
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        QVERIFY(rig.link.portOpen());
        QCOMPARE(hoverTip(form.frontStatusImage()), kStatusTip);

        rig.link.lose("Input/output error");
        const QString expected = kStatusTip + "\nCOM4（/dev/ttyUSB-gone）已断开：Input/output error";
        for (QLabel* image : {form.imgNotConnected, form.ImgYellow, form.imgConnected})
            QCOMPARE(image->toolTip(), expected);
        QCOMPARE(hoverTip(form.frontStatusImage()), expected);
        QVERIFY(rig.dialogs.texts().isEmpty()); // the window itself says nothing, as before

        form.Combo1->setFocus();
        QTRY_VERIFY(form.Combo1->hasFocus());
        QTest::keyClick(form.Combo1, Qt::Key_Down); // COM5, which opens
        QVERIFY(rig.link.portOpen());
        QCOMPARE(hoverTip(form.frontStatusImage()), kStatusTip);
    }
};

QTEST_MAIN(TestInstalledWindow)
#include "tst_installed_window.moc"
