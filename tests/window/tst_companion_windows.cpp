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
        QCOMPARE(rig.window->companions().captions(),
                 QStringList({"传感器操作区", "温度记录", "总线扫描", "通讯记录"}));

        for (const QString& caption :
             {QString("温度记录"), QString("传感器操作区"), QString("总线扫描"), QString("通讯记录")}) {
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
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("companion");
        QTest::addColumn<bool>("mainMoves");
        const QRect main(600, 100, 650, 460);
        QTest::newRow("room on the right") << QRect(0, 0, 2560, 1440) << main << QSize(700, 500) << false;
        QTest::newRow("room on the left only") << QRect(0, 0, 1400, 900) << main << QSize(560, 500) << false;
        QTest::newRow("room for both once the main window moves")
            << QRect(0, 0, 1400, 900) << main << QSize(700, 500) << true;
        QTest::newRow("too narrow for both") << QRect(0, 0, 1024, 768) << main << QSize(980, 640) << true;
        QTest::newRow("a second screen on the left")
            << QRect(-1280, 0, 1280, 1024) << QRect(-1000, 50, 650, 460) << QSize(960, 620) << true;
    }
    void placement() {
        QFETCH(QRect, screen);
        QFETCH(QRect, main);
        QFETCH(QSize, companion);
        QFETCH(bool, mainMoves);
        const QRect keep(448, 150, 193, 209); // the query group, in the main frame's coordinates
        const CompanionPlacement placed = placeCompanion(screen, main, keep, companion);
        QCOMPARE(placed.main.size(), main.size());
        QCOMPARE(placed.main.top(), main.top());
        QCOMPARE(placed.main != main, mainMoves);
        QVERIFY(screen.contains(placed.main));
        QVERIFY(screen.contains(placed.companion));
        QVERIFY(!placed.companion.intersects(keep.translated(placed.main.topLeft())));
        QCOMPARE(placed.companion.height(), companion.height());
    }
};

QTEST_MAIN(TestCompanionWindows)
#include "tst_companion_windows.moc"
