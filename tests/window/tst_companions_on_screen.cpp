// SPDX-License-Identifier: GPL-3.0-or-later
// Every companion window opened one after another on a real X display of the size the test is
// given (KR7300_SCREEN): the main window's port, address, value and query controls stay in sight,
// every window lies wholly on the screen, no companion hides another's title bar, and each one's
// contents fit it, none cut off nor squeezed below its least size.

#include "companion_windows.h"
#include "window_rig.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>

namespace {

QString text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window on top at a point of the screen, as the X server stacks them.
QWidget* windowAt(const QPoint& global) {
    return QApplication::topLevelAt(global);
}

// Widgets inside a scrolled view are the view's business, not the window's layout.
bool insideScrolledView(const QWidget* widget, const QWidget* window) {
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up))
            return true;
    return false;
}

} // namespace

class TestCompanionsOnScreen : public QObject {
    Q_OBJECT

private slots:
    void everyCompanionInItsPlace_data() {
        QTest::addColumn<bool>("recordFirst");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("in the menu's order") << false << false;
        QTest::newRow("the record window first") << true << false;
        QTest::newRow("in the reverse order") << false << true;
    }
    void everyCompanionInItsPlace() {
        QFETCH(bool, recordFirst);
        QFETCH(bool, reversed);
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs a real X display (tests/support/on_display.sh)");
        WindowRig rig;
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        const QRect screen = form.screen()->availableGeometry();
        qInfo("screen %s", qPrintable(text(screen)));
        const QList<QWidget*> keyControls{form.Combo1,        form.Combo2,      form.cmdCom,
                                          form.txtStationID,  form.txtFunID,    form.txtStartID,
                                          form.txtDataLength, form.PictureShow, form.txtTimerSet,
                                          form.comDoOnce,     form.cmdOneM,     form.cmdStopOnce};

        QStringList captions = rig.window->companions().captions();
        if (reversed)
            std::reverse(captions.begin(), captions.end());
        if (recordFirst)
            captions.move(captions.indexOf("温度记录"), 0);
        QList<QWidget*> shown;
        const auto open = [&](const QString& caption) {
            QWidget* window = rig.window->companions().open(caption);
            QVERIFY(window);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTest::qWait(50); // the X server's stacking after the raise
            shown << window;
            qInfo("%s at %s", qPrintable(caption), qPrintable(text(window->frameGeometry())));
        };
        for (const QString& caption : std::as_const(captions)) {
            open(caption);
            checkPlaces(form, keyControls, shown, screen);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(shown.size() >= 3);

        // The first two closed and opened again the other way round: the one back first may take
        // the other's place, which then opens elsewhere rather than on top of it.
        shown[0]->close();
        shown[1]->close();
        shown.remove(0, 2);
        for (const QString& caption : {captions[1], captions[0]}) {
            open(caption);
            checkPlaces(form, keyControls, shown, screen);
            if (QTest::currentTestFailed())
                return;
        }
    }

private:
    // The main window's key controls in sight, every window on the screen, each companion's top
    // in sight but the newest's, and each one's contents within it at no less than their least size.
    static void checkPlaces(Form& form, const QList<QWidget*>& keyControls, const QList<QWidget*>& shown,
                            const QRect& screen) {
        QVERIFY2(screen.contains(form.frameGeometry()), qPrintable(text(form.frameGeometry())));
        for (QWidget* control : keyControls) {
            const QRect place(control->mapToGlobal(QPoint()), control->size());
            for (QWidget* companion : shown)
                QVERIFY2(!companion->frameGeometry().intersects(place),
                         qPrintable(companion->windowTitle() + " covers " + control->objectName()));
            QCOMPARE(windowAt(place.center()), &form);
        }
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QWidget* companion = shown[i];
            const QRect frame = companion->frameGeometry();
            QVERIFY2(screen.contains(frame), qPrintable(companion->windowTitle() + " at " + text(frame)));
            // Each one's top stays in sight, where a title bar is.
            if (i + 1 < shown.size())
                QCOMPARE(windowAt(QPoint(frame.center().x(), frame.top() + 10)), companion);
            QVERIFY(companion->width() >= companion->minimumSizeHint().width());
            QVERIFY(companion->height() >= companion->minimumSizeHint().height());
            for (QWidget* part : companion->findChildren<QWidget*>()) {
                if (part->isWindow() || !part->isVisibleTo(companion) || insideScrolledView(part, companion))
                    continue;
                const QRect at(part->mapTo(companion, QPoint()), part->size());
                QVERIFY2(companion->rect().contains(at),
                         qPrintable(companion->windowTitle() + ": " + part->metaObject()->className() + " " +
                                    part->objectName() + " at " + text(at)));
                if (part->parentWidget() && part->parentWidget()->layout() &&
                    part->parentWidget()->layout()->indexOf(part) >= 0) {
                    const QSize least = part->minimumSizeHint().expandedTo(part->minimumSize());
                    QVERIFY2(part->width() >= least.width() && part->height() >= least.height(),
                             qPrintable(companion->windowTitle() + ": " + part->metaObject()->className() +
                                        " " + part->objectName() + " squeezed to " + text(at)));
                }
            }
        }
    }
};

QTEST_MAIN(TestCompanionsOnScreen)
#include "tst_companions_on_screen.moc"
