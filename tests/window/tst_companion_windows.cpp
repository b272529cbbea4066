// SPDX-License-Identifier: GPL-3.0-or-later
// The companion windows: a menu on a right click of the main window's background, each window
// opened and opened again from it, placed beside the main window without covering its query
// buttons, and closed with the main window.

#include "companion_windows.h"
#include "record/record_window.h"
#include "window_rig.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QMenu>
#include <QTest>

class TestCompanionWindows : public QObject {
    Q_OBJECT

private slots:
    void menuOpensAndReopens() {
        WindowRig rig;
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        QMenu* menu = rig.window->companions().menu();
        QCOMPARE(rig.window->companions().captions(), QStringList({"传感器操作区", "温度记录", "总线扫描"}));

        for (const QString& caption : {QString("温度记录"), QString("传感器操作区"), QString("总线扫描")}) {
            // A right click where no control is: between the groups, below the query group.
            const QPoint free(form.Frame11->geometry().center().x(), form.Frame11->geometry().bottom() + 3);
            QVERIFY(form.childAt(free) == nullptr);
            QContextMenuEvent click(QContextMenuEvent::Mouse, free, form.mapToGlobal(free));
            QApplication::sendEvent(&form, &click);
            QTRY_VERIFY(menu->isVisible());
            QAction* action = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == caption)
                    action = a;
            QVERIFY(action);
            action->trigger();
            menu->hide();
            QWidget* window = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowTitle() == caption && w->isVisible())
                    window = w;
            QVERIFY2(window, qPrintable(caption));
            QVERIFY(window->close());
            QVERIFY(!window->isVisible());
            QVERIFY(form.isVisible());
            QCOMPARE(rig.window->companions().open(caption), window); // the same one again
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        // A right click on a box keeps the box's own menu.
        QCOMPARE(form.txtStationID->contextMenuPolicy(), Qt::DefaultContextMenu);

