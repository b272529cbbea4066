// SPDX-License-Identifier: GPL-3.0-or-later
// A first start with no comm.set: the port box shows its first text, "COM4", yet no port is
// chosen nor open. Each view says so until a port is chosen from the list, and a query made
// meanwhile is said not to have gone out.

#include "record/record_window.h"
#include "window_rig.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

QString viewText(WindowRig& rig, const QString& view) {
    Form& form = rig.form();
    if (view == "port box")
        return form.Combo1->toolTip();
    if (view == "record window") {
        RecordWindow& record = rig.window->openRecord();
        record.refresh();
        auto* port = record.findChild<QLabel*>("port");
        return port ? port->text() : QString();
    }
    return form.imgNotConnected->toolTip(); // the status pictures share one
}

} // namespace

class TestNoPortSaved : public QObject {
    Q_OBJECT

private slots:
    void eachViewSaysNoPortIsChosen_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("query"); // a button pressed before a port is chosen, and after
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("notBefore");
        QTest::addColumn<QString>("after"); // once COM4 is chosen from the list
        QTest::addColumn<QString>("notAfter");
        const QString statusTip = "数据采集通讯状态指示\n";
        QTest::newRow("port box's tooltip")
            << "port box"
            << ""
            << "尚未选择串口：请从“串口号”列表中选择一个端口。\n框中的“COM4”只是初始文字，该端口没有打开。"
            << "→"
            << "COM4 →"
            << "尚未选择";
        QTest::newRow("record window's port line") << "record window"
                                                   << ""
                                                   << "端口：尚未选择，请在主窗口的“串口号”列表中选择一个端口"
                                                   << "COM1"
                                                   << "端口：COM4"
                                                   << "尚未选择";
        QTest::newRow("status tooltip") << "status"
                                        << "" << statusTip + "尚未选择串口"
                                        << "最近一次"
                                        << "数据采集通讯状态指示"
                                        << "尚未选择";
        QTest::newRow("status tooltip after 单次")
            << "status"
            << "comDoOnce" << statusTip + "最近一次请求未发出：串口未打开\n尚未选择串口"
            << "最近一次通讯" << statusTip + "最近一次通讯："
            << "未发出";
        // Any other request goes the same way: the address read.
        QTest::newRow("status tooltip after 读地址")
            << "status"
            << "cmdReadAdd" << statusTip + "最近一次请求未发出：串口未打开\n尚未选择串口"
            << "最近一次通讯" << statusTip + "最近一次通讯："
            << "未发出";
    }
    void eachViewSaysNoPortIsChosen() {
        QFETCH(QString, view);
        QFETCH(QString, query);
        QFETCH(QString, before);
        QFETCH(QString, notBefore);
        QFETCH(QString, after);
        QFETCH(QString, notAfter);
        WindowRig rig("", [](WindowRig& r) { QFile::remove(r.programDirectory.filePath("comm.set")); });
        QVERIFY(!QFile::exists(rig.programDirectory.filePath("comm.set")));
        Form& form = rig.form();
        // The main window's own texts as they are: the box shows COM4 with nothing chosen.
        QCOMPARE(form.Combo1->currentText(), QString("COM4"));
        QCOMPARE(form.Combo1->currentIndex(), -1);
        QVERIFY(!rig.link.portOpen());

        if (!query.isEmpty()) {
            form.findChild<QPushButton*>(query)->click();
            if (query == "comDoOnce")
                QCOMPARE(rig.dialogs.texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
            QVERIFY(rig.link.frames.isEmpty());
        }
        const QString shown = viewText(rig, view);
        QVERIFY2(shown.startsWith(before), qPrintable(shown));
        QVERIFY2(!shown.contains(notBefore), qPrintable(shown));

        form.Combo1->setCurrentIndex(3);
        emit form.Combo1->activated(3);
        QVERIFY(rig.link.portOpen());
        if (!query.isEmpty()) {
            form.findChild<QPushButton*>(query)->click();
            QCOMPARE(rig.link.frames.size(), 1);
        }
        const QString chosen = viewText(rig, view);
        QVERIFY2(chosen.startsWith(after), qPrintable(chosen));
        QVERIFY2(!chosen.contains(notAfter), qPrintable(chosen));
    }
};

QTEST_MAIN(TestNoPortSaved)
#include "tst_no_port_saved.moc"
