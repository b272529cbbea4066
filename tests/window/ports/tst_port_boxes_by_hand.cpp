// SPDX-License-Identifier: GPL-3.0-or-later
// The port and rate boxes used as a person does, on the real window: focus moving from box to
// button, Enter and Tab in the boxes, typing, arrow keys and the drop-down list. Only an entry
// chosen from the list is a selection; the edit text never becomes one.

#include "message_texts.h"
#include "window_rig.h"

#include "ports/port_setup.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
const QString kChoosePort = QStringLiteral("请选择端口");
const QString kSaved = QStringLiteral("串口设置保存成功");

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

int opens(const FakeSerialLink& link) {
    return int(link.writes.count("PortOpen=true"));
}
} // namespace

class TestPortBoxesByHand : public QObject {
    Q_OBJECT

private slots:
    void focusLeavingThePortBox_data() {
        QTest::addColumn<QString>("keys");   // typed into Combo1 before the focus leaves it
        QTest::addColumn<bool>("enter");     // Enter pressed in the box
        QTest::addColumn<QString>("button"); // clicked next

        QTest::newRow("start-up text, then 单次") << "" << false << "comDoOnce";
        QTest::newRow("start-up text, then 保存设置") << "" << false << "cmdCom";
        QTest::newRow("Enter on the start-up text") << "" << true << "comDoOnce";
        QTest::newRow("COM9 typed, Enter") << "COM9" << true << "comDoOnce";
        QTest::newRow("COM9 typed, then 单次") << "COM9" << false << "comDoOnce";
        QTest::newRow("COM2 typed, then 保存设置") << "COM2" << false << "cmdCom";
    }
    // No comm.set: nothing is selected, whatever the box shows.
    void focusLeavingThePortBox() {
        QFETCH(QString, keys);
        QFETCH(bool, enter);
        QFETCH(QString, button);

        WindowRig rig("");
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        form.Combo1->setFocus();
        QTRY_VERIFY(form.Combo1->hasFocus());
        if (!keys.isEmpty()) {
            form.Combo1->lineEdit()->selectAll();
            QTest::keyClicks(form.Combo1, keys);
        }
        if (enter)
            QTest::keyClick(form.Combo1, Qt::Key_Return);
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);

        QCOMPARE(form.Combo1->currentIndex(), -1);
        QCOMPARE(opens(rig.link), 0);
        QVERIFY(rig.link.frames.isEmpty());
        QCOMPARE(rig.dialogs.texts(),
                 QStringList{button == "cmdCom" ? kChoosePort : PollingText::kPortNotOpen});
        QCOMPARE(fileBytes(rig.programDirectory.filePath("comm.set")), QByteArray());
    }

    // Saved 3,38400: Combo2 shows 19200 with nothing selected. Passing through it, or Enter in
    // it, selects nothing, so a save takes the first rate.
    void focusPassingThroughTheRateBox_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("enter");
        QTest::newRow("Tab through") << "" << false;
        QTest::newRow("Enter on 19200") << "" << true;
        QTest::newRow("38400 typed, Enter") << "38400" << true;
    }
    void focusPassingThroughTheRateBox() {
        QFETCH(QString, keys);
        QFETCH(bool, enter);

        WindowRig rig("3,38400\r\n");
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        QCOMPARE(form.Combo2->currentIndex(), -1);
        form.Combo2->setFocus();
        QTRY_VERIFY(form.Combo2->hasFocus());
        if (!keys.isEmpty()) {
            form.Combo2->lineEdit()->selectAll();
            QTest::keyClicks(form.Combo2, keys);
        }
        if (enter)
            QTest::keyClick(form.Combo2, Qt::Key_Return);
        QTest::keyClick(form.Combo2, Qt::Key_Tab);
        QVERIFY(!form.Combo2->hasFocus());
        QTest::mouseClick(form.cmdCom, Qt::LeftButton);

        QCOMPARE(form.Combo2->currentIndex(), -1);
        QCOMPARE(rig.dialogs.texts(), QStringList{kSaved});
        QCOMPARE(fileBytes(rig.programDirectory.filePath("comm.set")), QByteArray("3,9600\r\n"));
        QCOMPARE(rig.link.settings(), QString("9600,N,8,1"));
    }

    // A real choice runs the port box's click once: arrow keys in the box, or the list.
    void choosingFromTheList_data() {
        QTest::addColumn<bool>("fromPopup");
        QTest::addColumn<int>("port");
        QTest::newRow("arrow key in the box") << false << 1; // from no selection, Down takes the first
        QTest::newRow("drop-down list") << true << 2;
    }
    void choosingFromTheList() {
        QFETCH(bool, fromPopup);
        QFETCH(int, port);

        WindowRig rig("");
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        form.Combo1->setFocus();
        QTRY_VERIFY(form.Combo1->hasFocus());
        if (fromPopup) {
            form.Combo1->showPopup();
            QAbstractItemView* list = form.Combo1->view();
            QTRY_VERIFY(list->isVisible());
            const QRect entry = list->visualRect(list->model()->index(port - 1, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        } else {
            QTest::keyClick(form.Combo1, Qt::Key_Down);
        }
        QTRY_COMPARE(form.Combo1->currentIndex(), port - 1);
        // Leaving the box afterwards does not run it again.
        QTest::mouseClick(form.comDoOnce, Qt::LeftButton);

        QCOMPARE(opens(rig.link), 1);
        QCOMPARE(rig.link.commPort(), qint16(port));
        QCOMPARE(rig.window->portSetup().commNum(), qint16(port));
        QVERIFY(rig.dialogs.texts().isEmpty());
        QCOMPARE(rig.sentFrames(), QStringList{"01 03 00 00 00 01 84 0A"});
    }
};

QTEST_MAIN(TestPortBoxesByHand)
#include "tst_port_boxes_by_hand.moc"