        QVERIFY(form.close());
        QTRY_VERIFY([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && !qobject_cast<QMenu*>(w))
                    return false;
            return true;
        }());
    }

    void placement_data() {
        QTest::addColumn<QRect>("screen"); // its free area
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("preferred");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QList<QRect>>("others"); // companions shown
        QTest::addColumn<bool>("mainMoves");
        QTest::addColumn<bool>("fullSize");
        QTest::addColumn<bool>("overOthers"); // cascaded: over them, their title bars clear
        QTest::addColumn<bool>("keepClear");  // the main window's key controls uncovered

        // Frames as a window manager draws them: 4 px borders, a 26 px title bar.
        const QSize record(968, 650), recordLeast(604, 526);
        const QSize scan(428, 510), scanLeast(403, 383);
        const QSize sensors(612, 407), sensorsLeast(490, 407);
        const QRect laptop(0, 0, 1366, 768), desktop(0, 0, 1920, 1080);
        // Where the first companion leaves the main window and itself on each.
        const QRect laptopRecord(659, 0, 707, 650), desktopRecord(659, 0, 968, 650);

        QTest::newRow("1366x768, the record window") << laptop << centred(laptop) << record << recordLeast
                                                     << QList<QRect>{} << true << false << false << true;
        QTest::newRow("1366x768 with a taskbar below")
            << QRect(0, 0, 1366, 728) << centred(QRect(0, 0, 1366, 728)) << record << recordLeast
            << QList<QRect>{} << true << false << false << true;
        QTest::newRow("1366x768 with a taskbar on the left")
            << QRect(48, 0, 1318, 768) << centred(QRect(48, 0, 1318, 768)) << record << recordLeast
            << QList<QRect>{} << true << false << false << true;
        QTest::newRow("1366x768, the sensor operations")
            << laptop << centred(laptop) << sensors << sensorsLeast << QList<QRect>{} << true << true << false
            << true;
        QTest::newRow("1366x768, the scan beside the record window")
            << laptop << mainFrame({0, 0}) << scan << scanLeast << QList<QRect>{laptopRecord} << false
            << false << false << true;
        QTest::newRow("1366x768, the sensor operations beside the record window and the scan")
            << laptop << mainFrame({0, 0}) << sensors << sensorsLeast
            << QList<QRect>{laptopRecord, QRect(0, 364, 428, 404)} << false << true << true << true;
        QTest::newRow("1920x1080, the record window") << desktop << centred(desktop) << record << recordLeast
                                                      << QList<QRect>{} << true << true << false << true;
        QTest::newRow("1920x1080, the scan window") << desktop << centred(desktop) << scan << scanLeast
                                                    << QList<QRect>{} << false << true << false << true;
        QTest::newRow("1920x1080, the scan beside the record window")
            << desktop << mainFrame({0, 0}) << scan << scanLeast << QList<QRect>{desktopRecord} << false
            << true << false << true;
        QTest::newRow("1920x1080, a companion beside a main window left in place")
            << desktop << centred(desktop) << record << recordLeast
            << QList<QRect>{QRect(centred(desktop).right() + 9, 300, 612, 407)} << false << false << false
            << true;
        QTest::newRow("1280x800, the record window")
            << QRect(0, 0, 1280, 800) << centred(QRect(0, 0, 1280, 800)) << record << recordLeast
            << QList<QRect>{} << true << false << false << true;
        QTest::newRow("a second screen on the left")
            << QRect(-1280, 0, 1280, 1024) << mainFrame({-1000, 50}) << record << recordLeast
            << QList<QRect>{} << true << false << false << true;
        QTest::newRow("a main window half off the screen")
            << desktop << mainFrame({1700, 900}) << scan << scanLeast << QList<QRect>{} << true << true
            << false << true;
        // Too small for the record window anywhere clear: on the screen at its least size all the same.
        QTest::newRow("1024x768, the record window")
            << QRect(0, 0, 1024, 768) << centred(QRect(0, 0, 1024, 768)) << record << recordLeast
            << QList<QRect>{} << true << false << false << false;
    }
    void placement() {
        QFETCH(QRect, screen);
        QFETCH(QRect, main);
        QFETCH(QSize, preferred);
        QFETCH(QSize, minimum);
        QFETCH(QList<QRect>, others);
        QFETCH(bool, mainMoves);
        QFETCH(bool, fullSize);
        QFETCH(bool, overOthers);
        QFETCH(bool, keepClear);
        CompanionScene scene{screen, main, keepOf(main), others, 26};
        const CompanionPlacement placed = placeCompanion(scene, preferred, minimum);
        const QRect& companion = placed.companion;

        QCOMPARE(placed.main.size(), main.size());
        QCOMPARE(placed.main != main, mainMoves);
        QVERIFY(screen.contains(placed.main));
        QVERIFY2(screen.contains(companion), qPrintable(text(companion)));
        QVERIFY2(companion.width() >= minimum.width() && companion.height() >= minimum.height(),
                 qPrintable(text(companion)));
        QCOMPARE(companion.size() == preferred, fullSize);
        QCOMPARE(!companion.intersects(keepOf(placed.main)), keepClear);
        bool over = false;
        for (const QRect& other : others) {
            over = over || companion.intersects(other);
            // Each one's title bar stays in sight and within reach.
            QVERIFY2(!companion.intersects(QRect(other.topLeft(), QSize(other.width(), 26))),
                     qPrintable(text(companion) + " over the title bar of " + text(other)));
        }
        QCOMPARE(over, overOthers);
    }

private:
    static constexpr QSize kMainFrame{651, 461};
    static QRect mainFrame(QPoint at) { return {at, kMainFrame}; }
    // Where the main window first shows, as Form::showEvent puts it.
    static QRect centred(const QRect& screen) {
        return mainFrame(screen.center() - QPoint(kMainFrame.width() / 2, kMainFrame.height() / 2));
    }
    // The port, address, value and query groups, inside the frame.
    static QRect keepOf(const QRect& main) { return {main.topLeft() + QPoint(4, 26), QSize(642, 330)}; }
    static QString text(const QRect& r) {
        return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
};

QTEST_MAIN(TestCompanionWindows)
#include "tst_companion_windows.moc"
